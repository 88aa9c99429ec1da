/*
 * Connects the instance subsystem to code that reaches it through function pointers:
 * Instances_InstallHooks writes the small adapters defined here into the skeleton, runtime, sprite
 * and common hook tables. The adapters turn generic object pointers into instances, find or
 * collect the instances a target names, decide whether a write into a managed instance is refused,
 * and mark collision boxes stale after a sprite changes. Collecting by object borrows the global
 * with-set as scratch space, so it cannot run while another caller is filling that set.
 * Instances_Shutdown lists the subsystem's release steps.
 */
#include "runner/instances/Instances_Floor.h"
#include "runner/instances/events/Event_Kinds.h"
#include "runner/instances/step/Step_Main.h"
#include "runner/instances/timelines/GameTimer.h"
#include "runner/instances/physics/Instance_Physics.h"

#include "runner/instances/events/Event_Context.h"
#include "runner/instances/events/Event_Gesture.h"
#include "runner/instances/events/Event_Names.h"
#include "runner/instances/events/Event_Perform.h"
#include "runner/instances/collision/Function_Collision.h"
#include "runner/instances/events/Function_Event.h"
#include "runner/instances/Function_Instance.h"
#include "runner/instances/Function_Variable.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/Instance_UpHooks.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/instances/objects/Object_Names.h"
#include "runner/instances/motion/Motion_Grid.h"
#include "runner/instances/motion/Motion_Planning.h"
#include "runner/instances/motion/Path_Main.h"
#include "runner/instances/objects/Object_Lists.h"
#include "runner/instances/objects/Object_Load.h"
#include "runner/instances/Room_InstanceList.h"
#include "runner/instances/timelines/TimeLine_Main.h"
#include "runner/instances/timelines/TimeLine_Names.h"
#include "runner/library/game_state/Score_State.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/support/Shutdown_Steps.h"
#include "runner/runtime/variables/Variable_Access.h"
#include "runner/runtime/variables/Variable_Names.h"
#include "runner/sprites/Function_SpriteDraw.h"
#include "runner/sprites/Skeleton_Instance.h"
#include "runner/sprites/Sprite_Draw.h"
#include "runner/sprites/Sprite_Edit.h"

