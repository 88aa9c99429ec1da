/*
 * Carries out game code's requests on the window and remembers what the window itself does not
 * hold. Caption, colour, cursor constant, limits and the wanted screen mode live in one static
 * record, reached through a helper that first brings it in line with the current window. Size and
 * mode changes go through the DisplayReset record shared with the window's event handling: the
 * setters fill it in and start its countdown, and the two apply functions later read it and change
 * the window. Position, caption, limits, mouse and clipboard calls reach the window at once.
 */
#include "runner/input/Window_Geometry.h"

#include <algorithm>
#include <cmath>

#include "runner/input/Window_Main.h"
#include "runner/library/system/OS_Info.h"
#include "runner/runtime/errors/Console.h"

namespace {

struct Geometry {
    bool fullscreenWanted = false;
    // -1 means that no windowed size has been held yet; Window_SetFullscreen fills both in.
    int32_t windowedWidth = -1, windowedHeight = -1;
    std::string caption;
    uint32_t colour = 0xFF000000u;
    int32_t cursor = 0;
    int32_t minWidth = 0, maxWidth = 0, minHeight = 0, maxHeight = 0;
    window::Window* seen = nullptr;  // the window the request flag was read from
};
Geometry g_geometry;

// A new window starts with the request its creation gave it.
Geometry& State() {
    window::Window* w = Window_Get();
    // Comparing pointers makes the reread happen once per window, so a request made later is not
    // overwritten on the next call. Caption, colour, limits and windowed size carry over to the
    // new window.
    if (w != g_geometry.seen) {
        g_geometry.seen = w;
        g_geometry.fullscreenWanted = w != nullptr && w->IsFullscreen();
        // A window that hides its pointer gives -1, the constant whose slot is 1 (none); otherwise
        // the constant is 0, the arrow.
        g_geometry.cursor = w == nullptr || w->Cursor() != window::CursorShape::None ? 0 : -1;
    }
    return g_geometry;
}

// The mode the window is in now. It can differ from fullscreenWanted until the countdown has run
// out.
bool InFullscreen() {
    const window::Window* w = Window_Get();
    return w != nullptr && w->IsFullscreen();
}

void ApplyLimits() {
    const Geometry& g = State();
    if (window::Window* w = Window_Get()) w->SetSizeLimits(g.minWidth, g.minHeight, g.maxWidth, g.maxHeight);
}

}  // namespace

int32_t Window_GetClientWidth() {
    int32_t w = 0, h = 0;
    if (const window::Window* win = Window_Get()) win->ClientSize(&w, &h);
    return w;
}
int32_t Window_GetClientHeight() {
    int32_t w = 0, h = 0;
    if (const window::Window* win = Window_Get()) win->ClientSize(&w, &h);
    return h;
}
int32_t Window_GetX() {
    int32_t x = 0, y = 0;
    if (const window::Window* win = Window_Get()) win->ClientPosition(&x, &y);
    return x;
}
int32_t Window_GetY() {
    int32_t x = 0, y = 0;
    if (const window::Window* win = Window_Get()) win->ClientPosition(&x, &y);
    return y;
}

// Takes effect at once, unlike a new size; in full screen the request is dropped, not kept for
// later.
void Window_SetPosition(int32_t x, int32_t y) {
    window::Window* w = Window_Get();
    if (w != nullptr && !w->IsFullscreen()) w->SetClientPosition(x, y);
}

void Window_SetSize(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return;
    DisplayReset& reset = Window_DisplayReset();
    // Recorded before the returns below, so a size asked for in full screen is kept, and asking
    // for the present size replaces an older request. With a 640x480 window, asking for 800x600
    // and then 640x480 leaves 640x480 pending, and the countdown ends without a resize.
    reset.pendingWidth = width, reset.pendingHeight = height;
    if (Window_GetClientWidth() == width && Window_GetClientHeight() == height) return;
    if (InFullscreen()) return;
    // A countdown of 0 or 4 goes to 10, so a burst of requests ends in one reset. At 1 the reset
    // is already due and is not put off.
    if (reset.countdown <= DISPLAY_RESET_FRAMES && reset.countdown != 1) reset.countdown = DISPLAY_RESET_FRAMES;
}

void Window_SetRectangle(int32_t x, int32_t y, int32_t width, int32_t height) {
    Window_SetPosition(x, y);
    Window_SetSize(width, height);
    Window_DisplayReset().windowResized = true;
}

