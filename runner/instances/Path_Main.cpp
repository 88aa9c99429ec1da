#include "runner/instances/Path_Main.h"

// No path resource is loaded yet, so there is nothing to free.
void Path_FreeAll() {}
