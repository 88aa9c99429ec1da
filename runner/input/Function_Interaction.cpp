// Each handler reads its arguments, makes one call into the input state and sets the result.
#include "runner/input/Function_Interaction.h"

#include "runner/input/IO_Main.h"
#include "runner/input/IO_System.h"
#include "runner/input/gestures/Gesture_Main.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/support/Runtime_Hooks.h"

namespace {
using namespace qn::builtin;

// 0 answers "no key", 1 "any key", 2-255 the key itself.
bool CheckKey(int32_t key, bool (*test)(int32_t)) {
    // Both cases use one scan that stops at the first key passing the test, and "no key" is its
    // opposite. With IO_KeyPressed, key 0 is thus true in a frame where no key went down, even if
    // one is still held from before.
    if (key == 0 || key == 1) {
        bool any = false;
        for (int32_t k = 0; k < IO_KEY_COUNT && !any; ++k) any = test(k);
        return key == 0 ? !any : any;
    }
    // The range is tested first, so test is never called with a number outside the key table; a
    // negative or too large key answers false.
    return key >= 2 && key < IO_KEY_COUNT && test(key);
}

void CheckButton(RValue* result, int32_t button, int32_t device, bool (*test)(int32_t, int32_t)) {
    bool any = false;
    // Buttons count from 1. The scan is made before the button number is looked at, so it also
    // runs for a single button, where its outcome is not used.
    for (int32_t b = 1; b <= IO_MOUSE_BUTTONS && !any; ++b) any = test(b, device);
    if (button == 0) return SetTruth(result, !any);
    if (button == -1) return SetTruth(result, any);
    // Any number other than 0 and -1 arrives here as it is, so test has to cope with one that is
    // no button.
    SetTruth(result, test(button, device));
}

// The message queue is pumped first, so a clear also drops what arrived since the frame began.
void Pump() { Runtime_Hooks().pump(); }

QN_BUILTIN_HANDLER(F_KeyboardCheck) {
    SetTruth(result, CheckKey(ReadInt32(args, 0), IO_KeyDown));
}
QN_BUILTIN_HANDLER(F_KeyboardCheckPressed) {
    SetTruth(result, CheckKey(ReadInt32(args, 0), IO_KeyPressed));
}
QN_BUILTIN_HANDLER(F_KeyboardCheckReleased) {
    SetTruth(result, CheckKey(ReadInt32(args, 0), IO_KeyReleased));
}
QN_BUILTIN_HANDLER(F_KeyboardCheckDirect) {
    const int32_t key = ReadInt32(args, 0);
    // "Any key" covers 8 to 254 only. A lower key or 255 does not count towards it, though all of
    // them but 1 can still be asked for by number.
    if (key == 1) {
        bool any = false;
        for (int32_t k = 8; k <= 254 && !any; ++k) any = IOSystem_KeyDownNow(k);
        return SetTruth(result, any);
    }
    // Key 0 answers false here, unlike in keyboard_check, where it means that no key is down.
    SetTruth(result, key > 0 && key < IO_KEY_COUNT && IOSystem_KeyDownNow(key));
}
QN_BUILTIN_HANDLER(F_KeyboardGetNumlock) {
    SetTruth(result, IOSystem_NumLockOn());
}
QN_BUILTIN_HANDLER(F_KeyboardSetNumlock) {
    // The system call only flips the lock, so it is made just when the wanted state differs.
    // Flipping each time would turn Num Lock off on a second request to turn it on.
    if (ReadBool(args, 0) != IOSystem_NumLockOn()) IOSystem_ToggleNumLock();
}
QN_BUILTIN_HANDLER(F_KeyboardKeyPress) {
    // Sends only the downward half. Nothing here lets the key go again, so the script has to
    // follow it with keyboard_key_release.
    IOSystem_SendKey(ReadInt32(args, 0), true);
}
QN_BUILTIN_HANDLER(F_KeyboardKeyRelease) {
    IOSystem_SendKey(ReadInt32(args, 0), false);
}
QN_BUILTIN_HANDLER(F_KeyboardSetMap) {
    // Read in a statement of its own because C++ does not fix the order in which the arguments of
    // one call are evaluated; this way key is read before to_key.
    const int32_t key = ReadInt32(args, 0);
    IO_SetKeyMap(key, ReadInt32(args, 1));
}
QN_BUILTIN_HANDLER(F_KeyboardGetMap) {
    SetReal(result, IO_GetKeyMap(ReadInt32(args, 0)));
}
QN_BUILTIN_HANDLER(F_KeyboardUnsetMap) {
    IO_ResetKeyMap();
}
QN_BUILTIN_HANDLER(F_MouseCheckButton) {
    // The built-ins without a device number ask for device 0 through the same function that other
    // callers can give any device.
    Mouse_CheckButton(result, self, other, ReadInt32(args, 0), 0);
}
QN_BUILTIN_HANDLER(F_MouseCheckButtonPressed) {
    Mouse_CheckButtonPressed(result, self, other, ReadInt32(args, 0), 0);
}
QN_BUILTIN_HANDLER(F_MouseCheckButtonReleased) {
    Mouse_CheckButtonReleased(result, self, other, ReadInt32(args, 0), 0);
}
QN_BUILTIN_HANDLER(F_MouseWheelUp) {
    SetTruth(result, IO_MouseWheelUp(0));
}
QN_BUILTIN_HANDLER(F_MouseWheelDown) {
    SetTruth(result, IO_MouseWheelDown(0));
}
// The virtual keyboard of touch devices: there is none here, and these set no answer.
QN_BUILTIN_HANDLER(F_KeyboardVirtualNothing) {}
QN_BUILTIN_HANDLER(F_KeyboardClear) {
    const int32_t key = ReadInt32(args, 0);
    Pump();
    // Has to follow the pump: a key press still waiting in the queue would otherwise be taken in
    // after the clear and show up as new input.
    IO_ClearKey(key);
}
QN_BUILTIN_HANDLER(F_MouseClear) {
    const int32_t button = ReadInt32(args, 0);
    Pump();
    // One pump serves every button. For -1 the buttons are cleared one by one from 1; any other
    // number, 0 included, is passed on as it is.
    if (button != -1) return IO_ClearMouseButton(button, 0);
    for (int32_t b = 1; b <= IO_MOUSE_BUTTONS; ++b) IO_ClearMouseButton(b, 0);
}
QN_BUILTIN_HANDLER(F_IoClear) {
    Pump();
    IO_Clear();
}
bool g_doubleClickEnabled = false;  // stored only; nothing reads it
QN_BUILTIN_HANDLER(F_DeviceMouseDbclickEnable) {
    // The argument is optional and the row asks for none, so argc is checked before args is
    // touched. A call without it leaves the setting as it was.
    if (argc > 0) g_doubleClickEnabled = ReadBool(args, 0);
}
QN_BUILTIN_HANDLER(F_BrowserInputCapture) {}

}  // namespace

