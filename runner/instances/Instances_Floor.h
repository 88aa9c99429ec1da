// The instances floor's door: its answers to the runtime (the running event and its names, and which
// instances a target names for variable access and with-blocks), to the sprite built-ins (the
// calling instance's sprite and placement) and to the library's score (the other events it runs),
// and the floor's shut-down.
#pragma once

// Puts the instance subsystem's hooks into the runtime's, the sprite built-ins' and the library's
// tables. Start-up calls it through Runner_InstallHooks; tests of this subsystem call it in their
// set-up.
void Instances_InstallHooks();
// The instances floor's shut-down (runner/runtime/support/Shutdown_Steps.h): the motion grids and
// potential fields, the objects' event lists and records, the timelines and the paths. Start-up runs
// it after the rooms', whose instances are the objects' until they go.
void Instances_Shutdown();
