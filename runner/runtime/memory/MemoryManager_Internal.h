// Shared state of the memory manager's files; nothing outside runner/runtime/memory/ uses it.
//
// Everything here is constant-initialised: global operator new reaches the manager before any
// constructor of the program has run, so no state may wait for dynamic initialisation.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/memory/MemoryManager_Bucket.h"

namespace MemoryManagerInternal {

// A fuzzing build traces every comparison for its coverage; the allocator's bookkeeping (the
// address set, header blocks, the page map) is left out of it: its branches follow addresses and
// table slots, not what an input holds, and tracing them was a large part of an input that makes
// many values. The memory checks stay.
#if defined(__clang__)
#define MM_BOOKKEEPING __attribute__((no_sanitize("coverage")))
#else
#define MM_BOOKKEEPING
#endif

// The allocator's lock ("MemoryManagerMutex"). A spin lock: it is held briefly (a batch traded
// with a thread's cache, a total changed, a page made) and its release is a plain store. Long waits back off to the scheduler. It has a
// cache line of its own, so that taking it does not disturb the data read beside it.
class alignas(64) SpinLock {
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

// A pointer this close to the start of its page carries no header: header blocks are placed so
// that their guard words never straddle a page edge, and a header shares its page with the
// caller's pointer.
constexpr uintptr_t PAGE_EDGE = 20;
inline bool NearPageStart(uintptr_t a) { return (a & 4095) < PAGE_EDGE; }

// The system heap behind header blocks, pool pages and the manager's tables (swappable by tests).
void* SystemAlloc(size_t bytes);
void SystemRelease(void* p);

// A set of addresses the manager handed out, kept apart from the blocks, so that a pointer of
// unknown origin is told apart by a lookup and never by reading memory in front of it. Open
// addressing with linear probing; the caller holds the lock. Its table comes from the C heap
// directly: it is the manager's own bookkeeping, not a block it hands out.
class AddressSet {
public:
    bool ContainsLocked(uintptr_t a) const;
    // False when the table could not grow; the set is unchanged then.
    bool AddLocked(uintptr_t a);
    void RemoveLocked(uintptr_t a);

private:
    uint64_t Home(uintptr_t a) const;
    bool Grow();

