// The current room as messages name it: its index and the rooms' names (held by Room_Table.cpp).
#pragma once

#include <cstdint>

// The index of the current room; -1 between rooms.
extern int32_t CurrentRoomIndex;

// The room's name; "<undefined>" for an unknown index.
const char* Room_GetName(int32_t roomIndex);
