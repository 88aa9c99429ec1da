// The off-screen stand-in: no display, a fixed 1920 x 1080 60 Hz screen, and an event queue that
// only Inject fills. Keys injected count as physically held until their key-up is injected.
#include <atomic>
#include <csignal>
#include <deque>

#include "platform/window/Window.h"
#include "platform/window/Window_Physical.h"

namespace window {
namespace {

// With no window to close, an interrupt or termination request stands for closing it.
std::atomic<bool> g_closeRequested{false};
bool g_watchingSignals = false;
void OnTerminationSignal(int) { g_closeRequested = true; }
void WatchTerminationSignals() {
    g_closeRequested = false;
    g_watchingSignals = true;
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

class OffscreenWindow : public Window {
public:
    explicit OffscreenWindow(const WindowDesc& desc)
        : m_width(desc.width), m_height(desc.height), m_fullscreen(desc.fullscreen) {}

    bool PollEvent(Event* out) override {
        if (g_watchingSignals && g_closeRequested.exchange(false)) m_queue.push_back(Event{EventKind::Close});
        if (m_queue.empty()) return false;
        *out = m_queue.front();
        m_queue.pop_front();
        return true;
    }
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
    void SetCursorVisible(bool) override {}
    void CaptureMouse(bool) override {}
    void SetFullscreen(bool on) override { m_fullscreen = on; }
    bool IsFullscreen() const override { return m_fullscreen; }
    void* NativeHandle() const override { return nullptr; }
    const char* BackendName() const override { return "offscreen"; }

private:
    std::deque<Event> m_queue;
    PhysicalKeys m_keys;
    int32_t m_width, m_height;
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
