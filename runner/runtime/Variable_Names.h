// Variable names: the tables that map variable names to ids and back.
#pragma once

#include <cstdint>

// The id of a global variable name, registering it when new; -1 when it cannot be given one.
int32_t Variable_FindAllocName(const char* name);
