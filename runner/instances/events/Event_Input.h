// Input events: the keyboard, key press and key release events of every key, and the mouse
// events (buttons over an instance, global buttons, enter and leave, wheel), raised from the
// frame's input state, which the input update latched before the step. The step calls
// HandleKeyboard and HandleMouse in its input phases. Main thread only.
#pragma once

#include <cstdint>

#include "runner/runtime/kit/Script_Kit_Constants.h"

class CInstance;

// Mouse event sub-kinds beside the per-button ones; those script code names are the kit's. The
// global press and release (12, 13) have no constant of the kit.
enum MouseSubKind : int32_t {
    MOUSE_NO_BUTTON = int32_t(qn::ev_no_button),
    MOUSE_ENTER = int32_t(qn::ev_mouse_enter),
    MOUSE_LEAVE = int32_t(qn::ev_mouse_leave),
    MOUSE_GLOBAL_PRESS = 12,
    MOUSE_GLOBAL_RELEASE = 13,
    MOUSE_WHEEL_UP = int32_t(qn::ev_mouse_wheel_up),
    MOUSE_WHEEL_DOWN = int32_t(qn::ev_mouse_wheel_down),
};
// Key sub-kinds: no key and any key (the kit's); real keys are 8 to 255.
constexpr int32_t KEY_NONE = int32_t(qn::vk_nokey);
constexpr int32_t KEY_ANY = int32_t(qn::vk_anykey);
constexpr int32_t KEY_FIRST_EVENT = 8;

// The per-instance mouse-over state kept in CInstance::m_stepWord: low two bits 1 over, 2 not
// over; the next two bits which of those changed at the last test.
constexpr uint16_t MOUSE_OVER = 0x1;
constexpr uint16_t MOUSE_NOT_OVER = 0x2;

void HandleKeyboard();
void HandleMouse();

void Event_DispatchKeyboard(int32_t key);
void Event_DispatchKeyPress(int32_t key);
void Event_DispatchKeyRelease(int32_t key);
// (6, sub-kind) to every instance whose object has it (also the joystick phase's door).
void Event_DispatchMouseKind(int32_t subKind);
// (6, sub-kind) only to instances under the mouse.
void Event_DispatchMouseAtPointer(int32_t subKind);
void Event_DispatchMouseEnterLeave();

// Whether the point lies on the instance: CInstance::CollisionPoint with the precise stage.
bool Instance_CollisionPoint(CInstance* instance, float x, float y);

// The mouse position of device 0 in room coordinates. Until views map the window onto the room,
// the window's client position is taken as it stands, which is the room position of a room shown
// unscaled from its top-left corner. The view code installs the real mapping.
using MouseRoomPosition = void (*)(int32_t* x, int32_t* y);
void Event_SetMouseRoomPosition(MouseRoomPosition position);
// The positions the mouse phase read this step and the step before.
void Event_MousePositions(int32_t* x, int32_t* y, int32_t* previousX, int32_t* previousY);
