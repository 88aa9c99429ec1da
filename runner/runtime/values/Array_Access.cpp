/*
 * Reads and writes a variable's value, whole or at one array index, dealing with copy-on-write,
 * growth and property objects on the way. A store through Variable_SetSlot tries the in-place case
 * first, then property objects and whole assignment, and reaches StoreElement once copy-on-write
 * is settled. Variable_AccessArrayElement goes through AccessElement for an indexed array: a read
 * copies the element out, a write-mode access hands back a pointer to it. The holder kept here is
 * shared state that write-mode accesses pass to the write barrier, so it must be current when they
 * run.
 */
#include "runner/runtime/values/Array_Access.h"

#include <cstddef>
#include <cstdint>

#include "runner/runtime/collector/GC.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/objects/Property_Object.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/Array_Internal.h"

namespace {

// Stays in force until the next Variable_SetHolder call. While it is null, a slot converted to an
// array is charged to the global object instead.
ZKObjectBase* g_holder = nullptr;

void SetRealZero(RValue* result) {
    RValue_Free(result);
    *result = RValue_MakeReal(0);
}

// Compares addresses as integers, since ordering pointers into unrelated storage is unspecified in
// C++. The range is half open: with 16-byte values, begin 1000 and length 3, addresses 1000 to
// 1047 are inside and 1048 is not.
bool LiesInside(const RValue* value, const RefDynamicArrayOfRValue* array) {
    const uintptr_t p = reinterpret_cast<uintptr_t>(value);
    const uintptr_t begin = reinterpret_cast<uintptr_t>(array->elements);
    return array->elements != nullptr && p >= begin && p < begin + uintptr_t(array->length) * sizeof(RValue);
}

// Stores value at index of an array already chosen for writing (copy-on-write done, owner set).
bool StoreElement(RefDynamicArrayOfRValue* array, const RValue* value, ZKObjectBase* self, int32_t index) {
    if (array->IsImmutable()) {
        Error_Report("Unable to write to immutable array");
        return false;
    }
    if (index < 0) {
        Array_SetIndexError(index, array->length);
        return false;
    }
    if (index >= array->length) {
        // Growing may move the storage the value lives in.
        const bool inside = LiesInside(value, array);
        // Has to be taken before growth, while the old storage is still there to measure from. For
        // a[10] = a[1] with length 3 the offset is 1, and value is pointed at element 1 of the new
        // storage afterwards.
        const ptrdiff_t offset = inside ? value - array->elements : 0;
        if (!Array_GrowToHold(array, index)) {
            Array_SetIndexError(index, array->length);
            return false;
        }
        if (inside) value = array->elements + offset;
    }
    RValue* element = array->ElementAt(index);
    if (Property_IsPropertyValue(element)) {
        // The setter runs arbitrary code that may trigger a collection, so the array is kept as a
        // temporary root until it returns.
        GCTempRootScope root(array);
        Property_CallSetter(element->pObj, self, index, value);
        return true;
    }
    // The array itself is the barrier's container, because it is what refers to the stored value
    // from now on.
    RValue_AssignIn(element, value, array);
    return true;
}

// An element write that can never succeed is refused before a slot that holds no array is made
// into one, so the failed write leaves the variable as it was.
bool RefusedBeforeConversion(const RValue* slot, int32_t index) {
    // A slot that already has an array needs no conversion, so its index is left to the bounds and
    // growth checks that follow.
    if (RValue_Kind(slot) == VALUE_ARRAY && slot->pArray != nullptr) return false;
    if (index < 0) {
        Array_SetIndexError(index, 0);
        return true;
    }
    if (index >= ARRAY_MAX_LENGTH) {
        Error_Report("array index %d is too large: an array holds at most %d elements", index, ARRAY_MAX_LENGTH);
        Array_SetIndexError(index, 0);
        return true;
    }
    return false;
}

// Expects a slot of kind array, though its pointer may be null. In write mode the result points
// into the element storage, so it is good only until that storage moves, as growth can make it do.
bool AccessElement(RValue* result, RValue* slot, ZKObjectBase* self, int32_t index, bool writeMode, bool mayGrow) {
    RefDynamicArrayOfRValue* array = slot->pArray;
    if (array != nullptr) array->SetOwnerIfNone();
    if (array != nullptr && index >= 0 && writeMode) {
        // Copy first, then grow: growing the shared array would show its new length to every
        // other holder.
        if (Array_CopyOnWrite() && array->owner != CurrentArrayOwner) {
            Array_ReplaceWithCopy(slot, g_holder);
            array = slot->pArray;
        }
        // A failed growth needs no branch here: the index is then still outside the length, and
        // the check below reports it.
        if (mayGrow) Array_GrowToHold(array, index);
    }
    if (array == nullptr || index < 0 || index >= array->length) {
        Array_SetIndexError(index, array != nullptr ? array->length : 0);
        SetRealZero(result);
        return false;
    }
    RValue* element = array->ElementAt(index);
    if (!writeMode) {
        if (Property_IsPropertyValue(element))
            Property_CallGetter(element->pObj, self, index, result);
        else
            RValue_Assign(result, element);
        // Read and write-mode accesses both update this record when they succeed, so a read clears
        // the array left by an earlier write-mode access. A failed access leaves it alone.
        Array_SetLastHandedOutForWrite(nullptr);
        return true;
    }
    // The caller indexes the element next, so it has to be an array.
    if (RValue_Kind(element) != VALUE_ARRAY) RValue_MakeNewArray(element, array);
    RValue_Free(result);
    *result = RValue_MakePtr(element);
    Array_SetLastHandedOutForWrite(array);
    return true;
}

}  // namespace

