// The page map: a two-level table from address granules to the pool pages they meet, so that
// release tells a pool block from any other pointer without a search and without the lock.
//
// The root is static and zero until a page arrives; each leaf covers 512 MiB of addresses with
// 4096 cells of 32 bytes and comes from the system heap when the first page in that range is made.
#include <cstring>

#include "runner/runtime/memory/MemoryManager_Internal.h"

namespace MemoryManagerInternal {

constinit std::atomic<MapCell*> g_pageMap[MAP_ROOT_SIZE]{};

namespace {

constexpr size_t LEAF_CELLS = size_t{1} << MAP_LEAF_BITS;

size_t RootIndex(uintptr_t granule) { return granule >> MAP_LEAF_BITS; }

// Lock held. A leaf exists for this root slot afterwards, unless the system heap failed.
bool MakeLeafLocked(size_t root) {
    if (g_pageMap[root].load(std::memory_order_relaxed) != nullptr) return true;
    auto* leaf = static_cast<MapCell*>(SystemAlloc(LEAF_CELLS * sizeof(MapCell)));
    if (leaf == nullptr) return false;
    std::memset(static_cast<void*>(leaf), 0, LEAF_CELLS * sizeof(MapCell));
    // Readers load the leaf pointer without the lock: publish it only once it reads as empty.
    g_pageMap[root].store(leaf, std::memory_order_release);
    return true;
}

}  // namespace

bool PageMap_AddLocked(uintptr_t page, int index) {
    uintptr_t last = page + POOL_PAGE_BYTES[index] - 1;
    if ((page & 15) != 0 || (last >> MAP_ADDRESS_BITS) != 0) return false;
    uintptr_t firstGranule = page >> MAP_GRANULE_BITS;
    uintptr_t lastGranule = last >> MAP_GRANULE_BITS;
    // Both leaves first, so that a failure leaves nothing half entered.
    if (!MakeLeafLocked(RootIndex(firstGranule)) || !MakeLeafLocked(RootIndex(lastGranule))) return false;
    uintptr_t entry = page | static_cast<uintptr_t>(index);
    for (uintptr_t granule = firstGranule; granule <= lastGranule; ++granule) {
        MapCell& cell = g_pageMap[RootIndex(granule)].load(std::memory_order_relaxed)[granule & (LEAF_CELLS - 1)];
        // Readers take no lock and read the page fields before the split. However the writes
        // below interleave with a read, an address outside the new page is never taken for it,
        // and an address inside it (not handed out yet) may only be missed.
        if (granule == firstGranule) {
            if (cell.high.load(std::memory_order_relaxed) != 0) Stop("MemoryManager: two pool pages begin in one granule\n");
            cell.split.store(page, std::memory_order_relaxed);
            cell.high.store(entry, std::memory_order_release);
        } else {
            if (cell.low.load(std::memory_order_relaxed) != 0) Stop("MemoryManager: two pool pages overlap\n");
            cell.lowEnd.store(last + 1, std::memory_order_relaxed);
            cell.low.store(entry, std::memory_order_release);
            if (cell.high.load(std::memory_order_relaxed) == 0) cell.split.store(UINTPTR_MAX, std::memory_order_relaxed);
        }
    }
    return true;
}

}  // namespace MemoryManagerInternal
