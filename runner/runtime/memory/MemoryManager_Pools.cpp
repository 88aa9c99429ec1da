// The size-class pools, their pages, and the page table and page map that record those pages.
#include <cstdio>
#include <cstring>

#include "runner/runtime/memory/MemoryManager_Bucket.h"
#include "runner/runtime/memory/MemoryManager_Cache.h"
#include "runner/runtime/memory/MemoryManager_Internal.h"

namespace MemoryManagerInternal {

namespace {

template <int I>
using ClassBucket = CBucket<POOL_BLOCK_SIZES[I], POOL_PAYLOADS[I], true>;
constinit ClassBucket<0> g_pool8;
constinit ClassBucket<1> g_pool16;
constinit ClassBucket<2> g_pool32;
constinit ClassBucket<3> g_pool64;
constinit ClassBucket<4> g_pool128;
constinit ClassBucket<5> g_pool256;
constinit ClassBucket<6> g_pool512;
constinit ClassBucket<7> g_pool16K;

constinit CValueSlotBucket g_valueSlots;
constinit CStackBlockBucket g_stackBlocks;

constexpr uint32_t PAGE_TABLE_START = 16;
// Entries g_pageTable has room for, not entries in use; zero until StartPoolsLocked has made the
// table.
constinit uint32_t g_pageCapacity = 0;

// The first pool allocation after enabling makes the table and starts every pool empty.
bool StartPoolsLocked() {
    // If this fails g_pageTable stays null, so the next PoolsReadyLocked call tries again.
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
    // With a capacity of 16, a count of 14 passes and a count of 15 grows the table to 24, so
    // InsertPageLocked has a free entry at the end to shift into.
    if (count + 1 < g_pageCapacity) return true;
    uint32_t capacity = g_pageCapacity + g_pageCapacity / 2;
    // The old table is given up only after the copy, so a failed allocation leaves it whole and in
    // use.
    auto* table = static_cast<PageRange*>(SystemAlloc(capacity * sizeof(PageRange)));
    if (table == nullptr) return false;
    std::memcpy(table, g_pageTable, count * sizeof(PageRange));
    SystemRelease(g_pageTable);
    g_pageTable = table;
    g_pageCapacity = capacity;
    return true;
}

// Keeps the table sorted by first address. ReservePageEntryLocked must have succeeded beforehand,
// as nothing here checks the capacity.
void InsertPageLocked(const uint8_t* page, uint64_t bytes) {
    PageRange range{reinterpret_cast<uintptr_t>(page), reinterpret_cast<uintptr_t>(page) + bytes - 1};
    uint32_t count = g_pageCount.load(std::memory_order_relaxed);
    uint32_t at = 0;
    while (at < count && g_pageTable[at].first <= range.first) ++at;
    std::memmove(&g_pageTable[at + 1], &g_pageTable[at], (count - at) * sizeof(PageRange));
    g_pageTable[at] = range;
    g_pageCount.store(count + 1, std::memory_order_relaxed);
}

// Makes a page for one of the manager's pools and enters it in the page table and the page map.
uint8_t* AllocRegisteredPageLocked(uint64_t bytes, uint32_t blockSize) {
    // The table entry is reserved before the page is made, so nothing can fail once the page map
    // has accepted the page. A refusal by the map gives the page back with the table's entries
    // unchanged.
    if (!ReservePageEntryLocked()) return nullptr;
    uint8_t* page = HeaderBlock_Make(bytes, true);
    if (page == nullptr) return nullptr;
    if (!PageMap_AddLocked(reinterpret_cast<uintptr_t>(page), PoolIndex(blockSize))) {
        HeaderBlock_Release(page, true);
        return nullptr;
    }
    InsertPageLocked(page, bytes);
    return page;
}

}  // namespace

constinit std::atomic<bool> g_poolsEnabled{false};
// A pool's position here is the index that the page map packs into its entries and that
// PoolAllocLocked takes, so the order must match POOL_BLOCK_SIZES.
constinit CBucketBase* const g_pools[POOL_COUNT] = {&g_pool8,   &g_pool16,  &g_pool32,  &g_pool64,
                                                     &g_pool128, &g_pool256, &g_pool512, &g_pool16K};
constinit PageRange* g_pageTable = nullptr;
constinit std::atomic<uint32_t> g_pageCount{0};

bool PoolsReadyLocked() { return g_pageTable != nullptr || StartPoolsLocked(); }

void* PoolAllocLocked(int index) { return PoolsReadyLocked() ? g_pools[index]->Alloc() : nullptr; }

uint64_t PoolFreeBytesLocked() {
    uint64_t bytes = g_pool16K.FreeBytes();
    for (int index = 0; index < CACHED_CLASSES; ++index) {
        const CBucketBase* pool = g_pools[index];
        // Cached blocks count as free here: 3 free and 5 cached blocks of 64 bytes add 512 bytes.
        bytes += (static_cast<uint64_t>(pool->FreeCount()) + Cache_BlocksLocked(index)) * pool->BlockSize();
    }
    return bytes;
}

}  // namespace MemoryManagerInternal

