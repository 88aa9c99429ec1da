// Pixel-exact draws through the GL back end, read back from the frame target.
#include <algorithm>
#include <bit>

#include "tests/graphics/Graphics_TestSupport.h"

namespace gl_pixels_test {

using graphics_test::DisplayFixture;

namespace {

constexpr uint32_t RED = 0xFF0000FFu;    // R in the low byte, alpha 255
constexpr uint32_t GREEN = 0xFF00FF00u;
constexpr uint32_t BLUE = 0xFFFF0000u;
constexpr uint32_t BLACK = 0xFF000000u;

class GLPixels : public DisplayFixture {};

// Every pixel of the frame, as the set of (x, y) that hold `colour`.
std::vector<std::pair<int, int>> Where(const std::vector<uint32_t>& pixels, int width, uint32_t colour) {
    std::vector<std::pair<int, int>> found;
    for (size_t i = 0; i < pixels.size(); ++i) {
        if (pixels[i] == colour) found.emplace_back(static_cast<int>(i % width), static_cast<int>(i / width));
    }
    return found;
}

std::vector<std::pair<int, int>> Block(int x0, int y0, int x1, int y1) {
    std::vector<std::pair<int, int>> cells;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) cells.emplace_back(x, y);
    return cells;
}

TEST_F(GLPixels, QuadCoversExactlyItsPixelsFromTheTopLeft) {
    QN_REQUIRE_GL();
    Display_Clear(BLACK, 1, 1);
    FillRect(2, 1, 5, 3, RED);
    EXPECT_EQ(Where(Frame(), 64, RED), Block(2, 1, 4, 2));
}

// Edges through pixel centres: a centre on a left or top edge is inside, on a right or bottom
// edge outside, so shapes that meet there share no pixel and leave none out.
TEST_F(GLPixels, PixelCentresOnLeftAndTopEdgesAreInsideOnRightAndBottomEdgesOutside) {
    QN_REQUIRE_GL();
    struct Case {
        float x0, y0, x1, y1;
        int firstX, firstY, lastX, lastY;
    };
    const Case cases[] = {
        {2, 1.5f, 5, 3.5f, 2, 1, 4, 2},         // top and bottom through centres
        {2.5f, 1, 5.5f, 3, 2, 1, 4, 2},         // left and right through centres
        {2.5f, 1.5f, 5.5f, 3.5f, 2, 1, 4, 2},   // all four
        {10, 0.5f, 11, 1.5f, 10, 0, 10, 0},     // one row, the first
        {10, 62.5f, 11, 63.5f, 10, 62, 10, 62}, // one row, ending on the last row's centre
        {0, 20.5f, 64, 21.5f, 0, 20, 63, 20},   // one row across the whole target
    };
    for (const Case& c : cases) {
        Display_Clear(BLACK, 1, 1);
        FillRect(c.x0, c.y0, c.x1, c.y1, RED);
        EXPECT_EQ(Where(Frame(), 64, RED), Block(c.firstX, c.firstY, c.lastX, c.lastY))
            << "rectangle (" << c.x0 << ", " << c.y0 << ") - (" << c.x1 << ", " << c.y1 << ")";
    }
    // Two rectangles meeting on a row of centres: each row belongs to exactly one.
    Display_Clear(BLACK, 1, 1);
    FillRect(0, 10.5f, 8, 12.5f, RED);
    FillRect(0, 12.5f, 8, 14.5f, GREEN);
    const auto frame = Frame();
    EXPECT_EQ(Where(frame, 64, RED), Block(0, 10, 7, 11));
    EXPECT_EQ(Where(frame, 64, GREEN), Block(0, 12, 7, 13));
}

TEST_F(GLPixels, ViewportWithScissorFillsOnlyTheIntersection) {
    QN_REQUIRE_GL();
    Display_Clear(BLACK, 1, 1);
    // The viewport maps the whole 64 x 64 view into 16..47 x 8..39; the quad covers view
    // pixels 0..63, so it fills the viewport and nothing outside it.
    Display_SetViewport(16, 8, 32, 32);
    FillRect(-100, -100, 200, 200, GREEN);
    VertexBuilder_Flush();
    Display_SetViewport(0, 0, 64, 64);
    EXPECT_EQ(Where(Frame(), 64, GREEN), Block(16, 8, 47, 39));
}

TEST_F(GLPixels, ClearInsideASmallerViewportPaintsOnlyTheViewportInTheSameColour) {
    QN_REQUIRE_GL();
    Display_Clear(BLACK, 1, 1);
    Display_SetViewport(10, 20, 5, 4);
    Display_Clear(0x0000FFu, 1, 1);  // red, alpha byte 0
    Display_SetViewport(0, 0, 64, 64);
    const auto frame = Frame();
    EXPECT_EQ(Where(frame, 64, 0x000000FFu), Block(10, 20, 14, 23));
    // The direct clear of the whole target gives the very same word.
    Display_Clear(0x0000FFu, 1, 1);
    EXPECT_EQ(At(Frame(), 0, 0), 0x000000FFu);
}

TEST_F(GLPixels, TexturedQuadSamplesRowsFromTheTop) {
    QN_REQUIRE_GL();
    Display_Clear(BLACK, 1, 1);
    const uint32_t pixels[4] = {RED, GREEN, BLUE, 0xFFFFFFFFu};  // 2 x 2, top row red, green
    DeviceTexture* texture = DeviceTexture_Create(2, 2, pixels);
    RenderState().SetInterpolation(false);
    TexturedRect(texture, 8, 8, 12, 12, 0xFFFFFFFFu);
    const auto frame = Frame();
    EXPECT_EQ(At(frame, 8, 8), RED);
    EXPECT_EQ(At(frame, 11, 8), GREEN);
    EXPECT_EQ(At(frame, 8, 11), BLUE);
    EXPECT_EQ(At(frame, 11, 11), 0xFFFFFFFFu);
    DeviceTexture_Free(texture);
}

// Four corners drawn as a quad fill the same pixels with the same colours as the six vertices of
// the same two triangles as a list, corner colours blended across the quad included.
TEST_F(GLPixels, AQuadOfFourCornersDrawsWhatTheSixVertexListDraws) {
    QN_REQUIRE_GL();
    const uint32_t pixels[4] = {RED, GREEN, BLUE, 0xFFFFFFFFu};
    DeviceTexture* texture = DeviceTexture_Create(2, 2, pixels);
    const uint32_t corners[4] = {0xFFFFFFFFu, 0x80FF8040u, 0xFF2040FFu, 0xC0C0C0C0u};
    Display_Clear(BLACK, 1, 1);
    auto* v = static_cast<Vertex24*>(VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, texture, 24, 6));
    v[0] = {0, 0, corners[0], 3, 5, 0};
    v[1] = {1, 0, corners[1], 40, 5, 0};
    v[2] = {1, 1, corners[2], 40, 33, 0};
    v[3] = v[2];
    v[4] = {0, 1, corners[3], 3, 33, 0};
    v[5] = v[0];
    const auto list = Frame();
    Display_Clear(BLACK, 1, 1);
    TexturedQuad(texture, 3, 5, 40, 33, corners);
    EXPECT_EQ(Frame(), list);
    DeviceTexture_Free(texture);
}