bool Variable_AccessArrayElement(RValue* result, RValue* slot, ZKObjectBase* self, int32_t index, bool writeMode,
                                 bool mayGrow) {
    // The marker is itself a negative number, so it has to be told apart before any range check,
    // which would refuse it as an index.
    const bool whole = index == ARRAY_INDEX_WHOLE;
    if (!whole && writeMode && (RValue_Kind(slot) != VALUE_ARRAY || slot->pArray == nullptr)) {
        if (RefusedBeforeConversion(slot, index)) {
            SetRealZero(result);
            return false;
        }
        RValue_MakeNewArray(slot, Array_BarrierHolder(g_holder));
    }
    if (RValue_Kind(slot) == VALUE_ARRAY) {
        if (!whole) return AccessElement(result, slot, self, index, writeMode, mayGrow);
        if (slot->pArray != nullptr) slot->pArray->SetOwnerIfNone();
        // A whole access gives another reference to the same array, in write mode too, never a
        // pointer to the slot.
        RValue_Assign(result, slot);
        return true;
    }
    if (Property_IsPropertyValue(slot)) {
        Property_CallGetter(slot->pObj, self, index, result);
        return true;
    }
    if (!whole) Error_Report("trying to index a variable which is not an array");
    RValue_Assign(result, slot);
    return true;
}

bool Variable_StoreElementInPlace(RValue* slot, const RValue* value, int32_t index) {
    // The whole-value marker is negative and so leaves here as well. Storing a variable into
    // itself is left to Variable_SetSlot, which has the copy-on-write handling for it.
    if (index < 0 || RValue_Kind(slot) != VALUE_ARRAY || value == slot) return false;
    RefDynamicArrayOfRValue* array = slot->pArray;
    if (array == nullptr || index >= array->length || array->IsImmutable()) return false;
    if (Array_CopyDueOnWrite(array)) return false;
    RValue* element = array->ElementAt(index);
    if (Property_IsPropertyValue(element)) return false;
    // Done only after the last refusal, so a false answer leaves the array and its owner untouched
    // for the full path.
    array->SetOwnerIfNone();
    RValue_AssignIn(element, value, array);
    return true;
}

