// The room that runs, as the instances know it: its instance lists (the active list and the
// deactivated list) and the counts kept of its instances. Instances are linked through their room
// links, the active list in ascending sort depth from the head, which is the order the step, the
// collision pass and `all` walk; drawing without layers walks it from the tail.
//
// The room itself (CRoom, runner/rooms/Room_Class.h) owns its two lists; the rooms make a room
// current with Common_SetCurrentRoom, which names it and its active list here. Whatever else the
// instances need of that room they ask through runner/instances/Instance_UpHooks.h.
#pragma once

#include <cstdint>

class CInstance;
struct CRoom;
struct RoomCollisions;

struct RoomInstanceList {
    CInstance* head = nullptr;  // smallest sort depth
    CInstance* tail = nullptr;
    int32_t count = 0;
};

// The current room's active list and the current room; null between rooms. Inline: event dispatch
// asks once per instance. Tests of the instances alone may set a list without a room.
namespace RoomInstanceListInternal {
extern RoomInstanceList* current;
extern RoomInstanceList* currentDeactivated;
extern CRoom* currentRoom;
}
inline RoomInstanceList* Room_CurrentInstanceList() { return RoomInstanceListInternal::current; }
inline CRoom* Room_Current() { return RoomInstanceListInternal::currentRoom; }
// The current room's deactivated list; null between rooms.
inline RoomInstanceList* Room_CurrentDeactivatedList() { return RoomInstanceListInternal::currentDeactivated; }
void Room_SetCurrentInstanceList(RoomInstanceList* list);
// The room that runs (opaque here), its active list, its collision tree (Collision_Room.h) and its
// deactivated list; all null between rooms.
void Room_SetCurrent(CRoom* room, RoomInstanceList* activeList, RoomCollisions* collisions = nullptr,
                     RoomInstanceList* deactivatedList = nullptr);

// Links the instance after the last instance whose sort depth is at most its depth (first when
// none), searching from the tail so that filling in depth order costs O(1); its sort depth becomes
// its depth. The instance must be on no list.
void RoomInstanceList_InsertByDepth(RoomInstanceList* list, CInstance* instance);
// The same under a sort depth of the caller's (a restored game state's), which may differ from the
// instance's depth until the depth change is applied.
void RoomInstanceList_InsertAtSortDepth(RoomInstanceList* list, CInstance* instance, float sortDepth);
void RoomInstanceList_Append(RoomInstanceList* list, CInstance* instance);
// Takes the instance off whichever list holds it; nothing when it is on none.
void RoomInstanceList_Unlink(CInstance* instance);

// The counts kept of the room's instances: the highest id handed out, instances marked deleted
// since the last removal, and those waiting for a deferred destroy.
struct RoomInstanceCounters {
    int32_t lastId = 100000;
    int32_t dead = 0;
    int32_t pendingDestroy = 0;
};
RoomInstanceCounters& Room_InstanceCounters();
int32_t Room_DeadInstanceCount();
void Room_AddDeadInstance();
int32_t Room_PendingDestroyCount();
void Room_AddPendingDestroy();
// The highest instance id handed out; a new instance takes the next one.
int32_t Room_LastInstanceId();
void Room_SetLastInstanceId(int32_t id);
// Back to the start values (tests).
void Room_ResetInstanceCountersForTest();