// More quads in one batch than one indexed call draws: every one lands where its corners say.
TEST_F(GLPixels, ABatchOfMoreQuadsThanOneIndexedCallTakesDrawsEveryQuad) {
    QN_REQUIRE_GL();
    Display_Clear(BLACK, 1, 1);
    constexpr uint32_t HIDDEN = 16384, SHOWN = 3000;
    auto* v = static_cast<Vertex16*>(VertexBuilder_AllocVerts(PRIM_QUADLIST, nullptr, 16, (HIDDEN + SHOWN) * 4));
    for (uint32_t q = 0; q < HIDDEN + SHOWN; ++q, v += 4) {
        // The first quads lie left of the target; the rest are one pixel each, in reading order.
        const float x = q < HIDDEN ? -10.0f : float((q - HIDDEN) % 64), y = q < HIDDEN ? 0.0f : float((q - HIDDEN) / 64);
        v[0] = {x, y, 0, RED};
        v[1] = {x + 1, y, 0, RED};
        v[2] = {x + 1, y + 1, 0, RED};
        v[3] = {x, y + 1, 0, RED};
    }
    std::vector<std::pair<int, int>> expected;
    for (uint32_t i = 0; i < SHOWN; ++i) expected.emplace_back(int(i % 64), int(i / 64));
    EXPECT_EQ(Where(Frame(), 64, RED), expected);
}

