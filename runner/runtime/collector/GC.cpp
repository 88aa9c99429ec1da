// The collector's state, the temporary-root stack, the mark list and the write barrier.
#include "runner/runtime/collector/GC.h"

#include <typeinfo>

#include "runner/runtime/collector/GC_Internal.h"
#include "runner/runtime/collector/GC_MarkPlain.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/support/Timing.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/variables/Variable_Global.h"

namespace {

GCCollector g_state;
GCClock g_clock = nullptr;

struct TempRoots {
    ZKObjectBase** items = nullptr;
    int32_t depth = 0;
    int32_t capacity = 0;
};
TempRoots g_tempRoots;

// The mark list lives in the mark context, where queueing inlines its append.
GCMarkList& g_markList = g_gcMarkContext.list;

// How many entries are handled between two looks at the clock.
constexpr int32_t CLOCK_CHECK_INTERVAL = 32;

bool InCollectedRange(const ZKObjectBase* object) {
    return object->m_slot >= g_gcMarkContext.rangeStart && object->m_slot < g_gcMarkContext.rangeEnd;
}

// An object the collection in progress could still sweep: inside its slots, of a generation it
// covers, and not marked yet.
bool StillWhite(const ZKObjectBase* object) {
    return InCollectedRange(object) && object->m_lastMark < g_gcMarkContext.collectionNumber &&
           object->m_generation <= g_state.current;
}

// Most stores find the object listed already: its bits answer that without a call.
inline void InsertUnlessListed(int32_t generation, ZKObjectBase* object) {
    if (generation < 0 || generation >= GC_GENERATION_COUNT || (object->m_referencedSets & (1u << generation)) == 0)
        GCSet_Insert(generation, object);
}

}  // namespace

GCCollector& GC_State() { return g_state; }
GCMarkContext g_gcMarkContext;

int64_t GC_Now() { return g_clock != nullptr ? g_clock() : Timing_GetMicroseconds(); }
void GC_SetClock(GCClock clock) { g_clock = clock; }

// ---- write barrier ----
//
// Invariants the barrier keeps while the collector is on (a null container or object is no store):
//  - marking half: while a collection marks, no object it has already traversed, and no object
//    outside its slots, refers to an object it could still sweep (StillWhite) unless that object
//    is on the mark list. A store into such a container queues the object, so marking in steps
//    never sweeps what a store made reachable behind it;
//  - generational half: for every stored reference from a container of generation `old` to an
//    object of a younger generation `young`, the object is in referenced set `young` and the
//    container in every set strictly between the two, so collecting any generation in between
//    finds the reference without walking the older generations. An array container stands for
//    the object instead: the array is in every set from `young` up to below `old`, and the card
//    of the slot is marked (every card, when the slot is not known), so the collections in
//    between find the reference in the cards they walk. An array does not keep an overwritten
//    young object alive the way a listed object is kept;
//  - an object's m_referencedSets bits say exactly which referenced sets hold it, which lets the
//    common store (already listed) skip the set;
//  - the barrier only adds: a set loses an object when the collector rebuilds the sets or the
//    object is freed, never here.

