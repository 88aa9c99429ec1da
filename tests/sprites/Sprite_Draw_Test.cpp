// Sprites from a writer-made data file drawn through the draw built-ins: frame choice, culling and
// the built-ins' messages as the batch receives them, and pixels on the GL off-screen device
// compared with what a software rasteriser over the same corner formulas puts there.
#include <cmath>
#include <cstring>

#include "runner/graphics/Display_View.h"
#include "runner/graphics/state/Draw_State.h"
#include "runner/graphics/textures/Draw_TextureSeam.h"
#include "runner/graphics/shaders/Function_Shader.h"
#include "runner/graphics/shaders/Shader_Table.h"
#include "runner/graphics/state/RenderState_Manager.h"
#include "runner/rooms/drawing/Function_DrawRoom.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/sprites/Function_SpriteDraw.h"
#include "runner/sprites/Sprite_Draw.h"
#include "runner/sprites/Sprite_Frames.h"
#include "runner/startup/GameData.h"
#include "tests/graphics/Texture_TestSupport.h"
#include "tests/runtime/Script_Object_TestSupport.h"
#include "tests/sprites/Sprite_TestSupport.h"
#include "tools/datafile/DataFile_Chunks.h"

namespace sprite_draw_test {

using graphics_test::Pattern;
using graphics_test::TextureFixture;

namespace {

constexpr uint32_t BLACK = 0xFF000000u;
constexpr int32_t PAGE = 64;

// Sprite 0 "sprCar": 16 x 8, origin (8, 4), four frames side by side in row 0 of the page.
// Sprite 1 "sprCropped": 16 x 8, origin (3, 2), one frame cropped to 12 x 6 at (2, 1), taken from
// (0, 16) of the page.
DataFileDesc SpriteFile(const std::vector<uint32_t>& page) {
    DataFileDesc d;
    DataFileTexturePage p;
    p.width = p.height = PAGE;
    p.data = DataFile_EncodeRaw(page.data(), PAGE, PAGE);
    d.textures.pages = {p};
    for (int16_t f = 0; f < 4; ++f) d.textures.items.push_back(DataFilePageItem{int16_t(16 * f), 0, 16, 8, 0, 0, 16, 8, 16, 8, 0});
    d.textures.items.push_back(DataFilePageItem{0, 16, 12, 6, 2, 1, 12, 6, 16, 8, 0});
    DataFileTextureGroup group;
    group.name = "default";
    group.pages = {0};
    group.sprites = {0, 1};
    d.textures.groups = {group};
    DataFileSprite car;
    car.name = "sprCar";
    car.width = 16, car.height = 8, car.originX = 8, car.originY = 4;
    car.bboxRight = 15, car.bboxBottom = 7;
    car.frames = {0, 1, 2, 3};
    car.masks = {std::vector<uint8_t>(16, 0xFF)};
    DataFileSprite cropped = car;
    cropped.name = "sprCropped";
    cropped.originX = 3, cropped.originY = 2;
    cropped.frames = {4};
    DataFileSprite spine = car;
    spine.name = "sprSpine";
    spine.kind = SPRITE_KIND_SKELETAL;
    d.sprites = {car, cropped, spine};
    return d;
}

// A sprite frame as the reference rasteriser sees it: where its cropped rectangle sits in the
// frame and where its pixels are on the page.
struct RefFrame {
    int sourceX, sourceY, targetX, targetY, width, height;
};
// One draw_sprite_ext as the reference rasteriser sees it (angle in degrees).
struct RefDraw {
    RefFrame frame;
    float originX, originY, x, y, xScale, yScale, angle;
    uint32_t colour;  // channels 0 or 255, so that the GPU's multiply is exact
};

// The expected frame: each draw in order overwrites the pixels whose centres its quad covers,
// sampled nearest from the page and tinted. A pixel whose centre lies within `margin` (screen
// pixels) of a quad edge, or within `margin` of a texel boundary (in texels), may fall either way
// under the rasteriser's fixed-point snapping and the interpolated texture coordinates (both
// margins are in screen pixels, the texel one divided by the scale); such a pixel is unknown until
// a later draw covers it for certain.
struct Reference {
    int width, height;
    std::vector<uint32_t> pixels;
    std::vector<bool> unknown;
    Reference(int w, int h) : width(w), height(h), pixels(size_t(w) * size_t(h), BLACK), unknown(pixels.size()) {}