// A quad (two triangles) in a built-in format: corners top-left, top-right, bottom-right,
// bottom-left with their own colours, the whole texture across it.
void FormatQuad(uint32_t format, DeviceTexture* texture, float x0, float y0, float x1, float y1,
                const uint32_t colours[4]) {
    const float corners[4][4] = {{x0, y0, 0, 0}, {x1, y0, 1, 0}, {x1, y1, 1, 1}, {x0, y1, 0, 1}};
    const int order[6] = {0, 1, 2, 2, 3, 0};
    void* memory = VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, format == 16 ? nullptr : texture, format, 6);
    for (int i = 0; i < 6; ++i) {
        const float* c = corners[order[i]];
        const uint32_t colour = colours[order[i]];
        if (format == 16) static_cast<Vertex16*>(memory)[i] = {c[0], c[1], 0, colour};
        if (format == 24) static_cast<Vertex24*>(memory)[i] = {c[2], c[3], colour, c[0], c[1], 0};
        if (format == 36) static_cast<Vertex36*>(memory)[i] = {c[0], c[1], 0, 0, 0, -1, colour, c[2], c[3]};
    }
}

// Every byte value of every channel of the colour word reaches the pixel unchanged, whatever
// format carries it (blending off, white texture).
TEST_F(GLPixels, EveryColourByteReachesThePixelUnchangedInEachFormat) {
    QN_REQUIRE_GL();
    RenderState().SetRenderState(RS_BLENDENABLE, 0);
    // Over any 256 pixels in a row each channel takes every value once.
    const auto word = [](uint32_t i) {
        return (i & 0xFFu) | (((i * 7 + 3) & 0xFFu) << 8) | (((i * 13 + 100) & 0xFFu) << 16) |
               (((i * 3 + 50) & 0xFFu) << 24);
    };
    for (const uint32_t format : {16u, 24u, 36u}) {
        SCOPED_TRACE(format);
        Display_Clear(BLACK, 1, 1);
        for (uint32_t i = 0; i < 64 * 64; ++i) {
            const uint32_t colours[4] = {word(i), word(i), word(i), word(i)};
            const auto x = static_cast<float>(i % 64), y = static_cast<float>(i / 64);
            FormatQuad(format, Display_WhiteTexture(), x, y, x + 1, y + 1, colours);
        }
        const auto frame = Frame();
        int wrong = 0;
        for (uint32_t i = 0; i < 64 * 64 && wrong < 5; ++i) {
            if (frame[i] != word(i)) {
                ADD_FAILURE() << "pixel " << i << ": 0x" << std::hex << frame[i] << " for 0x" << word(i);
                ++wrong;
            }
        }
    }
}

// The 16- and 24-byte formats are read as raw words and unpacked by the built-in programs; the
// 36-byte format goes through separate attributes. Colours blended across a quad and a filtered
// texture come out the same either way.
TEST_F(GLPixels, PackedAndSeparateVertexReadsDrawTheSamePixels) {
    QN_REQUIRE_GL();
    const uint32_t pixels[4] = {RED, 0x80FF8040u, BLUE, 0x40C0C0C0u};
    DeviceTexture* texture = DeviceTexture_Create(2, 2, pixels);
    const uint32_t corners[4] = {0xFFFFFFFFu, 0x80FF8040u, 0xFF2040FFu, 0x01C0C003u};
    struct Case { uint32_t format; DeviceTexture* texture; };
    for (const Case c : {Case{16, Display_WhiteTexture()}, Case{24, texture}}) {
        SCOPED_TRACE(c.format);
        Display_Clear(0xFF402010u, 1, 1);
        FormatQuad(c.format, c.texture, 3, 5, 61, 60, corners);
        const auto packed = Frame();
        Display_Clear(0xFF402010u, 1, 1);
        FormatQuad(36, c.texture, 3, 5, 61, 60, corners);
        EXPECT_EQ(Frame(), packed);
    }
    DeviceTexture_Free(texture);
}

