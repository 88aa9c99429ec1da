// The value stack: blocks from a pool of their own, growth, and releasing what a stretch of stack
// holds.
//
// Runs take a 32 KiB block (with its tag bytes) from the pool and give it back at their end, so
// the common run allocates nothing. A refill makes 31 blocks at once; the pool keeps its chunks for
// the life of the program. A stack that grows past its block moves to a larger one of its own,
// which is freed, not pooled, when the run ends.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/vm/VM_Internal.h"

struct VMStackBlock {
    uint8_t* data = nullptr;
    uint8_t* tags = nullptr;
    int32_t size = 0;
    bool pooled = false;
    VMStackBlock* nextFree = nullptr;
};

namespace {

constexpr int32_t VM_POOL_REFILL_BLOCKS = 31;
int32_t StackMoves = 0;
constexpr int32_t CLEAR_STRETCH_BYTES = 1024;
constexpr uint8_t ClearTags[CLEAR_STRETCH_BYTES / 4] = {};

struct StackPool {
    std::vector<uint8_t*> chunks;
    std::vector<VMStackBlock*> records;
    VMStackBlock* free = nullptr;
    int32_t freeCount = 0;
    int32_t made = 0;
};

StackPool& Pool() {
    static StackPool pool;
    return pool;
}

constexpr int32_t TagBytes(int32_t size) { return size / 4; }

void Refill(StackPool& pool) {
    const size_t perBlock = size_t(VM_STACK_BLOCK_BYTES) + size_t(TagBytes(VM_STACK_BLOCK_BYTES));
    auto* chunk = static_cast<uint8_t*>(QN_CALLOC(perBlock * VM_POOL_REFILL_BLOCKS));
    pool.chunks.push_back(chunk);
    for (int32_t i = 0; i < VM_POOL_REFILL_BLOCKS; ++i) {
        auto* block = new VMStackBlock;
        block->data = chunk + perBlock * size_t(i);
        block->tags = block->data + VM_STACK_BLOCK_BYTES;
        block->size = VM_STACK_BLOCK_BYTES;
        block->pooled = true;
        block->nextFree = pool.free;
        pool.free = block;
        pool.records.push_back(block);
        ++pool.freeCount;
        ++pool.made;
    }
}

void AttachBlock(VMExecContext* c, VMStackBlock* block) {
    c->block = block;
    c->stackBase = block->data;
    c->tags = block->tags;
    c->stackSize = block->size;
}

VMStackBlock* NewOwnBlock(int32_t size) {
    auto* block = new VMStackBlock;
    block->data = static_cast<uint8_t*>(QN_CALLOC(uint64_t(size) + uint64_t(TagBytes(size))));
    block->tags = block->data + size;
    block->size = size;
    return block;
}

void FreeBlock(VMStackBlock* block) {
    StackPool& pool = Pool();
    if (block->pooled) {
        // A block goes back with every tag clear: a run leaves none behind.
        block->nextFree = pool.free;
        pool.free = block;
        ++pool.freeCount;
        return;
    }
    QN_FREE(block->data);
    delete block;
}

// The stack-trace frames inside the moved block's records point at each other: they move with it.
void RelinkTraceFrames(uint8_t* oldBase, int32_t oldSize, intptr_t displacement) {
    const auto inOld = [&](const void* p) {
        const auto* b = static_cast<const uint8_t*>(p);
        return b >= oldBase && b < oldBase + oldSize;
    };
    StackTraceFrame** link = &StackTraceHead;
    while (*link != nullptr) {
        if (!inOld(*link)) return;
        *link = reinterpret_cast<StackTraceFrame*>(reinterpret_cast<uint8_t*>(*link) + displacement);
        link = &(*link)->next;
    }
}

}  // namespace

void VMStack_Acquire(VMExecContext* c, int32_t atLeast) {
    if (atLeast > VM_STACK_BLOCK_BYTES) {
        int32_t size = VM_STACK_BLOCK_BYTES;
        while (size < atLeast) size += VM_STACK_GROWTH_BYTES;
        AttachBlock(c, NewOwnBlock(size));
        return;
    }
    StackPool& pool = Pool();
    if (pool.free == nullptr) Refill(pool);
    VMStackBlock* block = pool.free;
    pool.free = block->nextFree;
    --pool.freeCount;
    AttachBlock(c, block);
}

void VMStack_Release(VMExecContext* c) {
    if (c->block == nullptr) return;
    FreeBlock(c->block);
    c->block = nullptr;
    c->stackBase = nullptr;
    c->tags = nullptr;
}

