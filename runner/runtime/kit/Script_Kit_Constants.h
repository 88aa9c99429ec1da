// The named constants of script code, in their one home: the instance keywords all and noone, the
// colours the drawing built-ins take, the key codes and mouse buttons of the input built-ins, the
// text alignments, the blend modes, the gamepad inputs and the mouse events' sub-kinds. Compiled
// code writes them as
//
//   qn::Call(builtin_draw_set_colour, self, other, ignored, qn::c_yellow);
//   if (qn::Truth(qn::Call(builtin_keyboard_check, self, other, held, qn::vk_left))) ...
//
// Each list is written once, as an X-macro, and gives both the constants and a table of
// (name, value) rows that the built-in reference prints; the runner's own code takes the values it
// shares from here too (tools/house_check/one_home.py finds a copy). The window layer, which cannot
// include this, names the key codes and buttons it writes in platform/window/Window_Keys.h, and
// runner/input/Window_KeyCodes.cpp holds every one of them to the value here. Letters and digits have no constant: their code is the upper-case
// character ('A' is 65), as qn::KeyOf gives it.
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

// Where a built-in takes an instance: every instance (all) or none (noone). Self and other are the
// compiled function's own parameters.
#define QN_KIT_INSTANCE_KEYWORDS(X) X(all, -3) X(noone, -4)

// The buttons of mouse_check_button and kin: any, none, or one button.
#define QN_KIT_MOUSE_BUTTONS(X)                                                                       \
    X(mb_any, -1) X(mb_none, 0) X(mb_left, 1) X(mb_right, 2) X(mb_middle, 3) X(mb_side1, 4) X(mb_side2, 5)

// The alignments of draw_set_halign and draw_set_valign.
#define QN_KIT_TEXT_ALIGNMENTS(X) \
    X(fa_left, 0) X(fa_center, 1) X(fa_right, 2) X(fa_top, 0) X(fa_middle, 1) X(fa_bottom, 2)

// The blend modes of gpu_set_blendmode, then the blend factors of gpu_set_blendmode_ext.
#define QN_KIT_BLEND_MODES(X)                                                                          \
    X(bm_normal, 0) X(bm_add, 1) X(bm_max, 2) X(bm_subtract, 3) X(bm_zero, 1) X(bm_one, 2)              \
    X(bm_src_colour, 3) X(bm_inv_src_colour, 4) X(bm_src_alpha, 5) X(bm_inv_src_alpha, 6)               \
    X(bm_dest_alpha, 7) X(bm_inv_dest_alpha, 8) X(bm_dest_colour, 9) X(bm_inv_dest_colour, 10)          \
    X(bm_src_alpha_sat, 11)

// The buttons and axes of gamepad_button_check, gamepad_axis_value and kin.
#define QN_KIT_GAMEPAD_INPUTS(X)                                                                       \
    X(gp_face1, 32769) X(gp_face2, 32770) X(gp_face3, 32771) X(gp_face4, 32772) X(gp_shoulderl, 32773)   \
    X(gp_shoulderr, 32774) X(gp_shoulderlb, 32775) X(gp_shoulderrb, 32776) X(gp_select, 32777)           \
    X(gp_start, 32778) X(gp_stickl, 32779) X(gp_stickr, 32780) X(gp_padu, 32781) X(gp_padd, 32782)       \
    X(gp_padl, 32783) X(gp_padr, 32784) X(gp_axislh, 32785) X(gp_axislv, 32786) X(gp_axisrh, 32787)      \
    X(gp_axisrv, 32788)

