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
constexpr int32_t SWEEP_AHEAD = 8;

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
    }
}

void SweepObject(ZKObjectBase* object, bool threaded, GCDeferredContext* arrays) {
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
    GCSet_Remove(object, GC_State().current);
    object->DetachWeakRefs();
    ObjectSlots_Release(object);
    GCThread_Append(object);
}

}  // namespace

void GC_SetDisposeCaller(GCDisposeCaller caller) { g_disposeCaller = caller; }

bool GC_Finalise() {
    GCCollector& s = GC_State();
    bool ran = false;
    for (int32_t slot = s.rangeStart; slot < s.rangeEnd; ++slot) {
        if ((slot & 31) == 0 && slot + 32 <= s.rangeEnd && s.bitmap[slot >> 5] == 0xFFFFFFFFu) {
            slot += 31;
            continue;
        }
        if (IsMarked(s.bitmap, slot)) continue;
        // Dispose methods may make and free objects: the table is read afresh for every slot.
        PrefetchUnmarked(ObjectSlots_Table(), s.bitmap, slot + SWEEP_AHEAD, s.rangeEnd);
        ZKObjectBase* object = ObjectSlots_Get(slot);
        if (object == nullptr || object->m_generation > s.current || (object->m_flags & OBJECT_FLAG_DISPOSED) != 0)
            continue;
        RValue method = RValue_MakeUnset();
        object->GetDisposeMethod(&method);
        // The "dispose" a struct runs when released runs here too, so that the sweep never runs
        // script code and threaded and unthreaded release agree.
        if (!Value_IsCallable(&method)) Object_GetReleaseDisposeMethod(object, &method);
        if (Value_IsCallable(&method)) {
            object->m_flags |= OBJECT_FLAG_DISPOSED;
            if (CallDispose(object, &method)) ran = true;
        }
        RValue_Free(&method);
    }
    return ran;
}

int32_t GC_Sweep(bool threaded, int32_t liveAtStart) {
    GCCollector& s = GC_State();
    GCDeferredContext arrays;
    int32_t collected = 0;
    int32_t seen = 0;
    int32_t slot = s.rangeStart;
    // The sweep makes no objects, so the table stays where it is.
    ZKObjectBase* const* table = ObjectSlots_Table();
    while (slot < s.rangeEnd && seen < liveAtStart) {
        PrefetchUnmarked(table, s.bitmap, slot + SWEEP_AHEAD, s.rangeEnd);
        // A word of marked slots holds 32 live objects: skip it whole.
        if ((slot & 31) == 0 && slot + 32 <= s.rangeEnd && s.bitmap[slot >> 5] == 0xFFFFFFFFu) {
            seen += 32;
            slot += 32;
            continue;
        }
        ZKObjectBase* object = table[slot];
        if (object != nullptr) {
            ++seen;
            if (!IsMarked(s.bitmap, slot) && object->m_generation <= s.current) {
                if (object->m_slot != slot) {
                    // The table and the object disagree: freeing it could free a live object
                    // twice, so it is left alone.
                    DebugConsole_Printf("Entry in wrong slot - entry = %d, actual = %d\n", object->m_slot, slot);
                } else {
                    SweepObject(object, threaded, &arrays);
                    ++collected;
                }
            }
        }
        ++slot;
    }
    GCDeferred_Process(&arrays);
    GCDeferred_Free(&arrays);
    return collected;
}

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
    int32_t freeSlot = lowest;
    // Moving an object within the table does not reallocate it.
    ZKObjectBase* const* table = ObjectSlots_Table();
    for (int32_t slot = lowest; slot <= highest; ++slot) {
        if (slot + SWEEP_AHEAD <= highest && table[slot + SWEEP_AHEAD] != nullptr)
            __builtin_prefetch(table[slot + SWEEP_AHEAD]);
        ZKObjectBase* object = table[slot];
        if (object == nullptr) continue;
        if (object->m_generation < generation - 1) ++object->m_generation;
        while (freeSlot < slot && table[freeSlot] != nullptr) ++freeSlot;
        if (freeSlot < slot && ObjectSlots_Move(object, freeSlot)) ++freeSlot;
        const int32_t g = object->m_generation;
        if (g >= 0 && g < GC_GENERATION_COUNT) {
            GCGeneration& record = records[g];
            if (object->m_slot < record.lowestSlot) record.lowestSlot = object->m_slot;
            if (object->m_slot > record.highestSlot) record.highestSlot = object->m_slot;
        }
    }
    ObjectSlots_ClearFreeStack();
}