    void Draw(const RefDraw& d, const std::vector<uint32_t>& page, double margin) {
        const double a = std::fabs(d.angle * 3.1415927f / 180.0f) < 0.001 ? 0.0 : double(d.angle * 3.1415927f / 180.0f);
        const double c = std::cos(a), s = std::sin(a);
        // Offsets of the cropped rectangle's edges from the drawing point (the drawer's formula).
        const double left = (d.frame.targetX - d.originX) * d.xScale, top = (d.frame.targetY - d.originY) * d.yScale;
        const double right = left + d.frame.width * d.xScale, bottom = top + d.frame.height * d.yScale;
        double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
        for (double X : {left, right})
            for (double Y : {top, bottom}) {
                const double px = d.x + X * c + Y * s, py = d.y - X * s + Y * c;
                minX = std::min(minX, px), maxX = std::max(maxX, px), minY = std::min(minY, py), maxY = std::max(maxY, py);
            }
        const double lo = std::min(left, right), hi = std::max(left, right), loY = std::min(top, bottom),
                     hiY = std::max(top, bottom);
        for (int py = std::max(0, int(std::floor(minY)) - 1); py <= std::min(height - 1, int(std::ceil(maxY)) + 1); ++py) {
            for (int px = std::max(0, int(std::floor(minX)) - 1); px <= std::min(width - 1, int(std::ceil(maxX)) + 1); ++px) {
                // The pixel centre in the quad's own axes.
                const double dx = px + 0.5 - d.x, dy = py + 0.5 - d.y;
                const double X = dx * c - dy * s, Y = dx * s + dy * c;
                const double edge = std::min({X - lo, hi - X, Y - loY, hiY - Y});  // signed, unscaled axes
                if (edge < -margin) continue;
                const size_t at = size_t(py) * size_t(width) + size_t(px);
                if (edge < margin) {
                    unknown[at] = true;
                    continue;
                }
                // Texel coordinates inside the cropped rectangle.
                const double u = (X - left) / (right - left) * d.frame.width, v = (Y - top) / (bottom - top) * d.frame.height;
                const double nearU = std::fabs(u - std::round(u)) * std::fabs(d.xScale);
                const double nearV = std::fabs(v - std::round(v)) * std::fabs(d.yScale);
                if (nearU < margin || nearV < margin) {
                    unknown[at] = true;
                    continue;
                }
                const int tx = std::clamp(int(u), 0, d.frame.width - 1), ty = std::clamp(int(v), 0, d.frame.height - 1);
                const uint32_t texel = page[size_t(d.frame.sourceY + ty) * PAGE + size_t(d.frame.sourceX + tx)];
                pixels[at] = (texel & (d.colour | 0xFF000000u));
                unknown[at] = false;
            }
        }
    }
};

class SpriteDrawFixture : public TextureFixture {
protected:
    void SetUp() override {
        TextureFixture::SetUp();
        Draw_Init();
        Draw_SetAlpha(1);
        Draw_SetColour(0xFFFFFF);
        Sprite_SetNoCull(false);
        DrawRoom_RegisterBuiltins();
        SpriteDraw_RegisterBuiltins();
    }
    void TearDown() override {
        Sprite_SetNoCull(false);
        Sprite_FreeAll();
        Function_FreeTable();
        Game_Header().version2 = false;
        Texture_FreeAll();
        TextureFixture::TearDown();
    }
    void LoadSpriteFile() {
        m_page = Pattern(PAGE, PAGE, 7);
        Load(SpriteFile(m_page));
        Game_Header().version2 = true;
        const std::optional<DataFileChunkAt> sprt = DataFile_FindChunk(m_image, "SPRT");
        ASSERT_TRUE(sprt.has_value());
        Sprite_Init();
        ASSERT_TRUE(Sprite_Load(GameData_Image(), sprt->data, sprt->length));
        ASSERT_EQ(Sprite_Count(), 3);
    }
    // Calls a built-in's handler with the arguments, no instance.
    static void Call(const char* name, std::vector<RValue> args) {
        int32_t id = -1;
        ASSERT_TRUE(Function_FindId(name, &id)) << name;
        const char* n;
        BuiltinHandler handler;
        int32_t count;
        Function_GetRow(id, &n, &handler, &count);
        RValue result = RValue_MakeUndefined();
        handler(&result, nullptr, nullptr, int32_t(args.size()), args.data());
    }
    static RValue R(double d) { return RValue_MakeReal(d); }
    // The first texture coordinate u of the last quad: which frame it drew.
    static int LastFrame() {
        const auto* v = reinterpret_cast<const Vertex24*>(g_vertexBatch.memory) + (g_vertexBatch.count - 4);
        return int(std::lround(v->u * PAGE / 16));
    }

