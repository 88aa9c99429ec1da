// The default draw of instances without a Draw event, as a layer's walk draws them: a table of
// instance states in one layer, drawn by the walk, against the same instances drawn one by one as
// instance elements and through the extended sprite draw, vertex for vertex (every word of every
// vertex, bit for bit), batch for batch and texture for texture.
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gpu/Gpu_Recording.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/Display_View.h"
#include "runner/graphics/Draw_Depth.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/instances/events/Event_Kinds.h"
#include "runner/instances/Instance_Class.h"
#include "runner/rooms/drawing/Draw_Room.h"
#include "runner/rooms/layers/Layer_Class.h"
#include "runner/rooms/Room_Table.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/sprites/Sprite_Draw.h"
#include "runner/sprites/Sprite_Main.h"
#include "tests/rig/Game_Rig.h"
#include "tools/datafile/DataFile_Writer.h"

namespace default_draw_test {

// objShift's Draw event moves sprA's origin: the default draws after it must see the new one.
constexpr int32_t SHIFTED_ORIGIN_X = 3;
QN_EVENT_FUNCTION(ddrShift_Draw) {
    qn::Frame frame(__func__, self);
    Sprite_Get(0)->originX = SHIFTED_ORIGIN_X;
}

namespace {

constexpr int32_t ROOM_W = 400, ROOM_H = 300;
constexpr int32_t SPR_A = 0, SPR_B = 1;
constexpr int32_t ORIGIN_X = 8;

// What an instance is set to before the draws. sprite -2 keeps the object's.
struct State {
    const char* what;
    int32_t object = 0;  // 0 objPlain, 1 objShift (a Draw event)
    int32_t sprite = -2;
    double frame = 0;
    double x = 100, y = 100;
    double xScale = 1, yScale = 1, angle = 0;
    double blend = 0xFFFFFF, alpha = 1;
    bool visible = true;
};

const std::vector<State>& Table() {
    static const std::vector<State> table = {
        {"plain, frame 0"},
        {"the same frame turned", 0, -2, 0, 120, 90, 1, 1, 30},
        {"the same frame scaled and mirrored, a turn below the threshold", 0, -2, 0.4, 50, 60, 2, -1, 0.0005},
        {"another frame, truncated", 0, -2, 1.7, 30, 40, 1.5, 0.5, 200},
        {"the same frame again, tinted and half seen", 0, -2, 1.2, 33, 44, 1, 1, 0, 0x0000FF, 0.5},
        {"a frame past the end wraps", 0, -2, 5.9, 70, 80, 1, 1, -45},
        {"a negative frame truncates, then wraps", 0, -2, -1.5, 75, 85, 1, 1, 90},
        {"alpha 0", 0, -2, 3, 10, 10, 1, 1, 10, 0xFFFFFF, 0},
        {"invisible", 0, -2, 3, 10, 10, 1, 1, 0, 0xFFFFFF, 1, false},
        {"no sprite", 0, -1, 0},
        {"another sprite", 0, SPR_B, 0, 200, 150, 1, 1, 15},
        {"back to the first sprite", 0, SPR_A, 3, 210, 160, 1, 1, 15},
        {"wholly outside the view", 0, SPR_A, 3, -500, 100, 1, 1, 15},
        {"half over the view's edge", 0, SPR_A, 3, 2, 100, 1, 1, 0},
        {"an instance with a Draw event between", 1},
        {"the first sprite's frame after the event", 0, SPR_A, 3, 220, 170, 1, 1, 15},
        {"the same frame, white with an alpha just below 1", 0, SPR_A, 3, 230, 180, 3, 3, 0, 0xFFFFFF, 0.999},
        {"the same frame, a blend of white's neighbour", 0, SPR_A, 3, 240, 190, 1, 1, 0, 0xFFFFFE, 1},
    };
    return table;
}

DataFileDesc Game() {
    std::string m = "game defaultdraw\nwindow 400 300\nspeed 60\n"
                     "sprite sprA 16 8 origin=8,4\nsprite sprB 12 10 origin=2,9\n"
                     "object objPlain sprite=sprA\nobject objShift sprite=sprA\n"
                     "room rmDraw 400 300 60\nlayer rmDraw Instances 0\n";
    for (const State& s : Table())
        m += std::string("instance rmDraw ") + (s.object == 1 ? "objShift" : "objPlain") + " 0 0 layer=Instances\n";
    DataFileDesc d;
    std::string error;
    EXPECT_TRUE(DataFile_ParseManifest(m, &d, &error)) << error;
    d.objects[1].events.push_back({EVENT_TYPE_DRAW, DRAW_NORMAL, "qnl_Object_ddrShift_Draw"});
    // sprA has four frames, each its own pattern; sprB one.
    d.sprites[SPR_A].frames.assign(4, -1);
    for (int32_t f = 0; f < 4; ++f) {
        DataFileArt art;
        art.width = 16, art.height = 8, art.sprite = SPR_A, art.frame = f;
        for (int32_t i = 0; i < 16 * 8; ++i) art.pixels.push_back(0xFF000000u | uint32_t(f * 0x404040 + i));
        d.art.push_back(std::move(art));
    }
    DataFileArt b;
    b.width = 12, b.height = 10, b.sprite = SPR_B;
    b.pixels.assign(12 * 10, 0xFF00FF00u);
    d.art.push_back(std::move(b));
    EXPECT_TRUE(DataFile_PlaceArt(&d, &error)) << error;
    return d;
}

// What reached the device: each batch's texture and vertex count, and every vertex's six words.
struct Drawn {
    std::vector<std::pair<gpu::Handle, uint32_t>> batches;
    std::vector<std::array<uint32_t, 6>> vertices;
};

class DefaultDraw : public rig::GameRig {
protected:
    static gpu::RecordingDevice* Device() { return static_cast<gpu::RecordingDevice*>(Display_Gpu()); }
    static RoomLayer* Layer() { return Layer_FindByName(Room_Current(), "Instances"); }

