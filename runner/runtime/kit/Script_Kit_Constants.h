// Named constants of script code that the runner itself has no name for: the colours the drawing
// built-ins take and the key codes the keyboard built-ins take. Compiled code writes them as
//
//   qn::Call(builtin_draw_set_colour, self, other, ignored, qn::c_yellow);
//   if (qn::Truth(qn::Call(builtin_keyboard_check, self, other, held, qn::vk_left))) ...
//
// Each list is written once, as an X-macro, and gives both the constants and a table of
// (name, value) rows that the built-in reference prints. Letters and digits have no constant:
// their code is the upper-case character ('A' is 65), as qn::KeyOf gives it.
#pragma once

#include <cstdint>
#include <span>

// Colours are 0xBBGGRR: red in the low byte.
#define QN_KIT_COLOURS(X)                                                                            \
    X(c_aqua, 0xFFFF00) X(c_black, 0x000000) X(c_blue, 0xFF0000) X(c_dkgray, 0x404040)                \
    X(c_fuchsia, 0xFF00FF) X(c_gray, 0x808080) X(c_green, 0x008000) X(c_lime, 0x00FF00)                \
    X(c_ltgray, 0xC0C0C0) X(c_maroon, 0x000080) X(c_navy, 0x800000) X(c_olive, 0x008080)                 \
    X(c_orange, 0x40A0FF) X(c_purple, 0x800080) X(c_red, 0x0000FF) X(c_silver, 0xC0C0C0)                  \
    X(c_teal, 0x808000) X(c_white, 0xFFFFFF) X(c_yellow, 0x00FFFF)

// Key codes of keyboard_check and kin, and the sub-kinds of keyboard events.
#define QN_KIT_KEYS(X)                                                                                \
    X(vk_nokey, 0) X(vk_anykey, 1) X(vk_backspace, 8) X(vk_tab, 9) X(vk_enter, 13) X(vk_shift, 16)    \
    X(vk_control, 17) X(vk_alt, 18) X(vk_pause, 19) X(vk_escape, 27) X(vk_space, 32)                   \
    X(vk_pageup, 33) X(vk_pagedown, 34) X(vk_end, 35) X(vk_home, 36) X(vk_left, 37) X(vk_up, 38)       \
    X(vk_right, 39) X(vk_down, 40) X(vk_printscreen, 44) X(vk_insert, 45) X(vk_delete, 46)             \
    X(vk_numpad0, 96) X(vk_numpad1, 97) X(vk_numpad2, 98) X(vk_numpad3, 99) X(vk_numpad4, 100)         \
    X(vk_numpad5, 101) X(vk_numpad6, 102) X(vk_numpad7, 103) X(vk_numpad8, 104) X(vk_numpad9, 105)     \
    X(vk_multiply, 106) X(vk_add, 107) X(vk_subtract, 109) X(vk_decimal, 110) X(vk_divide, 111)        \
    X(vk_f1, 112) X(vk_f2, 113) X(vk_f3, 114) X(vk_f4, 115) X(vk_f5, 116) X(vk_f6, 117) X(vk_f7, 118)  \
    X(vk_f8, 119) X(vk_f9, 120) X(vk_f10, 121) X(vk_f11, 122) X(vk_f12, 123) X(vk_lshift, 160)         \
    X(vk_rshift, 161) X(vk_lcontrol, 162) X(vk_rcontrol, 163) X(vk_lalt, 164) X(vk_ralt, 165)

namespace qn {

#define QN_KIT_CONSTANT_(name, value) inline constexpr double name = value;
QN_KIT_COLOURS(QN_KIT_CONSTANT_)
QN_KIT_KEYS(QN_KIT_CONSTANT_)
#undef QN_KIT_CONSTANT_

// ord("W") of script code: the key code of a letter or digit.
constexpr double KeyOf(char letterOrDigit) {
    return letterOrDigit >= 'a' && letterOrDigit <= 'z' ? letterOrDigit - 'a' + 'A' : letterOrDigit;
}

struct KitConstant {
    const char* name;
    int32_t value;
};

namespace detail {
#define QN_KIT_CONSTANT_ROW_(name, value) KitConstant{#name, value},
inline constexpr KitConstant KIT_COLOUR_ROWS[] = {QN_KIT_COLOURS(QN_KIT_CONSTANT_ROW_)};
inline constexpr KitConstant KIT_KEY_ROWS[] = {QN_KIT_KEYS(QN_KIT_CONSTANT_ROW_)};
#undef QN_KIT_CONSTANT_ROW_
}  // namespace detail

// Every colour and key constant above, in the order written.
inline constexpr std::span<const KitConstant> KitColours() { return detail::KIT_COLOUR_ROWS; }
inline constexpr std::span<const KitConstant> KitKeys() { return detail::KIT_KEY_ROWS; }

}  // namespace qn
