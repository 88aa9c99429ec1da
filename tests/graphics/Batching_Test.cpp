// The vertex batch on the recording back end: what makes one draw and what breaks a batch.
#include <cstring>

#include "tests/graphics/Graphics_TestSupport.h"

using graphics_test::DisplayFixture;

namespace {

class Batching : public DisplayFixture {
protected:
    void SetUp() override {
        StartRecording();
        VertexBuilder_Flush();
        Recorder()->draws.clear();
        texture = DeviceTexture_Create(4, 4, nullptr);
        other = DeviceTexture_Create(4, 4, nullptr);
    }
    void TearDown() override {
        DeviceTexture_Free(texture);
        DeviceTexture_Free(other);
        DisplayFixture::TearDown();
    }
    const std::vector<gpu::RecordedDraw>& Draws() {
        VertexBuilder_Flush();
        return Recorder()->draws;
    }
    DeviceTexture* texture = nullptr;
    DeviceTexture* other = nullptr;
};

TEST_F(Batching, TwoQuadsWithOneTextureAndNoStateChangeMakeOneDraw) {
    TexturedRect(texture, 0, 0, 8, 8, 0xFFFFFFFFu);
    TexturedRect(texture, 8, 0, 16, 8, 0xFFFFFFFFu);
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_EQ(Draws()[0].count, 12u);
    EXPECT_EQ(Draws()[0].primitive, gpu::Primitive::Triangles);
    EXPECT_EQ(Draws()[0].textures[0], texture->texture);
}

TEST_F(Batching, AStateWordChangedAndRestoredBetweenQuadsBreaksNothing) {
    TexturedRect(texture, 0, 0, 8, 8, 0xFFFFFFFFu);
    RenderState().SetRenderState(RS_BLENDENABLE, 0);
    RenderState().SetRenderState(RS_BLENDENABLE, 1);
    TexturedRect(texture, 8, 0, 16, 8, 0xFFFFFFFFu);
    EXPECT_EQ(Draws().size(), 1u);
}

TEST_F(Batching, AStateChangeBetweenEveryQuadCostsOneDrawPerChange) {
    constexpr int QUADS = 10;
    for (int i = 0; i < QUADS; ++i) {
        RenderState().SetRenderState(RS_ALPHAREF, static_cast<uint32_t>(i % 2 == 0 ? 100 : 0));
        TexturedRect(texture, 0, 0, 8, 8, 0xFFFFFFFFu);
    }
    const auto& draws = Draws();
    ASSERT_EQ(draws.size(), static_cast<size_t>(QUADS));
    for (const auto& d : draws) EXPECT_EQ(d.count, 6u);
}

TEST_F(Batching, TextureFormatAndKindBreakTheBatch) {
    TexturedRect(texture, 0, 0, 8, 8, 0xFFFFFFFFu);
    TexturedRect(other, 0, 0, 8, 8, 0xFFFFFFFFu);
    FillRect(0, 0, 8, 8, 0xFFFFFFFFu);
    VertexBuilder_AllocVerts(PRIM_LINELIST, nullptr, 16, 2);
    const auto& draws = Draws();
    ASSERT_EQ(draws.size(), 4u);
    EXPECT_EQ(draws[1].textures[0], other->texture);
    EXPECT_EQ(draws[2].stride, 16u);
    EXPECT_EQ(draws[3].primitive, gpu::Primitive::Lines);
}

TEST_F(Batching, StripsAreNeverExtended) {
    VertexBuilder_AllocVerts(PRIM_TRIANGLESTRIP, texture, 24, 4);
    VertexBuilder_AllocVerts(PRIM_TRIANGLESTRIP, texture, 24, 4);
    VertexBuilder_AllocVerts(PRIM_LINESTRIP, texture, 24, 3);
    const auto& draws = Draws();
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0].primitive, gpu::Primitive::TriangleStrip);
    EXPECT_EQ(draws[2].primitive, gpu::Primitive::LineStrip);
}

TEST_F(Batching, FansAreDrawnAsTriangleLists) {
    auto* v = static_cast<Vertex16*>(VertexBuilder_AllocVerts(PRIM_TRIANGLEFAN, nullptr, 16, 5));
    for (int i = 0; i < 5; ++i) v[i] = {static_cast<float>(i), 0, 0, static_cast<uint32_t>(i)};
    VertexBuilder_AllocVerts(PRIM_TRIANGLEFAN, nullptr, 16, 2);  // fewer than 3: nothing
    const auto& draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].primitive, gpu::Primitive::Triangles);
    ASSERT_EQ(draws[0].count, 9u);
    // The written vertices: 0 1 2, 0 2 3, 0 3 4 (the colour word carries the index).
    const auto& bytes = Recorder()->buffers[draws[0].buffer];
    const uint32_t expected[9] = {0, 1, 2, 0, 2, 3, 0, 3, 4};
    for (int i = 0; i < 9; ++i) {
        Vertex16 out;
        memcpy(&out, bytes.data() + draws[0].firstByte + i * 16, 16);
        EXPECT_EQ(out.colour, expected[i]) << i;
    }
}