int32_t VM_StackPoolFree() { return Pool().freeCount; }
int32_t VM_StackPoolMade() { return Pool().made; }
int32_t VM_StackMoves() { return StackMoves; }

uint8_t* VM_GrowStack(uint8_t* sp, VMExecContext* c, int32_t needed) {
    if (needed < VM_STACK_MARGIN) needed = VM_STACK_MARGIN;
    int64_t size = c->stackSize;
    // Room below sp once the block is `size` bytes: what it has now plus what growth adds.
    while (sp - c->stackBase + (size - c->stackSize) < needed) size += VM_STACK_GROWTH_BYTES;
    if (size == c->stackSize) return sp;
    if (size > VM_STACK_MAX_BYTES) VM_StackOverflow(c);
    // Each move copies the whole stack, so a stack pushed deep in fixed steps would cost time
    // quadratic in its depth: past the first step the block grows by half its size.
    size = std::max(size, int64_t(VM_StackGrownSize(c->stackSize)));
    size = std::min(size, int64_t(VM_STACK_MAX_BYTES));
    ++StackMoves;
    const int32_t grownBy = int32_t(size - c->stackSize);
    VMStackBlock* block = NewOwnBlock(int32_t(size));
    // The used top keeps its distance from the top, so positions saved as offsets from the top
    // stay right; pointers into the block move by the displacement.
    std::memcpy(block->data + grownBy, c->stackBase, size_t(c->stackSize));
    std::memcpy(block->tags + TagBytes(grownBy), c->tags, size_t(TagBytes(c->stackSize)));
    uint8_t* oldBase = c->stackBase;
    const int32_t oldSize = c->stackSize;
    const intptr_t displacement = (block->data + grownBy) - oldBase;
    VMStackBlock* old = c->block;
    AttachBlock(c, block);
    c->frame += displacement;
    if (c->localSlots != nullptr)
        c->localSlots = reinterpret_cast<RValue*>(reinterpret_cast<uint8_t*>(c->localSlots) + displacement);
    if (c->args != nullptr) c->args = reinterpret_cast<RValue*>(reinterpret_cast<uint8_t*>(c->args) + displacement);
    c->argRecord.slots = c->args;
    if (VM_Globals().callArguments >= oldBase && VM_Globals().callArguments < oldBase + oldSize)
        VM_Globals().callArguments += displacement;
    RelinkTraceFrames(oldBase, oldSize, displacement);
    // The old block leaves with its tags cleared, as the pool expects.
    std::memset(old->tags, 0, size_t(TagBytes(oldSize)));
    FreeBlock(old);
    return sp + displacement;
}

[[noreturn]] void VM_StackUnderflow(VMExecContext* c) { VM_Error(c, "Stack underflow"); }

[[noreturn]] void VM_SlotMismatch(VMExecContext* c, const char* expected) {
    VM_Error(c, "Stack slot is not %s", expected);
}

[[noreturn]] void VM_StackOverflow(VMExecContext* c) {
    VM_Error(c, "Stack overflow detected - %s", c->name != nullptr ? c->name : "");
}

void VM_ReleaseRange(VMExecContext* c, uint8_t* from, uint8_t* to) {
    if (from < c->stackBase) from = c->stackBase;
    if (to > VM_StackTop(c)) to = VM_StackTop(c);
    for (uint8_t* p = from; p < to; p += 4) {
        uint8_t* tag = VM_Tag(c, p);
        // Most of a stretch is raw numbers or the clear space below the stack pointer (a caught
        // exception releases from the block's base, which may lie megabytes below): eight clear
        // units are passed at once, and a kilobyte of them with one comparison.
        if (to - p >= 32 && VM_Load<uint64_t>(tag) == 0) {
            const bool clearKilobyte = to - p >= CLEAR_STRETCH_BYTES && std::memcmp(tag, ClearTags, sizeof ClearTags) == 0;
            p += clearKilobyte ? CLEAR_STRETCH_BYTES - 4 : 28;
            continue;
        }
        switch (*tag) {
            case TAG_VALUE: {
                RValue v = VM_Load<RValue>(p);
                std::memset(tag, 0, 4);
                RValue_Free(&v);
                break;
            }
            case TAG_PLACE:
                // A place holds no count of its array.
                std::memset(tag, 0, 4);
                break;
            case TAG_STRING: {
                RefString* s = VM_Load<RefString*>(p);
                tag[0] = tag[1] = 0;
                if (s != nullptr) RefString_Release(s);
                break;
            }
            case TAG_WITH_ARRAY: {
                void* array = VM_Load<void*>(p);
                tag[0] = tag[1] = 0;
                QN_FREE(array);
                break;
            }
            default:
                *tag = 0;
                break;
        }
    }
}
