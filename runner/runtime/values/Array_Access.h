// Element access through variable slots: how the variable accessors and compiled code read and
// write a variable's value whole or at an array index, including property objects (object kind 4,
// Property_Object.h) that stand in for computed values.
#pragma once

#include <cstdint>

#include "runner/runtime/values/RValue.h"

class ZKObjectBase;
struct RefDynamicArrayOfRValue;

// The array index that stands for the whole value (0x80000000).
constexpr int32_t ARRAY_INDEX_WHOLE = INT32_MIN;
// What an index taken from a value becomes when the value has no 32-bit integer (NaN, or a real
// beyond the range, which RValue_ToInt32 turns into the whole-value marker): a negative index, so
// every access refuses or reports it as out of range, and never reads or replaces the whole value.
constexpr int32_t ARRAY_INDEX_OUT_OF_RANGE = INT32_MIN + 1;
// The index rule for an index held in a value: RValue_ToInt32 (which reports its own errors),
// with the whole-value marker made ARRAY_INDEX_OUT_OF_RANGE.
int32_t RValue_ToArrayIndex(const RValue* index);
// The longest array: an index at or past it is refused with a report before any memory is asked
// for (2^27 elements are 2 GiB of values).
constexpr int32_t ARRAY_MAX_LENGTH = 1 << 27;

// Reads an element of the slot's array (or the whole slot) into result, or in write mode makes
// result a ptr value to the element (turning the element into an array when it is none, so the
// next index applies to it). In write mode a slot that holds no array becomes a new one, an array
// owned by another scope goes through copy-on-write (whether or not it is shared), and with
// mayGrow an index past the end grows it. A read of an index outside the array, and a write-mode
// access of one it may not grow to, set the index error record, make result the real 0 and answer
// false. Reading an index of a slot that holds neither an array nor a property object reports
// "trying to index a variable which is not an array" and gives a copy of the slot. A property
// object (in the slot or as the element read) gives its getter's value.
bool Variable_AccessArrayElement(RValue* result, RValue* slot, ZKObjectBase* self, int32_t index, bool writeMode,
                                 bool mayGrow);

// Assigns value to the slot, whole (ARRAY_INDEX_WHOLE) or at an index, with the copy-on-write
// rules; a slot that holds no array becomes one, and a write past the end grows it. A property
// object in the slot takes the value through its setter. False when nothing was written: a
// negative index (the index error record is set), an immutable array ("Unable to write to
// immutable array" is reported), or an index the array cannot grow to (reported). A refused index
// leaves the slot as it was, also when it held no array.
bool Variable_SetSlot(RValue* slot, const RValue* value, ZKObjectBase* self, int32_t index);
// Variable_SetSlot's common case on its own: an index inside the array the slot holds, which the
// writer may change in place (no copy-on-write due, not immutable) and whose element is no property
// object. True when it wrote; false leaves everything to Variable_SetSlot.
bool Variable_StoreElementInPlace(RValue* slot, const RValue* value, int32_t index);
// Writes one element of an array value in place: no copy-on-write, owner untouched; otherwise as
// Variable_SetSlot. False for a value that holds no array.
bool RValue_ArraySetElement(RValue* arrayValue, const RValue* value, ZKObjectBase* self, int32_t index);
// Assigns value to one slot (value copied, references taken); a slot holding a property object
// passes the value and index to its setter instead. The same storage for both does nothing.
void RValue_SetSlotValue(RValue* target, const RValue* value, ZKObjectBase* self, int32_t index);

// The object whose variable an access is working on; the variable accessors set and clear it. New
// arrays made inside a variable are charged to it.
void Variable_SetHolder(ZKObjectBase* holder);
ZKObjectBase* Variable_GetHolder();

// Calls a property object's setter with self = other = its target (member 0, or self when that is
// null), a scratch result, and the arguments (the new value, an int64 holding the index). Reports
// "Unable to set property" without a setter and "Dynamically bound property called with NULL self"
// without a target. The getter side is Property_CallGetter (Property_Object.h).
void Property_CallSetter(ZKObjectBase* property, ZKObjectBase* self, int32_t index, const RValue* value);
