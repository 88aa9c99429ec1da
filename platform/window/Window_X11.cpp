// The X display under an SDL window, watched for its loss. When the connection breaks (the server
// ended, was killed, the socket closed) Xlib calls its I/O error handler, whose default prints a
// line and calls exit(): the static destructors that exit() runs then close the window, and SDL
// waits there for an event from the dead display for ever, at full speed, deaf to SIGTERM (its
// handler only asks the pump to close the window, and the pump never runs again).
//
// Here the handler only notes the loss, and the display's exit handler (libX11 1.7 and later)
// returns instead of ending the process: Xlib then marks the display dead, its calls return at
// once, and the window sends a Close on its next poll, so the game ends as a closed window does.
// With an older libX11 the process still exits, but nothing on the way out calls the display.
//
// libX11 is SDL's, loaded by it; it is looked up, never loaded here. Without it (a Wayland
// window) nothing is watched.
#include <dlfcn.h>

#include <atomic>
#include <cstdint>

#include "platform/window/Window_SDL_Library.h"

namespace window {
namespace {

// Xlib's types, without its header: its macros (None, Bool, Status...) clash with ours.
using IOErrorHandler = int (*)(void* display);
using IOErrorExitHandler = void (*)(void* display, void* data);
using SetIOErrorHandler = IOErrorHandler (*)(IOErrorHandler handler);
using SetIOErrorExitHandler = void (*)(void* display, IOErrorExitHandler handler, void* data);

// SDL_SysWMinfo as SDL_syswm.h lays it out, the X11 member only; SDL fills at most the union's 64
// bytes.
struct SysWMInfo {
    SDL_version version;
    int32_t subsystem;
    union {
        struct {
            void* display;
            unsigned long window;
        } x11;
        uint8_t dummy[64];
    } info;
};
constexpr int32_t SYSWM_X11 = 2;

std::atomic<bool> g_lost{false};
void* g_display = nullptr;
IOErrorHandler g_otherHandler = nullptr;

int OnIOError(void* display) {
    if (display != g_display) return g_otherHandler != nullptr ? g_otherHandler(display) : 0;
    g_lost = true;
    return 0;
}

// Returning is what keeps the process: Xlib gives the display up and goes on.
void KeepRunning(void*, void*) {}

void* X11Function(const char* name) {
    static void* const library = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    return library != nullptr ? dlsym(library, name) : nullptr;
}

}  // namespace

bool DisplayLost() { return g_lost.load(std::memory_order_relaxed); }

void WatchForDisplayLoss(const SDLLibrary& sdl, SDL_Window* window) {
    if (sdl.GetWindowWMInfo == nullptr) return;
    SysWMInfo info{};
    SDL_VERSION(&info.version);
    if (sdl.GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SYSWM_X11) return;
    if (info.info.x11.display == nullptr || info.info.x11.display == g_display) return;
    const auto setHandler = reinterpret_cast<SetIOErrorHandler>(X11Function("XSetIOErrorHandler"));
    if (setHandler == nullptr) return;
    g_display = info.info.x11.display;
    g_lost = false;
    const IOErrorHandler previous = setHandler(OnIOError);
    if (previous != OnIOError) g_otherHandler = previous;
    if (const auto setExit = reinterpret_cast<SetIOErrorExitHandler>(X11Function("XSetIOErrorExitHandler")))
        setExit(g_display, KeepRunning, nullptr);
}

}  // namespace window
