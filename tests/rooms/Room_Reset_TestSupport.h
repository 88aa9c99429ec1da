// Empties the room table after a case: the current room's instances, every room and the layers
// they made, so the next case loads its rooms from nothing.
#pragma once

#include "runner/rooms/layers/Layer_Class.h"
#include "runner/rooms/Room_Table.h"

inline void FreeRoomsAndLayers() {
    Room_DeleteInstances();
    Room_FreeAll();
    Layer_ResetForTest();
}
