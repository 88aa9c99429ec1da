// The off-screen stand-in: no display, a fixed 1920 x 1080 60 Hz screen, and an event queue that
// only Inject fills. Keys injected count as physically held until their key-up is injected.
#include <atomic>
#include <csignal>
#include <deque>
#include <string>

#include "platform/window/Window.h"
#include "platform/window/Window_Physical.h"

namespace window {
namespace {

// With no window to close, an interrupt, termination or hang-up stands for closing it. A handler
// the program installed itself stays, as SDL leaves it: the program then closes the window.
std::atomic<bool> g_closeRequested{false};
// Stays false when the program handles one of the signals itself, and PollEvent then never looks
// at g_closeRequested.
bool g_watchingSignals = false;
// Only the atomic flag is set here, since a signal handler may not safely touch the event queue;
// the next PollEvent turns the flag into a Close.
void OnTerminationSignal(int) { g_closeRequested = true; }
bool FreeToWatch(int signalNumber) {
    struct sigaction current {};
    sigaction(signalNumber, nullptr, &current);
    return current.sa_handler == SIG_DFL || current.sa_handler == OnTerminationSignal;
}
void WatchTerminationSignals() {
    // A request left over from an earlier window must not close the new one.
    g_closeRequested = false;
    // All three or none: if the program handles SIGTERM alone, SIGINT and SIGHUP are left alone
    // too.
    g_watchingSignals = FreeToWatch(SIGINT) && FreeToWatch(SIGTERM) && FreeToWatch(SIGHUP);
    if (!g_watchingSignals) return;
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaction(signalNumber, &action, nullptr);
}

class OffscreenWindow : public Window {
public:
    explicit OffscreenWindow(const WindowDesc& desc)
        : m_width(desc.width), m_height(desc.height),
          m_cursor(desc.showCursor ? CursorShape::Arrow : CursorShape::None), m_fullscreen(desc.fullscreen) {}

    bool PollEvent(Event* out) override {
        // The exchange takes the request as it reads it, so several signals between two polls give
        // one Close. It joins the back of the queue, behind events already waiting.
        if (g_watchingSignals && g_closeRequested.exchange(false)) m_queue.push_back(Event{EventKind::Close});
        if (m_queue.empty()) return false;
        *out = m_queue.front();
        m_queue.pop_front();
        return true;
    }
    // Keys and size change at once, before the event is polled: after an injected key-down
    // KeyDownNow answers true even while the event still waits in the queue.
    void Inject(const Event& event) override {
        m_keys.Apply(event);
        if (event.kind == EventKind::Resized) m_width = event.x, m_height = event.y;
        m_queue.push_back(event);
    }
    void ClientSize(int32_t* width, int32_t* height) const override {
        *width = m_width;
        *height = m_height;
    }
    ScreenInfo Screen() const override { return ScreenInfo{}; }
    bool KeyDownNow(int32_t key) const override { return m_keys.Down(key); }
    void CursorScreenPosition(int32_t* x, int32_t* y) const override { *x = *y = 0; }
    bool NumLockOn() const override { return m_numLock; }
    void ToggleNumLock() override { m_numLock = !m_numLock; }
    void SetTitle(const char*) override {}
    void Show() override { m_queue.push_back(Event{EventKind::Resized, 0, m_width, m_height}); }
    void SetCursor(CursorShape shape) override { m_cursor = shape; }
    CursorShape Cursor() const override { return m_cursor; }
    void CaptureMouse(bool) override {}
    // Full screen covers the stand-in's screen; leaving it gives back the windowed size.
    void SetFullscreen(bool on) override {
        // Without this, a second request for full screen would save the screen's size over the
        // windowed one.
        if (on == m_fullscreen) return;
        if (on) {
            m_windowedWidth = m_width, m_windowedHeight = m_height;
            const ScreenInfo screen;
            m_width = screen.width, m_height = screen.height;
        } else {
            m_width = m_windowedWidth, m_height = m_windowedHeight;
        }
        m_fullscreen = on;
    }
    void SetClientSize(int32_t width, int32_t height) override {
        // Full screen keeps the screen's size, so a size asked for meanwhile is dropped, not
        // remembered.
        if (m_fullscreen || width <= 0 || height <= 0) return;
        m_queue.push_back(Event{EventKind::Resized, 0, width, height});
        m_width = width, m_height = height;
    }
    void ClientPosition(int32_t* x, int32_t* y) const override { *x = m_x, *y = m_y; }
    void SetClientPosition(int32_t x, int32_t y) override {
        if (!m_fullscreen) m_x = x, m_y = y;
    }
    void SetSizeLimits(int32_t, int32_t, int32_t, int32_t) override {}
    // A warp shows only as a queued move; no pointer position is kept.
    void WarpMouse(int32_t x, int32_t y) override { m_queue.push_back(Event{EventKind::MouseMove, 0, x, y}); }
    // Screen to client coordinates: with the client area at (100, 50), a warp to (130, 90) queues
    // a move to (30, 40).
    void WarpMouseGlobal(int32_t x, int32_t y) override { WarpMouse(x - m_x, y - m_y); }
    // A clipboard of the process's own: what the game puts there, it reads back.
    bool HasClipboardText() const override { return !m_clipboard.empty(); }
    std::string ClipboardText() const override { return m_clipboard; }
    // Null empties the clipboard, after which HasClipboardText answers false.
    void SetClipboardText(const char* text) override { m_clipboard = text != nullptr ? text : ""; }
    bool IsFullscreen() const override { return m_fullscreen; }
    void* NativeHandle() const override { return nullptr; }
    const char* BackendName() const override { return "offscreen"; }

private:
    std::deque<Event> m_queue;
    PhysicalKeys m_keys;
    int32_t m_width, m_height;
    int32_t m_windowedWidth = 0, m_windowedHeight = 0;
    int32_t m_x = 0, m_y = 0;
    std::string m_clipboard;
    CursorShape m_cursor;
    bool m_fullscreen;
    bool m_numLock = false;
};

}  // namespace

std::unique_ptr<Window> CreateOffscreenWindow(const WindowDesc& desc) {
    return std::make_unique<OffscreenWindow>(desc);
}

std::unique_ptr<Window> CreateWindow(const WindowDesc& desc, std::string* note) {
    std::string error;
    if (std::unique_ptr<Window> sdl = CreateSDLWindow(desc, &error)) return sdl;
    if (note != nullptr) *note = error;
    WatchTerminationSignals();
    return CreateOffscreenWindow(desc);
}

}  // namespace window
