/*
 * Checks a byte stream held in memory: numbers and texts written at a moving position, reads, hex
 * conversion and zlib inflation. One position serves reads and writes, so the tests seek before
 * they read back what they wrote. GetSize gives the capacity, which can exceed what was written,
 * and several expectations depend on that difference. Texts and streams that the calls return
 * belong to the caller, which frees them.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/library/buffers/Stream_Memory.h"
#include "runner/runtime/memory/MemoryManager.h"

namespace {
std::string HexOf(const MemoryStream& s) {
    char* text = s.ToHex();
    std::string out = text != nullptr ? text : "<none>";
    QN_FREE(text);
    return out;
}
}  // namespace

TEST(MemoryStream, WritesLittleEndianNumbersAndLengthPrefixedTexts) {
    MemoryStream s(0);
    s.WriteInt32(303);
    s.WriteString("ab");
    // The position is 4 + 4 + 2 bytes, while the capacity grew from 4 to 8 to 16. In the hex
    // below, 303 is 0x12F and so starts with 2F01.
    EXPECT_EQ(s.Position(), 10);
    EXPECT_EQ(s.GetSize(), 16);
    EXPECT_EQ(HexOf(s), "2F010000020000006162");
}

// A pair is taken whole or not at all: "abc" gives AB and drops the c, and "0aFg12" ends at Fg
// without going on to the valid 12.
TEST(MemoryStream, FromHexStopsAtTheFirstPairThatIsNotHexadecimal) {
    struct Case {
        const char* text;
        std::vector<uint8_t> bytes;
    } cases[] = {{"0aFf", {0x0A, 0xFF}}, {"0aFg12", {0x0A}}, {"abc", {0xAB}}, {"zz", {}}};
    for (const Case& c : cases) {
        MemoryStream s(4);
        s.FromHex(c.text);
        ASSERT_EQ(s.GetSize(), int64_t(c.bytes.size())) << c.text;
        // The data pointers may be null when there are no bytes, and memcmp must not be given one
        // even for length 0.
        if (!c.bytes.empty()) {
            EXPECT_EQ(std::memcmp(s.Data(), c.bytes.data(), c.bytes.size()), 0) << c.text;
        }
        EXPECT_EQ(s.Position(), 0);
    }
}

TEST(MemoryStream, ToHexOfNothingWrittenGivesNoText) {
    MemoryStream s(32);
    EXPECT_EQ(s.ToHex(), nullptr);
}

TEST(MemoryStream, GrowsToTwiceTheCapacityOrWhatTheWriteNeeds) {
    const uint8_t bytes[5] = {1, 2, 3, 4, 5};
    MemoryStream a(4), b(4);
    // From capacity 4 at position 4, five bytes need 9, more than twice the capacity, while one
    // byte needs only 5 and gets the doubled 8.
    a.Seek(4, 0);
    b.Seek(4, 0);
    a.Write(bytes, 5);
    b.Write(bytes, 1);
    EXPECT_EQ(a.GetSize(), 9);
    EXPECT_EQ(b.GetSize(), 8);
    EXPECT_EQ(a.Write(bytes, 0), 0);
    EXPECT_EQ(a.Write(nullptr, 3), 0);
}

TEST(MemoryStream, ReadsPastTheEndGiveZeroAndStayInside) {
    MemoryStream s(0);
    s.WriteInt32(7);
    EXPECT_EQ(s.Seek(0, 2), s.GetSize());
    EXPECT_EQ(s.ReadInt32(), 0);
    EXPECT_EQ(s.ReadDouble(), 0.0);
    EXPECT_EQ(s.ReadString(), nullptr);
    EXPECT_EQ(s.Seek(-100, 0), 0) << "a seek before the start stops at the start";
    EXPECT_EQ(s.Seek(5, 7), 0) << "an unknown base changes nothing";
    // Two bytes left: a four-byte field does not fit and reads 0.
    s.Seek(2, 0);
    EXPECT_EQ(s.ReadInt32(), 0);
}

TEST(MemoryStream, ReadStringTakesOnlyTheBytesThatAreThere) {
    MemoryStream s(0);
    s.WriteInt32(5);
    s.Write("xyz", 3);
    // The first stream has grown to 8 bytes, one more than was written. Copying the seven into a
    // stream of exactly that capacity makes the promised length of 5 run into the real end.
    MemoryStream exact(7);
    exact.Write(s.Data(), 7);
    exact.Seek(0, 0);
    char* text = exact.ReadString();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "xyz");
    EXPECT_EQ(exact.Position(), exact.GetSize());
    QN_FREE(text);
}

namespace {
std::vector<uint8_t> Compress(const std::string& text) {
    uLongf size = compressBound(uLong(text.size()));
    std::vector<uint8_t> out(size);
    compress(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()));
    out.resize(size);
    return out;
}
}  // namespace

TEST(MemoryStream, ZDecompressInflatesALengthPrefixedBlockAndMovesPastIt) {
    std::string text;
    // The text comes to 58890 bytes.
    for (int i = 0; i < 5000; ++i) text += "quennet " + std::to_string(i);  // more than one 16 KiB chunk
    const std::vector<uint8_t> block = Compress(text);
    MemoryStream source(0);
    source.WriteInt32(int32_t(block.size()));
    source.Write(block.data(), int64_t(block.size()));
    source.WriteInt32(99);
    source.Seek(0, 0);
    MemoryStream* inflated = ZDecompressStream(&source);
    ASSERT_NE(inflated, nullptr);
    EXPECT_EQ(inflated->Position(), 0);
    ASSERT_GE(inflated->GetSize(), int64_t(text.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(inflated->Data()), text.size()), text);
    EXPECT_EQ(source.ReadInt32(), 99) << "the source continues after the block";
    delete inflated;
}

TEST(MemoryStream, InflateRefusesCorruptAndTruncatedData) {
    std::vector<uint8_t> block = Compress("some text that compresses, some text that compresses");
    MemoryStream truncated(0);
    truncated.Write(block.data(), int64_t(block.size() / 2));
    truncated.Seek(0, 0);
    MemoryStream target(0);
    EXPECT_EQ(truncated.Inflate(&target), STREAM_INFLATE_DATA_ERROR);

    // The two zlib header bytes stay intact, so the damage lies in the compressed data itself.
    block[2] ^= 0xFF;
    block[3] ^= 0xFF;
    MemoryStream corrupt(0);
    corrupt.Write(block.data(), int64_t(block.size()));
    corrupt.Seek(0, 0);
    EXPECT_EQ(corrupt.Inflate(&target), STREAM_INFLATE_DATA_ERROR);

    MemoryStream source(0);
    source.WriteInt32(4);
    // The bytes are stored as 78 56 34 12, and 0x7856 is not a multiple of 31, as a zlib header
    // has to be.
    source.WriteInt32(0x12345678);
    source.Seek(0, 0);
    EXPECT_EQ(ZDecompressStream(&source), nullptr);
}
