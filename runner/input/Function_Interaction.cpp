// Each handler reads its arguments, makes one call into the input state and sets the result.
#include "runner/input/Function_Interaction.h"

#include "runner/input/IO_Main.h"
#include "runner/input/IO_System.h"
#include "runner/library/Library_Internal.h"
#include "runner/runtime/support/Runtime_Hooks.h"

using library::SetReal;
using library::WithArgs;

namespace {

#define QN_INPUT_HANDLER(name) void name(RValue* result, ZKObjectBase* self, ZKObjectBase* other, int32_t argc, RValue* args)

// Truth values are answered as the reals 1 and 0.
void SetTruth(RValue* result, bool b) { SetReal(result, b ? 1.0 : 0.0); }

// 0 answers "no key", 1 "any key", 2-255 the key itself.
bool CheckKey(int32_t key, bool (*test)(int32_t)) {
    if (key == 0 || key == 1) {
        bool any = false;
        for (int32_t k = 0; k < IO_KEY_COUNT && !any; ++k) any = test(k);
        return key == 0 ? !any : any;
    }
    return key >= 2 && key < IO_KEY_COUNT && test(key);
}

void CheckButton(RValue* result, int32_t button, int32_t device, bool (*test)(int32_t, int32_t)) {
    bool any = false;
    for (int32_t b = 1; b <= IO_MOUSE_BUTTONS && !any; ++b) any = test(b, device);
    if (button == 0) return SetTruth(result, !any);
    if (button == -1) return SetTruth(result, any);
    SetTruth(result, test(button, device));
}

// The message queue is pumped first, so a clear also drops what arrived since the frame began.
void Pump() { Runtime_Hooks().pump(); }

QN_INPUT_HANDLER(F_KeyboardCheck) {
    (void)self, (void)other, (void)argc;
    SetTruth(result, CheckKey(ZKGetInt32(args, 0), IO_KeyDown));
}
QN_INPUT_HANDLER(F_KeyboardCheckPressed) {
    (void)self, (void)other, (void)argc;
    SetTruth(result, CheckKey(ZKGetInt32(args, 0), IO_KeyPressed));
}
QN_INPUT_HANDLER(F_KeyboardCheckReleased) {
    (void)self, (void)other, (void)argc;
    SetTruth(result, CheckKey(ZKGetInt32(args, 0), IO_KeyReleased));
}
QN_INPUT_HANDLER(F_KeyboardCheckDirect) {
    (void)self, (void)other, (void)argc;
    const int32_t key = ZKGetInt32(args, 0);
    if (key == 1) {
        bool any = false;
        for (int32_t k = 8; k <= 254 && !any; ++k) any = IOSystem_KeyDownNow(k);
        return SetTruth(result, any);
    }
    SetTruth(result, key > 0 && key < IO_KEY_COUNT && IOSystem_KeyDownNow(key));
}
QN_INPUT_HANDLER(F_KeyboardGetNumlock) {
    (void)self, (void)other, (void)argc, (void)args;
    SetTruth(result, IOSystem_NumLockOn());
}
QN_INPUT_HANDLER(F_KeyboardSetNumlock) {
    (void)self, (void)other, (void)argc, (void)result;
    if (ZKGetBool(args, 0) != IOSystem_NumLockOn()) IOSystem_ToggleNumLock();
}
QN_INPUT_HANDLER(F_KeyboardKeyPress) {
    (void)self, (void)other, (void)argc, (void)result;
    IOSystem_SendKey(ZKGetInt32(args, 0), true);
}
QN_INPUT_HANDLER(F_KeyboardKeyRelease) {
    (void)self, (void)other, (void)argc, (void)result;
    IOSystem_SendKey(ZKGetInt32(args, 0), false);
}
QN_INPUT_HANDLER(F_KeyboardSetMap) {
    (void)self, (void)other, (void)argc, (void)result;
    const int32_t key = ZKGetInt32(args, 0);
    IO_SetKeyMap(key, ZKGetInt32(args, 1));
}
QN_INPUT_HANDLER(F_KeyboardGetMap) {
    (void)self, (void)other, (void)argc;
    SetReal(result, IO_GetKeyMap(ZKGetInt32(args, 0)));
}
QN_INPUT_HANDLER(F_KeyboardUnsetMap) {
    (void)self, (void)other, (void)argc, (void)args, (void)result;
    IO_ResetKeyMap();
}
QN_INPUT_HANDLER(F_MouseCheckButton) {
    (void)argc;
    Mouse_CheckButton(result, self, other, ZKGetInt32(args, 0), 0);
}
QN_INPUT_HANDLER(F_MouseCheckButtonPressed) {
    (void)argc;
    Mouse_CheckButtonPressed(result, self, other, ZKGetInt32(args, 0), 0);
}
QN_INPUT_HANDLER(F_MouseCheckButtonReleased) {
    (void)argc;
    Mouse_CheckButtonReleased(result, self, other, ZKGetInt32(args, 0), 0);
}
QN_INPUT_HANDLER(F_MouseWheelUp) {
    (void)self, (void)other, (void)argc, (void)args;
    SetTruth(result, IO_MouseWheelUp(0));
}
QN_INPUT_HANDLER(F_MouseWheelDown) {
    (void)self, (void)other, (void)argc, (void)args;
    SetTruth(result, IO_MouseWheelDown(0));
}
// The virtual keyboard of touch devices: there is none here, and these set no answer.
QN_INPUT_HANDLER(F_KeyboardVirtualNothing) { (void)result, (void)self, (void)other, (void)argc, (void)args; }
QN_INPUT_HANDLER(F_KeyboardClear) {
    (void)self, (void)other, (void)argc, (void)result;
    const int32_t key = ZKGetInt32(args, 0);
    Pump();
    IO_ClearKey(key);
}
QN_INPUT_HANDLER(F_MouseClear) {
    (void)self, (void)other, (void)argc, (void)result;
    const int32_t button = ZKGetInt32(args, 0);
    Pump();
    if (button != -1) return IO_ClearMouseButton(button, 0);
    for (int32_t b = 1; b <= IO_MOUSE_BUTTONS; ++b) IO_ClearMouseButton(b, 0);
}
QN_INPUT_HANDLER(F_IoClear) {
    (void)self, (void)other, (void)argc, (void)args, (void)result;
    Pump();
    IO_Clear();
}
bool g_doubleClickEnabled = false;  // stored only; nothing reads it
QN_INPUT_HANDLER(F_DeviceMouseDbclickEnable) {
    (void)self, (void)other, (void)result;
    if (argc > 0) g_doubleClickEnabled = ZKGetBool(args, 0);
}
QN_INPUT_HANDLER(F_BrowserInputCapture) { (void)result, (void)self, (void)other, (void)argc, (void)args; }

}  // namespace

