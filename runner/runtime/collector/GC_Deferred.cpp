// The deferred release context: the release thread records what only the main thread may do.
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/collector/GC_Internal.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RValue_Pool.h"
#include "runner/runtime/values/RefString.h"

namespace {

// A run of deferred strings that hold the same record (swept structs made by one literal share
// its constant): their counts go in one atomic step, which waits for the stores before it.
struct StringDrops {
    RefString* record = nullptr;
    int32_t count = 0;

    void Add(RefString* next) {
        if (next != record) {
            Flush();
            record = next;
        }
        ++count;
    }
    void Flush() {
        if (count > 0) RefString_ReleaseMany(record, count);
        record = nullptr;
        count = 0;
    }
};

void ReleaseDeferredValue(RValue* value, StringDrops& drops) {
    switch (RValue_Kind(value)) {
        case VALUE_ARRAY:
            if (value->pArray != nullptr) --value->pArray->refCount;
            break;
        case VALUE_STRING:
            drops.Add(value->pRefString);
            break;
        default:
            DebugConsole_Printf("Invalid rval found in decref list\n");
            break;
    }
    *value = RValue_MakeUnset();
}

}  // namespace

void GCDeferred_AddRelease(GCDeferredContext* context, RValue* slot, bool recycle) {
    GC_GrowAppend(context->releases, context->releaseCount, context->releaseCapacity,
           GCDeferredRelease{slot, uint8_t(recycle ? 1 : 0)});
}

void GCDeferred_AddArray(GCDeferredContext* context, ZKObjectBase* array) {
    GC_GrowAppend(context->arrays, context->arrayCount, context->arrayCapacity, array);
}

void GCDeferred_AddBlock(GCDeferredContext* context, void* block) {
    GC_GrowAppend(context->blocks, context->blockCount, context->blockCapacity, block);
}

// The chain is built newest first in the value pool's own form, so that the main thread hands
// it over in one step instead of walking a slot per member of every swept object.
void GCDeferred_AddSlot(GCDeferredContext* context, RValue* slot) {
    RValuePool_LinkRecycled(slot, context->chainHead);
    context->chainHead = slot;
    if (context->chainTail == nullptr) context->chainTail = slot;
    ++context->chainCount;
}

void GCDeferred_Process(GCDeferredContext* context) {
    // The slots lie in the swept objects' blocks, cold since the release thread last read them: each
    // is fetched a few entries ahead of its release, the list being walked last first.
    constexpr int32_t AHEAD = 8;
    StringDrops drops;
    for (int32_t i = context->releaseCount - 1; i >= 0; --i) {
        if (i >= AHEAD) __builtin_prefetch(context->releases[i - AHEAD].slot, 1);
        GCDeferredRelease& entry = context->releases[i];
        ReleaseDeferredValue(entry.slot, drops);
        if (entry.recycle) GCDeferred_AddSlot(context, entry.slot);
    }
    drops.Flush();
    for (int32_t i = context->arrayCount - 1; i >= 0; --i) {
        if (context->arrays[i] == nullptr)
            DebugConsole_Printf("NULL array found in free list\n");
        else
            delete context->arrays[i];
    }
    for (int32_t i = 0; i < context->blockCount; ++i) QN_FREE(context->blocks[i]);
    if (context->chainHead != nullptr)
        RValuePool_SpliceRecycled(context->chainHead, context->chainTail, context->chainCount);
    context->releaseCount = 0;
    context->arrayCount = 0;
    context->blockCount = 0;
    context->chainHead = context->chainTail = nullptr;
    context->chainCount = 0;
}

void GCDeferred_Free(GCDeferredContext* context) {
    QN_FREE(context->releases);
    QN_FREE(context->arrays);
    QN_FREE(context->blocks);
    *context = GCDeferredContext();
}
