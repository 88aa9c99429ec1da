// The keyboard and mouse built-ins of the interaction area (keyboard_check*, mouse_check_button*,
// mouse_wheel_*, the clears and the key map), over the frame input state of IO_Main.h. The
// dialog, highscore and clipboard rows of the area belong to their own modules.
#pragma once

#include <cstdint>

#include "runner/runtime/values/RValue.h"

class ZKObjectBase;

// Registers the rows in their fixed order; the virtual-keyboard rows only in games of the layer
// room model (version2).
void Interaction_RegisterBuiltins(bool version2);

// keyboard_check without the value wrapping, for compiled code: 0 no key down, 1 any key down,
// 2-255 that key, anything else false.
bool Keyboard_CheckDirect(int32_t key);
// result := real: button 0 → none of buttons 1-5 of the device, 1-5 → that button, -1 → any of
// them, anything else 0. The device built-ins call them with their device argument.
void Mouse_CheckButton(RValue* result, ZKObjectBase* self, ZKObjectBase* other, int32_t button, int32_t device);
void Mouse_CheckButtonPressed(RValue* result, ZKObjectBase* self, ZKObjectBase* other, int32_t button, int32_t device);
void Mouse_CheckButtonReleased(RValue* result, ZKObjectBase* self, ZKObjectBase* other, int32_t button, int32_t device);
