/*
 * Keeps the room's instances in doubly linked lists threaded through the instances themselves, so
 * linking allocates nothing. Both insert functions and the append choose a predecessor and leave
 * the pointer work to LinkAfter; RoomInstanceList_Unlink reverses it through the list pointer
 * LinkAfter stored in the instance. Beside the lists stand the pointers to what is current and a
 * set of plain counters, which linking and unlinking do not touch.
 */
#include "runner/instances/Room_InstanceList.h"

#include "runner/instances/collision/Collision_Room.h"
#include "runner/instances/Instance_Class.h"

namespace RoomInstanceListInternal {
RoomInstanceList* current = nullptr;
RoomInstanceList* currentDeactivated = nullptr;
CRoom* currentRoom = nullptr;
}  // namespace RoomInstanceListInternal

namespace {
RoomInstanceCounters g_counters;


void LinkAfter(RoomInstanceList* list, CInstance* after, CInstance* instance) {
    instance->m_pRoomPrevious = after;
    // A null predecessor means the front, so the old head becomes the successor; on an empty list
    // that is null too, and the instance ends up as both head and tail.
    instance->m_pRoomNext = after != nullptr ? after->m_pRoomNext : list->head;
    if (instance->m_pRoomNext != nullptr)
        instance->m_pRoomNext->m_pRoomPrevious = instance;
    else
        list->tail = instance;
    if (after != nullptr)
        after->m_pRoomNext = instance;
    else
        list->head = instance;
    instance->m_pRoomList = list;
    ++list->count;
}
}  // namespace

void Room_SetCurrentInstanceList(RoomInstanceList* list) { RoomInstanceListInternal::current = list; }

// All four are replaced together: an argument left at its default clears the collisions or the
// deactivated list of the room before.
void Room_SetCurrent(CRoom* room, RoomInstanceList* activeList, RoomCollisions* collisions,
                     RoomInstanceList* deactivatedList) {
    RoomInstanceListInternal::currentRoom = room;
    RoomInstanceListInternal::current = activeList;
    RoomInstanceListInternal::currentDeactivated = deactivatedList;
    RoomCollisions_SetCurrent(collisions);
}

void RoomInstanceList_InsertByDepth(RoomInstanceList* list, CInstance* instance) {
    RoomInstanceList_InsertAtSortDepth(list, instance, instance->depth);
}

void RoomInstanceList_InsertAtSortDepth(RoomInstanceList* list, CInstance* instance, float sortDepth) {
    // Only strictly greater depths are passed, so equals keep their order of arrival: inserting 5
    // into 0, 5, 10 steps over 10 and links behind the existing 5.
    CInstance* after = list->tail;
    while (after != nullptr && after->m_sortDepth > sortDepth) after = after->m_pRoomPrevious;
    LinkAfter(list, after, instance);
    instance->m_sortDepth = sortDepth;
}

// Leaves m_sortDepth as it is, so an ascending list stays sorted only if that value is not below
// the tail's.
void RoomInstanceList_Append(RoomInstanceList* list, CInstance* instance) { LinkAfter(list, list->tail, instance); }

void RoomInstanceList_Unlink(CInstance* instance) {
    RoomInstanceList* list = instance->m_pRoomList;
    if (list == nullptr) return;
    // Called while the instance still has its neighbours and its list; both are cleared further
    // down.
    RoomListCursor_Leaving(instance);
    if (instance->m_pRoomPrevious != nullptr)
        instance->m_pRoomPrevious->m_pRoomNext = instance->m_pRoomNext;
    else
        list->head = instance->m_pRoomNext;
    if (instance->m_pRoomNext != nullptr)
        instance->m_pRoomNext->m_pRoomPrevious = instance->m_pRoomPrevious;
    else
        list->tail = instance->m_pRoomPrevious;
    --list->count;
    instance->m_pRoomPrevious = instance->m_pRoomNext = nullptr;
    instance->m_pRoomList = nullptr;
}

RoomInstanceCounters& Room_InstanceCounters() { return g_counters; }
int32_t Room_DeadInstanceCount() { return g_counters.dead; }
void Room_AddDeadInstance() { ++g_counters.dead; }
int32_t Room_PendingDestroyCount() { return g_counters.pendingDestroy; }
void Room_AddPendingDestroy() { ++g_counters.pendingDestroy; }
int32_t Room_LastInstanceId() { return g_counters.lastId; }
void Room_SetLastInstanceId(int32_t id) { g_counters.lastId = id; }
void Room_ResetInstanceCountersForTest() { g_counters = RoomInstanceCounters(); }
