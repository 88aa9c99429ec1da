#include "runner/instances/events/Event_Input.h"

#include <cstring>

#include "runner/gamedata/GameData_Header.h"
#include "runner/input/IO_Main.h"
#include "runner/instances/events/Event_Context.h"
#include "runner/instances/events/Event_Gesture.h"
#include "runner/instances/events/Event_Listed.h"
#include "runner/instances/events/Event_Perform.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/instances/objects/Object_Lists.h"

namespace {

// The buttons with mouse events of their own: left, right and middle, whose sub-kinds follow each
// other in that order from the left button's (the kit's numbering, held here).
constexpr int32_t FIRST_BUTTON = int32_t(qn::mb_left), LAST_BUTTON = int32_t(qn::mb_middle);
static_assert(LAST_BUTTON - FIRST_BUTTON == 2 && qn::ev_middle_button - qn::ev_left_button == 2 &&
              qn::ev_middle_press - qn::ev_left_press == 2 && qn::ev_middle_release - qn::ev_left_release == 2 &&
              qn::ev_global_middle_button - qn::ev_global_left_button == 2 &&
              qn::ev_global_middle_press - qn::ev_global_left_press == 2 &&
              qn::ev_global_middle_release - qn::ev_global_left_release == 2);
// The sub-kind of a button's event, given the left button's.
int32_t ButtonSubKind(double leftButtonSubKind, int32_t button) {
    return int32_t(leftButtonSubKind) + button - FIRST_BUTTON;
}

void WindowPosition(int32_t* x, int32_t* y) {
    *x = IO_Frame().mouseX[0];
    *y = IO_Frame().mouseY[0];
}
MouseRoomPosition g_mousePosition = WindowPosition;
int32_t g_mouseX = 0, g_mouseY = 0, g_previousX = 0, g_previousY = 0;

constexpr int32_t KEY_GROUP = 8;
// Whether any of the eight keys from group is down, pressed or released this frame.
bool AnyKeyOfGroup(const IOFrameInput& frame, int32_t group) {
    uint64_t down, pressed, released;
    std::memcpy(&down, frame.keyDown + group, sizeof down);
    std::memcpy(&pressed, frame.keyPressed + group, sizeof pressed);
    std::memcpy(&released, frame.keyReleased + group, sizeof released);
    return (down | pressed | released) != 0;
}

bool ButtonHeldOrPressed(int32_t b) { return IO_MouseButtonDown(b, 0) || IO_MouseButtonPressed(b, 0); }

void HeldButtonEvents() {
    bool any = false;
    for (int32_t b = FIRST_BUTTON; b <= LAST_BUTTON; ++b) {
        if (!ButtonHeldOrPressed(b)) continue;
        any = true;
        Event_DispatchMouseAtPointer(ButtonSubKind(qn::ev_left_button, b));
        Event_DispatchMouseKind(ButtonSubKind(qn::ev_global_left_button, b));
    }
    if (!any) Event_DispatchMouseAtPointer(MOUSE_NO_BUTTON);
}

// Each own instance, live and not newer than a fresh pass, of the objects listed for (6, sub-kind).
template <typename Visit>
void ForMouseListed(int32_t subKind, Visit&& visit) {
    ForListedInstances(EVENT_TYPE_MOUSE, subKind, visit);
}

}  // namespace

void Event_DispatchKeyboard(int32_t key) { Event_DispatchToObjects(EVENT_TYPE_KEYBOARD, key); }
void Event_DispatchKeyPress(int32_t key) { Event_DispatchToObjects(EVENT_TYPE_KEY_PRESS, key); }
void Event_DispatchKeyRelease(int32_t key) { Event_DispatchToObjects(EVENT_TYPE_KEY_RELEASE, key); }
void Event_DispatchMouseKind(int32_t subKind) { Event_DispatchToObjects(EVENT_TYPE_MOUSE, subKind); }

void Event_DispatchMouseAtPointer(int32_t subKind) {
    ForMouseListed(subKind, [&](CInstance* instance) {
        if (Instance_CollisionPoint(instance, float(g_mouseX), float(g_mouseY)))
            Event_Perform(instance, instance, EVENT_TYPE_MOUSE, subKind);
    });
}

