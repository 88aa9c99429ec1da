// The window context: an SDL2 window with a core 3.3 GL context, on the window layer's own window
// when it gives one (it is made with SDL_WINDOW_OPENGL for this), else on a window of its own.
// Framebuffer 0 is the window, and the back end draws frames straight into it (Gpu_GL.cpp turns
// its rows and rectangles so that the device code sees the same as off-screen).
#include "platform/gpu/Gpu_GL_Context.h"
#include "platform/window/Window_SDL_Library.h"

namespace gpu {
namespace {

using window::SDLLibrary;

// Set before the first window context is made and never changed: the lookup below has no other way in.
const SDLLibrary* g_sdl = nullptr;

void* SDLLookup(const char* name) { return g_sdl->GL_GetProcAddress(name); }

class SDLWindowContext : public GLContext {
public:
    SDLWindowContext(SDL_Window* window, SDL_GLContext context, bool ownsWindow)
        : m_window(window), m_context(context), m_ownsWindow(ownsWindow) {}
    ~SDLWindowContext() override {
        // On a lost display the context is left: its deletion would wait on the dead connection.
        if (window::DisplayLost()) return;
        g_sdl->GL_DeleteContext(m_context);
        // A borrowed window is the window layer's to close.
        if (m_ownsWindow) g_sdl->DestroyWindow(m_window);
        // The video subsystem and the GL library stay loaded for the rest of the run: a new
        // device after a lost one needs them again, and unloading the driver's library leaves
        // its own small allocations unaccounted for.
    }
    GLFunctions::Lookup Lookup() const override { return SDLLookup; }
    bool HasWindow() const override { return true; }
    void Swap(int interval) override {
        if (window::DisplayLost()) return;
        if (interval != m_interval) {
            g_sdl->GL_SetSwapInterval(interval);
            m_interval = interval;
        }
        g_sdl->GL_SwapWindow(m_window);
    }
    OutputInfo Output() const override {
        OutputInfo info;
        SDL_DisplayMode mode;
        const int index = g_sdl->GetWindowDisplayIndex(m_window);
        if (index >= 0 && g_sdl->GetDesktopDisplayMode(index, &mode) == 0) {
            info.desktopWidth = mode.w;
            info.desktopHeight = mode.h;
            info.refreshHz = static_cast<float>(mode.refresh_rate);
        }
        return info;
    }

private:
    SDL_Window* m_window;
    SDL_GLContext m_context;
    bool m_ownsWindow;
    int m_interval = -1;
};

std::string SDLFailure(const char* call) { return std::string(call) + " failed: " + g_sdl->GetError(); }

}  // namespace

std::unique_ptr<GLContext> CreateSDLWindowContext(int32_t width, int32_t height, const char* title,
                                                  void* existingWindow, std::string* error) {
    if (g_sdl == nullptr && (g_sdl = window::OpenSDL(error)) == nullptr) return nullptr;
    if (g_sdl->InitSubSystem(SDL_INIT_VIDEO) != 0) {
        *error = SDLFailure("SDL_InitSubSystem");
        return nullptr;
    }
    static bool libraryLoaded = false;
    if (!libraryLoaded) {
        if (g_sdl->GL_LoadLibrary(nullptr) != 0) {
            *error = SDLFailure("SDL_GL_LoadLibrary");
            return nullptr;
        }
        libraryLoaded = true;
    }
    g_sdl->GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    g_sdl->GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    g_sdl->GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    g_sdl->GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The device draws whole frames straight into the window's framebuffer.
    g_sdl->GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    g_sdl->GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    g_sdl->GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_Window* window = static_cast<SDL_Window*>(existingWindow);
    const bool ownsWindow = window == nullptr;
    if (ownsWindow)
        window = g_sdl->CreateWindow(title != nullptr ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                  height, SDL_WINDOW_OPENGL);
    if (window == nullptr) {
        *error = SDLFailure("SDL_CreateWindow");
        return nullptr;
    }
    SDL_GLContext context = g_sdl->GL_CreateContext(window);
    if (context == nullptr) {
        *error = SDLFailure("SDL_GL_CreateContext");
        if (ownsWindow) g_sdl->DestroyWindow(window);
        return nullptr;
    }
    return std::make_unique<SDLWindowContext>(window, context, ownsWindow);
}

}  // namespace gpu
