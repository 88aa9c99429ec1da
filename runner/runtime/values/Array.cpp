/*
 * Creates, resizes, copies and indexes script arrays. A write access first makes sure the value
 * holds an array, then takes a private copy if the array is shared with another scope, refuses an
 * immutable one, and grows the storage before handing out an element's address. Copying depends on
 * CurrentArrayOwner, so that must name the writing scope before the access. The last array handed
 * out for writing is remembered, which lets a copy made inside a nested write be charged to the
 * outer array too.
 */
#include "runner/runtime/values/Array.h"

#include <algorithm>
#include <cstring>

#include "runner/runtime/values/Array_Access.h"
#include "runner/runtime/values/Array_Internal.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/values/RValue_Convert.h"

ArrayIndexError g_arrayIndexError = {false, 0, 0, 0, -1};

namespace {

bool g_copyOnWrite = true;
// Borrowed: setting it takes no count on the array. Array_ReplaceWithCopy uses it to recognise a
// value that is itself an array element.
RefDynamicArrayOfRValue* g_lastForWrite = nullptr;

// Overwrites the value without releasing what it held, so a caller whose value may hold a
// reference frees it first, as RValue_MakeNewArray does.
void MakeArrayValue(RValue* value, RefDynamicArrayOfRValue* array) {
    value->pArray = array;
    value->flags = 0;
    value->kind = VALUE_ARRAY;
}

}  // namespace

ZKObjectBase* Array_BarrierHolder(ZKObjectBase* holder) {
    // The global object stands in for a missing holder once it exists; until then the barrier
    // has no container to charge.
    return holder;
}

RefDynamicArrayOfRValue* Array_Create() { return new RefDynamicArrayOfRValue; }

void RValue_CreateRealArray(RValue* result, int32_t count, const double* values) {
    RefDynamicArrayOfRValue* array = Array_Create();
    MakeArrayValue(result, array);
    // The result is already a valid empty array here, and stays one when count is not positive or
    // the storage cannot be had.
    if (count <= 0 || !Array_Grow(array, count)) return;
    for (int32_t i = 0; i < count; ++i) array->elements[i] = RValue_MakeReal(values[i]);
}

bool Array_Grow(RefDynamicArrayOfRValue* array, int32_t newLength) {
    if (newLength <= array->length) return true;
    if (newLength > ARRAY_MAX_LENGTH) return false;
    // The array keeps no capacity of its own; spare room is worked out from the size of its block.
    const uint64_t room = MemoryManager_BlockCapacity(array->elements) / sizeof(RValue);
    if (uint64_t(newLength) > room) {
        // A grown array gets half as much room again, so that appending one element at a time
        // moves the storage only a logarithmic number of times; a new one gets what it asks for.
        // The extra room stops at the longest array, never below what was asked for.
        uint64_t wanted = uint64_t(newLength);
        // With 10 elements in a full block, asking for 11 requests 11 + 5 = 16, so the next five
        // appends need no move.
        if (array->length > 0)
            wanted = std::max<uint64_t>(wanted, std::min<uint64_t>(wanted + wanted / 2, ARRAY_MAX_LENGTH));
        // The new block goes to a separate pointer, so a failure leaves elements and length as
        // they were. If the roomier request fails, the exact size is tried before giving up.
        void* grown = QN_REALLOC(array->elements, wanted * sizeof(RValue));
        if (grown == nullptr && wanted > uint64_t(newLength))
            grown = QN_REALLOC(array->elements, uint64_t(newLength) * sizeof(RValue));
        if (grown == nullptr) return false;
        array->elements = static_cast<RValue*>(grown);
    }
    // Sixteen zero bytes are the real 0.
    std::memset(static_cast<void*>(array->elements + array->length), 0,
                size_t(newLength - array->length) * sizeof(RValue));
    array->length = newLength;
    return true;
}

void Array_Shrink(RefDynamicArrayOfRValue* array, int32_t newLength) {
    if (newLength < 0) newLength = 0;
    if (newLength >= array->length) return;
    for (int32_t i = array->length - 1; i >= newLength; --i) {
        RValue_Free(&array->elements[i]);
        // The length still covers this slot, so it must not keep a released reference while the
        // remaining elements are freed.
        array->elements[i] = RValue_MakeUndefined();
    }
    array->length = newLength;
    if (newLength == 0) {
        QN_FREE(array->elements);
        array->elements = nullptr;
        return;
    }
    void* fitted = QN_REALLOC(array->elements, uint64_t(newLength) * sizeof(RValue));
    // When the block cannot be fitted, the old one stays in use; it is merely larger than the
    // length needs.
    if (fitted != nullptr) array->elements = static_cast<RValue*>(fitted);
}

bool Array_GrowOrReport(RefDynamicArrayOfRValue* array, int64_t length) {
    if (length <= array->length) return true;
    // Tested on the 64-bit length, before the narrowing below: 4294967297 cut to 32 bits would be
    // 1 and pass as a tiny array.
    if (length > ARRAY_MAX_LENGTH) {
        Error_Report("array length %lld is too large: an array holds at most %d elements", static_cast<long long>(length),
                     ARRAY_MAX_LENGTH);
        return false;
    }
    if (Array_Grow(array, int32_t(length))) return true;
    Error_Report("out of memory growing an array to %lld elements", static_cast<long long>(length));
    return false;
}

