// The contexts the GL back end draws in: an EGL surfaceless context (no display needed) or an
// SDL2 window. Private to platform/gpu.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/gpu/Gpu_Device.h"
#include "platform/gpu/Gpu_GL_Functions.h"

namespace gpu {

class GLContext {
public:
    virtual ~GLContext() = default;
    virtual GLFunctions::Lookup Lookup() const = 0;
    // True when the context shows its frames in a window (framebuffer 0 is the window's).
    virtual bool HasWindow() const = 0;
    // Shows framebuffer 0; `interval` 1 asks the swap to wait for the display when it can.
    virtual void Swap(int interval) = 0;
    virtual OutputInfo Output() const = 0;
};

// Both answer null and set `error` (naming the failed call) when no context can be made.
std::unique_ptr<GLContext> CreateEGLOffscreenContext(std::string* error);
// The program linked ahead from exactly these sources for the context current on this thread, now
// the caller's; 0 when there is none (nothing prepared, another context, or it failed to link).
// On the thread that took the prepared context, with it current: draws once with the first
// program prepared for it, so that the driver's first-use work is done; once per context.
void WarmUpPreparedContext();
GLuint TakePreparedProgram(const char* vertexSource, const char* fragmentSource);
// existingWindow: an SDL_Window made with SDL_WINDOW_OPENGL to draw on (kept open at the end);
// null makes a window of its own.
std::unique_ptr<GLContext> CreateSDLWindowContext(int32_t width, int32_t height, const char* title,
                                                  void* existingWindow, std::string* error);

}  // namespace gpu