    // Draws with `draw` from a clean batch, the view's culling bounds and the depth set.
    template <typename F>
    static Drawn Capture(float depth, F&& draw) {
        VertexBuilder_Flush();
        Sprite_Get(SPR_A)->originX = ORIGIN_X;
        Graphics_SetViewBounds(0, 0, ROOM_W, ROOM_H, 0);
        Draw_SetCurrentDepth(depth);
        gpu::RecordingDevice* device = Device();
        const size_t first = device->draws.size();
        draw();
        VertexBuilder_Flush();
        Drawn out;
        for (size_t i = first; i < device->draws.size(); ++i) {
            const gpu::RecordedDraw& d = device->draws[i];
            out.batches.push_back({d.textures[0], d.count});
            const std::vector<uint8_t>& bytes = device->buffers[d.buffer];
            for (uint32_t v = 0; v < d.count; ++v) {
                std::array<uint32_t, 6> words;
                std::memcpy(words.data(), bytes.data() + d.firstByte + size_t(v) * d.stride, sizeof(words));
                out.vertices.push_back(words);
            }
        }
        return out;
    }
    static float Word(uint32_t w) {
        float f;
        std::memcpy(&f, &w, sizeof(f));
        return f;
    }
};

TEST_F(DefaultDraw, ALayersWalkDrawsEveryInstanceStateAsItsElementAndTheExtendedDrawDo) {
    ASSERT_TRUE(Start(Game())) << output;
    RoomLayer* layer = Layer();
    ASSERT_NE(layer, nullptr);
    std::vector<CInstance*> instances;
    for (RoomLayerElement* e = layer->first; e != nullptr; e = e->next)
        if (e->kind == LAYER_ELEMENT_INSTANCE && e->instance != nullptr) instances.push_back(e->instance);
    ASSERT_EQ(instances.size(), Table().size());
    // The layer lists its instances in the order of the table, whatever the walk's order: each is
    // matched by its id.
    std::vector<const State*> states;
    for (CInstance* instance : instances) {
        const size_t row = size_t(Instance_GetId(instance) - Instance_GetId(instances.front()));
        ASSERT_LT(row, Table().size());
        const State& s = Table()[row];
        const double id = Instance_GetId(instance);
        if (s.sprite != -2) Set(id, "sprite_index", s.sprite);
        Set(id, "image_index", s.frame);
        Set(id, "x", s.x), Set(id, "y", s.y);
        Set(id, "image_xscale", s.xScale), Set(id, "image_yscale", s.yScale);
        Set(id, "image_angle", s.angle);
        Set(id, "image_blend", s.blend), Set(id, "image_alpha", s.alpha);
        Set(id, "visible", s.visible);
        states.push_back(&s);
    }
    const float depth = float(layer->depth);

    const Drawn walked = Capture(depth, [] { Layer_DrawAll(CullRect{0, 0, float(ROOM_W), float(ROOM_H)}); });
    const Drawn one = Capture(depth, [&] {
        for (CInstance* instance : instances) DrawRoom_DrawInstanceElement(instance);
    });
    // The extended draw, with the frame truncated as the default draw takes it; the Draw event's
    // own change made where the walk makes it.
    const Drawn ext = Capture(depth, [&] {
        for (size_t i = 0; i < instances.size(); ++i) {
            CInstance* in = instances[i];
            if (states[i]->object == 1) {
                Sprite_Get(SPR_A)->originX = SHIFTED_ORIGIN_X;
                continue;
            }
            const CSprite* sprite = Sprite_Get(in->sprite_index);
            if (!states[i]->visible || sprite == nullptr) continue;
            Sprite_DrawExt(*sprite, std::trunc(in->GetImageIndexOf(sprite)), in->x, in->y, in->image_xscale,
                           in->image_yscale, in->image_angle, in->image_blend, in->image_alpha);
        }
    });

    // Drawn: all but the invisible, the spriteless, the culled and the event's instance.
    EXPECT_EQ(walked.vertices.size(), 4 * (Table().size() - 4));
    EXPECT_EQ(walked.batches, one.batches);
    EXPECT_EQ(walked.batches, ext.batches);
    ASSERT_EQ(walked.vertices.size(), one.vertices.size());
    ASSERT_EQ(walked.vertices.size(), ext.vertices.size());
    for (size_t v = 0; v < walked.vertices.size(); ++v) {
        SCOPED_TRACE("vertex " + std::to_string(v));
        EXPECT_EQ(walked.vertices[v], one.vertices[v]);
        EXPECT_EQ(walked.vertices[v], ext.vertices[v]);
    }
    // The plain first instance by its corners: frame 0's quad around (100, 100) less the origin,
    // white and opaque, at the layer's depth.
    ASSERT_GE(walked.vertices.size(), 4u);
    const float xs[4] = {92, 108, 108, 92}, ys[4] = {96, 96, 104, 104};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(Word(walked.vertices[size_t(c)][3]), xs[c]) << c;
        EXPECT_EQ(Word(walked.vertices[size_t(c)][4]), ys[c]) << c;
        EXPECT_EQ(walked.vertices[size_t(c)][2], 0xFFFFFFFFu) << c;
        EXPECT_EQ(Word(walked.vertices[size_t(c)][5]), depth) << c;
    }
    EXPECT_EQ(Sprite_Get(SPR_A)->originX, SHIFTED_ORIGIN_X) << "the event ran";
}

}  // namespace
}  // namespace default_draw_test