// White batches draw with the program that leaves the colour out (texture x 1 is the texture):
// the same pixels as the coloured program, which a batch takes as soon as one vertex is not
// white (here a quad outside the target), over textures with every kind of alpha, placed off
// the pixel grid and scaled, sampled nearest and linearly, blended or not, alpha-tested.
TEST_F(GLPixels, WhiteBatchesDrawWhatTheColouredProgramDraws) {
    QN_REQUIRE_GL();
    std::vector<uint32_t> pixels(16 * 16);
    for (uint32_t i = 0; i < pixels.size(); ++i) {
        const uint32_t alpha = (i * 37) & 0xFFu;  // 0, 255 and everything between
        pixels[i] = (alpha << 24) | (((i * 11) & 0xFFu) << 16) | (((i * 5 + 70) & 0xFFu) << 8) | ((i * 29) & 0xFFu);
    }
    DeviceTexture* texture = DeviceTexture_Create(16, 16, pixels.data());
    const auto scene = [texture](bool oneColoured) {
        Display_Clear(0xFF402010u, 1, 1);
        const uint32_t white[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
        TexturedQuad(texture, 1, 2, 17, 18, white);              // 1:1 on the grid
        TexturedQuad(texture, 20.25f, 3.6f, 43.5f, 30.1f, white);  // off the grid, scaled up
        TexturedQuad(texture, 40, 36, 49, 45, white);            // scaled down
        const uint32_t red[4] = {RED, RED, RED, RED};
        if (oneColoured) TexturedQuad(texture, -20, -20, -10, -10, red);
        // A triangle list, the other form a white batch takes.
        TexturedRect(texture, 2.5f, 34.5f, 34.5f, 62.5f, 0xFFFFFFFFu);
        if (oneColoured) TexturedRect(texture, -20, -20, -10, -10, RED);
        return Frame();
    };
    struct Case {
        const char* name;
        bool linear, blend, alphaTest;
    };
    const Case cases[] = {{"nearest, blended", false, true, false},
                          {"linear, blended", true, true, false},
                          {"nearest, opaque", false, false, false},
                          {"linear, opaque", true, false, false},
                          {"linear, blended, alpha test", true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderState().SetInterpolation(c.linear);
        RenderState().SetRenderState(RS_BLENDENABLE, c.blend ? 1 : 0);
        RenderState().SetRenderState(RS_ALPHATESTENABLE, c.alphaTest ? 1 : 0);
        RenderState().SetRenderState(RS_ALPHAREF, 100);
        const auto white = scene(false);
        const auto coloured = scene(true);
        EXPECT_EQ(white, coloured);
        EXPECT_NE(std::count(white.begin(), white.end(), 0xFF402010u), std::ptrdiff_t(white.size()));
    }
    RenderState().SetRenderState(RS_ALPHATESTENABLE, 0);
    RenderState().SetRenderState(RS_BLENDENABLE, 1);
    DeviceTexture_Free(texture);
}

TEST_F(GLPixels, AlphaTestKeepsOnlyAlphaAboveTheReference) {
    QN_REQUIRE_GL();
    const uint32_t pixels[3] = {0x000000FFu, 0x010000FFu, 0xFF0000FFu};  // alpha 0, 1, 255
    DeviceTexture* texture = DeviceTexture_Create(3, 1, pixels);
    RenderState().SetInterpolation(false);
    RenderState().SetRenderState(RS_BLENDENABLE, 0);
    RenderState().SetRenderState(RS_ALPHATESTENABLE, 1);
    struct Case { uint32_t ref; bool drawn[3]; };
    for (const Case& c : {Case{0, {false, true, true}}, Case{255, {false, false, false}}}) {
        SCOPED_TRACE(c.ref);
        Display_Clear(BLACK, 1, 1);
        RenderState().SetRenderState(RS_ALPHAREF, c.ref);
        TexturedRect(texture, 0, 0, 3, 1, 0xFFFFFFFFu);
        const auto frame = Frame();
        for (int x = 0; x < 3; ++x) EXPECT_EQ(At(frame, x, 0) != BLACK, c.drawn[x]) << x;
    }
    DeviceTexture_Free(texture);
}

TEST_F(GLPixels, FogBlendsTowardsTheFogColourByViewDepth) {
    QN_REQUIRE_GL();
    Display_Clear(BLACK, 1, 1);
    RenderState().SetRenderState(RS_BLENDENABLE, 0);
    RenderState().SetRenderState(RS_FOGENABLE, 1);
    RenderState().SetRenderState(RS_FOGCOLOR, 0x0000FFu);  // red
    // The 2D view puts the eye 16000 in front of z = 0: view z is 16000 + z.
    RenderState().SetRenderStateFloat(RS_FOGSTART, 16000.0f);
    RenderState().SetRenderStateFloat(RS_FOGEND, 16100.0f);
    FillRect(0, 0, 4, 4, BLUE, 50.0f);   // half way: (0, 0, 255) -> about (128, 0, 128)
    FillRect(4, 0, 8, 4, BLUE, 200.0f);  // beyond the end: clamped to the fog colour
    FillRect(8, 0, 12, 4, BLUE, -50.0f); // before the start: clamped to none
    const auto frame = Frame();
    const uint32_t half = At(frame, 1, 1);
    EXPECT_NEAR(static_cast<int>(half & 0xFF), 128, 1);
    EXPECT_NEAR(static_cast<int>((half >> 16) & 0xFF), 128, 1);
    EXPECT_EQ(half >> 24, 0xFFu) << "fog never changes alpha";
    EXPECT_EQ(At(frame, 5, 1), RED);
    EXPECT_EQ(At(frame, 9, 1), BLUE);
}

// A quad of the 36-byte format with the given normal.
void LitRect(float x0, float y0, float x1, float y1, const float normal[3], uint32_t colour) {
    auto* v = static_cast<Vertex36*>(VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, Display_WhiteTexture(), 36, 6));
    const float corners[6][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x1, y1}, {x0, y1}, {x0, y0}};
    for (int i = 0; i < 6; ++i) {
        v[i] = {corners[i][0], corners[i][1], 0, normal[0], normal[1], normal[2], colour, 0, 0};
    }
}

