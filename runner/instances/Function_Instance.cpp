// The instance built-ins: finding, creating, copying, changing and destroying instances, the
// position-based destroy and change, and deactivating and activating instances.
//
// Deactivation only flips the flag and queues the instance on the step's activation-change list;
// the room moves it between its two lists at the step's next list update. Until then the built-ins
// here look at both room lists, so an instance counts as active or deactivated from the moment of
// the call.
#include "runner/instances/Function_Instance.h"

#include <vector>

#include "runner/instances/events/Event_Kinds.h"
#include "runner/instances/events/Event_Perform.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Create.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/Instance_Ref.h"
#include "runner/instances/Instance_UpHooks.h"
#include "runner/instances/step/Run_Queues.h"
#include "runner/instances/Room_InstanceList.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/sprites/Sprite_Main.h"

namespace {
using namespace qn::builtin;

// ---- shared walks ----

// Calls visit with each object that target names through the instance iterator, in iterator order,
// until it answers false.
template <typename Visit>
void ForEachNamed(int32_t target, ZKObjectBase* self, ZKObjectBase* other, Visit&& visit) {
    InstanceIterator it;
    InstanceIterator_Begin(&it, target, self, other);
    for (ZKObjectBase* o; (o = InstanceIterator_Get(&it)) != nullptr; InstanceIterator_Next(&it))
        if (!visit(o)) return;
}

// The live instances that target names, collected first, so that what is done to them cannot
// disturb the walk.
std::vector<CInstance*> NamedActive(int32_t target, ZKObjectBase* self, ZKObjectBase* other) {
    std::vector<CInstance*> named;
    ForEachNamed(target, self, other, [&](ZKObjectBase* o) {
        if (CInstance* instance = Instance_FromObject(o); Instance_IsActive(instance)) named.push_back(instance);
        return true;
    });
    return named;
}

// Both room lists' instances that pass the test: until the step applies the activation changes an
// instance may sit on either list whatever its flag says.
template <typename Test>
std::vector<CInstance*> RoomInstancesWhere(Test&& test) {
    std::vector<CInstance*> found;
    for (const RoomInstanceList* list : {Room_CurrentInstanceList(), Room_CurrentDeactivatedList()}) {
        if (list == nullptr) continue;
        for (CInstance* i = list->head; i != nullptr; i = i->m_pRoomNext)
            if (test(i)) found.push_back(i);
    }
    return found;
}

// The room's live active instances.
std::vector<CInstance*> ActiveInstances() { return RoomInstancesWhere(Instance_IsActive); }

// The room's deactivated instances that are neither deleted nor destroy pending.
std::vector<CInstance*> DeactivatedInstances() {
    return RoomInstancesWhere([](const CInstance* i) {
        return Instance_IsLive(i) && (i->m_instanceFlags & INSTANCE_DEACTIVATED) != 0;
    });
}

void Deactivate(CInstance* instance) {
    if (instance->m_pRoomList != nullptr && instance->m_pRoomList == Room_CurrentInstanceList())
        InstanceList_AddUnique(InstanceLists_ActivationChanged(), instance);
    instance->SetDeactivated(true);
}

void Activate(CInstance* instance) {
    if ((instance->m_instanceFlags & INSTANCE_IN_DEACTIVATED_LIST) != 0)
        InstanceList_AddUnique(InstanceLists_ActivationChanged(), instance);
    instance->SetDeactivated(false);
}

// The calling instance when it is one that is neither deleted nor destroy pending.
CInstance* LiveCaller(ZKObjectBase* self) {
    CInstance* caller = Instance_FromObject(self);
    return Instance_IsLive(caller) ? caller : nullptr;
}

// A region test: whether the box lies wholly outside the rectangle (touching counts as inside).
struct Region {
    float left, top, right, bottom;
    bool Outside(float l, float t, float r, float b) const { return t > bottom || top > b || l > right || left > r; }
    bool OutsideBox(CInstance* i) const {
        if ((i->m_instanceFlags & INSTANCE_BBOX_STALE) != 0) i->ComputeBoundingBox(true);
        return Outside(i->bbox_left, i->bbox_top, i->bbox_right, i->bbox_bottom);
    }
};

Region ReadRegion(const RValue* args) {
    const float left = ReadFloat(args, 0), top = ReadFloat(args, 1);
    const float width = ReadFloat(args, 2), height = ReadFloat(args, 3);
    return {left, top, left + width, top + height};
}

// A rollback session may forbid changes to its managed instances.
bool ManagedChangeForbidden(const CInstance* instance) {
    const ManagedObjectGuard* guard = Instance_UpHooks().managedObjectGuard;
    return (instance->m_instanceFlags & INSTANCE_MANAGED) != 0 && guard->guarding && guard->readOnly > 0;
}

// While a rollback session defers destruction, a managed instance is only marked and stamped with
// the session's frame: a rollback to an earlier frame may still need it, and the room carries the
// destroy out once that frame is confirmed. True when the instance was deferred.
bool DeferDestroy(CInstance* instance, bool executeEvent) {
    const ManagedObjectGuard* guard = Instance_UpHooks().managedObjectGuard;
    if ((instance->m_instanceFlags & INSTANCE_MANAGED) == 0 || !guard->deferDestroy) return false;
    if ((instance->m_instanceFlags & INSTANCE_DESTROY_DEFERRED) != 0) return true;
    instance->m_instanceFlags |= INSTANCE_DESTROY_DEFERRED;
    Instance_SetFlag(instance->m_instanceFlags, INSTANCE_DESTROY_RUNS_EVENTS, executeEvent);
    instance->m_destroyStamp = guard->frame;
    Room_AddPendingDestroy();
    return true;
}

// ---- finding ----

QN_BUILTIN_HANDLER(F_InstanceFind) {
    const int32_t target = ReadInt32(args, 0);
    const int32_t n = ReadInt32(args, 1);
    CInstance* found = nullptr;
    int32_t counter = -1;
    if (n >= 0) {
        ForEachNamed(target, self, other, [&](ZKObjectBase* o) {
            CInstance* instance = Instance_FromObject(o);
            if (Instance_IsActive(instance) && ++counter == n) found = instance;
            return found == nullptr;
        });
    }
    SetInstance(result, found);
}

// Whether target names at least one live instance.
bool AnyLiveNamed(int32_t target, ZKObjectBase* self, ZKObjectBase* other) {
    bool exists = false;
    ForEachNamed(target, self, other, [&](ZKObjectBase* o) {
        exists = Instance_IsActive(Instance_FromObject(o));
        return !exists;
    });
    return exists;
}

QN_BUILTIN_HANDLER(F_InstanceExists) {
    SetTruth(result, RValue_Kind(&args[0]) != VALUE_UNDEFINED && AnyLiveNamed(ReadInt32(args, 0), self, other));
}

// The n-th entry of the room's active list, whatever its state.
QN_BUILTIN_HANDLER(F_InstanceIdGet) {
    const int32_t n = ReadInt32(args, 0);
    const RoomInstanceList* list = Room_CurrentInstanceList();
    if (Room_Current() == nullptr || list == nullptr || n < 0 || n >= list->count) {
        SetReal(result, TARGET_NOONE);
        return;
    }
    const CInstance* instance = list->head;
    for (int32_t i = 0; i < n && instance != nullptr; ++i) instance = instance->m_pRoomNext;
    SetReal(result, instance != nullptr ? instance->id : TARGET_NOONE);
}

// ---- creating and copying ----

// The optional fifth argument: a struct whose variables the new instance receives.
ZKObjectBase* InitialStruct(int32_t argc, const RValue* args) {
    if (argc < 5) return nullptr;
    if (RValue_Kind(&args[4]) != VALUE_OBJECT || args[4].pObj == nullptr) {
        Error_Report("%s", "argument 5 needs to be a struct");
        return nullptr;
    }
    return args[4].pObj;
}

// A reference to the new instance, or to the failure id.
void SetCreated(RValue* result, const CInstance* instance, int32_t failureId) {
    ReleaseResult(result);
    *result = Instance_RefValue(instance != nullptr ? instance->id : failureId);
}

QN_BUILTIN_HANDLER(F_InstanceCreateDepth) {
    const float x = ReadFloat(args, 0), y = ReadFloat(args, 1);
    const int32_t depth = ReadInt32(args, 2), object = ReadInt32(args, 3);
    ZKObjectBase* initial = InitialStruct(argc, args);
    SetCreated(result, Instance_CreateDepth(object, x, y, depth, nullptr, initial), -1);
}

QN_BUILTIN_HANDLER(F_InstanceCreateLayer) {
    const float x = ReadFloat(args, 0), y = ReadFloat(args, 1);
    const int32_t object = ReadInt32(args, 3);
    ZKObjectBase* initial = InitialStruct(argc, args);
    CInstance* made = RValue_Kind(&args[2]) == VALUE_STRING
                          ? Instance_CreateLayerByName(object, x, y, ReadString(args, 2), nullptr, initial)
                          : Instance_CreateLayer(object, x, y, ReadInt32(args, 2), nullptr, initial);
    SetCreated(result, made, TARGET_NOONE);
}

// A copy of the caller with the next id: every field and variable, its own id, off any layer until
// the room places it; without events it stays without the created flag.
QN_BUILTIN_HANDLER(F_InstanceCopy) {
    const bool performEvent = ReadBool(args, 0);
    CInstance* source = Instance_FromObject(self);
    CRoom* room = Room_Current();
    if (room == nullptr || source == nullptr) {
        SetReal(result, -1);
        return;
    }
    const int32_t id = Room_LastInstanceId() + 1;
    // A new instance on the active list: a caller copying itself from its destroy event, or while
    // deactivated, must not hand the copy a state that no list or counter accounts for.
    constexpr uint32_t NOT_OF_A_NEW_INSTANCE =
        INSTANCE_ON_LAYER | INSTANCE_CREATE_DONE | INSTANCE_DESTROY_BEGUN | INSTANCE_OBJECT_CHANGED |
        INSTANCE_IN_DEACTIVATED_LIST | INSTANCE_MARKED_DELETED | INSTANCE_DEACTIVATED | INSTANCE_DESTROY_DEFERRED |
        INSTANCE_DESTROY_RUNS_EVENTS;
    auto* copy = new CInstance(source->x, source->y, id, source->object_index, false);
    copy->CopyFrom(source, true, NOT_OF_A_NEW_INSTANCE);
    copy->id = id;
    if (!Instance_UpHooks().addInstance(room, copy)) {
        delete copy;
        SetReal(result, -1);
        return;
    }
    Room_SetLastInstanceId(id);
    if (performEvent) {
        RoomEvent_Perform(copy, EVENT_TYPE_PRE_CREATE, 0);
        RoomEvent_Perform(copy, EVENT_TYPE_CREATE, 0);
        copy->m_instanceFlags |= INSTANCE_CREATE_DONE;
    }
    ReleaseResult(result);
    *result = Instance_RefValue(id);
}

// ---- changing and destroying ----

InstanceChangeEvents ChangeEvents(bool perform) {
    return perform ? InstanceChangeEvents::Run : InstanceChangeEvents::Skip;
}

QN_BUILTIN_HANDLER(F_InstanceChange) {
    const int32_t object = ReadInt32(args, 0);
    Instance_ChangeDirect(self, object, ReadBool(args, 1));
}

// Without events only the clean-up event runs; the destroy-begun mark keeps a clean-up that
// destroys its own instance again from recursing.
void DestroyWithoutEvents(CInstance* instance) {
    if ((instance->m_instanceFlags & INSTANCE_DESTROY_BEGUN) != 0) return;
    instance->m_instanceFlags |= INSTANCE_DESTROY_BEGUN;
    RoomEvent_Perform(instance, EVENT_TYPE_CLEANUP, 0);
    instance->m_instanceFlags |= INSTANCE_MARKED_DELETED;
    Room_AddDeadInstance();
}

QN_BUILTIN_HANDLER(F_InstanceDestroy) {
    const PaddedArgs<2> padded(argc, args);
    const int32_t target = argc >= 1 ? ReadInt32(padded.Values(), 0) : TARGET_SELF;
    const bool executeEvent = argc >= 2 ? ReadBool(padded.Values(), 1) : true;
    Instance_DestroyMatching(self, other, target, executeEvent, false);
}

QN_BUILTIN_HANDLER(F_PositionDestroy) { Instance_DestroyAtPosition(ReadFloat(args, 0), ReadFloat(args, 1)); }

QN_BUILTIN_HANDLER(F_PositionChange) {
    const float x = ReadFloat(args, 0), y = ReadFloat(args, 1);
    const int32_t object = ReadInt32(args, 2);
    Instance_ChangeAtPosition(x, y, object, ChangeEvents(ReadBool(args, 3)));
}

// ---- deactivating and activating ----

QN_BUILTIN_HANDLER(F_InstanceDeactivateAll) {
    const bool notme = ReadBool(args, 0);
    for (CInstance* instance : ActiveInstances()) Deactivate(instance);
    if (CInstance* caller = LiveCaller(self); notme && caller != nullptr) Activate(caller);
}

QN_BUILTIN_HANDLER(F_InstanceDeactivateObject) {
    for (CInstance* instance : NamedActive(ReadInt32(args, 0), self, other)) Deactivate(instance);
}

QN_BUILTIN_HANDLER(F_InstanceDeactivateRegion) {
    const Region region = ReadRegion(args);
    const bool inside = ReadBool(args, 4), notme = ReadBool(args, 5);
    for (CInstance* instance : ActiveInstances())
        if (region.OutsideBox(instance) != inside) Deactivate(instance);
    CInstance* caller = LiveCaller(self);
    if (notme && caller != nullptr && (caller->m_instanceFlags & INSTANCE_DEACTIVATED) != 0) Activate(caller);
}

QN_BUILTIN_HANDLER(F_InstanceActivateAll) {
    for (CInstance* instance : DeactivatedInstances()) Activate(instance);
}

QN_BUILTIN_HANDLER(F_InstanceActivateObject) {
    const int32_t target = ReadInt32(args, 0);
    if (target == TARGET_SELF || target == TARGET_OTHER || target >= TARGET_FIRST_INSTANCE_ID) {
        CInstance* instance = target == TARGET_SELF    ? Instance_FromObject(self)
                              : target == TARGET_OTHER ? Instance_FromObject(other)
                                                       : Instance_FindById(target);
        if (Instance_IsLive(instance) && (instance->m_instanceFlags & INSTANCE_DEACTIVATED) != 0) Activate(instance);
        return;
    }
    if (target != TARGET_ALL && target < 0) return;
    for (CInstance* instance : DeactivatedInstances())
        if (target == TARGET_ALL || Instance_IsOfObject(instance, target)) Activate(instance);
}

// An instance without sprite and mask is tested by its position, not its box.
QN_BUILTIN_HANDLER(F_InstanceActivateRegion) {
    const Region region = ReadRegion(args);
    const bool inside = ReadBool(args, 4);
    for (CInstance* instance : DeactivatedInstances()) {
        const bool shaped = Sprite_Exists(instance->sprite_index) || Sprite_Exists(instance->mask_index);
        const bool outside = shaped ? region.OutsideBox(instance)
                                    : region.Outside(instance->x, instance->y, instance->x, instance->y);
        if (outside != inside) Activate(instance);
    }
}

constexpr BuiltinRow INSTANCE_ROWS[] = {
    Guarded<2, F_InstanceFind>("instance_find", "object, n -> ref|real",
        "the n-th instance (from 0) of an object, or noone"),
    Guarded<1, F_InstanceExists>("instance_exists", "object -> real",
        "1 when the instance, or an instance of the object, exists, else 0"),
    Guarded<4, F_InstanceCreateDepth>("instance_create_depth", "x, y, depth, object, [variables] -> ref",
        "a new instance of an object at (x, y) and that depth, its create event run"),
    Guarded<4, F_InstanceCreateLayer>("instance_create_layer", "x, y, layer, object, [variables] -> ref",
        "a new instance of an object at (x, y) on a layer, its create event run"),
    Guarded<1, F_InstanceCopy>("instance_copy", "run_create -> ref|real",
        "a copy of the calling instance, its create event run when asked"),
    Guarded<2, F_InstanceChange>("instance_change", "object, run_events -> none",
        "turns the calling instance into an instance of another object"),
    {"instance_destroy", F_InstanceDestroy, -1, "[target], [run_events] -> none",
     "destroys an instance, the instances of an object, or self, with their destroy events"},
    Guarded<2, F_PositionDestroy>("position_destroy", "x, y -> none",
        "destroys every instance whose shape covers the point"),
    Guarded<4, F_PositionChange>("position_change", "x, y, object, run_events -> none",
        "turns every instance whose shape covers the point into an instance of the object"),
    Guarded<1, F_InstanceIdGet>("instance_id_get", "n -> real",
        "the id of the room's n-th active instance (noone past the last)"),
    Guarded<1, F_InstanceDeactivateAll>("instance_deactivate_all", "not_me -> none",
        "deactivates every instance, the calling one too unless not_me"),
    Guarded<1, F_InstanceDeactivateObject>("instance_deactivate_object", "object -> none",
        "deactivates an instance or the instances of an object"),
    Guarded<6, F_InstanceDeactivateRegion>("instance_deactivate_region", "left, top, width, height, inside, not_me -> none",
        "deactivates the instances inside (or outside) a rectangle"),
    Guarded<0, F_InstanceActivateAll>("instance_activate_all", "-> none", "activates every deactivated instance"),
    Guarded<1, F_InstanceActivateObject>("instance_activate_object", "object -> none",
        "activates a deactivated instance or the instances of an object"),
    Guarded<5, F_InstanceActivateRegion>("instance_activate_region", "left, top, width, height, inside -> none",
        "activates the deactivated instances inside (or outside) a rectangle"),
};

}  // namespace

