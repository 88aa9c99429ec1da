// The buffer_ built-ins: the table, their checks and messages, files, base64 and compression.
#include <cstring>

#include <gtest/gtest.h>

#include "runner/library/buffers/Buffer_Vertex.h"
#include "tests/library/Buffer_TestSupport.h"

namespace {

// Drives the built-ins by name, as a script would, with each call's arguments packed as values.
// Report gives back the error text a call raised, and an empty string when it raised none, so
// comparing with "" asserts silence.
class BufferBuiltinsTest : public BufferFixture {
protected:
    std::string Report(const char* name, std::initializer_list<RValue> args) {
        return ReportedBy([&] { Call(name, args); });
    }
    int32_t Create(int32_t size, int32_t type, int32_t alignment = 1) {
        return Handle(Call("buffer_create", {R(size), R(type), R(alignment)}));
    }
};

TEST_F(BufferBuiltinsTest, EveryBuiltinIsRegisteredWithItsArgumentCount) {
    const struct { const char* name; int32_t count; } rows[] = {
        {"buffer_create", 3}, {"buffer_delete", 1}, {"buffer_write", 3}, {"buffer_read", 2}, {"buffer_poke", 4},
        {"buffer_peek", 3}, {"buffer_seek", 3}, {"buffer_tell", 1}, {"buffer_get_size", 1}, {"buffer_get_type", 1},
        {"buffer_get_alignment", 1}, {"buffer_exists", 1}, {"buffer_sizeof", 1}, {"buffer_get_address", 1},
        {"buffer_resize", 2}, {"buffer_set_used_size", 2}, {"buffer_fill", 5}, {"buffer_copy", 5},
        {"buffer_md5", 3}, {"buffer_sha1", 3}, {"buffer_crc32", 3}, {"buffer_base64_encode", 3},
        {"buffer_base64_decode", 1}, {"buffer_base64_decode_ext", 3}, {"buffer_save", 2}, {"buffer_save_ext", 4},
        {"buffer_load", 1}, {"buffer_load_ext", 3}, {"buffer_load_partial", 5}, {"buffer_save_async", 4},
        {"buffer_load_async", 4}, {"buffer_async_group_begin", 1}, {"buffer_async_group_end", 0},
        {"buffer_async_group_option", 2}, {"buffer_get_surface", 3}, {"buffer_set_surface", 3},
        {"buffer_compress", 3}, {"buffer_decompress", 1}, {"buffer_create_from_vertex_buffer", 3},
        {"buffer_create_from_vertex_buffer_ext", 5}, {"buffer_copy_from_vertex_buffer", 5},
    };
    // Guards the table itself: a row dropped from the list above would otherwise just go
    // unchecked.
    EXPECT_EQ(std::size(rows), 41u);
    for (const auto& row : rows) {
        int32_t id = -1;
        ASSERT_TRUE(Function_FindId(row.name, &id)) << row.name;
        // The start value matches no row, so a lookup that leaves the count unset fails the
        // comparison below.
        int32_t count = -2;
        Function_GetRow(id, nullptr, nullptr, &count);
        EXPECT_EQ(count, row.count) << row.name;
    }
}

TEST_F(BufferBuiltinsTest, CreateChecksSizeAlignmentAndType) {
    // Zero is a legal size for a growing buffer, and the checks below refuse only what is negative
    // or out of range.
    EXPECT_GE(Create(0, BUFFER_GROW), 0);
    EXPECT_EQ(Report("buffer_create", {R(-1), R(1), R(1)}), "buffer_create: Illegal size -1");
    EXPECT_EQ(Report("buffer_create", {R(8), R(1), R(0)}), "buffer_create: Illegal alignment size 0");
    // The largest alignment accepted is 1024, so 1025 is the first value past the limit, as 0 is
    // the first one below it.
    EXPECT_EQ(Report("buffer_create", {R(8), R(1), R(1025)}), "buffer_create: Illegal alignment size 1025");
    EXPECT_EQ(Report("buffer_create", {R(8), R(5), R(1)}),
              "Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, buffer_vbuffer");
    int32_t highest = 0, length = 0;
    // The one live buffer is the zero-sized one made at the start; none of the four refused calls
    // may leave an entry behind.
    EXPECT_EQ(Buffer_CountLive(&highest, &length), 1) << "a refused type takes no slot";
}

// A size past the 32-bit range is refused whole, never wrapped into the small size its low bits
// make (4294967296 is 0, 4294967304 is 8).
TEST_F(BufferBuiltinsTest, SizesPastTheIntegerRangeAreRefusedNotWrapped) {
    EXPECT_EQ(Report("buffer_create", {R(4294967296.0), R(BUFFER_GROW), R(1)}), "buffer_create: Illegal size 4294967296");
    EXPECT_EQ(Report("buffer_create", {R(4294967304.0), R(BUFFER_FIXED), R(1)}), "buffer_create: Illegal size 4294967304");
    // This is 2^31, one more than a signed 32-bit size can hold; cut to 32 bits it would turn
    // negative.
    EXPECT_EQ(Report("buffer_create", {R(2147483648.0), R(BUFFER_FIXED), R(1)}), "buffer_create: Illegal size 2147483648");
    // The same size as a 64-bit integer instead of a real has to reach the same check and give the
    // same text.
    EXPECT_EQ(Report("buffer_create", {RValue_MakeInt64(int64_t{1} << 32), R(BUFFER_FIXED), R(1)}),
              "buffer_create: Illegal size 4294967296");
    int32_t highest = 0, length = 0;
    EXPECT_EQ(Buffer_CountLive(&highest, &length), 0);

    // buffer_resize leaves the buffer as a negative size does.
    const int32_t b = Create(16, BUFFER_FIXED);
    // Puts a known byte at offset 0, so that the peek at the end shows the refused resizes touched
    // neither size nor contents.
    Call("buffer_write", {R(b), R(eBuffer_U8), R(7)});
    // Unlike buffer_create, a refused resize raises no error, so the unchanged size of 16 is the
    // only sign of it. The value 1e300 does not fit even a 64-bit integer.
    for (double size : {4294967296.0, 4294967304.0, 1e300}) {
        EXPECT_EQ(Report("buffer_resize", {R(b), R(size)}), "") << size;
        EXPECT_EQ(Call("buffer_get_size", {R(b)}).val, 16) << size;
    }
    const RValue kept = Call("buffer_peek", {R(b), R(0), R(eBuffer_U8)});
    EXPECT_EQ(RValue_ToReal(&kept), 7);
}

TEST_F(BufferBuiltinsTest, SlotsAreReusedLowestFirstAndTheTableDoublesPast32) {
    // The handles start at 0 because the fixture empties the table before each test.
    const int32_t a = Create(1, 0), b = Create(1, 0), c = Create(1, 0);
    EXPECT_EQ(std::vector<int32_t>({a, b, c}), std::vector<int32_t>({0, 1, 2}));
    Call("buffer_delete", {R(1)});
    EXPECT_EQ(Create(1, 0), 1);
    // Three buffers are live here, since the deleted slot 1 was filled again. The loop adds 30
    // more (3 to 32), and the 33rd no longer fits 32 slots, so the table length goes to 64.
    for (int i = 3; i < 33; ++i) Create(1, 0);
    int32_t highest = 0, length = 0;
    EXPECT_EQ(Buffer_CountLive(&highest, &length), 33);
    EXPECT_EQ(length, 64);
}

TEST_F(BufferBuiltinsTest, DeleteOfNothingIsSilentAndExistsNeverReports) {
    const int32_t b = Create(4, 0);
    EXPECT_EQ(Report("buffer_delete", {R(-1)}), "");
    EXPECT_EQ(Report("buffer_delete", {R(1000)}), "");
    Call("buffer_delete", {R(b)});
    // The slot is empty by now, so deleting the same handle twice is as silent as deleting one
    // that was out of range.
    EXPECT_EQ(Report("buffer_delete", {R(b)}), "");
    // Takes slot 0 again, the lowest free one. The checks below need a live buffer there, because
    // they tell a value that converts to 0 from one that must not.
    const int32_t live = Create(4, 0);
    EXPECT_EQ(Report("buffer_exists", {RValue_MakeUndefined()}), "");
    // Undefined must not be read as handle 0, which is live at this point; the string "0" in the
    // next check does convert and finds it.
    EXPECT_FALSE(Call("buffer_exists", {RValue_MakeUndefined()}).val);
    EXPECT_TRUE(Call("buffer_exists", {S("0")}).val);
    const RValue exists = Call("buffer_exists", {R(live)});
    EXPECT_EQ(RValue_Kind(&exists), VALUE_BOOL);
    EXPECT_EQ(Call("buffer_get_type", {S("0")}).val, 0);
    // No buffer sits in slot 7, and the answer is -1, which no real alignment can be.
    EXPECT_EQ(Call("buffer_get_alignment", {R(7)}).val, -1);
}

TEST_F(BufferBuiltinsTest, ReadAndWriteReportIllegalIndexesAndReadsPastTheEnd) {
    EXPECT_EQ(Report("buffer_write", {R(3), R(1), R(1)}), "Illegal Buffer Index 3");
    const int32_t b = Create(8, BUFFER_FIXED);
    // Leaves three bytes (5, 6 and 7) before the end, one too few for a u32.
    Call("buffer_seek", {R(b), R(BUFFER_SEEK_START), R(5)});
    EXPECT_EQ(Report("buffer_read", {R(b), R(eBuffer_U32)}), "Attempting to read from outside the buffer, returning 0");
    // Report above yields only the error text. With errors suppressed the call runs on to its
    // return value, which can then be checked. The flag and the stored error are both cleared
    // afterwards so they don't reach later calls.
    Error_SetSuppressed(true);
    const RValue r = Call("buffer_read", {R(b), R(eBuffer_U32)});
    Error_SetSuppressed(false);
    Error_ClearSuppressedError();
    EXPECT_EQ(r.val, 0);
    EXPECT_EQ(Call("buffer_write", {R(b), R(99), R(1)}).val, -1);
    // The alignment is 1, so no rounding moves the position before the failure. With a larger
    // alignment a failed write can still leave it on the next aligned offset.
    EXPECT_EQ(Call("buffer_tell", {R(b)}).val, 5) << "a failed read or write leaves the position";
}

TEST_F(BufferBuiltinsTest, UsedSizeOnlyRisesAndCopyRefusesTheSameBuffer) {
    const int32_t b = Create(8, BUFFER_FIXED);
    Call("buffer_write", {R(b), R(eBuffer_U32), R(7)});
    // The u32 write has already raised the used size to 4, so asking for 2 changes nothing. Asking
    // for 100 below raises it only as far as the buffer's 8 bytes.
    Call("buffer_set_used_size", {R(b), R(2)});
    EXPECT_EQ(Buffer_Get(b)->m_usedSize, 4);
    Call("buffer_set_used_size", {R(b), R(100)});
    EXPECT_EQ(Buffer_Get(b)->m_usedSize, 8);
    EXPECT_EQ(Report("buffer_set_used_size", {R(b), R(-1)}), "Illegal size passed to buffer_set_used_size -1");
    // The refusal belongs to the built-in: IBuffer's own Copy does accept itself as the
    // destination.
    EXPECT_EQ(Report("buffer_copy", {R(b), R(0), R(4), R(b), R(4)}), "Source and Destination buffers can't be the same");
    EXPECT_EQ(Report("buffer_copy", {R(9), R(0), R(4), R(b), R(4)}), "Illegal Source Buffer Index 9");
    EXPECT_EQ(Report("buffer_copy", {R(b), R(0), R(4), R(9), R(4)}), "Illegal Destination Buffer Index 9");
}

TEST_F(BufferBuiltinsTest, SaveAndLoadGoThroughTheSaveAreaAndFallBackToTheBundle) {
    const int32_t b = Create(0, BUFFER_GROW);
    Call("buffer_write", {R(b), R(eBuffer_Text), S("saved bytes")});
    // The backslash is taken as a folder separator, and the folder dir, which the fresh save area
    // lacks, is made on the way.
    Call("buffer_save", {R(b), S("dir\\out.bin")});
    // The buffer has grown past its contents by doubling (4, 8, 16), yet the file holds just the
    // 11 bytes used.
    EXPECT_EQ(ReadWholeFile(SaveArea() + "dir/out.bin"), "saved bytes");
    const int32_t loaded = Handle(Call("buffer_load", {S("dir/out.bin")}));
    ASSERT_GE(loaded, 0);
    EXPECT_EQ(Bytes(Buffer_Get(loaded), 0, 11), "saved bytes");
    // The file exists only in the bundle, so the load below succeeds only if the search goes on
    // there after the save area.
    WriteFile(Bundle() + "shipped.bin", "from the bundle");
    const int32_t shipped = Handle(Call("buffer_load", {S("shipped.bin")}));
    ASSERT_GE(shipped, 0);
    EXPECT_EQ(Buffer_Get(shipped)->m_size, 15);
    // Takes 3 bytes from file offset 5 ("the") and lays them at buffer offset 1, over the "ave" of
    // "saved".
    Call("buffer_load_partial", {R(loaded), S("shipped.bin"), R(5), R(3), R(1)});
    EXPECT_EQ(Bytes(Buffer_Get(loaded), 0, 5), "sthed");

    int32_t highest = 0, length = 0;
    const int32_t before = Buffer_CountLive(&highest, &length);
    EXPECT_EQ(Call("buffer_load", {S("missing.bin")}).val, -1);
    EXPECT_EQ(Buffer_CountLive(&highest, &length), before) << "no slot is taken";
    // A file that can't be opened is noted on the debug console, which the fixture captures, and
    // the caller gets -1.
    EXPECT_NE(DebugText().find("ERROR!!! :: Failed to open file: missing.bin for buffer_load()\n"), std::string::npos);
    EXPECT_EQ(Call("buffer_load", {S("../outside.bin")}).val, -1);
}

TEST_F(BufferBuiltinsTest, Base64RoundTripsAndCorruptTextDecodesOnlyItsValidStart) {
    const int32_t b = Create(0, BUFFER_GROW);
    Call("buffer_write", {R(b), R(eBuffer_Text), S("hello!?")});
    const std::string encoded = TextOf(Call("buffer_base64_encode", {R(b), R(0), R(-1)}));
    // Seven bytes are two groups of three and one byte over, hence the two padding signs. The size
    // -1 stands for everything up to the end.
    EXPECT_EQ(encoded, "aGVsbG8hPw==");
    const int32_t back = Handle(Call("buffer_base64_decode", {S(encoded.c_str())}));
    ASSERT_GE(back, 0);
    EXPECT_EQ(Buffer_Get(back)->m_size, 7) << "padding adds no bytes";
    EXPECT_EQ(Bytes(Buffer_Get(back), 0, 7), "hello!?");
    EXPECT_EQ(Call("buffer_base64_decode", {S("!!!!")}).val, -1);
    // Two characters don't make up a group of four, so nothing is decoded and no buffer is made.
    EXPECT_EQ(Call("buffer_base64_decode", {S("ab")}).val, -1);
    // The group before the star, "aGVs", gives "hel"; decoding stops at the star although valid
    // text follows it.
    const int32_t part = Handle(Call("buffer_base64_decode", {S("aGVs*bG8h")}));
    ASSERT_GE(part, 0);
    EXPECT_EQ(Bytes(Buffer_Get(part), 0, Buffer_Get(part)->m_size), "hel");
    const int32_t fixed = Create(4, BUFFER_FIXED);
    // The text decodes to the six bytes of "hello!", but from offset 2 only two fit, so "he" is
    // kept and the first two bytes stay zero.
    Call("buffer_base64_decode_ext", {R(fixed), S("aGVsbG8h"), R(2)});
    EXPECT_EQ(Bytes(Buffer_Get(fixed), 0, 4), std::string("\0\0he", 4)) << "a fixed buffer takes what fits";
}

TEST_F(BufferBuiltinsTest, CompressedBuffersKeepTheSourceTypeAndCorruptInputGivesMinusOne) {
    const int32_t b = Create(1000, BUFFER_FIXED, 4);
    // With alignment 4 each one-byte element lands on a multiple of 4 and the three bytes after it
    // are zeroed. The value 42 is the character '*'.
    Call("buffer_fill", {R(b), R(0), R(eBuffer_U8), R(42), R(-1)});
    const int32_t z = Handle(Call("buffer_compress", {R(b), R(0), R(-1)}));
    ASSERT_GE(z, 0);
    EXPECT_EQ(Buffer_Get(z)->m_type, BUFFER_FIXED);
    EXPECT_EQ(Buffer_Get(z)->m_alignment, 4);
    const int32_t back = Handle(Call("buffer_decompress", {R(z)}));
    ASSERT_GE(back, 0);
    EXPECT_EQ(Buffer_Get(back)->m_size, 1000);
    EXPECT_EQ(Bytes(Buffer_Get(back), 0, 1000), Bytes(Buffer_Get(b), 0, 1000));
    EXPECT_EQ(Bytes(Buffer_Get(back), 0, 5), std::string("*\0\0\0*", 5)) << "u8 elements at aligned offsets";
    // The source starts with 0x2A 0x00. The low four bits of a zlib stream's first byte must be 8,
    // and here they are 10, so the header is rejected.
    EXPECT_EQ(Call("buffer_decompress", {R(b)}).val, -1) << "not a zlib stream";
    EXPECT_EQ(Report("buffer_compress", {R(77), R(0), R(-1)}), "Error in buffer_compress(): Illegal Buffer Index");
    EXPECT_EQ(Report("buffer_decompress", {R(77)}), "Error in buffer_decompress(): Illegal Buffer Index");
}

// This fixture installs no vertex services, so even handle 0 finds no vertex buffer. The fixture
// further down installs a fake one.
TEST_F(BufferBuiltinsTest, SurfaceAndVertexBufferBuiltinsSayThereIsNone) {
    const int32_t b = Create(16, BUFFER_GROW);
    EXPECT_EQ(Report("buffer_get_surface", {R(b), R(3), R(0)}), "surface does not exist 3");
    EXPECT_EQ(Report("buffer_set_surface", {R(b), R(3), R(0)}), "surface does not exist 3");
    EXPECT_EQ(Report("buffer_create_from_vertex_buffer", {R(0), R(1), R(1)}),
              "buffer_create_from_vertex_buffer: Specified vertex buffer doesn't exist.");
    EXPECT_EQ(Report("buffer_copy_from_vertex_buffer", {R(0), R(0), R(1), R(b), R(0)}),
              "buffer_copy_from_vertex_buffer: Illegal Vertex Buffer Index");
}

}  // namespace

