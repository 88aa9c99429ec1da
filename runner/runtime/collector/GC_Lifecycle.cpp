// The collector's roots and its game-end operations.
#include <vector>

#include "runner/runtime/collector/GC_Internal.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/objects/Object_Container.h"
#include "runner/runtime/script_objects/Struct.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/variables/Variable_Global.h"

namespace {

// Holds addresses of pointer variables, not the objects they point to, so a registered variable
// may change its object without registering again. The list is built on the first call, whichever
// function makes it.
std::vector<ZKObjectBase**>& RootPointers() {
    static std::vector<ZKObjectBase**> pointers;
    return pointers;
}

// A struct that becomes the global struct after it was filled: its young members get the set
// entries the write barrier gives references from the oldest generation.
void RecordMembersOf(ZKObjectBase* object) {
    // Values of other kinds, and null references, are skipped; only arrays, objects and accessors
    // reach the barrier.
    auto record = [object](const RValue* v) {
        const uint32_t kind = RValue_Kind(v);
        if (kind == VALUE_ARRAY && v->pArray != nullptr) GC_WriteBarrier(object, v->pArray);
        if ((kind == VALUE_OBJECT || kind == VALUE_ACCESSOR) && v->pObj != nullptr) GC_WriteBarrier(object, v->pObj);
    };
    if (object->m_prototype != nullptr) GC_WriteBarrier(object, object->m_prototype);
    if (object->m_members != nullptr)
        for (auto& entry : *object->m_members) record(entry.v);
    for (int32_t i = 0; object->m_denseMembers != nullptr && i < object->m_denseCount; ++i)
        record(&object->m_denseMembers[i]);
}

// Moves a root made younger into the oldest generation and puts it in that generation's set.
void KeepInOldest(ZKObjectBase* object) {
    if (object->m_generation < GC_OLDEST_GENERATION) {
        // The generation is raised before the members are recorded, because the barrier makes
        // entries for young objects held by an older one.
        object->m_generation = GC_OLDEST_GENERATION;
        GCGeneration_AddSlot(GC_OLDEST_GENERATION, object->m_slot);
        RecordMembersOf(object);
    }
    GC_AddRootObject(GC_OLDEST_GENERATION, object);
}

}  // namespace

void GC_SetGlobalStruct(ZKObjectBase* globalStruct) {
    GCCollector& s = GC_State();
    // Setting the same struct again skips this removal; only a replaced one leaves the sets.
    if (s.globalStruct != nullptr && s.globalStruct != globalStruct) GC_RemoveFromSets(s.globalStruct);
    s.globalStruct = globalStruct;
    Variable_GlobalSlotsChanged();
    if (globalStruct != nullptr) KeepInOldest(globalStruct);
}

void GC_SetObjectContainer(ZKObjectBase* container) {
    GCCollector& s = GC_State();
    if (s.container != nullptr && s.container != container) GC_RemoveFromSets(s.container);
    s.container = container;
    if (container == nullptr) return;
    // Read before KeepInOldest raises the generation; read afterwards, it would be false for every
    // container and the entries below would not be made.
    const bool wasYoung = container->m_generation < GC_OLDEST_GENERATION;
    KeepInOldest(container);
    // What a young container already holds gets the entries the write barrier gives the oldest.
    if (wasYoung)
        for (auto& entry : static_cast<GCObjectContainer*>(container)->m_objects)
            if (entry.v != nullptr) GC_WriteBarrier(container, entry.v);
}

ZKObjectBase* GC_GetGlobalStruct() { return GC_State().globalStruct; }

void GC_SetRunTimeRoot(int32_t which, ZKObjectBase* object) {
    // An index outside 0..GC_RUNTIME_ROOT_COUNT - 1 is ignored; a null object clears its place.
    if (which < 0 || which >= GC_RUNTIME_ROOT_COUNT) return;
    GC_State().runTimeRoots[which] = object;
}

// The variable must stay valid while it is registered, since GC_Shutdown writes null through its
// address. Registering an address twice keeps one entry.
void GC_RegisterRootPointer(ZKObjectBase** pointer) {
    if (pointer == nullptr) return;
    for (ZKObjectBase** known : RootPointers())
        if (known == pointer) return;
    RootPointers().push_back(pointer);
}

void GCRoots_ForgetPointers() { RootPointers().clear(); }

void GC_FullCollect() {
    GCCollector& s = GC_State();
    if (!s.on || Runtime_Settings().headless) return;
    const bool wasEnabled = s.enabled;
    // Switched on for this one collection even if the game had disabled it; the earlier setting
    // returns once the deferred releases are done.
    s.enabled = true;
    GC_Collect(GC_OLDEST_GENERATION);
    GC_ProcessDeferred();
    s.enabled = wasEnabled;
}

void GC_Reset() {
    GC_ProcessDeferred();
    GCCollector& s = GC_State();
    s.nextGeneration = 0;
    s.frameNumber = 0;
    // The sets are emptied but not freed, so later inserts reuse them.
    GCSet_ClearAll(false);
    GCStats_ResetGenerations();
}

void GC_Shutdown() {
    // The thread stops before the deferred work is processed, so it can't record more afterwards.
    GC_StopThread();
    GC_ProcessDeferred();
    GCCollector& s = GC_State();
    if (s.globalStruct != nullptr) GC_RemoveFromSets(s.globalStruct);
    s.globalStruct = nullptr;
    Variable_GlobalSlotsChanged();
    for (ZKObjectBase*& root : s.runTimeRoots) root = nullptr;
    ObjectContainer_Set(nullptr);
    // The global struct is also the global scope.
    Variable_SetGlobalObject(nullptr);
    Struct_SetScriptObjectPrototype(nullptr);
    // Nulls the registered variables themselves; the list of addresses stays until
    // GCRoots_ForgetPointers clears it.
    for (ZKObjectBase** pointer : RootPointers()) *pointer = nullptr;
}
