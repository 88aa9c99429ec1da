// The current room as messages name it, and what the rooms put into the hook tables of the floors
// below them.
#pragma once

#include <cstdint>

// The index of the current room; -1 between rooms.
extern int32_t CurrentRoomIndex;

// The room's name; "<undefined>" for an unknown index.
const char* Room_GetName(int32_t roomIndex);

// Lets the runtime's error headers name the current room, the step's view events ask the cameras
// what they show, the sprite built-ins tile over the current room, and the instances ask the room
// that runs for its facts, its layers and new instances (runner/instances/Instance_UpHooks.h).
void Rooms_InstallHooks();
// The rooms floor's shut-down (runner/runtime/support/Shutdown_Steps.h): the rooms with their
// instances, the persistent instances carried between rooms, the effects, the particle layers and
// the backgrounds.
void Rooms_Shutdown();
