// Aligned blocks: an over-allocated block handed out at its first aligned address.
//
// When the aligned address differs from the block's start, the two words before it hold the
// marker and the distance back (bit 31 set), which is how release finds the block to give back.
// Such pointers are listed, and the words are read only for a listed one: in front of a pointer
// of unknown origin lies memory that is not its own.
#include <cstring>

#include "runner/runtime/memory/MemoryManager_Cache.h"
#include "runner/runtime/memory/MemoryManager_Internal.h"

namespace MemoryManagerInternal {

namespace {

constexpr uint32_t DISTANCE_FLAG = 0x80000000u;
constexpr uint64_t MAX_ALIGNMENT = uint64_t{1} << 30;

// The aligned pointers that carry a marker (lock held): only those are read in front of.
constinit AddressSet g_alignedBlocks;

void WriteWord(uintptr_t a, uint32_t word) { std::memcpy(reinterpret_cast<void*>(a), &word, sizeof word); }

uint32_t ReadWord(uintptr_t a) {
    uint32_t word;
    std::memcpy(&word, reinterpret_cast<const void*>(a), sizeof word);
    return word;
}

}  // namespace

uint8_t* AlignedBlock_Start(const void* p) {
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    if ((a & 15) != 0) return nullptr;
    {
        LockGuard guard;
        if (!g_alignedBlocks.ContainsLocked(a)) return nullptr;
    }
    uint32_t distance = ReadWord(a - 4);
    if (ReadWord(a - 8) != MEMORY_ALIGNED_MARKER || (distance & DISTANCE_FLAG) == 0) return nullptr;
    distance &= ~DISTANCE_FLAG;
    if (distance < 16 || (distance & 15) != 0 || distance > a) return nullptr;
    uint8_t* start = reinterpret_cast<uint8_t*>(a - distance);
    return HeaderBlock_HasGuards(start) ? start : nullptr;
}

void AlignedBlock_Release(void* p, uint8_t* start) {
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    {
        LockGuard guard;
        WriteWord(a - 8, 0);
        WriteWord(a - 4, 0);
        g_alignedBlocks.RemoveLocked(a);
    }
    HeaderBlock_Release(start);
}

}  // namespace MemoryManagerInternal

using namespace MemoryManagerInternal;

void* MemoryManager_AllocAligned(uint64_t size, uint64_t alignment, const char*, int, bool clear) {
    if (size == 0 || alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment > MAX_ALIGNMENT) return nullptr;
    if (size > MAX_REQUEST - alignment) {
        ReportAllocationFailure(size);
        return nullptr;
    }
    uint64_t total = size + alignment - 1;
    uint8_t* block = nullptr;
    bool fromPool = false;
    if (PoolsWanted(total)) {
        uint32_t blockSize = 0;
        block = static_cast<uint8_t*>(PoolAlloc(total, &blockSize));
        fromPool = block != nullptr;
    }
    if (block == nullptr) block = HeaderBlock_Make(total, false);
    if (block == nullptr) {
        // Callers of aligned allocation do not check for null either.
        ReportAllocationFailure(size);
        return nullptr;
    }
    uintptr_t start = reinterpret_cast<uintptr_t>(block);
    uintptr_t aligned = (start + alignment - 1) & ~(alignment - 1);
    // A pool block never moves: its class size is at least the amount asked, so at least the
    // alignment. Header blocks start 16-aligned, so only alignments above 16 move.
    if (aligned != start && !fromPool) {
        bool listed = true;
        {
            LockGuard guard;
            listed = g_alignedBlocks.AddLocked(aligned);
            if (listed) {
                // Stale guard words in the skipped bytes must not pass for a header.
                WriteWord(aligned - 20, 0);
                WriteWord(aligned - 16, 0);
                WriteWord(aligned - 8, MEMORY_ALIGNED_MARKER);
                WriteWord(aligned - 4, static_cast<uint32_t>(aligned - start) | DISTANCE_FLAG);
            }
        }
        if (!listed) {
            HeaderBlock_Release(block);
            ReportAllocationFailure(size);
            return nullptr;
        }
    }
    void* result = reinterpret_cast<void*>(aligned);
    if (clear) std::memset(result, 0, size);
    return result;
}
