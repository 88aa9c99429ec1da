// Readable names of object events for error messages. Only the names the error headers need
// so far are known; the rest read "<Unknown Event>".
#pragma once

#include <cstdint>

// The event's display name; valid until the next call.
const char* Event_GetName(int32_t eventKind, int32_t subKind);
