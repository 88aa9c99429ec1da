// The main loop's state that other subsystems read or set.
#pragma once

#include "runner/instances/Room_Target.h"

// True while the main loop runs (after start-up, until game end); dispose methods are only looked
// up then.
bool Run_IsMainLoopRunning();
void Run_SetMainLoopRunning(bool running);
