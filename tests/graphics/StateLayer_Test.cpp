// The device state layer: words into the mirrored block, the states and uniform blocks it makes.
#include <bit>
#include <cstring>

#include "tests/graphics/Graphics_TestSupport.h"

using graphics_test::DisplayFixture;

namespace {

// Each test sets words through RenderState() or the D3DStateManager calls, draws one quad with
// DrawOne, and then reads what the recording device was given: fixed states from the returned
// draw, uniform blocks through the recorder's slots. A word reaches the device with a draw, so a
// check made before drawing would still see the previous state. SetUp starts the recording before
// it makes the texture that DrawOne uses, and TearDown frees that texture before the base class
// tears down.
class StateLayer : public DisplayFixture {
protected:
    void SetUp() override {
        StartRecording();
        texture = DeviceTexture_Create(2, 2, nullptr);
    }
    void TearDown() override {
        DeviceTexture_Free(texture);
        // The depth test switches this off, and putting it back here keeps the change from later
        // tests even if a check stops a test halfway.
        Graphics_SetUsesLayers(true);
        DisplayFixture::TearDown();
    }
    // Draws one quad and answers the draw as recorded.
    gpu::RecordedDraw DrawOne() {
        Recorder()->draws.clear();
        VertexBuilder_Flush();
        TexturedRect(texture, 0, 0, 1, 1, 0xFFFFFFFFu);
        VertexBuilder_Flush();
        // The draw is returned by value, so a result the caller keeps outlives the clear in the
        // next call.
        return Recorder()->draws.at(0);
    }
    template <typename T>
    T BlockAt(int slot) {
        // The slot gives the key of a block and the key finds its bytes. T must be a plain type no
        // larger than the block, because sizeof out bytes are copied without a size check.
        T out;
        const auto& bytes = Recorder()->blocks.at(Recorder()->slots[slot]);
        memcpy(&out, bytes.data(), sizeof out);
        return out;
    }
    DeviceTexture* texture = nullptr;
};

TEST_F(StateLayer, DepthTestDrivesDepthWritesOnlyWithoutTheGenerationFlag) {
    Graphics_SetUsesLayers(false);
    RenderState().SetRenderState(RS_ZTESTENABLE, 1);
    EXPECT_TRUE(DrawOne().depth.depthWrite);
    RenderState().SetRenderState(RS_ZTESTENABLE, 0);
    EXPECT_FALSE(DrawOne().depth.depthWrite);
    Graphics_SetUsesLayers(true);
    RenderState().SetRenderState(RS_ZWRITEENABLE, 0);
    // The zero gets a draw of its own, so the next draw has to pick up a changed word and cannot
    // pass on a leftover state.
    DrawOne();
    RenderState().SetRenderState(RS_ZWRITEENABLE, 1);
    RenderState().SetRenderState(RS_ZTESTENABLE, 1);
    EXPECT_TRUE(DrawOne().depth.depthWrite);
    RenderState().SetRenderState(RS_ZTESTENABLE, 0);
    const auto d = DrawOne();
    EXPECT_FALSE(d.depth.depthEnable);
    EXPECT_TRUE(d.depth.depthWrite) << "with the flag, depth writes follow zwriteenable alone";
}

TEST_F(StateLayer, BlendFactorsMapColourCodesIntoAlphaCodes) {
    RenderState().SetRenderState(RS_SRCBLENDALPHA, 3);   // source colour
    RenderState().SetRenderState(RS_DESTBLENDALPHA, 10); // inverse destination colour
    RenderState().SetRenderState(RS_SRCBLEND, 14);       // no counterpart: zero
    const auto d = DrawOne();
    EXPECT_EQ(d.blend.srcAlpha, gpu::BlendFactor::SrcAlpha);
    EXPECT_EQ(d.blend.destAlpha, gpu::BlendFactor::InvDestAlpha);
    EXPECT_EQ(d.blend.srcColour, gpu::BlendFactor::Zero);
    EXPECT_TRUE(d.blend.enable);
}

TEST_F(StateLayer, CodesOutsideTheirRangesFallBack) {
    RenderState().SetRenderState(RS_ZFUNC, 0);
    RenderState().SetRenderState(RS_STENCILPASS, 9);
    RenderState().SetRenderState(RS_CULLMODE, 2);
    RenderState().SetRenderState(RS_FILLMODE, 2);
    // Five bits are set but the mask has four channels: 0x1F & 0xF leaves the 15 expected below.
    RenderState().SetRenderState(RS_COLORWRITEENABLE, 0x1F);
    const auto d = DrawOne();
    EXPECT_EQ(d.depth.depthCompare, gpu::Compare::Always);
    EXPECT_EQ(d.depth.stencilPass, gpu::StencilOp::Keep);
    EXPECT_EQ(d.raster.cull, gpu::CullMode::Back);
    EXPECT_EQ(d.raster.fill, gpu::FillMode::Wireframe);
    EXPECT_EQ(d.blend.writeMask, 15);
}

TEST_F(StateLayer, UniformBlocksCarryTheLaidOutValues) {
    RenderState().SetRenderState(RS_FOGENABLE, 1);
    RenderState().SetRenderState(RS_FOGCOLOR, 0x00FF8000u);  // red 0, green 128, blue 255
    RenderState().SetRenderStateFloat(RS_FOGSTART, 5.0f);
    RenderState().SetRenderStateFloat(RS_FOGEND, 5.0f);  // no range: scale 1
    RenderState().SetRenderState(RS_ALPHATESTENABLE, 1);
    // The reference goes out as a fraction of 255: 51 / 255 = 0.2.
    RenderState().SetRenderState(RS_ALPHAREF, 51);
    DrawOne();
    // The members follow the block's layout in order, four bytes each, so a field moved in the
    // block must move here too.
    struct { uint32_t lightingenable, fogenable; float fogstart, rcpfogrange; } vs;
    vs = BlockAt<decltype(vs)>(BLOCK_VERTEX_MATERIAL);
    EXPECT_EQ(vs.fogenable, 1u);
    EXPECT_FLOAT_EQ(vs.fogstart, 5.0f);
    EXPECT_FLOAT_EQ(vs.rcpfogrange, 1.0f);
    struct { uint32_t fogenable; float r, g, b; uint32_t alphatestenable; float alpharef; float pad[2]; } ps;
    ps = BlockAt<decltype(ps)>(BLOCK_PIXEL_MATERIAL);
    EXPECT_EQ(ps.fogenable, 1u);
    EXPECT_FLOAT_EQ(ps.r, 0.0f);
    EXPECT_NEAR(ps.g, 128.0f / 255.0f, 1e-6);
    EXPECT_FLOAT_EQ(ps.b, 1.0f);
    EXPECT_EQ(ps.alphatestenable, 1u);
    EXPECT_FLOAT_EQ(ps.alpharef, 0.2f);
    // 528 bytes are 132 floats: 4 leading ones and 16 light records of 8. The matrices block is
    // three 4 x 4 float matrices of 64 bytes, 192 in all.
    EXPECT_EQ(Recorder()->blocks.at(Recorder()->slots[BLOCK_LIGHTING]).size(), 528u);
    EXPECT_EQ(Recorder()->blocks.at(Recorder()->slots[BLOCK_MATRICES]).size(), 192u);
}

TEST_F(StateLayer, MatricesBlockHoldsWorldWorldViewAndTheirProduct) {
    Matrix world = Matrix_Identity();
    world[12] = 3;
    Matrix_Set(MATRIX_WORLD, world);
    DrawOne();
    Matrix blocks[3];
    memcpy(blocks, Recorder()->blocks.at(Recorder()->slots[BLOCK_MATRICES]).data(), sizeof blocks);
    Matrix view, projection, expected;
    Matrix_Get(MATRIX_VIEW, &view);
    Matrix_Get(MATRIX_PROJECTION, &projection);
    EXPECT_EQ(blocks[0][12], 3.0f);
    Matrix_Multiply(&expected, world, view);
    // The comparison is bit for bit, so the expected product must be built in the same order,
    // world by view and then by projection; another grouping could round differently.
    EXPECT_EQ(memcmp(&blocks[1], &expected, sizeof expected), 0);
    Matrix_Multiply(&expected, expected, projection);
    EXPECT_EQ(memcmp(&blocks[2], &expected, sizeof expected), 0);
}

// Matrices are sent only when they differ from what the device holds, so going back to earlier
// ones (a surface set, reset and set again) still sends them, and a new device after a loss gets
// them with its first draw even though they did not change.
TEST_F(StateLayer, MatricesReachTheDeviceWheneverItHoldsOtherOnes) {
    auto worldAt = [&](float x) {
        Matrix world = Matrix_Identity();
        world[12] = x;
        Matrix_Set(MATRIX_WORLD, world);
    };
    // Recorder() is asked again at each call, so after the device loss this reads the new recorder
    // and not a stale pointer.
    auto sentWorldX = [&] {
        Matrix blocks[3];
        memcpy(blocks, Recorder()->blocks.at(Recorder()->slots[BLOCK_MATRICES]).data(), sizeof blocks);
        return blocks[0][12];
    };
    worldAt(3);
    DrawOne();
    EXPECT_EQ(sentWorldX(), 3.0f);
    worldAt(5);
    worldAt(3);  // back before any draw: what the device holds already
    DrawOne();
    EXPECT_EQ(sentWorldX(), 3.0f);
    worldAt(7);
    DrawOne();
    EXPECT_EQ(sentWorldX(), 7.0f);
    worldAt(3);
    DrawOne();
    EXPECT_EQ(sentWorldX(), 3.0f);

    // The fault is injected first and takes effect in the present that follows. The world x is 3
    // both before and after it, so a comparison with the matrices sent to the lost device would
    // wrongly skip them.
    Display_Gpu()->InjectPresentFault(gpu::Status::DeviceLost);
    Display_Present(true);
    ASSERT_NE(Recorder(), nullptr);
    worldAt(3);
    DrawOne();
    EXPECT_EQ(sentWorldX(), 3.0f);
}

TEST_F(StateLayer, DisabledLightSlotsCarryTheNeutralRecord) {
    LightSlot point;
    point.enabled = true;
    point.kind = 1;
    point.vector[0] = 1, point.vector[1] = 2, point.vector[2] = 3, point.vector[3] = 50;
    point.colour[0] = 0.5f;
    D3DStateManager_SetLight(2, point);
    DrawOne();
    float data[132];
    memcpy(data, Recorder()->blocks.at(Recorder()->slots[BLOCK_LIGHTING]).data(), sizeof data);
    const float neutral[8] = {0, 1, 0, 1, 0, 0, 0, 0};
    // Records start after 4 floats, directional ones first and then the 8 point ones. Light 2 thus
    // has its directional record at 4 + 16 = 20 and its point record at 4 + 80 = 84, which puts
    // vector[3] at 87 and colour[0] at 88.
    EXPECT_EQ(memcmp(data + 4 + 2 * 8, neutral, sizeof neutral), 0) << "directional record of a point light";
    EXPECT_EQ(data[4 + (8 + 2) * 8 + 3], 50.0f);
    EXPECT_EQ(data[4 + (8 + 2) * 8 + 4], 0.5f);
    EXPECT_EQ(memcmp(data + 4 + (8 + 3) * 8, neutral, sizeof neutral), 0);
    // A default slot goes back in, so the point light does not carry over into later draws.
    D3DStateManager_SetLight(2, LightSlot{});
}

TEST_F(StateLayer, SamplerOfAStageWithoutTextureWaitsForABinding) {
    VertexBuilder_Flush();
    DeviceTexture_BindStage(3, nullptr);
    DrawOne();  // whatever stage 3 had pending goes out now
    // Address code 0 means wrap. With nothing bound to stage 3 the word stays pending, so the
    // recorded sampler keeps its old value through the next draw.
    RenderState().SetSamplerState(3, SS_ADDRESSU, 0);
    DrawOne();
    EXPECT_FALSE(Recorder()->samplers[3].wrapU);
    DeviceTexture_BindStage(3, texture);
    DrawOne();
    EXPECT_TRUE(Recorder()->samplers[3].wrapU);
}

TEST_F(StateLayer, SaveAndRestoreBringBackTheBlock) {
    D3DStateManager_Save();
    // This writes straight into the mirrored block, past SetRenderState, and the next draw still
    // has to follow it.
    D3DStateManager_Block().blendEnable = 0;
    EXPECT_FALSE(DrawOne().blend.enable);
    D3DStateManager_Restore();
    EXPECT_TRUE(DrawOne().blend.enable);
}

}  // namespace
