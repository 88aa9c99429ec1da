// Shared state of the memory manager's files; nothing outside runner/runtime/MemoryManager_* uses it.
//
// Everything here is constant-initialised: global operator new reaches the manager before any
// constructor of the program has run, so no state may wait for dynamic initialisation.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "runner/runtime/MemoryManager.h"
#include "runner/runtime/MemoryManager_Bucket.h"

namespace MemoryManagerInternal {

// The allocator's lock ("MemoryManagerMutex"). A spin lock: it is held for a few instructions on
// the pool path and its release is a plain store. Long waits back off to the scheduler.
class SpinLock {
public:
    void lock() {
        if (!m_locked.exchange(true, std::memory_order_acquire)) return;
        LockContended();
    }
    void unlock() { m_locked.store(false, std::memory_order_release); }

private:
    void LockContended();
    std::atomic<bool> m_locked{false};
};

extern SpinLock g_lock;

class LockGuard {
public:
    LockGuard() { g_lock.lock(); }
    ~LockGuard() { g_lock.unlock(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;
};

// Largest request served at all: leaves room for the header and the page-edge shift.
constexpr uint64_t MAX_REQUEST = UINT64_MAX / 2;

// A pointer this close to the start of its page can carry no header: header blocks are placed so
// that their guard words never straddle a page edge, where reading them for a pointer of unknown
// origin could fault.
constexpr uintptr_t PAGE_EDGE = 20;
inline bool NearPageStart(uintptr_t a) { return (a & 4095) < PAGE_EDGE; }

// The system heap behind header blocks, pool pages and the manager's tables (swappable by tests).
void* SystemAlloc(size_t bytes);
void SystemRelease(void* p);

// Header blocks. Make writes the header and counts the size into the totals (taking the lock
// unless the caller holds it); null when the system heap fails or the size cannot be served.
uint8_t* HeaderBlock_Make(uint64_t size, bool lockHeld);
// Whether p carries valid guard words, read only where that cannot fault.
bool HeaderBlock_HasGuards(const void* p);
uint64_t HeaderBlock_Size(const void* p);
// Takes the size out of the totals and gives the block back to the system heap.
void HeaderBlock_Release(void* p);

// Aligned blocks: the header block an aligned pointer was cut from, or null when p carries no
// valid marker; Release wipes the marker and releases that header block.
uint8_t* AlignedBlock_Start(const void* p);
void AlignedBlock_Release(void* p, uint8_t* start);

// Totals (lock held).
void Totals_AddLocked(uint64_t bytes);
void Totals_SubLocked(uint64_t bytes);
uint64_t Totals_CurrentLocked();
uint64_t Totals_PeakLocked();

// Pools. The table holds the eight size classes in order of size.
constexpr int POOL_COUNT = 8;
constexpr uint32_t POOL_BLOCK_SIZES[POOL_COUNT] = {8, 16, 32, 64, 128, 256, 512, 16384};
extern std::atomic<bool> g_poolsEnabled;
extern CBucketBase* const g_pools[POOL_COUNT];

inline bool PoolsWanted(uint64_t size) {
    return (size <= MEMORY_POOL_MAX_SMALL || size == MEMORY_POOL_PAGE_SIZE) &&
           g_poolsEnabled.load(std::memory_order_relaxed);
}
// Size class of a pooled size: 1..8 -> 0, 9..16 -> 1, ... 257..512 -> 6, 16384 -> 7.
inline int PoolIndex(uint64_t size) {
    if (size == MEMORY_POOL_PAGE_SIZE) return POOL_COUNT - 1;
    int width = std::bit_width(size - 1);
    return width <= 3 ? 0 : width - 3;
}

// Lock held. Null when the size has no pool or no page could be made.
void* PoolAllocLocked(uint64_t size, uint32_t* blockSize);

// The page table: sorted, non-overlapping (first byte, last byte) ranges of the registered pools'
// pages. The count is atomic only so that release can skip the lock while no page exists.
struct PageRange {
    uintptr_t first;
    uintptr_t last;
};
extern PageRange* g_pageTable;
extern std::atomic<uint32_t> g_pageCount;

// Lock held. The pool whose page holds p (and that page's start), or null: the first range whose
// last byte is not below p holds p when it starts below p. The search is branch-free, since the
// size mix of a program makes its comparisons unpredictable.
inline CBucketBase* FindPoolLocked(const void* p, const void** page) {
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    uint32_t count = g_pageCount.load(std::memory_order_relaxed);
    if (count == 0) return nullptr;
    const PageRange* base = g_pageTable;
    for (uint32_t n = count; n > 1;) {
        uint32_t half = n / 2;
        base = base[half - 1].last < a ? base + half : base;
        n -= half;
    }
    if (base->last < a || base->first >= a) return nullptr;
    *page = reinterpret_cast<const void*>(base->first);
    return static_cast<CBucketBase* const*>(*page)[1];
}

// Memory in use as Debug_GetMemoryUsage defines it (lock held).
struct Usage {
    uint64_t used;
    uint64_t free;
    uint64_t peak;
};
Usage MeasureLocked();

// Prints the two total lines and hands the failure text to the fatal handler, if one is set.
void ReportAllocationFailure(uint64_t size);

// Print a message on the debug console and stop the program.
[[noreturn]] void Stop(const char* text);
[[noreturn]] void StopOnPointer(const char* format, const void* p);

}  // namespace MemoryManagerInternal
