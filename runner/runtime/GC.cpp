/*
 * Keeps the collector's bookkeeping in three globals: g_state, the temporary-root stack and the
 * mark list. Code that makes, copies and marks objects reads and changes them through the
 * functions here, none of which starts a collection. RValue_Mark passes a value's object to
 * AddToMarkList, GCMarkList_Append stores the entry, and GCMarkList_Reset takes the queued flags
 * back. Nothing here takes a lock.
 */
#include "runner/runtime/GC.h"

#include <climits>

#include "runner/runtime/Array.h"
#include "runner/runtime/MemoryManager.h"
#include "runner/runtime/Object_Base.h"

namespace {

// Starts inverted, so the first slot added lowers lowest and raises highest at once; highest below
// 0 means empty.
struct GenerationRange {
    int32_t lowest = INT32_MAX;
    int32_t highest = -1;
};

struct CollectorState {
    bool on = true;
    int32_t collectionNumber = 1;
    int32_t birthGeneration = 0;
    int32_t rangeStart = 0;
    int32_t rangeEnd = 0;
    GenerationRange generations[GC_GENERATION_COUNT];
    GCMarkState mark;
};

CollectorState g_state;

// Growable pointer arrays double from 1.
template <typename T>
void Append(T*& items, int32_t& count, int32_t& capacity, const T& item) {
    if (count == capacity) {
        // Capacity runs 1, 2, 4, 8. Growing may move the array, so a pointer from GCMarkList_Entry
        // must not be kept across an append.
        capacity = capacity == 0 ? 1 : capacity * 2;
        items = static_cast<T*>(QN_REALLOC(items, uint64_t(capacity) * sizeof(T)));
    }
    items[count++] = item;
}

struct TempRoots {
    ZKObjectBase** items = nullptr;
    int32_t depth = 0;
    int32_t capacity = 0;
};
TempRoots g_tempRoots;

struct MarkList {
    GCMarkEntry* items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
MarkList g_markList;

}  // namespace

// The barrier records references from older to younger generations. With no collector running,
// every object stays young, so there is nothing to record yet.
void GC_WriteBarrier(ZKObjectBase*, ZKObjectBase*) {}

// ---- temporary roots ----

void GC_PushTempRoot(ZKObjectBase* object) {
    // A skipped push stays balanced, because GCTempRootScope pops back to the depth it noted
    // rather than popping one entry.
    if (!g_state.on) return;
    Append(g_tempRoots.items, g_tempRoots.depth, g_tempRoots.capacity, object);
}

int32_t GC_PopTempRoots(int32_t count) {
    // From depth 3, a count of 2 leaves 1, a count of 7 leaves 0 and a negative count leaves 3.
    // The storage is kept for later pushes.
    g_tempRoots.depth = count >= g_tempRoots.depth ? 0 : g_tempRoots.depth - (count > 0 ? count : 0);
    return g_tempRoots.depth;
}

ZKObjectBase* GC_GetTopTempRoot() { return g_tempRoots.depth > 0 ? g_tempRoots.items[g_tempRoots.depth - 1] : nullptr; }
ZKObjectBase* GCTempRoots_Top() { return GC_GetTopTempRoot(); }
int32_t GC_TempRootDepth() { return g_tempRoots.depth; }

// ---- collector state ----

bool GC_IsOn() { return g_state.on; }
void GC_SetOn(bool on) { g_state.on = on; }
int32_t GC_CollectionNumber() { return g_state.collectionNumber; }
int32_t GC_BirthGeneration() { return g_state.birthGeneration; }
void GC_SetBirthGeneration(int32_t generation) { g_state.birthGeneration = generation; }

void GCGeneration_AddSlot(int32_t generation, int32_t slot) {
    if (generation < 0 || generation >= GC_GENERATION_COUNT) return;
    GenerationRange& range = g_state.generations[generation];
    if (slot < range.lowest) range.lowest = slot;
    if (slot > range.highest) range.highest = slot;
}

void GCGeneration_GetSlotRange(int32_t generation, int32_t* start, int32_t* end) {
    if (generation < 0 || generation >= GC_GENERATION_COUNT) {
        *start = *end = 0;
        return;
    }
    // After slots 7 and 3 were added the answer is [3, 8); an untouched generation gives [0, 0)
    // instead of exposing INT32_MAX.
    const GenerationRange& range = g_state.generations[generation];
    *start = range.highest < 0 ? 0 : range.lowest;
    *end = range.highest + 1;
}

void GC_GetCollectingRange(int32_t* start, int32_t* end) {
    *start = g_state.rangeStart;
    *end = g_state.rangeEnd;
}

void GC_SetCollectingRange(int32_t start, int32_t end) {
    // A reversed range becomes empty at start, so readers can rely on start <= end.
    if (end < start) end = start;
    g_state.rangeStart = start;
    g_state.rangeEnd = end;
}

GCMarkState& GC_MarkState() { return g_state.mark; }

// ---- mark list ----

void GCMarkList_Append(ZKObjectBase* object, bool forced) {
    Append(g_markList.items, g_markList.count, g_markList.capacity, GCMarkEntry{object, 0, uint8_t(forced ? 1 : 0)});
}

int32_t GCMarkList_Count() { return g_markList.count; }
GCMarkEntry* GCMarkList_Entry(int32_t index) {
    return index >= 0 && index < g_markList.count ? &g_markList.items[index] : nullptr;
}

void GCMarkList_Reset() {
    // The flag must go together with the entry: an object still flagged as queued would look
    // listed when it is not. The array itself is kept for reuse.
    for (int32_t i = 0; i < g_markList.count; ++i)
        if (g_markList.items[i].object != nullptr) g_markList.items[i].object->m_flags &= ~OBJECT_FLAG_MARK_QUEUED;
    g_markList.count = 0;
}

void RValue_Mark(const RValue* value, ZKObjectBase*) {
    // Kinds that fall to default hold nothing to queue here.
    switch (RValue_Kind(value)) {
        case VALUE_ARRAY:
            if (value->pArray != nullptr) value->pArray->AddToMarkList(false);
            break;
        case VALUE_OBJECT:
        case VALUE_ACCESSOR:
            if (value->pObj != nullptr) value->pObj->AddToMarkList(false);
            break;
        default:
            break;
    }
}

void GC_ResetForTest() {
    // The listed objects may be gone already: the entries are dropped without touching them.
    QN_FREE(g_markList.items);
    // Clears pointer, count and capacity together, so the next Append reallocates from null.
    g_markList = MarkList();
    QN_FREE(g_tempRoots.items);
    g_tempRoots = TempRoots();
    g_state = CollectorState();
}
