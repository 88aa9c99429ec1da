#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <latch>
#include <vector>

#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/memory/MemoryManager_Cache.h"
#include "runner/runtime/memory/MemoryManager_Internal.h"
#include "tests/runtime/MemoryManager_TestSupport.h"

using namespace MemoryManagerInternal;

namespace {

std::vector<void*> AllocMany(size_t count, uint64_t size) {
    std::vector<void*> blocks;
    for (size_t i = 0; i < count; ++i) blocks.push_back(MemoryManager_Alloc(size, __FILE__, __LINE__, false));
    return blocks;
}

void FreeAll(const std::vector<void*>& blocks) {
    for (void* p : blocks) MemoryManager_Free(p);
}

// Bytes held in the calling thread's own cache, and in those of all other threads.
uint64_t OwnCachedBytes() {
    uint64_t bytes = 0;
    for (int index = 0; index < CACHED_CLASSES; ++index) {
        bytes += uint64_t{t_cache.counts[index].load()} * POOL_BLOCK_SIZES[index];
    }
    return bytes;
}
uint64_t OthersCachedBytes() { return MemoryManager_CachedBytes() - OwnCachedBytes(); }

// A thread started without allocating through the manager (std::thread allocates its state with
// new), so that the figures the test reads change only by what the thread itself does.
template <typename Body>
void* RunBody(void* body) {
    (*static_cast<Body*>(body))();
    return nullptr;
}
template <typename Body>
pthread_t StartThread(Body& body) {
    pthread_t thread{};
    EXPECT_EQ(pthread_create(&thread, nullptr, RunBody<Body>, &body), 0);
    return thread;
}

}  // namespace

// However many blocks go through the cache (below, at and past its limit, so that batches go back
// to the pool), every released block counts as free again.
TEST_F(MemoryManagerTest, CachedBlocksCountAsFreeInThePoolFigures) {
    const size_t counts[] = {1, CACHE_LIMIT, CACHE_LIMIT + 1, 3 * CACHE_LIMIT + 7};
    for (uint64_t size : {uint64_t{24}, uint64_t{512}}) {
        for (size_t count : counts) {
            SCOPED_TRACE(testing::Message() << count << " blocks of " << size);
            std::vector<void*> blocks = AllocMany(count, size);
            uint64_t whileHeld = MemoryManager_PoolBytes();
            FreeAll(blocks);
            EXPECT_EQ(MemoryManager_PoolBytes(), whileHeld + count * (size == 24 ? 32 : 512));
            EXPECT_LE(OwnCachedBytes(), uint64_t{CACHE_LIMIT} * (8 + 16 + 32 + 64 + 128 + 256 + 512));
            uint64_t free = 0;
            Debug_GetMemoryUsage(nullptr, &free, nullptr);
            EXPECT_GE(free, MemoryManager_PoolBytes());
            MemoryManager_CheckPools();
        }
    }
}

TEST_F(MemoryManagerTest, BlocksFreedOnAnotherThreadGoBackToThePools) {
    const size_t count = 3 * CACHE_LIMIT;
    std::vector<void*> blocks = AllocMany(count, 100);
    uint64_t whileHeld = MemoryManager_PoolBytes();
    uint64_t othersBefore = OthersCachedBytes();
    std::latch released(1);
    std::latch mayExit(1);
    auto body = [&] {
        FreeAll(blocks);
        released.count_down();
        mayExit.wait();
    };
    pthread_t other = StartThread(body);
    released.wait();
    uint64_t freedBytes = count * 128;
    EXPECT_EQ(MemoryManager_PoolBytes(), whileHeld + freedBytes);
    EXPECT_GT(OthersCachedBytes(), othersBefore);  // some stay in the other thread's cache
    mayExit.count_down();
    pthread_join(other, nullptr);
    EXPECT_EQ(MemoryManager_PoolBytes(), whileHeld + freedBytes);
    EXPECT_EQ(OthersCachedBytes(), othersBefore);
    MemoryManager_CheckPools();
    std::vector<void*> again = AllocMany(count, 100);
    for (void* p : again) EXPECT_TRUE(MemoryManager_IsPoolBlock(p));
    FreeAll(again);
}

namespace {

// Released by a thread_local destructor, which runs before the thread's cache is returned.
struct HeldUntilThreadExit {
    void* block = nullptr;
    ~HeldUntilThreadExit() { MemoryManager_Free(block); }
};
thread_local HeldUntilThreadExit t_held;

// A key destructor made after the manager's own runs after it (the C library runs them in the
// order the keys were made), when the thread's cache is gone.
struct LateUse {
    bool cacheWasGone = false;
    bool allPoolBlocks = true;
};
void AllocateWhileExiting(void* data) {
    auto* use = static_cast<LateUse*>(data);
    use->cacheWasGone = t_cache.state == CACHE_GONE;
    for (uint64_t size : {8, 100, 512}) {
        void* p = MemoryManager_Alloc(size, __FILE__, __LINE__, true);
        use->allPoolBlocks = use->allPoolBlocks && MemoryManager_IsPoolBlock(p);
        MemoryManager_Free(p);
    }
}

}  // namespace

