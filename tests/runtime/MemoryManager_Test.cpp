#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <thread>
#include <vector>

#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/memory/MemoryManager_Bucket.h"
#include "tests/runtime/MemoryManager_TestSupport.h"

TEST_F(MemoryManagerTest, ZeroSizeGivesNullAndNullFreeIsHarmless) {
    EXPECT_EQ(MemoryManager_Alloc(0, __FILE__, __LINE__, false), nullptr);
    EXPECT_EQ(MemoryManager_Alloc(0, __FILE__, __LINE__, true), nullptr);
    EXPECT_EQ(MemoryManager_AllocAligned(0, 64, __FILE__, __LINE__, false), nullptr);
    MemoryManager_Free(nullptr);
    EXPECT_FALSE(MemoryManager_IsOwnBlock(nullptr));
}

// Sizes up to 512 and exactly 16384 come from pools whose blocks are aligned to the class size;
// everything else is a header block.
TEST_F(MemoryManagerTest, SizeDecidesBetweenPoolAndHeaderBlock) {
    struct Case {
        uint64_t size;
        uint64_t poolClass;  // 0: header block
    };
    const Case cases[] = {{1, 8},     {8, 8},     {9, 16},   {16, 16},  {17, 32},   {33, 64},
                          {100, 128}, {129, 256}, {257, 512}, {512, 512}, {513, 0},  {4096, 0},
                          {16383, 0}, {16384, 16384},         {16385, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        void* p = MemoryManager_Alloc(c.size, __FILE__, __LINE__, false);
        ASSERT_NE(p, nullptr);
        // Only header blocks are the manager's own in the sense of carrying its header.
        EXPECT_EQ(MemoryManager_IsOwnBlock(p), c.poolClass == 0);
        EXPECT_EQ(MemoryManager_IsPoolBlock(p), c.poolClass != 0);
        if (c.poolClass != 0) {
            EXPECT_EQ(Address(p) % c.poolClass, 0u);
        } else {
            EXPECT_EQ(WordBefore(p, 20), MEMORY_GUARD_FRONT);
            EXPECT_EQ(WordBefore(p, 16), MEMORY_GUARD_BACK);
            EXPECT_EQ(WordBefore(p, 24), c.size);
        }
        MemoryManager_Free(p);
    }
}

TEST_F(MemoryManagerTest, Alloc512IsAlignedTo512) {
    std::vector<void*> blocks;
    for (int i = 0; i < 8; ++i) blocks.push_back(MemoryManager_Alloc(512, __FILE__, __LINE__, false));
    for (void* p : blocks) {
        EXPECT_EQ(Address(p) % 512, 0u);
        MemoryManager_Free(p);
    }
}

TEST_F(MemoryManagerTest, BlocksMadeBeforeThePoolsAreReleasedAsHeaderBlocks) {
    uint64_t before = MemoryManager_CurrentBytes();
    MemoryManager_DisablePools();
    void* early = MemoryManager_Alloc(64, __FILE__, __LINE__, false);
    MemoryManager_EnablePools();
    void* late = MemoryManager_Alloc(64, __FILE__, __LINE__, false);
    EXPECT_FALSE(MemoryManager_IsPoolBlock(early));
    EXPECT_TRUE(MemoryManager_IsOwnBlock(early));
    EXPECT_TRUE(MemoryManager_IsPoolBlock(late));
    EXPECT_EQ(MemoryManager_CurrentBytes(), before + 64);
    MemoryManager_Free(early);
    MemoryManager_Free(late);
    EXPECT_EQ(MemoryManager_CurrentBytes(), before);
}

TEST_F(MemoryManagerTest, PoolHandsOutTheLastFreedBlockAgainAndClearsIt) {
    auto* p = static_cast<uint8_t*>(MemoryManager_Alloc(40, __FILE__, __LINE__, false));
    std::memset(p, 0xAB, 40);
    uint64_t freeBefore = MemoryManager_PoolBytes();
    MemoryManager_Free(p);
    EXPECT_EQ(MemoryManager_PoolBytes(), freeBefore + 64);
    auto* q = static_cast<uint8_t*>(MemoryManager_Alloc(50, __FILE__, __LINE__, true));
    EXPECT_EQ(q, p);
    // The clear covers the whole 64-byte class block, not only the 50 bytes asked for.
    EXPECT_TRUE(AllBytesAre(q, 64, 0));
    MemoryManager_Free(q);
}

TEST_F(MemoryManagerTest, ClearFlagZeroesHeaderBlocks) {
    auto* p = static_cast<uint8_t*>(MemoryManager_Alloc(3000, __FILE__, __LINE__, true));
    EXPECT_TRUE(AllBytesAre(p, 3000, 0));
    MemoryManager_Free(p);
}

TEST_F(MemoryManagerTest, TotalsCountHeaderBlocksAndPeakNeverFalls) {
    uint64_t before = MemoryManager_CurrentBytes();
    void* a = MemoryManager_Alloc(10000, __FILE__, __LINE__, false);
    void* b = MemoryManager_Alloc(20000, __FILE__, __LINE__, false);
    void* pooled = MemoryManager_Alloc(100, __FILE__, __LINE__, false);
    uint64_t during = MemoryManager_CurrentBytes();
    uint64_t peak = MemoryManager_PeakBytes();
    MemoryManager_Free(b);
    MemoryManager_Free(a);
    MemoryManager_Free(pooled);
    EXPECT_EQ(during, before + 30000);  // pool blocks stay out of the totals
    EXPECT_GE(peak, during);
    EXPECT_EQ(MemoryManager_CurrentBytes(), before);
    EXPECT_EQ(MemoryManager_PeakBytes(), peak);
}

TEST_F(MemoryManagerTest, ReallocKeepsABlockThatFitsAndMovesOtherwise) {
    auto* p = static_cast<uint8_t*>(MemoryManager_Alloc(12, __FILE__, __LINE__, false));
    for (int i = 0; i < 16; ++i) p[i] = static_cast<uint8_t>(i + 1);
    // The old size of a pool block is its class size: 16 and 14 fit, so the block and its bytes
    // stay, with nothing allocated, cleared or copied.
    EXPECT_EQ(MemoryManager_ReAlloc(p, 16, __FILE__, __LINE__), p);
    EXPECT_EQ(MemoryManager_ReAlloc(p, 14, __FILE__, __LINE__), p);
    for (int i = 0; i < 14; ++i) EXPECT_EQ(p[i], i + 1);
    // Half the block or less moves to a smaller one, keeping the bytes asked for.
    auto* q = static_cast<uint8_t*>(MemoryManager_ReAlloc(p, 8, __FILE__, __LINE__));
    ASSERT_NE(q, p);
    EXPECT_TRUE(MemoryManager_IsPoolBlock(q));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(q[i], i + 1);
    // Growing past the block moves it; the part beyond the old block reads zero.
    const uint64_t kept = MemoryManager_BlockCapacity(q);
    auto* r = static_cast<uint8_t*>(MemoryManager_ReAlloc(q, 100, __FILE__, __LINE__));
    ASSERT_NE(r, q);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(r[i], i + 1);
    for (uint64_t i = kept; i < 100; ++i) EXPECT_EQ(r[i], 0) << i;
    MemoryManager_Free(r);
}

TEST_F(MemoryManagerTest, ReallocOfHeaderBlocksCopiesAndZeroesTheGrownPart) {
    uint64_t before = MemoryManager_CurrentBytes();
    auto* p = static_cast<uint8_t*>(MemoryManager_Alloc(1000, __FILE__, __LINE__, false));
    std::memset(p, 0x5A, 1000);
    EXPECT_EQ(MemoryManager_ReAlloc(p, 1000, __FILE__, __LINE__), p);
    auto* grown = static_cast<uint8_t*>(MemoryManager_ReAlloc(p, 5000, __FILE__, __LINE__));
    EXPECT_TRUE(AllBytesAre(grown, 1000, 0x5A));
    EXPECT_TRUE(AllBytesAre(grown + 1000, 4000, 0));
    auto* shrunk = static_cast<uint8_t*>(MemoryManager_ReAlloc(grown, 300, __FILE__, __LINE__));
    EXPECT_TRUE(MemoryManager_IsPoolBlock(shrunk));
    EXPECT_TRUE(AllBytesAre(shrunk, 300, 0x5A));
    EXPECT_EQ(MemoryManager_CurrentBytes(), before);
    EXPECT_EQ(MemoryManager_ReAlloc(shrunk, 0, __FILE__, __LINE__), nullptr);
}

TEST_F(MemoryManagerTest, ReallocOfNullIsAClearedAllocation) {
    auto* p = static_cast<uint8_t*>(MemoryManager_ReAlloc(nullptr, 2000, __FILE__, __LINE__));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(AllBytesAre(p, 2000, 0));
    MemoryManager_Free(p);
}

TEST_F(MemoryManagerTest, ReallocPtrStoresTheNewBlockBack) {
    void* p = MemoryManager_Alloc(20, __FILE__, __LINE__, false);
    void* variable = p;
    void* result = MemoryManager_ReAllocPtr(&variable, 700, __FILE__, __LINE__);
    EXPECT_EQ(variable, result);
    EXPECT_NE(variable, p);
    MemoryManager_ReAllocPtr(&variable, 0, __FILE__, __LINE__);
    EXPECT_EQ(variable, nullptr);
}

TEST_F(MemoryManagerTest, AlignedBlocksAreAlignedAndReleasedWhole) {
    struct Case {
        uint64_t size;
        uint64_t alignment;
    };
    const Case cases[] = {{1000, 64}, {1000, 256}, {10000, 4096}, {5000, 8192}, {8, 64}, {300, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " aligned to " << c.alignment);
        uint64_t before = MemoryManager_CurrentBytes();
        auto* p = static_cast<uint8_t*>(MemoryManager_AllocAligned(c.size, c.alignment, __FILE__, __LINE__, true));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(Address(p) % c.alignment, 0u);
        EXPECT_TRUE(AllBytesAre(p, c.size, 0));
        uint64_t raw = c.size + c.alignment - 1;
        bool pooled = raw <= 512;
        EXPECT_EQ(MemoryManager_IsOwnBlock(p), !pooled);
        EXPECT_EQ(MemoryManager_IsPoolBlock(p), pooled);
        if (!pooled) {
            EXPECT_EQ(MemoryManager_CurrentBytes(), before + raw);
            if (WordBefore(p, 20) != MEMORY_GUARD_FRONT) {
                EXPECT_EQ(WordBefore(p, 8), MEMORY_ALIGNED_MARKER);
                EXPECT_NE(WordBefore(p, 4) & 0x80000000u, 0u);
            }
        }
        MemoryManager_Free(p);
        EXPECT_EQ(MemoryManager_CurrentBytes(), before);
    }
}

TEST_F(MemoryManagerTest, AlignedRefusesAlignmentsThatAreNotPowersOfTwo) {
    for (uint64_t alignment : {uint64_t{0}, uint64_t{3}, uint64_t{48}, uint64_t{1} << 31}) {
        EXPECT_EQ(MemoryManager_AllocAligned(100, alignment, __FILE__, __LINE__, false), nullptr) << alignment;
    }
}

// Pointers from the C heap, static data or the inside of a block are not the manager's; release
// hands foreign heap pointers to the system heap, and none of this reads outside their memory.
TEST_F(MemoryManagerTest, ForeignPointersAreToldApartAndGoToTheSystemHeap) {
    static const char kText[] = "a text inside the program image";
    void* big = MemoryManager_Alloc(100000, __FILE__, __LINE__, false);
    const size_t sizes[] = {1, 100, 600, 5000, size_t{1} << 20};
    for (size_t size : sizes) {
        void* foreign = std::malloc(size);
        EXPECT_FALSE(MemoryManager_IsOwnBlock(foreign)) << size;
        MemoryManager_Free(foreign);
    }
    void* pageAligned = std::aligned_alloc(4096, 8192);
    EXPECT_FALSE(MemoryManager_IsOwnBlock(pageAligned));
    MemoryManager_Free(pageAligned);
    EXPECT_FALSE(MemoryManager_IsOwnBlock(kText + 8));
    EXPECT_FALSE(MemoryManager_IsOwnBlock(static_cast<uint8_t*>(big) + 4096));
    MemoryManager_Free(big);
}

// A foreign pointer is told apart by the manager's own lists, not by what lies in front of it:
// bytes that imitate a header, an aligned marker, or the stale header of a released block do not
// make it the manager's, and release hands it to the system heap instead of reading them.
TEST_F(MemoryManagerTest, BytesThatImitateAHeaderDoNotMakeAPointerOwn) {
    auto writeWord = [](uint8_t* at, uint32_t word) { std::memcpy(at, &word, sizeof word); };
    auto* forged = static_cast<uint8_t*>(std::aligned_alloc(64, 256));
    uint8_t* asHeaderBlock = forged + 64;
    writeWord(asHeaderBlock - 20, MEMORY_GUARD_FRONT);
    writeWord(asHeaderBlock - 16, MEMORY_GUARD_BACK);
    uint8_t* asAlignedBlock = forged + 128;
    writeWord(asAlignedBlock - 8, MEMORY_ALIGNED_MARKER);
    writeWord(asAlignedBlock - 4, 64u | 0x80000000u);  // back to the forged header block
    EXPECT_FALSE(MemoryManager_IsOwnBlock(asHeaderBlock));
    EXPECT_FALSE(MemoryManager_IsOwnBlock(asAlignedBlock));
    std::free(forged);

    // A released block keeps no standing, and asking about it reads none of its old memory (the
    // sanitizer build would report a read of freed memory).
    void* released = MemoryManager_Alloc(100000, __FILE__, __LINE__, false);
    void* aligned = MemoryManager_AllocAligned(5000, 256, __FILE__, __LINE__, false);
    ASSERT_TRUE(MemoryManager_IsOwnBlock(released));
    ASSERT_TRUE(MemoryManager_IsOwnBlock(aligned));
    MemoryManager_Free(aligned);
    MemoryManager_Free(released);
    EXPECT_FALSE(MemoryManager_IsOwnBlock(released));
    EXPECT_FALSE(MemoryManager_IsOwnBlock(aligned));
}

namespace {

// A system heap whose block for one chosen request size starts 32 bytes before a page boundary,
// so that the caller's pointer would sit right on it.
alignas(4096) uint8_t g_edgeArena[3 * 4096];
constexpr size_t EDGE_REQUEST = 7777;
int g_edgeCalls = 0;
int g_edgeReleases = 0;
int g_edgeHeldAtOnce = 0;

void* EdgeAlloc(size_t bytes) {
    if (bytes < EDGE_REQUEST || bytes > EDGE_REQUEST + 64) return std::malloc(bytes);
    ++g_edgeCalls;
    g_edgeHeldAtOnce = std::max(g_edgeHeldAtOnce, g_edgeCalls - g_edgeReleases);
    return g_edgeArena + 4096 - 32;
}

void EdgeRelease(void* p) {
    if (p == g_edgeArena + 4096 - 32) {
        ++g_edgeReleases;
        return;
    }
    std::free(p);
}

}  // namespace

TEST_F(MemoryManagerTest, HeaderBlocksNeverPutTheirGuardsAcrossAPageEdge) {
    g_edgeCalls = 0;
    g_edgeReleases = 0;
    g_edgeHeldAtOnce = 0;
    MemoryManager_SetSystemAllocator(EdgeAlloc, EdgeRelease);
    void* p = MemoryManager_Alloc(EDGE_REQUEST, __FILE__, __LINE__, false);
    int callsAfterAlloc = g_edgeCalls;
    bool own = MemoryManager_IsOwnBlock(p);
    MemoryManager_Free(p);
    MemoryManager_SetSystemAllocator(nullptr, nullptr);
    EXPECT_EQ(callsAfterAlloc, 2);  // the first block was swapped for a wider one
    EXPECT_GE(Address(p) % 4096, 20u);
    EXPECT_TRUE(own);
    EXPECT_EQ(g_edgeReleases, 2);
    // The first block went back before the wider one came: a large block is never held twice.
    EXPECT_EQ(g_edgeHeldAtOnce, 1);
}

namespace {

// Serves one request past 4 GiB from a small arena: only the header is ever written.
alignas(16) uint8_t g_hugeArena[256];
constexpr uint64_t HUGE_SIZE = (uint64_t{5} << 30) + 12;

void* HugeAlloc(size_t bytes) { return bytes >= HUGE_SIZE ? g_hugeArena : std::malloc(bytes); }
void HugeRelease(void* p) {
    if (p != g_hugeArena) std::free(p);
}

}  // namespace

TEST_F(MemoryManagerTest, BlocksPastFourGigabytesKeepTheirTrueSize) {
    uint64_t before = MemoryManager_CurrentBytes();
    MemoryManager_SetSystemAllocator(HugeAlloc, HugeRelease);
    void* p = MemoryManager_Alloc(HUGE_SIZE, __FILE__, __LINE__, false);
    uint64_t during = MemoryManager_CurrentBytes();
    MemoryManager_Free(p);
    MemoryManager_SetSystemAllocator(nullptr, nullptr);
    EXPECT_EQ(during, before + HUGE_SIZE);
    EXPECT_EQ(MemoryManager_CurrentBytes(), before);
}

TEST_F(MemoryManagerTest, ManyThreadsAllocateAndReleaseTogether) {
    uint64_t before = MemoryManager_CurrentBytes();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            std::mt19937 random(t);
            std::vector<void*> held;
            for (int i = 0; i < 20000; ++i) {
                if (held.size() < 64 && random() % 3 != 0) {
                    uint64_t size = random() % 8 == 0 ? 513 + random() % 3000 : 1 + random() % 512;
                    held.push_back(MemoryManager_Alloc(size, __FILE__, __LINE__, true));
                } else if (!held.empty()) {
                    size_t at = random() % held.size();
                    MemoryManager_Free(held[at]);
                    held[at] = held.back();
                    held.pop_back();
                }
            }
            for (void* p : held) MemoryManager_Free(p);
        });
    }
    for (std::thread& thread : threads) thread.join();
    MemoryManager_CheckPools();
    EXPECT_EQ(MemoryManager_CurrentBytes() - before, 0u);
}

