// The input floor's door: its hooks and its shut-down, which start-up calls
// (runner/startup/Startup_Floor.h).
#pragma once

// Lets the runtime clear input after it shows an error, and show its error dialog over the window.
void Input_InstallHooks();
// The input floor's shut-down (runner/runtime/support/Shutdown_Steps.h): gestures, gamepads, the
// input state with its recording file, and last the window.
void Input_Shutdown();
