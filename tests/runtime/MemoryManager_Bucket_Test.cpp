#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "runner/runtime/memory/MemoryManager_Bucket.h"
#include "tests/runtime/MemoryManager_TestSupport.h"

namespace {

// A small private pool: 4096-byte payload pages of 64-byte blocks, 63 blocks to a page.
using SmallBucket = CBucket<64, 4096, false>;

// Pools never give pages back; a test's own pool hands them back here so nothing leaks.
template <typename Bucket>
void ReleasePages(Bucket& bucket) {
    void* page = bucket.m_pages;
    while (page != nullptr) {
        void* previous = *static_cast<void**>(page);
        MemoryManager_Free(page);
        page = previous;
    }
    bucket.Reset();
}

}  // namespace

TEST_F(MemoryManagerTest, BucketHandsOutItsNewestPageFromTheTopDown) {
    SmallBucket bucket;
    EXPECT_EQ(bucket.BlocksPerPage(), 63u);
    auto* first = static_cast<uint8_t*>(bucket.Alloc());
    auto* second = static_cast<uint8_t*>(bucket.Alloc());
    const auto* page = static_cast<const uint8_t*>(bucket.m_pages);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(static_cast<const void* const*>(bucket.m_pages)[1], &bucket);
    EXPECT_EQ(second + 64, first);
    EXPECT_EQ(Address(first) % 64, 0u);
    EXPECT_LE(first + 64, page + bucket.PageBytes());
    EXPECT_TRUE(AllBytesAre(first + 8, 56, 0x78));  // blocks are filled as they first leave their page
    EXPECT_EQ(bucket.UsedCount(), 2);
    EXPECT_EQ(bucket.FreeCount(), 61);
    // A block given back comes out first; after it the page goes on downwards to its lowest block.
    bucket.Release(second);
    EXPECT_EQ(bucket.Alloc(), second);
    uint8_t* previous = second;
    for (int i = 2; i < 63; ++i) {
        auto* next = static_cast<uint8_t*>(bucket.Alloc());
        EXPECT_EQ(next + 64, previous) << i;
        previous = next;
    }
    EXPECT_GE(previous, page + 16);
    EXPECT_EQ(bucket.FreeCount(), 0);
    EXPECT_EQ(bucket.m_pages, page);  // no second page before the first is used up
    ReleasePages(bucket);
}

// A block is written only once it is handed out: the rest of a new page stays as the system gave
// it (untouched memory, which costs nothing until it is used).
TEST_F(MemoryManagerTest, BucketWritesOnlyTheBlocksItHandsOut) {
    CBucket<512, 0x200000, false> bucket;
    auto* first = static_cast<uint8_t*>(bucket.Alloc());
    const auto page = Address(bucket.m_pages);
    const auto* lowest = reinterpret_cast<const uint8_t*>((page + 16 + 512) & ~uintptr_t{511});
    EXPECT_EQ(first, lowest + 512 * (bucket.BlocksPerPage() - 1));
    EXPECT_TRUE(AllBytesAre(first + 8, 504, 0x78));
#if defined(QN_ADDRESS_SANITIZER)
    EXPECT_TRUE(__asan_address_is_poisoned(lowest + 8));  // closed as free blocks are
#else
    EXPECT_FALSE(AllBytesAre(lowest + 8, 504, 0x78));
#endif
    EXPECT_EQ(bucket.FreeCount(), int32_t(bucket.BlocksPerPage()) - 1);
    ReleasePages(bucket);
}

TEST_F(MemoryManagerTest, BucketGrowsByWholePagesAndRefusesForeignBlocks) {
    SmallBucket bucket;
    std::vector<void*> blocks;
    for (int i = 0; i < 64; ++i) blocks.push_back(bucket.Alloc());
    const void* newest = bucket.m_pages;
    EXPECT_NE(*static_cast<void* const*>(newest), nullptr);  // a second page, linked to the first
    EXPECT_EQ(bucket.UsedCount(), 64);
    EXPECT_EQ(bucket.FreeCount(), 62);

    void* foreign = std::malloc(64);
    EXPECT_FALSE(bucket.Release(foreign));
    EXPECT_FALSE(bucket.Release(static_cast<uint8_t*>(blocks[0]) + 8));
    std::free(foreign);
    for (void* block : blocks) EXPECT_TRUE(bucket.Release(block));
    EXPECT_EQ(bucket.UsedCount(), 0);
    EXPECT_EQ(bucket.FreeCount(), 126);
    EXPECT_EQ(bucket.FreeBytes(), 126u * 64);
    bucket.Check();
    EXPECT_EQ(bucket.Alloc(), blocks.back());  // last released, first handed out
    ReleasePages(bucket);
}

TEST_F(MemoryManagerDeathTest, BucketCheckStopsOnAStrayFreeBlock) {
    SmallBucket bucket;
    void* block = bucket.Alloc();
    bucket.Release(block);
    alignas(64) static void* stray[8] = {};
    bucket.m_freeHead = stray;
    EXPECT_DEATH(bucket.Check(), "stray block");
    bucket.m_freeHead = block;
    ReleasePages(bucket);
}

TEST_F(MemoryManagerTest, PoolBytesCountTheInterpretersStackBlocks) {
    CStackBlockBucket& stack = MemoryManager_StackBlockPool();
    EXPECT_EQ(stack.BlockSize(), 0x8000u);
    EXPECT_EQ(MemoryManager_ValueSlotPool().BlockSize(), 16u);
    int32_t freeBefore = stack.FreeCount();
    uint64_t bytesBefore = MemoryManager_PoolBytes();
    void* block = stack.Alloc();
    uint64_t bytesAfter = MemoryManager_PoolBytes();
    EXPECT_EQ(Address(block) % 0x8000, 0u);
    EXPECT_FALSE(MemoryManager_IsPoolBlock(block));  // private pools stay out of the page table
    EXPECT_EQ(static_cast<int64_t>(bytesAfter - bytesBefore), (stack.FreeCount() - freeBefore) * int64_t{0x8000});
    EXPECT_TRUE(stack.Release(block));
}

TEST_F(MemoryManagerTest, PoolsPassTheirConsistencyCheck) {
    std::vector<void*> blocks;
    for (uint64_t size = 1; size <= 512; size += 7) blocks.push_back(MemoryManager_Alloc(size, __FILE__, __LINE__, false));
    for (size_t i = 0; i < blocks.size(); i += 2) MemoryManager_Free(blocks[i]);
    MemoryManager_CheckPools();
    for (size_t i = 1; i < blocks.size(); i += 2) MemoryManager_Free(blocks[i]);
    MemoryManager_CheckPools();
}
