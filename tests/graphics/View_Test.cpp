// Views, culling bounds and pixel read-back and write-in.
#include "tests/graphics/Graphics_TestSupport.h"

using graphics_test::DisplayFixture;

namespace {

class Views : public DisplayFixture {};

TEST_F(Views, WorldViewBoundsWithAndWithoutAngle) {
    StartRecording();
    float b[4];
    Display_SetView2D(0, 0, 640, 480, 0);
    Graphics_GetWorldViewBounds(b);
    EXPECT_FLOAT_EQ(b[0], -0.999f);
    EXPECT_FLOAT_EQ(b[1], -0.999f);
    EXPECT_FLOAT_EQ(b[2], 640.999f);
    EXPECT_FLOAT_EQ(b[3], 480.999f);
    // The quarter turn is about the view's centre (320, 240) and swaps the half sizes: x runs 320
    // ± 240, giving 80 to 560, and y runs 240 ± 320, giving -80 to 560. The 0.999 margin of the
    // unturned view does not appear here.
    Graphics_SetViewBounds(0, 0, 640, 480, 90);
    Graphics_GetWorldViewBounds(b);
    EXPECT_NEAR(b[0], 80, 1e-3);
    EXPECT_NEAR(b[1], -80, 1e-3);
    EXPECT_NEAR(b[2], 560, 1e-3);
    EXPECT_NEAR(b[3], 560, 1e-3);
}

TEST_F(Views, CullingBoundsFollowTheInverseWorldMatrix) {
    StartRecording();
    Display_SetView2D(0, 0, 100, 50, 0);
    Matrix world;
    // Scale 2 with a shift of (10, 20), so the inverse subtracts the shift and then halves.
    Matrix_BuildTransform(&world, 10, 20, 0, 0, 0, 0, 2, 2, 1);
    Matrix_SetAndMarkView(MATRIX_WORLD, world);
    Graphics_UpdateViewBounds();
    // Updating the bounds also settles the changed mark that setting the view and the world matrix
    // may have left.
    EXPECT_FALSE(Graphics_ViewChanged());
    float c[4];
    Graphics_GetCullingBounds(c);
    // (-0.999 - 10) / 2 = -5.4995 truncates to -5; (100.999 - 10) / 2 = 45.4995 to 45.
    EXPECT_EQ(c[0], -5.0f);
    // The y edges go the same way: (-0.999 - 20) / 2 = -10.4995 truncates to -10, and (50.999 -
    // 20) / 2 = 15.4995 to 15.
    EXPECT_EQ(c[1], -10.0f);
    EXPECT_EQ(c[2], 45.0f);
    EXPECT_EQ(c[3], 15.0f);
    // A singular world matrix is used as it is.
    Matrix flat{};
    // Only the x scale is set, so the determinant is 0 and there is no inverse. Used directly, the
    // matrix keeps x (100.999 truncates to 100) and sends both y edges to 0.
    flat[0] = 1;
    Matrix_SetAndMarkView(MATRIX_WORLD, flat);
    Graphics_UpdateViewBounds();
    Graphics_GetCullingBounds(c);
    EXPECT_EQ(c[0], 0.0f);  // -0.999 truncates toward zero
    EXPECT_EQ(c[2], 100.0f);
    EXPECT_EQ(c[1], 0.0f);
    EXPECT_EQ(c[3], 0.0f);
}

TEST_F(Views, ViewportSetsTheDeviceViewportAndScissor) {
    StartRecording();
    Display_SetViewport(3, 4, 20, 10);
    // The viewport is checked on a recorded draw, so something has to be drawn, and flushed out of
    // the vertex batch, before draws.back() can show it.
    FillRect(0, 0, 1, 1, 0);
    VertexBuilder_Flush();
    const auto& d = Recorder()->draws.back();
    EXPECT_EQ(d.viewport[0], 3);
    EXPECT_EQ(d.viewport[3], 10);
    EXPECT_EQ(d.scissor[2], 20);
    EXPECT_EQ(Display_GetViewport().x, 3);
}

TEST_F(Views, ReadBackClipsAndZeroesWhatLiesOutside) {
    StartRecording();
    std::vector<uint32_t> pixels(100 * 100);
    // Counting from 1 leaves no texel at 0, so a 0 in a result can only mean a place outside the
    // texture.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint32_t>(i + 1);
    DeviceTexture* texture = DeviceTexture_Create(100, 100, pixels.data());
    // The block starts ten texels above and to the left of the texture, so its first ten rows and
    // columns are 0 and block entry (10, 10) is texel (0, 0), value 1.
    const auto block = DeviceTexture_ReadPixels(texture, -10, -10, 20, 20);
    ASSERT_EQ(block.size(), 400u);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            const uint32_t expected = (x < 10 || y < 10) ? 0 : pixels[(y - 10) * 100 + (x - 10)];
            ASSERT_EQ(block[y * 20 + x], expected) << x << "," << y;
        }
    }
    // A rectangle hanging over both edges keeps every texel in between.
    const auto wide = DeviceTexture_ReadPixels(texture, -5, 0, 110, 1);
    ASSERT_EQ(wide.size(), 110u);
    // The row starts at x = -5, so entry 5 is column 0, entry 104 is column 99, the last one, and
    // entry 105 is already outside.
    EXPECT_EQ(wide[5], pixels[0]);
    EXPECT_EQ(wide[104], pixels[99]);
    EXPECT_EQ(wide[105], 0u);
    // A rectangle that touches no texel gives an empty vector, not a block of zeros: the first
    // starts just past column 99, the second covers columns -5 to -1.
    EXPECT_TRUE(DeviceTexture_ReadPixels(texture, 100, 0, 5, 5).empty());
    EXPECT_TRUE(DeviceTexture_ReadPixels(texture, -5, 0, 5, 5).empty());
    DeviceTexture_Free(texture);
}

