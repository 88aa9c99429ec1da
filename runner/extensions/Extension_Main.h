// Native extension packages and their functions.
#pragma once

#include <cstdint>

// The index of the extension function with that name, or -1.
int32_t Extension_FindFunction(const char* name);
