// The keys held right now, kept from the key events as they come; shared by both back ends.
// Private to platform/window.
#pragma once

#include <cstdint>

#include "platform/window/Window.h"
#include "platform/window/Window_Keys.h"

namespace window {

// Shift, control and alt are stored by side and joined again when asked for: a vk_shift (16) event
// with extended set marks 161, and Down(16) holds while 160 or 161 does. Releasing one side thus
// leaves the other held.
class PhysicalKeys {
public:
    void Apply(const Event& e) {
        if (e.kind != EventKind::KeyDown && e.kind != EventKind::KeyUp) return;
        // Keeps the index inside m_down; 0 is vk_nokey.
        if (e.code <= 0 || e.code > 255) return;
        const bool down = e.kind == EventKind::KeyDown;
        m_down[Side(e)] = down;
    }
    bool Down(int32_t key) const {
        switch (key) {
            case vk_shift: return m_down[vk_lshift] || m_down[vk_rshift];
            case vk_control: return m_down[vk_lcontrol] || m_down[vk_rcontrol];
            case vk_alt: return m_down[vk_lalt] || m_down[vk_ralt];
            default: return key > 0 && key < 256 && m_down[key];
        }
    }
    // For when key-ups may no longer arrive, as when the SDL window loses focus.
    void Clear() {
        for (bool& d : m_down) d = false;
    }

private:
    static int32_t Side(const Event& e) {
        switch (e.code) {
            case vk_shift: return e.extended ? vk_rshift : vk_lshift;
            case vk_control: return e.extended ? vk_rcontrol : vk_lcontrol;
            case vk_alt: return e.extended ? vk_ralt : vk_lalt;
            default: return e.code;
        }
    }
    bool m_down[256] = {};
};

}  // namespace window
