/*
 * Checks how a byte buffer picks its capacity, keeps its contents while growing and refuses
 * impossible requests; the caller reserves first, then writes and raises the used count itself,
 * and releases at the end.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "runner/library/buffers/ByteBuffer.h"

TEST(ByteBufferTest, GrowsByHalfAgainOrToFitAndKeepsTheBytes) {
    ByteBuffer buffer;
    ASSERT_TRUE(ByteBuffer_Reserve(&buffer, 10));
    EXPECT_EQ(buffer.capacity, 15u);  // 3/2 of the extra size when empty
    std::memcpy(buffer.data, "0123456789", 10);
    buffer.used = 10;
    ASSERT_TRUE(ByteBuffer_Reserve(&buffer, 5));
    EXPECT_EQ(buffer.capacity, 15u);  // fits: unchanged
    ASSERT_TRUE(ByteBuffer_Reserve(&buffer, 6));
    EXPECT_EQ(buffer.capacity, 22u);  // 3/2 of 15
    EXPECT_EQ(std::memcmp(buffer.data, "0123456789", 10), 0);
    ASSERT_TRUE(ByteBuffer_Reserve(&buffer, 100));
    EXPECT_EQ(buffer.capacity, 165u);  // 3/2 of 10 + 100, since 33 is too small
    EXPECT_EQ(std::memcmp(buffer.data, "0123456789", 10), 0);
    ByteBuffer_Release(&buffer);
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_EQ(buffer.capacity, 0u);
}

TEST(ByteBufferTest, RefusesSizesThatWouldOverflow) {
    ByteBuffer buffer;
    ASSERT_TRUE(ByteBuffer_Reserve(&buffer, 4));
    buffer.used = 4;
    // Added to the 4 bytes used, this wraps around 64 bits to 1.
    EXPECT_FALSE(ByteBuffer_Reserve(&buffer, UINT64_MAX - 2));
    // Here the sum still fits, but half as much again does not.
    EXPECT_FALSE(ByteBuffer_Reserve(&buffer, UINT64_MAX / 3 * 2));
    EXPECT_EQ(buffer.capacity, 6u);
    ByteBuffer_Release(&buffer);
}
