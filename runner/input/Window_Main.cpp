#include "runner/input/Window_Main.h"

#include <cmath>
#include <string>

#include "runner/input/IO_Main.h"
#include "runner/input/Window_Geometry.h"
#include "runner/input/IO_Pause.h"
#include "runner/input/IO_System.h"
#include "runner/input/Window_Messages.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/support/Support_Signals.h"

namespace {

struct WindowState {
    std::unique_ptr<window::Window> window;
    uint32_t flags = 0;
    bool focus = true;
    int32_t captureCount = 0;
    bool firstSize = true;
    bool closed = false;
    bool allowFullscreenSwitch = true;
    bool showCursor = true;  // the options chunk's show-cursor option
    window::CursorShape cursor = window::CursorShape::Arrow;  // shown while the option is on
};
WindowState g_window;
DisplayReset g_reset;

bool KeyDownNow(int32_t key) { return g_window.window != nullptr && g_window.window->KeyDownNow(key); }
void CursorPosition(int32_t* x, int32_t* y) {
    if (g_window.window != nullptr) g_window.window->CursorScreenPosition(x, y);
    else *x = *y = 0;
}
bool NumLockOn() { return g_window.window != nullptr && g_window.window->NumLockOn(); }
void ToggleNumLock() {
    if (g_window.window != nullptr) g_window.window->ToggleNumLock();
}
void SendKey(int32_t key, bool down) {
    if (g_window.window == nullptr || key <= 0 || key > 255) return;
    g_window.window->Inject(window::Event{down ? window::EventKind::KeyDown : window::EventKind::KeyUp, key});
}

// Alt and control also go down as their left or right side; shift's sides are read by the latch.
void KeyDown(const window::Event& e) {
    const int32_t side = e.extended ? 1 : 0;
    if (e.code == window::vk_alt) {
        IO_OnKeyDown(window::vk_alt, e.repeat);
        IO_OnKeyDown(window::vk_lalt + side, e.repeat);
    } else if (e.code == window::vk_control) {
        IO_OnKeyDown(window::vk_control, e.repeat);
        IO_OnKeyDown(window::vk_lcontrol + side, e.repeat);
    } else {
        IO_OnKeyDown(e.code, e.repeat);
    }
}

void KeyUp(const window::Event& e) {
    const int32_t side = e.extended ? 1 : 0;
    if (e.code == window::vk_alt) {
        IO_OnKeyUp(window::vk_alt);
        IO_OnKeyUp(window::vk_lalt + side);
    } else if (e.code == window::vk_control) {
        IO_OnKeyUp(window::vk_control);
        IO_OnKeyUp(window::vk_lcontrol + side);
    } else {
        IO_OnKeyUp(e.code);
    }
}

// The game-end line names the code the process ends with, as game_end's does.
constexpr int32_t WINDOW_CLOSED_EXIT_CODE = 254;

void Close() {
    if (g_window.closed) return;
    g_window.closed = true;
    MainConsole->Printf("###game_end###%d\n", WINDOW_CLOSED_EXIT_CODE);
    Runtime_Hooks().setExitCode(WINDOW_CLOSED_EXIT_CODE);
    Run_PostQuit();
}

void Resized(int32_t width, int32_t height) {
    if (g_window.window != nullptr && g_window.window->IsFullscreen()) return;
    if (g_reset.resetting) return;
    // The first size comes when the window is shown: nothing has changed yet.
    if (g_window.firstSize) {
        g_window.firstSize = false;
        return;
    }
    if (g_reset.countdown > 0) return;
    g_reset.windowResized = true;
    const bool sized = width != 0 && height != 0;
    g_reset.pendingWidth = sized ? width : -1;
    g_reset.pendingHeight = sized ? height : -1;
    g_reset.countdown = DISPLAY_RESET_FRAMES;
}

void FocusChanged(bool focus) {
    IO_ClearKeys();
    IO_ClearMouseDevice(0);
    g_window.focus = focus;
    // The focus went to another application: the game hears of it as a pause event.
    if (!focus) PauseEvent_Register();
}

void Capture(int32_t change) {
    g_window.captureCount += change;
    if (change > 0 && g_window.captureCount == 1 && g_window.window) g_window.window->CaptureMouse(true);
    if (change < 0 && g_window.captureCount <= 0) {
        g_window.captureCount = 0;
        if (g_window.window) g_window.window->CaptureMouse(false);
    }
}

// Without a display the stand-in is the expected window and a debug line says so. When the
// environment names a display, running where nobody can see the game is a failure: the player is
// told, on the main console, with SDL's reason.
void ReportOffscreen(const std::string& reason) {
    const std::string named = window::NamedDisplay();
    if (named.empty()) {
        DebugConsole->Printf("Window: running off-screen (%s)\n", reason.c_str());
        return;
    }
    MainConsole->Printf("Failed to create mainwindow\n");
    MainConsole->Printf("Window: no window could be opened on the display %s (%s); running off-screen, nothing is shown\n",
                        named.c_str(), reason.c_str());
}

}  // namespace

