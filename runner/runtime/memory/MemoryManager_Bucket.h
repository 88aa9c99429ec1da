// Size-class pools (CBucket): pages of equal blocks handed out from a singly linked free list.
//
// A page is one header block of P + E + 16 bytes from the memory manager: its first word links to
// the previous page, its second names the owning pool, and its P / E - 1 blocks start at
// (page + 16 + E) rounded down to a multiple of E, so every block is aligned to its own size.
// Pages are never given back. A free block's first 8 bytes hold the next free block; the newest
// page's highest block is handed out first.
//
// A new page's blocks are handed out from the top down as they are wanted, each filled with 0x78
// as it first leaves the page, and are linked only once they come back: the blocks hand out in
// the order a page filled and linked whole would give them, but a page's untouched part costs no
// memory (a 2 MiB page of 512-byte blocks no longer takes 2 MiB the moment one block is asked for).
//
// The memory manager's own pools (R = true) are entered in its page table and page map so that
// release finds them without a header; they are used under the manager's lock, and each thread
// keeps a few of their free blocks in its own cache (MemoryManager_Cache.h). The private pools (R = false: the
// member-value slots and the interpreter's stack blocks) are used by their owners without that
// lock; their release first checks that the block lies in one of their pages.
#pragma once

#include <cstdint>

#include "runner/runtime/support/Support_Sanitizers.h"

#if defined(QN_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#define QN_POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define QN_POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define QN_POOL_POISON(p, n) ((void)(p), (void)(n))
#define QN_POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

class CBucketBase {
public:
    // The pool's four operations, in slot order.
    virtual void Reset();                   // forget pages and free list (no page is released)
    virtual void Check() const;             // a free block outside every page stops the program
    virtual uint32_t BlockSize() const = 0;
    virtual bool Release(void* block) = 0;  // false when the pool refuses the block

    // Takes a block, adding a page when the free list and the newest page are used up; null when
    // no page could be made.
    void* Alloc() {
        void* block = m_freeHead;
        if (block != nullptr) [[likely]] {
            m_freeHead = LoadLink(block);
        } else if ((block = TakeUnused()) == nullptr) {
            return nullptr;
        }
        --m_free;
        ++m_used;
        m_chainCount = 0;
        QN_POOL_UNPOISON(block, m_blockSize);
        ClearMark(block);
        return block;
    }
    // Puts a block handed out by this pool back on the free list.
    void PushFree(void* block) {
        QN_POOL_POISON(block, m_blockSize);
        StoreLink(block, m_freeHead);
        m_freeHead = block;
        --m_used;
        ++m_free;
        m_chainCount = 0;
    }
    // Takes up to count blocks at once as a chain linked through their first words, the last
    // linking to null, adding a page when the free list is empty. The blocks stay poisoned.
    // Null when no page could be made.
    void* TakeChain(uint32_t count, uint32_t* taken);
    // Puts back a chain of count poisoned blocks of this pool, linked from first to last.
    void PutChain(void* first, void* last, uint32_t count);

    // Free blocks stay poisoned under AddressSanitizer, so use of a released block is caught;
    // their link word is opened only while it is read or written.
    //
    // The link is stored mixed with FREE_LINK_MARK, so that a free block carries a mark that
    // release can check in every build: the word then reads as null or as a block of the same
    // class, which the data of a block in use almost never does (the mark's top bits are outside
    // every user address, so plain pointers and small numbers never pass).
    static constexpr uint64_t FREE_LINK_MARK = 0xF7EE'B10C'0000'0000ull;
    static void* LoadLink(const void* block) {
        QN_POOL_UNPOISON(block, sizeof(void*));
        uint64_t word = *static_cast<const uint64_t*>(block);
        QN_POOL_POISON(block, sizeof(void*));
        return reinterpret_cast<void*>(word ^ FREE_LINK_MARK);
    }
    static void StoreLink(void* block, void* next) {
        QN_POOL_UNPOISON(block, sizeof(void*));
        *static_cast<uint64_t*>(block) = reinterpret_cast<uint64_t>(next) ^ FREE_LINK_MARK;
        QN_POOL_POISON(block, sizeof(void*));
    }
    // A block handed out loses its mark, so that releasing it is not taken for a second release
    // (the block is open: call after unpoisoning it).
    static void ClearMark(void* block) { *static_cast<uint64_t*>(block) = 0; }
    // The link a block's first word would hold if the block were free, for the check on release
    // (the block is in use or free: its first word is readable in the release build).
    static uintptr_t LinkOfWord(uint64_t word) { return static_cast<uintptr_t>(word ^ FREE_LINK_MARK); }

