// The keys held right now, kept from the key events as they come; shared by both back ends.
// Private to platform/window.
#pragma once

#include <cstdint>

#include "platform/window/Window.h"
#include "platform/window/Window_Keys.h"

namespace window {

class PhysicalKeys {
public:
    void Apply(const Event& e) {
        if (e.kind != EventKind::KeyDown && e.kind != EventKind::KeyUp) return;
        if (e.code <= 0 || e.code > 255) return;
        const bool down = e.kind == EventKind::KeyDown;
        m_down[Side(e)] = down;
    }
    bool Down(int32_t key) const {
        switch (key) {
            case VK_SHIFT: return m_down[VK_LEFT_SHIFT] || m_down[VK_RIGHT_SHIFT];
            case VK_CONTROL: return m_down[VK_LEFT_CONTROL] || m_down[VK_RIGHT_CONTROL];
            case VK_ALT: return m_down[VK_LEFT_ALT] || m_down[VK_RIGHT_ALT];
            default: return key > 0 && key < 256 && m_down[key];
        }
    }
    void Clear() {
        for (bool& d : m_down) d = false;
    }

private:
    static int32_t Side(const Event& e) {
        switch (e.code) {
            case VK_SHIFT: return e.extended ? VK_RIGHT_SHIFT : VK_LEFT_SHIFT;
            case VK_CONTROL: return e.extended ? VK_RIGHT_CONTROL : VK_LEFT_CONTROL;
            case VK_ALT: return e.extended ? VK_RIGHT_ALT : VK_LEFT_ALT;
            default: return e.code;
        }
    }
    bool m_down[256] = {};
};

}  // namespace window