TEST_F(MemoryManagerTest, StandardHooksFollowTheLibraryContracts) {
    EXPECT_EQ(MemoryManager_Calloc(SIZE_MAX / 2, 4), nullptr);
    auto* zeroed = static_cast<uint8_t*>(MemoryManager_Calloc(10, 70));
    EXPECT_TRUE(AllBytesAre(zeroed, 700, 0));
    auto* grown = static_cast<uint8_t*>(MemoryManager_Realloc(zeroed, 900));
    EXPECT_TRUE(AllBytesAre(grown, 900, 0));
    MemoryManager_FreeHook(grown);
    char* copy = MemoryManager_StrDup("hello");
    EXPECT_STREQ(copy, "hello");
    EXPECT_TRUE(MemoryManager_IsPoolBlock(copy));
    EXPECT_FALSE(MemoryManager_IsOwnBlock(copy));
    MemoryManager_FreeHook(copy);
    EXPECT_EQ(MemoryManager_StrDup(nullptr), nullptr);
    void* plain = MemoryManager_Malloc(24);
    EXPECT_TRUE(MemoryManager_IsPoolBlock(plain));
    MemoryManager_FreeHook(plain);
}

TEST_F(MemoryManagerTest, GlobalNewAndDeleteGoThroughTheManagerInTheReleaseBuild) {
    struct alignas(128) Wide {
        uint8_t bytes[200];
    };
    auto* numbers = new int[600];
    auto* wide = new Wide;
    auto* nothing = ::operator new(0);
    auto* other = ::operator new(0);
    auto* quiet = new (std::nothrow) uint64_t[4];
    EXPECT_EQ(Address(wide) % 128, 0u);
    EXPECT_NE(nothing, other);
#if defined(QN_MEMORY_MANAGER)
    EXPECT_TRUE(MemoryManager_IsOwnBlock(numbers));
    EXPECT_TRUE(MemoryManager_IsPoolBlock(wide));
    EXPECT_TRUE(MemoryManager_IsPoolBlock(nothing));
    EXPECT_TRUE(MemoryManager_IsPoolBlock(quiet));
    EXPECT_TRUE(AllBytesAre(numbers, 600 * sizeof(int), 0));  // the manager's new clears
#else
    EXPECT_FALSE(MemoryManager_IsOwnBlock(numbers));
#endif
    delete[] numbers;
    delete wide;
    ::operator delete(nothing);
    ::operator delete(other);
    delete[] quiet;
}

