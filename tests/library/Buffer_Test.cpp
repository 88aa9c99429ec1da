// IBuffer on its own: alignment and phase, the ends of each buffer type, typed reads, seeking,
// peek and poke, half floats, digests, fill, resize and the copies.
#include <cmath>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "tests/library/Buffer_TestSupport.h"

namespace {

// These tests mostly build buffers directly on the stack, outside the handle table, so they can
// look at the fields and return codes that the built-ins hide.
class BufferTest : public BufferFixture {};

RValue Num(double d) { return RValue_MakeReal(d); }

// A request that is no power of two goes up to the next one, 3 to 4 and 5 to 8, and 0 counts as 1.
// The address check matters because the alignment applies to the memory as well as to offsets.
TEST_F(BufferTest, AlignmentRoundsUpToAPowerOfTwoUpTo1024) {
    const struct { int32_t asked, got; } cases[] = {{0, 1}, {1, 1}, {3, 4}, {5, 8}, {512, 512}, {1024, 1024}};
    for (const auto& c : cases) {
        Buffer_Standard b(8, BUFFER_FIXED, c.asked);
        EXPECT_EQ(b.m_alignment, c.got) << c.asked;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b.m_data) % uintptr_t(c.got), 0u) << "data sits at an aligned address";
    }
}

TEST_F(BufferTest, AFixedBufferRefusesAWriteThatDoesNotFitAfterAligningThePosition) {
    Buffer_Standard b(4, BUFFER_FIXED, 4);
    RValue one = Num(1);
    EXPECT_EQ(b.Write(eBuffer_U8, &one), BUFFER_OK);
    // The position is 1 after the byte and is rounded up to 4, where a u32 would need bytes 4 to 7
    // of a 4-byte buffer. The used size stays at the one byte really written.
    EXPECT_EQ(b.Write(eBuffer_U32, &one), BUFFER_NO_ROOM);
    EXPECT_EQ(b.m_position, 4) << "the aligned position is kept although the write failed";
    EXPECT_EQ(b.m_usedSize, 1);
}

TEST_F(BufferTest, GrowBuffersDoubleUntilTheWriteFits) {
    RValue one = Num(1);
    // An empty buffer can't grow by doubling zero, so its first step is 4 bytes. Nine characters
    // then need 4, 8, 16, while a buffer that starts at 4 takes five characters after one
    // doubling.
    Buffer_Standard a(0, BUFFER_GROW, 1);
    EXPECT_EQ(a.Write(eBuffer_U8, &one), BUFFER_OK);
    EXPECT_EQ(a.m_size, 4);
    Buffer_Standard b(0, BUFFER_GROW, 1);
    RValue nine = S("ninechars");
    EXPECT_EQ(b.Write(eBuffer_Text, &nine), BUFFER_OK);
    EXPECT_EQ(b.m_size, 16);
    EXPECT_EQ(Bytes(&b, 0, 9), "ninechars");
    Buffer_Standard c(4, BUFFER_GROW, 1);
    RValue five = S("abcde");
    EXPECT_EQ(c.Write(eBuffer_Text, &five), BUFFER_OK);
    EXPECT_EQ(c.m_size, 8);
    // Text is written without a terminator: five characters use five bytes.
    EXPECT_EQ(c.m_usedSize, 5);
}

TEST_F(BufferTest, AWrapBufferKeepsAlignmentAlongTheStreamThroughTheRing) {
    Buffer_Standard b(6, BUFFER_WRAP, 4);
    RValue first = Num(0x11111111), second = Num(0x44332211), third = Num(0x0A0B0C0D);
    ASSERT_EQ(b.Write(eBuffer_U32, &first), BUFFER_OK);
    // Starts at offset 4 of a 6-byte ring, so its low bytes 0x11 and 0x22 fill offsets 4 and 5 and
    // the rest continues at 0 and 1.
    ASSERT_EQ(b.Write(eBuffer_U32, &second), BUFFER_OK);
    EXPECT_EQ(uint8_t(b.m_data[4]), 0x11);
    EXPECT_EQ(uint8_t(b.m_data[5]), 0x22);
    EXPECT_EQ(uint8_t(b.m_data[0]), 0x33);
    EXPECT_EQ(uint8_t(b.m_data[1]), 0x44);
    EXPECT_EQ(b.m_position, 2);
    // Alignment is judged on position plus phase. One lap of 6 bytes leaves 6 mod 4 = 2, and 2 + 2
    // is a multiple of 4, so the third write needs no padding. Without the phase, position 2 would
    // be rounded up to 4.
    EXPECT_EQ(b.m_phase, 2);
    ASSERT_EQ(b.Write(eBuffer_U32, &third), BUFFER_OK);
    EXPECT_EQ(uint8_t(b.m_data[2]), 0x0D) << "stream offset 8 is ring offset 2";
    EXPECT_EQ(uint8_t(b.m_data[5]), 0x0A);
}

