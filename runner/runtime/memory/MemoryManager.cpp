// Allocation, release and reallocation: pool blocks first, header blocks on the system heap.
#include "runner/runtime/memory/MemoryManager.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "runner/runtime/errors/Console.h"
#include "runner/runtime/memory/MemoryManager_Cache.h"
#include "runner/runtime/memory/MemoryManager_Internal.h"

#if defined(QN_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

// Defined beside the global operators; referring to it here pulls them into every program that
// allocates through the manager, even when the operators themselves were already resolved.
extern const int MemoryManager_GlobalOperatorsLinked;
[[gnu::used]] static const int* const s_globalOperators = &MemoryManager_GlobalOperatorsLinked;

namespace MemoryManagerInternal {

constinit SpinLock g_lock;

namespace {
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}
}  // namespace

void SpinLock::LockContended() {
    // Exponential back-off keeps waiters off the lock's cache line; only a long wait (a holder
    // that lost its processor) gives the processor away.
    int delay = 1;
    for (int rounds = 0;; ++rounds) {
        for (int i = 0; i < delay; ++i) CpuRelax();
        if (!m_locked.load(std::memory_order_relaxed) && !m_locked.exchange(true, std::memory_order_acquire)) return;
        if (delay < 64) delay *= 2;
        if (rounds > 200) sched_yield();
    }
}

namespace {
// A fork while another thread holds the lock would leave the child's allocator locked for ever;
// holding it across the fork leaves the pools consistent in both processes. The child keeps only
// the forking thread, so the other threads' cached blocks go back to the pools there.
void LockForFork() { g_lock.lock(); }
void UnlockAfterFork() { g_lock.unlock(); }
void AdoptAfterFork() {
    Cache_AdoptAfterForkLocked();
    g_lock.unlock();
}
[[maybe_unused]] const int s_forkHandlers = pthread_atfork(LockForFork, UnlockAfterFork, AdoptAfterFork);
}  // namespace

void Stop(const char* text) {
    std::fputs(text, stderr);
    std::fflush(stderr);
    std::abort();
}

void StopOnPointer(const char* format, const void* p) {
    char text[160];
    std::snprintf(text, sizeof text, format, p);
    Stop(text);
}

}  // namespace MemoryManagerInternal

using namespace MemoryManagerInternal;

namespace {
// Whether a block of pool class `index` is already free. The sanitizer build knows exactly (free
// blocks are poisoned); elsewhere the block's first word is read as a free link (Bucket.h): null
// or another block of the same class. Catching a second release keeps the block from going on a
// free list twice, which would hand it out to two owners.
#if !defined(QN_ADDRESS_SANITIZER)
[[gnu::noinline]] bool LinksToBlockOfClass(uintptr_t link, int index) {
    uintptr_t page = 0;
    return PageMap_Find(link, &page) == index && PoolBlockAt(link, page, index);
}
#endif

[[gnu::always_inline]] inline bool PoolBlockIsFree(const void* p, [[maybe_unused]] int index) {
#if defined(QN_ADDRESS_SANITIZER)
    return __asan_address_is_poisoned(p);
#else
    uintptr_t link = CBucketBase::LinkOfWord(*static_cast<const uint64_t*>(p));
    if (link == 0) return true;
    // Data of a block in use almost never decodes to an aligned user address: only that case
    // needs the page map.
    if ((link >> 47) != 0 || (link & 7) != 0) return false;
    return LinksToBlockOfClass(link, index);
#endif
}

void PoolRelease(void* p, uintptr_t page, int index) {
    if (!PoolBlockAt(reinterpret_cast<uintptr_t>(p), page, index)) {
        StopOnPointer("MemoryManager_Free: %p lies inside a pool page but is not one of its blocks\n", p);
    }
    if (PoolBlockIsFree(p, index)) StopOnPointer("MemoryManager_Free: pool block %p released twice\n", p);
    if (index < CACHED_CLASSES && Cache_Push(p, index)) return;
    LockGuard guard;
    g_pools[index]->PushFree(p);
}

// Everything but a hit in the thread's cache. Out of line, so that a hit needs no stack frame.
[[gnu::noinline]] void* AllocSlow(uint64_t size, bool clear) {
    if (size == 0) return nullptr;
    if (PoolsWanted(size)) {
        uint32_t blockSize = 0;
        if (void* block = PoolAlloc(size, &blockSize)) {
            if (clear) std::memset(block, 0, blockSize);
            return block;
        }
    }
    uint8_t* p = HeaderBlock_Make(size, false);
    if (p == nullptr) {
        ReportAllocationFailure(size);
        return nullptr;
    }
    if (clear) std::memset(p, 0, size);
    return p;
}

[[gnu::noinline]] void FreeSlow(void* p) {
    if (p == nullptr) return;
    uintptr_t page = 0;
    int index = PageMap_Find(reinterpret_cast<uintptr_t>(p), &page);
    if (index >= 0) {
        PoolRelease(p, page, index);
    } else if (HeaderBlock_HasGuards(p)) {
        HeaderBlock_Release(p);
    } else if (uint8_t* start = AlignedBlock_Start(p)) {
        AlignedBlock_Release(p, start);
    } else {
        SystemRelease(p);
    }
}
}  // namespace

