// The one place where the room code asks for an instance's event to run, and the two-step destroy
// bookkeeping that rooms and layers share.
//
#pragma once

#include <cstdint>

#include "runner/instances/Event_Kinds.h"
#include "runner/instances/Instance_Iterator.h"

class CInstance;

// Runs the instance's event (its own object's, or the nearest ancestor's) through event dispatch,
// with the instance as self and other; false when the object has no such event.
bool RoomEvent_Perform(CInstance* instance, int32_t kind, int32_t subKind);

// A deferred destroy that runs the Destroy event when it is carried out (beside the flags of
// Instance_Class.h and Instance_Iterator.h).
constexpr uint32_t INSTANCE_DESTROY_RUNS_EVENTS = 0x400000;

// The first step of destroying an instance (Instance_Destroy): its Destroy and CleanUp events,
// then it is marked deleted and counted; it stays on its lists, passed over, until the room
// removes dead instances. Nothing for an instance whose destroy has begun.
void Room_DestroyInstance(CInstance* instance);
// Destroys every instance the target id names (an instance id, or an object index) that is
// neither deleted nor deactivated.
void Room_DestroyInstancesMatching(int32_t target);

// Instances marked deleted since the last removal, and those waiting for a deferred destroy.
int32_t Room_DeadInstanceCount();
void Room_AddDeadInstance();
int32_t Room_PendingDestroyCount();
void Room_AddPendingDestroy();
// The highest instance id handed out; a new instance takes the next one.
int32_t Room_LastInstanceId();
void Room_SetLastInstanceId(int32_t id);
// Frame limits for deferred destroys (the rollback session's frames; 0 without one, so deferred
// destroys wait until a session settles them).
int64_t Room_SettledFrame();
// Back to the start values (tests).
void Room_ResetInstanceCountersForTest();

// The collision tree is deleted and rebuilt once when a removal met more than 250 dead instances;
// there is no tree yet, so the rebuild is only counted.
void Room_NoteCollisionTreeRebuilt();
int32_t Room_CollisionTreeRebuildCount();