    std::vector<uint32_t> m_page;
};

// ---- as the batch receives them ----

TEST_F(SpriteDrawFixture, FramesAreFlooredOrTruncatedThenWrapped) {
    StartRecording();
    LoadSpriteFile();
    struct Case { bool extended; double frame; int drawn; };
    const Case cases[] = {
        {true, -0.5, 3}, {false, -0.5, 0}, {true, 7, 3}, {false, 7.9, 3},
        {true, -1, 3},   {true, 4.9, 0},   {false, -5, 3}, {true, 1e12, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.extended ? "extended " : "plain ") << c.frame);
        if (c.extended) {
            Sprite_DrawExt(*Sprite_Get(0), float(c.frame), 30, 30, 1, 1, 0, 0xFFFFFF, 1);
        } else {
            Sprite_Draw(*Sprite_Get(0), float(c.frame), 30, 30);
        }
        EXPECT_EQ(LastFrame(), c.drawn);
    }
    // The built-ins hand their frame on; a negative one stands for self's image index (none: 0).
    Call("draw_sprite_ext", {R(0), R(6), R(30), R(30), R(1), R(1), R(0), R(0xFFFFFF), R(1)});
    EXPECT_EQ(LastFrame(), 2);
    Call("draw_sprite_ext", {R(0), R(-1), R(30), R(30), R(1), R(1), R(0), R(0xFFFFFF), R(1)});
    EXPECT_EQ(LastFrame(), 0);
    // A sprite driven by a sequence draws nothing for a negative frame.
    int sequenceStandIn = 0;
    Sprite_Get(0)->sequence = reinterpret_cast<CSequence*>(&sequenceStandIn);
    const uint32_t before = g_vertexBatch.count;
    Sprite_DrawExt(*Sprite_Get(0), -1, 30, 30, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(g_vertexBatch.count, before);
    Sprite_Get(0)->sequence = nullptr;
}

// A frame that cannot be drawn fails every frame it is drawn in: the console hears once per sprite,
// under the numbered line of the draw that failed, what is missing (it heard the bare line every
// time before).
TEST_F(SpriteDrawFixture, AFrameThatCannotBeDrawnSaysOnceWhatIsMissing) {
    StartRecording();
    LoadSpriteFile();
    const size_t loaded = DebugText().size();  // the file's own lines
    CSprite noImage = *Sprite_Get(0);
    noImage.frameItems[0] = nullptr;
    CSprite pageGone = *Sprite_Get(0);
    const TexturePageEntry onPageNine{0, 0, 16, 8, 0, 0, 16, 8, 16, 8, 9};
    pageGone.frameItems[1] = &onPageNine;
    CSprite noTexture = *Sprite_Get(0);
    noTexture.frameItems.clear();
    noTexture.textures.assign(4, -1);
    for (int i = 0; i < 3; ++i) {
        Sprite_Draw(noImage, 0, 30, 30);
        Sprite_Draw(pageGone, 1, 30, 30);
        Sprite_DrawExt(noTexture, 2, 30, 30, 1, 1, 0, 0xFFFFFF, 1);
    }
    EXPECT_EQ(DebugText().substr(loaded),
              "Error attempting to draw sprite (7) sprCar: frame 0 has no image on a texture page; not said again for "
              "this sprite\n"
              "Error attempting to draw sprite (7) sprCar: the texture page 9 of frame 1 could not be used; not said "
              "again for this sprite\n"
              "Error attempting to draw sprite sprCar: frame 2 has no texture; not said again for this sprite\n");
}

// The built-ins see their caller and the room only through the hooks the floors above fill: a
// negative frame is self's image index (whole or rounded down), draw_self draws self's sprite where
// self stands, and tiling needs a room. Here a stand-in fills them.
TEST_F(SpriteDrawFixture, CallerHooksGiveSelfsFrameAndPlacementAndTheRoom) {
    StartRecording();
    LoadSpriteFile();
    static char caller;  // any self the stand-in knows; never read as an object
    ZKObjectBase* self = reinterpret_cast<ZKObjectBase*>(&caller);
    Sprite_CallerHooks().selfPlacement = [](ZKObjectBase* s, int32_t* sprite, SpriteDrawPlacement* p) {
        if (s != reinterpret_cast<ZKObjectBase*>(&caller)) return false;
        *sprite = 0;
        *p = SpriteDrawPlacement{2.7f, 30, 30, 1, 1, 0, 0xFFFFFF, 1};
        return true;
    };
    auto CallAs = [](ZKObjectBase* caller, const char* name, std::vector<RValue> args) {
        int32_t id = -1;
        ASSERT_TRUE(Function_FindId(name, &id)) << name;
        BuiltinHandler handler = nullptr;
        Function_GetRow(id, nullptr, &handler, nullptr);
        RValue result = RValue_MakeUndefined();
        handler(&result, caller, caller, int32_t(args.size()), args.data());
    };
    CallAs(self, "draw_sprite_ext", {R(0), R(-1), R(30), R(30), R(1), R(1), R(0), R(0xFFFFFF), R(1)});
    EXPECT_EQ(LastFrame(), 2);
    CallAs(nullptr, "draw_sprite_ext", {R(0), R(-1), R(30), R(30), R(1), R(1), R(0), R(0xFFFFFF), R(1)});
    EXPECT_EQ(LastFrame(), 0) << "a caller the hook does not know has image index 0";
    CallAs(self, "draw_sprite_stretched", {R(0), R(-1), R(30), R(30), R(16), R(8)});
    EXPECT_EQ(LastFrame(), 2);
    uint32_t before = g_vertexBatch.count;
    CallAs(self, "draw_self", {});
    EXPECT_EQ(g_vertexBatch.count, before + 4);
    EXPECT_EQ(LastFrame(), 2);

    before = g_vertexBatch.count;
    CallAs(self, "draw_sprite_tiled", {R(0), R(0), R(0), R(0)});
    EXPECT_EQ(g_vertexBatch.count, before) << "outside a room there is nothing to tile over";
    Sprite_CallerHooks().roomSize = [](int32_t* width, int32_t* height) {
        *width = 64, *height = 64;
        return true;
    };
    CallAs(self, "draw_sprite_tiled", {R(0), R(0), R(0), R(0)});
    EXPECT_GT(g_vertexBatch.count, before);
    Sprite_ResetCallerHooks();
}

TEST_F(SpriteDrawFixture, SpritesWhollyOutsideTheViewAreCulled) {
    StartRecording();  // a 64 x 64 view: culling bounds 0..64
    LoadSpriteFile();
    Sprite_Get(0)->cullRadius = 20;
    struct Case { float x, xScale; bool noCull, drawn; };
    const Case cases[] = {
        {64 + 21, 1, false, false}, {64 + 20, 1, false, true}, {64 + 21, 1, true, true},
        {64 + 41, -2, false, false}, {64 + 40, -2, false, true}, {-20, 1, false, true}, {-21, 1, false, false},
        {NAN, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " scale " << c.xScale << (c.noCull ? " no-cull" : ""));
        Sprite_SetNoCull(c.noCull);
        const uint32_t before = g_vertexBatch.count;
        EXPECT_TRUE(Sprite_DrawExt(*Sprite_Get(0), 0, c.x, 32, c.xScale, 1, 0, 0xFFFFFF, 1));
        EXPECT_EQ(g_vertexBatch.count != before, c.drawn);
    }
    // draw_sprite culls by the radius itself, whatever it would be scaled by.
    Sprite_SetNoCull(false);
    const uint32_t before = g_vertexBatch.count;
    Sprite_Draw(*Sprite_Get(0), 0, 64 + 21, 32);
    EXPECT_EQ(g_vertexBatch.count, before);
    // A general draw culls by its part's half diagonal (8.94) times the larger |scale| (3, both
    // negative) around the part's centre, here (89, 2): 25 right of the view, so it is drawn.
    Sprite_DrawGeneral(*Sprite_Get(0), 0, 0, 0, 16, 8, 105, 10, -2, -3, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1);
    EXPECT_NE(g_vertexBatch.count, before);
    const uint32_t drawn = g_vertexBatch.count;
    Sprite_DrawGeneral(*Sprite_Get(0), 0, 0, 0, 16, 8, 108, 10, -2, -3, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1);
    EXPECT_EQ(g_vertexBatch.count, drawn) << "centre 28 right of the view: culled";
}

TEST_F(SpriteDrawFixture, StretchedSpritesIgnoreTheOrigin) {
    StartRecording();
    LoadSpriteFile();
    Call("draw_sprite_stretched", {R(0), R(0), R(10), R(20), R(32), R(24)});
    const auto* v = reinterpret_cast<const Vertex24*>(g_vertexBatch.memory) + (g_vertexBatch.count - 4);
    EXPECT_EQ(v[0].x, 10);
    EXPECT_EQ(v[0].y, 20);
    EXPECT_EQ(v[2].x, 42);
    EXPECT_EQ(v[2].y, 44);
}

TEST_F(SpriteDrawFixture, DrawSpriteExtReadsEveryNumberKindAsTheGeneralReadersDo) {
    StartRecording();
    LoadSpriteFile();
    auto Int32 = [](int32_t n) { RValue v = RValue_MakeReal(0); v.v32 = n, v.kind = VALUE_INT32; return v; };
    auto Int64 = [](int64_t n) { RValue v = RValue_MakeReal(0); v.v64 = n, v.kind = VALUE_INT64; return v; };
    // Each case names sprite 0, frame 2, at (30, 20), scale 2 x 1, colour 0x0000FF, alpha 0.5.
    struct Case { const char* label; RValue sprite, frame, x, colour; };
    const Case cases[] = {
        {"reals", R(0), R(2), R(30), R(0xFF)},
        {"integers", Int32(0), Int32(2), Int32(30), Int32(0xFF)},
        {"64-bit", Int64(0), Int64(6), Int64(30), Int64(0x1000000FF)},
        {"reals past 32 bits wrap", R(4294967296.0), R(2.75), R(30), R(4294967551.0)},
    };
    std::vector<Vertex24> first;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Call("draw_sprite_ext", {c.sprite, c.frame, c.x, R(20), R(2), R(1), R(0), c.colour, R(0.5)});
        const auto* v = reinterpret_cast<const Vertex24*>(g_vertexBatch.memory) + (g_vertexBatch.count - 4);
        EXPECT_EQ(LastFrame(), 2);
        EXPECT_EQ(v[0].colour, 0x7F0000FFu);
        EXPECT_EQ(v[0].x, 14);
        EXPECT_EQ(v[2].x, 46);
        if (first.empty()) first.assign(v, v + 4);
        EXPECT_EQ(std::memcmp(first.data(), v, sizeof(Vertex24) * 4), 0);
    }
}

// Sprite 3: two 4 x 2 frame bitmaps, the second fully transparent, frames made at run time.
TEST_F(SpriteDrawFixture, FramesHeldAsBitmapsGetTexturesAndEntriesTheyDrawFrom) {
    StartRecording();
    LoadSpriteFile();
    CSprite made;
    made.width = 4, made.height = 2, made.frameCount = 2;
    made.frameBitmaps.resize(2);
    for (SpriteBitmap& b : made.frameBitmaps) b.width = 4, b.height = 2, b.pixels.assign(8, 0);
    made.frameBitmaps[0].pixels[5] = 0xFF00FF00u;  // (1, 1)
    made.frameBitmaps[0].pixels[2] = 0x01000000u;  // (2, 0): faint, still opaque
    const int32_t index = Sprite_Add(made);
    const CSprite* loaded = Sprite_Get(0);
    const TexturePageEntry* loadedItem = loaded->frameItems[0];
    Sprite_InitTextures();
    EXPECT_EQ(loaded->frameItems[0], loadedItem) << "data-file frames are kept";
    EXPECT_TRUE(loaded->textures.empty());
    for (int32_t i = 0; i < Sprite_Count(); ++i) {
        if (i == index || Sprite_Get(i) == nullptr) continue;
        EXPECT_TRUE(Sprite_Get(i)->textures.empty()) << "sprite " << i << " holds no frame bitmaps, whatever its frame count";
    }

    CSprite& s = *Sprite_Get(index);
    ASSERT_EQ(s.textures.size(), 2u);
    ASSERT_EQ(s.frameItems.size(), 2u);
    for (int f = 0; f < 2; ++f) {
        ASSERT_GE(s.textures[size_t(f)], 0);
        EXPECT_EQ(TexturePageEntry_Word(s.frameItems[size_t(f)], TPE_PAGE), s.textures[size_t(f)]);
        EXPECT_EQ(TexturePageEntry_Word(s.frameItems[size_t(f)], TPE_TARGET_WIDTH), 4);
    }
    // A copy of the record draws from the same entries; the whole page spans u, v 0..1.
    const int32_t copy = Sprite_Add(s);
    Sprite_DrawExt(*Sprite_Get(copy), 0, 10, 10, 1, 1, 0, 0xFFFFFF, 1);
    const auto* v = reinterpret_cast<const Vertex24*>(g_vertexBatch.memory) + (g_vertexBatch.count - 4);
    EXPECT_EQ(g_vertexBatch.texture, Texture_GetRecord(s.textures[0])->texture);
    EXPECT_EQ(v[2].u, 1);
    EXPECT_EQ(v[2].v, 1);
    EXPECT_EQ(v[2].x, 14);

    // Rectangles: an entry's cropped image, a bitmap's non-transparent pixels, the inverted
    // rectangle of a transparent bitmap, nothing out of range or for a vector frame.
    struct RectCase { int32_t sprite, frame; SpriteFrameRect rect; };
    s.frameItems.clear(), s.ownItems.reset();  // frames read from their bitmaps again
    const RectCase rects[] = {
        {1, 0, {2, 1, 14, 7}}, {index, 0, {1, 0, 2, 1}}, {index, 1, {3, 1, 0, 0}}, {index, 2, {}}, {index, -1, {}},
    };
    for (const RectCase& c : rects) {
        SCOPED_TRACE(testing::Message() << "sprite " << c.sprite << " frame " << c.frame);
        const SpriteFrameRect r = Sprite_GetFrameRect(*Sprite_Get(c.sprite), c.frame);
        EXPECT_EQ((std::vector<float>{r.left, r.top, r.right, r.bottom}),
                  (std::vector<float>{c.rect.left, c.rect.top, c.rect.right, c.rect.bottom}));
    }
    s.kind = SPRITE_KIND_VECTOR;
    EXPECT_EQ(Sprite_GetFrameRect(s, 0).right, 0);
    EXPECT_EQ(Sprite_GetFrameBitmap(s, 0), nullptr);
    s.kind = SPRITE_KIND_BITMAP;

    const auto bitmap = Sprite_GetFrameBitmap(s, 0);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->pixels, s.frameBitmaps[0].pixels);
    EXPECT_EQ(Sprite_GetFrameBitmap(s, 2), nullptr);
    EXPECT_EQ(Sprite_GetFrameBitmap(*Sprite_Get(0), 0), nullptr) << "data-file frames hold no bitmaps";

