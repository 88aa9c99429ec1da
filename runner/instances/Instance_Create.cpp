/*
 * Makes instances in the current room and destroys them, running their events in a fixed order.
 * The three create functions differ in how they find the place: a depth, a layer id or a layer
 * name. Each checks the room, then the object, asks the room hooks for the instance and hands the
 * result to RunCreation, which adds the sequence link and the struct's variables around the
 * events. Destruction sets one flag before its events and another after them, so nested calls end
 * early.
 */
#include "runner/instances/Instance_Create.h"

#include <vector>

#include "runner/instances/events/Event_Input.h"
#include "runner/instances/events/Event_Perform.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/Instance_UpHooks.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/instances/Room_InstanceList.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/runtime/script_objects/Script_Ref.h"
#include "runner/runtime/values/Array_Access.h"

namespace {

bool ObjectExists(int32_t objectIndex) {
    if (Object_FindByIndex(objectIndex) != nullptr) return true;
    Error_Report("Creating instance for non-existing object: %d", objectIndex);
    return false;
}

struct CreationExtras {
    ZKObjectBase* sequenceInstance;
    ZKObjectBase* initial;
};

// A null from the room hook passes straight through, so the create functions need no check of
// their own and no event runs.
CInstance* RunCreation(CInstance* instance, const CreationExtras& extras) {
    if (instance == nullptr) return nullptr;
    // The link is set before the first event, so code in pre-create already finds it.
    if (extras.sequenceInstance != nullptr) {
        instance->m_instanceFlags |= INSTANCE_MADE_BY_SEQUENCE;
        instance->m_pSequenceInstance = extras.sequenceInstance;
        GC_WriteBarrier(instance, extras.sequenceInstance);
    }
    RoomEvent_Perform(instance, EVENT_TYPE_PRE_CREATE, 0);
    // Struct values overwrite what pre-create wrote to the same variables, and the create event
    // can read or replace them in turn.
    Instance_CopyStructVariables(instance, extras.initial);
    RoomEvent_Perform(instance, EVENT_TYPE_CREATE, 0);
    instance->m_instanceFlags |= INSTANCE_CREATE_DONE;
    return instance;
}

// The object's own slot of the variable, dense or in its table; null when it has none.
RValue* OwnSlot(ZKObjectBase* object, int32_t id) {
    // Ids inside the dense range never reach the table: with m_denseCount 4, ids 0 to 3 index the
    // array and id 4 goes to FindOwnSlot.
    if (object->m_denseMembers != nullptr && id >= 0 && id < object->m_denseCount) return &object->m_denseMembers[id];
    return object->FindOwnSlot(id);
}

// The method a slot holds when it is bound to owner, else null.
CScriptRef* MethodBoundTo(const RValue* slot, const ZKObjectBase* owner) {
    CScriptRef* method = slot != nullptr ? Method_FromValue(slot) : nullptr;
    return method != nullptr && method->IsBound() && method->m_boundSelf.pObj == owner ? method : nullptr;
}

}  // namespace

void Instance_CopyStructVariables(CInstance* instance, ZKObjectBase* initial) {
    if (instance == nullptr || initial == nullptr || initial->m_members == nullptr) return;
    // The ids first: a write may run a setter that changes the struct's table.
    std::vector<int32_t> ids;
    ids.reserve(size_t(initial->m_members->Count()));
    for (auto& entry : *initial->m_members) ids.push_back(entry.k);
    for (int32_t id : ids) {
        // Looked up afresh for each id, because an earlier setter may have moved or removed the
        // slot; a variable that is gone is skipped.
        RValue* source = OwnSlot(initial, id);
        if (source == nullptr) continue;
        instance->SetVariable(id, ARRAY_INDEX_WHOLE, source);
        // Read back from the instance rather than from the struct, so a write that left no own
        // slot, or stored something else, gives null and needs no rebinding.
        CScriptRef* shared = MethodBoundTo(OwnSlot(instance, id), initial);
        if (shared == nullptr) continue;
        const RValue own = RValue_MakeObject(Method_CopyBoundTo(shared, instance));
        instance->SetVariable(id, ARRAY_INDEX_WHOLE, &own);
        // Rebinding comes last, after the copy is stored. If the struct holds one method under two
        // variables, the first gets a copy; at the second the method is already bound to the
        // instance, so MethodBoundTo gives null and the method itself stays there.
        shared->m_boundSelf = RValue_MakeObject(instance);
        GC_WriteBarrier(shared, instance);
    }
}

CInstance* Instance_CreateDepth(int32_t objectIndex, float x, float y, int32_t depth, ZKObjectBase* sequenceInstance,
                                ZKObjectBase* initial) {
    CRoom* room = Room_Current();
    // The room is tested first, so without a room the call returns null and reports nothing, even
    // for an unknown object.
    if (room == nullptr || !ObjectExists(objectIndex)) return nullptr;
    return RunCreation(Instance_UpHooks().createInstance(room, x, y, depth, objectIndex), {sequenceInstance, initial});
}

CInstance* Instance_CreateLayer(int32_t objectIndex, float x, float y, int32_t layerId, ZKObjectBase* sequenceInstance,
                                ZKObjectBase* initial) {
    CRoom* room = Room_Current();
    if (room == nullptr || !ObjectExists(objectIndex)) return nullptr;
    RoomLayer* layer = Instance_UpHooks().findLayerById(room, layerId);
    if (layer == nullptr) {
        DebugConsole->Printf("%s", "Specified layer does not exist\n");
        return nullptr;
    }
    return RunCreation(Instance_UpHooks().createInstanceOnLayer(room, x, y, layer, objectIndex),
                       {sequenceInstance, initial});
}

CInstance* Instance_CreateLayerByName(int32_t objectIndex, float x, float y, const char* layerName,
                                      ZKObjectBase* sequenceInstance, ZKObjectBase* initial) {
    CRoom* room = Room_Current();
    if (room == nullptr || !ObjectExists(objectIndex)) return nullptr;
    RoomLayer* layer = Instance_UpHooks().findLayerByName(room, layerName);
    if (layer == nullptr) {
        // A null name is printed as empty text, since %s needs a valid pointer.
        Error_Report("instance_create_layer :: specified layer \"%s\" does not exist", layerName != nullptr ? layerName : "");
        return nullptr;
    }
    return RunCreation(Instance_UpHooks().createInstanceOnLayer(room, x, y, layer, objectIndex),
                       {sequenceInstance, initial});
}

void Instance_Destroy(ZKObjectBase* object) {
    CInstance* instance = Instance_FromObject(object);
    if (instance == nullptr) {
        Error_Report("not an instance");
        return;
    }
    // The flag goes up before the events, so a Destroy or CleanUp event that destroys its own
    // instance again returns here instead of recursing.
    if ((instance->m_instanceFlags & INSTANCE_DESTROY_BEGUN) != 0) return;
    instance->m_instanceFlags |= INSTANCE_DESTROY_BEGUN;
    RoomEvent_Perform(instance, EVENT_TYPE_DESTROY, 0);
    RoomEvent_Perform(instance, EVENT_TYPE_CLEANUP, 0);
    // Set after both events, so their code runs while the instance does not yet carry the deleted
    // mark.
    instance->m_instanceFlags |= INSTANCE_MARKED_DELETED;
    Room_AddDeadInstance();
}

void Instance_DestroyAtPosition(float x, float y) {
    RoomListCursor cursor(Room_CurrentInstanceList());
    while (CInstance* instance = cursor.Next())
        if (Instance_CollisionPoint(instance, x, y)) Instance_Destroy(instance);
}
