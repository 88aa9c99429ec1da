// A background layer without a sprite fills its whole target with its colour. In the states where
// that fill writes exactly what a colour clear writes, it is made as a clear: on the GL off-screen
// device the pixels must be those of the fill drawn as triangles, in every state of the table, and
// on the recording device the clear must be made in exactly the states that allow it.
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/gpu/Gpu_Recording.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/Display_View.h"
#include "runner/graphics/state/RenderState_Manager.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/rooms/layers/Layer_Class.h"
#include "runner/rooms/layers/Layer_Draw.h"
#include "tests/graphics/Graphics_TestSupport.h"

namespace {

constexpr int32_t FILL_W = 32, FILL_H = 24;
constexpr uint32_t FILL_BLEND = 0x3C6E4A;  // 0xBBGGRR

struct FillCase {
    const char* name;
    float alpha;
    void (*state)();  // the state the fill is made in, from the defaults
    bool clear;       // made as a device clear
};

void Words(std::initializer_list<std::pair<int, uint32_t>> words) {
    for (const auto& [word, value] : words) RenderState().SetRenderState(word, value);
}

const FillCase FILL_CASES[] = {
    {"plain state, opaque", 1.0f, [] {}, true},
    {"blending off, half alpha", 0.5f, [] { Words({{RS_BLENDENABLE, 0}}); }, true},
    {"blending on, half alpha", 0.5f, [] {}, false},
    {"additive blending, opaque", 1.0f, [] { RenderState().SetBlendMode(int(qn::bm_add)); }, false},
    {"alpha test passed", 1.0f, [] { Words({{RS_ALPHATESTENABLE, 1}, {RS_ALPHAREF, 200}}); }, true},
    {"alpha test failed", 1.0f, [] { Words({{RS_ALPHATESTENABLE, 1}, {RS_ALPHAREF, 255}}); }, false},
    {"red channel written only", 1.0f, [] { Words({{RS_COLORWRITEENABLE, 1}}); }, false},
    {"depth tested", 1.0f, [] { Words({{RS_ZTESTENABLE, 1}}); }, false},
    {"fog on", 1.0f, [] { Words({{RS_FOGENABLE, 1}, {RS_FOGCOLOR, 0xFF00FF}}); }, false},
    {"wireframe", 1.0f, [] { Words({{RS_FILLMODE, 2}}); }, false},
    {"inside a smaller viewport", 1.0f, [] { Display_SetViewport(4, 6, 12, 10); }, true},
};

class BackgroundFillTest : public graphics_test::DisplayFixture {
protected:
    void TearDown() override {
        RenderState().Reset();
        graphics_test::DisplayFixture::TearDown();
    }

    // Something under the fill that a blend or a partial write would show: two colours, one of them
    // half transparent.
    static void DrawUnderlay() {
        Display_Clear(0x80336699u, 1.0f, 3);
        FillRect(0, 0, FILL_W / 2.0f, float(FILL_H), 0xFF20C0E0u);
        VertexBuilder_Flush();
    }
    // The layer's background element as a room would hold it.
    static void DrawBackground(float alpha) {
        LayerBackground background;
        background.blend = FILL_BLEND;
        background.alpha = alpha;
        RoomLayer layer;
        RoomLayerElement element;
        element.background = &background;
        BackgroundElement_Draw(CullRect{0, 0, float(FILL_W), float(FILL_H)}, &layer, &element);
        element.background = nullptr;
        VertexBuilder_Flush();
    }
    // The same fill drawn as triangles over the viewport in clip space, as the layer drew it before.
    static void DrawReference(float alpha) {
        Matrix world, view, projection;
        Matrix_Get(MATRIX_WORLD, &world);
        Matrix_Get(MATRIX_VIEW, &view);
        Matrix_Get(MATRIX_PROJECTION, &projection);
        const Matrix identity = Matrix_Identity();
        Matrix_SetViewProjWorld(&identity, &identity, &identity);
        FillRect(-1, -1, 1, 1, (uint32_t(alpha * 255.0f) << 24) | FILL_BLEND);
        VertexBuilder_Flush();
        Matrix_SetViewProjWorld(&world, &view, &projection);
    }
    static void Restart() {
        RenderState().Reset();
        Display_SetViewport(0, 0, FILL_W, FILL_H);
    }
};

TEST_F(BackgroundFillTest, TheFillGivesTheTrianglesPixelsInEveryState) {
    if (!StartGL(FILL_W, FILL_H)) GTEST_SKIP() << "no GL context";
    for (const FillCase& c : FILL_CASES) {
        SCOPED_TRACE(c.name);
        Restart();
        DrawUnderlay();
        c.state();
        DrawReference(c.alpha);
        const std::vector<uint32_t> triangles = Frame();
        Restart();
        DrawUnderlay();
        c.state();
        DrawBackground(c.alpha);
        const std::vector<uint32_t> filled = Frame();
        ASSERT_EQ(filled.size(), triangles.size());
        int32_t differing = 0, first = -1;
        for (size_t i = 0; i < filled.size(); ++i)
            if (filled[i] != triangles[i] && differing++ == 0) first = int32_t(i);
        EXPECT_EQ(differing, 0) << "first at " << first % FILL_W << ", " << first / FILL_W << ": "
                                << std::hex << filled[size_t(first)] << " against " << triangles[size_t(first)];
    }
}

TEST_F(BackgroundFillTest, IsADeviceClearExactlyWhereItWritesWhatAClearWrites) {
    StartRecording(FILL_W, FILL_H);
    for (const FillCase& c : FILL_CASES) {
        SCOPED_TRACE(c.name);
        Restart();
        c.state();
        VertexBuilder_Flush();
        const size_t clears = Recorder()->clears.size(), draws = Recorder()->draws.size();
        DrawBackground(c.alpha);
        const bool whole = Display_GetDeviceViewport().w == FILL_W;
        // Inside a smaller viewport the clear is a quad over the viewport, with blending off.
        const bool cleared = whole ? Recorder()->clears.size() == clears + 1
                                   : Recorder()->draws.size() == draws + 1 && !Recorder()->draws.back().blend.enable;
        EXPECT_EQ(cleared, c.clear);
        if (cleared && whole) {
            const gpu::RecordedClear& clear = Recorder()->clears.back();
            EXPECT_EQ(clear.flags, uint32_t(gpu::CLEAR_COLOUR));
            const float rgba[4] = {0x4A / 255.0f, 0x6E / 255.0f, 0x3C / 255.0f, float(int(c.alpha * 255.0f)) / 255.0f};
            for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(clear.rgba[i], rgba[i]) << "channel " << i;
        }
    }
}

}  // namespace
