// Skeletons drawn on the GL off-screen device and read back: a region on a turned bone and a mesh
// on the root, where their world transforms put them, in their slot colours, through the sprite
// drawing of an instance and through the draw_skeleton built-ins.
//
// The skeleton stands at (32, 32). Its page is white on the left half and green on the right. The
// region "wide" (8 x 4, white texels, slot colour yellow, additive) sits on "arm", 10 along the
// root and turned a quarter, so it covers x 40..43 and y 28..35. The mesh "tri" (green texels,
// white slot) is the right triangle (20, 32), (28, 32), (20, 40).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gpu/Gpu_Threaded.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/Display_View.h"
#include "runner/graphics/state/RenderState_Manager.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/instances/Function_Skeleton.h"
#include "runner/instances/Instance_Class.h"
#include "runner/sprites/Function_SpriteDraw.h"
#include "runner/sprites/Skeleton_Draw.h"
#include "runner/sprites/Skeleton_Sprite.h"
#include "runner/sprites/Sprite_Draw.h"
#include "runner/sprites/Sprite_Main.h"
#include "runner/runtime/values/RefString.h"
#include "tests/graphics/Graphics_TestSupport.h"
#include "tests/instances/Instance_Query_TestSupport.h"
#include "tests/instances/Object_Game_TestSupport.h"

namespace skeleton_draw_test {

constexpr int32_t W = 64, H = 64;
constexpr uint32_t BLACK = 0xFF000000u, YELLOW = 0xFF00FFFFu, GREEN = 0xFF00FF00u, BLUE = 0xFFFF0000u;
constexpr int32_t SPR_SKELETON = 0, SPR_CLIPPED = 2, OBJ_HERO = 0, OBJ_PLAIN = 1;

const char* const ATLAS = "page.png\nsize: 16,16\nwide\n  xy: 0, 0\n  size: 8, 4\ntri\n  xy: 8, 0\n  size: 8, 8\n";
const char* const SKELETON = R"({
 "skeleton": {"spine": "3.8"},
 "bones": [{"name": "root"}, {"name": "arm", "parent": "root", "x": 10, "rotation": 90}],
 "slots": [{"name": "wide", "bone": "arm", "attachment": "wide", "color": "ffff00ff", "blend": "additive"},
           {"name": "tri", "bone": "root", "attachment": "tri"}],
 "skins": [{"name": "default", "attachments": {
   "wide": {"wide": {"width": 8, "height": 4}},
   "tri": {"tri": {"type": "mesh", "uvs": [0, 0, 1, 0, 0, 1], "triangles": [0, 1, 2],
                   "vertices": [-12, 0, -4, 0, -12, -8], "hull": 3}}}}],
 "animations": {"idle": {"bones": {"arm": {"rotate": [{"time": 0, "angle": 0}, {"time": 1, "angle": 0}]}}}}
})";

// The same skeleton behind a clipping rectangle on the root, x 18..42 and y 32..36 on the screen,
// which clips both slots after it.
std::string ClippedSkeleton() {
    std::string json = SKELETON;
    const auto put = [&json](const std::string& after, const std::string& text) {
        json.insert(json.find(after) + after.size(), text);
    };
    put(R"("slots": [)", R"({"name": "clip", "bone": "root", "attachment": "clip"}, )");
    put(R"("attachments": {)", R"("clip": {"clip": {"type": "clipping", "end": "tri", "vertexCount": 4,
        "vertices": [-14, 0, 10, 0, 10, -4, -14, -4]}}, )");
    return json;
}