void Window_Center() {
    window::Window* w = Window_Get();
    if (w == nullptr || w->IsFullscreen()) return;
    const window::ScreenInfo screen = w->Screen();
    // The client area is centred, not the frame: 1280x720 on a 1920x1080 screen goes to (320,
    // 180).
    w->SetClientPosition((screen.width - Window_GetClientWidth()) / 2, (screen.height - Window_GetClientHeight()) / 2);
}

void Window_SetFullscreen(bool on) {
    Geometry& g = State();
    // Compared with the last request, not the window's mode, so repeating a request does not
    // restart the countdown.
    if (on == g.fullscreenWanted) return;
    // Read now, while the client size is still the windowed one; Window_ApplyPendingChange
    // restores it.
    if (on) g.windowedWidth = Window_GetClientWidth(), g.windowedHeight = Window_GetClientHeight();
    g.fullscreenWanted = on;
    Window_DisplayReset().fullscreenRequested = on;
    Window_DisplayReset().countdown = DISPLAY_RESET_FRAMES;
}

// Answers the request, so a toggle during the countdown reverses the switch still to come.
bool Window_GetFullscreen() { return State().fullscreenWanted; }

namespace {
// A size the window already has is not asked for again: the window would only report it back as
// a new size change.
void TakeClientSize(window::Window* w, int32_t width, int32_t height) {
    if (Window_GetClientWidth() != width || Window_GetClientHeight() != height) w->SetClientSize(width, height);
}
}  // namespace

bool Window_ApplyPendingSize(int32_t* width, int32_t* height) {
    const DisplayReset& reset = Window_DisplayReset();
    // Both the request and the present mode must be windowed, which rules out a switch under way
    // in either direction. On false the outputs are left untouched.
    if (State().fullscreenWanted || InFullscreen() || reset.pendingWidth <= 0 || reset.pendingHeight <= 0) return false;
    if (window::Window* w = Window_Get()) TakeClientSize(w, reset.pendingWidth, reset.pendingHeight);
    *width = reset.pendingWidth, *height = reset.pendingHeight;
    return true;
}

void Window_ApplyPendingChange(int32_t* width, int32_t* height) {
    Geometry& g = State();
    DisplayReset& reset = Window_DisplayReset();
    window::Window* w = Window_Get();
    if (w != nullptr) {
        // Both are worked out before SetFullscreen, after which the old mode can no longer be read
        // from the window.
        const bool leaving = w->IsFullscreen() && !g.fullscreenWanted;
        const bool entering = !w->IsFullscreen() && g.fullscreenWanted;
        if (w->IsFullscreen() != g.fullscreenWanted) w->SetFullscreen(g.fullscreenWanted);
        if (entering) DebugConsole->Printf("%s", "Resizing fullscreen window...\n");
        // Back in a window: a size asked for meanwhile, else the size held before full screen.
        if (leaving && reset.pendingWidth <= 0 && g.windowedWidth > 0)
            reset.pendingWidth = g.windowedWidth, reset.pendingHeight = g.windowedHeight;
        bool moved = leaving;
        if (!w->IsFullscreen() && reset.pendingWidth > 0 && reset.pendingHeight > 0) {
            // Compared before the size is taken, since afterwards the window may already report
            // the new one.
            moved = moved || Window_GetClientWidth() != reset.pendingWidth ||
                    Window_GetClientHeight() != reset.pendingHeight;
            TakeClientSize(w, reset.pendingWidth, reset.pendingHeight);
            // Cleared so that the next reset does not apply the same size again.
            reset.pendingWidth = reset.pendingHeight = -1;
        }
        // A window that changed its size or left full screen is centred on the screen again.
        if (moved && !w->IsFullscreen()) {
            DebugConsole->Printf("%s", "Resizing window...\n");
            Window_Center();
        }
    }
    *width = Window_GetClientWidth(), *height = Window_GetClientHeight();
    // Full screen covers the screen, whether or not the system has reported the new size yet.
    if (w != nullptr && w->IsFullscreen()) {
        const window::ScreenInfo screen = w->Screen();
        *width = screen.width, *height = screen.height;
    }
    // Without a window (or one that keeps its size) the size asked for is the one to draw at.
    if (w == nullptr && reset.pendingWidth > 0) *width = reset.pendingWidth, *height = reset.pendingHeight;
}

