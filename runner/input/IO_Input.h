// The input module as start-up sees it: the hooks it puts into the runtime.
#pragma once

#include "runner/input/IO_Main.h"

// Lets the runtime clear input after it shows an error.
void Input_InstallHooks();
