// The off-screen context: EGL on Mesa's surfaceless platform, a core 3.3 context with no
// surface at all. It runs with no display and no GPU (llvmpipe), which is why every test uses
// it. The back end draws into a framebuffer object of its own, so nothing here has a size.
#include <EGL/egl.h>
#include <EGL/eglext.h>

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

}  // namespace

std::unique_ptr<GLContext> CreateEGLOffscreenContext(std::string* error) {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) {
        *error = "eglGetProcAddress(eglGetPlatformDisplayEXT) failed: no platform display extension";
        return nullptr;
    }
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) {
        *error = EGLFailure("eglGetPlatformDisplayEXT");
        return nullptr;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) {
        *error = EGLFailure("eglInitialize");
        return nullptr;
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
        *error = EGLFailure("eglBindAPI");
        return nullptr;
    }
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_NONE};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        *error = EGLFailure("eglCreateContext");
        return nullptr;
    }
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        *error = EGLFailure("eglMakeCurrent");
        eglDestroyContext(display, context);
        return nullptr;
    }
    return std::make_unique<EGLOffscreenContext>(display, context);
}

}  // namespace gpu