TEST_F(Batching, ALargeAllocationIsServedInOneBatch) {
    void* memory = VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, texture, 24, 20000);
    ASSERT_NE(memory, nullptr);
    memset(memory, 0, 20000 * 24);
    const auto& draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].count, 20000u);
}

TEST_F(Batching, UnallocGivesBackTheLastVertices) {
    TexturedRect(texture, 0, 0, 8, 8, 0xFFFFFFFFu);
    VertexBuilder_UnallocVerts(3);
    EXPECT_EQ(Draws().at(0).count, 3u);
}

TEST_F(Batching, RingBuffersAreAppendedWithinAFrameAndReusedInTheNext) {
    // Two flushes in one frame share the first buffer at increasing offsets.
    TexturedRect(texture, 0, 0, 8, 8, 0xFFFFFFFFu);
    VertexBuilder_Flush();
    TexturedRect(other, 0, 0, 8, 8, 0xFFFFFFFFu);
    const auto& draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].buffer, draws[1].buffer);
    EXPECT_EQ(draws[0].firstByte, 0u);
    EXPECT_EQ(draws[1].firstByte, 6u * 24);
    EXPECT_EQ(VertexBuilder_RingSize(), 1u);
    // Filling the buffer within the frame makes a second one; next frame the first is reused.
    const uint32_t perBuffer = VertexBuilder_GetMinBufferSize() / 24;
    VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, texture, 24, perBuffer - 6);
    VertexBuilder_Flush();
    EXPECT_EQ(VertexBuilder_RingSize(), 2u);
    VertexBuilder_EndFrame();
    Recorder()->draws.clear();
    VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, texture, 24, perBuffer);
    VertexBuilder_Flush();
    EXPECT_EQ(VertexBuilder_RingSize(), 2u);
    ASSERT_EQ(Recorder()->draws.size(), 1u);
    EXPECT_EQ(Recorder()->draws[0].firstByte, 0u);
}

TEST_F(Batching, UnknownUserFormatLogsAndDrawsNothing) {
    testing::internal::CaptureStdout();
    VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, nullptr, VERTEX_FORMAT_USER_BIT | 5, 3);
    VertexBuilder_Flush();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Invalid vertex format: 0x1000005\nDraw failed due to invalid input layout\n");
    EXPECT_TRUE(Recorder()->draws.empty());
}

TEST_F(Batching, AMatrixChangeFlushesTheBatch) {
    TexturedRect(texture, 0, 0, 8, 8, 0xFFFFFFFFu);
    Matrix_Set(MATRIX_WORLD, Matrix_Identity());
    TexturedRect(texture, 0, 0, 8, 8, 0xFFFFFFFFu);
    EXPECT_EQ(Draws().size(), 2u);
}

TEST_F(Batching, BuiltinShadersAreChosenByFormatAndLighting) {
    FillRect(0, 0, 1, 1, 0);
    TexturedRect(texture, 0, 0, 1, 1, 0);
    VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, texture, 36, 3);
    VertexBuilder_Flush();
    RenderState().SetLighting(true);
    VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, texture, 36, 3);
    const auto& draws = Draws();
    ASSERT_EQ(draws.size(), 4u);
    const auto& sources = Recorder()->vertexSources;
    EXPECT_EQ(draws[0].program, draws[1].program - 1);  // pairs 16 and 24 are made in that order
    EXPECT_NE(draws[2].program, draws[3].program);
    EXPECT_EQ(sources[draws[2].program].find("LightingConstantBuffer"), std::string::npos);
    EXPECT_NE(sources[draws[3].program].find("LightingConstantBuffer"), std::string::npos);
    RenderState().SetLighting(false);
}

}  // namespace

namespace {

TEST_F(Batching, UserBufferCopiesAreWrittenAndSubmittedApartFromTheBatch) {
    VertexBufferGPU copy;
    ASSERT_TRUE(VertexBuffer_CreateGPU(&copy, 16, 4, 0));
    EXPECT_EQ(copy.size, 64u);
    Vertex16 vertices[6] = {};
    for (int i = 0; i < 6; ++i) vertices[i].colour = static_cast<uint32_t>(100 + i);
    VertexBuffer_UpdateGPU(&copy, vertices, sizeof vertices);  // only the first 64 bytes fit
    FillRect(0, 0, 1, 1, 0);
    VertexBuilder_SubmitBuffer(PRIM_TRIANGLESTRIP, 4, 0, 16, texture, &copy);
    const auto& draws = Recorder()->draws;
    ASSERT_EQ(draws.size(), 2u) << "the batch was drawn first";
    EXPECT_EQ(draws[1].buffer, copy.buffer);
    EXPECT_EQ(draws[1].count, 4u);
    EXPECT_EQ(draws[1].textures[0], texture->texture);
    Vertex16 last;
    memcpy(&last, Recorder()->buffers[copy.buffer].data() + 48, 16);
    EXPECT_EQ(last.colour, 103u);
    EXPECT_FALSE(VertexBuilder_CanDrawDirect(PRIM_TRIANGLEFAN));
    EXPECT_TRUE(VertexFormat_HasPositionAndColour(0x6));
    EXPECT_FALSE(VertexFormat_HasPositionAndColour(0x2));
    VertexBuffer_ReleaseGPU(&copy);
    EXPECT_EQ(copy.buffer, 0u);
}

}  // namespace
