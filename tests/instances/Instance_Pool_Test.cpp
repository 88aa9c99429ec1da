// The block pool instance records come from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "runner/instances/Instance_Pool.h"
#include "tests/instances/Instance_TestSupport.h"

namespace {

// Small chunks, so that a handful of blocks crosses several of them.
constexpr size_t POOL_BLOCK_SIZE = 100;
// Blocks of 100 bytes are rounded up to 128, so one chunk holds 4096 / 128 = 32 of them.
constexpr size_t POOL_CHUNK_SIZE = 4096;

TEST(FixedBlockPool, BlocksAreWholeDistinctAndCutFromItsChunks) {
    FixedBlockPool pool(POOL_BLOCK_SIZE, POOL_CHUNK_SIZE);
    EXPECT_EQ(pool.BlockSize(), 128u) << "rounded up to a cache line";
    const size_t perChunk = POOL_CHUNK_SIZE / pool.BlockSize();
    std::vector<uint8_t*> blocks;
    // Three full chunks and one block more: 32 * 3 + 1 = 97 blocks, so the last one forces a
    // fourth chunk.
    for (size_t i = 0; i < perChunk * 3 + 1; ++i) {
        auto* block = static_cast<uint8_t*>(pool.Alloc());
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
        EXPECT_TRUE(pool.Contains(block));
        // The fill covers the rounded size, not just the 100 bytes asked for. With 97 blocks the
        // index fits in a byte, so each block gets its own value and an overlap shows up in the
        // check below.
        std::memset(block, int(i & 0xFF), pool.BlockSize());
        blocks.push_back(block);
    }
    EXPECT_EQ(pool.ChunkCount(), 4u);
    EXPECT_EQ(pool.BlocksInUse(), blocks.size());
    // Every block kept what was written over its whole size: none overlaps another.
    for (size_t i = 0; i < blocks.size(); ++i)
        for (size_t b = 0; b < pool.BlockSize(); ++b) ASSERT_EQ(blocks[i][b], uint8_t(i & 0xFF)) << i << "," << b;
    uint8_t outside = 0;
    EXPECT_FALSE(pool.Contains(&outside));
    for (uint8_t* block : blocks) pool.Free(block);
    // Freeing null must be accepted and must not lower the count, which is already back at zero
    // here.
    pool.Free(nullptr);
    EXPECT_EQ(pool.BlocksInUse(), 0u);
}

TEST(FixedBlockPool, FreedBlocksAreReusedNewestFirstBeforeAnyNewChunk) {
    FixedBlockPool pool(POOL_BLOCK_SIZE, POOL_CHUNK_SIZE);
    // Dividing by the rounded size matters: 4096 / 100 would give 40 and run into a second chunk
    // before the frees are tested.
    const size_t perChunk = POOL_CHUNK_SIZE / pool.BlockSize();
    std::vector<void*> blocks;
    for (size_t i = 0; i < perChunk; ++i) blocks.push_back(pool.Alloc());
    // Block 3 goes back first and block 7 last, so the next two allocations must return 7 and then
    // 3.
    pool.Free(blocks[3]);
    pool.Free(blocks[7]);
    EXPECT_EQ(pool.Alloc(), blocks[7]);
    EXPECT_EQ(pool.Alloc(), blocks[3]);
    EXPECT_EQ(pool.ChunkCount(), 1u);
    // The two reused blocks are still listed from the first loop, so only this new one is added.
    // It is the 33rd in use, and the final loop frees each block once.
    blocks.push_back(pool.Alloc());
    EXPECT_EQ(pool.ChunkCount(), 2u) << "a full chunk makes the next one";
    for (void* block : blocks) pool.Free(block);
}

// The collector's release thread frees instances while the main thread makes new ones.
TEST(FixedBlockPool, AllocationAndReleaseFromTwoThreadsLoseNoBlock) {
    FixedBlockPool pool(POOL_BLOCK_SIZE, POOL_CHUNK_SIZE);
    constexpr int ROUNDS = 2000;
    // Each round takes two blocks, gives one back and keeps the other, so frees and allocations
    // interleave across the threads. Each thread fills its own vector, which leaves the pool as
    // the only shared object.
    auto work = [&pool](std::vector<void*>* kept) {
        for (int i = 0; i < ROUNDS; ++i) {
            void* a = pool.Alloc();
            void* b = pool.Alloc();
            pool.Free(a);
            kept->push_back(b);
        }
    };
    std::vector<void*> first, second;
    std::thread other(work, &second);
    work(&first);
    // The join must come before the checks, since they read the other thread's vector and expect a
    // settled count.
    other.join();
    EXPECT_EQ(pool.BlocksInUse(), size_t(2 * ROUNDS));
    // A block handed to both threads, or twice to one, would collapse into one entry and leave the
    // set smaller than 4000.
    std::set<void*> distinct(first.begin(), first.end());
    distinct.insert(second.begin(), second.end());
    EXPECT_EQ(distinct.size(), size_t(2 * ROUNDS)) << "no block was handed out twice";
    for (void* block : distinct) pool.Free(block);
    EXPECT_EQ(pool.BlocksInUse(), 0u);
}

// The flags of the mapping that holds the address, as /proc/self/smaps lists them ("hg": advised
// for huge pages); empty when no mapping holds it.
std::string MappingFlags(const void* p) {
    FILE* smaps = std::fopen("/proc/self/smaps", "r");
    if (smaps == nullptr) return "";
    const auto at = reinterpret_cast<uintptr_t>(p);
    char line[512];
    bool inside = false;
    std::string flags;
    while (std::fgets(line, sizeof line, smaps) != nullptr) {
        unsigned long begin = 0, end = 0;
        // A mapping's header line starts with its address range, and its attribute lines follow. A
        // line such as "AnonHugePages:" yields at most one number, so it leaves the state as the
        // last header set it. The end address is exclusive.
        if (std::sscanf(line, "%lx-%lx ", &begin, &end) == 2) inside = at >= begin && at < end;
        else if (inside && std::strncmp(line, "VmFlags:", 8) == 0) flags = line + 8;
    }
    std::fclose(smaps);
    return flags;
}

// A game of few instances makes its records resident only as far as it uses them: the first
// chunk takes small pages; a pool that outgrows it asks for huge pages for the next.
TEST(FixedBlockPool, OnlyChunksAfterTheFirstAskForHugePages) {
    constexpr size_t HUGE_PAGE = size_t(2) << 20;
    // Each chunk holds two blocks of 1 MiB, so the third allocation is the first to come from a
    // second chunk.
    FixedBlockPool pool(HUGE_PAGE / 2, HUGE_PAGE);
    void* first = pool.Alloc();
    void* firstToo = pool.Alloc();
    void* second = pool.Alloc();
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(pool.ChunkCount(), 2u);
    EXPECT_EQ(MappingFlags(first).find(" hg"), std::string::npos) << MappingFlags(first);
    // A kernel without transparent huge pages has no such file and cannot set the flag, so the
    // second chunk is checked only where the file exists.
    if (std::FILE* thp = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r")) {
        std::fclose(thp);
        EXPECT_NE(MappingFlags(second).find(" hg"), std::string::npos) << MappingFlags(second);
    }
    for (void* block : {first, firstToo, second}) pool.Free(block);
}

TEST(FixedBlockPool, InstancePoolRefusesALargerRecord) {
    // A whole extra cache line keeps the request larger than the record even after rounding up to
    // 64 bytes.
    EXPECT_THROW(InstancePool_Alloc(sizeof(CInstance) + 64), std::bad_alloc);
}

class InstancePoolRecords : public InstanceObjectFixture {};

TEST_F(InstancePoolRecords, InstancesAreTakenFromThePoolAndGivenBack) {
#ifndef QN_MEMORY_MANAGER
    GTEST_SKIP() << "without the memory manager instances come from the heap, for the sanitizers";
#else
    // Counts are compared with this starting value, because the pool is shared and may already
    // hold other instances.
    const size_t before = InstancePool_BlocksInUse();
    auto* first = new CInstance(0, 0, 100001, 0, false);
    auto* second = new CInstance(0, 0, 100002, 0, false);
    EXPECT_EQ(InstancePool_BlocksInUse(), before + 2);
    first->FreeNow(false);
    EXPECT_EQ(InstancePool_BlocksInUse(), before + 1);
    auto* third = new CInstance(0, 0, 100003, 0, false);
    // From here on the old pointer serves only as an address to compare, as its instance is gone.
    EXPECT_EQ(static_cast<void*>(third), static_cast<void*>(first)) << "the freed record is reused";
    EXPECT_EQ(third->id, 100003);
    // The reused memory held an earlier instance, so leftover flags would show here.
    EXPECT_EQ(third->m_instanceFlags, uint32_t(INSTANCE_START_FLAGS)) << "the constructor set the whole record";
    second->FreeNow(false);
    third->FreeNow(false);
    EXPECT_EQ(InstancePool_BlocksInUse(), before);
#endif
}

}  // namespace