// A negative index also answers true at the first test, so callers reject it themselves. The limit
// test keeps index + 1 from overflowing.
bool Array_GrowToHold(RefDynamicArrayOfRValue* array, int32_t index) {
    if (index < array->length) return true;
    if (index >= ARRAY_MAX_LENGTH) {
        Error_Report("array index %d is too large: an array holds at most %d elements", index, ARRAY_MAX_LENGTH);
        return false;
    }
    if (Array_Grow(array, index + 1)) return true;
    Error_Report("out of memory growing an array to %d elements", index + 1);
    return false;
}

// ARRAY_INDEX_WHOLE has a meaning of its own, so a script index that happens to convert to it is
// turned into an out-of-range one.
int32_t RValue_ToArrayIndex(const RValue* index) {
    const int32_t i = RValue_ToInt32(index);
    return i == ARRAY_INDEX_WHOLE ? ARRAY_INDEX_OUT_OF_RANGE : i;
}

RefDynamicArrayOfRValue* Array_CloneForOwner(RefDynamicArrayOfRValue* array, void* owner) {
    RefDynamicArrayOfRValue* copy = Array_Create();
    copy->owner = owner;
    {
        // Element copies charge their references to the copy.
        GCTempRootScope root(copy);
        if (array->length > 0 && Array_Grow(copy, array->length)) {
            for (int32_t i = 0; i < array->length; ++i) RValue_InitCopy(copy->ElementAt(i), array->ElementAt(i));
        }
    }
    // The calling value is about to let go of the old array: a count of 2 becomes 1, and the copy
    // starts with its own count of 1. Call this only for a value that then takes the copy.
    --array->refCount;
    return copy;
}

void Array_ReplaceWithCopy(RValue* value, ZKObjectBase* holder) {
    RefDynamicArrayOfRValue* copy = Array_CloneForOwner(value->pArray, CurrentArrayOwner);
    value->pArray = copy;
    GC_WriteBarrier(Array_BarrierHolder(holder), copy);
    // A nested write (a[i][j] = v) copies the inner array inside the element the outer access
    // handed out: the outer array holds the copy, whoever the holder is.
    RefDynamicArrayOfRValue* outer = g_lastForWrite;
    // The value lies in the outer array if its address falls within that array's elements.
    const bool inOuter = outer != nullptr && outer->elements != nullptr && value >= outer->elements &&
                         value < outer->elements + outer->length;
    if (inOuter) GC_WriteBarrierAt(outer, value, copy);
}

// The value may hold a different array afterwards, so callers go on with the returned pointer, not
// one read earlier.
RefDynamicArrayOfRValue* RValue_ArrayCopyOnWrite(RValue* value) {
    RefDynamicArrayOfRValue* array = value->pArray;
    if (array != nullptr && Array_CopyDueOnWrite(array)) Array_ReplaceWithCopy(value, GCTempRoots_Top());
    return value->pArray;
}

void RValue_MakeNewArray(RValue* value, ZKObjectBase* holder) {
    RValue_Free(value);
    RefDynamicArrayOfRValue* array = Array_Create();
    MakeArrayValue(value, array);
    GC_WriteBarrier(Array_BarrierHolder(holder), array);
}

RValue* RValue_ArrayElementPtr(RValue* value, int32_t i) {
    if (RValue_Kind(value) != VALUE_ARRAY) {
        if (RValue_Kind(value) == VALUE_UNSET) Error_Report("ARRAY argument is unset");
        return nullptr;
    }
    RefDynamicArrayOfRValue* array = value->pArray;
    if (array == nullptr || i < 0 || i >= array->length) return nullptr;
    return array->ElementAt(i);
}

RValue* RValue_ArrayElementForWrite(RValue* value, int32_t i) {
    RefDynamicArrayOfRValue* array;
    if (RValue_Kind(value) != VALUE_ARRAY || value->pArray == nullptr) {
        RValue_MakeNewArray(value, GCTempRoots_Top());
        array = value->pArray;
        // A new array starts without an owner. Claiming it for this scope keeps later writes from
        // here from copying it once it is shared.
        array->owner = CurrentArrayOwner;
    } else {
        array = RValue_ArrayCopyOnWrite(value);
    }
    // Tested on the array the value holds after the copy step; a fresh copy starts with no flags
    // set.
    if (array->IsImmutable()) {
        Error_Report("Unable to write to immutable array");
        return nullptr;
    }
    // The sign is tested first because Array_GrowToHold accepts negatives. Index 5 in an array of
    // 2 grows it to 6, with elements 2 to 5 set to 0. The address returned holds only until the
    // storage next moves.
    if (i < 0 || !Array_GrowToHold(array, i)) return nullptr;
    return array->ElementAt(i);
}

void Array_SetCopyOnWrite(bool on) { g_copyOnWrite = on; }
bool Array_CopyOnWrite() { return g_copyOnWrite; }
// With a count of 2 and owner A, a write from scope B copies, while a write from A changes the
// elements for both holders. An array with no owner counts as foreign to any scope whose
// CurrentArrayOwner is not null.
bool Array_CopyDueOnWrite(const RefDynamicArrayOfRValue* array) {
    return g_copyOnWrite && array->owner != CurrentArrayOwner && array->refCount != 1;
}

const ArrayIndexError& Array_GetIndexError() { return g_arrayIndexError; }

void Array_SetIndexError(int32_t index, int32_t length) { g_arrayIndexError = {true, index, 0, length, -1}; }


RefDynamicArrayOfRValue* Array_LastHandedOutForWrite() { return g_lastForWrite; }
void Array_SetLastHandedOutForWrite(RefDynamicArrayOfRValue* array) { g_lastForWrite = array; }