    // A bitmap whose pixels do not fill its size gets no texture; freeing leaves -1 everywhere.
    s.frameBitmaps[1].pixels.resize(3);
    Sprite_MakeFrameTextures(s);
    EXPECT_GE(s.textures[0], 0);
    EXPECT_EQ(s.textures[1], -1);
    Sprite_FreeTextures(s);
    EXPECT_EQ(s.textures, (std::vector<int32_t>{-1, -1}));

    // Game end gives back the pages frames made at run time.
    Sprite_MakeFrameTextures(s);
    const int32_t page = s.textures[0];
    ASSERT_NE(Texture_GetRecord(page), nullptr);
    Sprite_FreeAll();
    EXPECT_EQ(Texture_GetRecord(page), nullptr);
}

// ---- messages ----

class SpriteDrawBuiltins : public ScriptObjectTest {
protected:
    void SetUp() override {
        ScriptObjectTest::SetUp();
        DrawRoom_RegisterBuiltins();
        SpriteDraw_RegisterBuiltins();
        testing::internal::CaptureStdout();
        ASSERT_TRUE(sprite_test::LoadSprites(SpriteFile(Pattern(PAGE, PAGE)), &m_image));
        testing::internal::GetCapturedStdout();
    }
    void TearDown() override {
        Sprite_FreeAll();
        GameData_SetImage(nullptr, 0);
        Game_Header().version2 = false;
        ScriptObjectTest::TearDown();
    }
    std::vector<uint8_t> m_image;
};

