// The keyboard and mouse built-in variables, reading and writing the frame input state.
#include "runner/input/IO_Input.h"

#include "runner/input/IO_Update.h"
#include "runner/input/Window_Main.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "runner/runtime/variables/Variable_Convert.h"

namespace {

// Returns true so that a getter can fill its result and report success in one expression.
bool Number(double value, RValue* result) {
    *result = RValue_MakeReal(value);
    return true;
}

bool GetKey(ZKObjectBase*, int32_t, RValue* r) { return Number(IO_GetKeyboardKey(), r); }
bool SetKey(ZKObjectBase*, int32_t, RValue* v) {
    double number = 0;
    // A value that cannot be read as a number fails here, before the input state is touched; the
    // other numeric setters follow the same pattern.
    if (!Variable_ReadNumber(v, &number)) return false;
    IO_SetKeyboardKey(Variable_RoundToInt32(number));
    return true;
}
bool GetLastKey(ZKObjectBase*, int32_t, RValue* r) { return Number(IO_GetKeyboardLastKey(), r); }
bool SetLastKey(ZKObjectBase*, int32_t, RValue* v) {
    double number = 0;
    if (!Variable_ReadNumber(v, &number)) return false;
    IO_SetKeyboardLastKey(Variable_RoundToInt32(number));
    return true;
}
// The last character reads as a one-character string.
bool GetLastChar(ZKObjectBase*, int32_t, RValue* r) {
    char text[8] = {};
    const int32_t c = IO_GetKeyboardLastChar();
    char* out = text;
    if (c > 0) {
        // Encodes the character as UTF-8 in one to three bytes. For 0xE9 the two-byte branch gives
        // 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9; 0x20AC takes the last branch and gives E2 82 AC.
        // The zeroed 8-byte array leaves a terminator after the longest form, and a character of 0
        // or below writes nothing, which yields an empty string.
        if (c < 0x80) *out++ = char(c);
        else if (c < 0x800) *out++ = char(0xC0 | (c >> 6)), *out++ = char(0x80 | (c & 0x3F));
        else *out++ = char(0xE0 | (c >> 12)), *out++ = char(0x80 | ((c >> 6) & 0x3F)), *out++ = char(0x80 | (c & 0x3F));
    }
    *r = RValue_MakeUndefined();
    RValue_InitString(r, text);
    return true;
}
bool SetLastChar(ZKObjectBase*, int32_t, RValue* v) {
    // Anything but a string is ignored and still counts as success, unlike the numeric setters,
    // which report failure.
    if (RValue_Kind(v) == VALUE_STRING) IO_SetKeyboardLastChar(v->pRefString->text);
    return true;
}
bool GetString(ZKObjectBase*, int32_t, RValue* r) {
    *r = RValue_MakeUndefined();
    RValue_InitString(r, IO_GetKeyboardString());
    return true;
}
bool SetString(ZKObjectBase*, int32_t, RValue* v) {
    // A value that is not a string is passed on as null instead of being skipped as in
    // SetLastChar.
    IO_SetKeyboardString(RValue_Kind(v) == VALUE_STRING ? v->pRefString->text : nullptr);
    return true;
}
// The button variables cover device 0 only, for reading and writing alike.
bool GetButton(ZKObjectBase*, int32_t, RValue* r) { return Number(IO_GetMouseButton(0), r); }
bool SetButton(ZKObjectBase*, int32_t, RValue* v) {
    double number = 0;
    if (!Variable_ReadNumber(v, &number)) return false;
    IO_SetMouseButton(Variable_RoundToInt32(number), 0);
    return true;
}
bool GetLastButton(ZKObjectBase*, int32_t, RValue* r) { return Number(IO_GetMouseLastButton(0), r); }
bool SetLastButton(ZKObjectBase*, int32_t, RValue* v) {
    double number = 0;
    if (!Variable_ReadNumber(v, &number)) return false;
    IO_SetMouseLastButton(Variable_RoundToInt32(number), 0);
    return true;
}

// The window's drawing area; 0 without a window.
template <bool Width>
bool GetBrowserSize(ZKObjectBase*, int32_t, RValue* r) {
    // Both sides start at 0 because ClientSize is not called when there is no window. The template
    // flag picks the side, which gives two plain functions that fit the getter signature from one
    // body.
    int32_t width = 0, height = 0;
    if (const window::Window* w = Window_Get()) w->ClientSize(&width, &height);
    return Number(Width ? width : height, r);
}

}  // namespace

// Ties each variable name to its getter and setter. The two browser sizes pass null for the
// setter, since nothing here can change them.
void Input_RegisterBuiltInVariables() {
    Variable_RegisterBuiltIn("browser_width", "the width of the browser window the game runs in (the window's here)",
                             GetBrowserSize<true>, nullptr);
    Variable_RegisterBuiltIn("browser_height", "the height of the browser window the game runs in (the window's here)",
                             GetBrowserSize<false>, nullptr);
    Variable_RegisterBuiltIn("keyboard_key", "the key held now (0 when none)", GetKey, SetKey);
    Variable_RegisterBuiltIn("keyboard_lastkey", "the last key pressed", GetLastKey, SetLastKey);
    Variable_RegisterBuiltIn("keyboard_lastchar", "the last character typed", GetLastChar, SetLastChar);
    Variable_RegisterBuiltIn("keyboard_string", "the last characters typed, up to 1024", GetString, SetString);
    Variable_RegisterBuiltIn("mouse_button", "the mouse button held now (mb_none when none)", GetButton, SetButton);
    Variable_RegisterBuiltIn("mouse_lastbutton", "the last mouse button pressed", GetLastButton, SetLastButton);
}
