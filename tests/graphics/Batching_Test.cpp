// The vertex batch on the recording back end: what makes one draw and what breaks a batch.
#include <cstring>

#include "tests/graphics/Graphics_TestSupport.h"

using graphics_test::DisplayFixture;

namespace {

// The common ground of these tests: two 4 x 4 textures that differ only in being separate objects,
// and a recorder that lists the draws the batch hands over. A test queues vertices and reads the
// outcome through Draws(), so nothing it counts is still pending.
class Batching : public DisplayFixture {
protected:
    // Whatever starting up left in the batch is flushed before the list is cleared. The other way
    // round it would go out with the test's first flush and be counted as one of its draws.
    void SetUp() override {
        StartRecording();
        VertexBuilder_Flush();
        Recorder()->draws.clear();
        texture = DeviceTexture_Create(4, 4, nullptr);
        other = DeviceTexture_Create(4, 4, nullptr);
    }
    // The textures go first and the base fixture last, the reverse of the order they were set up
    // in.
    void TearDown() override {
        DeviceTexture_Free(texture);
        DeviceTexture_Free(other);
        DisplayFixture::TearDown();
    }
    // The open batch is not in the list until it is flushed. The result refers to the recorder's
    // own list, not to a copy: later flushes add to it and clear() empties it. Calling this again
    // with nothing queued adds no draw.
    const std::vector<gpu::RecordedDraw>& Draws() {
        VertexBuilder_Flush();
        return Recorder()->draws;
    }
    DeviceTexture* texture = nullptr;
    DeviceTexture* other = nullptr;
};

// A textured rectangle is two triangles of three vertices each, so two rectangles in one batch
// come to 2 * 6 = 12.
TEST_F(Batching, TwoQuadsWithOneTextureAndNoStateChangeMakeOneDraw) {
    TexturedRect(texture, 0, 0, 8, 8, 0xFFFFFFFFu);
    TexturedRect(texture, 8, 0, 16, 8, 0xFFFFFFFFu);
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_EQ(Draws()[0].count, 12u);
    EXPECT_EQ(Draws()[0].primitive, gpu::Primitive::Triangles);
    EXPECT_EQ(Draws()[0].textures[0], texture->texture);
}

// What counts is the state in force when vertices are added, not the calls made in between. The
// test relies on blending being on (1) beforehand, as the second call would otherwise be a real
// change.
TEST_F(Batching, AStateWordChangedAndRestoredBetweenQuadsBreaksNothing) {
    TexturedRect(texture, 0, 0, 8, 8, 0xFFFFFFFFu);
    RenderState().SetRenderState(RS_BLENDENABLE, 0);
    RenderState().SetRenderState(RS_BLENDENABLE, 1);
    TexturedRect(texture, 8, 0, 16, 8, 0xFFFFFFFFu);
    EXPECT_EQ(Draws().size(), 1u);
}

// The value runs 100, 0, 100 and so on, so each rectangle meets another state than the one before
// it and cannot join its batch. The change ahead of the first rectangle finds nothing queued and
// costs no draw: 10 changes, 10 draws of 6 vertices.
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
    // No texture, and vertices of 16 bytes instead of 24.
    FillRect(0, 0, 8, 8, 0xFFFFFFFFu);
    // The stride is the same as the fill's and there is again no texture, so the primitive alone
    // breaks the batch here.
    VertexBuilder_AllocVerts(PRIM_LINELIST, nullptr, 16, 2);
    const auto& draws = Draws();
    ASSERT_EQ(draws.size(), 4u);
    EXPECT_EQ(draws[1].textures[0], other->texture);
    EXPECT_EQ(draws[2].stride, 16u);
    EXPECT_EQ(draws[3].primitive, gpu::Primitive::Lines);
}

TEST_F(Batching, QuadsBatchWithQuadsAndDrawFourVerticesEach) {
    const uint32_t white[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    TexturedQuad(texture, 0, 0, 8, 8, white);
    TexturedQuad(texture, 8, 0, 16, 8, white);
    TexturedRect(texture, 0, 8, 8, 16, 0xFFFFFFFFu);  // a triangle list: a batch of its own
    TexturedQuad(texture, 0, 16, 8, 24, white);
    // These two quads join the 4 vertices already queued: 4 + 8 = 12, less the 2 given back is 10,
    // of which only whole quads are drawn, so 8.
    VertexBuilder_AllocQuads(texture, 24, 2);
    VertexBuilder_UnallocVerts(2);  // half a quad given back: that quad is not drawn
    const auto& draws = Draws();
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0].primitive, gpu::Primitive::Quads);
    EXPECT_EQ(draws[0].count, 8u);
    EXPECT_EQ(draws[1].primitive, gpu::Primitive::Triangles);
    EXPECT_EQ(draws[2].primitive, gpu::Primitive::Quads);
    EXPECT_EQ(draws[2].count, 8u);
}

