/*
 * Serves a debugger's view of the data structures: it writes table lengths, writes one page of a
 * chosen structure, and stores an edited element back. A page request looks the handle up in the
 * table of its kind and writes a window of values, or a missing marker when nothing is there.
 * Edits count positions in the same order as the pages do, with stacks from the top, queues from
 * the head and maps in iteration order, so both sides must change together.
 */
#include "runner/library/ds/Ds_Debug.h"

#include "runner/library/ds/Ds_Core.h"
#include "runner/library/ds/Ds_Grid.h"
#include "runner/library/ds/Ds_List.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/library/ds/Ds_Queues.h"
#include "runner/runtime/variables/Variable_DebugWrite.h"

namespace {

// The largest grid sent whole: 20 x 20 is 400 cells and goes out complete, while 21 x 20 is 420
// and sends only its sizes.
constexpr int32_t GRID_WHOLE_CELLS = 400;

struct DebugMapLock {
    DebugMapLock() { DsMutex_Lock(); }
    ~DebugMapLock() { DsMutex_Unlock(); }
};

// Here from is an index into the storage, so callers add the window start, and for a queue the
// head index, beforehand.
void WriteValues(DebugWriter& out, const RValue* values, int32_t from, int32_t count) {
    for (int32_t i = 0; i < count; ++i) RValue_WriteToDebugBuffer(&values[from + i], out);
}

void WriteMap(DebugWriter& out, CDS_Map* map, int32_t start) {
    // Held over both the count and the walk, so another thread cannot change the map between the
    // size written and the entries that follow.
    DebugMapLock lock;
    const int32_t sent = Debug_WriteCountWindow(out, map->Size(), &start);
    CDS_Map::Node* node = map->First();
    // Entries are reached only by following Next, so a late page costs a walk over all the entries
    // before it.
    for (int32_t i = 0; i < start && node != nullptr; ++i) node = map->Next(node);
    for (int32_t i = 0; i < sent && node != nullptr; ++i, node = map->Next(node)) {
        RValue_WriteToDebugBuffer(&node->key, out);
        RValue_WriteToDebugBuffer(&node->value, out);
    }
}

void WriteStack(DebugWriter& out, const CDS_Stack* stack, int32_t start) {
    const int32_t sent = Debug_WriteCountWindow(out, stack->Size(), &start);
    // The top of the stack is the last slot, so the index runs backwards: with 5 values and start
    // 1, the first one sent is index 3.
    for (int32_t i = 0; i < sent; ++i) RValue_WriteToDebugBuffer(&stack->Values()[stack->Size() - 1 - start - i], out);
}

void WritePriority(DebugWriter& out, const CDS_Priority* priority, int32_t start) {
    const int32_t sent = Debug_WriteCountWindow(out, priority->Size(), &start);
    for (int32_t i = start; i < start + sent; ++i) {
        RValue_WriteToDebugBuffer(&priority->Values()[i], out);
        const RValue* p = &priority->Priorities()[i];
        // A priority that is neither real nor bool is sent as 0.0, so each entry keeps the same
        // layout of one value and one double.
        out.F64(RValue_Kind(p) == VALUE_REAL || RValue_Kind(p) == VALUE_BOOL ? p->val : 0.0);
    }
}

// A negative start asks for the whole grid, a start within the width for that single column, and a
// start past it for no cells. The three numbers written ahead of the cells tell the receiver how
// many follow: columns times height.
void WriteGrid(DebugWriter& out, const CDS_Grid* grid, int32_t start) {
    const int32_t width = grid->Width(), height = grid->Height();
    int32_t first = 0, columns = 0;
    if (start < 0) {
        // The product is taken in 64 bits because two large 32-bit sizes could overflow: 100000 x
        // 100000 is 10000000000.
        columns = int64_t(width) * height <= GRID_WHOLE_CELLS ? width : 0;
    } else if (start < width) {
        first = start;
        columns = 1;
    }
    out.U32(uint32_t(width));
    out.U32(uint32_t(height));
    out.U32(uint32_t(columns));
    for (int32_t x = first; x < first + columns; ++x)
        for (int32_t y = 0; y < height; ++y) RValue_WriteToDebugBuffer(grid->Cell(x, y), out);
}

// The n-th map entry in iteration order; null past the end.
CDS_Map::Node* MapEntry(CDS_Map* map, int32_t n) {
    // Without this test a negative n would skip the loop and answer the first entry.
    if (n < 0) return nullptr;
    CDS_Map::Node* node = map->First();
    for (int32_t i = 0; i < n && node != nullptr; ++i) node = map->Next(node);
    return node;
}

// Every slot edited here already holds a value, so the store is Occupied and releases the old one.
void Store(DS_GCProxy* proxy, RValue* slot, const RValue* value) {
    if (slot == nullptr) return;
    Ds_StoreCopy(proxy, slot, value, DsSlot::Occupied);
}

}  // namespace