bool Variable_SetSlot(RValue* slot, const RValue* value, ZKObjectBase* self, int32_t index) {
    if (Variable_StoreElementInPlace(slot, value, index)) return true;
    const bool whole = index == ARRAY_INDEX_WHOLE;
    if (Property_IsPropertyValue(slot) || (whole && RValue_Kind(slot) != VALUE_ARRAY)) {
        RValue_SetSlotValue(slot, value, self, index);
        return true;
    }
    if (whole) {
        // The array gets its owner before a second variable refers to it, as later writes compare
        // owners to decide on a copy.
        if (RValue_Kind(value) == VALUE_ARRAY && value->pArray != nullptr) value->pArray->SetOwnerIfNone();
        RValue_Assign(slot, value);
        return true;
    }
    if (RefusedBeforeConversion(slot, index)) return false;
    // `a[i] = a` turns a into an array before storing: store what a held, not the new array.
    HeldValue held;
    // With a holding 5, a[2] = a keeps the 5 in held, turns a into an array and stores 5 at
    // element 2. The held copy lasts until the function returns, so value stays readable
    // throughout StoreElement.
    if (value == slot) {
        RValue_InitCopy(&held.value, value);
        value = &held.value;
    }
    if (RValue_Kind(slot) != VALUE_ARRAY) {
        RValue_Free(slot);
        // The pointer is cleared before the kind changes, so the old payload is never taken for an
        // array pointer. The null also sends the code below to create the array.
        slot->pArray = nullptr;
        slot->kind = VALUE_ARRAY;
    }
    RefDynamicArrayOfRValue* array;
    if (slot->pArray == nullptr) {
        array = Array_Create();
        slot->pArray = array;
        GC_WriteBarrier(Array_BarrierHolder(GCTempRoots_Top()), array);
    } else {
        array = RValue_ArrayCopyOnWrite(slot);
    }
    array->SetOwnerIfNone();
    return StoreElement(array, value, self, index);
}

// Since nothing is copied, the write shows through every other value that refers to the same
// array.
bool RValue_ArraySetElement(RValue* arrayValue, const RValue* value, ZKObjectBase* self, int32_t index) {
    if (RValue_Kind(arrayValue) != VALUE_ARRAY || arrayValue->pArray == nullptr) return false;
    return StoreElement(arrayValue->pArray, value, self, index);
}

// The index matters only to a setter; a plain target is replaced whole whatever the index is.
void RValue_SetSlotValue(RValue* target, const RValue* value, ZKObjectBase* self, int32_t index) {
    if (Property_IsPropertyValue(target)) {
        Property_CallSetter(target->pObj, self, index, value);
        return;
    }
    RValue_Assign(target, value);
}

void Variable_SetHolder(ZKObjectBase* holder) { g_holder = holder; }
ZKObjectBase* Variable_GetHolder() { return g_holder; }

void Property_CallSetter(ZKObjectBase* property, ZKObjectBase* self, int32_t index, const RValue* value) {
    const RValue* setterSlot = property->GetVarSlot(PROPERTY_MEMBER_SETTER);
    // A setter member of any kind but pointer counts as no setter.
    auto setter = RValue_Kind(setterSlot) == VALUE_PTR ? reinterpret_cast<PropertyRoutine>(setterSlot->ptr) : nullptr;
    if (setter == nullptr) {
        Error_Report("Unable to set property");
        return;
    }
    const RValue* targetSlot = property->GetVarSlot(PROPERTY_MEMBER_TARGET);
    auto* target = RValue_Kind(targetSlot) == VALUE_PTR ? static_cast<ZKObjectBase*>(targetSlot->ptr) : nullptr;
    // A property without a target of its own works on the instance that made the access, so self
    // may be null only when the property names a target.
    if (target == nullptr) target = self;
    if (target == nullptr) {
        Error_Report("Dynamically bound property called with NULL self");
        return;
    }
    // Takes whatever the setter returns, which is then dropped.
    HeldValue scratch;
    RValue indexArgument = RValue_MakeInt64(index);
    RValue* arguments[2] = {const_cast<RValue*>(value), &indexArgument};
    setter(target, target, &scratch.value, 1, arguments);
}
