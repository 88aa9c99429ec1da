// The scratch area for texts made from arguments.
//
// Texts handed out must stay where they are until the next rewind, even when a later text does not
// fit: a built-in may hold two argument texts at once. So the area never moves a block; when the
// current block is full a larger one is chained in front of it, and the rewind frees the older
// blocks and keeps only the largest (newest) one for the next frame.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/values/RValue_Convert.h"

namespace {
struct ScratchBlock {
    ScratchBlock* older;  // the block that was current before this one, until the next rewind
    size_t capacity;      // bytes after the header
};
constexpr size_t kHeaderSize = (sizeof(ScratchBlock) + 15) & ~size_t{15};
constexpr size_t kFirstCapacity = 1024;
// Reservations stay 8-byte aligned so the object tables may keep records here too.
constexpr size_t kAlignment = 8;

ScratchBlock* g_current = nullptr;
size_t g_used = 0;  // write cursor, as an offset into the current block

char* BlockBytes(ScratchBlock* block) { return reinterpret_cast<char*>(block) + kHeaderSize; }

ScratchBlock* NewBlock(size_t capacity, ScratchBlock* older) {
    auto* block = static_cast<ScratchBlock*>(QN_ALLOC(kHeaderSize + capacity));
    block->older = older;
    block->capacity = capacity;
    return block;
}

// Half as much again as before, or half as much again as the request when that is larger.
size_t GrownCapacity(size_t capacity, size_t bytes) {
    size_t grown = std::max(capacity + capacity / 2, bytes + bytes / 2);
    return std::max(grown, kFirstCapacity);
}
}  // namespace

void Code_ResetStringScratch() {
    if (g_current == nullptr) return;
    ScratchBlock* older = g_current->older;
    while (older != nullptr) {
        ScratchBlock* next = older->older;
        QN_FREE(older);
        older = next;
    }
    g_current->older = nullptr;
    g_used = 0;
}

char* Code_ReserveStringScratch(int32_t bytes) {
    size_t n = bytes > 0 ? static_cast<size_t>(bytes) : 0;
    size_t start = (g_used + kAlignment - 1) & ~(kAlignment - 1);
    if (g_current == nullptr || start + n > g_current->capacity) {
        size_t capacity = g_current != nullptr ? g_current->capacity : 0;
        g_current = NewBlock(GrownCapacity(capacity, n), g_current);
        start = 0;
    }
    g_used = start + n;
    return BlockBytes(g_current) + start;
}