TEST_F(SpriteDrawBuiltins, MissingAndUnsupportedSpritesAreReportedByName) {
    const RValue r0 = RValue_MakeReal(0), missing = RValue_MakeReal(99), spine = RValue_MakeReal(2);
    struct Case { const char* builtin; RValue sprite; int32_t argc; const char* message; };
    const Case cases[] = {
        {"draw_sprite", missing, 4, "Trying to draw non-existing sprite."},
        {"draw_sprite_ext", missing, 9, "Trying to draw non-existing sprite."},
        {"draw_sprite_pos", missing, 11, "Trying to draw non-existing sprite."},
        {"draw_sprite_stretched", missing, 6, "Trying to draw non-existing sprite."},
        {"draw_sprite_general", spine, 16, "draw_sprite_general: not supported for skeleton based sprites"},
        {"draw_sprite_part", spine, 8, "draw_sprite_part: not supported for skeleton based sprites"},
        {"draw_sprite_part_ext", spine, 12, "draw_sprite_part_ext: not supported for skeleton based sprites"},
        {"draw_sprite_pos", spine, 11, "draw_sprite_pos: not supported for skeleton based sprites"},
        {"draw_sprite_stretched_ext", spine, 8, "draw_sprite_stretched_ext: not supported for skeleton based sprites"},
        {"draw_self", r0, 0, "Trying to draw non-existing sprite."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.builtin);
        Error_ResetForTest();  // each report marks the game to end; start afresh
        ErrorDialog_SetHandler(CollectReport);
        CollectedReports().clear();
        std::vector<RValue> args(size_t(c.argc), RValue_MakeReal(0));
        if (c.argc > 0) args[0] = c.sprite;
        HeldValue result;
        Call(c.builtin, &result.value, args);
        ASSERT_EQ(CollectedReports().size(), 1u);
        EXPECT_TRUE(Reported(c.message)) << CollectedReports()[0];
    }
    // Outside any room there is nothing to tile over, and nothing to report.
    CollectedReports().clear();
    HeldValue result;
    Call("draw_sprite_tiled", &result.value, {missing, r0, r0, r0});
    EXPECT_TRUE(CollectedReports().empty());
}

