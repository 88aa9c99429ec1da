// The SDL2 window. Made with SDL_WINDOW_OPENGL so that the GPU layer can put its context on this
// same window (NativeHandle). SDL's own events are translated here into the runner's: key codes
// through Window_Keys, text input into UTF-16 code units (with the control characters Windows
// also sends as characters: backspace, tab, enter, escape), SDL's button numbering into ours.
// SDL itself is opened only once a display may exist (Window_SDL_Library.h).

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>
#include <utility>

#include <unistd.h>

#include "platform/window/Window.h"
#include "platform/window/Window_Keys.h"
#include "platform/window/Window_Physical.h"
#include "platform/window/Window_SDL_Library.h"

namespace window {
namespace {

std::string SDLFailure(const SDLLibrary& sdl, const char* call) { return std::string(call) + " failed: " + sdl.GetError(); }

// Without a display SDL falls back to drivers that show nothing; our own stand-in serves then.
bool ShowsNothing(const SDLLibrary& sdl) {
    const char* driver = sdl.GetCurrentVideoDriver();
    return driver == nullptr || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
}

// The variable's value when it is set and not empty, else null.
const char* Named(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

// The reason, by the environment alone, that no display can be found; empty when one may be.
// SDL's video start loads libraries, which waits on any other thread loading a driver, so it is
// not started for nothing.
std::string NoDisplayReason() {
    if (const char* driver = Named("SDL_VIDEODRIVER")) {
        if (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0)
            return std::string("no display (SDL video driver ") + driver + ")";
        return {};
    }
    if (Named("DISPLAY") != nullptr || Named("WAYLAND_DISPLAY") != nullptr) return {};
    // Without a desktop SDL can still show a window straight on the graphics card.
    if (access("/dev/dri", F_OK) == 0) return {};
    return "no display (no X11 or Wayland display named, no graphics card)";
}

// The drivers of the desktops the environment names ("x11", "wayland", "wayland,x11"), or null.
// Asked for by name, SDL fails with its reason when the named desktop cannot be reached, where
// left to choose it would quietly go on to a driver that shows nothing.
const char* NamedDesktopDrivers() {
    const bool x11 = Named("DISPLAY") != nullptr, wayland = Named("WAYLAND_DISPLAY") != nullptr;
    if (Named("SDL_VIDEODRIVER") != nullptr) return nullptr;  // the user's choice stands
    return x11 && wayland ? "wayland,x11" : x11 ? "x11" : wayland ? "wayland" : nullptr;
}

// Opens SDL and starts its video; null with the reason when there is no display to show a window
// on or SDL cannot be opened. SDL is not even opened when the environment names no display.
const SDLLibrary* StartVideo(uint32_t subsystems, std::string* error) {
    if (std::string reason = NoDisplayReason(); !reason.empty()) {
        *error = std::move(reason);
        return nullptr;
    }
    const SDLLibrary* sdl = OpenSDL(error);
    if (sdl == nullptr) return nullptr;
    if (const char* drivers = NamedDesktopDrivers()) sdl->SetHint(SDL_HINT_VIDEODRIVER, drivers);
    if (sdl->InitSubSystem(subsystems) != 0) {
        *error = SDLFailure(*sdl, "SDL_InitSubSystem");
        return nullptr;
    }
    if (ShowsNothing(*sdl)) {
        const char* driver = sdl->GetCurrentVideoDriver();
        *error = std::string("no display (SDL video driver ") + (driver != nullptr ? driver : "none") + ")";
        sdl->QuitSubSystem(subsystems);
        return nullptr;
    }
    return sdl;
}

int32_t ButtonFromSDL(uint8_t button) {
    switch (button) {
        case SDL_BUTTON_LEFT: return mb_left;
        case SDL_BUTTON_RIGHT: return mb_right;
        case SDL_BUTTON_MIDDLE: return mb_middle;
        case SDL_BUTTON_X1: return mb_side1;
        case SDL_BUTTON_X2: return mb_side2;
        default: return 0;
    }
}

// The control characters a key also types.
int32_t CharOfKey(int32_t virtualKey) {
    switch (virtualKey) {
        case vk_backspace: case vk_tab: case vk_enter: case vk_escape: return virtualKey;
        default: return 0;
    }
}

// SDL's system cursor for each shape; SDL has no up arrow and no help cursor, which show as the
// arrow.
SDL_SystemCursor SystemCursorOf(CursorShape shape) {
    switch (shape) {
        case CursorShape::Cross: return SDL_SYSTEM_CURSOR_CROSSHAIR;
        case CursorShape::IBeam: return SDL_SYSTEM_CURSOR_IBEAM;
        case CursorShape::SizeNESW: return SDL_SYSTEM_CURSOR_SIZENESW;
        case CursorShape::SizeNS: return SDL_SYSTEM_CURSOR_SIZENS;
        case CursorShape::SizeNWSE: return SDL_SYSTEM_CURSOR_SIZENWSE;
        case CursorShape::SizeWE: return SDL_SYSTEM_CURSOR_SIZEWE;
        case CursorShape::Wait: return SDL_SYSTEM_CURSOR_WAIT;
        case CursorShape::Hand: return SDL_SYSTEM_CURSOR_HAND;
        case CursorShape::No: return SDL_SYSTEM_CURSOR_NO;
        case CursorShape::ArrowWait: return SDL_SYSTEM_CURSOR_WAITARROW;
        case CursorShape::SizeAll: return SDL_SYSTEM_CURSOR_SIZEALL;
        default: return SDL_SYSTEM_CURSOR_ARROW;
    }
}

class SDLWindow : public Window {
public:
    SDLWindow(const SDLLibrary& sdl, SDL_Window* window, bool fullscreen, CursorShape cursor)
        : m_sdl(sdl), m_window(window), m_fullscreen(fullscreen) {
        WatchForDisplayLoss(m_sdl, m_window);
        m_sdl.StartTextInput();
        SetCursor(cursor);
    }
    // On a lost display the window is left as it is: closing it would wait for the display's
    // answer, which never comes.
    ~SDLWindow() override {
        if (DisplayLost()) return;
        m_sdl.StopTextInput();
        m_sdl.DestroyWindow(m_window);
        for (SDL_Cursor* c : m_cursors)
            if (c != nullptr) m_sdl.FreeCursor(c);
    }

    // A lost display ends the event stream with a Close, as the user's closing the window would.
    bool PollEvent(Event* out) override {
        SDL_Event e;
        while (m_queue.empty() && !DisplayLost() && m_sdl.PollEvent(&e)) Translate(e);
        if (DisplayLost() && !m_lossSent) {
            m_lossSent = true;
            m_queue.push_back(Event{EventKind::Close});
        }
        if (m_queue.empty()) return false;
        *out = m_queue.front();
        m_queue.pop_front();
        return true;
    }
    void Inject(const Event& event) override {
        m_keys.Apply(event);
        m_queue.push_back(event);
    }
    void ClientSize(int32_t* width, int32_t* height) const override { m_sdl.GetWindowSize(m_window, width, height); }
    ScreenInfo Screen() const override {
        ScreenInfo info;
        SDL_DisplayMode mode;
        const int index = m_sdl.GetWindowDisplayIndex(m_window);
        if (m_sdl.GetDesktopDisplayMode(index < 0 ? 0 : index, &mode) == 0) {
            info.width = mode.w;
            info.height = mode.h;
            if (mode.refresh_rate > 0) info.refreshHz = float(mode.refresh_rate);
        }
        float horizontal = 0, vertical = 0;
        if (m_sdl.GetDisplayDPI(index < 0 ? 0 : index, nullptr, &horizontal, &vertical) == 0)
            info.dpiX = horizontal, info.dpiY = vertical;
        return info;
    }
    bool KeyDownNow(int32_t key) const override { return m_keys.Down(key); }
    void CursorScreenPosition(int32_t* x, int32_t* y) const override { m_sdl.GetGlobalMouseState(x, y); }
    bool NumLockOn() const override { return (m_sdl.GetModState() & KMOD_NUM) != 0; }
    void ToggleNumLock() override { m_sdl.SetModState(SDL_Keymod(m_sdl.GetModState() ^ KMOD_NUM)); }
    void SetTitle(const char* title) override { m_sdl.SetWindowTitle(m_window, title != nullptr ? title : ""); }
    void Raise() override { m_sdl.RaiseWindow(m_window); }
    // Calls that wait on the display's answer (a window mapped, a size or a mode taken, the
    // clipboard's owner, a box's button) are not made once it has gone.
    void Show() override {
        if (!DisplayLost()) m_sdl.ShowWindow(m_window);
        int32_t w = 0, h = 0;
        ClientSize(&w, &h);
        m_queue.push_back(Event{EventKind::Resized, 0, w, h});
    }
    // The system cursors are made when first shown and kept until the window goes.
    void SetCursor(CursorShape shape) override {
        m_cursor = shape;
        if (shape == CursorShape::None) {
            m_sdl.ShowCursor(SDL_DISABLE);
            return;
        }
        SDL_Cursor*& made = m_cursors[size_t(shape)];
        if (made == nullptr) made = m_sdl.CreateSystemCursor(SystemCursorOf(shape));
        if (made != nullptr) m_sdl.SetCursor(made);
        m_sdl.ShowCursor(SDL_ENABLE);
    }
    CursorShape Cursor() const override { return m_cursor; }
    void CaptureMouse(bool on) override { m_sdl.CaptureMouse(on ? SDL_TRUE : SDL_FALSE); }
    void SetFullscreen(bool on) override {
        if (!DisplayLost() && m_sdl.SetWindowFullscreen(m_window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0) m_fullscreen = on;
    }
    bool IsFullscreen() const override { return m_fullscreen; }
    void SetClientSize(int32_t width, int32_t height) override {
        if (!DisplayLost() && !m_fullscreen && width > 0 && height > 0) m_sdl.SetWindowSize(m_window, width, height);
    }
    void ClientPosition(int32_t* x, int32_t* y) const override { m_sdl.GetWindowPosition(m_window, x, y); }
    void SetClientPosition(int32_t x, int32_t y) override {
        if (!DisplayLost() && !m_fullscreen) m_sdl.SetWindowPosition(m_window, x, y);
    }
    void SetSizeLimits(int32_t minWidth, int32_t minHeight, int32_t maxWidth, int32_t maxHeight) override {
        m_sdl.SetWindowMinimumSize(m_window, std::max(minWidth, 0), std::max(minHeight, 0));
        // SDL reads 0 as "no limit" for the maximum as well.
        m_sdl.SetWindowMaximumSize(m_window, std::max(maxWidth, 0), std::max(maxHeight, 0));
    }
    void WarpMouse(int32_t x, int32_t y) override { m_sdl.WarpMouseInWindow(m_window, x, y); }
    void WarpMouseGlobal(int32_t x, int32_t y) override { m_sdl.WarpMouseGlobal(x, y); }
    bool HasClipboardText() const override { return !DisplayLost() && m_sdl.HasClipboardText() == SDL_TRUE; }
    std::string ClipboardText() const override {
        if (DisplayLost()) return {};
        char* text = m_sdl.GetClipboardText();
        std::string out = text != nullptr ? text : "";
        if (text != nullptr) m_sdl.free(text);
        return out;
    }
    void SetClipboardText(const char* text) override { m_sdl.SetClipboardText(text != nullptr ? text : ""); }
    void* NativeHandle() const override { return m_window; }
    const char* BackendName() const override { return "sdl"; }
    int32_t AskChoice(const char* title, const char* text, const char* const* buttons, int32_t count) override {
        if (DisplayLost()) return -1;
        std::vector<SDL_MessageBoxButtonData> data;
        for (int32_t i = 0; i < count; ++i) data.push_back(SDL_MessageBoxButtonData{0, int(i), buttons[i]});
        const SDL_MessageBoxData box{SDL_MESSAGEBOX_ERROR, m_window, title != nullptr ? title : "",
                                     text != nullptr ? text : "", int(data.size()), data.data(), nullptr};
        int chosen = -1;
        return m_sdl.ShowMessageBox(&box, &chosen) == 0 ? int32_t(chosen) : -1;
    }

private:
    void Push(const Event& event) { Inject(event); }

    void Key(const SDL_KeyboardEvent& k, bool down) {
        const KeyCode code = VirtualKeyFromSDL(k.keysym.sym);
        if (code.virtualKey == 0) return;
        Event e{down ? EventKind::KeyDown : EventKind::KeyUp, code.virtualKey};
        e.repeat = k.repeat != 0;
        e.extended = code.rightSide;
        e.alt = (k.keysym.mod & KMOD_ALT) != 0;
        Push(e);
        if (down && CharOfKey(code.virtualKey) != 0) Push(Event{EventKind::Char, CharOfKey(code.virtualKey)});
    }

    void Text(const char* utf8) {
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8); *p != 0;) {
            uint32_t c = *p++;
            int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
            c &= extra == 3 ? 0x07 : extra == 2 ? 0x0F : extra == 1 ? 0x1F : 0x7F;
            for (; extra > 0 && (*p & 0xC0) == 0x80; --extra) c = (c << 6) | (*p++ & 0x3F);
            if (c >= 0x10000) {
                c -= 0x10000;
                Push(Event{EventKind::Char, int32_t(0xD800 + (c >> 10))});
                Push(Event{EventKind::Char, int32_t(0xDC00 + (c & 0x3FF))});
            } else {
                Push(Event{EventKind::Char, int32_t(c)});
            }
        }
    }

    // The first finger down acts as the mouse's first button, as the system promotes its primary
    // touch to mouse messages (SDL's own copies of those are dropped above), so it is device 0;
    // the fingers that join it are touch pointers.
    void Finger(const SDL_TouchFingerEvent& f, EventKind kind) {
        int32_t w = 0, h = 0;
        ClientSize(&w, &h);
        const int32_t x = int32_t(f.x * float(w)), y = int32_t(f.y * float(h));
        if (kind == EventKind::PointerDown && !m_primaryDown) {
            m_primaryDown = true;
            m_primaryFinger = f.fingerId;
        }
        if (m_primaryDown && f.fingerId == m_primaryFinger) {
            Push(Event{EventKind::MouseMove, 0, x, y});
            if (kind == EventKind::PointerDown) Push(Event{EventKind::ButtonDown, mb_left, x, y});
            if (kind == EventKind::PointerUp) {
                Push(Event{EventKind::ButtonUp, mb_left, x, y});
                m_primaryDown = false;
            }
            return;
        }
        // Pointer ids are 16 bits, as the system's pointer messages give them.
        Push(Event{kind, int32_t(f.fingerId & 0xFFFF), x, y});
    }

    void Translate(const SDL_Event& e) {
        switch (e.type) {
            case SDL_QUIT: Push(Event{EventKind::Close}); break;
            case SDL_KEYDOWN: Key(e.key, true); break;
            case SDL_KEYUP: Key(e.key, false); break;
            case SDL_TEXTINPUT: Text(e.text.text); break;
            case SDL_MOUSEMOTION:
                if (e.motion.which != SDL_TOUCH_MOUSEID) Push(Event{EventKind::MouseMove, 0, e.motion.x, e.motion.y});
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                if (e.button.which == SDL_TOUCH_MOUSEID || ButtonFromSDL(e.button.button) == 0) break;
                Push(Event{e.type == SDL_MOUSEBUTTONDOWN ? EventKind::ButtonDown : EventKind::ButtonUp,
                           ButtonFromSDL(e.button.button), e.button.x, e.button.y});
                break;
            case SDL_MOUSEWHEEL:
                if (e.wheel.y != 0) Push(Event{EventKind::Wheel, e.wheel.y * 120});
                break;
            case SDL_FINGERDOWN: Finger(e.tfinger, EventKind::PointerDown); break;
            case SDL_FINGERMOTION: Finger(e.tfinger, EventKind::PointerMove); break;
            case SDL_FINGERUP: Finger(e.tfinger, EventKind::PointerUp); break;
            case SDL_CONTROLLERDEVICEADDED:
            case SDL_CONTROLLERDEVICEREMOVED:
            case SDL_JOYDEVICEADDED:
            case SDL_JOYDEVICEREMOVED: Push(Event{EventKind::DevicesChanged}); break;
            case SDL_WINDOWEVENT: WindowEvent(e.window); break;
            default: break;
        }
    }

    void WindowEvent(const SDL_WindowEvent& w) {
        switch (w.event) {
            case SDL_WINDOWEVENT_CLOSE: Push(Event{EventKind::Close}); break;
            case SDL_WINDOWEVENT_SIZE_CHANGED: Push(Event{EventKind::Resized, 0, w.data1, w.data2}); break;
            case SDL_WINDOWEVENT_FOCUS_GAINED: Push(Event{EventKind::FocusGained}); break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                m_keys.Clear();
                Push(Event{EventKind::FocusLost});
                break;
            default: break;
        }
    }

    const SDLLibrary& m_sdl;
    SDL_Window* m_window;
    std::deque<Event> m_queue;
    PhysicalKeys m_keys;
    bool m_primaryDown = false;
    SDL_FingerID m_primaryFinger = 0;
    bool m_fullscreen;
    bool m_lossSent = false;
    CursorShape m_cursor = CursorShape::Arrow;
    SDL_Cursor* m_cursors[CURSOR_SHAPE_COUNT] = {};
};

}  // namespace

bool ExpectsNoDisplay() { return !NoDisplayReason().empty(); }

std::string NamedDisplay() {
    for (const char* variable : {"SDL_VIDEODRIVER", "WAYLAND_DISPLAY", "DISPLAY"}) {
        const char* value = Named(variable);
        if (value == nullptr) continue;
        if (std::strcmp(variable, "SDL_VIDEODRIVER") == 0 && (std::strcmp(value, "dummy") == 0 || std::strcmp(value, "offscreen") == 0))
            return "";
        return std::string(variable) + "=" + value;
    }
    return "";
}

// The screen is asked for just before the window is made. Starting SDL's video connects to the
// display and reads the input method's tables, a good part of a start: the start made for the
// question is kept for the window that follows, which takes it over.
const SDLLibrary* g_heldVideo = nullptr;

bool QueryScreen(ScreenInfo* info) {
    std::string error;
    if (g_heldVideo == nullptr) g_heldVideo = StartVideo(SDL_INIT_VIDEO, &error);
    const SDLLibrary* sdl = g_heldVideo;
    if (sdl == nullptr) return false;
    SDL_DisplayMode mode;
    const bool known = sdl->GetDesktopDisplayMode(0, &mode) == 0;
    if (known) {
        info->width = mode.w;
        info->height = mode.h;
        if (mode.refresh_rate > 0) info->refreshHz = float(mode.refresh_rate);
    }
    return known;
}

std::unique_ptr<Window> CreateSDLWindow(const WindowDesc& desc, std::string* error) {
    const SDLLibrary* sdl = StartVideo(SDL_INIT_VIDEO | SDL_INIT_EVENTS, error);
    // The window's own start counts now; the question's ends without closing the display.
    if (g_heldVideo != nullptr) g_heldVideo->QuitSubSystem(SDL_INIT_VIDEO);
    g_heldVideo = nullptr;
    if (sdl == nullptr) return nullptr;
    uint32_t flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    if (desc.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (desc.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (desc.borderless) flags |= SDL_WINDOW_BORDERLESS;
    // The GPU layer draws frames straight into the window's framebuffer, depth and stencil
    // included; X11 picks the window's visual now, from these.
    sdl->GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    sdl->GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    sdl->GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_Window* window = sdl->CreateWindow(desc.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          desc.width, desc.height, flags);
    if (window == nullptr) {
        *error = SDLFailure(*sdl, "SDL_CreateWindow");
        sdl->QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return nullptr;
    }
    return std::make_unique<SDLWindow>(*sdl, window, desc.fullscreen,
                                       desc.showCursor ? CursorShape::Arrow : CursorShape::None);
}

}  // namespace window