void Event_DispatchMouseEnterLeave() {
    // One test per instance, also when its object is on both lists: the stamp marks it tested.
    const int64_t pass = EventPass_Take();
    for (int32_t subKind : {int32_t(MOUSE_ENTER), int32_t(MOUSE_LEAVE)}) {
        const int32_t count = ObjectLists_Count(EVENT_TYPE_MOUSE, subKind);
        const int32_t* objects = ObjectLists_Objects(EVENT_TYPE_MOUSE, subKind);
        for (int32_t n = 0; n < count; ++n) {
            CObject* object = Object_FindByIndex(objects[n]);
            if (object == nullptr) continue;
            ObjectListCursor cursor(object);
            while (CInstance* instance = cursor.Next()) {
                if (!IsLiveInstance(instance) || instance->m_eventStamp >= pass) continue;
                instance->m_eventStamp = pass;
                const uint16_t s = Instance_CollisionPoint(instance, float(g_mouseX), float(g_mouseY)) ? MOUSE_OVER
                                                                                                        : MOUSE_NOT_OVER;
                instance->m_stepWord = uint16_t((((instance->m_stepWord & 3) ^ s) << 2) | s);
            }
        }
    }
    ForMouseListed(MOUSE_ENTER, [](CInstance* instance) {
        if ((instance->m_stepWord & 0x5) == 0x5) Event_Perform(instance, instance, EVENT_TYPE_MOUSE, MOUSE_ENTER);
    });
    ForMouseListed(MOUSE_LEAVE, [](CInstance* instance) {
        if ((instance->m_stepWord & 0xA) == 0xA) Event_Perform(instance, instance, EVENT_TYPE_MOUSE, MOUSE_LEAVE);
    });
}

void HandleKeyboard() {
    const IOFrameInput& frame = IO_Frame();
    bool anyHeld = frame.anyKeyDown || frame.anyKeyPressed;
    bool anyPressed = frame.anyKeyPressed;
    bool anyReleased = frame.anyKeyReleased;
    // Most frames hold few keys: eight keys' states are tested at once, and only a group with one
    // of them down, pressed or released is walked key by key. A group is read when the walk comes
    // to it, so whatever the events of the keys before it changed is seen as before.
    static_assert(KEY_FIRST_EVENT % KEY_GROUP == 0 && IO_KEY_COUNT % KEY_GROUP == 0, "groups of whole keys");
    for (int32_t group = KEY_FIRST_EVENT; group < IO_KEY_COUNT; group += KEY_GROUP) {
        if (!AnyKeyOfGroup(frame, group)) continue;
        for (int32_t k = group; k < group + KEY_GROUP; ++k) {
            if (IO_KeyDown(k) || IO_KeyPressed(k)) {
                Event_DispatchKeyboard(k);
                anyHeld = true;
                if (IO_KeyPressed(k)) {
                    Event_DispatchKeyPress(k);
                    anyPressed = true;
                }
            }
            if (IO_KeyReleased(k)) {
                Event_DispatchKeyRelease(k);
                anyReleased = true;
            }
        }
    }
    Event_DispatchKeyboard(anyHeld ? KEY_ANY : KEY_NONE);
    Event_DispatchKeyPress(anyPressed ? KEY_ANY : KEY_NONE);
    Event_DispatchKeyRelease(anyReleased ? KEY_ANY : KEY_NONE);
}

// The mouse phase runs while the window counts as visible (window_get_visible), which nothing
// changes, so it always runs. Gestures come first, after the keyboard and joystick phases and
// before the mouse buttons.
void HandleMouse() {
    const bool version2 = Game_Header().version2;
    if (version2) Event_HandleGestures();
    g_previousX = g_mouseX;
    g_previousY = g_mouseY;
    g_mousePosition(&g_mouseX, &g_mouseY);
    if (!version2) HeldButtonEvents();
    for (int32_t b = FIRST_BUTTON; b <= LAST_BUTTON; ++b) {
        if (!IO_MouseButtonPressed(b, 0)) continue;
        Event_DispatchMouseAtPointer(ButtonSubKind(qn::ev_left_press, b));
        Event_DispatchMouseKind(MOUSE_GLOBAL_PRESS);
        Event_DispatchMouseKind(ButtonSubKind(qn::ev_global_left_press, b));
    }
    if (version2) HeldButtonEvents();
    for (int32_t b = FIRST_BUTTON; b <= LAST_BUTTON; ++b) {
        if (!IO_MouseButtonReleased(b, 0)) continue;
        Event_DispatchMouseAtPointer(ButtonSubKind(qn::ev_left_release, b));
        Event_DispatchMouseKind(MOUSE_GLOBAL_RELEASE);
        Event_DispatchMouseKind(ButtonSubKind(qn::ev_global_left_release, b));
    }
    Event_DispatchMouseEnterLeave();
    if (IO_MouseWheelUp(0)) Event_DispatchMouseKind(MOUSE_WHEEL_UP);
    if (IO_MouseWheelDown(0)) Event_DispatchMouseKind(MOUSE_WHEEL_DOWN);
}

bool Instance_CollisionPoint(CInstance* instance, float x, float y) {
    return instance->CollisionPoint(x, y, true);
}

void Event_SetMouseRoomPosition(MouseRoomPosition position) {
    g_mousePosition = position != nullptr ? position : WindowPosition;
}

void Event_MousePositions(int32_t* x, int32_t* y, int32_t* previousX, int32_t* previousY) {
    *x = g_mouseX, *y = g_mouseY, *previousX = g_previousX, *previousY = g_previousY;
}