TEST_F(SpriteDrawBuiltins, DrawingSwitchesKeepTheirSettings) {
    HeldValue result;
    Call("draw_enable_skeleton_blendmodes", &result.value, {RValue_MakeReal(1)});
    EXPECT_EQ(result.value.val, -1) << "whatever its argument";
    Call("draw_get_enable_skeleton_blendmodes", &result.value, {});
    EXPECT_EQ(result.value.val, 1);
    Call("draw_enable_skeleton_blendmodes", &result.value, {RValue_MakeReal(0)});
    Call("draw_get_enable_skeleton_blendmodes", &result.value, {});
    EXPECT_EQ(result.value.val, 0);
    for (const auto& [level, kept] : {std::pair{0.25, 0.25}, {7.0, 1.0}, {-3.0, 0.0}, {double(NAN), 0.0}}) {
        Call("draw_set_swf_aa_level", &result.value, {RValue_MakeReal(level)});
        Call("draw_get_swf_aa_level", &result.value, {});
        EXPECT_EQ(result.value.val, kept) << level;
    }
    Sprite_DrawSettings() = SpriteDrawSettings{};
}

// ---- pixels ----

class SpriteDrawGL : public SpriteDrawFixture {
protected:
    bool Start(int32_t w, int32_t h) {
        if (!StartGL(w, h)) return false;
        LoadSpriteFile();
        RenderState().SetInterpolation(false);
        Display_Clear(BLACK, 1, 1);
        return true;
    }
    // Every pixel of the frame that differs from the reference where the reference is certain.
    static int Mismatches(const Reference& ref, const std::vector<uint32_t>& frame, std::string* first) {
        int bad = 0;
        for (size_t i = 0; i < frame.size(); ++i) {
            if (ref.unknown[i] || frame[i] == ref.pixels[i]) continue;
            if (bad++ == 0) {
                char text[96];
                std::snprintf(text, sizeof text, "(%d, %d): drawn %08x, expected %08x", int(i % size_t(ref.width)),
                              int(i / size_t(ref.width)), frame[i], ref.pixels[i]);
                *first = text;
            }
        }
        return bad;
    }
};

#define QN_START_GL(w, h)                                                            \
    do {                                                                             \
        if (!Start(w, h)) {                                                          \
            std::string why;                                                         \
            graphics_test::GLAvailable(&why);                                        \
            GTEST_SKIP() << "no GL off-screen context can be made: " << why;         \
        }                                                                            \
    } while (0)

