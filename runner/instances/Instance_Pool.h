// Memory for instance records.
//
// Games make and destroy instances by the thousand. Taken one by one from the system heap, every
// record costs a block header and its entry in the memory manager's address set, and once the
// heap hands the freed pages back to the system (it does when a room's worth of instances goes
// at once) the next round faults every page in again. The pool instead carves equal blocks out of
// large chunks that it keeps for the whole run, and reuses the most recently freed block first,
// which is still in the cache. Chunks are 2 MB and, from the second on, ask for huge pages, so a
// room of thousands takes one page fault per chunk where the system offers them instead of one per
// 4 KB, while the first chunk, all a game of few instances needs, is resident only as far as used.
//
// Blocks are not cleared: the instance constructor sets every field. Any thread may free a block
// (the collector's release thread deletes instances); allocation and release take a lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

class FixedBlockPool {
public:
    // Blocks of at least blockSize bytes (rounded up to 64, so records start on cache lines),
    // cut from chunks of chunkBytes (at least one block).
    FixedBlockPool(size_t blockSize, size_t chunkBytes);
    // Gives every chunk back; the blocks must all be free by then.
    ~FixedBlockPool();
    FixedBlockPool(const FixedBlockPool&) = delete;
    FixedBlockPool& operator=(const FixedBlockPool&) = delete;

    // A block, or null when the system refuses a new chunk.
    void* Alloc();
    // Null does nothing.
    void Free(void* block);

    size_t BlockSize() const { return m_blockSize; }
    size_t BlocksInUse() const;
    size_t ChunkCount() const;
    // True when the address lies in one of the pool's chunks.
    bool Contains(const void* p) const;

private:
    struct FreeBlock {
        FreeBlock* next;
    };
    bool AddChunk();

    const size_t m_blockSize;
    const size_t m_chunkBytes;
    mutable std::mutex m_lock;
    FreeBlock* m_free = nullptr;
    // The unused tail of the newest chunk: blocks are cut from it only when the free list is
    // empty, so a chunk's pages are touched as they are needed.
    uint8_t* m_fresh = nullptr;
    uint8_t* m_freshEnd = nullptr;
    size_t m_inUse = 0;
    std::vector<uint8_t*> m_chunks;
};

// The pool CInstance records come from (made on first use, kept for the run). Builds without the
// memory manager (the sanitizer builds) leave instances to the heap, so its checks see each one.
// A size above sizeof(CInstance) is refused with std::bad_alloc.
void* InstancePool_Alloc(size_t size);
void InstancePool_Free(void* p);
// Records handed out and not yet freed.
size_t InstancePool_BlocksInUse();
