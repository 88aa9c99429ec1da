/*
 * Checks RingBuffer's two edge cases through its public calls: how much a full buffer takes, and
 * whether bytes keep their order across the wrap.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "runner/audio/Audio_RingBuffer.h"

namespace {

TEST(AudioRingBuffer, HoldsOneByteLessThanItsSize) {
    RingBuffer ring(64000);
    std::vector<uint8_t> bytes(64000, 7);
    EXPECT_EQ(ring.Write(bytes.data(), bytes.size()), 63999u);
    EXPECT_EQ(ring.Write(bytes.data(), 1), 0u);
    uint8_t one = 0;
    EXPECT_EQ(ring.Read(&one, 1), 1u);
    // One byte was read, so just one of the ten fits: Write stores what it can and returns that
    // count.
    EXPECT_EQ(ring.Write(bytes.data(), 10), 1u);
}

TEST(AudioRingBuffer, WritesAndReadsAcrossTheEnd) {
    RingBuffer ring(20);
    std::vector<uint8_t> junk(15, 0), out(20, 0);
    ring.Write(junk.data(), 15);
    ring.Read(out.data(), 15);  // both indices now 5 bytes before the end
    std::vector<uint8_t> ten(10);
    std::iota(ten.begin(), ten.end(), uint8_t(1));
    EXPECT_EQ(ring.Write(ten.data(), 10), 10u);
    EXPECT_EQ(ring.Available(), 10u) << "counted across the end";
    EXPECT_EQ(ring.Read(out.data(), 100), 10u);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 10), ten);
    // Reading an empty buffer returns 0.
    EXPECT_EQ(ring.Read(out.data(), 100), 0u);
}

}  // namespace