// The sub-kinds of mouse events (kind 6): a button held over the instance, pressed or released
// over it, the pointer entering or leaving it, the same buttons anywhere (global), the wheel, and
// the two joysticks' directions and buttons.
#define QN_KIT_MOUSE_EVENTS(X)                                                                         \
    X(ev_left_button, 0) X(ev_right_button, 1) X(ev_middle_button, 2) X(ev_no_button, 3)                \
    X(ev_left_press, 4) X(ev_right_press, 5) X(ev_middle_press, 6) X(ev_left_release, 7)                \
    X(ev_right_release, 8) X(ev_middle_release, 9) X(ev_mouse_enter, 10) X(ev_mouse_leave, 11)          \
    X(ev_joystick1_left, 16) X(ev_joystick1_right, 17) X(ev_joystick1_up, 18) X(ev_joystick1_down, 19)  \
    X(ev_joystick1_button1, 21) X(ev_joystick1_button2, 22) X(ev_joystick1_button3, 23)                 \
    X(ev_joystick1_button4, 24) X(ev_joystick1_button5, 25) X(ev_joystick1_button6, 26)                 \
    X(ev_joystick1_button7, 27) X(ev_joystick1_button8, 28) X(ev_joystick2_left, 31)                    \
    X(ev_joystick2_right, 32) X(ev_joystick2_up, 33) X(ev_joystick2_down, 34) X(ev_joystick2_button1, 36) \
    X(ev_joystick2_button2, 37) X(ev_joystick2_button3, 38) X(ev_joystick2_button4, 39)                 \
    X(ev_joystick2_button5, 40) X(ev_joystick2_button6, 41) X(ev_joystick2_button7, 42)                 \
    X(ev_joystick2_button8, 43) X(ev_global_left_button, 50) X(ev_global_right_button, 51)              \
    X(ev_global_middle_button, 52) X(ev_global_left_press, 53) X(ev_global_right_press, 54)             \
    X(ev_global_middle_press, 55) X(ev_global_left_release, 56) X(ev_global_right_release, 57)          \
    X(ev_global_middle_release, 58) X(ev_mouse_wheel_up, 60) X(ev_mouse_wheel_down, 61)

namespace qn {

#define QN_KIT_CONSTANT_(name, value) inline constexpr double name = value;
QN_KIT_INSTANCE_KEYWORDS(QN_KIT_CONSTANT_)
QN_KIT_COLOURS(QN_KIT_CONSTANT_)
QN_KIT_KEYS(QN_KIT_CONSTANT_)
QN_KIT_MOUSE_BUTTONS(QN_KIT_CONSTANT_)
QN_KIT_TEXT_ALIGNMENTS(QN_KIT_CONSTANT_)
QN_KIT_BLEND_MODES(QN_KIT_CONSTANT_)
QN_KIT_GAMEPAD_INPUTS(QN_KIT_CONSTANT_)
QN_KIT_MOUSE_EVENTS(QN_KIT_CONSTANT_)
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
inline constexpr KitConstant KIT_INSTANCE_KEYWORD_ROWS[] = {QN_KIT_INSTANCE_KEYWORDS(QN_KIT_CONSTANT_ROW_)};
inline constexpr KitConstant KIT_COLOUR_ROWS[] = {QN_KIT_COLOURS(QN_KIT_CONSTANT_ROW_)};
inline constexpr KitConstant KIT_KEY_ROWS[] = {QN_KIT_KEYS(QN_KIT_CONSTANT_ROW_)};
inline constexpr KitConstant KIT_MOUSE_BUTTON_ROWS[] = {QN_KIT_MOUSE_BUTTONS(QN_KIT_CONSTANT_ROW_)};
inline constexpr KitConstant KIT_TEXT_ALIGNMENT_ROWS[] = {QN_KIT_TEXT_ALIGNMENTS(QN_KIT_CONSTANT_ROW_)};
inline constexpr KitConstant KIT_BLEND_MODE_ROWS[] = {QN_KIT_BLEND_MODES(QN_KIT_CONSTANT_ROW_)};
inline constexpr KitConstant KIT_GAMEPAD_INPUT_ROWS[] = {QN_KIT_GAMEPAD_INPUTS(QN_KIT_CONSTANT_ROW_)};
inline constexpr KitConstant KIT_MOUSE_EVENT_ROWS[] = {QN_KIT_MOUSE_EVENTS(QN_KIT_CONSTANT_ROW_)};
#undef QN_KIT_CONSTANT_ROW_
}  // namespace detail

// Every constant of each list above, in the order written.
inline constexpr std::span<const KitConstant> KitInstanceKeywords() { return detail::KIT_INSTANCE_KEYWORD_ROWS; }
inline constexpr std::span<const KitConstant> KitColours() { return detail::KIT_COLOUR_ROWS; }
inline constexpr std::span<const KitConstant> KitKeys() { return detail::KIT_KEY_ROWS; }
inline constexpr std::span<const KitConstant> KitMouseButtons() { return detail::KIT_MOUSE_BUTTON_ROWS; }
inline constexpr std::span<const KitConstant> KitTextAlignments() { return detail::KIT_TEXT_ALIGNMENT_ROWS; }
inline constexpr std::span<const KitConstant> KitBlendModes() { return detail::KIT_BLEND_MODE_ROWS; }
inline constexpr std::span<const KitConstant> KitGamepadInputs() { return detail::KIT_GAMEPAD_INPUT_ROWS; }
inline constexpr std::span<const KitConstant> KitMouseEvents() { return detail::KIT_MOUSE_EVENT_ROWS; }

}  // namespace qn
