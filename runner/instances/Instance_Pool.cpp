#include "runner/instances/Instance_Pool.h"

#include <sys/mman.h>

#include <new>

#include "runner/instances/Instance_Class.h"

namespace {

constexpr size_t LINE = 64;
constexpr size_t HUGE_PAGE = size_t(2) << 20;

size_t RoundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

// A chunk aligned to its own size when that is a huge page, so the system can back it with one
// when asked to.
uint8_t* MapChunk(size_t bytes, bool hugePages) {
    const size_t align = bytes % HUGE_PAGE == 0 ? HUGE_PAGE : 4096;
    const size_t asked = bytes + align;
    void* raw = mmap(nullptr, asked, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = RoundUp(start, align);
    if (aligned > start) munmap(raw, aligned - start);
    const uintptr_t end = aligned + bytes;
    if (start + asked > end) munmap(reinterpret_cast<void*>(end), start + asked - end);
#ifdef MADV_HUGEPAGE
    if (hugePages && align == HUGE_PAGE) madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<uint8_t*>(aligned);
}

}  // namespace

FixedBlockPool::FixedBlockPool(size_t blockSize, size_t chunkBytes)
    : m_blockSize(RoundUp(blockSize < sizeof(FreeBlock) ? sizeof(FreeBlock) : blockSize, LINE)),
      m_chunkBytes(RoundUp(chunkBytes < m_blockSize ? m_blockSize : chunkBytes, 4096)) {}

FixedBlockPool::~FixedBlockPool() {
    for (uint8_t* chunk : m_chunks) munmap(chunk, m_chunkBytes);
}

// The first chunk takes small pages, faulted in as blocks are handed out: a game's first rooms
// hold a few dozen instances, for which one huge page would make the whole chunk resident from the
// first block on. A pool that outgrows it is holding many instances, so its later chunks ask for
// huge pages.
bool FixedBlockPool::AddChunk() {
    uint8_t* chunk = MapChunk(m_chunkBytes, !m_chunks.empty());
    if (chunk == nullptr) return false;
    m_chunks.push_back(chunk);
    m_fresh = chunk;
    m_freshEnd = chunk + m_chunkBytes / m_blockSize * m_blockSize;
    return true;
}

void* FixedBlockPool::Alloc() {
    std::lock_guard<std::mutex> guard(m_lock);
    void* block = nullptr;
    if (m_free != nullptr) {
        block = m_free;
        m_free = m_free->next;
    } else {
        if (m_fresh == m_freshEnd && !AddChunk()) return nullptr;
        block = m_fresh;
        m_fresh += m_blockSize;
    }
    ++m_inUse;
    return block;
}

void FixedBlockPool::Free(void* block) {
    if (block == nullptr) return;
    std::lock_guard<std::mutex> guard(m_lock);
    auto* freed = static_cast<FreeBlock*>(block);
    freed->next = m_free;
    m_free = freed;
    --m_inUse;
}

size_t FixedBlockPool::BlocksInUse() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_inUse;
}

size_t FixedBlockPool::ChunkCount() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_chunks.size();
}

bool FixedBlockPool::Contains(const void* p) const {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto* byte = static_cast<const uint8_t*>(p);
    for (const uint8_t* chunk : m_chunks)
        if (byte >= chunk && byte < chunk + m_chunkBytes) return true;
    return false;
}

// ---- the instance pool ----

namespace {
// Made on first use and never destroyed: instances may still be released while the program ends.
FixedBlockPool& InstancePool() {
    static FixedBlockPool* pool = new FixedBlockPool(sizeof(CInstance), HUGE_PAGE);
    return *pool;
}
}  // namespace

void* InstancePool_Alloc(size_t size) {
    void* block = size <= InstancePool().BlockSize() ? InstancePool().Alloc() : nullptr;
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void InstancePool_Free(void* p) { InstancePool().Free(p); }

size_t InstancePool_BlocksInUse() { return InstancePool().BlocksInUse(); }
