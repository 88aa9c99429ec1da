// The collector's side of arrays: marking the elements and releasing them, on the main thread or
// through the release thread's deferred context.
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/objects/Object_Slots.h"
#include "runner/runtime/values/Array.h"

RefDynamicArrayOfRValue::~RefDynamicArrayOfRValue() {
    for (int32_t i = 0; elements != nullptr && i < length; ++i) {
        RValue_Free(&elements[i]);
        elements[i] = RValue_MakeUndefined();
    }
    QN_FREE(elements);
    elements = nullptr;
    length = 0;
    ObjectSlots_Release(this);
}

bool RefDynamicArrayOfRValue::Mark(uint32_t* bitmap, int32_t bitCount) {
    if (!ZKObjectBase::Mark(bitmap, bitCount)) return false;
    if (elements == nullptr) return true;
    // Queueing reads each referred object's record: those a few elements ahead are fetched
    // while the current one is looked at.
    constexpr int32_t AHEAD = 8;
    for (int32_t i = 0; i < length; ++i) {
        if (i + AHEAD < length) {
            const RValue& ahead = elements[i + AHEAD];
            const uint32_t kind = RValue_Kind(&ahead);
            if (kind == VALUE_OBJECT || kind == VALUE_ACCESSOR) __builtin_prefetch(ahead.pObj);
            if (kind == VALUE_ARRAY) __builtin_prefetch(ahead.pArray);
        }
        RValue_Mark(&elements[i], this);
    }
    return true;
}

void RefDynamicArrayOfRValue::Free(bool keepSmallTable) { ReleaseVariables(keepSmallTable, nullptr); }

// Strings and arrays among the elements stay where they are until the main thread has released
// them; the context deletes the array afterwards.
bool RefDynamicArrayOfRValue::ThreadFree(GCDeferredContext* context) {
    ReleaseVariables(true, context);
    for (int32_t i = 0; elements != nullptr && i < length; ++i) {
        RValue* element = &elements[i];
        const uint32_t kind = RValue_Kind(element);
        if (context != nullptr && (kind == VALUE_STRING || kind == VALUE_ARRAY)) {
            GCDeferred_AddRelease(context, element, false);
            continue;
        }
        RValue_Free(element);
        *element = RValue_MakeUndefined();
    }
    length = 0;
    if (context == nullptr) return false;
    GCDeferred_AddArray(context, this);
    return true;
}
