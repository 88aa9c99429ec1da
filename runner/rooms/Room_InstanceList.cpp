/*
 * Keeps one shared pointer, null at first, that the setter replaces unconditionally.
 */
#include "runner/rooms/Room_InstanceList.h"

namespace {
RoomInstanceList* g_current = nullptr;
}  // namespace

RoomInstanceList* Room_CurrentInstanceList() { return g_current; }
void Room_SetCurrentInstanceList(RoomInstanceList* list) { g_current = list; }
