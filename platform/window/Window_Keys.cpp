#include "platform/window/Window_Keys.h"

#include <SDL2/SDL_keycode.h>

namespace window {

KeyCode VirtualKeyFromSDL(int32_t k) {
    if (k >= SDLK_a && k <= SDLK_z) return {k - SDLK_a + 'A', false};
    if (k >= SDLK_0 && k <= SDLK_9) return {k, false};
    if (k >= SDLK_F1 && k <= SDLK_F12) return {112 + (k - SDLK_F1), false};
    if (k >= SDLK_F13 && k <= SDLK_F24) return {124 + (k - SDLK_F13), false};
    if (k >= SDLK_KP_1 && k <= SDLK_KP_9) return {97 + (k - SDLK_KP_1), false};
    switch (k) {
        case SDLK_BACKSPACE: return {8, false};
        case SDLK_TAB: return {9, false};
        case SDLK_RETURN: return {VK_RETURN, false};
        case SDLK_KP_ENTER: return {VK_RETURN, true};
        case SDLK_LSHIFT: return {VK_SHIFT, false};
        case SDLK_RSHIFT: return {VK_SHIFT, true};
        case SDLK_LCTRL: return {VK_CONTROL, false};
        case SDLK_RCTRL: return {VK_CONTROL, true};
        case SDLK_LALT: return {VK_ALT, false};
        case SDLK_RALT: return {VK_ALT, true};
        case SDLK_PAUSE: return {19, false};
        case SDLK_CAPSLOCK: return {20, false};
        case SDLK_ESCAPE: return {27, false};
        case SDLK_SPACE: return {32, false};
        case SDLK_PAGEUP: return {33, false};
        case SDLK_PAGEDOWN: return {34, false};
        case SDLK_END: return {35, false};
        case SDLK_HOME: return {36, false};
        case SDLK_LEFT: return {37, false};
        case SDLK_UP: return {38, false};
        case SDLK_RIGHT: return {39, false};
        case SDLK_DOWN: return {40, false};
        case SDLK_PRINTSCREEN: return {44, false};
        case SDLK_INSERT: return {45, false};
        case SDLK_DELETE: return {46, false};
        case SDLK_LGUI: return {91, false};
        case SDLK_RGUI: return {92, false};
        case SDLK_APPLICATION: return {93, false};
        case SDLK_KP_0: return {96, false};
        case SDLK_KP_MULTIPLY: return {106, false};
        case SDLK_KP_PLUS: return {107, false};
        case SDLK_KP_MINUS: return {109, false};
        case SDLK_KP_PERIOD: return {110, false};
        case SDLK_KP_DIVIDE: return {111, false};
        case SDLK_NUMLOCKCLEAR: return {144, false};
        case SDLK_SCROLLLOCK: return {145, false};
        case SDLK_SEMICOLON: return {186, false};
        case SDLK_EQUALS: return {187, false};
        case SDLK_COMMA: return {188, false};
        case SDLK_MINUS: return {189, false};
        case SDLK_PERIOD: return {190, false};
        case SDLK_SLASH: return {191, false};
        case SDLK_BACKQUOTE: return {192, false};
        case SDLK_LEFTBRACKET: return {219, false};
        case SDLK_BACKSLASH: return {220, false};
        case SDLK_RIGHTBRACKET: return {221, false};
        case SDLK_QUOTE: return {222, false};
        default: return {0, false};
    }
}

}  // namespace window
