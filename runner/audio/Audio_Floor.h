// The audio floor's door: its shut-down, which start-up calls (runner/startup/Startup_Floor.h).
// The floor puts nothing into the hook tables below it.
#pragma once

// The audio floor's shut-down (runner/runtime/support/Shutdown_Steps.h; game end or a new game):
// every voice stopped now, the device closed and every record freed.
void Audio_Shutdown();
