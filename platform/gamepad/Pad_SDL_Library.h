// SDL2's joystick and game-controller calls, opened with dlopen like the window's table (the same
// library, so both share one SDL). The virtual-joystick calls are here for tests and tools that
// stand in for a controller without hardware. Main thread only.
#pragma once

#include <SDL2/SDL.h>

#include <string>

namespace pads {

#define QN_PAD_SDL_FUNCTIONS(X)                                                                               \
    X(InitSubSystem) X(GetError) X(SetHint) X(NumJoysticks) X(JoystickGetDeviceInstanceID) X(IsGameController) \
    X(GameControllerOpen) X(GameControllerClose) X(GameControllerGetAttached) X(GameControllerGetButton)        \
    X(GameControllerGetAxis) X(GameControllerGetJoystick) X(GameControllerRumble) X(GameControllerUpdate)      \
    X(GameControllerEventState) X(JoystickEventState) X(JoystickOpen) X(JoystickClose) X(JoystickGetAttached)  \
    X(JoystickNumButtons) X(JoystickNumAxes) X(JoystickNumHats) X(JoystickGetButton) X(JoystickGetAxis)        \
    X(JoystickGetHat) X(JoystickGetType) X(JoystickGetDeviceVendor) X(JoystickGetDeviceProduct)                \
    X(JoystickNameForIndex) X(JoystickFromInstanceID) X(JoystickAttachVirtualEx) X(JoystickDetachVirtual)      \
    X(JoystickSetVirtualAxis) X(JoystickSetVirtualButton) X(JoystickSetVirtualHat)

struct PadSDLLibrary {
#define QN_PAD_SDL_SLOT(name) decltype(&::SDL_##name) name = nullptr;
    QN_PAD_SDL_FUNCTIONS(QN_PAD_SDL_SLOT)
#undef QN_PAD_SDL_SLOT
};

// The table with every function found, opened on the first call; null, with the reason in *error,
// when the library or a function is missing. The answer is kept for the rest of the run.
const PadSDLLibrary* OpenPadSDL(std::string* error);

}  // namespace pads
