// Finishing a collection once marking is done: dispose methods of unreachable objects, the sweep,
// and compaction with promotion of the survivors.
//
// Script code runs only in finalisation, before anything is freed: the "@@Dispose@@" method and
// the "dispose" method a struct runs when released. When any ran, the collection starts again,
// so whatever they stored is seen. The sweep itself never calls into script code.
//
// The main-thread sweep releases the members of every swept object before it deletes any swept
// array: releasing a member lowers the count of the array it holds, and that array may itself be
// swept in the same pass. Arrays therefore go through a deferred context of the sweep's own, as
// they do on the release thread.
#include "runner/runtime/collector/GC_Internal.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/objects/Object_Slots.h"
#include "runner/runtime/script_objects/Script_Ref.h"

namespace {

GCDisposeCaller g_disposeCaller = nullptr;

bool IsMarked(const uint32_t* bitmap, int32_t slot) { return (bitmap[slot >> 5] & (1u << (slot & 31))) != 0; }

// The walks below read the record of every unmarked object: the one this many slots ahead is
// fetched while the current one is handled.
constexpr int32_t SWEEP_AHEAD = 32;

// Inlined on purpose: GCC treats a function that only prefetches as free of effects and drops
// calls to it.
[[gnu::always_inline]] inline void PrefetchUnmarked(ZKObjectBase* const* table, const uint32_t* bitmap, int32_t slot, int32_t end) {
    if (slot < end && !IsMarked(bitmap, slot) && table[slot] != nullptr) __builtin_prefetch(table[slot]);
}

// Dispose methods run at the outermost level of the frame: a value they throw is unhandled.
bool CallDispose(ZKObjectBase* object, const RValue* method) {
    try {
        return g_disposeCaller != nullptr ? g_disposeCaller(object, method) : Object_CallDisposeMethod(object, method);
    } catch (const ScriptException& exception) {
        Script_HandleUnhandledException(exception);
        return true;  // script code ran, up to its throw
    }
}

// Sweeps objects bound for the release thread: out of the referenced sets (most swept objects are
// in none), their weak references detached, then their table slots freed and the objects listed
// for the thread with one call each for the lot (the sweep passes a word's worth of them).
void SweepToThread(ZKObjectBase* const* objects, int32_t count) {
    const int32_t current = GC_State().current;
    for (int32_t i = 0; i < count; ++i) {
        ZKObjectBase* object = objects[i];
        if (object->m_referencedSets != 0) GCSet_Remove(object, current);
        // Virtual: a weak reference also takes itself off its target's list here, on this thread.
        // A plain record that no weak reference refers to has nothing to detach.
        if (object->m_weakRefCount != 0 || !ZKObjectBase_IsPlainRecord(object)) object->DetachWeakRefs();
    }
    ObjectSlots_ReleaseMany(objects, count);
    GCThread_AppendMany(objects, count);
}

// Inlined into the sweep's walks, where it runs once for every object they free.
[[gnu::always_inline]] inline void SweepObject(ZKObjectBase* object, bool threaded, GCDeferredContext* arrays) {
    const int32_t kind = object->ObjectKind();
    if (kind == OBJECT_KIND_ARRAY && !threaded) {
        GCSet_Remove(object, GC_State().current);
        object->DetachWeakRefs();
        ObjectSlots_Release(object);
        object->ReleaseOnThread(arrays);  // the array waits on the sweep's context
        return;
    }
    if (kind == OBJECT_KIND_METHOD || !threaded) {
        // Finalisation ran the dispose methods; ReleaseNow takes the object out of the referenced
        // sets itself.
        object->ReleaseNow(true);
        return;
    }
    // Finalisation has asked every object swept here for its dispose method already: nothing is
    // left to call, and the object goes to the release thread.
    SweepToThread(&object, 1);
}

}  // namespace

void GC_SetDisposeCaller(GCDisposeCaller caller) { g_disposeCaller = caller; }