namespace {

// The marking half, which the referenced sets do not read. A marked container (or one the
// collection does not look at) will not be traversed again: what is stored into it now has to be
// queued, or it would be swept while reachable. The sets of this collection were queued when it
// started: what an older container's store just added to them is queued here too.
void QueueStoredWhileMarking(ZKObjectBase* container, ZKObjectBase* object, bool olderContainer) {
    if (StillWhite(object) &&
        (olderContainer || container->m_lastMark >= g_gcMarkContext.collectionNumber || !InCollectedRange(container)))
        object->AddToMarkList(false);
}

// True when every set from first up to below the container's generation (both limits kept within
// the sets) lists it. A container written to often (a ring array) is listed in all of them already:
// one test of its bits answers that for every generation in between.
[[gnu::always_inline]] inline bool ListedInAll(const ZKObjectBase* container, int32_t first, int32_t old) {
    const int32_t last = old < GC_GENERATION_COUNT ? old : GC_GENERATION_COUNT;
    if (first < 0) first = 0;  // no set below 0 to list it in
    if (first >= last) return true;
    const uint32_t needed = ((1u << last) - 1) & ~((1u << first) - 1);
    return (container->m_referencedSets & needed) == needed;
}
// Lists the container in those of the sets that do not list it yet, then the marking half.
[[gnu::noinline]] void ListOlderContainer(ZKObjectBase* container, ZKObjectBase* object, int32_t first, int32_t old) {
    const int32_t last = old < GC_GENERATION_COUNT ? old : GC_GENERATION_COUNT;
    for (int32_t g = first < 0 ? 0 : first; g < last; ++g) InsertUnlessListed(g, container);
    if (GC_Marking()) QueueStoredWhileMarking(container, object, true);
}

// An older container that is not an array: the object goes in the set of its own generation, the
// container in those between the two.
[[gnu::noinline]] void RecordIntoOlderObject(ZKObjectBase* container, ZKObjectBase* object, int32_t young, int32_t old) {
    InsertUnlessListed(young, object);
    if (!ListedInAll(container, young + 1, old)) return ListOlderContainer(container, object, young + 1, old);
    if (GC_Marking()) QueueStoredWhileMarking(container, object, true);
}

}  // namespace

// The commonest store, a young struct into an older array that its cards and sets already list,
// ends inline; every other way goes on in a call of its own, the last thing the barrier does, so
// that the common path keeps everything in scratch registers.
void GC_WriteBarrierAt(ZKObjectBase* container, const RValue* slot, ZKObjectBase* object) {
    if (!g_state.on || container == nullptr || object == nullptr) return;
    const int32_t young = object->m_generation;
    const int32_t old = container->m_generation;
    if (young < old) {
        if (container->m_objectKind != OBJECT_KIND_ARRAY) return RecordIntoOlderObject(container, object, young, old);
        // An array stands for the object: its card says where, and it is listed from the object's
        // own generation up.
        static_cast<RefDynamicArrayOfRValue*>(container)->NoteYoungStore(slot, young);
        if (!ListedInAll(container, young, old)) return ListOlderContainer(container, object, young, old);
        if (GC_Marking()) QueueStoredWhileMarking(container, object, true);
        return;
    }
    if (GC_Marking()) QueueStoredWhileMarking(container, object, false);
}

void GC_WriteBarrier(ZKObjectBase* container, ZKObjectBase* object) { GC_WriteBarrierAt(container, nullptr, object); }

// ---- temporary roots ----

void GC_PushTempRoot(ZKObjectBase* object) {
    if (!g_state.on) return;
    GC_GrowAppend(g_tempRoots.items, g_tempRoots.depth, g_tempRoots.capacity, object);
}

int32_t GC_PopTempRoots(int32_t count) {
    g_tempRoots.depth = count >= g_tempRoots.depth ? 0 : g_tempRoots.depth - (count > 0 ? count : 0);
    return g_tempRoots.depth;
}

ZKObjectBase* GC_GetTopTempRoot() { return g_tempRoots.depth > 0 ? g_tempRoots.items[g_tempRoots.depth - 1] : nullptr; }
ZKObjectBase* GCTempRoots_Top() { return GC_GetTopTempRoot(); }
int32_t GC_TempRootDepth() { return g_tempRoots.depth; }

// ---- collector state ----

bool GC_IsOn() { return g_state.on; }
void GC_SetOn(bool on) { g_state.on = on; }
int32_t GC_BirthGeneration() { return g_state.birthGeneration; }
void GC_SetBirthGeneration(int32_t generation) { g_state.birthGeneration = generation; }

void GCGeneration_AddSlot(int32_t generation, int32_t slot) {
    if (generation < 0 || generation >= GC_GENERATION_COUNT) return;
    GCGeneration& record = g_state.generations[generation];
    if (slot < record.lowestSlot) record.lowestSlot = slot;
    if (slot > record.highestSlot) record.highestSlot = slot;
}

