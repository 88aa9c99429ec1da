#include "runner/instances/events/Event_Names.h"

#include <cstdio>

#include "runner/instances/events/Event_Kinds.h"
#include "runner/instances/objects/Object_Names.h"

namespace {

char g_eventName[512];
char g_keyName[32];
char g_subName[32];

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
    if ((code >= 48 && code <= 57) || (code >= 65 && code <= 90)) return Named(g_keyName, sizeof g_keyName, "%c-key", code);
    if (code >= 96 && code <= 105) return Named(g_keyName, sizeof g_keyName, "Keypad-%d", code - 96);
    if (code >= 112 && code <= 123) return Named(g_keyName, sizeof g_keyName, "F%d", code - 111);
    return "<unknown>";
}

const char* MouseEvent_GetName(int32_t sub) {
    static const char* const kFixed[] = {"Left Button",    "Right Button",    "Middle Button", "No Button",
                                         "Left Pressed",   "Right Pressed",   "Middle Pressed", "Left Released",
                                         "Right Released", "Middle Released", "Mouse Enter",   "Mouse Leave"};
    static const char* const kJoystick[] = {"Left", "Right", "Up", "Down"};
    static const char* const kGlob[] = {"Glob Left Button",   "Glob Right Button",   "Glob Middle Button",
                                        "Glob Left Pressed",  "Glob Right Pressed",  "Glob Middle Pressed",
                                        "Glob Left Released", "Glob Right Released", "Glob Middle Released"};
    if (sub >= 0 && sub <= 11) return kFixed[sub];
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
    if (sub >= 50 && sub <= 58) return kGlob[sub - 50];
    if (sub == 60) return "Mouse Wheel Up";
    if (sub == 61) return "Mouse Wheel Down";
    return "<unknown>";
}

const char* OtherEvent_GetName(int32_t sub) {
    static const char* const kFixed[] = {"Outside Room", "Intersect Boundary", "Game Start",     "Game End",
                                         "Room Start",   "Room End",           "No More Lives",  "Animation End",
                                         "End Of Path",  "No More Health"};
    if (sub >= 0 && sub <= 9) return kFixed[sub];
    if (sub >= 10 && sub <= 25) return Named(g_subName, sizeof g_subName, "User Defined %d", sub - 10);
    if (sub == 30) return "Close Button";
    if (sub >= 40 && sub <= 47) return Named(g_subName, sizeof g_subName, "Outside View %d", sub - 40);
    if (sub >= 50 && sub <= 57) return Named(g_subName, sizeof g_subName, "Boundary View %d", sub - 50);
    if (sub == 58) return "Animation Update";
    return "<unknown>";
}

const char* AsyncEvent_GetName(int32_t sub) {
    switch (sub) {
        case 60: return "Image Loaded";
        case 61: return "Sound Loaded";
        case 62: return "HTTP";
        case 63: return "Dialog";
        case 67: return "Cloud";
        case 68: return "Networking";
        case 69: return "Steam";
        case ASYNC_EVENT_SOCIAL: return "Social";
        case 71: return "Push";
        case 72: return "Save-Load";
        case 73: return "Audio Recording";
        case 74: return "Audio Playback";
        case 75: return "System Event";
        default: return "<unknown>";
    }
}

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
        case EVENT_TYPE_KEYBOARD: std::snprintf(out, size, "%s%s%s", "Keyboard Event for ", Key_GetName(sub), " Key"); break;
        case EVENT_TYPE_MOUSE: std::snprintf(out, size, "%s%s", "Mouse Event for ", MouseEvent_GetName(sub)); break;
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
