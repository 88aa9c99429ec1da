// Readable names of object events for error headers and the debugger: the event kind with its
// sub-kind (an alarm number, a key code, a mouse or other-event code, a collision's object).
#pragma once

#include <cstdint>

// The event's display name; valid until the next call. An unknown kind reads "<Unknown Event>".
const char* Event_GetName(int32_t eventKind, int32_t subKind);
// Names of sub-kinds; an unknown code reads "<unknown>".
const char* Key_GetName(int32_t keyCode);
const char* MouseEvent_GetName(int32_t subKind);
const char* OtherEvent_GetName(int32_t subKind);
const char* AsyncEvent_GetName(int32_t subKind);