namespace {

// The tag in the high half of an instance reference value (kind ref).
constexpr uint64_t INSTANCE_REF_TAG = 0x7FF8000000000000ull;
// Selects the upper 32 bits for comparison with the tag; the lower 32 are left out because they
// differ from one instance to the next.
constexpr uint64_t REF_TAG_MASK = 0xFFFFFFFF00000000ull;

// The runtime hands only instances to these, so the downcast cannot fail.
const CInstance* AsInstance(const ZKObjectBase* object) {
    return static_cast<const CInstance*>(object);
}

// Returns the context by value, so the caller's copy stays the same when another event begins.
ErrorEventContext CurrentEvent() { return CurrentEventContext; }
void FreeCodeResources() {
    Path_FreeAll();
    TimeLine_FreeAll();
}

// The id is read straight from the cast object, so callers must pass a non-null instance.
int32_t InstanceId(const ZKObjectBase* object) { return AsInstance(object)->id; }
ZKObjectBase* FindInstance(int32_t id) { return Instance_FindById(id); }
bool IsLive(const ZKObjectBase* object) { return Instance_IsLive(AsInstance(object)); }
bool IsActive(const ZKObjectBase* object) { return Instance_IsActive(AsInstance(object)); }

// Null when there is no record for the index; ObjectNameOf relies on that to move on to its last
// fallback.
const char* RecordName(int32_t objectIndex) {
    const CObject* object = Object_FindByIndex(objectIndex);
    return object != nullptr ? object->name : nullptr;
}

// Uses the record the instance itself points to, without a lookup by object index, and answers
// null when it has none.
const char* InstanceObjectName(const ZKObjectBase* object) {
    const CInstance* instance = AsInstance(object);
    return instance->m_pObject != nullptr ? instance->m_pObject->name : nullptr;
}

// Appends in room order. Without a current room the walk starts at null and the snapshot is left
// as it was.
void CollectRoom(ObjectSnapshot* out) {
    const RoomInstanceList* room = Room_CurrentInstanceList();
    for (CInstance* i = room != nullptr ? room->head : nullptr; i != nullptr; i = i->m_pRoomNext)
        if (Instance_IsActive(i)) out->Append(i);
}

// Every active instance of the object: its list, then the created list's and the deactivated
// list's instances of it. The with-set marks which were seen, so each step is O(1): distinct keeps
// the first place, with-block order moves one found again to the end.
void CollectObject(int32_t objectIndex, ObjectSnapshot* out, InstanceCollectOrder order) {
    // Whatever the set still held would count as already seen and be left out of a distinct
    // collection, or turn up in a with-block one.
    WithSet_Clear();
    auto take = [&](CInstance* instance) {
        // In with-block order nothing reaches the snapshot yet, because a later find may still
        // move an instance. If the object's list gives A, B and the created list gives A again,
        // distinct order yields A, B and with-block order yields B, A.
        if (order == COLLECT_WITH_ORDER) {
            WithSet_Add(instance);
        } else if (!WithSet_Contains(instance)) {
            WithSet_Add(instance);
            out->Append(instance);
        }
    };
    if (const CObject* object = Object_FindByIndex(objectIndex)) {
        // Walks slots and skips nulls, since a removed instance can leave a hole: with A, null, C
        // a walk bounded by the number of instances would stop before C.
        for (int32_t i = 0; i < object->instanceSlots; ++i) {
            CInstance* instance = object->instances[i];
            if (instance != nullptr && Instance_IsActive(instance)) take(instance);
        }
    }
    // These two lists are not kept per object, so each entry is tested against the object index.
    // They are searched even when the index has no record.
    for (const InstanceList* list : {InstanceLists_Created(), InstanceLists_Deactivated()}) {
        for (int32_t i = 0; i < list->count; ++i) {
            CInstance* instance = list->items[i];
            if (Instance_IsActive(instance) && Instance_IsOfObject(instance, objectIndex)) take(instance);
        }
    }
    if (order == COLLECT_WITH_ORDER) WithSet_AppendTo(out);
    // The set is global, so it is left empty for the next user.
    WithSet_Clear();
}

// Searches in the same order as CollectRoom and CollectObject and stops at the first hit, so it
// answers what a distinct collection would put first. It needs no with-set, as duplicates cannot
// matter. Only TARGET_ALL is special here; any other target is taken as an object index.
ZKObjectBase* FirstActive(int32_t target) {
    if (target == TARGET_ALL) {
        const RoomInstanceList* room = Room_CurrentInstanceList();
        for (CInstance* i = room != nullptr ? room->head : nullptr; i != nullptr; i = i->m_pRoomNext)
            if (Instance_IsActive(i)) return i;
        return nullptr;
    }
    // A change to the order of these searches has to be made in CollectObject too, or the first
    // instance and the collected list would disagree.
    if (const CObject* object = Object_FindByIndex(target)) {
        for (int32_t i = 0; i < object->instanceSlots; ++i) {
            CInstance* instance = object->instances[i];
            if (instance != nullptr && Instance_IsActive(instance)) return instance;
        }
    }
    for (const InstanceList* list : {InstanceLists_Created(), InstanceLists_Deactivated()}) {
        for (int32_t i = 0; i < list->count; ++i) {
            CInstance* instance = list->items[i];
            if (Instance_IsActive(instance) && Instance_IsOfObject(instance, target)) return instance;
        }
    }
    return nullptr;
}

// Leaves the meaning of the target, including how self and other count, to the iterator, and
// returns the first object that passes the filter, or null when the iterator runs out.
ZKObjectBase* FirstOfTarget(int32_t target, ZKObjectBase* self, ZKObjectBase* other, bool liveOnly) {
    InstanceIterator iterator;
    InstanceIterator_Begin(&iterator, target, self, other);
    for (ZKObjectBase* object = InstanceIterator_Get(&iterator); object != nullptr;
         InstanceIterator_Next(&iterator), object = InstanceIterator_Get(&iterator)) {
        const CInstance* instance = Instance_FromObject(object);
        // The live test applies to instances only: an object that is not an instance is accepted
        // even when liveOnly is set.
        if (!liveOnly || instance == nullptr || Instance_IsLive(instance)) return object;
    }
    return nullptr;
}

// A null instance, or one without an object record, counts as unmanaged.
bool IsManaged(const CInstance* instance) {
    return instance != nullptr && instance->m_pObject != nullptr && (instance->m_pObject->flags & OBJECT_MANAGED) != 0;
}

// Tries the instance's own record, then the record found by its object index, then Object_GetName,
// so error messages get a name even when the records have none. The instance must not be null.
const char* ObjectNameOf(const CInstance* instance) {
    if (instance->m_pObject != nullptr && instance->m_pObject->name != nullptr) return instance->m_pObject->name;
    const char* name = RecordName(instance->object_index);
    return name != nullptr ? name : Object_GetName(instance->object_index);
}

// The instance a value refers to: an instance reference or an object value holding an instance.
CInstance* ReferencedInstance(const RValue* value) {
    // Both the kind and the upper half must match, because a reference value can carry another
    // tag. For example, 0x7FF8000000000005 passes the mask test, and the id is then taken from
    // v32.
    if (RValue_Kind(value) == VALUE_REF && (uint64_t(value->v64) & REF_TAG_MASK) == INSTANCE_REF_TAG)
        return Instance_FindById(value->v32);
    if (RValue_Kind(value) == VALUE_OBJECT) return Instance_FromObject(value->pObj);
    return nullptr;
}

// While a rollback session guards managed objects, a write into a managed instance is refused
// when writes are read-only, or when it would store a reference to an unmanaged instance.
bool RollbackRefuses(ZKObjectBase* object, int32_t id, const RValue* value) {
    const CInstance* instance = AsInstance(object);
    const ManagedObjectGuard& guard = *Instance_UpHooks().managedObjectGuard;
    // Outside a guarded session, or for an unmanaged target, no write is refused, whatever the
    // value.
    if (!guard.guarding || !IsManaged(instance)) return false;
    // Tested before the value is looked at, so while writes are read-only even a plain number is
    // refused, and only one error is reported.
    if (guard.readOnly > 0) {
        Error_Report("Writing to variable '%s' in managed object '%s' which is read-only. %s", Variable_GetName(id),
                     ObjectNameOf(instance), guard.reason != nullptr ? guard.reason : "");
        return true;
    }
    // Null for numbers, strings and other values that name no instance; those pass, as does a
    // reference from one managed instance to another.
    CInstance* referenced = ReferencedInstance(value);
    if (referenced != nullptr && !IsManaged(referenced)) {
        Error_Report("Writing reference to unmanaged object '%s' to variable '%s' in managed object '%s'.",
                     ObjectNameOf(referenced), Variable_GetName(id), ObjectNameOf(instance));
        return true;
    }
    return false;
}

// The cast has no check, so this hook must be given instances only.
void RootRemoved(ZKObjectBase* object) { static_cast<CInstance*>(object)->DestroyPhysicsBody(); }

// The sprite built-ins' view of their caller: an instance draws its own sprite where it stands.
bool SelfSpritePlacement(ZKObjectBase* self, int32_t* sprite, SpriteDrawPlacement* placement) {
    // A caller that is not an instance gets false, and both outputs are left untouched.
    CInstance* instance = Instance_FromObject(self);
    if (instance == nullptr) return false;
    *sprite = instance->sprite_index;
    *placement = Instance_SpritePlacement(*instance);
    return true;
}

}  // namespace

