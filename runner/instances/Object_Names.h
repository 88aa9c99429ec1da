// Names of objects for messages. Until object records are loaded from the data file, the names are
// kept in a small table that loading (or a test) fills.
#pragma once

#include <cstdint>

// The object's name; "<undefined>" for an unknown index.
const char* Object_GetName(int32_t objectIndex);
void Object_SetName(int32_t objectIndex, const char* name);
void Object_ClearNames();
