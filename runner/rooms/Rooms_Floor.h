// The rooms floor's door: its hooks and its shut-down, which start-up calls
// (runner/startup/Startup_Floor.h).
#pragma once

// Lets the runtime's error headers name the current room, the step's view events ask the cameras
// what they show, the step run the particle systems and the effect hosts, particle systems sit on
// the room's layers, the sprite built-ins tile over the current room, and the instances ask the
// room that runs for its facts, its layers and new instances (runner/instances/Instance_UpHooks.h).
void Rooms_InstallHooks();
// The rooms floor's shut-down (runner/runtime/support/Shutdown_Steps.h): the rooms with their
// instances, the persistent instances carried between rooms, the effects, the particle layers and
// the backgrounds.
void Rooms_Shutdown();