namespace {
// A sprite's size, origin or box changed: every instance drawing it must recompute its box.
void InvalidateSpriteUsers(int32_t sprite) {
    // Deactivated instances are included because they keep their sprite and would otherwise come
    // back with a box computed from the old one.
    for (RoomInstanceList* list : {Room_CurrentInstanceList(), Room_CurrentDeactivatedList()}) {
        if (list == nullptr) continue;
        for (CInstance* instance = list->head; instance != nullptr; instance = instance->m_pRoomNext) {
            if (instance->sprite_index != sprite) continue;
            // Only marks the box; nothing is recomputed in this loop, so several sprite edits in a
            // row cost no more than the walks.
            instance->m_instanceFlags |= INSTANCE_BBOX_STALE;
            instance->MarkCollisionDirty();
        }
    }
}
}  // namespace

namespace {
// What a skeleton reads of its instance and the room it runs in.
float SkeletonRoomSpeed() {
    // Answers 0 when there is no current room or the room speed hook has not been installed.
    const CRoom* room = Room_Current();
    return room != nullptr && Instance_UpHooks().roomSpeed != nullptr ? float(Instance_UpHooks().roomSpeed(room)) : 0;
}
float SkeletonGameSpeed() { return float(GameTimer_GetFPS()); }
float SkeletonImageSpeed(ZKObjectBase* object) {
    const CInstance* instance = Instance_FromObject(object);
    // An object that is not an instance plays at the neutral speed of 1.
    return instance != nullptr ? instance->image_speed : 1;
}
const CSprite* SkeletonInstanceSprite(ZKObjectBase* object) {
    const CInstance* instance = Instance_FromObject(object);
    return instance != nullptr ? Sprite_Get(instance->sprite_index) : nullptr;
}
void SkeletonEvent(ZKObjectBase* object, int32_t subKind) {
    // The instance serves as both self and other, and objects that are not instances are ignored.
    if (CInstance* instance = Instance_FromObject(object)) Event_Perform(instance, instance, EVENT_TYPE_OTHER, subKind);
}
void SkeletonAnimationUpdate(ZKObjectBase* object) { SkeletonEvent(object, EVENT_OTHER_ANIMATION_UPDATE); }
void SkeletonAnimationEvent(ZKObjectBase* object) { SkeletonEvent(object, EVENT_OTHER_ANIMATION_EVENT); }
SkeletonInstance* SkeletonOfInstance(ZKObjectBase* object) {
    CInstance* instance = Instance_FromObject(object);
    return instance != nullptr ? instance->GetSkeletonInstance() : nullptr;
}
}  // namespace