DataFileDesc Game() {
    DataFileDesc d;
    d.gameName = "skeleton_draw";
    DataFileSprite hero = query_test::Sprite("spr_skeleton", 1, 1, 1, 0, 0);
    hero.kind = SPRITE_KIND_SKELETAL;
    hero.headerVersion = 3;
    hero.frames.clear();
    hero.skeleton.json = SKELETON;
    hero.skeleton.atlas = ATLAS;
    std::vector<uint32_t> page(16 * 16);
    for (size_t i = 0; i < page.size(); ++i) page[i] = i % 16 < 8 ? 0xFFFFFFFFu : GREEN;
    hero.skeleton.pages = {{16, 16, DataFile_EncodePng(page.data(), 16, 16)}};
    DataFileSprite clipped = hero;
    clipped.name = "spr_clipped";
    clipped.skeleton.json = ClippedSkeleton();
    d.sprites = {hero, query_test::Sprite("spr_plain", 4, 4, 1, 0, 0), clipped};
    DataFileObject heroObject, plainObject;
    heroObject.name = "obj_hero", heroObject.sprite = SPR_SKELETON;
    plainObject.name = "obj_plain", plainObject.sprite = 1;
    d.objects = {heroObject, plainObject};
    DataFileRoom room;
    room.name = "rm_only";
    d.rooms = {room};
    return d;
}

// What the frame should hold where it is certain: the region, the mesh (its diagonal edge left
// out) and the cleared rest.
struct Expected {
    uint32_t region, mesh, clear;
    bool clipped = false;  // only what lies in x 18..42, y 32..36 is drawn
    bool Known(int32_t x, int32_t y, uint32_t* colour) const {
        const bool kept = !clipped || (x >= 18 && x < 42 && y >= 32 && y < 36);
        if (x >= 40 && x < 44 && y >= 28 && y < 36) return *colour = kept ? region : clear, true;
        const int32_t dx = x - 20, dy = y - 32;
        if (dx >= 0 && dy >= 0 && dx + dy <= 6) return *colour = kept ? mesh : clear, true;
        if (dx >= 0 && dy >= 0 && dx + dy == 7) return false;
        return *colour = clear, true;
    }
};

