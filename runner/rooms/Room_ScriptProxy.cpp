/*
 * Registers a proxy with the collector when it is constructed; both free paths release its
 * variables and leave the object itself to its destructor.
 */
#include "runner/rooms/Room_ScriptProxy.h"

#include "runner/runtime/collector/GC.h"
#include "runner/runtime/objects/Object_Container.h"
#include "runner/runtime/objects/Object_Slots.h"

RoomScriptProxy::RoomScriptProxy() : ZKObjectBase(OBJECT_KIND_CONTAINER) {
    TakeTableSlot();
    // Runs after TakeTableSlot because it lists m_slot; a proxy already in the oldest generation
    // is not added again here.
    if (GC_IsOn() && m_generation != GC_OLDEST_GENERATION) {
        m_generation = GC_OLDEST_GENERATION;
        GCGeneration_AddSlot(GC_OLDEST_GENERATION, m_slot);
    }
    ObjectContainer_Add(this);
}

RoomScriptProxy::~RoomScriptProxy() { ObjectSlots_Release(this); }

void RoomScriptProxy::Free(bool keepSmallTable) { ReleaseVariables(keepSmallTable, nullptr); }

bool RoomScriptProxy::ThreadFree(GCDeferredContext* context) {
    ReleaseVariables(true, context);
    return false;
}