DisplayReset& Window_DisplayReset() { return g_reset; }

void Window_FitSize(int32_t* width, int32_t* height, uint32_t flags, const window::ScreenInfo& screen) {
    int32_t& w = *width;
    int32_t& h = *height;
    const bool keepAspect = (flags & WINDOW_FLAG_KEEP_ASPECT) != 0;
    if (w > screen.width) {
        if (keepAspect) h = int32_t(std::trunc(float(screen.width) / float(w) * float(h)));
        w = screen.width;
    }
    const int32_t allowance = (flags & WINDOW_FLAG_BORDERLESS) ? 0 : screen.frameAllowance;
    const int32_t room = screen.height - allowance;
    if (h > room) {
        if (keepAspect) w = int32_t(std::trunc(float(room) / float(h) * float(w)));
        h = room;
    }
}

bool Window_CreateWith(std::unique_ptr<window::Window> backend, uint32_t flags, const char* displayName) {
    Window_Destroy();
    const bool showCursor = g_window.showCursor, allowSwitch = g_window.allowFullscreenSwitch;
    g_window = WindowState{};
    g_window.showCursor = showCursor;
    g_window.allowFullscreenSwitch = allowSwitch;
    g_reset = DisplayReset{};
    g_window.flags = flags;
    g_window.window = std::move(backend);
    // The arrow when the header asks for a cursor, else none; the cursor constant follows
    // (Window_GetCursor reads it from the new window).
    const bool arrow = (flags & WINDOW_FLAG_SHOW_CURSOR) != 0 && g_window.showCursor;
    Window_SetCurrentCursor(arrow ? window::CursorShape::Arrow : window::CursorShape::None);
    Window_SetCaption(displayName != nullptr && displayName[0] != 0 ? displayName : "Made with Quennet");
    IOSystem_Install(IOSystemQueries{KeyDownNow, CursorPosition, NumLockOn, ToggleNumLock, SendKey});
    Run_SetPumpHandler(Window_Pump);
    g_window.window->Show();
    return true;
}

bool Window_Create(int32_t width, int32_t height, uint32_t flags, const char* displayName) {
    window::ScreenInfo screen;  // the stand-in's fixed screen when there is no display
    window::QueryScreen(&screen);
    Window_FitSize(&width, &height, flags, screen);
    window::WindowDesc desc;
    desc.width = width;
    desc.height = height;
    desc.fullscreen = (flags & WINDOW_FLAG_FULLSCREEN) != 0;
    desc.resizable = (flags & WINDOW_FLAG_RESIZABLE) != 0;
    desc.borderless = (flags & WINDOW_FLAG_BORDERLESS) != 0;
    desc.showCursor = (flags & WINDOW_FLAG_SHOW_CURSOR) != 0;
    desc.title = displayName != nullptr ? displayName : "Made with Quennet";
    std::string note;
    std::unique_ptr<window::Window> backend = window::CreateWindow(desc, &note);
    if (!note.empty()) ReportOffscreen(note);
    return Window_CreateWith(std::move(backend), flags, displayName);
}

