// Instances as the debugger reads them: the built-in state of one instance followed by its own
// variables, and the list of the current room's instances. Main thread only.
#pragma once

#include <cstdint>

#include "runner/runtime/support/Debug_Bytes.h"

class CInstance;

void Debug_WriteInstance(DebugWriter& out, CInstance* instance);
// Counted {u32 id, u32 object index} for each instance of the current room, in list order.
void Debug_WriteInstances(DebugWriter& out, bool include);
// Whether the game places instances on layers (the instance section then carries its layer).
void Debug_SetLayerModel(bool layers);