using namespace MemoryManagerInternal;

// Forgets the pages without releasing them, so it suits only a pool that owns none. The entries of
// m_chains may stay as they are, because m_chainCount says which of them count.
void CBucketBase::Reset() {
    m_pages = nullptr;
    m_freeHead = nullptr;
    m_used = 0;
    m_free = 0;
    m_chainCount = 0;
    m_unused = nullptr;
    m_unusedLeft = 0;
}

// The caller has made sure there is one; the block is left open.
uint8_t* CBucketBase::NextUnused() {
    uint8_t* block = m_unused;
    // After the lowest block this points below the first one, so m_unusedLeft alone tells whether
    // m_unused may be used.
    m_unused -= m_blockSize;
    --m_unusedLeft;
    QN_POOL_UNPOISON(block, m_blockSize);
    std::memset(block, 0x78, m_blockSize);
    return block;
}

void* CBucketBase::TakeUnused() {
    if (m_unusedLeft == 0 && !Grow()) return nullptr;
    return NextUnused();
}

// A chain of the newest page's next blocks, poisoned as free blocks are.
void* CBucketBase::TakeUnusedChain(uint32_t count, uint32_t* taken) {
    if (m_unusedLeft == 0 && !Grow()) return nullptr;
    // At least one block and at most what the page has left: a request for 32 with 10 left gives
    // 10, and a request for 0 gives 1.
    const uint32_t n = count < m_unusedLeft ? (count > 0 ? count : 1) : m_unusedLeft;
    uint8_t* first = nullptr;
    uint8_t* last = nullptr;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t* block = NextUnused();
        QN_POOL_POISON(block, m_blockSize);
        if (last != nullptr) StoreLink(last, block);
        else first = block;
        last = block;
    }
    StoreLink(last, nullptr);
    m_free -= static_cast<int32_t>(n);
    m_used += static_cast<int32_t>(n);
    m_chainCount = 0;
    *taken = n;
    return first;
}

// The chain ends where the free list does: the newest page's blocks never handed out come with
// the next one.
void* CBucketBase::TakeChain(uint32_t count, uint32_t* taken) {
    if (m_freeHead == nullptr) return TakeUnusedChain(count, taken);
    void* first = m_freeHead;
    void* last = first;
    uint32_t n = 1;
    // The newest record describes the chain that starts at m_freeHead, so a chain that fits is
    // taken whole without walking its links. A request for 32 that meets a record of 20 returns
    // just those 20, even if more free blocks follow.
    if (m_chainCount > 0 && m_chains[m_chainCount - 1].count <= count) {
        const ChainEnd& chain = m_chains[--m_chainCount];
        last = chain.last;
        n = chain.count;
    } else {
        // A recorded chain that is too long, or a list without records, is walked link by link.
        // The new head may then lie inside a recorded chain, whose count would no longer hold, so
        // all records are dropped.
        for (void* next; n < count && (next = LoadLink(last)) != nullptr; ++n) last = next;
        m_chainCount = 0;
    }
    // The rest of the list is reachable only through this link, so it must be read before the
    // chain is cut off.
    m_freeHead = LoadLink(last);
    StoreLink(last, nullptr);
    m_free -= static_cast<int32_t>(n);
    m_used += static_cast<int32_t>(n);
    *taken = n;
    return first;
}