void Window_Destroy() {
    if (g_window.window == nullptr) return;
    Run_SetPumpHandler(nullptr);
    IOSystem_Reset();
    g_window.window.reset();
}

window::Window* Window_Get() { return g_window.window.get(); }

void Window_SetAllowFullscreenSwitch(bool allowed) { g_window.allowFullscreenSwitch = allowed; }
namespace {
void ApplyCursor() {
    if (g_window.window) g_window.window->SetCursor(g_window.showCursor ? g_window.cursor : window::CursorShape::None);
}
}  // namespace

void Window_SetShowCursor(bool shown) {
    g_window.showCursor = shown;
    ApplyCursor();
}
bool Window_ShowsCursor() { return g_window.showCursor; }
void Window_SetCurrentCursor(window::CursorShape shape) {
    g_window.cursor = shape;
    ApplyCursor();
}

void Window_Inject(const window::Event& event) {
    if (g_window.window != nullptr) g_window.window->Inject(event);
}

// The quit that a close posts stops the pump; later events stay queued. A request to end the
// process (SIGINT, SIGTERM, SIGHUP) closes the window as the user would.
void Window_Pump() {
    if (g_window.window != nullptr && Signals_TerminationRequested()) Close();
    window::Event event;
    while (g_window.window != nullptr && !g_window.closed && g_window.window->PollEvent(&event)) Window_Proc(event);
}

void Window_Proc(const window::Event& e) {
    using window::EventKind;
    switch (e.kind) {
        case EventKind::KeyDown:
            if (e.alt && e.code == window::vk_f4) return Close();
            if (e.alt && e.code == window::vk_enter) {
                // Alt+Enter switches full screen when the game allows it; the key is not passed on.
                if (g_window.allowFullscreenSwitch && g_window.window) Window_SetFullscreen(!Window_GetFullscreen());
                return;
            }
            return KeyDown(e);
        case EventKind::KeyUp: return KeyUp(e);
        case EventKind::Char: return IO_OnChar(e.code);
        case EventKind::MouseMove: return IO_OnMouseMove(e.x, e.y);
        case EventKind::ButtonDown:
            Capture(+1);
            return IO_OnMouseDown(e.code, e.x, e.y);
        case EventKind::ButtonUp:
            Capture(-1);
            return IO_OnMouseUp(e.code, e.x, e.y);
        case EventKind::Wheel:
            if (e.code > 0) IO_OnWheelUp();
            else if (e.code < 0) IO_OnWheelDown();
            return;
        case EventKind::Close:
            if (window::DisplayLost() && !g_window.closed) MainConsole->Printf("Window: the display was lost; closing the window\n");
            return Close();
        case EventKind::Resized: return Resized(e.x, e.y);
        case EventKind::FocusGained: return FocusChanged(true);
        case EventKind::FocusLost: return FocusChanged(false);
        case EventKind::PointerDown: return IO_OnPointerDown(e.code, e.x, e.y);
        case EventKind::PointerMove: return IO_OnPointerUpdate(e.code, e.x, e.y);
        case EventKind::PointerUp: return IO_OnPointerUp(e.code, e.x, e.y);
        case EventKind::DevicesChanged: return;  // the gamepad layer sees devices come and go at its own poll
    }
}

void Window_BringToFront() {
    if (g_window.window != nullptr && !g_window.window->IsFullscreen()) g_window.window->Raise();
}

bool Window_HasFocus() { return g_window.window == nullptr || g_window.focus; }
bool Window_IsActive() { return Window_HasFocus(); }
