// Vector sprite drawing on the GL off-screen device, read back and compared pixel by pixel with
// colours worked out here from the colour formula: a frame's triangles, an object's colour
// transform, a clip mask over the object above it and closed before the next, the wrapped frame
// under a blend colour, scale and turn, tiling across, and a bitmap fill. On the recording device: the fringe
// drawn only where the body has fringe counts, and a mesh too large for the scratch buffers
// skipped with its line while the next mesh draws.
#include <cmath>
#include <string>
#include <vector>

#include "runner/graphics/textures/Device_Texture.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/Display_View.h"
#include "runner/graphics/state/RenderState_Manager.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/sprites/Sprite_Draw.h"
#include "runner/sprites/Vector_Sprite.h"
#include "tests/graphics/Graphics_TestSupport.h"
#include "tests/sprites/Sprite_TestSupport.h"
#include "tests/sprites/Vector_TestData.h"

using namespace vector_test;

namespace {

constexpr int32_t W = 64, H = 48;
constexpr uint32_t VD_BLACK = 0xFF000000u;

constexpr uint32_t Opaque(uint32_t r, uint32_t g, uint32_t b) { return 0xFF000000u | b << 16 | g << 8 | r; }

struct Area {
    int32_t x0, y0, x1, y1;  // pixels x0..x1-1, y0..y1-1
    uint32_t colour;
};

class VectorDraw : public sprite_test::SpriteFixture {
protected:
    void TearDown() override {
        Sprite_DrawSettings() = SpriteDrawSettings{};
        Sprite_FreeAll();
        Texture_FreeAll();
        if (m_display) Display_Shutdown();
        SpriteFixture::TearDown();
    }
    bool StartGL() { return m_display = graphics_test::StartOffscreenDisplay(W, H); }
    bool StartRecording() {
        m_display = Display_Init([](int32_t w, int32_t h, std::string*) { return gpu::CreateRecordingDevice(w, h); },
                                 W, H, 0);
        Display_BeginFrame();
        Display_SetViewport(0, 0, W, H);
        Display_SetView2D(0, 0, float(W), float(H), 0);
        return m_display;
    }
    static CSprite Load(const DataFileVectorBody& body) {
        const std::vector<uint8_t> bytes = DataFile_VectorBody(body);
        CSprite s;
        std::string why;
        EXPECT_TRUE(Vector_Load(s, bytes.data(), bytes.size(), 0, 0, &why)) << why;
        return s;
    }
    // Every pixel against the areas (later areas over earlier ones; black elsewhere).
    static int32_t WrongPixels(const std::vector<Area>& areas) {
        const std::vector<uint32_t> pixels = Display_ReadPixels(0, 0, W, H);
        int32_t wrong = 0;
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) {
                uint32_t expected = VD_BLACK;
                for (const Area& a : areas)
                    if (x >= a.x0 && x < a.x1 && y >= a.y0 && y < a.y1) expected = a.colour;
                const uint32_t got = pixels[size_t(y * W + x)];
                if (got != expected && ++wrong <= 6)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << got << " instead of " << expected;
            }
        return wrong;
    }
    bool m_display = false;
};

TEST_F(VectorDraw, TrianglesColourTransformAndClipMaskGiveTheHandComputedPixels) {
    if (!StartGL()) GTEST_SKIP() << "no GL context";
    const int32_t index = Sprite_Add(Load(DrawBody()));
    const CSprite& s = *Sprite_Get(index);
    const uint32_t colourWrites = RenderState().GetRenderState(RS_COLORWRITEENABLE);
    Display_Clear(VD_BLACK, 1, 3);
    Sprite_DrawExt(s, 0, 4, 4, 1, 1, 0, 0xFFFFFF, 1);
    // Frame -1 of two is frame 1: halved across, turned a quarter (its 10 x 10 square then reaches
    // up from the drawing point), under the blend colour (255, 255, 128).
    Sprite_DrawExt(s, -1, 50, 40, 0.5f, 1, 90, 0x80FFFF, 1);
    VertexBuilder_Flush();
    // Solid colours: ((multiply x ((c x tint) >> 8)) >> 8) + add per channel; every object adds 1
    // to the alpha, so 254 becomes 255 and the pixels need no blending.
    const std::vector<Area> areas = {
        {4, 4, 24, 14, Opaque(254, 0, 0)},        // (255, 0, 0) unchanged: 255 x 255 >> 8 = 254
        {26, 4, 46, 14, Opaque(99, 129, 49)},     // (200, 100, 50): red x 0.5, green + 30
        {4, 16, 14, 26, Opaque(0, 254, 0)},       // green only where the mask covers it
        {26, 16, 46, 26, Opaque(0, 0, 254)},      // blue after the mask is closed
        {50, 30, 60, 40, Opaque(254, 254, 127)},  // white under the blend colour
    };
    EXPECT_EQ(WrongPixels(areas), 0);
    EXPECT_EQ(RenderState().GetRenderState(RS_STENCILENABLE), 0u) << "the stencil state is restored";
    EXPECT_EQ(RenderState().GetRenderState(RS_COLORWRITEENABLE), colourWrites);
}