TEST_F(MemoryManagerTest, ThreadExitReturnsItsCacheAndLaterAllocationsUseThePools) {
    pthread_key_t lateKey;
    ASSERT_EQ(pthread_key_create(&lateKey, AllocateWhileExiting), 0);
    LateUse late;
    uint64_t othersBefore = OthersCachedBytes();
    uint64_t poolBefore = MemoryManager_PoolBytes();
    std::latch filled(1);
    std::latch mayExit(1);
    auto body = [&] {
        FreeAll(AllocMany(50, 64));
        t_held.block = MemoryManager_Alloc(200, __FILE__, __LINE__, false);
        pthread_setspecific(lateKey, &late);
        filled.count_down();
        mayExit.wait();
    };
    pthread_t worker = StartThread(body);
    filled.wait();
    EXPECT_GE(OthersCachedBytes(), othersBefore + 50 * 64);
    mayExit.count_down();
    pthread_join(worker, nullptr);
    pthread_key_delete(lateKey);
    EXPECT_TRUE(late.cacheWasGone);
    EXPECT_TRUE(late.allPoolBlocks);
    EXPECT_EQ(OthersCachedBytes(), othersBefore);
    // Pages the worker made show up as free bytes too, so the figure may only have grown.
    EXPECT_GE(MemoryManager_PoolBytes(), poolBefore);
    MemoryManager_CheckPools();
}

// The child of a fork keeps only the forking thread: the other threads' cached blocks go back to
// the pools there, and threads the child starts get caches of their own.
TEST_F(MemoryManagerTest, ForkedChildTakesBackTheOtherThreadsCaches) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer cannot start threads in the child of a multi-threaded fork";
#endif
    std::latch filled(1);
    std::latch mayExit(1);
    auto hold = [&] {
        FreeAll(AllocMany(40, 300));
        filled.count_down();
        mayExit.wait();
    };
    pthread_t holder = StartThread(hold);
    filled.wait();
    uint64_t poolBytes = MemoryManager_PoolBytes();
    pid_t child = fork();
    if (child == 0) {
        int fault = 0;
        if (MemoryManager_PoolBytes() != poolBytes) fault |= 1;
        if (OthersCachedBytes() != 0) fault |= 2;
        auto late = [] { FreeAll(AllocMany(CACHE_LIMIT + 3, 48)); };
        pthread_join(StartThread(late), nullptr);
        if (OthersCachedBytes() != 0) fault |= 4;
        MemoryManager_CheckPools();
        _exit(fault);
    }
    mayExit.count_down();
    pthread_join(holder, nullptr);
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "bit 1: pool bytes changed, 2: caches of gone threads kept, 4: new thread's cache kept";
}

// Every block of every pool page is found as a block of its pool, from the first to the last
// across all the granules of the page map; the header, the space around the blocks and the
// inside of a block are not.
TEST_F(MemoryManagerTest, PageMapFindsEveryBlockOfEveryPoolPage) {
    std::vector<void*> keep = AllocMany(20000, 8);  // a few pages more, often side by side
    std::vector<PageRange> pages;
    // The copy is made under the manager's lock, so it must not allocate there: a vector growing
    // past its pool blocks would wait on that lock for ever. Room is made first, and again if the
    // table grew meanwhile.
    for (bool copied = false; !copied;) {
        pages.reserve(g_pageCount.load() + 16);
        LockGuard guard;
        const size_t count = g_pageCount.load();
        if (count <= pages.capacity()) {
            pages.assign(g_pageTable, g_pageTable + count);
            copied = true;
        }
    }
    ASSERT_FALSE(pages.empty());
    for (const PageRange& range : pages) {
        const auto* pool = static_cast<CBucketBase* const*>(reinterpret_cast<void*>(range.first))[1];
        int index = 0;
        while (index < POOL_COUNT && g_pools[index] != pool) ++index;
        ASSERT_LT(index, POOL_COUNT);
        uintptr_t size = POOL_BLOCK_SIZES[index];
        EXPECT_EQ(range.last - range.first + 1, POOL_PAGE_BYTES[index]);
        uintptr_t first = (range.first + 16 + size) & ~(size - 1);
        uintptr_t end = first + uintptr_t{pool->BlocksPerPage()} * size;
        int misses = 0;
        for (uintptr_t block = first; block < end; block += size) {
            misses += PoolOfBlock(reinterpret_cast<void*>(block)) != index;
        }
        EXPECT_EQ(misses, 0) << "page " << range.first << " of the " << size << "-byte pool";
        for (uintptr_t a : {range.first, range.first + 16, first + 4, end, range.last}) {
            EXPECT_FALSE(MemoryManager_IsPoolBlock(reinterpret_cast<void*>(a))) << a - range.first;
        }
    }
    FreeAll(keep);
}
