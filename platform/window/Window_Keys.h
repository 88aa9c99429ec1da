// SDL key codes to the virtual-key numbers 0-255 the runner's key state is indexed by (letters
// 65-90, digits 48-57, F1 112, arrows 37-40, keypad digits 96-105 ...). Keys with no number
// answer 0 and are dropped.
#pragma once

#include <cstdint>

namespace window {

constexpr int32_t VK_SHIFT = 16, VK_CONTROL = 17, VK_ALT = 18, VK_RETURN = 13, VK_F4 = 115;
constexpr int32_t VK_LEFT_SHIFT = 160, VK_RIGHT_SHIFT = 161, VK_LEFT_CONTROL = 162, VK_RIGHT_CONTROL = 163,
                  VK_LEFT_ALT = 164, VK_RIGHT_ALT = 165;

struct KeyCode {
    int32_t virtualKey;  // 0: no number for this key
    bool rightSide;      // the right-hand shift, control or alt, or the keypad's Enter
};
KeyCode VirtualKeyFromSDL(int32_t sdlKeycode);

}  // namespace window