void GC_NoteBirth(ZKObjectBase* object) {
    const int32_t generation = g_state.birthGeneration;
    object->m_generation = generation;
    object->m_birthCollection = g_gcMarkContext.collectionNumber;
    if (g_state.on) GCGeneration_AddSlot(generation, object->m_slot);
}


void GC_SetCollectingRange(int32_t start, int32_t end) {
    if (end < start) end = start;
    g_gcMarkContext.rangeStart = start;
    g_gcMarkContext.rangeEnd = end;
}

// ---- mark list ----

void GCMarkList_Grow() {
    g_markList.capacity = g_markList.capacity == 0 ? 1 : g_markList.capacity * 2;
    g_markList.items = static_cast<GCMarkEntry*>(
        QN_REALLOC(g_markList.items, uint64_t(g_markList.capacity) * sizeof(GCMarkEntry)));
}

void GCMarkList_AppendArrayRest(ZKObjectBase* array) {
    array->m_flags |= OBJECT_FLAG_MARK_QUEUED;
    if (g_markList.count == g_markList.capacity) GCMarkList_Grow();
    g_markList.items[g_markList.count++] = GCMarkEntry{array, GC_MARK_ENTRY_ARRAY_REST, 0};
}

int32_t GCMarkList_Count() { return g_markList.count; }
GCMarkEntry* GCMarkList_Entry(int32_t index) {
    return index >= 0 && index < g_markList.count ? &g_markList.items[index] : nullptr;
}

// Handled entries may name objects freed since: only the waiting ones are touched.
void GCMarkList_Reset() {
    for (int32_t i = g_state.processed; i < g_markList.count; ++i)
        if (g_markList.items[i].object != nullptr) g_markList.items[i].object->m_flags &= ~OBJECT_FLAG_MARK_QUEUED;
    g_markList.count = 0;
    g_state.processed = 0;
}

void GCMarkList_Forget(ZKObjectBase* object) {
    if ((object->m_flags & OBJECT_FLAG_MARK_QUEUED) == 0) return;
    object->m_flags &= ~OBJECT_FLAG_MARK_QUEUED;
    for (int32_t i = g_state.processed; i < g_markList.count; ++i)
        if (g_markList.items[i].object == object) g_markList.items[i].object = nullptr;
}

namespace {

// Marking an object reads its record, its member table and the table's slots, each a likely
// cache miss: the entries a few places ahead are fetched in stages, so that each stage's
// address is in the cache by the time the next stage needs it. Waiting entries are live objects
// (or null), so their fields may be read. The value slots the table points to are not fetched
// here: finding them means reading the table's slots a few entries ahead, and that read waits on
// memory in the loop itself, which costs more than the misses it saves in the mark.
constexpr int32_t PREFETCH_RECORD = 16;
constexpr int32_t PREFETCH_TABLE = 12;
constexpr int32_t PREFETCH_ENTRIES = 8;

[[gnu::always_inline]] inline void PrefetchEntriesOf(const ZKObjectBase* object) {
    const MemberTable* table = object != nullptr ? object->m_members : nullptr;
    if (table == nullptr) return;
    // A member takes a pool slot only once the block is full: a block with values both in use and
    // free (a small struct's) almost always holds every member, and its table's count, on a line
    // that may not have arrived yet, is not read here. Only a fetch is skipped when it does not.
    const uint32_t inBlock = object->BlockValuesInUse();
    const auto valueCount = uint32_t(object->m_flags & OBJECT_FLAG_BLOCK_SIZE) >> OBJECT_FLAG_BLOCK_SIZE_SHIFT;
    if (inBlock != 0 && inBlock != (1u << valueCount) - 1) return;
    // Marking reads the table's entries only for members whose values live outside its block.
    if (table->Count() > BlockBitCount(inBlock)) {
        const char* entries = reinterpret_cast<const char*>(table->Slots());
        const size_t bytes = size_t(table->Capacity()) * sizeof(MemberTable::Element);
        __builtin_prefetch(entries);
        if (bytes > 64) __builtin_prefetch(entries + 64);
    }
}

[[gnu::always_inline]] inline void PrefetchAhead(const GCMarkEntry* items, int32_t count, int32_t index) {
    // Most entries have all three stages ahead of them: one bound answers for each.
    if (index + PREFETCH_RECORD < count) {
        __builtin_prefetch(items[index + PREFETCH_RECORD].object);
        GCMark_PrefetchTableOf(items[index + PREFETCH_TABLE].object);
        PrefetchEntriesOf(items[index + PREFETCH_ENTRIES].object);
        return;
    }
    if (index + PREFETCH_TABLE < count) GCMark_PrefetchTableOf(items[index + PREFETCH_TABLE].object);
    if (index + PREFETCH_ENTRIES < count) PrefetchEntriesOf(items[index + PREFETCH_ENTRIES].object);
}

}  // namespace

