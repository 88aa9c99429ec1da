// The main loop's pending instance lists (instances created, destroyed and changing activation in
// the current step).
#pragma once

class CInstance;

// Removes the instance from the three pending lists; instance destruction calls it.
void Run_RemoveInstanceFromQueues(CInstance* instance);
