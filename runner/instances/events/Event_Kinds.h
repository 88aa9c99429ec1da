// Event kinds: the one place they are written down. The other event's sub-kinds are numbered
// on the library's floor (Other_Events.h, Async_Events.h).
#pragma once

#include <cstdint>

#include "runner/library/async/Other_Events.h"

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
