// The sub-kinds of the other event (event kind 7): the one place they are numbered. They sit on
// the library's floor because the library raises some of them (lives and health); the floors
// above read the same numbers. The asynchronous ones, 60 to 75, are in Async_Events.h.
#pragma once

#include <cstdint>

#include "runner/library/async/Async_Events.h"

enum OtherEventSubKind : int32_t {
    EVENT_OTHER_OUTSIDE_ROOM = 0,
    EVENT_OTHER_INTERSECT_BOUNDARY = 1,
    EVENT_OTHER_GAME_START = 2,
    EVENT_OTHER_GAME_END = 3,
    EVENT_OTHER_ROOM_START = 4,
    EVENT_OTHER_ROOM_END = 5,
    EVENT_OTHER_NO_MORE_LIVES = 6,
    EVENT_OTHER_ANIMATION_END = 7,
    EVENT_OTHER_END_OF_PATH = 8,
    EVENT_OTHER_NO_MORE_HEALTH = 9,
    EVENT_OTHER_USER_FIRST = 10,  // event_user(0); the user events follow in order
    EVENT_OTHER_USER_LAST = 25,   // event_user(15)
    EVENT_OTHER_CLOSE_BUTTON = 30,
    EVENT_OTHER_OUTSIDE_VIEW = 40,   // + view
    EVENT_OTHER_VIEW_BOUNDARY = 50,  // + view
    EVENT_OTHER_ANIMATION_UPDATE = 58,  // a skeleton was posed
    EVENT_OTHER_ANIMATION_EVENT = 59,   // a skeleton's event key passed; its map is in event_data
    EVENT_OTHER_BROADCAST = 76,   // a sequence's broadcast message
    EVENT_OTHER_ROLLBACK_START = 77,  // a rollback game started, or changed room while running
    EVENT_OTHER_ROLLBACK_EVENT = 78,  // a rollback session's event (rollback_event_id)
};
