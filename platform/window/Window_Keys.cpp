/*
 * Translates SDL keycodes into the virtual-key numbers that window events carry, paired with a
 * flag that separates keys sharing one number. Contiguous runs are mapped by offset, and
 * everything else goes through a switch. The mapping keeps no state, so the same keycode gives the
 * same result on every call.
 */
#include "platform/window/Window_Keys.h"

#include <SDL2/SDL_keycode.h>

namespace window {

// The second value is true for keypad Enter and the right-hand shift, control and alt, which
// otherwise return the same number as their main or left-hand twins.
KeyCode VirtualKeyFromSDL(int32_t k) {
    // SDL numbers letters by their lower-case ASCII codes, virtual keys by upper case: SDLK_c is
    // 99, so 99 - 97 + 65 gives 67, 'C'.
    if (k >= SDLK_a && k <= SDLK_z) return {k - SDLK_a + 'A', false};
    if (k >= SDLK_0 && k <= SDLK_9) return {k, false};
    if (k >= SDLK_F1 && k <= SDLK_F12) return {vk_f1 + (k - SDLK_F1), false};
    // SDL's F13 does not follow directly on F12, so one range over F1-F24 would give wrong
    // offsets.
    if (k >= SDLK_F13 && k <= SDLK_F24) return {vk_f13 + (k - SDLK_F13), false};
    // SDL places keypad 0 after keypad 9, so the run starts at 1 and zero has its own case below.
    // The offset needs vk_numpad1 to vk_numpad9 to be consecutive.
    if (k >= SDLK_KP_1 && k <= SDLK_KP_9) return {vk_numpad1 + (k - SDLK_KP_1), false};
    switch (k) {
        case SDLK_BACKSPACE: return {vk_backspace, false};
        case SDLK_TAB: return {vk_tab, false};
        case SDLK_RETURN: return {vk_enter, false};
        case SDLK_KP_ENTER: return {vk_enter, true};
        case SDLK_LSHIFT: return {vk_shift, false};
        case SDLK_RSHIFT: return {vk_shift, true};
        case SDLK_LCTRL: return {vk_control, false};
        case SDLK_RCTRL: return {vk_control, true};
        case SDLK_LALT: return {vk_alt, false};
        case SDLK_RALT: return {vk_alt, true};
        case SDLK_PAUSE: return {vk_pause, false};
        case SDLK_CAPSLOCK: return {vk_capslock, false};
        case SDLK_ESCAPE: return {vk_escape, false};
        case SDLK_SPACE: return {vk_space, false};
        case SDLK_PAGEUP: return {vk_pageup, false};
        case SDLK_PAGEDOWN: return {vk_pagedown, false};
        case SDLK_END: return {vk_end, false};
        case SDLK_HOME: return {vk_home, false};
        case SDLK_LEFT: return {vk_left, false};
        case SDLK_UP: return {vk_up, false};
        case SDLK_RIGHT: return {vk_right, false};
        case SDLK_DOWN: return {vk_down, false};
        case SDLK_PRINTSCREEN: return {vk_printscreen, false};
        case SDLK_INSERT: return {vk_insert, false};
        case SDLK_DELETE: return {vk_delete, false};
        // Unlike shift, control and alt, the two GUI keys have separate numbers, so the flag stays
        // false.
        case SDLK_LGUI: return {vk_lsystem, false};
        case SDLK_RGUI: return {vk_rsystem, false};
        case SDLK_APPLICATION: return {vk_menu, false};
        case SDLK_KP_0: return {vk_numpad0, false};
        case SDLK_KP_MULTIPLY: return {vk_multiply, false};
        case SDLK_KP_PLUS: return {vk_add, false};
        case SDLK_KP_MINUS: return {vk_subtract, false};
        case SDLK_KP_PERIOD: return {vk_decimal, false};
        case SDLK_KP_DIVIDE: return {vk_divide, false};
        case SDLK_NUMLOCKCLEAR: return {vk_numlock, false};
        case SDLK_SCROLLLOCK: return {vk_scrolllock, false};
        case SDLK_SEMICOLON: return {vk_semicolon, false};
        case SDLK_EQUALS: return {vk_equals, false};
        case SDLK_COMMA: return {vk_comma, false};
        case SDLK_MINUS: return {vk_minus, false};
        case SDLK_PERIOD: return {vk_period, false};
        case SDLK_SLASH: return {vk_slash, false};
        case SDLK_BACKQUOTE: return {vk_backquote, false};
        case SDLK_LEFTBRACKET: return {vk_leftbracket, false};
        case SDLK_BACKSLASH: return {vk_backslash, false};
        case SDLK_RIGHTBRACKET: return {vk_rightbracket, false};
        case SDLK_QUOTE: return {vk_quote, false};
        // Keycodes without a mapping, such as accented letters on some layouts, end here, so
        // callers must expect vk_nokey.
        default: return {vk_nokey, false};
    }
}

}  // namespace window