TEST_F(VectorDraw, TilingAcrossRepeatsTheFrameEveryWidthFromTheAreaAndKeepsTheRowWhereItIsDrawn) {
    if (!StartGL()) GTEST_SKIP() << "no GL context";
    const int32_t index = Sprite_Add(Load(DrawBody()));
    const CSprite& s = *Sprite_Get(index);
    ASSERT_EQ(s.width, 42) << "the width of a .zks sprite is its timeline's right bound";
    Display_Clear(VD_BLACK, 1, 3);
    // Frame 1's 20 x 10 rectangle every 42 pixels: (5 - 0) mod 42 = 5, so the tiles start at
    // 5 - 42 = -37 and ceil(64 / 42) + 1 = 3 of them reach 47; the row stays at y 30.
    Sprite_DrawTiled(s, 1, 5, 30, 1, 1, true, false, 0, 0, float(W), float(H), 0xFFFFFF, 1);
    VertexBuilder_Flush();
    EXPECT_EQ(WrongPixels({{5, 30, 25, 40, Opaque(254, 254, 254)}, {47, 30, 64, 40, Opaque(254, 254, 254)}}), 0);
}

TEST_F(VectorDraw, ABitmapFillSamplesItsTexelsThroughTheBitmapMatrix) {
    if (!StartGL()) GTEST_SKIP() << "no GL context";
    DataFileVectorBody body;
    body.version = 7;
    DataFileVectorEntry bitmap;
    bitmap.kind = 2, bitmap.id = 40, bitmap.imageType = 9, bitmap.width = 2, bitmap.height = 1;
    // Stored bytes (q0, q1, q2, q3) are the pixel's (blue, green, red, alpha).
    bitmap.image = {0x10, 0x20, 0xC0, 0xFF, 0xF0, 0x80, 0x00, 0xFF};
    DataFileVectorFill fill;
    fill.kind = 3, fill.bitmapId = 40, fill.fillMode = 1;  // clamped
    fill.a = fill.d = 1 / 200.0f;                           // one bitmap pixel per 10 screen pixels
    body.entries = {bitmap, Shape(1, Rect(0, 0, 20, 10), fill)};
    DataFileVectorFrame frame;
    frame.objects = {Object(1, 1)};
    body.frames = {frame};
    body.right = 20 * TWIPS, body.bottom = 10 * TWIPS;
    const int32_t index = Sprite_Add(Load(body));
    Display_Clear(VD_BLACK, 1, 3);
    Sprite_DrawExt(*Sprite_Get(index), 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    VertexBuilder_Flush();
    const std::vector<uint32_t> pixels = Display_ReadPixels(0, 0, W, H);
    // Away from the middle, where filtering would mix the two texels.
    EXPECT_EQ(pixels[size_t(5 * W + 1)], Opaque(0xC0, 0x20, 0x10));
    EXPECT_EQ(pixels[size_t(5 * W + 18)], Opaque(0x00, 0x80, 0xF0));
    EXPECT_EQ(pixels[size_t(5 * W + 30)], VD_BLACK);
}

// Vertices drawn for one sprite frame, on the recording device.
uint64_t VerticesOf(const CSprite& s) {
    const uint64_t before = g_vertexBatch.verticesDrawn;
    Sprite_DrawExt(s, 0, 10, 10, 1, 1, 0, 0xFFFFFF, 1);
    VertexBuilder_Flush();
    return g_vertexBatch.verticesDrawn - before;
}

TEST_F(VectorDraw, TheFringeIsDrawnOnlyWithAntiAliasingAndABodyThatHasFringeCounts) {
    ASSERT_TRUE(StartRecording());
    DataFileVectorBody body;
    body.entries = {Shape(1, Rect(0, 0, 20, 10), Solid(255, 0, 0))};
    DataFileVectorFrame frame;
    frame.objects = {Object(0, 1)};
    body.frames = {frame};
    body.right = 20 * TWIPS, body.bottom = 10 * TWIPS;
    const CSprite withFringe = Load(body);
    body.version = 4;  // no fringe counts: the mesh has no fringe
    const CSprite oldBody = Load(body);
    // A rectangle: two triangles; with the fringe four edges of two triangles each as well.
    EXPECT_EQ(VerticesOf(withFringe), 6u);
    Sprite_DrawSettings().vectorAntialias = true;
    EXPECT_EQ(VerticesOf(withFringe), 6u + 4u * 6u);
    EXPECT_EQ(VerticesOf(oldBody), 6u);
}

TEST_F(VectorDraw, AMeshTooLargeForTheScratchBuffersIsSkippedWithItsLineAndTheNextMeshDraws) {
    ASSERT_TRUE(StartRecording());
    DataFileVectorBody body;
    DataFileVectorEntry shape = Shape(1, Rect(0, 0, 20, 10), Solid(255, 0, 0), false);
    DataFileVectorMesh huge = DataFile_VectorPolygon(Rect(0, 0, 4, 4), 0, false);
    huge.fillPoints.resize(70000 * 2, 0.0f);
    huge.lineStyle = 0;
    huge.linePoints = Rect(0, 0, 2, 2);
    huge.lineTriangles = {0, 1, 2};
    shape.subshapes[0].lineColours = {{0, 0, 255, 255}};
    shape.subshapes[0].meshes.insert(shape.subshapes[0].meshes.begin(), huge);
    body.entries = {shape};
    DataFileVectorFrame frame;
    frame.objects = {Object(0, 1)};
    body.frames = {frame};
    const CSprite s = Load(body);
    VectorConsoles consoles;
    EXPECT_EQ(VerticesOf(s), 6u) << "neither the huge mesh's fill nor its lines, only the next mesh";
    EXPECT_NE(consoles.Text().find("SWF subshape has too many verts!!"), std::string::npos) << consoles.Text();
}

}  // namespace
