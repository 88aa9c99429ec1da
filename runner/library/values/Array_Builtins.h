// Shared by the array built-in files only.
#pragma once

#include <cstdint>

#include "runner/runtime/values/RValue.h"

class ZKObjectBase;
struct RefDynamicArrayOfRValue;

namespace array_builtins {

// How array_sort orders: by a comparison of its own or by the script function given.
enum class SortOrder { Ascending, Descending, ByFunction };

// Sorts the array's elements in place. With a function, function, self and other are kept for
// ArraySort_ByFunction while the sort runs (and put back afterwards, so a sort inside a comparison
// leaves the outer one intact). A comparison that reports and throws leaves the array as it was;
// a function that changes the array while it is sorted sees its changes overwritten, never
// corrupted.
void SortElements(RefDynamicArrayOfRValue* array, SortOrder order, const RValue* function, ZKObjectBase* self,
                  ZKObjectBase* other);

// Deep comparison of two arrays behind array_equals: the second's length minus the first's, then
// element by element (arrays compared the same way, anything else with RValue_Compare of the
// second's element with the first's under the math epsilon); 0 when all match. An array that
// contains itself compares without end-less recursion: a pair already being compared counts as
// equal, and nesting is walked with a stack of its own, not the call stack. Each pair of inner
// arrays is compared once, so shared parts cost their size once, however often they are held.
// steps, when given, is raised by the number of element pairs compared.
int32_t Array_CompareElements(RefDynamicArrayOfRValue* a, RefDynamicArrayOfRValue* b, int64_t* steps = nullptr);

}  // namespace array_builtins
