// Vertex buffers as scripts write them: element placement, colour packing, growth, the checked
// and the release-mode writers, the buffer built-ins and their refusals.
#include "runner/library/buffers/Buffer.h"
#include "runner/library/buffers/Buffer_Vertex.h"
#include "tests/graphics/Vertex_TestSupport.h"

namespace {

using vertex_test::VertexFixture;

// These tests drive the vertex built-ins by name, as a script would, then look past them at the
// stored vertex count, byte length and raw contents. A typical test makes a format, begins a
// buffer with it, writes elements one by one and reads floats or words back at offsets worked out
// from the element sizes. Refusals are compared as exact text, where an empty string means nothing
// was reported. The checked and the release-mode writers answer to the same built-in names, so a
// test that wants the second kind selects it first and goes back to the checked ones before it
// ends.
class VertexBuffers : public VertexFixture {
protected:
    // A buffer begun with the format.
    static int32_t Begun(int32_t format, double capacity = -1) {
        // A negative capacity stands for not given and takes the plain creation call; a given one,
        // such as 10, goes through the _ext call.
        const int32_t vb = int32_t(capacity < 0 ? Call("vertex_create_buffer") : Call("vertex_create_buffer_ext", {capacity}));
        Call("vertex_begin", {double(vb), double(format)});
        return vb;
    }
};

// The format takes 20 bytes: position at 0 (two floats), colour at 8 (one word), texture
// coordinate at 12 (two floats).
TEST_F(VertexBuffers, ElementsInDeclarationOrderMakeOneVertex) {
    const int32_t vb = Begun(PositionColourTexcoord());
    Call("vertex_position", {double(vb), 1.5, -2});
    Call("vertex_colour", {double(vb), 0x0000FF, 0.5});
    // Two of the three elements are in, so the vertex is not counted yet; the count moves with the
    // write that completes it.
    EXPECT_EQ(VertexBuffer_Find(vb)->vertexCount, 0u);
    Call("vertex_texcoord", {double(vb), 0.25, 0.75});
    EXPECT_EQ(VertexBuffer_Find(vb)->vertexCount, 1u);
    EXPECT_EQ(VertexBuffer_Find(vb)->length, 20u);
    EXPECT_EQ(FloatAt(vb, 0), 1.5f);
    EXPECT_EQ(FloatAt(vb, 4), -2.0f);
    // Alpha 0.5 gives 127.5 of 255, cut to 127 (0x7F), and sits in the top byte above the
    // untouched colour bits.
    EXPECT_EQ(WordAt(vb, 8), 0x7F0000FFu);
    EXPECT_EQ(FloatAt(vb, 12), 0.25f);
    EXPECT_EQ(FloatAt(vb, 16), 0.75f);
    EXPECT_EQ(MainText(), "");
}

// The colour goes to offset 8 although nothing has been written before it: an element's place
// comes from the format, not from the order of the calls. One earlier element, the position, is
// missing, hence one warning.
TEST_F(VertexBuffers, AnElementWrittenOutOfTurnWarnsOnceForEachMissingEarlierElementAndKeepsItsPlace) {
    const int32_t vb = Begun(PositionColourTexcoord());
    Call("vertex_colour", {double(vb), 0x00FF00, 1});
    EXPECT_EQ(MainText(), "warning - vertex_colour - vertex buffer is being filled out of order, should be filled in "
                          "same order as format declaration\n");
    EXPECT_EQ(WordAt(vb, 8), 0xFF00FF00u);
    Call("vertex_position", {double(vb), 3, 4});
    Call("vertex_texcoord", {double(vb), 0, 0});
    EXPECT_EQ(VertexBuffer_Find(vb)->vertexCount, 1u);
    EXPECT_EQ(FloatAt(vb, 0), 3.0f);
}

// Each refusal needs the state left by the first colour write: that element is taken, the vertex
// is unfinished, and the buffer is still begun.
TEST_F(VertexBuffers, CheckedWritersRefuseWhatTheFormatCannotTake) {
    const int32_t vb = Begun(PositionColourTexcoord());
    Call("vertex_colour", {double(vb), 0, 1});
    EXPECT_EQ(Error("vertex_colour", {double(vb), 0, 1}),
              "VERTEX BUILDER: element already written, must write the whole vertex first\n\n");
    EXPECT_EQ(Error("vertex_normal", {double(vb), 0, 0, 1}),
              "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
    EXPECT_EQ(Error("vertex_position", {double(vb), 0}), "VERTEX BUILDER: Illegal argument count");
    // This has to run before the idle buffer is created below, since new buffers take the lowest
    // free slot and could make vb + 1 a real id.
    EXPECT_EQ(Error("vertex_position", {double(vb + 1), 0, 0}), "VERTEX BUILDER: Illegal vertex buffer specified.");
    // With just the colour written the vertex is incomplete, and the checked vertex_end refuses to
    // close on a part vertex.
    EXPECT_EQ(Error("vertex_end", {double(vb)}), "Must finish writing vertex before end.");
    const int32_t idle = int32_t(Call("vertex_create_buffer"));
    EXPECT_EQ(Error("vertex_position", {double(idle), 0, 0}),
              "VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
}

// The buffer holds the format by id and the checked writers look it up again, so a deletion in the
// middle of a vertex shows up at the next write.
TEST_F(VertexBuffers, AFormatDeletedWhileABufferIsWrittenIsFoundMissingNotRead) {
    const int32_t format = PositionColourTexcoord();
    const int32_t vb = Begun(format);
    Call("vertex_position", {double(vb), 1, 2});
    Call("vertex_format_delete", {double(format)});
    EXPECT_EQ(Error("vertex_colour", {double(vb), 0, 1}), "VERTEX BUILDER: vertex format invalid\n\n");
    // Another format made afterwards never answers to the old id.
    Format({301, 502});
    EXPECT_EQ(Error("vertex_colour", {double(vb), 0, 1}), "VERTEX BUILDER: vertex format invalid\n\n");
}

// Alpha is scaled by 255, truncated and held to 0..255: 0.999 gives 254.7 and so 0xFE, not a
// rounded 0xFF, while 1.5 stops at 0xFF, and -0.2 and NaN end at 0.
TEST_F(VertexBuffers, ColourAlphaIsTruncatedAndClamped) {
    struct Case {
        double colour, alpha;
        uint32_t word;
    };
    const Case cases[] = {
        {0x0000FF, 0.5, 0x7F0000FFu},  {0x0000FF, 1.5, 0xFF0000FFu},  {0x0000FF, -0.2, 0x000000FFu},
        {0xFF123456, 1, 0xFF123456u},  {0x0000FF, 1.002, 0xFF0000FFu}, {0x0000FF, std::nan(""), 0x000000FFu},
        {0x0000FF, 0.999, 0xFE0000FFu},
    };
    const int32_t format = Format({502});
    for (const Case& c : cases) {
        // A new buffer for each case keeps the word under test at offset 0.
        const int32_t vb = Begun(format);
        Call("vertex_colour", {double(vb), c.colour, c.alpha});
        EXPECT_EQ(WordAt(vb, 0), c.word) << c.alpha;
    }
    const int32_t vb = Begun(format);
    Call("vertex_argb", {double(vb), double(0x80FF8040u)});
    // vertex_argb stores the word whole, its own alpha included. The value is above the signed
    // 32-bit range, so it must survive the conversion from double.
    EXPECT_EQ(WordAt(vb, 0), 0x80FF8040u);
}

// A typed writer takes the next unwritten element of its type. The first vertex_float2 therefore
// lands at offset 0 and the second, with the position already filled, at offset 12.
TEST_F(VertexBuffers, TypedWritersMatchAnyUsageAndUbyte4KeepsLowBytes) {
    const int32_t vb = Begun(PositionColourTexcoord());
    Call("vertex_float2", {double(vb), 7, 8});   // the position
    Call("vertex_argb", {double(vb), 1});
    Call("vertex_float2", {double(vb), 9, 10});  // the texture coordinate
    EXPECT_EQ(FloatAt(vb, 0), 7.0f);
    EXPECT_EQ(FloatAt(vb, 12), 9.0f);
    EXPECT_EQ(VertexBuffer_Find(vb)->vertexCount, 1u);
    EXPECT_EQ(MainText(), "");

    const int32_t bytes = Begun(Format({601, 104}));
    Call("vertex_ubyte4", {double(bytes), 1, 258, -1, 0x7F});
    Call("vertex_float1", {double(bytes), 0.5});
    // The four values go in as bytes 01, 02, FF, 7F, since 258 is 0x102 and keeps 02, and -1 keeps
    // FF. Read back as a little-endian word that is 0x7FFF0201.
    EXPECT_EQ(WordAt(bytes, 0), 0x7FFF0201u);
    EXPECT_EQ(FloatAt(bytes, 4), 0.5f);
    EXPECT_EQ(Error("vertex_float3", {double(bytes), 0, 0, 0}),
              "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
}

TEST_F(VertexBuffers, TheBufferGrowsByHalfPlusAVertexWhenTheNextVertexWouldNotFit) {
    const int32_t format = Format({301, 303, 502, 204});  // 36 bytes
    const int32_t vb = Begun(format, 10);
    // The requested 10 is raised to 256 bytes, which is the size the growth below starts from.
    EXPECT_EQ(Call("vertex_get_buffer_size", {double(vb)}), 256);
    for (int i = 0; i < 8; ++i) {
        Call("vertex_position_3d", {double(vb), double(i), 0, 0});
        // Seven vertices fill 252 of the 256 bytes. The eighth would end at 288, so its first
        // element triggers the growth, to 256 + 128 + 36 = 420.
        EXPECT_EQ(Call("vertex_get_buffer_size", {double(vb)}), i < 7 ? 256 : 420) << i;
        Call("vertex_normal", {double(vb), 0, 0, 1});
        Call("vertex_colour", {double(vb), 0, 1});
        Call("vertex_texcoord", {double(vb), 0, 0});
    }
    EXPECT_EQ(Call("vertex_get_number", {double(vb)}), 8);
    // The eighth vertex begins at byte 252, inside the old capacity but ending in the new part;
    // its x value shows that the write landed after growing.
    EXPECT_EQ(FloatAt(vb, 7 * 36), 7.0f);
}

// Three whole vertices take 60 bytes and the lone position adds 8, so the length is 68 while the
// count stays at 3. Length follows the bytes written, the count follows finished vertices.
TEST_F(VertexBuffers, ReleaseModeWritersAppendInOrderAndLeaveAPartVertexUncounted) {
    VertexBuffer_SelectWriters(false);
    const int32_t vb = Begun(PositionColourTexcoord());
    for (int i = 0; i < 3; ++i) {
        Call("vertex_position", {double(vb), double(i), 1});
        Call("vertex_colour", {double(vb), 0xFF, 1});
        Call("vertex_texcoord", {double(vb), 0.5, 0.5});
    }
    Call("vertex_position", {double(vb), 9, 9});
    // Nothing is checked or reported, even for a buffer that does not exist.
    EXPECT_EQ(Error("vertex_colour", {999, 0, 1}), "");
    EXPECT_EQ(Error("vertex_normal", {-5, 0, 0, 1}), "");
    // Unlike the checked vertex_end, this one accepts the unfinished fourth vertex without a
    // report.
    EXPECT_EQ(Error("vertex_end", {double(vb)}), "");
    EXPECT_EQ(Call("vertex_get_number", {double(vb)}), 3);
    EXPECT_EQ(VertexBuffer_Find(vb)->length, 68u);
    // Vertex 2 starts at byte 40, with its colour at 48; the part vertex follows at 60.
    EXPECT_EQ(FloatAt(vb, 40), 2.0f);
    EXPECT_EQ(WordAt(vb, 48), 0xFF0000FFu);
    EXPECT_EQ(FloatAt(vb, 60), 9.0f);
    // The checked writers come back with release mode off.
    VertexBuffer_SelectWriters(true);
    EXPECT_EQ(Error("vertex_colour", {999, 0, 1}), "VERTEX BUILDER: Illegal vertex buffer specified.");
}

// Here count and bytes drift apart, because release-mode writers do not compare what they are
// given with the format. Memory must still hold: capacity has to follow the bytes really written,
// and drawing has to go by bytes rather than by the count.
TEST_F(VertexBuffers, ReleaseModeWritersPastTheFormatStayInsideTheBuffer) {
    VertexBuffer_SelectWriters(false);
    const int32_t vb = Begun(Format({201}), 10);  // 8-byte vertices, 256 bytes
    // Four floats per call into an eight-byte format: each call counts a vertex of 16 bytes.
    for (int i = 0; i < 100; ++i) Call("vertex_float4", {double(vb), 1, 2, 3, 4});
    const VertexBuffer* b = VertexBuffer_Find(vb);
    // 100 calls of four floats make 1600 bytes, twice what 100 vertices of this format need, so
    // growth reckoned from the format's vertex size alone would fall short.
    EXPECT_EQ(b->length, 1600u);
    EXPECT_GE(b->capacity, b->length);
    // One float per call into a 16-byte format: vertices are counted beyond the bytes written;
    // a submit draws only those in memory.
    const int32_t wide = Begun(Format({401, 502}), 10);  // float4 position, colour: 20 bytes
    // Each call counts as one element of a two-element format, so 200 calls make 100 vertices,
    // though they write just 800 bytes where 100 vertices would need 2000.
    for (int i = 0; i < 200; ++i) Call("vertex_float1", {double(wide), 1});
    Call("vertex_end", {double(wide)});
    EXPECT_EQ(Call("vertex_get_number", {double(wide)}), 100);
    EXPECT_EQ(VertexBuffer_Find(wide)->length, 800u);
    VertexBuffer_SelectWriters(true);
    StartRecording();
    // The drawn-vertex counter is shared, so the test takes the difference, and flushes the batch
    // before reading it again.
    const uint64_t before = g_vertexBatch.verticesDrawn;
    Call("vertex_submit", {double(wide), 1, -1});
    VertexBuilder_Flush();
    EXPECT_EQ(g_vertexBatch.verticesDrawn - before, 40u);  // the 800 bytes hold 40 vertices of 20
}

TEST_F(VertexBuffers, BufferBuiltinsCreateReuseAndRefuse) {
    const int32_t first = int32_t(Call("vertex_create_buffer"));
    EXPECT_EQ(Call("vertex_get_buffer_size", {double(first)}), 32768);
    EXPECT_EQ(Call("vertex_delete_buffer", {double(first)}), -1);
    EXPECT_EQ(Call("vertex_create_buffer"), first);  // the lowest free slot again

    struct Case {
        const char* name;
        std::vector<double> args;
        const char* message;
    };
    // Argument counts, buffer ids and format ids are refused separately, each with its own
    // wording. The messages are matched letter for letter, uneven punctuation and grammar
    // included.
    const Case cases[] = {
        {"vertex_create_buffer", {1}, "vertex_create_buffer: Illegal argument count"},
        {"vertex_delete_buffer", {}, "vertex_delete_buffer: Illegal argument count"},
        {"vertex_delete_buffer", {77}, "vertex_delete_buffer: Invalid vertex buffer specified"},
        {"vertex_begin", {77, 0}, "Illegal vertex buffer specified"},
        {"vertex_begin", {double(first), 12345}, "Illegal vertex format specified"},
        {"vertex_end", {-1}, "Illegal vertex buffer specified."},
        {"vertex_get_number", {}, "vertex_get_number: Illegal argument count"},
        {"vertex_get_number", {77}, "vertex_get_number: specified vertex buffer doesn't exists"},
        {"vertex_get_buffer_size", {77}, "Vertex Buffer index is out of range"},
        {"vertex_create_buffer_from_buffer", {0}, "vertex_create_buffer_from_buffer: Illegal argument count"},
        {"vertex_create_buffer_from_buffer", {77, 0}, "vertex_create_buffer_from_buffer: specified buffer doesn't exists"},
        {"vertex_create_buffer_from_buffer_ext", {0, 0, 0}, "vertex_create_buffer_from_buffer_ext: Illegal argument count"},
        {"vertex_create_buffer_from_buffer_ext", {77, 0, 0, 1},
         "vertex_create_buffer_from_buffer_ext: specified buffer doesn't exists"},
    };
    for (const Case& c : cases) {
        std::vector<RValue> values;
        for (double d : c.args) values.push_back(vertex_test::Num(d));
        EXPECT_EQ(ReportedBy([&] { Call(c.name, values); }), c.message) << c.name;
    }
    // The source buffer has to exist here, so that the missing format is what gets reported.
    const int32_t binary = Buffer_Create(100, BUFFER_GROW, 1);
    EXPECT_EQ(Error("vertex_create_buffer_from_buffer", {double(binary), 5}),
              "vertex_create_buffer_from_buffer: specified vertex format doesn't exist");
    // Ending a buffer that was never begun leaves it with no format.
    EXPECT_EQ(Error("vertex_end", {double(first)}), "");
    EXPECT_EQ(VertexBuffer_Find(first)->formatId, -1);
}

// 100 bytes at 24 per vertex hold 4 whole vertices with 4 bytes over. The count drops the
// remainder, but the length and the copied bytes keep it.
TEST_F(VertexBuffers, BuffersMadeFromBinaryBuffersCountWholeVertices) {
    const int32_t format = Format({301, 502, 201});  // 24 bytes
    const int32_t binary = Buffer_Create(100, BUFFER_GROW, 1);
    IBuffer* source = Buffer_Get(binary);
    for (int i = 0; i < 100; ++i) source->m_data[i] = uint8_t(i);
    // The bytes were put straight into memory, not through a buffer write, so the used size is set
    // by hand.
    source->m_usedSize = 100;
    const int32_t vb = int32_t(Call("vertex_create_buffer_from_buffer", {double(binary), double(format)}));
    ASSERT_NE(VertexBuffer_Find(vb), nullptr);
    EXPECT_EQ(Call("vertex_get_number", {double(vb)}), 4);
    EXPECT_EQ(VertexBuffer_Find(vb)->length, 100u);
    EXPECT_EQ(Call("vertex_get_buffer_size", {double(vb)}), 256);
    EXPECT_EQ(Bytes(vb)[99], 99);

    // The _ext form: an offset clamped into a plain buffer, wrapped in a wrap buffer; the rest
    // stays zero.
    const int32_t plain = int32_t(Call("vertex_create_buffer_from_buffer_ext", {double(binary), double(format), 90, 1}));
    // One vertex was asked for, so the buffer is exactly 24 bytes, without the 256-byte minimum
    // seen above. From offset 90 the source has 10 bytes left, which fill bytes 0 to 9; bytes 10
    // to 23 are zero.
    EXPECT_EQ(Call("vertex_get_number", {double(plain)}), 1);
    EXPECT_EQ(Call("vertex_get_buffer_size", {double(plain)}), 24);
    EXPECT_EQ(Bytes(plain)[0], 90);
    EXPECT_EQ(Bytes(plain)[9], 99);
    EXPECT_EQ(Bytes(plain)[10], 0);
    const int32_t ring = Buffer_Create(100, BUFFER_WRAP, 1);
    std::memcpy(Buffer_Get(ring)->m_data, source->m_data, 100);
    const int32_t wrapped = int32_t(Call("vertex_create_buffer_from_buffer_ext", {double(ring), double(format), 190, 1}));
    EXPECT_EQ(Bytes(wrapped)[9], 99);
    EXPECT_EQ(Bytes(wrapped)[10], 0);
    // Offset 190 wraps to 90, so bytes 0 to 9 hold 90..99 and the copy goes on from the start with
    // 0..13. Byte 10 is 0 with or without wrapping; this last byte tells the two apart.
    EXPECT_EQ(Bytes(wrapped)[23], 13);
    // A format of no elements holds no vertices.
    const int32_t none = int32_t(Call("vertex_create_buffer_from_buffer", {double(binary), double(Format({}))}));
    EXPECT_EQ(Call("vertex_get_number", {double(none)}), 0);
}

TEST_F(VertexBuffers, TheBinaryBufferBuiltinsSeeVertexBuffers) {
    const int32_t format = Format({201});
    const int32_t vb = int32_t(Call("vertex_create_buffer"));
    Call("vertex_begin", {double(vb), double(format)});
    for (int i = 0; i < 3; ++i) Call("vertex_float2", {double(vb), double(i), double(i)});
    Call("vertex_end", {double(vb)});
    const int32_t copy = BufferVertex_Create(vb, BUFFER_GROW, 1);
    ASSERT_NE(Buffer_Get(copy), nullptr);
    // Three vertices of 8 bytes give 24: the copy is sized by the data written, not by the vertex
    // buffer's much larger default capacity. Offset 16 is the x value of the third vertex.
    EXPECT_EQ(Buffer_Get(copy)->m_size, 24);
    float f;
    std::memcpy(&f, Buffer_Get(copy)->m_data + 16, 4);
    EXPECT_EQ(f, 2.0f);
}

}  // namespace
