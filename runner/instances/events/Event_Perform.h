// Event dispatch: the one door through which every object event runs.
//
// PerformEvent finds the event in the object's flattened table (one lookup, Object_Class.h),
// refuses what must not run while a room change is pending, keeps the current-event record that
// event_type, event_number and event_object read, and limits nesting to 32 events inside one
// another. The record and the nesting depth are put back after every event, also when its code
// raises a script error: outside a try block the error is reported and the dispatch goes on;
// inside one it travels to the catch clause.
//
// Many instances at once: Event_DispatchToObjects walks the objects of the event's list
// (Object_Lists.h) in ascending index and each object's own instances in list order. It takes one
// pass number first (Event_Context.h): instances made while it runs are passed over, and an
// instance freed while it runs is stepped past. Main thread only, under the frame lock.
#pragma once

#include <cstdint>

#include "runner/instances/events/Event_Kinds.h"

class CInstance;
class ZKObjectBase;
struct CEvent;

// More nested events than this is a loop in the game.
constexpr int32_t EVENT_MAX_NESTING = 32;

// Runs the event that object objectIndex has for (kind, subKind) with self and other. The object
// need not be self's (event_inherited, event_perform_object). Reports "Attempt to dispatch event on
// non-instance object" when self is not an instance; does nothing without a current room, while a
// room change refuses the event, or when the object or event does not exist. A script exception
// travels on to the caller (built-ins call this from script code); the runner's own callers use
// Event_Perform.
void PerformEvent(ZKObjectBase* self, ZKObjectBase* other, int32_t objectIndex, int32_t kind, int32_t subKind);
// PerformEvent with the instance's own object (nothing for null). A script exception that escapes
// to the runner goes to the unhandled-exception path.
void Event_Perform(CInstance* instance, ZKObjectBase* other, int32_t kind, int32_t subKind);
// The event on every live instance of the room's list, in list order; nothing while a room change
// is pending or without a current room.
void Event_PerformAll(int32_t kind, int32_t subKind);
// The instance's event (its own object's, or the nearest ancestor's) with the instance as self and
// other, as Event_Perform runs it; false when the object has no such event. The one place where
// the room code and instance creation ask for an instance's event to run.
bool RoomEvent_Perform(CInstance* instance, int32_t kind, int32_t subKind);
// Event_Perform with the event already found (Event_Find): for a caller that runs the same event
// many times a frame and keeps what it found while Object_EventTablesVersion stays. Nothing for a
// null instance or event.
void Event_PerformFound(CInstance* instance, ZKObjectBase* other, CEvent* event, int32_t kind, int32_t subKind);
// The event that object objectIndex runs for (kind, subKind), or null.
CEvent* Event_Find(int32_t objectIndex, int32_t kind, int32_t subKind);
// Lookup and run without the instance check and the room guards.
void Event_PerformForObject(ZKObjectBase* self, ZKObjectBase* other, int32_t objectIndex, int32_t kind,
                            int32_t subKind);
// The event on every live instance whose object has it (each instance once, through its object's
// own list; objects in ascending index), as Event_Perform does it.
void Event_DispatchToObjects(int32_t kind, int32_t subKind);
// An asynchronous other-event: the room's sequences first, then every instance with the event
// (without the room guards). Other sub-kinds do nothing.
void Event_DispatchOtherAsync(int32_t subKind);
// Once a step: reaps finished HTTP threads, then delivers progress and completion of every pending
// request as asynchronous events with their async_load maps.
void Event_DeliverHttp();

// The current nesting depth (0 outside events).
int32_t Event_NestingDepth();

// The room's sequences get asynchronous events first. The default hands them to no one; the room
// floor installs the sequences' handler at start.
using RoomSequenceEventHandler = void (*)(int32_t kind, int32_t subKind);
void Event_SetRoomSequenceHandler(RoomSequenceEventHandler handler);

// Puts Event_DispatchOtherAsync behind the library's asynchronous events (start-up calls it).
void Event_InstallAsyncPerformer();
