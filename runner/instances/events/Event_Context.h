// Which event is running, and the event pass counter.
//
// The current-event record is written by the event dispatch (and by room, timeline and shader code
// for their special kinds) and read by event_type, event_number, event_object and by the error
// reporter's headers through the runtime's hooks.
//
// The pass counter lets a dispatch over many instances pass over instances made while it runs: an
// instance records the counter when made; a pass takes the counter's value as its number and
// raises the counter, then skips every instance stamped above its number.
#pragma once

#include <cstdint>

#include "runner/runtime/support/Runtime_Hooks.h"

constexpr int32_t EVENT_TYPE_ROOM_CREATION = ERROR_EVENT_ROOM_CREATION;
constexpr int32_t EVENT_TYPE_SHADER_COMPILE = ERROR_EVENT_SHADER_COMPILE;
constexpr int32_t EVENT_TYPE_TIMELINE_MOMENT = ERROR_EVENT_TIMELINE_MOMENT;

// {event kind or special kind, sub-kind or time step, object or timeline index}
using EventContext = ErrorEventContext;

extern EventContext CurrentEventContext;

// The counter's value (what a new instance records).
int64_t EventPass_Counter();
// A new pass number: the counter's value, after which the counter moves on.
int64_t EventPass_Take();
