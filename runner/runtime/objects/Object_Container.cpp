/*
 * Objects are held through marking: when the collector reaches the container, Mark queues every
 * non-null value in its map, so an object stays reachable while its entry is there. The free
 * functions share one global pointer, which ObjectContainer_Set also hands to the collector.
 */
#include "runner/runtime/objects/Object_Container.h"

#include "runner/runtime/collector/GC.h"
#include "runner/runtime/objects/Object_Slots.h"
#include "runner/runtime/support/Runtime_Hooks.h"

namespace {
GCObjectContainer* g_container = nullptr;
}  // namespace

GCObjectContainer::GCObjectContainer(int32_t denseCount) : ZKObjectBase(denseCount, MEMBER_KIND_UNSET) {
    TakeTableSlot();
    m_objectKind = OBJECT_KIND_CONTAINER;
}

GCObjectContainer::~GCObjectContainer() {
    if (g_container == this) ObjectContainer_Set(nullptr);
    ObjectSlots_Release(this);
}

bool GCObjectContainer::Mark(uint32_t* bitmap, int32_t bitCount) {
    // The base refuses when the container was already marked in this collection or its generation
    // is above the one being collected; the entries are then not queued.
    if (!ZKObjectBase::Mark(bitmap, bitCount)) return false;
    for (auto& entry : m_objects)
        if (entry.v != nullptr) entry.v->AddToMarkList(false);
    return true;
}

void GCObjectContainer::Free(bool keepSmallTable) {
    ReleaseVariables(keepSmallTable, nullptr);
}

bool GCObjectContainer::ThreadFree(GCDeferredContext* context) {
    ReleaseVariables(true, context);
    return false;
}

GCObjectContainer* ObjectContainer_Get() { return g_container; }
void ObjectContainer_Set(GCObjectContainer* container) {
    g_container = container;
    GC_SetObjectContainer(container);
}

void ObjectContainer_Add(ZKObjectBase* object) {
    if (g_container == nullptr || object == nullptr) return;
    g_container->m_objects.Insert(object, object);
    // Marking can skip a container of an older generation, so the collector is told of each
    // reference added.
    GC_WriteBarrier(g_container, object);
}

bool ObjectContainer_Holds(ZKObjectBase* object) {
    return g_container != nullptr && object != nullptr && g_container->m_objects.Contains(object);
}

void GCRoots_Remove(ZKObjectBase* object) {
    if (object == nullptr) return;
    // Runs ahead of the container test, so an instance gets its hook even when no container
    // exists.
    if (object->ObjectKind() == OBJECT_KIND_INSTANCE) Runtime_Hooks().rootRemoved(object);
    if (g_container == nullptr) return;
    g_container->m_objects.Remove(object);
    g_container->m_objects.Shrink(8, 4);
}
