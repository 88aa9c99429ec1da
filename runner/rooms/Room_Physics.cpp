// The room's side of physics: the update speed a room's world gets, and the hooks through which
// physics finds the world of the room that runs.
#include "runner/rooms/Room_Physics.h"

#include "runner/gamedata/GameData_Header.h"
#include "runner/instances/timelines/GameTimer.h"
#include "runner/physics/Physics_Main.h"
#include "runner/physics/Physics_UpHooks.h"
#include "runner/rooms/Room_Class.h"
#include "runner/runtime/values/RValue_Convert.h"

namespace {

bool HasRoom() { return Room_Current() != nullptr; }
CPhysicsWorld* CurrentWorld() {
    const CRoom* room = Room_Current();
    return room != nullptr ? room->physicsWorld : nullptr;
}
CPhysicsWorld* WorldOfRoom(CRoom* room) { return room->physicsWorld; }
void SetCurrentWorld(CPhysicsWorld* world) {
    CRoom* room = Room_Current();
    if (room == nullptr || room->physicsWorld != nullptr) {
        PhysicsWorld_Destroy(world);
        return;
    }
    room->physicsWorld = world;
}
int32_t CurrentUpdateSpeed() {
    // A game speed scripts set is any number: converted as the runtime converts every real.
    if (Game_Header().version2) return Real_TruncateToInt32(GameTimer_GetFPS());
    const CRoom* room = Room_Current();
    return room != nullptr ? room->speed : 0;
}

}  // namespace

int32_t Room_PhysicsUpdateSpeed(const CRoom* room) {
    if (Game_Header().version2) return Real_TruncateToInt32(Game_Header().gameSpeed);
    return room->speed;
}

void Rooms_InstallPhysicsHooks() {
    PhysicsUpHooks& h = Physics_UpHooks();
    h.hasRoom = HasRoom;
    h.currentWorld = CurrentWorld;
    h.worldOfRoom = WorldOfRoom;
    h.setCurrentWorld = SetCurrentWorld;
    h.defaultUpdateSpeed = CurrentUpdateSpeed;
}