// The blocks must already be linked from first to last and number exactly count: nothing is walked
// here, and a wrong count would spoil both the totals and the record TakeChain relies on.
void CBucketBase::PutChain(void* first, void* last, uint32_t count) {
    StoreLink(last, m_freeHead);
    m_freeHead = first;
    m_used -= static_cast<int32_t>(count);
    m_free += static_cast<int32_t>(count);
    if (m_chainCount == CHAIN_RECORDS) {
        // The oldest record is dropped; its chain stays on the list as plain free blocks.
        std::memmove(&m_chains[0], &m_chains[1], (CHAIN_RECORDS - 1) * sizeof(ChainEnd));
        --m_chainCount;
    }
    m_chains[m_chainCount++] = ChainEnd{last, count};
}

bool CBucketBase::Grow() {
    auto* page = static_cast<uint8_t*>(m_registered ? AllocRegisteredPageLocked(m_pageBytes, m_blockSize)
                                                    : MemoryManager_Alloc(m_pageBytes, __FILE__, __LINE__, false));
    if (page == nullptr) return false;
    // The page's first two words are the link to the next page, which InsidePage follows, and the
    // owning pool, which MemoryManager_CheckPools compares with the map.
    static_cast<void**>(static_cast<void*>(page))[0] = m_pages;
    static_cast<void**>(static_cast<void*>(page))[1] = this;
    m_pages = page;
    m_chainCount = 0;
    // Handed out from the highest block down, as a page pushed whole in ascending order would be.
    auto* first = reinterpret_cast<uint8_t*>(FirstBlock(reinterpret_cast<uintptr_t>(page)));
    QN_POOL_POISON(first, uint64_t{m_blocksPerPage} * m_blockSize);
    // With 4 blocks of 64 bytes this is first + 192, and NextUnused then steps through 128, 64 and
    // 0.
    m_unused = first + uint64_t{m_blocksPerPage - 1} * m_blockSize;
    m_unusedLeft = m_blocksPerPage;
    // Blocks never handed out count as free at once, though they are not on the free list.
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
    // Starts from the blocks that m_free includes but the list does not hold. With m_free at 10
    // and 4 unused, a seventh listed block stops the program, which also ends the walk of a list
    // that loops.
    int32_t seen = static_cast<int32_t>(m_unusedLeft);
    for (const void* block = m_freeHead; block != nullptr; block = LoadLink(block)) {
        // The block is tested before its link is read, so a stray pointer is never followed.
        if (!InsidePage(block) || ++seen > m_free) {
            StopOnPointer("CBucket: stray block %p on a free list\n", block);
        }
    }
}

CValueSlotBucket& MemoryManager_ValueSlotPool() { return g_valueSlots; }
CStackBlockBucket& MemoryManager_StackBlockPool() { return g_stackBlocks; }

void MemoryManager_EnablePools() { g_poolsEnabled.store(true, std::memory_order_relaxed); }
// Only the flag changes: pages, free lists and the page table stay as they are.
void MemoryManager_DisablePools() { g_poolsEnabled.store(false, std::memory_order_relaxed); }
bool MemoryManager_PoolsEnabled() { return g_poolsEnabled.load(std::memory_order_relaxed); }

uint64_t MemoryManager_PoolBytes() {
    uint64_t bytes = g_stackBlocks.FreeBytes();
    LockGuard guard;
    return bytes + PoolFreeBytesLocked();
}

// These bytes are also part of MemoryManager_PoolBytes, so the two figures must not be added
// together.
uint64_t MemoryManager_CachedBytes() {
    uint64_t bytes = 0;
    LockGuard guard;
    for (int index = 0; index < CACHED_CLASSES; ++index) bytes += Cache_BlocksLocked(index) * POOL_BLOCK_SIZES[index];
    return bytes;
}

void MemoryManager_CheckPools() {
    Cache_CheckOwn();
    LockGuard guard;
    for (const CBucketBase* pool : g_pools) pool->Check();
    // Every recorded page must be found through the map, as the pool it names.
    uint32_t count = g_pageCount.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < count; ++i) {
        const PageRange& range = g_pageTable[i];
        uintptr_t page = 0;
        // The lookup uses the page's last byte, so for a page that spans several granules it tests
        // the final cell, not the one where the page begins.
        int index = PageMap_Find(range.last, &page);
        // The index is tested first because a negative one must not reach g_pools; the last
        // comparison reads the owner word that Grow wrote into the page.
        if (index < 0 || page != range.first || g_pools[index] != static_cast<CBucketBase* const*>(reinterpret_cast<void*>(page))[1]) {
            StopOnPointer("MemoryManager: pool page %p is missing from the page map\n", reinterpret_cast<void*>(range.first));
        }
    }
}
