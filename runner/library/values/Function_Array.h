// The array built-ins: create, query, read and write elements (with the pre/post and 2D forms
// compiled code uses), compare, copy, resize, push, pop, insert, delete and sort, and the entries
// that compiled code calls directly.
//
// Elements are read and written through the runtime's element access (Array_Access.h): reads go
// through Variable_AccessArrayElement, in-place writes through RValue_ArraySetElement, writes with
// the copy-on-write rules through Variable_SetSlot. Built-ins that write several elements set
// CurrentArrayOwner to the array's own owner while they do, so the array changes in place.
//
// The get/set family also takes, in place of an array, a pointer value to an element that a
// write-mode access handed out; only a pointer into the storage of the array that access last
// handed out is followed (any other pointer is a value that is not an array), so a pointer made
// up by script code is never read through. Main thread only.
#pragma once

#include <cstdint>

#include "runner/runtime/values/RValue.h"

class ZKObjectBase;

// Adds the array built-ins to the built-in table in their group order (array_create ..
// @@array_set_owner@@). The math registrar calls it where the array group sits among its rows.
void Array_RegisterBuiltins();

// array_get for compiled code: element index of the array (or of the value an element pointer
// points at) into result, or in write mode a pointer to the element. A value that is not an array,
// or has no record, gives undefined without a report; an index outside the array reports as
// array_get does. Answers result.
RValue* Array_Get(RValue* result, RValue* array, int32_t index, bool writeMode);

// The sort orders: RValue_Compare with the math epsilon (silent); the negation of that; and the
// script function of the sort in progress called with the two values, its result as an int32.
int32_t ArraySort_Ascending(const RValue* a, const RValue* b);
int32_t ArraySort_Descending(const RValue* a, const RValue* b);
int32_t ArraySort_ByFunction(const RValue* a, const RValue* b);