TEST_F(MemoryManagerDeathTest, ReallocOfAForeignPointerStopsTheProgram) {
    void* foreign = std::malloc(64);
    EXPECT_DEATH(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            MemoryManager_ReAlloc(foreign, 128, __FILE__, __LINE__);
        },
        "Why are we reallocing a block that we didn't alloc\\?!");
    std::free(foreign);
}

TEST_F(MemoryManagerDeathTest, FreeOfAPointerInsideAPoolBlockStopsTheProgram) {
    auto* p = static_cast<uint8_t*>(MemoryManager_Alloc(64, __FILE__, __LINE__, false));
    EXPECT_DEATH(MemoryManager_Free(p + 8), "lies inside a pool page but is not one of its blocks");
    MemoryManager_Free(p);
}

// A second release would put the block on a free list twice and hand it to two owners; every
// build stops on it, each class of the cached and the uncached pools alike.
TEST_F(MemoryManagerDeathTest, ReleasingAPoolBlockTwiceStopsTheProgram) {
    for (uint64_t size : {uint64_t{8}, uint64_t{24}, uint64_t{500}, uint64_t{16384}}) {
        SCOPED_TRACE(size);
        void* p = MemoryManager_Alloc(size, __FILE__, __LINE__, false);
        void* neighbour = MemoryManager_Alloc(size, __FILE__, __LINE__, false);
        // Both releases inside the statement: the test framework's own allocations in between
        // could take the block again.
        EXPECT_DEATH(
            {
                MemoryManager_Free(neighbour);
                MemoryManager_Free(p);  // its free link now names the neighbour
                MemoryManager_Free(p);
            },
            "pool block .* released twice");
        MemoryManager_Free(neighbour);
        MemoryManager_Free(p);
    }
}

// Data in a live block is not taken for the mark of a free one.
TEST_F(MemoryManagerTest, LiveBlocksWithAnyFirstWordAreReleasedOnce) {
    const uint64_t words[] = {0, 1, ~uint64_t{0}, 0x3ff0000000000000ull, 0x7ff8000000000000ull};
    for (uint64_t word : words) {
        auto* p = static_cast<uint64_t*>(MemoryManager_Alloc(16, __FILE__, __LINE__, false));
        *p = word;
        MemoryManager_Free(p);
    }
    MemoryManager_CheckPools();
}

TEST_F(MemoryManagerDeathTest, SanitizerBuildCatchesUseOfAReleasedPoolBlock) {
#if defined(QN_ADDRESS_SANITIZER)
    void* p = MemoryManager_Alloc(24, __FILE__, __LINE__, false);
    MemoryManager_Free(p);
    EXPECT_DEATH(*static_cast<volatile uint8_t*>(p) = 1, "use-after-poison");
#else
    GTEST_SKIP() << "free pool blocks are only poisoned in the sanitizer build";
#endif
}