    uintptr_t* m_slots = nullptr;  // 0 marks an empty slot
    uint64_t m_mask = 0;           // capacity - 1, the capacity a power of two
    uint64_t m_count = 0;
};

// Header blocks. Make writes the header and counts the size into the totals (taking the lock
// unless the caller holds it); null when the system heap fails or the size cannot be served.
uint8_t* HeaderBlock_Make(uint64_t size, bool lockHeld);
// Whether p is a live header block: listed when it was made, and its guard words intact.
bool HeaderBlock_HasGuards(const void* p);
uint64_t HeaderBlock_Size(const void* p);
// Takes the size out of the totals and gives the block back to the system heap.
void HeaderBlock_Release(void* p, bool lockHeld = false);

// Aligned blocks: the header block a listed aligned pointer was cut from, or null when p is not one;
// Release wipes the marker, takes p off the list and releases that header block.
uint8_t* AlignedBlock_Start(const void* p);
void AlignedBlock_Release(void* p, uint8_t* start);

// Totals (lock held).
void Totals_AddLocked(uint64_t bytes);
void Totals_SubLocked(uint64_t bytes);
uint64_t Totals_CurrentLocked();
uint64_t Totals_PeakLocked();

// Pools. The table holds the eight size classes in order of size, with their page payloads.
constexpr int POOL_COUNT = 8;
constexpr uint32_t POOL_BLOCK_SIZES[POOL_COUNT] = {8, 16, 32, 64, 128, 256, 512, 16384};
constexpr uint32_t POOL_PAYLOADS[POOL_COUNT] = {0x20000, 0x40000, 0x40000, 0x80000,
                                                0x80000, 0x100000, 0x200000, 0x40000};
// A page is one header block of payload + block size + 16 bytes.
constexpr uint64_t PoolPageBytes(int index) { return uint64_t{POOL_PAYLOADS[index]} + POOL_BLOCK_SIZES[index] + 16; }
constexpr uint64_t POOL_PAGE_BYTES[POOL_COUNT] = {PoolPageBytes(0), PoolPageBytes(1), PoolPageBytes(2), PoolPageBytes(3),
                                                  PoolPageBytes(4), PoolPageBytes(5), PoolPageBytes(6), PoolPageBytes(7)};
// Bytes from a page's first block to the end of its last one: payload / block size - 1 blocks.
constexpr uint64_t PoolBlockSpan(int index) { return PoolPageBytes(index) - 2 * POOL_BLOCK_SIZES[index] - 16; }
constexpr uint64_t POOL_BLOCK_SPANS[POOL_COUNT] = {PoolBlockSpan(0), PoolBlockSpan(1), PoolBlockSpan(2), PoolBlockSpan(3),
                                                   PoolBlockSpan(4), PoolBlockSpan(5), PoolBlockSpan(6), PoolBlockSpan(7)};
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

// Lock held. A block of the pool, or null when no page could be made.
void* PoolAllocLocked(int index);
// Lock held. Makes the page table on the first pool use after enabling; false when it cannot.
bool PoolsReadyLocked();
// Lock held. Bytes held free in the size-class pools, blocks in the threads' caches included.
uint64_t PoolFreeBytesLocked();

// The page table (kept for the pages' record and the consistency check): sorted, non-overlapping
// (first byte, last byte) ranges of the registered pools' pages, lock held.
struct PageRange {
    uintptr_t first;
    uintptr_t last;
};
extern PageRange* g_pageTable;
extern std::atomic<uint32_t> g_pageCount;

// The page map: which pool page, if any, holds an address, answered in constant time and without
// the lock (release runs on every thread). The address space is cut into 128 KiB granules. Every
// pool page is longer than a granule, so a granule meets at most two pages: a low one that began
// before it, and a high one that begins inside it and runs past its end. A page is named by its
// start | pool index (page starts are 16-aligned). Cells are filled under the lock when a page is
// made and never cleared, since pages are never given back.
constexpr int MAP_GRANULE_BITS = 17;
constexpr int MAP_LEAF_BITS = 12;
constexpr int MAP_ADDRESS_BITS = 48;
constexpr size_t MAP_ROOT_SIZE = size_t{1} << (MAP_ADDRESS_BITS - MAP_GRANULE_BITS - MAP_LEAF_BITS);
static_assert(PoolPageBytes(0) > (uint64_t{1} << MAP_GRANULE_BITS), "a pool page must be longer than a granule");
struct alignas(32) MapCell {
    std::atomic<uintptr_t> split;    // the high page's start; UINTPTR_MAX when only a low page exists
    std::atomic<uintptr_t> high;     // 0 when none
    std::atomic<uintptr_t> low;      // 0 when none
    std::atomic<uintptr_t> lowEnd;   // one past the low page's last byte
};
extern std::atomic<MapCell*> g_pageMap[MAP_ROOT_SIZE];

// Lock held. Enters a new page of pool `index`; false when the map could not grow.
bool PageMap_AddLocked(uintptr_t page, int index);

// The pool index of the page that holds a (its start in *page), or -1. Release is one chain of
// dependent loads from the pointer to the cache list it joins, so the page is picked with one
// comparison and no branch (which page follows the program's size mix, which no branch predictor
// can guess); whether a lies inside it is checked beside that chain.
MM_BOOKKEEPING inline int PageMap_Find(uintptr_t a, uintptr_t* page) {
    if ((a >> MAP_ADDRESS_BITS) != 0) return -1;
    const MapCell* leaf = g_pageMap[a >> (MAP_GRANULE_BITS + MAP_LEAF_BITS)].load(std::memory_order_acquire);
    if (leaf == nullptr) return -1;
    const MapCell& cell = leaf[(a >> MAP_GRANULE_BITS) & ((uintptr_t{1} << MAP_LEAF_BITS) - 1)];
    // The page fields before the split: a page's fields are published before its split.
    uintptr_t high = cell.high.load(std::memory_order_acquire);
    uintptr_t low = cell.low.load(std::memory_order_acquire);
    uintptr_t lowEnd = cell.lowEnd.load(std::memory_order_relaxed);
    bool isHigh = a >= cell.split.load(std::memory_order_relaxed);
    uintptr_t entry = isHigh ? high : low;
    // A high page runs past the granule's end; a low page may end inside it.
    if (entry == 0 || (!isHigh && a >= lowEnd)) return -1;
    *page = entry & ~uintptr_t{15};
    return static_cast<int>(entry & 15);
}

// Whether a is one of the blocks of the page of pool `index` that starts at page (the same test
// as CBucketBase::IsBlockOfPage, from constants, so it never reads the shared pool record).
inline bool PoolBlockAt(uintptr_t a, uintptr_t page, int index) {
    uintptr_t size = POOL_BLOCK_SIZES[index];
    uintptr_t first = (page + 16 + size) & ~(size - 1);
    return (a & (size - 1)) == 0 && a >= first && a - first < POOL_BLOCK_SPANS[index];
}

// The pool index of a pool block, or -1 for anything else.
inline int PoolOfBlock(const void* p) {
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    uintptr_t page = 0;
    int index = PageMap_Find(a, &page);
    return index >= 0 && PoolBlockAt(a, page, index) ? index : -1;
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