TEST_F(SpriteDrawGL, DrawSpritePutsEachPixelAtTheOriginAdjustedPosition) {
    QN_START_GL(64, 64);
    Call("draw_sprite", {R(0), R(2), R(20), R(10)});  // frame 2, origin (8, 4)
    Call("draw_sprite", {R(1), R(0), R(40), R(40)});  // cropped to (2, 1), origin (3, 2)
    const auto frame = Frame();
    Reference ref(64, 64);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) ref.pixels[size_t(6 + y) * 64 + size_t(12 + x)] = m_page[size_t(y) * PAGE + size_t(32 + x)];
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 12; ++x) ref.pixels[size_t(39 + y) * 64 + size_t(39 + x)] = m_page[size_t(16 + y) * PAGE + size_t(x)];
    EXPECT_EQ(frame, ref.pixels) << "every pixel exact, the rest untouched";
}

TEST_F(SpriteDrawGL, ScaledAndTurnedSpritesFollowTheCornerFormulas) {
    QN_START_GL(96, 96);
    struct Case { int sprite; float x, y, xs, ys, angle; uint32_t colour; };
    const Case cases[] = {
        {0, 20, 20, 2, 3, 0, 0xFFFFFF},   {0, 60, 25, 1, 1, 90, 0xFFFFFF}, {0, 70, 70, -2, 1, 180, 0x00FFFF},
        {1, 25, 70, 3, -2, 270, 0xFF00FF}, {0, 48, 48, 1.5f, 1.5f, 30, 0xFFFFFF},
    };
    Reference ref(96, 96);
    for (const Case& c : cases) {
        Call("draw_sprite_ext", {R(c.sprite), R(c.sprite == 0 ? 1 : 0), R(c.x), R(c.y), R(c.xs), R(c.ys), R(c.angle),
                                 R(c.colour), R(1)});
        const RefFrame f = c.sprite == 0 ? RefFrame{16, 0, 0, 0, 16, 8} : RefFrame{0, 16, 2, 1, 12, 6};
        ref.Draw(RefDraw{f, c.sprite == 0 ? 8.0f : 3.0f, c.sprite == 0 ? 4.0f : 2.0f, c.x, c.y, c.xs, c.ys, c.angle,
                         c.colour},
                 m_page, 0.02);
    }
    std::string first;
    EXPECT_EQ(Mismatches(ref, Frame(), &first), 0) << first;
    // Whole-number turns and scales at whole positions leave no pixel in doubt but the 30-degree one's.
    EXPECT_LT(std::count(ref.unknown.begin(), ref.unknown.end(), true), 100);
}

// A flash shader of the game's own (texel alpha under white) drawn over a sprite, then reset.
const char* const SPRITE_FLASH_VERTEX = R"(#version 330 core
layout(std140, row_major) uniform QnMatrices { mat4 qn_Matrices[5]; };
in vec3 in_Position;
in vec4 in_Colour;
in vec2 in_TexCoord;
out vec4 v_Colour;
out vec2 v_Tex;
void main() {
    gl_Position = vec4(in_Position, 1.0) * qn_Matrices[4];
    v_Colour = in_Colour;
    v_Tex = in_TexCoord;
}
)";
const char* const SPRITE_FLASH_FRAGMENT = R"(#version 330 core
uniform sampler2D qn_BaseTexture;
in vec4 v_Colour;
in vec2 v_Tex;
out vec4 o;
void main() { o = vec4(1.0, 1.0, 1.0, texture(qn_BaseTexture, v_Tex).a * v_Colour.a); }
)";

TEST_F(SpriteDrawGL, AFlashShaderFromTheDataFileWhitensTheSpriteUntilReset) {
    if (!StartGL(64, 64)) {
        std::string why;
        graphics_test::GLAvailable(&why);
        GTEST_SKIP() << "no GL off-screen context can be made: " << why;
    }
    // The sprite file of the other tests, with the shader in it.
    m_page = Pattern(PAGE, PAGE, 7);
    DataFileDesc desc = SpriteFile(m_page);
    desc.shaders.push_back({"shFlash", SPRITE_FLASH_VERTEX, SPRITE_FLASH_FRAGMENT});
    Load(desc);
    Game_Header().version2 = true;
    for (const DataFileChunkAt& chunk : DataFile_Chunks(m_image)) {
        if (chunk.tag == "SPRT") {
            Sprite_Init();
            ASSERT_TRUE(Sprite_Load(GameData_Image(), chunk.data, chunk.length));
        }
        if (chunk.tag == "SHDR") {
            ASSERT_TRUE(Shader_Load(GameData_Image(), chunk.data, chunk.length));
        }
    }
    RenderState().SetInterpolation(false);
    Display_Clear(BLACK, 1, 1);
    ASSERT_EQ(Shader_FindByName("shFlash"), 0);
    Shader_RegisterBuiltins();
    Call("shader_set", {R(0)});
    Call("draw_sprite", {R(0), R(2), R(20), R(10)});  // frame 2, origin (8, 4): pixels (12..27, 6..13)
    Call("shader_reset", {});
    Call("draw_sprite", {R(0), R(2), R(20), R(40)});  // the same frame drawn as it is: (12..27, 36..43)
    const auto frame = Frame();
    int whitened = 0, kept = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            whitened += frame[size_t(6 + y) * 64 + size_t(12 + x)] == 0xFFFFFFFFu;
            kept += frame[size_t(36 + y) * 64 + size_t(12 + x)] == m_page[size_t(y) * PAGE + size_t(32 + x)];
        }
    EXPECT_EQ(whitened, 128);
    EXPECT_EQ(kept, 128);
    EXPECT_EQ(frame[size_t(20) * 64 + 20], BLACK);  // nothing between them
    Shader_ResetForTests();
}

