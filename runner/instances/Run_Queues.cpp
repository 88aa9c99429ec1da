#include "runner/instances/Run_Queues.h"

// The frame loop does not keep pending instance lists yet, so no list can hold the instance.
void Run_RemoveInstanceFromQueues(CInstance*) {}
