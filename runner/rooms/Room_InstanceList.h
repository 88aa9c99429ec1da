// The current room's instance list: every instance of the room, ordered by depth from the largest
// sort depth (drawn first) to the smallest, linked through the instances' room links.
#pragma once

#include <cstdint>

class CInstance;

struct RoomInstanceList {
    CInstance* head = nullptr;  // largest sort depth
    CInstance* tail = nullptr;
    int32_t count = 0;
};

// The current room's list; null between rooms.
RoomInstanceList* Room_CurrentInstanceList();
void Room_SetCurrentInstanceList(RoomInstanceList* list);
