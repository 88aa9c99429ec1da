// The two-step destroy bookkeeping that rooms and layers share. The room code asks for an
// instance's event to run through RoomEvent_Perform (runner/instances/events/Event_Perform.h), and the
// counts of dead and pending instances live with the instance lists
// (runner/instances/Room_InstanceList.h).
//
#pragma once

#include <cstdint>

#include "runner/instances/events/Event_Kinds.h"
#include "runner/instances/events/Event_Perform.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/Room_InstanceList.h"

class CInstance;

// The first step of destroying an instance (Instance_Destroy): its Destroy and CleanUp events,
// then it is marked deleted and counted; it stays on its lists, passed over, until the room
// removes dead instances. Nothing for an instance whose destroy has begun.
void Room_DestroyInstance(CInstance* instance);
// Lets go of an instance that is on no room list (a persistent one carried between rooms) as a
// room lets go of its own: out of the object lists and the id table, unrooted, and freed by the
// collector once nothing holds it (a method bound to it may live on in a global); freed at once
// with the collector off.
void Room_ReleaseUnlisted(CInstance* instance);
// Destroys every instance the target id names (an instance id, or an object index) that is
// neither deleted nor deactivated.
void Room_DestroyInstancesMatching(int32_t target);

// The frame limit for deferred destroys: those stamped before it are carried out (the frame after
// the rollback session's confirmed frame; the largest frame without a session).
int64_t Room_SettledFrame();

// The collision tree is deleted and rebuilt once when a removal met more than 250 dead instances;
// the rebuilds are counted, for tests.
void Room_NoteCollisionTreeRebuilt();
int32_t Room_CollisionTreeRebuildCount();
