// SDL2, opened when a window is first wanted instead of linked. SDL brings some forty libraries
// with it (X11, Wayland, sound servers, input methods...) that the dynamic loader would map and
// relocate at every start, and a run without a display never calls into any of them.
//
// The window layer and the GPU layer's window context call SDL through this table only; the
// SDL headers are used for their types and constants. Main thread only.
#pragma once

#include <SDL2/SDL.h>

#include "platform/window/Window.h"

#include <string>

namespace window {

#define QN_SDL_FUNCTIONS(X)                                                                                 \
    X(InitSubSystem) X(QuitSubSystem) X(GetError) X(SetHint) X(GetCurrentVideoDriver) X(GetDesktopDisplayMode) X(GetDisplayDPI)          \
    X(CreateWindow) X(DestroyWindow) X(ShowWindow) X(RaiseWindow) X(SetWindowTitle) X(GetWindowSize)                        \
    X(GetWindowDisplayIndex) X(SetWindowFullscreen) X(PollEvent) X(StartTextInput) X(StopTextInput)          \
    X(ShowCursor) X(CaptureMouse) X(GetGlobalMouseState) X(GetModState) X(SetModState) X(GL_LoadLibrary)     \
    X(GL_GetProcAddress) X(GL_SetAttribute) X(GL_CreateContext) X(GL_DeleteContext) X(GL_SetSwapInterval)   \
    X(GL_SwapWindow) X(ShowMessageBox) X(SetWindowSize) X(GetWindowPosition) X(SetWindowPosition)                  \
    X(SetWindowMinimumSize) X(SetWindowMaximumSize) X(WarpMouseInWindow) X(WarpMouseGlobal) X(HasClipboardText)   \
    X(GetClipboardText) X(SetClipboardText) X(CreateSystemCursor) X(SetCursor) X(FreeCursor) X(free)

struct SDLLibrary {
#define QN_SDL_SLOT(name) decltype(&::SDL_##name) name = nullptr;
    QN_SDL_FUNCTIONS(QN_SDL_SLOT)
#undef QN_SDL_SLOT
    // SDL_GetWindowWMInfo, typed apart: SDL's header for it brings Xlib's macros (None, Bool...)
    // into every file that includes this one. A stand-in table may leave it null.
    SDL_bool (*GetWindowWMInfo)(SDL_Window* window, void* info) = nullptr;
};

// The library with every function found, opened on the first call; null, with the reason naming
// the library or the missing function in *error, when it cannot be. A failure is kept: later calls
// answer the same without trying again.
const SDLLibrary* OpenSDL(std::string* error);
// Starts watching the display the window is on (an X11 one; nothing for another kind).
void WatchForDisplayLoss(const SDLLibrary& sdl, SDL_Window* window);

// Tests: a table of stand-ins that OpenSDL answers instead of the library; null goes back to it.
void UseSDLLibrary(const SDLLibrary* library);

}  // namespace window
