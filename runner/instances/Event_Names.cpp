/*
 * Turns an event kind into display text; the alarm text is formatted into one shared buffer that
 * the next alarm call overwrites, while the other names are constant strings.
 */
#include "runner/instances/Event_Names.h"

#include <cstdio>

namespace {
constexpr int32_t EVENT_KIND_CREATE = 0;
constexpr int32_t EVENT_KIND_ALARM = 2;

char g_nameBuffer[512];
}  // namespace

const char* Event_GetName(int32_t eventKind, int32_t subKind) {
    switch (eventKind) {
        case EVENT_KIND_CREATE:
            return "Create Event";
        case EVENT_KIND_ALARM:
            std::snprintf(g_nameBuffer, sizeof g_nameBuffer, "Alarm Event for alarm %d", subKind);
            return g_nameBuffer;
        default:
            return "<Unknown Event>";
    }
}