TEST_F(BufferTest, ReadsGiveTheKindOfTheirDataType) {
    Buffer_Standard b(16, BUFFER_FIXED, 1);
    RValue big = Num(4000000000.0), yes = Num(1), f = Num(0.5);
    b.Write(eBuffer_U32, &big);
    b.Write(eBuffer_Bool, &yes);
    b.Write(eBuffer_F32, &f);
    b.Seek(BUFFER_SEEK_START, 0);
    HeldValue r;
    b.Read(eBuffer_U32, &r.value);
    // 4000000000 is above the largest signed 32-bit integer, so a u32 comes back as a 64-bit one.
    EXPECT_EQ(RValue_Kind(&r.value), VALUE_INT64);
    EXPECT_EQ(r.value.v64, 4000000000LL);
    b.Read(eBuffer_Bool, &r.value);
    EXPECT_EQ(RValue_Kind(&r.value), VALUE_INT32);
    EXPECT_EQ(r.value.v32, 1);
    b.Read(eBuffer_F32, &r.value);
    EXPECT_EQ(RValue_Kind(&r.value), VALUE_REAL);
    EXPECT_EQ(r.value.val, 0.5);

    Buffer_Fast fast(2, BUFFER_FAST, 1);
    RValue v = Num(200);
    EXPECT_EQ(fast.Write(eBuffer_U8, &v), BUFFER_OK);
    // A fast buffer takes only u8 and names any other type's refusal with its own code. Its reads
    // also differ in giving a real.
    EXPECT_EQ(fast.Write(eBuffer_S32, &v), BUFFER_FAST_ONLY_U8);
    fast.Seek(BUFFER_SEEK_START, 0);
    fast.Read(eBuffer_U8, &r.value);
    EXPECT_EQ(RValue_Kind(&r.value), VALUE_REAL);
    EXPECT_EQ(r.value.val, 200);
}

TEST_F(BufferTest, AStringWithoutTerminatorEndsAtTheDataAndTheNextReadFails) {
    Buffer_Standard b(4, BUFFER_FIXED, 1);
    // Copying straight into the data leaves the used size at 0, so the reads below succeed only
    // because they are bounded by the buffer's size.
    std::memcpy(b.m_data, "abcd", 4);
    b.Seek(BUFFER_SEEK_START, 3);
    HeldValue r;
    EXPECT_EQ(b.Read(eBuffer_String, &r.value), BUFFER_OK);
    EXPECT_EQ(TextOf(r.value), "d");
    // The position moves on by the text and one terminator, even though none was there: 3 + 1 + 1
    // = 5, one past the 4-byte buffer.
    EXPECT_EQ(b.m_position, 5);
    EXPECT_EQ(b.Read(eBuffer_U8, &r.value), BUFFER_BAD_TYPE);
    // The failure is told twice, by the return code and by a marker value stored in the result.
    EXPECT_EQ(r.value.val, BUFFER_READ_PAST_END);
}

TEST_F(BufferTest, SeekingFromTheEndCountsBackAndStopsAtZero) {
    Buffer_Standard b(10, BUFFER_FIXED, 1);
    EXPECT_EQ(b.Seek(BUFFER_SEEK_END, 0), 10);
    EXPECT_EQ(b.Seek(BUFFER_SEEK_END, 3), 7);
    EXPECT_EQ(b.Seek(BUFFER_SEEK_END, 50), 0);
    EXPECT_EQ(b.Seek(BUFFER_SEEK_START, -5), 0);
    // The seek before it left the position at 0, so this lands exactly on the largest 32-bit
    // integer. The write that follows must see that there is no room without adding its size in 32
    // bits.
    EXPECT_EQ(b.Seek(BUFFER_SEEK_RELATIVE, 2147483647), 2147483647) << "no upper bound, and no overflow";
    RValue one = Num(1);
    EXPECT_EQ(b.Write(eBuffer_U8, &one), BUFFER_NO_ROOM);
    Buffer_Standard ring(6, BUFFER_WRAP, 1);
    EXPECT_EQ(ring.Seek(BUFFER_SEEK_RELATIVE, -1), 5);
    // From 5, moving 14 gives 19, and 19 mod 6 is 1.
    EXPECT_EQ(ring.Seek(BUFFER_SEEK_RELATIVE, 14), 1);
}

