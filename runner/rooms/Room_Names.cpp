#include "runner/rooms/Room_Names.h"

#include "runner/instances/Step_Main.h"
#include "runner/rooms/Camera_Manager.h"
#include "runner/runtime/support/Runtime_Hooks.h"

int32_t CurrentRoomIndex = -1;

namespace {
const char* CurrentRoomName() { return Room_GetName(CurrentRoomIndex); }
}  // namespace

void Rooms_InstallHooks() {
    Runtime_Hooks().currentRoomName = CurrentRoomName;
    Step_SetCameraCorners(Camera_RoomCorners);
}
