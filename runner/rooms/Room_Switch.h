// Room changes between frames: game start and end, room end and room start with their event
// orders, restart, and the persistent instances that travel from one room to the next.
//
// Built-ins and the runner only store a code in RoomTarget (Room_Target.h); the main loop calls
// Run_HandleRoomChange after presenting the frame, and everything below happens there. A room
// that is not persistent is rebuilt from its template each time it starts; a persistent room's
// working copy stays in the room table with its instances parked (off their objects' lists and
// out of the id table) until it is entered again. Main thread only, under the frame lock.
#pragma once

#include <cstdint>

#include "runner/instances/events/Event_Kinds.h"
#include "runner/instances/Room_Target.h"

class CInstance;

// A persistent instance that joined the room at its start; the room's creation pass clears the
// mark instead of running its creation events again.
constexpr uint32_t INSTANCE_ARRIVED = 0x100;

// Goes to room r: refused with a console line while the game is ending; a room that does not
// exist is reported ("Unexisting room number: r") and ends the game. Like every request it only
// stores a code in RoomTarget and resets transition_kind.
void Room_Goto(int32_t room);
// The next or previous room of the room order; reported past either end.
void Room_GotoNext();
void Room_GotoPrevious();

// Carries out the pending change; true when the game is ending (the loop stops).
bool Run_HandleRoomChange();
// The load-game change (ROOM_TARGET_LOAD_GAME) clears the input, then asks the game-save module
// above, which start-up installs here, to queue the pending saved game; the next frame body loads
// it. Without a handler the request is said on the debug console and dropped.
using RoomLoadGameHandler = void (*)();
void Room_SetLoadGameHandler(RoomLoadGameHandler handler);
void Room_Switch(int32_t index);
void Room_End(bool endingGame);
void Room_Start(int32_t index, bool startingGame);
// The extension packages' start and end functions, which the extensions floor installs here. A
// game start (the first, and each restart) calls the start functions before its first room and
// starts no room when they fail; a game end calls the end functions once its last room has ended
// with the Game End event, so that no game code runs after them. Without them both answer true.
using RoomGameEntries = bool (*)();
void Room_SetExtensionEntries(RoomGameEntries start, RoomGameEntries end);
// The extensions' start functions, then the first room of the room order, with the Game Start
// event.
void Run_GameStart();
// Room end with the Game End event; then every room is released and the extensions' end functions
// run.
void Run_GameEnd();
// Shut-down: deletes the instances still carried between rooms.
void Run_FreePersistentInstances();

// True once a room start has completed (and until the game ends).
bool Room_HasStarted();
// The persistent instances waiting to join the next room.
int32_t Run_CarriedInstanceCount();
bool Run_IsCarriedInstance(const CInstance* instance);
bool Run_IsCarriedInstanceId(int32_t id);