TEST_F(SpriteDrawGL, TiledSpriteFillsTheViewOnTheGridThroughItsPosition) {
    QN_START_GL(64, 64);
    // Tiles 16 x 8 on the grid through (5, 3); the origin plays no part.
    Sprite_DrawTiled(*Sprite_Get(0), 0, 5, 3, 1, 1, true, true, 0, 0, 64, 64, 0xFFFFFF, 1);
    const auto frame = Frame();
    int bad = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint32_t want = m_page[size_t(((y - 3) % 8 + 8) % 8) * PAGE + size_t(((x - 5) % 16 + 16) % 16)];
            if (frame[size_t(y) * 64 + size_t(x)] != want && bad++ == 0) ADD_FAILURE() << "first at " << x << ", " << y;
        }
    EXPECT_EQ(bad, 0);
}

TEST_F(SpriteDrawGL, TenThousandSpritesMatchTheReferenceImage) {
    // llvmpipe snaps vertices to 1/256 of a pixel; a fiftieth of a pixel leaves room for that and
    // for the interpolation of texture coordinates.
    constexpr double MARGIN = 0.02;
    constexpr int W = 480, H = 270, COUNT = 10000;
    QN_START_GL(W, H);
    Reference ref(W, H);
    const uint32_t colours[] = {0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFF00FF, 0xFFFF00, 0x000000};
    uint32_t seed = 2024;
    auto next = [&seed](int range) {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 8) % uint32_t(range));
    };
    for (int i = 0; i < COUNT; ++i) {
        const int frame = next(4);
        const float x = float(next(W + 40) - 20) + float(next(8)) / 8, y = float(next(H + 40) - 20) + float(next(8)) / 8;
        float xs = float(next(41) - 20) / 8, ys = float(next(41) - 20) / 8;  // -2.5 .. 2.5
        if (std::fabs(xs) < 0.25f) xs = 0.25f;
        if (std::fabs(ys) < 0.25f) ys = -0.5f;
        const float angle = i % 5 == 0 ? 0.0f : float(next(3600)) / 10;
        const uint32_t colour = colours[next(8)];
        Call("draw_sprite_ext", {R(0), R(frame), R(x), R(y), R(xs), R(ys), R(angle), R(colour), R(1)});
        ref.Draw(RefDraw{RefFrame{16 * frame, 0, 0, 0, 16, 8}, 8, 4, x, y, xs, ys, angle, colour}, m_page, MARGIN);
    }
    const auto frame = Frame();
    std::string first;
    EXPECT_EQ(Mismatches(ref, frame, &first), 0) << first;
    // The comparison has teeth: most of the frame is covered and certain.
    const auto unknown = std::count(ref.unknown.begin(), ref.unknown.end(), true);
    const auto drawn = std::count_if(ref.pixels.begin(), ref.pixels.end(), [](uint32_t p) { return p != BLACK; });
    EXPECT_LT(unknown, W * H / 10);
    EXPECT_GT(drawn, W * H / 2);
}

}  // namespace

TEST_F(SpriteDrawGL, GetPixelReadsTheFrameUnderARoomPosition) {
    QN_START_GL(64, 64);
    Call("draw_sprite", {R(0), R(2), R(20), R(10)});
    const auto frame = Frame();
    auto Pixel = [](const char* name, double x, double y) {
        int32_t id = -1;
        EXPECT_TRUE(Function_FindId(name, &id));
        BuiltinHandler handler = nullptr;
        Function_GetRow(id, nullptr, &handler, nullptr);
        RValue args[2] = {RValue_MakeReal(x), RValue_MakeReal(y)};
        RValue result = RValue_MakeUndefined();
        handler(&result, nullptr, nullptr, 2, args);
        return result.val;
    };
    // Outside a room the position is the pixel itself, rounded to the nearest.
    struct Case { double x, y; int32_t px, py; };
    for (const Case& c : {Case{20, 10, 20, 10}, Case{12.4, 6.6, 12, 7}, Case{63, 63, 63, 63}}) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
        const uint32_t word = frame[size_t(c.py) * 64 + size_t(c.px)];
        EXPECT_EQ(Pixel("draw_getpixel_ext", c.x, c.y), double(word));
        EXPECT_EQ(Pixel("draw_getpixel", c.x, c.y), double(word & 0xFFFFFFu));
    }
    EXPECT_NE(frame[size_t(10) * 64 + 20], BLACK) << "the sprite covers the first position";
    EXPECT_EQ(Pixel("draw_getpixel_ext", 64, 10), 0) << "outside the frame";
    EXPECT_EQ(Pixel("draw_getpixel_ext", -1, 10), 0);
}

#undef QN_START_GL

}  // namespace sprite_draw_test
