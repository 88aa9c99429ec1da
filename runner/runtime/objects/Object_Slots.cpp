#include "runner/runtime/objects/Object_Slots.h"

#include <cstdio>
#include <cstdlib>

#include "runner/runtime/collector/GC.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/objects/Object_Base.h"

namespace {

struct ObjectTable {
    ZKObjectBase** slots = nullptr;
    int32_t capacity = 0;
    int32_t liveCount = 0;
    int32_t scanHint = 0;
    int32_t* freeStack = nullptr;  // capacity entries
    int32_t freeCount = 0;
};

ObjectTable g_table;

int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }

// New indices go on the free stack highest first, so that the lowest comes off first.
void Grow(int32_t newCapacity) {
    const int32_t oldCapacity = g_table.capacity;
    g_table.slots = static_cast<ZKObjectBase**>(QN_REALLOC(g_table.slots, uint64_t(newCapacity) * sizeof(ZKObjectBase*)));
    g_table.freeStack = static_cast<int32_t*>(QN_REALLOC(g_table.freeStack, uint64_t(newCapacity) * sizeof(int32_t)));
    for (int32_t i = oldCapacity; i < newCapacity; ++i) g_table.slots[i] = nullptr;
    g_table.capacity = newCapacity;
    for (int32_t i = newCapacity - 1; i >= oldCapacity && g_table.freeCount < newCapacity; --i)
        g_table.freeStack[g_table.freeCount++] = i;
}

void EnsureMade() {
    if (g_table.capacity == 0) Grow(OBJECT_SLOTS_START_CAPACITY);
}

// The stack may hold indices that were taken by a scan since they were pushed, or that lie in
// the range being collected; such entries are dropped.
int32_t PopFreeIndex(int32_t start, int32_t end) {
    while (g_table.freeCount > 0) {
        const int32_t index = g_table.freeStack[--g_table.freeCount];
        if (index >= start && index < end) continue;
        if (index < 0 || index >= g_table.capacity || g_table.slots[index] != nullptr) continue;
        return index;
    }
    return -1;
}

int32_t ScanFree(int32_t from, int32_t to) {
    for (int32_t i = Max(from, 0); i < Min(to, g_table.capacity); ++i)
        if (g_table.slots[i] == nullptr) return i;
    return -1;
}

// Scans around the collecting range [start, end): first from the hint up to the range, then above
// the range to the end of the table and from 0 up to the range, then between the range and the
// hint.
int32_t ScanForSlot(int32_t start, int32_t end) {
    const int32_t hint = g_table.scanHint;
    int32_t slot = ScanFree(hint, Min(g_table.capacity, start));
    if (slot < 0) slot = ScanFree(Max(end, hint), g_table.capacity);
    if (slot < 0) slot = ScanFree(0, start);
    if (slot < 0) slot = ScanFree(end, Min(hint, g_table.capacity));
    return slot;
}

// The slot ScanForSlot would answer when it is the hint or the one above it: the hint is the
// last slot taken (or freed below it), so the next free slot usually lies right there. -1 when
// neither is it.
int32_t FreeSlotAtHint(int32_t start, int32_t end) {
    const int32_t hint = g_table.scanHint;
    // Outside the range, the scan's first stretch starts at the hint.
    if (hint >= start && hint < end) return -1;
    if (hint < g_table.capacity && g_table.slots[hint] == nullptr) return hint;
    const int32_t above = hint + 1;
    if (above < g_table.capacity && (above < start || hint >= end) && g_table.slots[above] == nullptr) return above;
    return -1;
}

}  // namespace

int32_t ObjectSlots_Alloc(ZKObjectBase* object) {
    int32_t start = 0, end = 0;
    GC_GetCollectingRange(&start, &end);
    const int32_t rangeSize = end - start;
    if (g_table.capacity - rangeSize <= g_table.liveCount) [[unlikely]] {
        EnsureMade();
        if (g_table.capacity - rangeSize <= g_table.liveCount) Grow((g_table.capacity + rangeSize) * 3 / 2);
    }
    int32_t slot = g_table.freeCount > 0 ? PopFreeIndex(start, end) : -1;
    if (slot < 0) slot = FreeSlotAtHint(start, end);
    if (slot < 0) slot = ScanForSlot(start, end);
    if (slot < 0) {
        // More free slots than the range can hide always exist after the growth step above.
        std::fprintf(stderr, "ObjectSlots_Alloc: no free slot in a table of %d\n", g_table.capacity);
        std::abort();
    }
    g_table.slots[slot] = object;
    ++g_table.liveCount;
    g_table.scanHint = slot;
    object->m_slot = slot;
    return slot;
}

namespace {

// Kept where both releases inline it: the table's fields stay in registers across a batch.
[[gnu::always_inline]] inline void ReleaseSlotOf(ObjectTable& table, ZKObjectBase* object) {
    const int32_t slot = object->m_slot;
    if (slot < 0 || slot >= table.capacity || table.slots[slot] != object) {
        object->m_slot = -1;
        return;
    }
    table.slots[slot] = nullptr;
    // A full stack already names more free slots than exist; the scan finds this one.
    if (table.freeCount < table.capacity) table.freeStack[table.freeCount++] = slot;
    table.scanHint = Min(table.scanHint, slot);
    --table.liveCount;
    object->m_slot = -1;
}

}  // namespace

void ObjectSlots_Release(ZKObjectBase* object) { ReleaseSlotOf(g_table, object); }

void ObjectSlots_ReleaseMany(ZKObjectBase* const* objects, int32_t count) {
    ObjectTable table = g_table;
    for (int32_t i = 0; i < count; ++i) ReleaseSlotOf(table, objects[i]);
    g_table = table;
}

ZKObjectBase* ObjectSlots_Get(int32_t slot) {
    return slot >= 0 && slot < g_table.capacity ? g_table.slots[slot] : nullptr;
}

ZKObjectBase* const* ObjectSlots_Table() { return g_table.slots; }

bool ObjectSlots_Move(ZKObjectBase* object, int32_t slot) {
    if (slot < 0 || slot >= g_table.capacity || g_table.slots[slot] != nullptr) return false;
    const int32_t oldSlot = object->m_slot;
    if (oldSlot >= 0 && oldSlot < g_table.capacity && g_table.slots[oldSlot] == object)
        g_table.slots[oldSlot] = nullptr;
    else
        ++g_table.liveCount;
    g_table.slots[slot] = object;
    object->m_slot = slot;
    // The referenced sets find their entries by slot.
    if (object->m_referencedSets != 0) GC_ObjectSlotMoved(object, oldSlot);
    return true;
}

ZKObjectBase** ObjectSlots_TableForMoves() { return g_table.slots; }

int32_t ObjectSlots_Capacity() {
    EnsureMade();
    return g_table.capacity;
}
int32_t ObjectSlots_LiveCount() { return g_table.liveCount; }
int32_t ObjectSlots_FreeStackCount() {
    EnsureMade();
    return g_table.freeCount;
}
void ObjectSlots_ClearFreeStack() { g_table.freeCount = 0; }

void ObjectSlots_SkipTakenRun(int32_t begin, int32_t end) {
    if (g_table.scanHint >= begin && g_table.scanHint < end) g_table.scanHint = end;
}

void ObjectSlots_ResetForTest() {
    QN_FREE(g_table.slots);
    QN_FREE(g_table.freeStack);
    g_table = ObjectTable();
}
