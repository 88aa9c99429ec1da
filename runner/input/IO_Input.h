// The input module as start-up sees it: the hooks it puts into the runtime.
#pragma once

#include "runner/input/IO_Main.h"

// Lets the runtime clear input after it shows an error, and show its error dialog over the window.
void Input_InstallHooks();
// The input floor's shut-down (runner/runtime/support/Shutdown_Steps.h): gestures, gamepads, the
// input state with its recording file, and last the window.
void Input_Shutdown();

// keyboard_key, keyboard_lastkey, keyboard_lastchar, keyboard_string, mouse_button and
// mouse_lastbutton.
void Input_RegisterBuiltInVariables();