// Answers as keyboard_check does, from the input state, with 0 for no key and 1 for any; the
// built-in keyboard_check_direct asks the system instead. This function and the three after it
// stand outside the unnamed namespace so that other source files can link to them.
bool Keyboard_CheckDirect(int32_t key) { return CheckKey(key, IO_KeyDown); }

// The two object parameters are there to match the way handlers are called and are not used. The
// answer goes into result, with button 0 meaning none and -1 any.
void Mouse_CheckButton(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t button, int32_t device) {
    CheckButton(result, button, device, IO_MouseButtonDown);
}
void Mouse_CheckButtonPressed(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t button, int32_t device) {
    CheckButton(result, button, device, IO_MouseButtonPressed);
}
void Mouse_CheckButtonReleased(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t button, int32_t device) {
    CheckButton(result, button, device, IO_MouseButtonReleased);
}

namespace {

// Rows in plain braces belong to handlers that read no argument. The others index args directly,
// so the count given to Guarded must cover the last one read: keyboard_set_map reads two and has
// 2.
constexpr BuiltinRow INTERACTION_ROWS[] = {
    {"keyboard_get_numlock", F_KeyboardGetNumlock, 0, "-> real", "1 when Num Lock is on, else 0"},
    Guarded<1, F_KeyboardSetNumlock>("keyboard_set_numlock", "on -> none", "switches Num Lock on or off"),
    Guarded<1, F_KeyboardKeyPress>("keyboard_key_press", "key -> none", "makes the system see a key go down"),
    Guarded<1, F_KeyboardKeyRelease>("keyboard_key_release", "key -> none", "makes the system see a key come up"),
    Guarded<2, F_KeyboardSetMap>("keyboard_set_map", "key, to_key -> none", "makes one key act as another"),
    Guarded<1, F_KeyboardGetMap>("keyboard_get_map", "key -> real", "the key a key acts as"),
    {"keyboard_unset_map", F_KeyboardUnsetMap, 0, "-> none", "makes every key act as itself again"},
    Guarded<1, F_KeyboardCheck>("keyboard_check", "key -> real",
        "1 while a key is held (vk_anykey: any, vk_nokey: none), else 0"),
    Guarded<1, F_KeyboardCheckPressed>("keyboard_check_pressed", "key -> real",
        "1 in the frame a key went down, else 0"),
    Guarded<1, F_KeyboardCheckReleased>("keyboard_check_released", "key -> real",
        "1 in the frame a key came up, else 0"),
    Guarded<1, F_KeyboardCheckDirect>("keyboard_check_direct", "key -> real",
        "1 while the keyboard holds a key down now, read from the system, else 0"),
    Guarded<1, F_MouseCheckButton>("mouse_check_button", "button -> real",
        "1 while a mouse button is held (mb_left and kin), else 0"),
    Guarded<1, F_MouseCheckButtonPressed>("mouse_check_button_pressed", "button -> real",
        "1 in the frame a mouse button went down, else 0"),
    Guarded<1, F_MouseCheckButtonReleased>("mouse_check_button_released", "button -> real",
        "1 in the frame a mouse button came up, else 0"),
    {"mouse_wheel_up", F_MouseWheelUp, 0, "-> real", "1 when the wheel turned up this frame, else 0"},
    {"mouse_wheel_down", F_MouseWheelDown, 0, "-> real", "1 when the wheel turned down this frame, else 0"},
};

// Registered between the two tables, and only in games of the layer room model.
constexpr BuiltinRow VIRTUAL_KEYBOARD_ROWS[] = {
    {"keyboard_virtual_show", F_KeyboardVirtualNothing, 4, "kind, return_key, capitalisation, predictive -> none",
     "does nothing: there is no on-screen keyboard here"},
    {"keyboard_virtual_hide", F_KeyboardVirtualNothing, 0, "-> none",
     "does nothing: there is no on-screen keyboard here"},
    {"keyboard_virtual_status", F_KeyboardVirtualNothing, 0, "-> none",
     "does nothing: there is no on-screen keyboard here"},
    {"keyboard_virtual_height", F_KeyboardVirtualNothing, 0, "-> none",
     "does nothing: there is no on-screen keyboard here"},
};

// device_mouse_dbclick_enable is a plain row with a count of 0 although it takes an argument,
// because its handler checks argc itself.
constexpr BuiltinRow CLEAR_ROWS[] = {
    Guarded<1, F_KeyboardClear>("keyboard_clear", "key -> none", "forgets that a key is held, pressed or released"),
    Guarded<1, F_MouseClear>("mouse_clear", "button -> none",
        "forgets that a mouse button is held, pressed or released (-1: every button)"),
    {"io_clear", F_IoClear, 0, "-> none", "forgets every key and mouse button held, pressed or released"},
    {"device_mouse_dbclick_enable", F_DeviceMouseDbclickEnable, 0, "[enable] -> none",
     "keeps whether double clicks count as presses; nothing here reads it"},
    {"browser_input_capture", F_BrowserInputCapture, 1, "enable -> none",
     "does nothing: the game runs outside a browser"},
};

}  // namespace

// version2 stands for games of the layer room model. Without it the keyboard_virtual names and the
// gesture built-ins are not registered from here, while the other two tables are registered for
// every game.
void Interaction_RegisterBuiltins(bool version2) {
    RegisterBuiltins(INTERACTION_ROWS);
    if (version2) RegisterBuiltins(VIRTUAL_KEYBOARD_ROWS);
    RegisterBuiltins(CLEAR_ROWS);
    if (version2) Gesture_RegisterBuiltins();
}