TEST_F(BufferTest, PokeNeverGrowsAndWrapsOnlyOnARing) {
    RValue v = Num(0xBBAA);
    Buffer_Standard fixed(4, BUFFER_FIXED, 1);
    // The two bytes would go to offsets 3 and 4, and 4 is outside. Nothing is written, not even
    // the half that fits, and no code is returned.
    fixed.Poke(3, eBuffer_U16, &v);
    EXPECT_EQ(Bytes(&fixed, 0, 4), std::string(4, '\0'));
    EXPECT_EQ(fixed.m_usedSize, 0);
    Buffer_Standard grow(4, BUFFER_GROW, 1);
    grow.Poke(3, eBuffer_U16, &v);
    EXPECT_EQ(grow.m_size, 4);
    Buffer_Standard ring(4, BUFFER_WRAP, 1);
    ring.Poke(3, eBuffer_U16, &v);
    EXPECT_EQ(uint8_t(ring.m_data[3]), 0xAA);
    EXPECT_EQ(uint8_t(ring.m_data[0]), 0xBB);
    HeldValue r;
    ring.Peek(3, eBuffer_U16, &r.value);
    EXPECT_EQ(r.value.v32, 0xBBAA);
    HeldValue untouched;
    // An offset that is negative or too near the end leaves the result as it was, so the caller
    // must give it a starting value.
    fixed.Peek(-1, eBuffer_U8, &untouched.value);
    fixed.Peek(3, eBuffer_U16, &untouched.value);
    EXPECT_EQ(RValue_Kind(&untouched.value), VALUE_UNDEFINED);
}

TEST_F(BufferTest, AMissingTextIsWrittenAsTheCharacterFour) {
    Buffer_Standard b(4, BUFFER_FIXED, 1);
    // A null text becomes one byte of value 4 and a terminator, so it reads back as a
    // one-character string.
    EXPECT_EQ(b.WriteString(nullptr), BUFFER_OK);
    EXPECT_EQ(Bytes(&b, 0, 2), std::string("\x04\0", 2));
    b.Seek(BUFFER_SEEK_START, 0);
    char* text = b.ReadString();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "\x04");
    // ReadString hands over memory that the caller has to free.
    QN_FREE(text);
    EXPECT_EQ(RValue_Kind(&b.m_scratch), VALUE_UNDEFINED);
}

TEST_F(BufferTest, HalfFloatsRoundHalfAwayFromZeroAndSaturateToInfinity) {
    // 1.00048828125 lies exactly between the halves 0x3C00 and 0x3C01; rounding to even would pick
    // the lower one. 65520 is the midpoint above the largest finite half, 65504, so it becomes
    // infinity while 65519 does not. The last entry is the smallest normal half, 2^-14.
    const struct { double value; uint16_t half; } cases[] = {
        {1.00048828125, 0x3C01}, {65519, 0x7BFF}, {65520, 0x7C00}, {70000, 0x7C00}, {1e-14, 0x0000},
        {6e-08, 0x0001},         {-2, 0xC000},    {0.5, 0x3800},   {-1e-14, 0x8000}, {6.103515625e-05, 0x0400},
    };
    for (const auto& c : cases) EXPECT_EQ(Float_ToHalf(c.value), c.half) << c.value;
    EXPECT_EQ(Float_ToHalf(INFINITY), 0x7C00);
    EXPECT_EQ(Float_ToHalf(-INFINITY), 0xFC00);
    // The mask drops the sign bit, so a NaN of either sign passes.
    EXPECT_EQ(Float_ToHalf(NAN) & 0x7FFF, 0x7E00);
    // Covers every non-negative finite half, subnormals included, because the patterns from 0x7C00
    // on are infinity and NaN.
    for (uint32_t h = 0; h < 0x7C00; ++h) ASSERT_EQ(Float_ToHalf(Half_ToFloat(uint16_t(h))), h) << h;
    EXPECT_TRUE(std::isinf(Half_ToFloat(0x7C00)));
    EXPECT_TRUE(std::isnan(Half_ToFloat(0x7E00)));
}