void Instance_RegisterBuiltins() { RegisterBuiltins(INSTANCE_ROWS); }

// ---- the direct entries for compiled code ----

bool Instance_ExistsDirect(ZKObjectBase* self, ZKObjectBase* other, const RValue* id) {
    return RValue_Kind(id) != VALUE_UNDEFINED && AnyLiveNamed(RValue_ToInt32(id), self, other);
}

void Instance_ChangeDirect(ZKObjectBase* self, int32_t objectIndex, bool performEvents) {
    if (const CInstance* caller = Instance_FromObject(self); caller != nullptr && ManagedChangeForbidden(caller)) {
        Error_Report("Unable to change managed object: %s", Instance_UpHooks().managedObjectGuard->reason);
        return;
    }
    CInstance::ChangeTo(self, objectIndex, ChangeEvents(performEvents));
}

void Instance_DestroyMatching(ZKObjectBase* self, ZKObjectBase* other, int32_t id, bool executeEvent, bool immediate) {
    // By id: an event of one may destroy or change another before its turn.
    std::vector<int32_t> ids;
    ForEachNamed(id, self, other, [&](ZKObjectBase* o) {
        if (const CInstance* instance = Instance_FromObject(o)) ids.push_back(instance->id);
        return true;
    });
    for (const int32_t named : ids) {
        CInstance* instance = Instance_FindById(named);
        if (instance == nullptr) continue;
        if (ManagedChangeForbidden(instance)) {
            Error_Report("%s", "Unable to destroy managed object during draw or destroy event and before the rollback "
                               "start event.");
            return;
        }
        if ((instance->m_instanceFlags & (INSTANCE_MARKED_DELETED | INSTANCE_DEACTIVATED)) != 0) continue;
        if (!immediate && DeferDestroy(instance, executeEvent)) continue;
        if (executeEvent)
            Instance_Destroy(instance);
        else
            DestroyWithoutEvents(instance);
    }
}

void Instance_DestroyDirect(ZKObjectBase* self, ZKObjectBase* other, int32_t argc, const RValue* args) {
    const int32_t id = argc >= 1 ? RValue_ToInt32(&args[0]) : TARGET_SELF;
    const bool executeEvent = argc >= 2 ? RValue_ToBool(&args[1]) : true;
    Instance_DestroyMatching(self, other, id, executeEvent, false);
}
