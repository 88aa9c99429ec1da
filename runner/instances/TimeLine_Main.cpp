#include "runner/instances/TimeLine_Main.h"

// No timeline resource is loaded yet, so there is nothing to free.
void TimeLine_FreeAll() {}
