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

void RValuePool_SpliceRecycled(RValue* head, RValue* tail) {
    // Each slot is poisoned as it joins; the chain's links are plain words until then.
    RValue* slot = head;
    while (slot != nullptr) {
        RValue* next = static_cast<RValue*>(slot->ptr);
        PushRecycled(slot);
        if (slot == tail) break;
        slot = next;
    }
}

uint64_t RValuePool_FreeBytes() {
    return (uint64_t(MemoryManager_ValueSlotPool().FreeCount()) + uint64_t(g_recycledCount)) * sizeof(RValue);
}

int32_t RValuePool_RecycledCount() { return g_recycledCount; }