    // Whether p is one of the blocks of the page that starts at page.
    bool IsBlockOfPage(const void* p, const void* page) const {
        uintptr_t a = reinterpret_cast<uintptr_t>(p);
        uintptr_t first = FirstBlock(reinterpret_cast<uintptr_t>(page));
        return (a & (m_blockSize - 1)) == 0 && a >= first && a - first < uint64_t{m_blocksPerPage} * m_blockSize;
    }
    // Whether p is one of the blocks of any page of this pool.
    bool InsidePage(const void* p) const;

    int32_t UsedCount() const { return m_used; }
    int32_t FreeCount() const { return m_free; }
    uint64_t FreeBytes() const { return static_cast<uint64_t>(m_free) * m_blockSize; }
    uint64_t PageBytes() const { return m_pageBytes; }
    uint32_t BlocksPerPage() const { return m_blocksPerPage; }

    // The pool's record. Open so that tests can break a pool on purpose.
    void* m_pages = nullptr;     // newest page
    void* m_freeHead = nullptr;  // first free block
    int32_t m_used = 0;          // blocks handed out
    int32_t m_free = 0;          // blocks on the free list and the newest page's never handed out

protected:
    constexpr CBucketBase(uint32_t blockSize, uint32_t payload, bool registered)
        : m_blockSize(blockSize), m_blocksPerPage(payload / blockSize - 1),
          m_pageBytes(uint64_t{payload} + blockSize + 16), m_registered(registered) {}
    ~CBucketBase() = default;

private:
    uintptr_t FirstBlock(uintptr_t page) const { return (page + 16 + m_blockSize) & ~uintptr_t{m_blockSize - 1}; }
    bool Grow();
    // The newest page's next block never handed out, filled and open (growing when there is none).
    void* TakeUnused();
    void* TakeUnusedChain(uint32_t count, uint32_t* taken);
    uint8_t* NextUnused();

    // The newest page's highest block never handed out, and how many such blocks it has left.
    uint8_t* m_unused = nullptr;
    uint32_t m_unusedLeft = 0;

    // Chains put back whole sit on top of the free list, the newest first. Knowing where each
    // ends lets TakeChain hand one out without walking blocks that another processor touched
    // last (under the lock, that walk is what other threads wait for). A lone push or pop, or a
    // new page, changes the top of the list and forgets them.
    struct ChainEnd {
        void* last;
        uint32_t count;
    };
    static constexpr int CHAIN_RECORDS = 8;
    ChainEnd m_chains[CHAIN_RECORDS] = {};
    int32_t m_chainCount = 0;

    uint32_t m_blockSize;
    uint32_t m_blocksPerPage;
    uint64_t m_pageBytes;
    bool m_registered;
};

template <uint32_t E, uint32_t P, bool R>
class CBucket final : public CBucketBase {
    static_assert(E >= 8 && (E & (E - 1)) == 0, "block size must be a power of two of at least 8");
    static_assert(P / E >= 2, "a page must hold at least one block");

public:
    constexpr CBucket() : CBucketBase(E, P, R) {}
    uint32_t BlockSize() const override { return E; }
    bool Release(void* block) override {
        if constexpr (!R) {
            if (!InsidePage(block)) return false;
        }
        PushFree(block);
        return true;
    }
};

using CValueSlotBucket = CBucket<16, 0x100000, false>;
using CStackBlockBucket = CBucket<0x8000, 0x100000, false>;

// The member-value pool of collected objects and the interpreter's 32 KiB stack blocks. Their
// owners serialise access themselves; the manager only reads their free counts.
CValueSlotBucket& MemoryManager_ValueSlotPool();
CStackBlockBucket& MemoryManager_StackBlockPool();
