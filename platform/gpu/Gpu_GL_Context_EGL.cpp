// The off-screen context: EGL on Mesa's surfaceless platform, a core 3.3 context with no
// surface at all. It runs with no display and no GPU (llvmpipe), which is why every test uses
// it. The back end draws into a framebuffer object of its own, so nothing here has a size.
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <memory>
#include <string>
#include <thread>

#include "platform/gpu/Gpu_GL_Context.h"

namespace gpu {
namespace {

void* EGLLookup(const char* name) { return reinterpret_cast<void*>(eglGetProcAddress(name)); }

class EGLOffscreenContext : public GLContext {
public:
    EGLOffscreenContext(EGLDisplay display, EGLContext context) : m_display(display), m_context(context) {}
    ~EGLOffscreenContext() override {
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(m_display, m_context);
        // The display stays initialised: EGL counts nothing, and terminating it would pull the
        // driver from under any other off-screen context of this process.
    }
    GLFunctions::Lookup Lookup() const override { return EGLLookup; }
    bool HasWindow() const override { return false; }
    void Swap(int) override {}
    // Nothing is shown, so there is no desktop and no refresh rate: both answer 0.
    OutputInfo Output() const override { return {}; }

private:
    EGLDisplay m_display;
    EGLContext m_context;
};

std::string EGLFailure(const char* call) {
    char text[96];
    snprintf(text, sizeof text, "%s failed (EGL error 0x%x)", call, static_cast<unsigned>(eglGetError()));
    return text;
}

// Everything but making the context current, so that a thread of its own can do it.
bool MakeContext(EGLDisplay* displayOut, EGLContext* contextOut, std::string* error) {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) {
        *error = "eglGetProcAddress(eglGetPlatformDisplayEXT) failed: no platform display extension";
        return false;
    }
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) {
        *error = EGLFailure("eglGetPlatformDisplayEXT");
        return false;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) {
        *error = EGLFailure("eglInitialize");
        return false;
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
        *error = EGLFailure("eglBindAPI");
        return false;
    }
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_NONE};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        *error = EGLFailure("eglCreateContext");
        return false;
    }
    *displayOut = display;
    *contextOut = context;
    return true;
}

// The API choice is per thread, so the thread that takes a context made elsewhere binds it too.
std::unique_ptr<GLContext> MakeCurrentHere(EGLDisplay display, EGLContext context, std::string* error) {
    if (!eglBindAPI(EGL_OPENGL_API)) {
        *error = EGLFailure("eglBindAPI");
        eglDestroyContext(display, context);
        return nullptr;
    }
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        *error = EGLFailure("eglMakeCurrent");
        eglDestroyContext(display, context);
        return nullptr;
    }
    return std::make_unique<EGLOffscreenContext>(display, context);
}

// A context being made ahead of its use. Only the thread that prepares it takes or discards it;
// the maker thread's results are read after joining it.
struct PreparedContext {
    // A process that ends with one still pending waits for it rather than end under its feet.
    ~PreparedContext() {
        if (maker.joinable()) maker.join();
    }
    std::thread maker;
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    std::string error;
};
std::unique_ptr<PreparedContext> g_prepared;

void RunMaker(PreparedContext* prepared) {
    if (!MakeContext(&prepared->display, &prepared->context, &prepared->error)) return;
    // The first make-current finishes the driver's own set-up; releasing it here lets the taking
    // thread make it current.
    if (!eglMakeCurrent(prepared->display, EGL_NO_SURFACE, EGL_NO_SURFACE, prepared->context)) {
        prepared->error = EGLFailure("eglMakeCurrent");
    } else if (!eglMakeCurrent(prepared->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT)) {
        prepared->error = EGLFailure("eglMakeCurrent(release)");
    } else {
        eglReleaseThread();
        return;
    }
    eglDestroyContext(prepared->display, prepared->context);
    prepared->context = EGL_NO_CONTEXT;
}

// Waits for the maker and hands its result over; null when nothing is prepared.
std::unique_ptr<PreparedContext> TakePrepared() {
    std::unique_ptr<PreparedContext> prepared = std::move(g_prepared);
    if (prepared != nullptr) prepared->maker.join();
    return prepared;
}

}  // namespace

void PrepareOffscreenContext() {
    if (g_prepared != nullptr) return;
    g_prepared = std::make_unique<PreparedContext>();
    g_prepared->maker = std::thread(RunMaker, g_prepared.get());
}

void DiscardPreparedContext() {
    std::unique_ptr<PreparedContext> prepared = TakePrepared();
    if (prepared != nullptr && prepared->context != EGL_NO_CONTEXT)
        eglDestroyContext(prepared->display, prepared->context);
}

std::unique_ptr<GLContext> CreateEGLOffscreenContext(std::string* error) {
    if (std::unique_ptr<PreparedContext> prepared = TakePrepared()) {
        if (prepared->context == EGL_NO_CONTEXT) {
            *error = prepared->error;
            return nullptr;
        }
        return MakeCurrentHere(prepared->display, prepared->context, error);
    }
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    if (!MakeContext(&display, &context, error)) return nullptr;
    return MakeCurrentHere(display, context, error);
}

}  // namespace gpu