TEST_F(GLPixels, LightingSumsFacingLightsAndAmbient) {
    QN_REQUIRE_GL();
    Display_Clear(BLACK, 1, 1);
    RenderState().SetRenderState(RS_BLENDENABLE, 0);
    RenderState().SetLighting(true);
    LightSlot sun;
    sun.enabled = true;
    sun.kind = 0;
    sun.vector[2] = 1.0f;  // travels along +z
    sun.colour[0] = 0.5f, sun.colour[1] = 0.5f, sun.colour[2] = 0.5f, sun.colour[3] = 1.0f;
    D3DStateManager_SetLight(0, sun);
    const float ambient[4] = {0.25f, 0, 0, 1};
    D3DStateManager_SetAmbient(ambient);
    const float facing[3] = {0, 0, -1}, away[3] = {0, 0, 1};
    LitRect(0, 0, 4, 4, facing, 0x80FFFFFFu);
    LitRect(4, 0, 8, 4, away, 0x80FFFFFFu);
    const auto frame = Frame();
    const uint32_t lit = At(frame, 1, 1), dark = At(frame, 5, 1);
    EXPECT_NEAR(static_cast<int>(lit & 0xFF), 191, 1);          // 0.5 + 0.25
    EXPECT_NEAR(static_cast<int>((lit >> 8) & 0xFF), 128, 1);   // 0.5
    EXPECT_EQ(lit >> 24, 0x80u);
    EXPECT_NEAR(static_cast<int>(dark & 0xFF), 64, 1);          // ambient alone
    EXPECT_EQ((dark >> 8) & 0xFFFF, 0u);
    EXPECT_EQ(dark >> 24, 0x80u) << "a lit vertex keeps its own alpha";
    // Ambient black and facing away: black.
    const float none[4] = {0, 0, 0, 0};
    D3DStateManager_SetAmbient(none);
    LitRect(8, 0, 12, 4, away, 0x80FFFFFFu);
    EXPECT_EQ(At(Frame(), 9, 1), 0x80000000u);
    D3DStateManager_SetLight(0, LightSlot{});
    RenderState().SetLighting(false);
}