// These are used lengths, not live counts, so they include destroyed handles and bound the indexes
// worth asking for. The numbers carry no labels; the receiver relies on their order.
void Debug_WriteDsCounts(DebugWriter& out) {
    out.U32(uint32_t(DsMap_Table().used));
    out.U32(uint32_t(DsStack_Table().used));
    out.U32(uint32_t(DsList_Table().used));
    out.U32(uint32_t(DsQueue_Table().used));
    out.U32(uint32_t(DsPriority_Table().used));
    out.U32(uint32_t(DsGrid_Table().used));
}

// Each successful case returns straight from its writer, so only a handle without a live structure
// or an unknown kind reaches the missing marker at the end.
void Debug_WriteDsPage(DebugWriter& out, uint32_t kind, int32_t index, int32_t start) {
    switch (kind) {
        case DEBUG_DS_LIST:
            if (CDS_List* list = DsList_Table().Get(index)) {
                const int32_t sent = Debug_WriteCountWindow(out, list->Size(), &start);
                return WriteValues(out, list->Values(), start, sent);
            }
            break;
        case DEBUG_DS_MAP:
            if (CDS_Map* map = DsMap_Table().Get(index)) return WriteMap(out, map, start);
            break;
        case DEBUG_DS_STACK:
            if (CDS_Stack* stack = DsStack_Table().Get(index)) return WriteStack(out, stack, start);
            break;
        case DEBUG_DS_QUEUE:
            if (CDS_Queue* queue = DsQueue_Table().Get(index)) {
                const int32_t sent = Debug_WriteCountWindow(out, queue->Size(), &start);
                return WriteValues(out, queue->Values(), queue->HeadIndex() + start, sent);
            }
            break;
        case DEBUG_DS_PRIORITY:
            if (CDS_Priority* priority = DsPriority_Table().Get(index)) return WritePriority(out, priority, start);
            break;
        case DEBUG_DS_GRID:
            if (CDS_Grid* grid = DsGrid_Table().Get(index)) return WriteGrid(out, grid, start);
            break;
        default: break;
    }
    out.Missing();
}

bool Debug_SetDsElement(uint32_t kind, int32_t index, int32_t position, int32_t row, const RValue* value) {
    // The debugger sends texts and reals only, so no store here needs a proxy made first. The
    // queues keep their values behind read-only views; an edit is the one writer beside them.
    switch (kind) {
        case DEBUG_DS_LIST: {
            CDS_List* list = DsList_Table().Get(index);
            if (list == nullptr || list->GetItem(position) == nullptr) return false;
            Store(list->Proxy(), list->GetItem(position), value);
            return true;
        }
        case DEBUG_DS_MAP: {
            CDS_Map* map = DsMap_Table().Get(index);
            if (map == nullptr) return false;
            DebugMapLock lock;
            CDS_Map::Node* node = MapEntry(map, position);
            if (node == nullptr) return false;
            // Only the value is replaced; the key stays, so the entry keeps its place in the map.
            Store(map->Proxy(), &node->value, value);
            return true;
        }
        case DEBUG_DS_STACK: {
            CDS_Stack* stack = DsStack_Table().Get(index);
            if (stack == nullptr || position < 0 || position >= stack->Size()) return false;
            // Mirrors the order of WriteStack: position 0 is the top, which in a stack of 5 is
            // index 4.
            Store(stack->Proxy(), const_cast<RValue*>(&stack->Values()[stack->Size() - 1 - position]), value);
            return true;
        }
        case DEBUG_DS_QUEUE: {
            CDS_Queue* queue = DsQueue_Table().Get(index);
            if (queue == nullptr || position < 0 || position >= queue->Size()) return false;
            // Position 0 is the head of the queue, so the head index is added to reach its slot.
            Store(queue->Proxy(), const_cast<RValue*>(&queue->Values()[queue->HeadIndex() + position]), value);
            return true;
        }
        case DEBUG_DS_PRIORITY: {
            CDS_Priority* priority = DsPriority_Table().Get(index);
            if (priority == nullptr || position < 0 || position >= priority->Size()) return false;
            // The priority beside the value is left alone, so the edit does not change the
            // element's rank.
            Store(priority->Proxy(), const_cast<RValue*>(&priority->Values()[position]), value);
            return true;
        }
        case DEBUG_DS_GRID: {
            CDS_Grid* grid = DsGrid_Table().Get(index);
            // For a grid, position is the column; row is used by this kind alone.
            if (grid == nullptr || !grid->InBounds(position, row)) return false;
            Store(grid->Proxy(), grid->Cell(position, row), value);
            return true;
        }
        default: return false;
    }
}