void Window_SetCaption(const char* text) {
    State().caption = text != nullptr ? text : "";
    if (window::Window* w = Window_Get()) w->SetTitle(State().caption.c_str());
}
// Refers to the stored string, so a later Window_SetCaption changes what the caller sees; copy it
// to keep it.
const std::string& Window_GetCaption() { return State().caption; }

void Window_SetColour(uint32_t colour) { State().colour = colour | 0xFF000000u; }
uint32_t Window_GetColour() { return State().colour & 0xFFFFFFu; }

int32_t Window_CursorSlot(int32_t cursor) {
    static constexpr int8_t SLOTS[23] = {0, 1, 0, 2, 3, 1, 4, 5, 6, 7, 8, 9, 10, 11, 11, 11, 11, 11, 11, 12, -1, 10, 14};
    // The range test comes before the negation and keeps the index within the 23 entries: -3 gives
    // slot 2, while -20, -23 and 5 give -1.
    return cursor <= 0 && cursor >= -22 ? SLOTS[-cursor] : -1;
}

// A slot is a system cursor of the window (slot 1 none); while the show-cursor option is off the
// pointer stays hidden and the slot is not taken.
void Window_SetCursor(int32_t cursor) {
    // Stored before the slot is checked, so Window_GetCursor answers even a constant that has no
    // slot.
    State().cursor = cursor;
    const int32_t slot = Window_CursorSlot(cursor);
    if (slot < 0 || !Window_ShowsCursor()) return;
    Window_SetCurrentCursor(window::CursorShape(slot));
}
int32_t Window_GetCursor() { return State().cursor; }

void Window_SetMinWidth(int32_t n) { State().minWidth = n, ApplyLimits(); }
void Window_SetMaxWidth(int32_t n) { State().maxWidth = n, ApplyLimits(); }
void Window_SetMinHeight(int32_t n) { State().minHeight = n, ApplyLimits(); }
void Window_SetMaxHeight(int32_t n) { State().maxHeight = n, ApplyLimits(); }

void Window_SetMousePos(int32_t x, int32_t y) {
    window::Window* w = Window_Get();
    // Without the focus the move is dropped, not made later.
    if (w != nullptr && Window_HasFocus()) w->WarpMouse(x, y);
}
void Display_SetMousePosition(int32_t x, int32_t y) {
    window::Window* w = Window_Get();
    if (w != nullptr && Window_HasFocus()) w->WarpMouseGlobal(x, y);
}
void Display_GetMousePosition(int32_t* x, int32_t* y) {
    *x = *y = 0;
    if (const window::Window* w = Window_Get()) w->CursorScreenPosition(x, y);
}

float Window_DisplayDpi(bool vertical) {
    const window::Window* w = Window_Get();
    if (w == nullptr) return float(OS_DEFAULT_DPI);
    const window::ScreenInfo screen = w->Screen();
    const float dpi = vertical ? screen.dpiY : screen.dpiX;
    // Zero, negative, infinite and NaN readings all fall back to the default.
    return dpi > 0 && std::isfinite(dpi) ? dpi : float(OS_DEFAULT_DPI);
}

std::vector<double> Window_GetMonitorRects(double x1, double y1, double x2, double y2) {
    window::ScreenInfo screen;
    if (const window::Window* w = Window_Get()) screen = w->Screen();
    const double left = 0, top = 0, right = screen.width, bottom = screen.height;
    std::vector<double> out(8, 0.0);
    // Strict comparisons, so a rectangle that only touches an edge does not count as overlapping.
    // On a 1920x1080 screen, (-100, 50)-(300, 2000) gives 0, 50, 300, 1080.
    if (x2 > left && x1 < right && y2 > top && y1 < bottom)
        out[0] = std::max(x1, left), out[1] = std::max(y1, top), out[2] = std::min(x2, right), out[3] = std::min(y2, bottom);
    out[4] = left, out[5] = top, out[6] = right, out[7] = bottom;
    return out;
}

bool Clipboard_HasText() {
    const window::Window* w = Window_Get();
    return w != nullptr && w->HasClipboardText();
}
std::string Clipboard_GetText() {
    const window::Window* w = Window_Get();
    return w != nullptr ? w->ClipboardText() : std::string();
}
void Clipboard_SetText(const char* text) {
    // Without a window the text is dropped; unlike the caption, no copy is held here.
    if (window::Window* w = Window_Get()) w->SetClipboardText(text);
}
