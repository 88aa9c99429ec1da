// A room's instance list (the active list or the deactivated list): instances linked through their
// room links, the active list in ascending sort depth from the head, which is the order the step,
// the collision pass and `all` walk; drawing without layers walks it from the tail.
#pragma once

#include <cstdint>

class CInstance;

struct RoomInstanceList {
    CInstance* head = nullptr;  // smallest sort depth
    CInstance* tail = nullptr;
    int32_t count = 0;
};

// The current room's active list; null between rooms. Inline: event dispatch asks once per instance.
namespace RoomInstanceListInternal {
extern RoomInstanceList* current;
}
inline RoomInstanceList* Room_CurrentInstanceList() { return RoomInstanceListInternal::current; }
void Room_SetCurrentInstanceList(RoomInstanceList* list);

// Links the instance after the last instance whose sort depth is at most its depth (first when
// none), searching from the tail so that filling in depth order costs O(1); its sort depth becomes
// its depth. The instance must be on no list.
void RoomInstanceList_InsertByDepth(RoomInstanceList* list, CInstance* instance);
void RoomInstanceList_Append(RoomInstanceList* list, CInstance* instance);
// Takes the instance off whichever list holds it; nothing when it is on none.
void RoomInstanceList_Unlink(CInstance* instance);