// Appending one strip to another would draw extra triangles or lines across the join, so each
// keeps a draw of its own even when texture and format match the one before.
TEST_F(Batching, StripsAreNeverExtended) {
    VertexBuilder_AllocVerts(PRIM_TRIANGLESTRIP, texture, 24, 4);
    VertexBuilder_AllocVerts(PRIM_TRIANGLESTRIP, texture, 24, 4);
    VertexBuilder_AllocVerts(PRIM_LINESTRIP, texture, 24, 3);
    const auto& draws = Draws();
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0].primitive, gpu::Primitive::TriangleStrip);
    EXPECT_EQ(draws[2].primitive, gpu::Primitive::LineStrip);
}

// A fan of n vertices becomes n - 2 separate triangles, so 5 vertices give 3 * 3 = 9. The caller
// fills in the fan after the allocation has returned, which means the expansion has to wait until
// the vertices are there.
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

// The caller gets one pointer and writes 20000 * 24 = 480000 bytes through it, so the memory has
// to be contiguous and the allocation cannot be spread over two batches.
TEST_F(Batching, ALargeAllocationIsServedInOneBatch) {
    void* memory = VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, texture, 24, 20000);
    ASSERT_NE(memory, nullptr);
    memset(memory, 0, 20000 * 24);
    const auto& draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].count, 20000u);
}

// Vertices are given back from the end of the open batch: of the 6 queued, the first triangle
// stays.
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
    // Right behind the first draw's 6 vertices of 24 bytes, at byte 144.
    EXPECT_EQ(draws[1].firstByte, 6u * 24);
    EXPECT_EQ(VertexBuilder_RingSize(), 1u);
    // Filling the buffer within the frame makes a second one; next frame the first is reused.
    const uint32_t perBuffer = VertexBuilder_GetMinBufferSize() / 24;
    // The buffer already holds 12 vertices, so these would bring it to perBuffer + 6, six more
    // than it has room for.
    VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, texture, 24, perBuffer - 6);
    VertexBuilder_Flush();
    EXPECT_EQ(VertexBuilder_RingSize(), 2u);
    // Until the frame ends, its earlier draws may still need their bytes, so a used buffer is not
    // written from the start again before this call.
    VertexBuilder_EndFrame();
    Recorder()->draws.clear();
    // A whole buffer's worth fits without a third buffer only if writing starts again at byte 0.
    VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, texture, 24, perBuffer);
    VertexBuilder_Flush();
    EXPECT_EQ(VertexBuilder_RingSize(), 2u);
    ASSERT_EQ(Recorder()->draws.size(), 1u);
    EXPECT_EQ(Recorder()->draws[0].firstByte, 0u);
}

// What a run of draws left in the vertex buffers: each draw's vertices, as bytes.
std::vector<std::vector<uint8_t>> DrawnBytes(gpu::RecordingDevice* device) {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& d : device->draws) {
        const uint8_t* start = device->buffers[d.buffer].data() + d.firstByte;
        // Copied out, because the buffers of one pass are released before the next and the two
        // results are compared after both.
        out.emplace_back(start, start + static_cast<size_t>(d.count) * d.stride);
    }
    return out;
}

