// The size-class pools, their pages and the page table that release searches.
#include <cstdio>
#include <cstring>

#include "runner/runtime/MemoryManager_Bucket.h"
#include "runner/runtime/MemoryManager_Internal.h"

namespace MemoryManagerInternal {

namespace {

constinit CBucket<8, 0x20000, true> g_pool8;
constinit CBucket<16, 0x40000, true> g_pool16;
constinit CBucket<32, 0x40000, true> g_pool32;
constinit CBucket<64, 0x80000, true> g_pool64;
constinit CBucket<128, 0x80000, true> g_pool128;
constinit CBucket<256, 0x100000, true> g_pool256;
constinit CBucket<512, 0x200000, true> g_pool512;
constinit CBucket<16384, 0x40000, true> g_pool16K;

// These two are not in g_pools, so StartPoolsLocked does not reset them and
// MemoryManager_CheckPools does not walk them.
constinit CValueSlotBucket g_valueSlots;
constinit CStackBlockBucket g_stackBlocks;

constexpr uint32_t PAGE_TABLE_START = 16;
constinit uint32_t g_pageCapacity = 0;

// The first pool allocation after enabling makes the table and starts every pool empty.
bool StartPoolsLocked() {
    // On failure g_pageTable stays null, so the next pool allocation tries again.
    auto* table = static_cast<PageRange*>(SystemAlloc(PAGE_TABLE_START * sizeof(PageRange)));
    if (table == nullptr) return false;
    g_pageTable = table;
    g_pageCapacity = PAGE_TABLE_START;
    for (CBucketBase* pool : g_pools) pool->Reset();
    return true;
}

// Grows the table to 3/2 of its capacity once count + 1 reaches it.
bool ReservePageEntryLocked() {
    uint32_t count = g_pageCount.load(std::memory_order_relaxed);
    // With capacity 16 this passes up to count 14; at count 15 the table grows to 24, then at 23
    // to 36. One entry is thus always left for InsertPageLocked, which does no check of its own.
    if (count + 1 < g_pageCapacity) return true;
    uint32_t capacity = g_pageCapacity + g_pageCapacity / 2;
    auto* table = static_cast<PageRange*>(SystemAlloc(capacity * sizeof(PageRange)));
    if (table == nullptr) return false;
    // The old table is released only after the copy, and a failed allocation above leaves it in
    // use.
    std::memcpy(table, g_pageTable, count * sizeof(PageRange));
    SystemRelease(g_pageTable);
    g_pageTable = table;
    g_pageCapacity = capacity;
    return true;
}

// Keeps the table sorted by first byte, which the binary search in FindPoolLocked depends on. The
// last byte is inclusive: 0x20000 bytes at 0x10000 end at 0x2FFFF.
void InsertPageLocked(const uint8_t* page, uint64_t bytes) {
    PageRange range{reinterpret_cast<uintptr_t>(page), reinterpret_cast<uintptr_t>(page) + bytes - 1};
    uint32_t count = g_pageCount.load(std::memory_order_relaxed);
    uint32_t at = 0;
    while (at < count && g_pageTable[at].first <= range.first) ++at;
    std::memmove(&g_pageTable[at + 1], &g_pageTable[at], (count - at) * sizeof(PageRange));
    g_pageTable[at] = range;
    g_pageCount.store(count + 1, std::memory_order_relaxed);
}

// Makes a page for one of the manager's pools and enters it in the page table.
uint8_t* AllocRegisteredPageLocked(uint64_t bytes) {
    // Room is reserved before the page is made, so a page that exists can always be entered and
    // never has to be given back.
    if (!ReservePageEntryLocked()) return nullptr;
    // Passing true matters: the caller holds g_lock, and that spin lock would wait forever if the
    // same thread took it again.
    uint8_t* page = HeaderBlock_Make(bytes, true);
    if (page != nullptr) InsertPageLocked(page, bytes);
    return page;
}

}  // namespace

constinit std::atomic<bool> g_poolsEnabled{false};
// Must keep the order of POOL_BLOCK_SIZES, since PoolIndex picks from both arrays.
constinit CBucketBase* const g_pools[POOL_COUNT] = {&g_pool8,   &g_pool16,  &g_pool32,  &g_pool64,
                                                     &g_pool128, &g_pool256, &g_pool512, &g_pool16K};
constinit PageRange* g_pageTable = nullptr;
constinit std::atomic<uint32_t> g_pageCount{0};

// A size of 20 has index 2, so blockSize becomes 32 and g_pool32 serves it. blockSize is set even
// when Alloc then fails.
void* PoolAllocLocked(uint64_t size, uint32_t* blockSize) {
    if (g_pageTable == nullptr && !StartPoolsLocked()) return nullptr;
    int index = PoolIndex(size);
    *blockSize = POOL_BLOCK_SIZES[index];
    return g_pools[index]->Alloc();
}

}  // namespace MemoryManagerInternal

