// Names of objects for messages and built-ins. A loaded record answers with its own name; tests
// that need a name without a record set one in a small table.
#pragma once

#include <cstdint>

// The object's name: the record's; else the table's; "<undefined>" when neither knows the index.
// A record without a name reads "" (never null, so it can go into any message).
const char* Object_GetName(int32_t objectIndex);
void Object_SetName(int32_t objectIndex, const char* name);
void Object_ClearNames();