TEST_F(Batching, InPlaceAndCopiedBatchesDrawTheSameVertices) {
    // Written in place where mapped memory is cached, built in CPU memory and copied where it is
    // not: the same calls must give the same draws and bytes, including a batch that runs past
    // the end of its ring buffer and a fan.
    std::vector<std::vector<uint8_t>> drawn[2];
    std::vector<uint32_t> counts[2];
    for (int cached = 0; cached < 2; ++cached) {
        // The order matters: the old buffers are released before the flag changes, so none made
        // under one setting serves the other pass, and the shaders are made again before anything
        // is drawn.
        VertexBuilder_EndFrame();
        VertexBuilder_ReleaseAll();
        Recorder()->mapsCachedMemory = cached == 1;
        ASSERT_TRUE(VertexBuilder_CreateShaders());
        Recorder()->draws.clear();
        // The textures alternate, starting and ending with other, which gives five draws of 6
        // vertices and leaves 30 in the buffer. The big allocation after them uses texture and so
        // opens a new batch.
        for (int i = 0; i < 5; ++i) TexturedRect(i % 2 ? texture : other, static_cast<float>(i), 0, 8, 8, 0xFF000000u + i);
        const uint32_t perBuffer = VertexBuilder_GetMinBufferSize() / 24;
        auto* big = static_cast<Vertex24*>(VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, texture, 24, perBuffer - 100));
        // Each vertex carries its own index, so one that is lost, doubled or moved shows up in the
        // byte comparison.
        for (uint32_t i = 0; i < perBuffer - 100; ++i) big[i] = {0, 0, i, static_cast<float>(i), 0, 0};
        // With 30 + perBuffer - 100 vertices taken, 70 places are left. These 240 vertices extend
        // the big batch past the end of the buffer.
        for (int i = 0; i < 40; ++i) TexturedRect(texture, 0, static_cast<float>(i), 8, 8, 0xAB000000u + i);
        auto* fan = static_cast<Vertex16*>(VertexBuilder_AllocVerts(PRIM_TRIANGLEFAN, nullptr, 16, 4));
        for (int i = 0; i < 4; ++i) fan[i] = {static_cast<float>(i), 1, 2, static_cast<uint32_t>(i)};
        VertexBuilder_Flush();
        drawn[cached] = DrawnBytes(Recorder());
        for (const auto& d : Recorder()->draws) counts[cached].push_back(d.count);
    }
    // In place, the big batch ends where its buffer ends and the rest follows in a second draw.
    const std::vector<uint32_t> copiedCounts = {6, 6, 6, 6, 6, VertexBuilder_GetMinBufferSize() / 24 - 100 + 240, 6};
    // Seven draws when copied: the five rectangles, the big batch with the 240 vertices added to
    // it, and the fan of 4 as two triangles.
    EXPECT_EQ(counts[0], copiedCounts);
    ASSERT_EQ(counts[1].size(), copiedCounts.size() + 1);
    EXPECT_EQ(counts[1][5] + counts[1][6], copiedCounts[5]);
    // Draws 5 and 6 are the two halves of the split batch. Joined again, they leave a list that
    // can be compared with the copied pass draw by draw.
    auto joined = drawn[1];
    joined[5].insert(joined[5].end(), joined[6].begin(), joined[6].end());
    joined.erase(joined.begin() + 6);
    EXPECT_TRUE(joined == drawn[0]);
}

// Both messages are expected once and in this order, so the capture has to start before the
// allocation as well as the flush.
TEST_F(Batching, UnknownUserFormatLogsAndDrawsNothing) {
    testing::internal::CaptureStdout();
    VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, nullptr, VERTEX_FORMAT_USER_BIT | 5, 3);
    VertexBuilder_Flush();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Invalid vertex format: 0x1000005\nDraw failed due to invalid input layout\n");
    EXPECT_TRUE(Recorder()->draws.empty());
}

// Queued vertices are drawn with the matrix in force when they are flushed, so they have to go out
// before another one is set.
TEST_F(Batching, AMatrixChangeFlushesTheBatch) {
    TexturedRect(texture, 0, 0, 8, 8, 0xFFFFFFFFu);
    Matrix_Set(MATRIX_WORLD, Matrix_Identity());
    TexturedRect(texture, 0, 0, 8, 8, 0xFFFFFFFFu);
    EXPECT_EQ(Draws().size(), 2u);
}

// Four batches: strides 16, 24 and 36 unlit, then 36 lit. The colour is 0 because an all-white
// textured batch would take another program and upset the comparison of neighbouring handles.
TEST_F(Batching, BuiltinShadersAreChosenByFormatAndLighting) {
    FillRect(0, 0, 1, 1, 0);
    TexturedRect(texture, 0, 0, 1, 1, 0);
    VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, texture, 36, 3);
    // Sends the unlit batch off before lighting is switched on, so that the same format is drawn
    // once each way.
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

