// Per-thread caches of free small blocks in front of the size-class pools.
//
// Why: with every pool allocation and release under the one manager lock, a lone alloc/free pair
// paid two lock round trips, and threads allocating at the same time queued on the lock's cache
// line. Each thread now keeps up to CACHE_LIMIT free blocks of each class of 8 to 512 bytes and
// serves its own allocations and releases from them without the lock; it trades blocks with the
// pools CACHE_BATCH at a time under the lock. The 16 KiB class is not cached.
//
// A cached block stays a free block of its pool in every figure: the pools' free bytes add the
// cached counts of all live caches (MemoryManager_Cache.cpp says how they stay exact). Blocks in a
// cache stay poisoned under AddressSanitizer like those on a pool's free list.
#pragma once

#include <atomic>
#include <cstdint>

#include "runner/runtime/memory/MemoryManager_Internal.h"

namespace MemoryManagerInternal {

constexpr int CACHED_CLASSES = 7;  // the classes of 8 to 512 bytes
// A thread that keeps a few hundred blocks of a class alive and lets them go again trades nothing
// with the pools; a full cache holds 254 KiB at most (256 blocks of each class).
constexpr uint32_t CACHE_LIMIT = 256;
constexpr uint32_t CACHE_BATCH = 128;

enum CacheState : uint8_t { CACHE_UNUSED, CACHE_LIVE, CACHE_GONE };

// One thread's cache. Its owner alone changes the lists; the counts are atomic because the pool
// figures read them from other threads (under the lock).
struct ThreadCache {
    void* heads[CACHED_CLASSES];
    std::atomic<uint32_t> counts[CACHED_CLASSES];
    CacheState state;  // GONE once the thread's exit has returned it: the pools are used directly
    ThreadCache* previous;  // the list of live caches (lock held)
    ThreadCache* next;
};

extern constinit thread_local ThreadCache t_cache;

// Slow paths. Start makes an unused cache live (false when it cannot be, or is gone); Refill
// takes a batch from the pool and hands out one block of it (or a lone block when the cache is
// not live; null when no page could be made); Flush returns a batch to the pool.
bool Cache_Start();
void* Cache_Refill(int index);
void Cache_Flush(int index);

// A block of small class `index` from this thread's cache, or null when it has none.
inline void* Cache_TryPop(int index) {
    ThreadCache& cache = t_cache;
    void* block = cache.heads[index];
    if (block == nullptr) return nullptr;
    cache.heads[index] = CBucketBase::LoadLink(block);
    cache.counts[index].store(cache.counts[index].load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    QN_POOL_UNPOISON(block, POOL_BLOCK_SIZES[index]);
    CBucketBase::ClearMark(block);
    return block;
}

// A block of small class `index`, or null when no page could be made.
inline void* Cache_Pop(int index) {
    void* block = Cache_TryPop(index);
    return block != nullptr ? block : Cache_Refill(index);
}

// Keeps a released block of small class `index` in this thread's cache, which must be live.
inline void Cache_PushLive(void* block, int index) {
    ThreadCache& cache = t_cache;
    QN_POOL_POISON(block, POOL_BLOCK_SIZES[index]);
    CBucketBase::StoreLink(block, cache.heads[index]);
    cache.heads[index] = block;
    uint32_t count = cache.counts[index].load(std::memory_order_relaxed) + 1;
    cache.counts[index].store(count, std::memory_order_relaxed);
    if (count > CACHE_LIMIT) Cache_Flush(index);
}

// Keeps a released block of small class `index`; false when this thread has no live cache.
inline bool Cache_Push(void* block, int index) {
    if (t_cache.state != CACHE_LIVE && !Cache_Start()) return false;
    Cache_PushLive(block, index);
    return true;
}

// A block of the pool for this pooled size: small classes through the thread's cache, the 16 KiB
// class under the lock. Null when no page could be made.
inline void* PoolAlloc(uint64_t size, uint32_t* blockSize) {
    int index = PoolIndex(size);
    *blockSize = POOL_BLOCK_SIZES[index];
    if (index < CACHED_CLASSES) return Cache_Pop(index);
    LockGuard guard;
    return PoolAllocLocked(index);
}

// Lock held. Blocks of class `index` held in all live caches.
uint64_t Cache_BlocksLocked(int index);
// Stops the program when the calling thread's cache holds a block that is not a block of its
// class's pool, or its counts disagree with its lists.
void Cache_CheckOwn();
// Lock held, in the child of a fork: returns the other threads' cached blocks to the pools and
// forgets their caches, since those threads do not exist in the child.
void Cache_AdoptAfterForkLocked();

}  // namespace MemoryManagerInternal
