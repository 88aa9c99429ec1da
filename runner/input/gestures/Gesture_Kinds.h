// The gesture events' numbers: the one place they are written down. A gesture event is event kind
// EVENT_TYPE_GESTURE (Event_Kinds.h) with the gesture's own number as its sub-kind for the
// instances under the gesture, and that number plus GESTURE_GLOBAL_OFFSET for every instance of an
// object with the global variant.
#pragma once

#include <cstdint>

enum GestureKind : int32_t {
    GESTURE_TAP = 0,
    GESTURE_DOUBLE_TAP = 1,
    GESTURE_DRAG_START = 2,
    GESTURE_DRAGGING = 3,
    GESTURE_DRAG_END = 4,
    GESTURE_FLICK = 5,
    GESTURE_PINCH_START = 6,
    GESTURE_PINCH_IN = 7,
    GESTURE_PINCH_OUT = 8,
    GESTURE_PINCH_END = 9,
    GESTURE_ROTATE_START = 10,
    GESTURE_ROTATING = 11,
    GESTURE_ROTATE_END = 12,
};
constexpr int32_t GESTURE_KIND_COUNT = 13;
constexpr int32_t GESTURE_GLOBAL_OFFSET = 64;

// The event sub-kind of a gesture kind, or -1 for a number that is no gesture.
constexpr int32_t Gesture_EventSubKind(int32_t kind, bool global) {
    if (kind < 0 || kind >= GESTURE_KIND_COUNT) return -1;
    return global ? kind + GESTURE_GLOBAL_OFFSET : kind;
}
