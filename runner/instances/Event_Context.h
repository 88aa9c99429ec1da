// Which event is running: written by the event dispatch (and by room, timeline and shader code for
// their special kinds), read by the error reporter for its headers.
#pragma once

#include <cstdint>

constexpr int32_t EVENT_TYPE_ROOM_CREATION = -2;
constexpr int32_t EVENT_TYPE_SHADER_COMPILE = -1;
constexpr int32_t EVENT_TYPE_TIMELINE_MOMENT = 100000;

struct EventContext {
    int32_t eventType = 0;     // event kind, or one of the special kinds above
    int32_t eventNumber = 0;   // sub-kind; the time step for a timeline moment
    int32_t objectIndex = -1;  // the running object's index, or the timeline's index
};

extern EventContext CurrentEventContext;