bool Keyboard_CheckDirect(int32_t key) { return CheckKey(key, IO_KeyDown); }

void Mouse_CheckButton(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t button, int32_t device) {
    CheckButton(result, button, device, IO_MouseButtonDown);
}
void Mouse_CheckButtonPressed(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t button, int32_t device) {
    CheckButton(result, button, device, IO_MouseButtonPressed);
}
void Mouse_CheckButtonReleased(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t button, int32_t device) {
    CheckButton(result, button, device, IO_MouseButtonReleased);
}

void Function_Interaction_Init(bool version2) {
    Function_Add("keyboard_get_numlock", F_KeyboardGetNumlock, 0);
    Function_Add("keyboard_set_numlock", WithArgs<1, F_KeyboardSetNumlock>, 1);
    Function_Add("keyboard_key_press", WithArgs<1, F_KeyboardKeyPress>, 1);
    Function_Add("keyboard_key_release", WithArgs<1, F_KeyboardKeyRelease>, 1);
    Function_Add("keyboard_set_map", WithArgs<2, F_KeyboardSetMap>, 2);
    Function_Add("keyboard_get_map", WithArgs<1, F_KeyboardGetMap>, 1);
    Function_Add("keyboard_unset_map", F_KeyboardUnsetMap, 0);
    Function_Add("keyboard_check", WithArgs<1, F_KeyboardCheck>, 1);
    Function_Add("keyboard_check_pressed", WithArgs<1, F_KeyboardCheckPressed>, 1);
    Function_Add("keyboard_check_released", WithArgs<1, F_KeyboardCheckReleased>, 1);
    Function_Add("keyboard_check_direct", WithArgs<1, F_KeyboardCheckDirect>, 1);
    Function_Add("mouse_check_button", WithArgs<1, F_MouseCheckButton>, 1);
    Function_Add("mouse_check_button_pressed", WithArgs<1, F_MouseCheckButtonPressed>, 1);
    Function_Add("mouse_check_button_released", WithArgs<1, F_MouseCheckButtonReleased>, 1);
    Function_Add("mouse_wheel_up", F_MouseWheelUp, 0);
    Function_Add("mouse_wheel_down", F_MouseWheelDown, 0);
    if (version2) {
        Function_Add("keyboard_virtual_show", F_KeyboardVirtualNothing, 4);
        Function_Add("keyboard_virtual_hide", F_KeyboardVirtualNothing, 0);
        Function_Add("keyboard_virtual_status", F_KeyboardVirtualNothing, 0);
        Function_Add("keyboard_virtual_height", F_KeyboardVirtualNothing, 0);
    }
    Function_Add("keyboard_clear", WithArgs<1, F_KeyboardClear>, 1);
    Function_Add("mouse_clear", WithArgs<1, F_MouseClear>, 1);
    Function_Add("io_clear", F_IoClear, 0);
    Function_Add("device_mouse_dbclick_enable", F_DeviceMouseDbclickEnable, 0);
    Function_Add("browser_input_capture", F_BrowserInputCapture, 1);
}
