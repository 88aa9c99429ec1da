// Event kinds and the sub-kinds that more than one subsystem names: the one place they are
// written down. The asynchronous sub-kinds are numbered on the library's floor
// (Async_Events.h).
#pragma once

#include <cstdint>

#include "runner/library/async/Async_Events.h"

// Event kinds (the sub-kind of a collision event is the other object's index).
enum EventType : int32_t {
    EVENT_TYPE_CREATE = 0,
    EVENT_TYPE_DESTROY = 1,
    EVENT_TYPE_ALARM = 2,
    EVENT_TYPE_STEP = 3,
    EVENT_TYPE_COLLISION = 4,
    EVENT_TYPE_KEYBOARD = 5,
    EVENT_TYPE_MOUSE = 6,
    EVENT_TYPE_OTHER = 7,
    EVENT_TYPE_DRAW = 8,
    EVENT_TYPE_KEY_PRESS = 9,
    EVENT_TYPE_KEY_RELEASE = 10,
    EVENT_TYPE_CLEANUP = 12,
    EVENT_TYPE_GESTURE = 13,  // sub-kinds: Gesture_Kinds.h
    EVENT_TYPE_PRE_CREATE = 14,
    EVENT_TYPE_COUNT = 15,
};

// Sub-kinds of the other event (kind 7) that the game's and rooms' lifecycle raises.
enum OtherEventSubKind : int32_t {
    EVENT_OTHER_GAME_START = 2,
    EVENT_OTHER_GAME_END = 3,
    EVENT_OTHER_ROOM_START = 4,
    EVENT_OTHER_ROOM_END = 5,
};
