// Header blocks: system-heap blocks behind a 32-byte header with the size and two guard words,
// and the current and peak totals they make up.
#include <cstdlib>
#include <cstring>

#include "runner/runtime/memory/MemoryManager_Internal.h"

namespace MemoryManagerInternal {

namespace {

constinit std::atomic<MemorySystemAlloc> g_systemAlloc{nullptr};
constinit std::atomic<MemorySystemRelease> g_systemRelease{nullptr};

constinit uint64_t g_currentBytes = 0;
constinit uint64_t g_peakBytes = 0;
// The caller's pointers of the live header blocks (lock held).
constinit AddressSet g_headerBlocks;

// The 32-byte header in front of every block that does not come from a pool.
struct BlockHeader {
    uint64_t zero;
    int32_t sizeLow;      // the requested size, low 32 bits
    uint32_t guardFront;  // MEMORY_GUARD_FRONT
    uint32_t guardBack;   // MEMORY_GUARD_BACK
    uint32_t sizeHigh;    // high 32 bits, so that blocks past 4 GiB keep their true size
    uint32_t shift;       // bytes between the system allocation and the header (0 or 32)
    uint32_t reserved;    // always 0: never mistaken for an aligned-block marker
};
static_assert(sizeof(BlockHeader) == MEMORY_HEADER_SIZE, "the header must stay 32 bytes");

BlockHeader* HeaderOf(const void* p) {
    return reinterpret_cast<BlockHeader*>(const_cast<uint8_t*>(static_cast<const uint8_t*>(p)) - MEMORY_HEADER_SIZE);
}

uint32_t ReadWord(uintptr_t a) {
    uint32_t word;
    std::memcpy(&word, reinterpret_cast<const void*>(a), sizeof word);
    return word;
}

}  // namespace

void* SystemAlloc(size_t bytes) {
    MemorySystemAlloc alloc = g_systemAlloc.load(std::memory_order_acquire);
    return alloc ? alloc(bytes) : std::malloc(bytes);
}

void SystemRelease(void* p) {
    MemorySystemRelease release = g_systemRelease.load(std::memory_order_acquire);
    if (release) {
        release(p);
    } else {
        std::free(p);
    }
}

void Totals_AddLocked(uint64_t bytes) {
    g_currentBytes += bytes;
    if (g_currentBytes > g_peakBytes) g_peakBytes = g_currentBytes;
}

void Totals_SubLocked(uint64_t bytes) { g_currentBytes -= bytes; }
uint64_t Totals_CurrentLocked() { return g_currentBytes; }
uint64_t Totals_PeakLocked() { return g_peakBytes; }

MM_BOOKKEEPING uint8_t* HeaderBlock_Make(uint64_t size, bool lockHeld) {
    if (size > MAX_REQUEST) return nullptr;
    auto* raw = static_cast<uint8_t*>(SystemAlloc(size + MEMORY_HEADER_SIZE));
    if (raw == nullptr) return nullptr;
    uint32_t shift = 0;
    if (NearPageStart(reinterpret_cast<uintptr_t>(raw) + MEMORY_HEADER_SIZE)) {
        // The guard words would straddle a page edge: take a wider block and move the header. The
        // first goes back before the wider one is asked for, so that a large block is never held
        // twice over, even for a moment.
        SystemRelease(raw);
        auto* wider = static_cast<uint8_t*>(SystemAlloc(size + 2 * MEMORY_HEADER_SIZE));
        if (wider == nullptr) return nullptr;
        raw = wider;
        if (NearPageStart(reinterpret_cast<uintptr_t>(raw) + MEMORY_HEADER_SIZE)) shift = MEMORY_HEADER_SIZE;
    }
    auto* header = reinterpret_cast<BlockHeader*>(raw + shift);
    header->zero = 0;
    header->sizeLow = static_cast<int32_t>(static_cast<uint32_t>(size));
    header->guardFront = MEMORY_GUARD_FRONT;
    header->guardBack = MEMORY_GUARD_BACK;
    header->sizeHigh = static_cast<uint32_t>(size >> 32);
    header->shift = shift;
    header->reserved = 0;
    uint8_t* block = raw + shift + MEMORY_HEADER_SIZE;
    auto list = [&] {
        if (!g_headerBlocks.AddLocked(reinterpret_cast<uintptr_t>(block))) return false;
        Totals_AddLocked(size);
        return true;
    };
    bool listed = false;
    if (lockHeld) {
        listed = list();
    } else {
        LockGuard guard;
        listed = list();
    }
    if (!listed) {
        SystemRelease(raw);
        return nullptr;
    }
    return block;
}

MM_BOOKKEEPING bool HeaderBlock_HasGuards(const void* p) {
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    {
        LockGuard guard;
        if (!g_headerBlocks.ContainsLocked(a)) return false;
    }
    // Listed, so the header in front is ours to read.
    return ReadWord(a - 20) == MEMORY_GUARD_FRONT && ReadWord(a - 16) == MEMORY_GUARD_BACK;
}

MM_BOOKKEEPING uint64_t HeaderBlock_Size(const void* p) {
    const BlockHeader* header = HeaderOf(p);
    return (uint64_t{header->sizeHigh} << 32) | static_cast<uint32_t>(header->sizeLow);
}

MM_BOOKKEEPING void HeaderBlock_Release(void* p, bool lockHeld) {
    BlockHeader* header = HeaderOf(p);
    uint64_t size = HeaderBlock_Size(p);
    uint8_t* raw = reinterpret_cast<uint8_t*>(header) - header->shift;
    // Wipe the guards so that a stale copy is never taken for a live header.
    header->guardFront = 0;
    header->guardBack = 0;
    auto unlist = [&] {
        g_headerBlocks.RemoveLocked(reinterpret_cast<uintptr_t>(p));
        Totals_SubLocked(size);
    };
    if (lockHeld) {
        unlist();
    } else {
        LockGuard guard;
        unlist();
    }
    SystemRelease(raw);
}

}  // namespace MemoryManagerInternal

using namespace MemoryManagerInternal;

void MemoryManager_SetSystemAllocator(MemorySystemAlloc alloc, MemorySystemRelease release) {
    g_systemAlloc.store(alloc, std::memory_order_release);
    g_systemRelease.store(release, std::memory_order_release);
}