void* MemoryManager_Alloc(uint64_t size, const char*, int, bool clear) {
    if (size - 1 < MEMORY_POOL_MAX_SMALL && g_poolsEnabled.load(std::memory_order_relaxed)) {
        int index = PoolIndex(size);
        if (void* block = Cache_TryPop(index)) return clear ? std::memset(block, 0, POOL_BLOCK_SIZES[index]) : block;
    }
    return AllocSlow(size, clear);
}

void MemoryManager_Free(void* p) {
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    uintptr_t page = 0;
    int index = PageMap_Find(a, &page);
    if (index >= 0 && index < CACHED_CLASSES && t_cache.state == CACHE_LIVE && PoolBlockAt(a, page, index) &&
        !PoolBlockIsFree(p, index)) {
        Cache_PushLive(p, index);
    } else {
        FreeSlow(p);
    }
}

bool MemoryManager_IsOwnBlock(const void* p) {
    if (p == nullptr) return false;
    uintptr_t page = 0;
    int index = PageMap_Find(reinterpret_cast<uintptr_t>(p), &page);
    // Pool blocks carry no header.
    if (index >= 0) return false;
    return HeaderBlock_HasGuards(p) || AlignedBlock_Start(p) != nullptr;
}

bool MemoryManager_IsPoolBlock(const void* p) { return PoolOfBlock(p) >= 0; }

void* MemoryManager_ReAlloc(void* p, uint64_t size, const char* file, int line) {
    if (p == nullptr) return MemoryManager_Alloc(size, file, line, true);
    uint64_t oldSize = 0;
    bool known = false;
    uintptr_t page = 0;
    int index = PageMap_Find(reinterpret_cast<uintptr_t>(p), &page);
    if (index >= 0) {
        known = PoolBlockAt(reinterpret_cast<uintptr_t>(p), page, index);
        oldSize = POOL_BLOCK_SIZES[index];
    } else if (HeaderBlock_HasGuards(p)) {
        known = true;
        oldSize = HeaderBlock_Size(p);
    }
    if (!known) {
        // No caller reallocates an aligned block; moving one would lose its alignment.
        if (AlignedBlock_Start(p) != nullptr) StopOnPointer("MemoryManager_ReAlloc: %p is an aligned block and cannot be reallocated\n", p);
        DebugConsole->Printf("Why are we reallocing a block that we didn't alloc?!\n");
        std::fflush(stdout);
        std::abort();
    }
    if (size == 0) {
        MemoryManager_Free(p);
        return nullptr;
    }
    // A size that fits keeps the block, unless it would leave more than half of it unused.
    if (size <= oldSize && size > oldSize / 2) return p;
    void* moved = MemoryManager_Alloc(size, file, line, false);
    if (moved == nullptr) return nullptr;
    std::memcpy(moved, p, std::min(size, oldSize));
    if (size > oldSize) std::memset(static_cast<uint8_t*>(moved) + oldSize, 0, size - oldSize);
    MemoryManager_Free(p);
    return moved;
}

uint64_t MemoryManager_BlockCapacity(const void* p) {
    if (p == nullptr) return 0;
    uintptr_t page = 0;
    const int index = PageMap_Find(reinterpret_cast<uintptr_t>(p), &page);
    if (index >= 0) return PoolBlockAt(reinterpret_cast<uintptr_t>(p), page, index) ? POOL_BLOCK_SIZES[index] : 0;
    return HeaderBlock_HasGuards(p) ? HeaderBlock_Size(p) : 0;
}

void* MemoryManager_ReAllocPtr(void** pp, uint64_t size, const char* file, int line) {
    void* p = MemoryManager_ReAlloc(*pp, size, file, line);
    // A failed reallocation keeps the old block, so the variable keeps pointing at it.
    if (p != nullptr || size == 0) *pp = p;
    return p;
}

namespace {
std::recursive_mutex& StringLock() {
    static constinit std::recursive_mutex lock;
    return lock;
}
}  // namespace

void MemoryManager_Lock() { StringLock().lock(); }
void MemoryManager_Unlock() { StringLock().unlock(); }
