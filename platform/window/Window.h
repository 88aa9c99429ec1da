// The game window: one top-level window, its events, and the few system queries that go with it
// (keys held right now, the cursor, Num Lock, the screen). Two back ends: an SDL2 window when a
// display exists, and an off-screen stand-in that has no display at all and only queues the
// events it is given (tests, -headless-like runs on machines without a desktop).
//
// Events arrive already translated into the runner's terms: keys as virtual-key numbers 0-255
// (Window_Keys.h), characters as UTF-16 code units, buttons 1-5 (left, right, middle, X1, X2),
// positions in client pixels. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace window {

enum class EventKind : int32_t {
    KeyDown,       // code: virtual key; repeat; extended: the right-hand control, alt or shift; alt held
    KeyUp,
    Char,          // code: one UTF-16 code unit
    MouseMove,     // x, y
    ButtonDown,    // code: button 1-5; x, y
    ButtonUp,
    Wheel,         // code: delta, above 0 away from the user
    Close,         // the user asked to close the window
    Resized,       // x, y: the new client size
    FocusGained,
    FocusLost,
    PointerDown,   // code: pointer id; x, y client position
    PointerMove,
    PointerUp,
    DevicesChanged,  // a controller or other input device came or went
};

struct Event {
    EventKind kind = EventKind::Close;
    int32_t code = 0;
    int32_t x = 0, y = 0;
    bool repeat = false;
    bool extended = false;
    bool alt = false;
};

// The pointers the game can show over the client area, numbered as the runner's cursor slots;
// None hides the pointer. A shape the system has no cursor for shows as the arrow.
enum class CursorShape : int32_t {
    Arrow, None, Cross, IBeam, SizeNESW, SizeNS, SizeNWSE, SizeWE, UpArrow, Wait, Hand, No, ArrowWait, Help, SizeAll,
};
constexpr int32_t CURSOR_SHAPE_COUNT = 15;

struct WindowDesc {
    int32_t width = 800, height = 480;  // client size
    bool fullscreen = false;
    bool resizable = false;
    bool borderless = false;
    bool showCursor = true;  // the arrow at first, else no pointer
    std::string title;
};

struct ScreenInfo {
    int32_t width = 1920, height = 1080;
    float refreshHz = 60;
    int32_t frameAllowance = 31;  // height a decorated window's frame and caption take
    float dpiX = 0, dpiY = 0;     // the display's pixels per inch; 0 when it does not say
};

class Window {
public:
    virtual ~Window() = default;
    // The next pending event; false when none is waiting.
    virtual bool PollEvent(Event* out) = 0;
    // Queues an event as if the system had sent it (tests; keys sent by scripts).
    virtual void Inject(const Event& event) = 0;
    virtual void ClientSize(int32_t* width, int32_t* height) const = 0;
    virtual ScreenInfo Screen() const = 0;
    // The physical key, unmapped; 160-165 name the sides of shift, control and alt.
    virtual bool KeyDownNow(int32_t virtualKey) const = 0;
    virtual void CursorScreenPosition(int32_t* x, int32_t* y) const = 0;
    virtual bool NumLockOn() const = 0;
    virtual void ToggleNumLock() = 0;
    virtual void SetTitle(const char* title) = 0;
    // Makes the window visible; a Resized event with the first size follows.
    virtual void Show() = 0;
    // The pointer shown over the client area; the off-screen stand-in only keeps it.
    virtual void SetCursor(CursorShape shape) = 0;
    virtual CursorShape Cursor() const = 0;
    // Keeps mouse events coming while a button is held outside the window.
    virtual void CaptureMouse(bool on) = 0;
    virtual void SetFullscreen(bool on) = 0;
    virtual bool IsFullscreen() const = 0;
    // Geometry: the client area's size and its top-left corner on the screen. A new client size
    // arrives as a Resized event, as a size the user drags does.
    // A back end that cannot move or size itself keeps what it has.
    virtual void SetClientSize(int32_t width, int32_t height) { (void)width, (void)height; }
    virtual void ClientPosition(int32_t* x, int32_t* y) const { *x = *y = 0; }
    virtual void SetClientPosition(int32_t x, int32_t y) { (void)x, (void)y; }
    // Limits for sizing by the user; 0 for none.
    virtual void SetSizeLimits(int32_t minWidth, int32_t minHeight, int32_t maxWidth, int32_t maxHeight) {
        (void)minWidth, (void)minHeight, (void)maxWidth, (void)maxHeight;
    }
    // Moves the cursor to a client position; a MouseMove event follows.
    // Brings the window in front of the desktop's others; nothing where there is no desktop.
    virtual void Raise() {}
    virtual void WarpMouse(int32_t x, int32_t y) { (void)x, (void)y; }
    // Moves the cursor to a screen position.
    virtual void WarpMouseGlobal(int32_t x, int32_t y) { (void)x, (void)y; }
    // The system clipboard's text ("" when it holds none); SetClipboardText("") empties it.
    virtual bool HasClipboardText() const { return false; }
    virtual std::string ClipboardText() const { return {}; }
    virtual void SetClipboardText(const char* text) { (void)text; }
    // The SDL_Window behind it, for a GL context on the same window; null off-screen.
    virtual void* NativeHandle() const = 0;
    virtual const char* BackendName() const = 0;
    // A modal box over the window with the text and one button per label; answers the index of
    // the button chosen, or -1 when nobody can be asked (no display: the off-screen stand-in).
    virtual int32_t AskChoice(const char* title, const char* text, const char* const* buttons, int32_t count) {
        (void)title, (void)text, (void)buttons, (void)count;
        return -1;
    }
};

// True when, by the environment alone, SDL would find no display (its video driver set to one that
// shows nothing, or no X11 or Wayland display named and no graphics card): the window will be the
// off-screen stand-in, so callers may start their off-screen work early. Cheap, starts nothing.
bool ExpectsNoDisplay();
// The display the environment names for a window ("DISPLAY=:0", "WAYLAND_DISPLAY=wayland-0", or
// an SDL video driver that shows something, "SDL_VIDEODRIVER=x11"); empty when it names none. When
// one is named, landing on the off-screen stand-in is a failure to report, not the expected case.
std::string NamedDisplay();
// The desktop's size and refresh rate; false (info untouched) when there is no display. SDL's
// video stays started for the next CreateSDLWindow, which takes it over.
bool QueryScreen(ScreenInfo* info);
// Null and the reason (naming the failed call) when SDL cannot make a window.
std::unique_ptr<Window> CreateSDLWindow(const WindowDesc& desc, std::string* error);
std::unique_ptr<Window> CreateOffscreenWindow(const WindowDesc& desc);
// True once the X display the SDL window is on has gone (its server ended, its connection broke).
// Xlib would end the process there and then, and the static destructors that exit() runs would
// wait for ever on the dead connection; instead the window sends one Close, and neither the
// window nor its GL context calls the display again. Set from Xlib's error path on the main thread.
bool DisplayLost();
// The SDL window when a display exists, else the off-screen stand-in with the reason in *note;
// the stand-in then takes SIGINT, SIGTERM and SIGHUP as the request to close the window, unless the
// program has its own handlers for them.
std::unique_ptr<Window> CreateWindow(const WindowDesc& desc, std::string* note);

}  // namespace window
