// The resource census of debug_event("ResourceCounts"): how many handles of each kind are live,
// the highest index in use and the length of the kind's table, gathered from the tables' owners.
#pragma once

class ZKObjectBase;

// Adds the counts to the struct as reals (instanceCount only while a room runs); unless quiet,
// also writes them to the console, one line per kind under "Resource Counts".
void Debug_ResourceCounts(ZKObjectBase* answer, bool quiet);
