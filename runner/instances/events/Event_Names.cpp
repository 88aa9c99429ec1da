/*
 * Builds readable text for an event from its kind and sub-kind. Event_GetName picks the wording by
 * kind and gets the detail from the key, mouse, other or async namer, or from Object_GetName for a
 * collision. Fixed names are string literals, while composed ones are written into static buffers
 * shared by later calls. A caller that keeps a result must therefore copy it before asking for
 * another name.
 */
#include "runner/instances/events/Event_Names.h"

#include <cstdio>

#include "runner/instances/Instance_UpHooks.h"
#include "runner/instances/events/Event_Kinds.h"
#include "runner/instances/objects/Object_Names.h"

namespace {

// The detail has buffers of its own because it is an argument while g_eventName is being written,
// and snprintf must not read from the buffer it writes to.
char g_eventName[512];
char g_keyName[32];
char g_subName[32];

// The format must take exactly one int, which both %d and %c do. Text that does not fit is cut and
// still terminated.
const char* Named(char* buffer, size_t size, const char* format, int32_t n) {
    std::snprintf(buffer, size, format, n);
    return buffer;
}

}  // namespace

const char* Key_GetName(int32_t code) {
    switch (code) {
        case 0: return "<no key>";
        case 1: return "<any key>";
        case 8: return "<Backspace>";
        case 9: return "<Tab>";
        case 13: return "<Enter>";
        case 16: return "<Shift>";
        case 17: return "<Ctrl>";
        case 18: return "<Alt>";
        case 27: return "<Escape>";
        case 32: return "<Space>";
        case 33: return "<Page Up>";
        case 34: return "<Page Down>";
        case 35: return "<End>";
        case 36: return "<Home>";
        case 37: return "<Left>";
        case 38: return "<Up>";
        case 39: return "<Right>";
        case 40: return "<Down>";
        case 45: return "<Insert>";
        case 46: return "<Delete>";
        case 106: return "Keypad *";
        case 107: return "Keypad +";
        case 109: return "Keypad -";
        case 110: return "Keypad .";
        case 111: return "Keypad /";
        default: break;
    }
    // Digit and capital letter codes equal their ASCII characters, so %c prints the key itself: 65
    // gives "A-key".
    if ((code >= 48 && code <= 57) || (code >= 65 && code <= 90)) return Named(g_keyName, sizeof g_keyName, "%c-key", code);
    // Keypad digits count from 96, so 101 gives "Keypad-5"; function keys count from 112, so
    // subtracting 111 makes 112 "F1" and 123 "F12".
    if (code >= 96 && code <= 105) return Named(g_keyName, sizeof g_keyName, "Keypad-%d", code - 96);
    if (code >= 112 && code <= 123) return Named(g_keyName, sizeof g_keyName, "F%d", code - 111);
    return "<unknown>";
}

const char* MouseEvent_GetName(int32_t sub) {
    // The sub-kind is the index here, so the order of the names is the numbering 0 to 11 and a
    // name put in between would shift those after it.
    static const char* const kFixed[] = {"Left Button",    "Right Button",    "Middle Button", "No Button",
                                         "Left Pressed",   "Right Pressed",   "Middle Pressed", "Left Released",
                                         "Right Released", "Middle Released", "Mouse Enter",   "Mouse Leave"};
    static const char* const kJoystick[] = {"Left", "Right", "Up", "Down"};
    static const char* const kGlob[] = {"Glob Left Button",   "Glob Right Button",   "Glob Middle Button",
                                        "Glob Left Pressed",  "Glob Right Pressed",  "Glob Middle Pressed",
                                        "Glob Left Released", "Glob Right Released", "Glob Middle Released"};
    if (sub >= 0 && sub <= 11) return kFixed[sub];
    // Both joysticks share one layout: four directions from the base, a gap at base + 4, then
    // eight buttons from base + 5. For 38 the base is 31, and 38 - 31 - 4 = 3 gives "Joystick 2
    // Button 3". The gap matches neither test and ends as "<unknown>".
    for (int32_t joystick = 1; joystick <= 2; ++joystick) {
        const int32_t base = joystick == 1 ? 16 : 31;
        if (sub >= base && sub <= base + 3) {
            std::snprintf(g_subName, sizeof g_subName, "Joystick %d %s", joystick, kJoystick[sub - base]);
            return g_subName;
        }
        if (sub >= base + 5 && sub <= base + 12) {
            std::snprintf(g_subName, sizeof g_subName, "Joystick %d Button %d", joystick, sub - base - 4);
            return g_subName;
        }
    }
    // Three buttons each for held, pressed and released, in that order: 54 is index 4, "Glob Right
    // Pressed".
    if (sub >= 50 && sub <= 58) return kGlob[sub - 50];
    if (sub == 60) return "Mouse Wheel Up";
    if (sub == 61) return "Mouse Wheel Down";
    return "<unknown>";
}