bool GCMarkList_Process(bool forced, int32_t minimumWork) {
    GCMarkState& mark = g_gcMarkContext.mark;
    const int32_t bitCount = g_state.bitmapWords * 32;
    mark.bitmap = g_state.bitmap;
    mark.bitCount = bitCount;
    mark.markedInPlace = 0;
    int32_t handled = 0;
    // Counts down to the next look at the clock, every CLOCK_CHECK_INTERVAL entries handled.
    int32_t untilClock = CLOCK_CHECK_INTERVAL;
    // The list grows while it is processed: its count and storage are read afresh after each mark.
    for (int32_t index = g_state.processed; index < g_markList.count; index = g_state.processed) {
        PrefetchAhead(g_markList.items, g_markList.count, index);
        const GCMarkEntry entry = g_markList.items[index];
        if (entry.object != nullptr && !GCMark_PlainStruct(entry.object, entry.forced != 0, mark, g_state.bitmap, bitCount)) {
            if (entry.valueEntry == GC_MARK_ENTRY_ARRAY_REST) {
                // Cleared first: the rest may queue a further continuation.
                entry.object->m_flags &= ~OBJECT_FLAG_MARK_QUEUED;
                static_cast<RefDynamicArrayOfRValue*>(entry.object)->MarkRest();
            } else {
                mark.forced = entry.forced != 0;
                entry.object->Mark(g_state.bitmap, bitCount);
                entry.object->m_flags &= ~OBJECT_FLAG_MARK_QUEUED;
            }
            handled += mark.markedInPlace;
            untilClock -= mark.markedInPlace;
            mark.markedInPlace = 0;
        }
        g_state.processed = index + 1;
        ++handled;
        if (--untilClock > 0) continue;
        untilClock = CLOCK_CHECK_INTERVAL;
        if (!forced && handled >= minimumWork && GC_Now() > g_state.deadline) return false;
    }
    return true;
}

void GCMarkList_Free() {
    QN_FREE(g_markList.items);
    g_markList = GCMarkList();
}

void GC_ResetForTest() {
    GCThread_ResetForTest();
    Array_SetLastHandedOutForWrite(nullptr);
    // The listed objects may be gone already: the entries are dropped without touching them.
    GCMarkList_Free();
    QN_FREE(g_tempRoots.items);
    g_tempRoots = TempRoots();
    GCSet_ClearAll(true);
    for (GCGeneration& record : g_state.generations) QN_FREE(record.roots);
    QN_FREE(g_state.bitmap);
    g_state = GCCollector();
    Variable_GlobalSlotsChanged();
    g_gcMarkContext = GCMarkContext();
    for (int32_t g = 0; g < GC_GENERATION_COUNT; ++g) g_state.generations[g].number = g;
    g_clock = nullptr;
    GC_SetDisposeCaller(nullptr);
    GCRoots_ForgetPointers();
}
