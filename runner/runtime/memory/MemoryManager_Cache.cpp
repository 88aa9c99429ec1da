// Per-thread caches of free small blocks: starting, trading batches with the pools, and giving
// everything back when the thread ends (see MemoryManager_Cache.h for why they exist).
//
// Figures: a pool's m_free counts the blocks on its own free list and m_used every block it has
// handed out, cached ones included; the pools' free bytes are (m_free + the cached counts of
// every live cache) x block size. Batch trades change both sides under the lock, and a lone push
// or pop changes one thread's count by one, so the sum read under the lock is the number of free
// blocks at that moment.
//
// Thread exit: a pthread key's destructor returns the cache. Key destructors run after the
// thread's C++ thread_local destructors, so blocks those release come back too; whatever the
// thread allocates or releases after that goes to the pools under the lock. The main thread's
// cache is never returned: at process exit nothing needs it, and late static destructors keep
// using it safely since it is plain thread storage with nothing to destroy.
#include "runner/runtime/memory/MemoryManager_Cache.h"

#include <pthread.h>

namespace MemoryManagerInternal {

constinit thread_local ThreadCache t_cache{};

namespace {

constinit ThreadCache* g_caches = nullptr;  // live caches (lock held)
constinit pthread_key_t g_exitKey = 0;
constinit int g_exitKeyState = 0;  // 0 not made yet, 1 made, -1 failed (lock held)

void LinkLocked(ThreadCache& cache) {
    cache.previous = nullptr;
    cache.next = g_caches;
    if (g_caches != nullptr) g_caches->previous = &cache;
    g_caches = &cache;
}

void UnlinkLocked(ThreadCache& cache) {
    if (cache.previous != nullptr) {
        cache.previous->next = cache.next;
    } else {
        g_caches = cache.next;
    }
    if (cache.next != nullptr) cache.next->previous = cache.previous;
    cache.previous = nullptr;
    cache.next = nullptr;
}

// Lock held. Walks each list rather than trusting the counts: after a fork a list may have been
// caught between its head and its count.
void ReturnBlocksLocked(ThreadCache& cache) {
    for (int index = 0; index < CACHED_CLASSES; ++index) {
        void* first = cache.heads[index];
        if (first != nullptr) {
            void* last = first;
            uint32_t count = 1;
            for (void* next; (next = CBucketBase::LoadLink(last)) != nullptr; ++count) last = next;
            g_pools[index]->PutChain(first, last, count);
        }
        cache.heads[index] = nullptr;
        cache.counts[index].store(0, std::memory_order_relaxed);
    }
}

void RetireLocked(ThreadCache& cache) {
    ReturnBlocksLocked(cache);
    UnlinkLocked(cache);
    cache.state = CACHE_GONE;
}

void ReturnOnThreadExit(void* data) {
    LockGuard guard;
    RetireLocked(*static_cast<ThreadCache*>(data));
}

}  // namespace

bool Cache_Start() {
    ThreadCache& cache = t_cache;
    if (cache.state != CACHE_UNUSED) return cache.state == CACHE_LIVE;
    {
        LockGuard guard;
        if (g_exitKeyState == 0) g_exitKeyState = pthread_key_create(&g_exitKey, ReturnOnThreadExit) == 0 ? 1 : -1;
        if (g_exitKeyState < 0) {
            // Without a way to return it at thread exit, this thread does without a cache.
            cache.state = CACHE_GONE;
            return false;
        }
        LinkLocked(cache);
        cache.state = CACHE_LIVE;
    }
    // Outside the lock: the C library may allocate the key's slot (with its own allocator).
    if (pthread_setspecific(g_exitKey, &cache) != 0) {
        LockGuard guard;
        RetireLocked(cache);
        return false;
    }
    return true;
}

void* Cache_Refill(int index) {
    if (!Cache_Start()) {
        LockGuard guard;
        return PoolAllocLocked(index);
    }
    ThreadCache& cache = t_cache;
    void* first = nullptr;
    {
        LockGuard guard;
        uint32_t taken = 0;
        if (PoolsReadyLocked()) first = g_pools[index]->TakeChain(CACHE_BATCH, &taken);
        if (first != nullptr) {
            cache.heads[index] = CBucketBase::LoadLink(first);
            cache.counts[index].store(taken - 1, std::memory_order_relaxed);
        }
    }
    if (first != nullptr) {
        QN_POOL_UNPOISON(first, POOL_BLOCK_SIZES[index]);
        CBucketBase::ClearMark(first);
    }
    return first;
}

void Cache_Flush(int index) {
    ThreadCache& cache = t_cache;
    // The newest blocks go back: the chain is found outside the lock, on this thread's own list.
    void* first = cache.heads[index];
    void* last = first;
    for (uint32_t i = 1; i < CACHE_BATCH; ++i) last = CBucketBase::LoadLink(last);
    void* rest = CBucketBase::LoadLink(last);
    LockGuard guard;
    g_pools[index]->PutChain(first, last, CACHE_BATCH);
    cache.heads[index] = rest;
    cache.counts[index].store(cache.counts[index].load(std::memory_order_relaxed) - CACHE_BATCH,
                              std::memory_order_relaxed);
}

uint64_t Cache_BlocksLocked(int index) {
    uint64_t blocks = 0;
    for (const ThreadCache* cache = g_caches; cache != nullptr; cache = cache->next) {
        blocks += cache->counts[index].load(std::memory_order_relaxed);
    }
    return blocks;
}

void Cache_CheckOwn() {
    const ThreadCache& cache = t_cache;
    for (int index = 0; index < CACHED_CLASSES; ++index) {
        uint32_t seen = 0;
        for (const void* block = cache.heads[index]; block != nullptr; block = CBucketBase::LoadLink(block)) {
            if (PoolOfBlock(block) != index || ++seen > CACHE_LIMIT) {
                StopOnPointer("MemoryManager: stray block %p in a thread's cache\n", block);
            }
        }
        if (seen != cache.counts[index].load(std::memory_order_relaxed)) {
            Stop("MemoryManager: a thread's cache count disagrees with its list\n");
        }
    }
}

void Cache_AdoptAfterForkLocked() {
    ThreadCache* cache = g_caches;
    while (cache != nullptr) {
        ThreadCache* next = cache->next;
        if (cache != &t_cache) RetireLocked(*cache);
        cache = next;
    }
}

}  // namespace MemoryManagerInternal