TEST_F(GLPixels, CullModesTreatClockwiseOnScreenAsFront) {
    QN_REQUIRE_GL();
    RenderState().SetRenderState(RS_BLENDENABLE, 0);
    struct Case { uint32_t cull; bool clockwiseDrawn, counterDrawn; };
    for (const Case& c : {Case{0, true, true}, Case{1, false, true}, Case{2, true, false}}) {
        SCOPED_TRACE(c.cull);
        Display_Clear(BLACK, 1, 1);
        RenderState().SetRenderState(RS_CULLMODE, c.cull);
        // Clockwise on screen (y down): top-left, top-right, bottom-right.
        auto* v = static_cast<Vertex16*>(VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, nullptr, 16, 6));
        v[0] = {0, 0, 0, RED}, v[1] = {8, 0, 0, RED}, v[2] = {8, 8, 0, RED};
        v[3] = {16, 0, 0, RED}, v[4] = {16, 8, 0, RED}, v[5] = {24, 0, 0, RED};
        const auto frame = Frame();
        EXPECT_EQ(At(frame, 6, 1) == RED, c.clockwiseDrawn);
        EXPECT_EQ(At(frame, 18, 1) == RED, c.counterDrawn);
    }
    RenderState().SetRenderState(RS_CULLMODE, 0);
}

TEST_F(GLPixels, ABatchStaysWhileTexturesAndUserBuffersAreWrittenInTheMiddleOfIt) {
    // On llvmpipe the batch is written in place in a mapped buffer: work on other buffers and
    // textures between two quads of one batch must leave the mapping and both quads alone.
    QN_REQUIRE_GL();
    Display_Clear(BLACK, 1, 1);
    const uint64_t drawsBefore = VertexBuilder_DrawCount();
    FillRect(0, 0, 4, 4, RED);
    VertexBufferGPU copy;
    ASSERT_TRUE(VertexBuffer_CreateGPU(&copy, 16, 3, 0x2));
    const Vertex16 vertices[3] = {};
    VertexBuffer_UpdateGPU(&copy, vertices, sizeof vertices);
    const uint32_t white = 0xFFFFFFFFu;
    DeviceTexture* texture = DeviceTexture_Create(1, 1, &white);
    FillRect(4, 0, 8, 4, RED);
    EXPECT_EQ(Where(Frame(), 64, RED), Block(0, 0, 7, 3));
    EXPECT_EQ(VertexBuilder_DrawCount() - drawsBefore, 1u) << "the two quads made one draw";
    DeviceTexture_Free(texture);
    VertexBuffer_ReleaseGPU(&copy);
}

TEST_F(GLPixels, PresentBlitsTheFrameTargetToTheBackBufferUpright) {
    QN_REQUIRE_GL();
    Display_Clear(BLACK, 1, 1);
    FillRect(0, 0, 64, 1, RED);
    ASSERT_TRUE(Display_Present(true));
    std::vector<uint32_t> row(64);
    ASSERT_EQ(Display_Gpu()->ReadBackBuffer(0, 0, 64, 1, row.data()), gpu::Status::Ok);
    EXPECT_EQ(row[0], RED);
    ASSERT_EQ(Display_Gpu()->ReadBackBuffer(0, 63, 64, 1, row.data()), gpu::Status::Ok);
    EXPECT_EQ(row[0], BLACK);
}

}  // namespace

}  // namespace gl_pixels_test
