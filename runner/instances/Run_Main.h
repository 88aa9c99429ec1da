// The main loop's state as the subsystems below start-up see it: whether the loop runs (start-up
// sets it) and the pending room change (Room_Target.h).
#pragma once

#include "runner/instances/Room_Target.h"

// True while the main loop runs (after start-up, until game end); dispose methods are only looked
// up then.
bool Run_IsMainLoopRunning();
void Run_SetMainLoopRunning(bool running);
