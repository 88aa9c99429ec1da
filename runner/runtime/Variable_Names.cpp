#include "runner/runtime/Variable_Names.h"

// The name tables are not built yet: no name can be given an id.
int32_t Variable_FindAllocName(const char*) { return -1; }