TEST_F(BufferTest, DigestsCoverTheDataRegionAndRunOnAroundARing) {
    Buffer_Standard b(3, BUFFER_FIXED, 1);
    std::memcpy(b.m_data, "abc", 3);
    HeldValue r;
    b.CRC32(&r.value, 0, -1);
    // The usual CRC-32 of "abc" is 891568578; this is its complement, because the final inversion
    // is left out. For the same reason the empty buffer below gives the untouched start value
    // 0xFFFFFFFF.
    EXPECT_EQ(r.value.val, 3403398717.0);
    b.MD5(&r.value, 0, -1);
    EXPECT_EQ(TextOf(r.value), "900150983cd24fb0d6963f7d28e17f72");
    b.SHA1(&r.value, 0, -1);
    EXPECT_EQ(TextOf(r.value), "a9993e364706816aba3e25717850c26c9cd0d89d");
    Buffer_Standard ring(3, BUFFER_WRAP, 1);
    std::memcpy(ring.m_data, "cab", 3);
    ring.CRC32(&r.value, 1, 3);
    EXPECT_EQ(r.value.val, 3403398717.0) << "a b then c from the start";
    Buffer_Standard empty(0, BUFFER_GROW, 1);
    empty.CRC32(&r.value, 0, -1);
    EXPECT_EQ(r.value.val, 4294967295.0);
}

TEST_F(BufferTest, FillLaysAlignedElementsAndZeroesWhatDoesNotHoldOne) {
    Buffer_Standard b(10, BUFFER_FIXED, 1);
    // A non-zero background tells bytes that Fill zeroed from bytes it left alone.
    std::memset(b.m_data, 0x55, 10);
    RValue v = Num(0x01020304);
    // Elements go to offsets 0 and 4, low byte first; the two bytes left at 8 can't hold a third
    // and are zeroed.
    b.Fill(0, -1, eBuffer_U32, &v);
    EXPECT_EQ(Bytes(&b, 0, 10), std::string("\x04\x03\x02\x01\x04\x03\x02\x01\0\0", 10));
    EXPECT_EQ(b.m_usedSize, 10);
    Buffer_Standard aligned(8, BUFFER_FIXED, 4);
    std::memset(aligned.m_data, 0x55, 8);
    RValue one = Num(1);
    // Covers offsets 1 to 7. The first aligned offset is 4, so 1 to 3 are zeroed, the u16 sits at
    // 4 and 5, and 6 and 7 are zeroed. Byte 0 is outside and keeps 0x55.
    aligned.Fill(1, 7, eBuffer_U16, &one);
    EXPECT_EQ(Bytes(&aligned, 0, 8), std::string("\x55\0\0\0\x01\0\0\0", 8));
    EXPECT_EQ(aligned.m_position, 0);
}

TEST_F(BufferTest, ResizeKeepsTheFirstBytesAndPullsThePositionBack) {
    Buffer_Standard b(8, BUFFER_FIXED, 1);
    std::memcpy(b.m_data, "abcdefgh", 8);
    b.m_usedSize = 8;
    b.Seek(BUFFER_SEEK_START, 6);
    EXPECT_EQ(b.Resize(4), 4);
    // A position beyond the new end goes to the start, not to the new end.
    EXPECT_EQ(b.m_position, 0);
    EXPECT_EQ(Bytes(&b, 0, 4), "abcd");
    // The answer is the number of bytes carried over, 4, not the new size; the two added bytes are
    // zero.
    EXPECT_EQ(b.Resize(6), 4);
    EXPECT_EQ(Bytes(&b, 4, 2), std::string(2, '\0'));
}