class SkeletonDraw : public ObjectGameFixture {
protected:
    void TearDown() override {
        Sprite_DrawSettings().skeletonBlendModes = false;
        Sprite_FreeAll();
        Texture_FreeAll();
        Display_Shutdown();
        ObjectGameFixture::TearDown();
    }
    bool Start(uint32_t clear = BLACK) {
        if (!graphics_test::StartOffscreenDisplay(W, H)) return false;
        EXPECT_TRUE(Load(Game())) << output;
        SpriteDraw_RegisterBuiltins();
        Skeleton_RegisterBuiltins();
        RenderState().SetInterpolation(false);
        Display_Clear(clear, 1, 1);
        return true;
    }
    static void Invoke(const char* name, std::vector<RValue> args, CInstance* self) {
        int32_t id = -1;
        ASSERT_TRUE(Function_FindId(name, &id)) << name;
        BuiltinHandler handler = nullptr;
        Function_GetRow(id, nullptr, &handler, nullptr);
        RValue result = RValue_MakeUndefined();
        handler(&result, self, nullptr, int32_t(args.size()), args.data());
        for (RValue& v : args) RValue_Free(&v);
        RValue_Free(&result);
    }
    static RValue R(double d) { return RValue_MakeReal(d); }
    static RValue S(const char* text) {
        RValue v = RValue_MakeUndefined();
        RValue_InitString(&v, text);
        return v;
    }
    // Every certain pixel that differs, the first few named.
    static int32_t Mismatches(const Expected& e) {
        const std::vector<uint32_t> frame = Display_ReadPixels(0, 0, W, H);
        EXPECT_EQ(frame.size(), size_t(W * H));
        int32_t wrong = 0;
        for (int32_t y = 0; y < H && frame.size() == size_t(W * H); ++y)
            for (int32_t x = 0; x < W; ++x) {
                uint32_t colour;
                if (!e.Known(x, y, &colour) || frame[size_t(y * W + x)] == colour) continue;
                if (++wrong <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << frame[size_t(y * W + x)]
                                  << " instead of " << colour;
            }
        return wrong;
    }
};

#define QN_START(...)                                                   \
    do {                                                                \
        if (!Start(__VA_ARGS__)) GTEST_SKIP() << "no GL context here"; \
    } while (0)

TEST_F(SkeletonDraw, DrawSkeletonPutsTheRegionAndTheMeshWhereTheirBonesAreInTheirSlotColours) {
    QN_START();
    Invoke("draw_skeleton", {R(SPR_SKELETON), S("idle"), S("default"), R(0), R(32), R(32), R(1), R(1), R(0),
                             R(0xFFFFFF), R(1)},
           Make(OBJ_PLAIN));
    EXPECT_EQ(Mismatches({YELLOW, GREEN, BLACK}), 0);
}

// A clipping attachment cuts the slots drawn after it to its polygon until its end slot.
TEST_F(SkeletonDraw, AClippingAttachmentCutsTheSlotsAfterItToItsPolygon) {
    QN_START();
    SkeletonSprite_Draw(*Sprite_Get(SPR_CLIPPED), nullptr, nullptr, SkeletonPose{0, 32, 32, 1, 1, 0}, 0xFFFFFF, 1,
                        nullptr);
    Expected e{YELLOW, GREEN, BLACK};
    e.clipped = true;
    EXPECT_EQ(Mismatches(e), 0);
}

// The instance draws its own skeleton, with the slot colour a built-in gave it.
TEST_F(SkeletonDraw, AnInstanceDrawsItsOwnSkeletonWithTheSlotColourSetOnIt) {
    QN_START();
    CInstance* hero = Make(OBJ_HERO);
    hero->SetPosition(32, 32);
    Invoke("skeleton_slot_colour_set", {S("wide"), R(0xFF0000), R(1)}, hero);
    Invoke("draw_self", {}, hero);
    EXPECT_EQ(Mismatches({BLUE, GREEN, BLACK}), 0);
}

// Every colour multiplies: white skeleton, slots and attachments under red at half alpha give the
// word 0x7F0000FF; the yellow slot under red is red too.
TEST_F(SkeletonDraw, TheDrawColourAndAlphaMultiplyIntoEveryVertex) {
    QN_START();
    const CSprite* sprite = Sprite_Get(SPR_SKELETON);
    SkeletonSprite_Draw(*sprite, nullptr, nullptr, SkeletonPose{0, 32, 32, 1, 1, 0}, 0x0000FF, 0.5f, nullptr);
    ASSERT_EQ(g_vertexBatch.vertexSize, 24u);
    ASSERT_GE(g_vertexBatch.count, 9u) << "six for the region, three for the mesh";
    const auto* v = reinterpret_cast<const Vertex24*>(g_vertexBatch.memory) + (g_vertexBatch.count - 9);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(v[i].colour, 0x7F0000FFu) << "vertex " << i;
}

// With the switch off the additive slot draws in the blend mode in force; with it on it adds, and
// the blend words are back after the skeleton.
TEST_F(SkeletonDraw, SlotBlendModesApplyOnlyWhileSwitchedOnAndAreUndoneAfter) {
    constexpr uint32_t DIM_BLUE = 0xFF400000u;
    QN_START(DIM_BLUE);
    const CSprite* sprite = Sprite_Get(SPR_SKELETON);
    const SkeletonPose at{0, 32, 32, 1, 1, 0};
    SkeletonSprite_Draw(*sprite, nullptr, nullptr, at, 0xFFFFFF, 1, nullptr);
    EXPECT_EQ(Mismatches({YELLOW, GREEN, DIM_BLUE}), 0);

    const uint32_t source = RenderState().GetRenderState(RS_SRCBLEND), dest = RenderState().GetRenderState(RS_DESTBLEND);
    Display_Clear(DIM_BLUE, 1, 1);
    Sprite_DrawSettings().skeletonBlendModes = true;
    SkeletonSprite_Draw(*sprite, nullptr, nullptr, at, 0xFFFFFF, 1, nullptr);
    EXPECT_EQ(Mismatches({YELLOW | DIM_BLUE, GREEN, DIM_BLUE}), 0) << "yellow added to the blue";
    EXPECT_EQ(RenderState().GetRenderState(RS_SRCBLEND), source);
    EXPECT_EQ(RenderState().GetRenderState(RS_DESTBLEND), dest);
}

}  // namespace skeleton_draw_test
