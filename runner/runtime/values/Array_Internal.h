// Helpers shared by the array files; other subsystems use Array.h and Array_Access.h.
#pragma once

#include <cstdint>

#include "runner/runtime/values/Array.h"

// The referring side of a write barrier for a new array: the given holder, else the global object.
ZKObjectBase* Array_BarrierHolder(ZKObjectBase* holder);
// Grows the array so that index lies inside it; false when it cannot (no storage, or index is the
// largest int32 and the length could not count it).
bool Array_GrowToHold(RefDynamicArrayOfRValue* array, int32_t index);
// The value's array is replaced by its copy-on-write copy owned by CurrentArrayOwner; the write
// barrier charges the copy to holder.
void Array_ReplaceWithCopy(RValue* value, ZKObjectBase* holder);
// Releases the value and makes it hold a new empty array (count 1, no owner), charged to holder.
void RValue_MakeNewArray(RValue* value, ZKObjectBase* holder);