TEST_F(BufferTest, CopiesClampToTheDestinationGrowOrWrap) {
    const char source[] = "0123456789";
    Buffer_Standard fixed(4, BUFFER_FIXED, 1);
    // The size -1 means the rest of the source, 8 bytes from offset 2, but only 3 fit after offset
    // 1. The answer 4 is the offset just past the last byte copied.
    EXPECT_EQ(IBuffer_CopyFromMemory(&fixed, source, 10, 2, -1, 1, true, false, false), 4);
    // The literal is split because "\0234" in one piece would be read as the octal escape \023
    // followed by 4.
    EXPECT_EQ(Bytes(&fixed, 0, 4), std::string("\0" "234", 4));
    EXPECT_EQ(IBuffer_CopyFromMemory(&fixed, source, 10, 0, 3, 4, false, false, false), -1);
    Buffer_Standard grow(2, BUFFER_GROW, 1);
    IBuffer_CopyFromMemory(&grow, source, 10, 0, 5, 3, true, false, false);
    EXPECT_EQ(grow.m_size, 8);
    EXPECT_EQ(Bytes(&grow, 3, 5), "01234");
    Buffer_Standard ring(4, BUFFER_WRAP, 1);
    EXPECT_EQ(IBuffer_CopyFromMemory(&ring, source, 10, 0, 6, 2, false, true, false), 4);
    EXPECT_EQ(Bytes(&ring, 0, 4), "2345") << "0 1 at 2 3, then 2 3 4 5 around again";
    Buffer_Standard self(6, BUFFER_GROW, 1);
    std::memcpy(self.m_data, "abcdef", 6);
    // Source and destination overlap and the buffer has to grow during the copy, so the original
    // "ef" must survive being overwritten. The size becomes exactly 4 + 6 = 10.
    self.Copy(0, 6, &self, 4);
    EXPECT_EQ(self.m_size, 10);
    EXPECT_EQ(Bytes(&self, 0, 10), "abcdabcdef");
}

TEST_F(BufferTest, CompressAndDecompressRoundTripAndRefuseACorruptStream) {
    Buffer_Standard b(4096, BUFFER_FIXED, 1);
    for (int i = 0; i < 4096; ++i) b.m_data[i] = uint8_t(i % 7);
    b.m_usedSize = 4096;
    uint32_t packedLength = 0;
    uint8_t* packed = b.Compress(0, -1, &packedLength);
    ASSERT_NE(packed, nullptr);
    EXPECT_LT(packedLength, 4096u);
    Buffer_Standard z(packed, int32_t(packedLength), BUFFER_FIXED, 1, true);
    // Decompress reads as many bytes as the used size says, so it must be set by hand for data
    // that was not written through the buffer.
    z.m_usedSize = z.m_size;
    uint32_t length = 0;
    uint8_t* plain = z.Decompress(&length);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(length, 4096u);
    EXPECT_EQ(std::memcmp(plain, b.m_data, 4096), 0);
    QN_FREE(plain);

    // Halving the used size cuts the stream short without touching its bytes. Error -5 is zlib's
    // Z_BUF_ERROR, raised when input runs out before the stream ends.
    z.m_usedSize = int32_t(packedLength / 2);
    EXPECT_EQ(z.Decompress(&length), nullptr) << "a truncated stream";
    EXPECT_NE(DebugText().find("inflate failed with error:-5"), std::string::npos) << DebugText();
    z.m_usedSize = z.m_size;
    // Bytes 0 and 1 are the zlib header and stay intact, so the failure comes from the compressed
    // data behind it.
    z.m_data[2] ^= 0xFF;
    z.m_data[3] ^= 0xFF;
    EXPECT_EQ(z.Decompress(&length), nullptr) << "corrupt data";
    Buffer_Standard empty(0, BUFFER_GROW, 1);
    EXPECT_EQ(empty.Compress(0, -1, &length), nullptr);
    EXPECT_EQ(empty.Decompress(&length), nullptr);
}

TEST_F(BufferTest, AnEmptyRingHoldsNothingAndEveryOperationLeavesIt) {
    // Ring offsets are taken modulo the size, which would divide by zero here, so each operation
    // has to catch the empty ring first.
    Buffer_Standard ring(0, BUFFER_WRAP, 4);
    RValue one = Num(1);
    HeldValue r;
    EXPECT_EQ(ring.Write(eBuffer_U32, &one), BUFFER_NO_ROOM);
    EXPECT_EQ(ring.Read(eBuffer_U32, &r.value), BUFFER_BAD_TYPE);
    EXPECT_EQ(ring.Seek(BUFFER_SEEK_RELATIVE, -3), 0);
    ring.Poke(0, eBuffer_U8, &one);
    ring.Fill(0, -1, eBuffer_U8, &one);
    EXPECT_EQ(ring.m_usedSize, 0);
}

}  // namespace
