#include "runner/runtime/values/RValue_Pool.h"

#include "runner/runtime/collector/GC.h"
#include "runner/runtime/memory/MemoryManager_Bucket.h"

namespace {

// Recycled slots are linked through their first word and stay poisoned under AddressSanitizer
// while they wait, like the pool's own free blocks.
RValue* g_recycledHead = nullptr;
int32_t g_recycledCount = 0;

RValue* NextOf(const RValue* slot) { return static_cast<RValue*>(CBucketBase::LoadLink(slot)); }

void PushRecycled(RValue* slot) {
    QN_POOL_POISON(slot, sizeof(RValue));
    CBucketBase::StoreLink(slot, g_recycledHead);
    g_recycledHead = slot;
    ++g_recycledCount;
}

}  // namespace

RValue* RValuePool_Alloc() {
    RValue* slot;
    if (g_recycledHead != nullptr) {
        slot = g_recycledHead;
        g_recycledHead = NextOf(slot);
        --g_recycledCount;
        // Recycled slots come back cold from the release thread: fetch the next one while this
        // one is filled.
        if (g_recycledHead != nullptr) __builtin_prefetch(g_recycledHead, 1);
        QN_POOL_UNPOISON(slot, sizeof(RValue));
    } else {
        slot = static_cast<RValue*>(MemoryManager_ValueSlotPool().Alloc());
    }
    *slot = RValue_MakeUnset();
    return slot;
}

void RValuePool_Recycle(RValue* slot, GCDeferredContext* context) {
    if (slot == nullptr) return;
    if (context != nullptr) {
        GCDeferred_AddSlot(context, slot);
        return;
    }
    PushRecycled(slot);
}

void RValuePool_LinkRecycled(RValue* slot, RValue* next) {
    QN_POOL_POISON(slot, sizeof(RValue));
    CBucketBase::StoreLink(slot, next);
}

void RValuePool_SpliceRecycled(RValue* head, RValue* tail, int32_t count) {
    if (head == nullptr || tail == nullptr || count <= 0) return;
    CBucketBase::StoreLink(tail, g_recycledHead);
    g_recycledHead = head;
    g_recycledCount += count;
}

uint64_t RValuePool_FreeBytes() {
    return (uint64_t(MemoryManager_ValueSlotPool().FreeCount()) + uint64_t(g_recycledCount)) * sizeof(RValue);
}

int32_t RValuePool_RecycledCount() { return g_recycledCount; }