namespace {

// A sub-kind's name, keyed by the constant of its home.
struct SubKindName {
    int32_t subKind;
    const char* name;
};
// A run of sub-kinds named by one format with the place in the run.
struct SubKindRun {
    // Both ends belong to the run.
    int32_t first, last;
    // Receives sub-kind minus first, so numbering starts at 0.
    const char* format;
};

constexpr SubKindName OTHER_NAMES[] = {
    {EVENT_OTHER_OUTSIDE_ROOM, "Outside Room"},
    {EVENT_OTHER_INTERSECT_BOUNDARY, "Intersect Boundary"},
    {EVENT_OTHER_GAME_START, "Game Start"},
    {EVENT_OTHER_GAME_END, "Game End"},
    {EVENT_OTHER_ROOM_START, "Room Start"},
    {EVENT_OTHER_ROOM_END, "Room End"},
    {EVENT_OTHER_NO_MORE_LIVES, "No More Lives"},
    {EVENT_OTHER_ANIMATION_END, "Animation End"},
    {EVENT_OTHER_END_OF_PATH, "End Of Path"},
    {EVENT_OTHER_NO_MORE_HEALTH, "No More Health"},
    {EVENT_OTHER_CLOSE_BUTTON, "Close Button"},
    {EVENT_OTHER_ANIMATION_UPDATE, "Animation Update"},
};
// The last view is the first plus ROOM_VIEW_COUNT - 1 because runs include their last sub-kind;
// without the - 1 a run would claim one sub-kind too many.
constexpr SubKindRun OTHER_RUNS[] = {
    {EVENT_OTHER_USER_FIRST, EVENT_OTHER_USER_LAST, "User Defined %d"},
    {EVENT_OTHER_OUTSIDE_VIEW, EVENT_OTHER_OUTSIDE_VIEW + ROOM_VIEW_COUNT - 1, "Outside View %d"},
    {EVENT_OTHER_VIEW_BOUNDARY, EVENT_OTHER_VIEW_BOUNDARY + ROOM_VIEW_COUNT - 1, "Boundary View %d"},
};
constexpr SubKindName ASYNC_NAMES[] = {
    {ASYNC_EVENT_IMAGE_LOADED, "Image Loaded"},
    {ASYNC_EVENT_SOUND_LOADED, "Sound Loaded"},
    {ASYNC_EVENT_HTTP, "HTTP"},
    {ASYNC_EVENT_DIALOG, "Dialog"},
    {ASYNC_EVENT_CLOUD, "Cloud"},
    {ASYNC_EVENT_NETWORKING, "Networking"},
    {ASYNC_EVENT_STEAM, "Steam"},
    {ASYNC_EVENT_SOCIAL, "Social"},
    {ASYNC_EVENT_PUSH, "Push"},
    {ASYNC_EVENT_SAVE_LOAD, "Save-Load"},
    {ASYNC_EVENT_AUDIO_RECORDING, "Audio Recording"},
    {ASYNC_EVENT_AUDIO_PLAYBACK, "Audio Playback"},
    {ASYNC_EVENT_SYSTEM, "System Event"},
};

// Taking the array by reference keeps its length, so rows can be added without a count to update.
// Rows are matched by value, so their order is free as long as no sub-kind appears twice. Null
// means no row matched and leaves the fallback to the caller.
template <size_t N>
const char* NameOf(const SubKindName (&names)[N], int32_t sub) {
    for (const SubKindName& row : names)
        if (row.subKind == sub) return row.name;
    return nullptr;
}

}  // namespace

// Single names are tried before the runs, so a row in OTHER_NAMES would win over a run that covers
// the same sub-kind. EVENT_OTHER_USER_FIRST + 3 matches no single name and gives "User Defined 3".
const char* OtherEvent_GetName(int32_t sub) {
    if (const char* name = NameOf(OTHER_NAMES, sub)) return name;
    for (const SubKindRun& run : OTHER_RUNS)
        if (sub >= run.first && sub <= run.last) return Named(g_subName, sizeof g_subName, run.format, sub - run.first);
    return "<unknown>";
}

const char* AsyncEvent_GetName(int32_t sub) {
    const char* name = NameOf(ASYNC_NAMES, sub);
    return name != nullptr ? name : "<unknown>";
}

// Cases with fixed text return a literal at once; the others fill g_eventName and break to the
// shared return. A case that breaks without writing would hand back the text of an earlier call.
const char* Event_GetName(int32_t kind, int32_t sub) {
    char* out = g_eventName;
    const size_t size = sizeof g_eventName;
    switch (kind) {
        case EVENT_TYPE_CREATE: return "Create Event";
        case EVENT_TYPE_DESTROY: return "Destroy Event";
        case EVENT_TYPE_ALARM: std::snprintf(out, size, "Alarm Event for alarm %d", sub); break;
        case EVENT_TYPE_STEP: std::snprintf(out, size, " Step Event%d", sub); break;
        // Named after the other object; a step-event text here would send the reader to the wrong event.
        case EVENT_TYPE_COLLISION: std::snprintf(out, size, "Collision Event with %s", Object_GetName(sub)); break;
        // Key_GetName brings its own brackets for special keys, so code 13 reads "Keyboard Event
        // for <Enter> Key".
        case EVENT_TYPE_KEYBOARD: std::snprintf(out, size, "%s%s%s", "Keyboard Event for ", Key_GetName(sub), " Key"); break;
        case EVENT_TYPE_MOUSE: std::snprintf(out, size, "%s%s", "Mouse Event for ", MouseEvent_GetName(sub)); break;
        // Async events arrive under the other kind and are told apart by number alone: sub-kinds
        // from ASYNC_EVENT_FIRST up go to the async names, lower ones to the other names.
        case EVENT_TYPE_OTHER:
            if (sub >= ASYNC_EVENT_FIRST)
                std::snprintf(out, size, "Async Event: %s", AsyncEvent_GetName(sub));
            else
                std::snprintf(out, size, "%s%s", "Other Event: ", OtherEvent_GetName(sub));
            break;
        case EVENT_TYPE_DRAW: return "Draw Event";
        case EVENT_TYPE_KEY_PRESS: std::snprintf(out, size, "%s%s%s", "Key Press Event for ", Key_GetName(sub), " Key"); break;
        case EVENT_TYPE_KEY_RELEASE:
            std::snprintf(out, size, "%s%s%s", "Key Release Event for ", Key_GetName(sub), " Key");
            break;
        case EVENT_TYPE_PRE_CREATE: return "PreCreate Event";
        default: return "<Unknown Event>";
    }
    return out;
}
