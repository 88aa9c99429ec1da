// Turning an instance into one of another object, alone or every instance at a point.
//
// The change itself takes effect at once for events and tests (object index, sprite, mask,
// flags); only the move between the objects' instance lists waits for the step's next list
// update, so a dispatch walking the old object's own list is never changed under it. Until then
// the instance sits on the pending object-change list, where the iterator also finds it.
#include "runner/gamedata/GameData_Header.h"
#include "runner/instances/events/Event_Input.h"
#include "runner/instances/events/Event_Perform.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Create.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/Instance_State.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/instances/Room_InstanceList.h"
#include "runner/instances/step/Run_Queues.h"
#include "runner/physics/Physics_Main.h"
#include "runner/runtime/errors/Error.h"

namespace {

bool ChangeTargetExists(int32_t objectIndex) {
    if (Object_Exists(objectIndex)) return true;
    Error_Report("Asking to change into non-existing object: %d", objectIndex);
    return false;
}

}  // namespace

void CInstance::ChangeObject(int32_t objectIndex) {
    // The lists that hold the instance now (m_pListedInObject) stay until the list update.
    Run_QueueObjectChange(this);
    object_index = objectIndex;
    CObject* object = Object_FindByIndex(objectIndex);
    m_pObject = object;
    if (object == nullptr) return;
    const bool layers = Game_Header().version2;
    mask_index = object->maskIndex;
    if (!layers) depth = object->depth;
    if ((object->flags & OBJECT_SOLID) != 0) {
        m_instanceFlags |= INSTANCE_SOLID | INSTANCE_BBOX_STALE;
        MarkCollisionDirty();
    } else {
        m_instanceFlags &= ~INSTANCE_SOLID;
        if (!CollisionTree_KeepsAllInstances() && (object->flags & (OBJECT_COLLISIONS | OBJECT_TREE_REQUESTED)) == 0)
            RemoveFromCollisionTree();
    }
    Instance_SetFlag(m_instanceFlags, INSTANCE_VISIBLE, (object->flags & OBJECT_VISIBLE) != 0);
    Instance_SetFlag(m_instanceFlags, INSTANCE_PERSISTENT, (object->flags & OBJECT_PERSISTENT) != 0);
    SetSpriteIndex(object->spriteIndex);
    if (!layers) Run_QueueDepthChange(this);
    RebuildPhysicsBody(Room_Current());
    Physics_ReportersChanged();
    m_instanceFlags |= INSTANCE_BBOX_STALE;
    MarkCollisionDirty();
}

void CInstance::ChangeTo(ZKObjectBase* target, int32_t objectIndex, InstanceChangeEvents events) {
    if (!ChangeTargetExists(objectIndex)) return;
    CInstance* instance = Instance_FromObject(target);
    if (instance == nullptr) {
        Error_Report("not an instance");
        return;
    }
    if (objectIndex == instance->object_index) return;
    const bool run = events == InstanceChangeEvents::Run;
    // An instance whose destroy has begun has had its Destroy and CleanUp already.
    if (run && (instance->m_instanceFlags & INSTANCE_DESTROY_BEGUN) == 0) {
        Event_Perform(instance, instance, EVENT_TYPE_DESTROY, 0);
        Event_Perform(instance, instance, EVENT_TYPE_CLEANUP, 0);
    }
    instance->ChangeObject(objectIndex);
    if (!run) return;
    Event_Perform(instance, instance, EVENT_TYPE_PRE_CREATE, 0);
    Event_Perform(instance, instance, EVENT_TYPE_CREATE, 0);
}

void Instance_ChangeAtPosition(float x, float y, int32_t objectIndex, InstanceChangeEvents events) {
    if (!ChangeTargetExists(objectIndex)) return;
    RoomListCursor cursor(Room_CurrentInstanceList());
    while (CInstance* instance = cursor.Next()) {
        // A destroyed instance waiting for removal is no longer in the game: its events must not
        // run again.
        if (!Instance_IsLive(instance) || !Instance_CollisionPoint(instance, x, y)) continue;
        CInstance::ChangeTo(instance, objectIndex, events);
    }
}
