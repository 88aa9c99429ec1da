// Start-up's door: the one place every floor below is wired in at start and taken down at the end.
// Runner_InstallHooks has each floor fill the hook tables of the floors below it, then start-up
// puts in its own; Runner_Shutdown runs each floor's shut-down top-down, after the game's end; the
// options the runtime reads are written into its settings record.
#pragma once

// Start-up's own hooks: ending the game, the exit code, the main loop's state, the message pump,
// the save area, the device layer's message box (the dialog layer's message) and the device's
// shut-down.
void Startup_InstallHooks();
// Calls every subsystem's install function. Start-up calls it once; tests of the subsystems above
// the runtime call it in their set-up.
void Runner_InstallHooks();
// Writes the runtime's settings from the runner's options.
void Runner_ApplyOptions();
// The game's end (the rollback session, the rooms and their instances' clean-up events), then each
// floor's shut-down top-down, then start-up's own last steps (runner/runtime/support/Shutdown_Steps.h).
void Runner_Shutdown();