namespace {

// The unreachable objects found by the walk, in slot order, with the slot each was found in.
struct Condemned {
    ZKObjectBase* object;
    int32_t slot;
};
struct CondemnedList {
    Condemned* items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
CondemnedList g_condemned;
// The objects whose dispose method ran in this collection.
struct FinalisedList {
    ZKObjectBase** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
FinalisedList g_finalised;

// Marks what the dispose methods that ran were called for, and everything they reach, without
// clearing a dispose flag: a method may have stored any of it where the game sees it, so all of it
// waits for a later collection, and none of it has its dispose method called twice.
void KeepWhatDisposeMethodsReach() {
    GCMarkState& mark = g_gcMarkContext.mark;
    const int32_t savedMask = mark.disposedFlagMask;
    mark.disposedFlagMask = ~int32_t(0);
    for (int32_t i = 0; i < g_finalised.count; ++i) g_finalised.items[i]->AddToMarkList(true);
    GCMarkList_Process(true, 0);
    GCMarkList_Reset();
    mark.disposedFlagMask = savedMask;
    g_finalised.count = 0;
}

// Sweeps an unreachable object found in the given slot; false (and left alone) when the table
// and the object disagree, since freeing it could free a live object twice.
[[gnu::always_inline]] inline bool SweepIfInPlace(ZKObjectBase* object, int32_t slot, bool threaded, GCDeferredContext* arrays) {
    if (object->m_slot != slot) {
        DebugConsole_Printf("Entry in wrong slot - entry = %d, actual = %d\n", object->m_slot, slot);
        return false;
    }
    SweepObject(object, threaded, arrays);
    return true;
}

// Asks an unreachable object for its dispose method and calls it; true when one ran.
bool Finalise(ZKObjectBase* object) {
    RValue method = RValue_MakeUnset();
    object->GetDisposeMethod(&method);
    // The "dispose" a struct runs when released runs here too, so that the sweep never runs
    // script code and threaded and unthreaded release agree.
    if (!Value_IsCallable(&method)) Object_GetReleaseDisposeMethod(object, &method);
    bool ran = false;
    if (Value_IsCallable(&method)) {
        object->m_flags |= OBJECT_FLAG_DISPOSED;
        ran = CallDispose(object, &method);
    }
    RValue_Free(&method);
    return ran;
}

// The sweep when no dispose method can run, the walk of GC_FinaliseAndSweep without its
// finalisation. A word at a time: a word whose slots are all marked counts 32 live objects, as the
// walk below does, and in any other word each slot is counted and swept in order, with the
// unmarked objects of the next word fetched. Threaded, the word's objects bound for the release
// thread are gathered and swept together; anything else is swept in its place, after the objects
// gathered before it.
void SweepWithoutDispose(bool threaded, int32_t liveAtStart, int32_t* collected, GCDeferredContext* arrays) {
    const GCCollector& s = GC_State();
    ZKObjectBase* const* table = ObjectSlots_Table();
    const uint32_t* bitmap = s.bitmap;
    const int32_t start = g_gcMarkContext.rangeStart, end = g_gcMarkContext.rangeEnd, current = s.current;
    int32_t seen = 0;
    for (int32_t slot = start; slot < end && seen < liveAtStart;) {
        const int32_t word = slot >> 5;
        const int32_t wordEnd = (word + 1) * 32 < end ? (word + 1) * 32 : end;
        if ((slot & 31) == 0 && wordEnd == slot + 32 && bitmap[word] == 0xFFFFFFFFu) {
            seen += 32;
            slot = wordEnd;
            continue;
        }
        const int32_t aheadEnd = wordEnd + 32 < end ? wordEnd + 32 : end;
        for (uint32_t unmarked = aheadEnd > wordEnd ? ~bitmap[word + 1] : 0; unmarked != 0; unmarked &= unmarked - 1) {
            const int32_t ahead = wordEnd + __builtin_ctz(unmarked);
            if (ahead >= aheadEnd) break;
            if (table[ahead] != nullptr) __builtin_prefetch(table[ahead]);
        }
        const uint32_t marked = bitmap[word];
        ZKObjectBase* gathered[32];
        int32_t gatheredCount = 0;
        for (; slot < wordEnd && seen < liveAtStart; ++slot) {
            ZKObjectBase* object = table[slot];
            if (object == nullptr) continue;
            ++seen;
            if ((marked & (1u << (slot & 31))) != 0 || object->m_generation > current) continue;
            // The objects SweepObject hands to the release thread: no destructor runs for them.
            if (threaded && object->m_slot == slot && object->ObjectKind() != OBJECT_KIND_METHOD) {
                gathered[gatheredCount++] = object;
                continue;
            }
            SweepToThread(gathered, gatheredCount);
            *collected += gatheredCount;
            gatheredCount = 0;
            if (SweepIfInPlace(object, slot, threaded, arrays)) ++*collected;
            // Releasing on the main thread runs destructors of owned pointers: read the table
            // afresh in case one made an object and the table grew.
            table = ObjectSlots_Table();
        }
        SweepToThread(gathered, gatheredCount);
        *collected += gatheredCount;
    }
}

}  // namespace

void GC_FinaliseAndSweep(bool threaded, int32_t liveAtStart, int32_t* collected) {
    GCCollector& s = GC_State();
    *collected = 0;
    g_condemned.count = 0;
    bool ran = false;
    int32_t seen = 0;
    // Only the base class answers a dispose method, and only by these member names.
    const bool disposable = Object_DisposeMethodsPossible();
    GCDeferredContext arrays;
    const int32_t rangeStart = g_gcMarkContext.rangeStart, rangeEnd = g_gcMarkContext.rangeEnd;
    if (!disposable) {
        SweepWithoutDispose(threaded, liveAtStart, collected, &arrays);
        GCDeferred_Process(&arrays);
        GCDeferred_Free(&arrays);
        return;
    }
    // One walk finds the unreachable objects and finalises them. Until a dispose method has run,
    // no script code has either: the table stays where it is and the walk may stop once it has
    // seen every live object. After one has run, every slot is read afresh and nothing is swept.
    for (int32_t slot = rangeStart; slot < rangeEnd && (ran || seen < liveAtStart); ++slot) {
        ZKObjectBase* const* table = ObjectSlots_Table();
        PrefetchUnmarked(table, s.bitmap, slot + SWEEP_AHEAD, rangeEnd);
        // A word of marked slots holds 32 live objects: skip it whole.
        if ((slot & 31) == 0 && slot + 32 <= rangeEnd && s.bitmap[slot >> 5] == 0xFFFFFFFFu) {
            seen += 32;
            slot += 31;
            continue;
        }
        ZKObjectBase* object = table[slot];
        if (object == nullptr) continue;
        ++seen;
        if (IsMarked(s.bitmap, slot) || object->m_generation > s.current) continue;
        if ((object->m_flags & OBJECT_FLAG_DISPOSED) == 0 && Finalise(object)) {
            ran = true;
            GC_GrowAppend(g_finalised.items, g_finalised.count, g_finalised.capacity, object);
        }
        if (!ran) GC_GrowAppend(g_condemned.items, g_condemned.count, g_condemned.capacity, Condemned{object, slot});
    }
    if (ran) {
        // Script code ran: the list may name objects it released, so the table is read again.
        // Everything unreachable that no dispose method can reach goes now. (The collection used to
        // end here and sweep nothing, so a game that drops such a struct every frame freed none.)
        KeepWhatDisposeMethodsReach();
        g_condemned.count = 0;
        ZKObjectBase* const* table = ObjectSlots_Table();
        for (int32_t slot = rangeStart; slot < rangeEnd; ++slot) {
            ZKObjectBase* object = table[slot];
            if (object == nullptr || IsMarked(s.bitmap, slot) || object->m_generation > s.current) continue;
            GC_GrowAppend(g_condemned.items, g_condemned.count, g_condemned.capacity, Condemned{object, slot});
        }
    }
    for (int32_t i = 0; i < g_condemned.count; ++i) {
        const Condemned& entry = g_condemned.items[i];
        if (SweepIfInPlace(entry.object, entry.slot, threaded, &arrays)) ++*collected;
    }
    g_condemned.count = 0;
    GCDeferred_Process(&arrays);
    GCDeferred_Free(&arrays);
}

namespace {

[[gnu::always_inline]] inline void WidenRange(GCGeneration* records, int32_t generation, int32_t slot) {
    if (generation < 0 || generation >= GC_GENERATION_COUNT) return;
    GCGeneration& record = records[generation];
    if (slot < record.lowestSlot) record.lowestSlot = slot;
    if (slot > record.highestSlot) record.highestSlot = slot;
}

}  // namespace

void GC_CompactAndPromote(int32_t generation) {
    GCCollector& s = GC_State();
    int32_t lowest = INT32_MAX, highest = -1;
    for (int32_t g = 0; g <= generation; ++g) {
        GCGeneration& record = s.generations[g];
        if (record.highestSlot >= 0) {
            if (record.lowestSlot < lowest) lowest = record.lowestSlot;
            if (record.highestSlot > highest) highest = record.highestSlot;
        }
        record.lowestSlot = INT32_MAX;
        record.highestSlot = -1;
    }
    if (generation >= GC_OLDEST_GENERATION) {
        lowest = 0;
        highest = ObjectSlots_Capacity() - 1;
        while (highest >= 0 && ObjectSlots_Get(highest) == nullptr) --highest;
    }
    // The free position only moves forward: each survivor takes the lowest free slot below it.
    // The ranges are widened here directly (as GCGeneration_AddSlot does): this runs per object.
    GCGeneration* records = s.generations;
    const int32_t promoteBelow = generation - 1;
    // Moving an object within the table does not reallocate it.
    ZKObjectBase** table = ObjectSlots_TableForMoves();
    int32_t slot = lowest;
    // The survivors below the first free slot stay where they are: only promotion and the ranges.
    for (; slot <= highest && table[slot] != nullptr; ++slot) {
        if (slot + SWEEP_AHEAD <= highest) __builtin_prefetch(table[slot + SWEEP_AHEAD]);
        ZKObjectBase* object = table[slot];
        int32_t g = object->m_generation;
        if (g < promoteBelow) object->m_generation = ++g;
        WidenRange(records, g, object->m_slot);
    }
    int32_t freeSlot = slot;
    // Takes the free position and gives it back: held in a register, not read again after each
    // store into the table or a record.
    const auto compactSlot = [table, records, promoteBelow](int32_t at, int32_t position)
        __attribute__((always_inline)) -> int32_t {
        ZKObjectBase* object = table[at];
        if (object == nullptr) return position;
        int32_t g = object->m_generation;
        if (g < promoteBelow) object->m_generation = ++g;
        // Only an object that failed to move can stand between the free position and the walk.
        while (position < at && table[position] != nullptr) ++position;
        if (position < at) {
            // An object in its own slot moves without the table's checks: the walk knows both slots.
            if (object->m_slot == at) {
                table[at] = nullptr;
                table[position] = object;
                object->m_slot = position;
                // The referenced sets find their entries by slot.
                if (object->m_referencedSets != 0) GC_ObjectSlotMoved(object, at);
                ++position;
            } else if (ObjectSlots_Move(object, position)) {
                ++position;
            }
        }
        WidenRange(records, g, object->m_slot);
        return position;
    };
    // The walk fetches the record a few slots ahead (a null entry fetches nothing and faults
    // nothing) up to the last few slots, which it walks without: one test of the slot for both.
    // An empty range starts at the largest slot number: the bound is taken from the highest.
    for (const int32_t fetchingEnd = highest - SWEEP_AHEAD; slot <= fetchingEnd; ++slot) {
        __builtin_prefetch(table[slot + SWEEP_AHEAD], 1);
        freeSlot = compactSlot(slot, freeSlot);
    }
    for (; slot <= highest; ++slot) freeSlot = compactSlot(slot, freeSlot);
    ObjectSlots_ClearFreeStack();
    // Every slot from the lowest up to the free position holds a survivor now: the next new
    // object's scan need not read them again.
    if (lowest <= highest) ObjectSlots_SkipTakenRun(lowest, freeSlot);
}
