// Which event is running: written by the event dispatch (and by room, timeline and shader code for
// their special kinds), read by the error reporter for its headers through the runtime's hooks.
#pragma once

#include <cstdint>

#include "runner/runtime/support/Runtime_Hooks.h"

constexpr int32_t EVENT_TYPE_ROOM_CREATION = ERROR_EVENT_ROOM_CREATION;
constexpr int32_t EVENT_TYPE_SHADER_COMPILE = ERROR_EVENT_SHADER_COMPILE;
constexpr int32_t EVENT_TYPE_TIMELINE_MOMENT = ERROR_EVENT_TIMELINE_MOMENT;

// {event kind or special kind, sub-kind or time step, object or timeline index}
using EventContext = ErrorEventContext;

extern EventContext CurrentEventContext;
