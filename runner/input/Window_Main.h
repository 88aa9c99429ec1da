// The game window as the runner sees it: made once at start-up from the game header's size and
// flags, pumped between frames, and its events turned into the live input state (IO_Main.h), the
// game-end line and quit request when it is closed, and a display reset scheduled ten frames after
// a size change. The window itself lives in platform/window; without a display it is the
// off-screen stand-in, and tests feed events through Window_Inject.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/window/Window.h"
#include "platform/window/Window_Keys.h"

// Game header window flags.
constexpr uint32_t WINDOW_FLAG_FULLSCREEN = 0x1;
constexpr uint32_t WINDOW_FLAG_KEEP_ASPECT = 0x10;
constexpr uint32_t WINDOW_FLAG_SHOW_CURSOR = 0x20;
constexpr uint32_t WINDOW_FLAG_RESIZABLE = 0x40;
constexpr uint32_t WINDOW_FLAG_BORDERLESS = 0x4000;

constexpr int32_t DISPLAY_RESET_FRAMES = 10;

// The request the display layer reads: a countdown in frames (the main loop counts it down and
// resizes the back buffer when it reaches 1) and the client size to resize to (-1 for a zero side).
struct DisplayReset {
    int32_t countdown = 0;
    int32_t pendingWidth = -1, pendingHeight = -1;
    bool windowResized = false;
    bool fullscreenRequested = false;
    bool resetting = false;  // the display layer is resetting right now
};
DisplayReset& Window_DisplayReset();

// The requested client size fitted to the screen: a side larger than the screen (the height less
// the frame allowance of a decorated window) is cut to it, and with WINDOW_FLAG_KEEP_ASPECT the
// other side shrinks by the same ratio.
void Window_FitSize(int32_t* width, int32_t* height, uint32_t flags, const window::ScreenInfo& screen);

// Creates the window (SDL when a display exists, else off-screen), titled with the display name.
// Also installs the window's answers to the input module's system queries and the message pump.
bool Window_Create(int32_t width, int32_t height, uint32_t flags, const char* displayName);
// Creates the window on a back end the caller made (tests: window::CreateOffscreenWindow).
bool Window_CreateWith(std::unique_ptr<window::Window> backend, uint32_t flags, const char* displayName);
void Window_Destroy();
window::Window* Window_Get();

// Options from the game's options chunk. While the show-cursor option is off no pointer shows,
// whatever cursor is set.
void Window_SetAllowFullscreenSwitch(bool allowed);
void Window_SetShowCursor(bool shown);
bool Window_ShowsCursor();
// The cursor shown over the client area while the show-cursor option is on (Window_SetCursor of
// Window_Geometry.h chooses it).
void Window_SetCurrentCursor(window::CursorShape shape);

// Queues an event as if the system sent it; handled at the next pump.
void Window_Inject(const window::Event& event);
// Handles every pending event. A close request prints "###game_end###254", makes 254 the exit code
// and posts the quit.
void Window_Pump();
// Handles one event, as the window procedure.
void Window_Proc(const window::Event& event);

// Brings the game's window to the front, unless it is fullscreen (nothing without a window).
void Window_BringToFront();

// The window has the keyboard focus (always true without a window).
bool Window_HasFocus();
bool Window_IsActive();
