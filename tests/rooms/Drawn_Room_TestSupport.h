// What a test that drew a room has to release before the next one: its surfaces, the room
// drawing's state, the display, the room's instances and rooms, and the layers.
#pragma once

#include "runner/graphics/Display_Device.h"
#include "runner/graphics/textures/Surface_Stack.h"
#include "runner/rooms/drawing/Draw_Room.h"
#include "runner/rooms/layers/Layer_Class.h"
#include "runner/rooms/Room_Table.h"
#include "tests/rooms/Room_Reset_TestSupport.h"

inline void ReleaseDrawnRoom() {
    Surface_FreeAll();
    DrawRoom_ResetState();
    Display_Shutdown();
    FreeRoomsAndLayers();
}
