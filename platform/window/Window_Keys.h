// SDL key codes to the virtual-key numbers 0-255 the runner's key state is indexed by (letters
// 65-90 and digits 48-57 as their upper-case characters, the rest named below). Keys with no
// number answer vk_nokey and are dropped.
//
// The numbers are the runner's script-kit constants, which this layer cannot include: each key and
// mouse button is named here as the kit names it (runner/runtime/kit/Script_Kit_Constants.h), and
// runner/input/Window_KeyCodes.cpp ties every one the kit names to the kit's value at compile time.
// A key the kit has no constant for keeps a name of this layer's own.
#pragma once

#include <cstdint>

// (name, number) of every key this layer writes; the kit's names where it has them.
#define QN_WINDOW_KEYS(X)                                                                             \
    X(vk_nokey, 0) X(vk_backspace, 8) X(vk_tab, 9) X(vk_enter, 13) X(vk_shift, 16) X(vk_control, 17)  \
    X(vk_alt, 18) X(vk_pause, 19) X(vk_capslock, 20) X(vk_escape, 27) X(vk_space, 32)                 \
    X(vk_pageup, 33) X(vk_pagedown, 34) X(vk_end, 35) X(vk_home, 36) X(vk_left, 37) X(vk_up, 38)       \
    X(vk_right, 39) X(vk_down, 40) X(vk_printscreen, 44) X(vk_insert, 45) X(vk_delete, 46)             \
    X(vk_lsystem, 91) X(vk_rsystem, 92) X(vk_menu, 93) X(vk_numpad0, 96) X(vk_numpad1, 97)             \
    X(vk_numpad2, 98) X(vk_numpad3, 99) X(vk_numpad4, 100) X(vk_numpad5, 101) X(vk_numpad6, 102)       \
    X(vk_numpad7, 103) X(vk_numpad8, 104) X(vk_numpad9, 105) X(vk_multiply, 106) X(vk_add, 107)         \
    X(vk_subtract, 109) X(vk_decimal, 110) X(vk_divide, 111) X(vk_f1, 112) X(vk_f2, 113) X(vk_f3, 114)  \
    X(vk_f4, 115) X(vk_f5, 116) X(vk_f6, 117) X(vk_f7, 118) X(vk_f8, 119) X(vk_f9, 120) X(vk_f10, 121)   \
    X(vk_f11, 122) X(vk_f12, 123) X(vk_f13, 124) X(vk_f24, 135) X(vk_numlock, 144) X(vk_scrolllock, 145) \
    X(vk_lshift, 160) X(vk_rshift, 161) X(vk_lcontrol, 162) X(vk_rcontrol, 163) X(vk_lalt, 164)          \
    X(vk_ralt, 165) X(vk_semicolon, 186) X(vk_equals, 187) X(vk_comma, 188) X(vk_minus, 189)              \
    X(vk_period, 190) X(vk_slash, 191) X(vk_backquote, 192) X(vk_leftbracket, 219) X(vk_backslash, 220)   \
    X(vk_rightbracket, 221) X(vk_quote, 222)

// (name, number) of the mouse buttons this layer writes.
#define QN_WINDOW_MOUSE_BUTTONS(X) X(mb_left, 1) X(mb_right, 2) X(mb_middle, 3) X(mb_side1, 4) X(mb_side2, 5)

namespace window {

#define QN_WINDOW_NUMBER_(name, number) inline constexpr int32_t name = number;
QN_WINDOW_KEYS(QN_WINDOW_NUMBER_)
QN_WINDOW_MOUSE_BUTTONS(QN_WINDOW_NUMBER_)
#undef QN_WINDOW_NUMBER_

// The runs VirtualKeyFromSDL writes by counting from their first key.
static_assert(vk_f12 - vk_f1 == 11 && vk_f24 - vk_f13 == 11 && vk_numpad9 - vk_numpad1 == 8);

struct KeyCode {
    int32_t virtualKey;  // vk_nokey: no number for this key
    bool rightSide;      // the right-hand shift, control or alt, or the keypad's Enter
};
KeyCode VirtualKeyFromSDL(int32_t sdlKeycode);

}  // namespace window
