// Finding instances: by id, by the targets script code names (self, other, all, an object index,
// an instance id), and the runner's instance lists besides the room's active list.
//
// The iterator does not test whether an instance is alive; its users do, with Instance_IsActive
// or Instance_IsLive. Main thread only.
#pragma once

#include <cstdint>

#include "runner/instances/Instance_WithSet.h"
#include "runner/runtime/variables/Variable_Targets.h"

class CInstance;
class CObject;
class ZKObjectBase;

// Instance flag bits beside those of Instance_Class.h.
constexpr uint32_t INSTANCE_MARKED_DELETED = 0x1;        // destroyed; passed over until the room removes it
constexpr uint32_t INSTANCE_DESTROY_DEFERRED = 0x100000;  // destruction deferred by a rollback session
// Set with destroy-pending when the deferred destroy is to run the Destroy event when carried out.
constexpr uint32_t INSTANCE_DESTROY_RUNS_EVENTS = 0x400000;
// Held in the room's deactivated list (an instance activated during this step keeps it until the
// room applies the activation changes).
constexpr uint32_t INSTANCE_IN_DEACTIVATED_LIST = 0x80000;

// Not marked deleted and not awaiting deferred destruction (deactivated ones count).
bool Instance_IsLive(const CInstance* instance);
// Instance_IsLive's test of an instance's flags, in line for the paths that ask it per pair.
constexpr bool Instance_FlagsLive(uint32_t instanceFlags) {
    return (instanceFlags & (INSTANCE_MARKED_DELETED | INSTANCE_DESTROY_DEFERRED)) == 0;
}
// Live and not deactivated.
bool Instance_IsActive(const CInstance* instance);
// True when the instance's object is objectIndex or descends from it.
bool Instance_IsOfObject(const CInstance* instance, int32_t objectIndex);

// ---- the instance-id table ----

// Enters the instance under its id (replacing an earlier entry of that id).
void Instance_RegisterId(CInstance* instance);
// Takes the instance out of the id table and out of the created and deactivated lists; the
// instance's release calls it.
void Instance_Forget(CInstance* instance);
// The instance with that id, deleted ones included; null for a negative or unknown id. An
// instance that is not in the table is still found on the room's list or the two lists below
// (and entered then).
CInstance* Instance_FindById(int32_t id);

// ---- the runner's other instance lists ----

// The created list: instances whose object changed during the current step and that still wait
// for the move to their new object's lists (Run_Queues.h fills and empties it); and the
// deactivated instances of the room.
InstanceList* InstanceLists_Created();
InstanceList* InstanceLists_Deactivated();
// Instances whose deactivated flag changed during the current step.
InstanceList* InstanceLists_ActivationChanged();
// Empties the id table and both lists; tests call it between cases.
void InstanceLists_ResetForTest();

// ---- iteration over a target ----

struct InstanceIterator {
    int32_t target = 0;
    int32_t stage = -3;   // -3 ended, -2 room list walk, -1 single object, 0..3 object stages
    int32_t position = 0;  // within the list of an object stage
    bool includeDeactivated = false;
    CObject* object = nullptr;
    CInstance* roomNode = nullptr;
    ZKObjectBase* single = nullptr;
};

// Starts an iteration over what target names: self, other and the global object (-5) once each
// (nothing when null); all (-3) the room's list from its head; an instance id that instance once;
// any other value from 0 an object index, in four stages: the object's instance list (its own and
// its descendants' instances), then the created list's instances of the object (changed into it
// this step), then those of the
// activation-change list that were activated this step, and, with includeDeactivated, the
// deactivated list's. Other negative targets name nothing.
void InstanceIterator_Begin(InstanceIterator* iterator, int32_t target, ZKObjectBase* self, ZKObjectBase* other,
                            bool includeDeactivated = false);
// The current object, or null at the end.
ZKObjectBase* InstanceIterator_Get(InstanceIterator* iterator);
void InstanceIterator_Next(InstanceIterator* iterator);
