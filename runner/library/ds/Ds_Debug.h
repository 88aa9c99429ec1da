// The data structures as the debugger reads and edits them: the six table sizes, one page of a
// structure, and the edit of one element. Kinds are the debugger's numbers: 0 list, 1 map, 2 stack,
// 3 queue, 4 priority, 5 grid. A page is at most 50 elements (a grid's: whole columns, all of a
// grid of at most 400 cells, or the one column asked for). Main thread only.
#pragma once

#include <cstdint>

#include "runner/runtime/support/Debug_Bytes.h"
#include "runner/runtime/values/RValue.h"

enum DebugDsKind : uint32_t {
    DEBUG_DS_LIST = 0,
    DEBUG_DS_MAP = 1,
    DEBUG_DS_STACK = 2,
    DEBUG_DS_QUEUE = 3,
    DEBUG_DS_PRIORITY = 4,
    DEBUG_DS_GRID = 5,
};

// Six u32: the slots of the map, stack, list, queue, priority and grid tables, in that order.
void Debug_WriteDsCounts(DebugWriter& out);
// The page of structure (kind, index) from start; a structure that does not exist is missing.
void Debug_WriteDsPage(DebugWriter& out, uint32_t kind, int32_t index, int32_t start);
// Stores a copy of value at position (and row, for a grid); false, changing nothing, when the
// structure does not exist or the position is outside it.
bool Debug_SetDsElement(uint32_t kind, int32_t index, int32_t position, int32_t row, const RValue* value);
