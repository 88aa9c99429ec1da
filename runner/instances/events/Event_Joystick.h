// The legacy joystick events: mouse-kind events (6) with the sub-kinds 16-19 (joystick 1 left,
// right, up, down), 21-28 (its buttons 1-8), 31-34 and 36-43 (joystick 2), fired every step while
// the first two joysticks of any kind are pushed or hold a button. They run in the step's
// joystick phase, between the keyboard and the mouse events, and never under -nodirectinput.
//
// Whether any object has such an event is decided once, at the first step: a game without them
// never reads a joystick. Presence is probed at the first step that needs it and again on every
// device change. Main thread only.
#pragma once

#include <cstdint>

#include "runner/runtime/kit/Script_Kit_Constants.h"

constexpr int32_t JOYSTICK1_LEFT = int32_t(qn::ev_joystick1_left);
constexpr int32_t JOYSTICK1_BUTTON1 = int32_t(qn::ev_joystick1_button1);
constexpr int32_t JOYSTICK2_LEFT = int32_t(qn::ev_joystick2_left);
constexpr int32_t JOYSTICK2_BUTTON1 = int32_t(qn::ev_joystick2_button1);

// Installs the phase into the step and the probe into the gamepad layer's device changes.
void Joystick_Install(bool noDirectInput);
void Joystick_StepEvents();
void Joystick_Probe();
// Back to the start: undecided, nothing present, a probe pending.
void Joystick_Reset();
