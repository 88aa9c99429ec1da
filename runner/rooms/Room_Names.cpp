/*
 * Lends the current room's name, size and camera corners to the step, sprite and runtime code
 * through function hooks. Rooms_InstallHooks must run before that code asks for them.
 */
#include "runner/rooms/Room_Names.h"

#include "runner/instances/Step_Main.h"
#include "runner/rooms/Camera_Manager.h"
#include "runner/rooms/Room_Class.h"
#include "runner/rooms/Room_Table.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/sprites/Function_SpriteDraw.h"

int32_t CurrentRoomIndex = -1;

namespace {
const char* CurrentRoomName() { return Room_GetName(CurrentRoomIndex); }
// Without a running room the answer is false and neither output is written.
bool CurrentRoomSize(int32_t* width, int32_t* height) {
    const CRoom* room = Room_Current();
    if (room == nullptr) return false;
    *width = room->width, *height = room->height;
    return true;
}
}  // namespace

void Rooms_InstallHooks() {
    Runtime_Hooks().currentRoomName = CurrentRoomName;
    Step_SetCameraCorners(Camera_RoomCorners);
    Sprite_CallerHooks().roomSize = CurrentRoomSize;
}