namespace {

// A vertex buffer of four 8-byte vertices, as graphics will hand it over.
const uint8_t kVertices[32] = {0, 1, 2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 15, 16, 17,
                               20, 21, 22, 23, 24, 25, 26, 27, 30, 31, 32, 33, 34, 35, 36, 37};
// Knows two handles for the same 32 bytes: 7 is an ordinary vertex buffer and 8 a frozen one. For
// other handles it answers false and leaves the output alone.
bool FakeView(int32_t vb, VertexBufferView* out) {
    if (vb != 7 && vb != 8) return false;
    *out = VertexBufferView{kVertices, 32, 4, 8, true, vb == 8};
    return true;
}

// Adds the fake vertex source on top of the buffer set-up. It is removed again before the base
// tears down, so tests of the plain fixture go on finding no vertex buffer.
class BufferVertexTest : public BufferBuiltinsTest {
protected:
    void SetUp() override {
        BufferBuiltinsTest::SetUp();
        const BufferVertexServices services{&FakeView};
        Buffer_SetVertexServices(&services);
    }
    void TearDown() override {
        Buffer_SetVertexServices(nullptr);
        BufferBuiltinsTest::TearDown();
    }
};

TEST_F(BufferVertexTest, VertexDataIsCopiedWholeOrFromAFirstVertexAndChecksComeInOrder) {
    const int32_t whole = Handle(Call("buffer_create_from_vertex_buffer", {R(7), R(BUFFER_FIXED), R(1)}));
    ASSERT_GE(whole, 0);
    EXPECT_EQ(Buffer_Get(whole)->m_size, 32);
    EXPECT_EQ(Bytes(Buffer_Get(whole), 8, 2), "\x0A\x0B");
    // Starts at vertex 2 and asks for 5, but only vertices 2 and 3 are left: 2 times 8 gives 16
    // bytes, the first of them 20.
    const int32_t part = Handle(Call("buffer_create_from_vertex_buffer_ext", {R(7), R(BUFFER_GROW), R(1), R(2), R(5)}));
    ASSERT_GE(part, 0);
    EXPECT_EQ(Buffer_Get(part)->m_size, 16) << "the count is cut to the vertices that exist";
    EXPECT_EQ(Buffer_Get(part)->m_data[0], 20);
    EXPECT_EQ(Report("buffer_create_from_vertex_buffer", {R(8), R(1), R(1)}),
              "buffer_create_from_vertex_buffer: Can't create buffer from frozen vertex buffer.");
    // Valid first vertices are 0 to 3, so 4 is the first one out of range.
    EXPECT_EQ(Report("buffer_create_from_vertex_buffer_ext", {R(7), R(1), R(1), R(4), R(1)}),
              "buffer_create_from_vertex_buffer_ext: Specified start vertex out of range.");
    EXPECT_EQ(Report("buffer_create_from_vertex_buffer_ext", {R(7), R(1), R(2000), R(0), R(1)}),
              "buffer_create_from_vertex_buffer_ext: Illegal alignment size");
    const int32_t ring = Create(12, BUFFER_WRAP);
    // Copies vertex 1 (bytes 10 to 17) to offset 8 of a 12-byte ring: 10 to 13 fill offsets 8 to
    // 11, and 14 to 17 go on at offset 0.
    Call("buffer_copy_from_vertex_buffer", {R(7), R(1), R(1), R(ring), R(8)});
    EXPECT_EQ(Bytes(Buffer_Get(ring), 8, 4), "\x0A\x0B\x0C\x0D");
    EXPECT_EQ(Buffer_Get(ring)->m_data[0], 14) << "a ring destination runs on from its start";
    EXPECT_EQ(Report("buffer_copy_from_vertex_buffer", {R(7), R(0), R(0), R(ring), R(0)}),
              "buffer_copy_from_vertex_buffer: Specified number of verts invalid.");
    EXPECT_EQ(Report("buffer_copy_from_vertex_buffer", {R(7), R(0), R(1), R(99), R(0)}),
              "buffer_copy_from_vertex_buffer: Illegal Destination Buffer Index");
}

}  // namespace
