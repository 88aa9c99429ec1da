#include "runner/rooms/Room_Names.h"

int32_t CurrentRoomIndex = -1;

const char* Room_GetName(int32_t) { return "<undefined>"; }
