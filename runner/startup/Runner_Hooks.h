// Filling the runtime's hook table at start: every higher subsystem puts in its hooks, and the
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
