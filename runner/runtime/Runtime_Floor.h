// The runtime's door: its shut-down, which start-up calls (runner/startup/Startup_Floor.h). The
// runtime is the lowest floor: it fills no hook table, it owns the one the floors above fill
// (support/Runtime_Hooks.h).
#pragma once

// The runtime's shut-down, the last floor's (support/Shutdown_Steps.h): the profile dump, the
// built-in table, the job workers, the code entries and links, the built-in variables, the
// profiler, and last the collector, which frees everything the game still held.
void Runtime_Shutdown();