TEST_F(Views, WritingABlockChangesExactlyThatBlock) {
    StartRecording();
    DeviceTexture* texture = DeviceTexture_Create(64, 64, nullptr);
    std::vector<uint32_t> block(16, 0xABCDEF01u);
    DeviceTexture_WritePixels(block.data(), texture, 10, 20, 4, 4);
    const auto all = DeviceTexture_ReadPixels(texture, 0, 0, 64, 64);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const bool inside = x >= 10 && x < 14 && y >= 20 && y < 24;
            ASSERT_EQ(all[y * 64 + x], inside ? 0xABCDEF01u : 0u) << x << "," << y;
        }
    }
    // Clipped writes drop what falls outside; a lost device brings the kept pixels back.
    std::vector<uint32_t> edge = {1, 2, 3, 4};
    // Columns 62 and 63 take the values 1 and 2; the 3 and 4 would land on columns 64 and 65 and
    // are dropped.
    DeviceTexture_WritePixels(edge.data(), texture, 62, 63, 4, 1);
    EXPECT_EQ(DeviceTexture_ReadPixels(texture, 62, 63, 2, 1), (std::vector<uint32_t>{1, 2}));
    // The fault is set before the present that meets it. Both the clipped and the whole block are
    // read again afterwards, so each kind of write must survive the loss.
    Display_Gpu()->InjectPresentFault(gpu::Status::DeviceLost);
    Display_Present(true);
    EXPECT_EQ(DeviceTexture_ReadPixels(texture, 62, 63, 2, 1), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(DeviceTexture_ReadPixels(texture, 10, 20, 1, 1).at(0), 0xABCDEF01u);
    DeviceTexture_Free(texture);
}

// The frame target is the back buffer itself: a block written into it lands there too, clipped
// the same way (on GL off-screen here; in a window with QN_TEST_GL_WINDOW under a display).
TEST_F(Views, WritingABlockIntoTheFrameTargetChangesExactlyThatBlock) {
    QN_REQUIRE_GL();
    Display_Clear(0xFF000000u, 1, 1);
    const std::vector<uint32_t> block(16, 0xFF0000FFu);
    DeviceTexture_WritePixels(block.data(), Display_FrameTarget(), 10, 20, 4, 4);
    const std::vector<uint32_t> edge = {0xFF00FF00u, 0xFF00FF01u, 0xFF00FF02u, 0xFF00FF03u};
    DeviceTexture_WritePixels(edge.data(), Display_FrameTarget(), 62, 63, 4, 1);
    const auto all = Frame();
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const bool inside = x >= 10 && x < 14 && y >= 20 && y < 24;
            // Outside the block only the last two pixels of row 63 differ from the clear colour: x
            // = 62 takes edge[0] and x = 63 takes edge[1].
            const uint32_t want = inside ? 0xFF0000FFu : y == 63 && x >= 62 ? edge[size_t(x - 62)] : 0xFF000000u;
            ASSERT_EQ(At(all, x, y), want) << x << "," << y;
        }
    }
}

TEST_F(Views, CopyRegionDrawsTheSourceBlockIntoTheTarget) {
    QN_REQUIRE_GL();
    std::vector<uint32_t> source(8 * 8);
    // The largest value is 63 * 3 = 189, which fits the low byte, so every source texel is
    // different and a shifted copy cannot match by chance.
    for (int i = 0; i < 64; ++i) source[i] = 0xFF000000u | static_cast<uint32_t>(i * 3);
    DeviceTexture* from = DeviceTexture_Create(8, 8, source.data());
    DeviceTexture* to = DeviceTexture_CreateRenderTarget(16, 16, false);
    // The copy is drawn, so filtering or blending could alter the colours; with both off the
    // texels can be compared exactly.
    RenderState().SetInterpolation(false);
    RenderState().SetRenderState(RS_BLENDENABLE, 0);
    RenderTarget_Set(to);
    Display_SetViewport(0, 0, 16, 16);
    // Takes the 4 by 2 block at (2, 3) of the source to (5, 6) of the target: the first copied
    // texel is source[3 * 8 + 2], entry 26.
    DeviceTexture_CopyRegion(to, 5, 6, from, 2, 3, 4, 2);
    const auto copied = DeviceTexture_ReadPixels(to, 5, 6, 4, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(copied[y * 4 + x], source[(3 + y) * 8 + 2 + x]) << x << "," << y;
    EXPECT_EQ(DeviceTexture_ReadPixels(to, 4, 6, 1, 1).at(0), 0u);
    // The frame target is set again first, so that the texture freed below is no longer the one
    // being drawn into.
    RenderTarget_Set(Display_FrameTarget());
    DeviceTexture_Free(from);
    DeviceTexture_Free(to);
}

}  // namespace