void Instances_InstallHooks() {
    // The tables are taken by reference, so each assignment changes the shared table itself.
    SkeletonHooks& skeleton = Skeleton_Hooks();
    skeleton.roomSpeed = SkeletonRoomSpeed;
    skeleton.gameSpeed = SkeletonGameSpeed;
    skeleton.imageSpeed = SkeletonImageSpeed;
    skeleton.instanceSprite = SkeletonInstanceSprite;
    skeleton.animationUpdate = SkeletonAnimationUpdate;
    skeleton.animationEvent = SkeletonAnimationEvent;
    skeleton.instanceSkeleton = SkeletonOfInstance;
    Instances_InstallPhysicsHooks();
    RuntimeHooks& h = Runtime_Hooks();
    h.currentEvent = CurrentEvent;
    h.eventName = Event_GetName;
    h.objectName = Object_GetName;
    h.timelineName = TimeLine_GetName;
    h.freeCodeResources = FreeCodeResources;
    h.instanceId = InstanceId;
    h.findInstance = FindInstance;
    h.instanceIsLive = IsLive;
    h.instanceIsActive = IsActive;
    h.instanceObjectName = InstanceObjectName;
    h.objectRecordName = RecordName;
    h.collectRoom = CollectRoom;
    h.collectObject = CollectObject;
    h.firstActive = FirstActive;
    h.firstOfTarget = FirstOfTarget;
    h.refuseWrite = RollbackRefuses;
    h.rootRemoved = RootRemoved;
    h.instanceDestroyDirect = Instance_DestroyDirect;
    h.instanceExistsDirect = Instance_ExistsDirect;
    h.instanceNumberDirect = Instance_NumberDirect;
    h.instanceChangeDirect = Instance_ChangeDirect;
    h.eventInheritedDirect = Event_InheritedDirect;
    h.eventPerformDirect = Event_PerformDirect;
    h.variableStructSetDirect = Variable_StructSetDirect;
    Sprite_CallerHooks().selfPlacement = SelfSpritePlacement;
    Sprite_UpHooks().invalidateInstances = InvalidateSpriteUsers;
    Event_InstallAsyncPerformer();
    Event_InstallGestureHooks();
    // Fixes the event type to OTHER, so the caller passes only the sub-kind and needs no knowledge
    // of the event types.
    Common_Hooks().performOtherEvent = [](int32_t subKind) { Event_PerformAll(EVENT_TYPE_OTHER, subKind); };
}

void Instances_Shutdown() {
    // Each step pairs a label with its function. A new step that still reads object records
    // belongs above the two object steps.
    static constexpr ShutdownStep STEPS[] = {
        {"motion grids", MotionGrid_DestroyAll},
        {"potential fields", Motion_ResetPotentialSettings},
        // The instances are gone with the rooms (they leave their objects' lists as they go), so the
        // objects' lists and records can go now.
        {"object event lists", ObjectLists_Free},
        {"internal object", Object_InitTable},
        {"timelines", TimeLine_Free},
        {"paths", Path_FreeAll},
    };
    Shutdown_Run(STEPS);
}