using namespace MemoryManagerInternal;

// Only forgets the lists and counts; pages are not released, so a pool that still owns some would
// lose them.
void CBucketBase::Reset() {
    m_pages = nullptr;
    m_freeHead = nullptr;
    m_used = 0;
    m_free = 0;
}

bool CBucketBase::Grow() {
    // Registered pages go into the page table, where FindPoolLocked can trace a block to its pool.
    // This branch needs g_lock held.
    auto* page = static_cast<uint8_t*>(m_registered ? AllocRegisteredPageLocked(m_pageBytes)
                                                    : MemoryManager_Alloc(m_pageBytes, __FILE__, __LINE__, false));
    if (page == nullptr) return false;
    std::memset(page + 16, 0x78, m_pageBytes - 16);
    // The fill above spares these 16 bytes. Word 0 chains the pages for InsidePage, and word 1
    // names the pool that FindPoolLocked returns.
    static_cast<void**>(static_cast<void*>(page))[0] = m_pages;
    static_cast<void**>(static_cast<void*>(page))[1] = this;
    m_pages = page;
    // Pushed in ascending order, so the highest block is handed out first.
    uint8_t* block = reinterpret_cast<uint8_t*>(FirstBlock(reinterpret_cast<uintptr_t>(page)));
    for (uint32_t i = 0; i < m_blocksPerPage; ++i, block += m_blockSize) {
        QN_POOL_POISON(block, m_blockSize);
        StoreLink(block, m_freeHead);
        m_freeHead = block;
    }
    m_free += static_cast<int32_t>(m_blocksPerPage);
    return true;
}

bool CBucketBase::InsidePage(const void* p) const {
    for (const void* page = m_pages; page != nullptr; page = *static_cast<void* const*>(page)) {
        if (IsBlockOfPage(p, page)) return true;
    }
    return false;
}

void CBucketBase::Check() const {
    int32_t seen = 0;
    for (const void* block = m_freeHead; block != nullptr; block = LoadLink(block)) {
        // InsidePage is tested before the loop follows the block's link, so a stray pointer is not
        // read. The count ends a looping list: with m_free at 3, the fourth block stops the
        // program.
        if (!InsidePage(block) || ++seen > m_free) {
            StopOnPointer("CBucket: stray block %p on a free list\n", block);
        }
    }
}

CValueSlotBucket& MemoryManager_ValueSlotPool() { return g_valueSlots; }
CStackBlockBucket& MemoryManager_StackBlockPool() { return g_stackBlocks; }

// Only flips the flag; the table and pools are set up by the first PoolAllocLocked.
void MemoryManager_EnablePools() { g_poolsEnabled.store(true, std::memory_order_relaxed); }
// Pages and table stay in place, so blocks already handed out can still be found.
void MemoryManager_DisablePools() { g_poolsEnabled.store(false, std::memory_order_relaxed); }
bool MemoryManager_PoolsEnabled() { return g_poolsEnabled.load(std::memory_order_relaxed); }

uint64_t MemoryManager_PoolBytes() {
    uint64_t bytes = g_stackBlocks.FreeBytes();
    LockGuard guard;
    for (const CBucketBase* pool : g_pools) bytes += pool->FreeBytes();
    return bytes;
}

void MemoryManager_CheckPools() {
    LockGuard guard;
    for (const CBucketBase* pool : g_pools) pool->Check();
}
