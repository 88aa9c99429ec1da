/*
 * Tests a new mouse press against the current room's instances and remembers the id it hits. The
 * point goes from window to game to room coordinates first. The button state and the id outlast
 * the call, so one press picks once.
 */
#include "runner/extensions/Debug_Pick.h"

#include "runner/input/IO_Main.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/rooms/Room_Class.h"
#include "runner/instances/Room_InstanceList.h"
#include "runner/rooms/views/View_Mapping.h"

namespace {

constexpr uint32_t NOT_PICKABLE = INSTANCE_MARKED_DELETED | INSTANCE_DEACTIVATED | INSTANCE_DESTROY_DEFERRED;

bool g_leftHeld = false;
int32_t g_picked = -1;

}  // namespace

void Debug_PickInstance() {
    const IOLiveInput& live = IO_Live();
    const bool held = live.buttonDown[0] != 0;
    if (held == g_leftHeld) return;
    g_leftHeld = held;
    if (!held) return;
    // Cleared before the search, so a press that hits nothing, or comes with no room, leaves -1.
    g_picked = -1;
    float gameX = 0, gameY = 0;
    Window_ClientToGame(live.mouseX, live.mouseY, &gameX, &gameY);
    int32_t roomX = 0, roomY = 0;
    Window_ScreenToRoom(gameX, gameY, &roomX, &roomY);
    CRoom* room = Room_Current();
    if (room == nullptr) return;
    for (CInstance* i = room->active.head; i != nullptr; i = i->m_pRoomNext) {
        if ((i->m_instanceFlags & NOT_PICKABLE) != 0) continue;
        if (i->CollisionPoint(float(roomX), float(roomY), true)) {
            g_picked = Instance_GetId(i);
            return;
        }
    }
}

int32_t Debug_PickedInstanceId() { return g_picked; }

void Debug_ResetPick() {
    // A button still down at the next call counts as a new press.
    g_leftHeld = false;
    g_picked = -1;
}