// A batch whose vertices are all white draws with a program of its own (the one without the
// colour); one vertex of another colour anywhere in the batch, or a batch drawn from a user
// buffer, keeps the coloured program.
TEST_F(Batching, AllWhiteTexturedBatchesTakeTheirOwnProgram) {
    // Gives the program of the one draw that the calls make, or 0 when they make none or several,
    // so a batch that splits unexpectedly fails the comparison as well.
    const auto programOf = [this](auto draw) {
        Recorder()->draws.clear();
        draw();
        VertexBuilder_Flush();
        return Draws().size() == 1 ? Draws()[0].program : gpu::Handle(0);
    };
    const gpu::Handle white = programOf([&] { TexturedRect(texture, 0, 0, 1, 1, 0xFFFFFFFFu); });
    // One step off white in the top byte alone is enough to need the colours.
    const gpu::Handle coloured = programOf([&] { TexturedRect(texture, 0, 0, 1, 1, 0xFEFFFFFFu); });
    ASSERT_NE(white, 0u);
    ASSERT_NE(coloured, 0u);
    EXPECT_NE(white, coloured);
    // The 200 white rectangles put 1200 vertices ahead of the coloured ones, so a check of the
    // beginning only would choose the wrong program.
    EXPECT_EQ(programOf([&] {
                  for (int i = 0; i < 200; ++i) TexturedRect(texture, 0, 0, 1, 1, 0xFFFFFFFFu);
                  TexturedRect(texture, 0, 0, 1, 1, 0xFFFFFF7Fu);  // past the first blocks the scan reads
              }),
              coloured);
    EXPECT_EQ(programOf([&] {
                  const uint32_t corners[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
                  TexturedQuad(texture, 0, 0, 1, 1, corners);
              }),
              white);
    EXPECT_EQ(programOf([&] {
                  const uint32_t corners[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0x00FFFFFFu, 0xFFFFFFFFu};
                  TexturedQuad(texture, 0, 0, 1, 1, corners);
              }),
              coloured);
}

// Each pair of states must pick a program whose source holds exactly these two defines. Both
// states are put back to 0 at the end.
TEST_F(Batching, FogAndAlphaTestChooseTheProgramVariantWithTheirCode) {
    struct Case { uint32_t fog, alphaTest; const char* defines; };
    const Case cases[] = {{0, 0, "#define FOG 0\n#define ALPHA_TEST 0\n"},
                          {1, 0, "#define FOG 1\n#define ALPHA_TEST 0\n"},
                          {0, 1, "#define FOG 0\n#define ALPHA_TEST 1\n"},
                          {1, 1, "#define FOG 1\n#define ALPHA_TEST 1\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.defines);
        RenderState().SetRenderState(RS_FOGENABLE, c.fog);
        RenderState().SetRenderState(RS_ALPHATESTENABLE, c.alphaTest);
        Recorder()->draws.clear();
        TexturedRect(texture, 0, 0, 1, 1, 0);
        ASSERT_EQ(Draws().size(), 1u);
        EXPECT_NE(Recorder()->vertexSources[Draws()[0].program].find(c.defines), std::string::npos);
    }
    RenderState().SetRenderState(RS_FOGENABLE, 0);
    RenderState().SetRenderState(RS_ALPHATESTENABLE, 0);
}

}  // namespace

namespace {

TEST_F(Batching, UserBufferCopiesAreWrittenAndSubmittedApartFromTheBatch) {
    VertexBufferGPU copy;
    ASSERT_TRUE(VertexBuffer_CreateGPU(&copy, 16, 4, 0));
    EXPECT_EQ(copy.size, 64u);
    Vertex16 vertices[6] = {};
    for (int i = 0; i < 6; ++i) vertices[i].colour = static_cast<uint32_t>(100 + i);
    // The 6 vertices are 96 bytes and the buffer holds 4 * 16 = 64, so the last two are cut off.
    VertexBuffer_UpdateGPU(&copy, vertices, sizeof vertices);  // only the first 64 bytes fit
    FillRect(0, 0, 1, 1, 0);
    // Submitting a buffer flushes the open batch first, which keeps the draws in the order of the
    // calls. That is why the list is read here without Draws().
    VertexBuilder_SubmitBuffer(PRIM_TRIANGLESTRIP, 4, 0, 16, texture, &copy);
    const auto& draws = Recorder()->draws;
    ASSERT_EQ(draws.size(), 2u) << "the batch was drawn first";
    EXPECT_EQ(draws[1].buffer, copy.buffer);
    EXPECT_EQ(draws[1].count, 4u);
    EXPECT_EQ(draws[1].textures[0], texture->texture);
    Vertex16 last;
    // Byte 48 is where vertex 3 starts, the last one that fitted, and its colour is 100 + 3.
    memcpy(&last, Recorder()->buffers[copy.buffer].data() + 48, 16);
    EXPECT_EQ(last.colour, 103u);
    // Fans have to be rewritten as triangle lists, which cannot be done to a buffer that is drawn
    // as it stands.
    EXPECT_FALSE(VertexBuilder_CanDrawDirect(PRIM_TRIANGLEFAN));
    // 0x6 has the bit 0x4 that 0x2 lacks, and the check needs both bits.
    EXPECT_TRUE(VertexFormat_HasPositionAndColour(0x6));
    EXPECT_FALSE(VertexFormat_HasPositionAndColour(0x2));
    VertexBuffer_ReleaseGPU(&copy);
    EXPECT_EQ(copy.buffer, 0u);
}

}  // namespace
