// The off-screen context: EGL on Mesa's surfaceless platform, a core 3.3 context with no
// surface at all. It runs with no display and no GPU (llvmpipe), which is why every test uses
// it. The back end draws into a framebuffer object of its own, so nothing here has a size.
//
// A context prepared ahead is made by a maker thread, which also links the programs it was given
// in it before letting it go. Hand-over: the maker fills display, context, programs and error,
// then sets `contextReady` under the mutex; the taking thread reads them only after seeing it
// set, and from then on they are its own.
#include <cmath>
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/gpu/Gpu_GL_Context.h"

namespace gpu {
namespace {

void* EGLLookup(const char* name) { return reinterpret_cast<void*>(eglGetProcAddress(name)); }

void ForgetPreparedPrograms(EGLContext context);

class EGLOffscreenContext : public GLContext {
public:
    EGLOffscreenContext(EGLDisplay display, EGLContext context) : m_display(display), m_context(context) {}
    ~EGLOffscreenContext() override {
        ForgetPreparedPrograms(m_context);  // they go with the context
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

const EGLint CONTEXT_ATTRIBUTES[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                    EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};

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
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, CONTEXT_ATTRIBUTES);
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

// A program linked ahead, from these sources.
struct PreparedProgram {
    ProgramSource source;
    GLuint program = 0;
};

// A context being made ahead of its use. Only the thread that prepares it takes or discards it.
struct PreparedContext {
    // A process that ends with one still pending waits for it rather than end under its feet.
    ~PreparedContext() {
        if (maker.joinable()) maker.join();
    }
    std::thread maker;
    std::mutex mutex;
    std::condition_variable ready;
    bool contextReady = false;
    bool taken = false;  // the taking thread's own flag
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    std::string error;
    std::vector<ProgramSource> sources;
    std::vector<PreparedProgram> programs;  // linked, not yet taken
    bool warmedUp = false;
};
std::unique_ptr<PreparedContext> g_prepared;

GLuint LinkProgram(const GLFunctions& gl, const ProgramSource& source) {
    const GLenum kinds[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
    const char* texts[2] = {source.vertex.c_str(), source.fragment.c_str()};
    const GLuint program = gl.CreateProgram();
    for (int i = 0; i < 2; ++i) {
        const GLuint shader = gl.CreateShader(kinds[i]);
        gl.ShaderSource(shader, 1, &texts[i], nullptr);
        gl.CompileShader(shader);
        gl.AttachShader(program, shader);
        gl.DeleteShader(shader);  // kept while attached
    }
    gl.LinkProgram(program);
    GLint linked = 0;
    gl.GetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked) return program;
    gl.DeleteProgram(program);
    return 0;
}

// GL state the warm-up changes, put back afterwards so that the device's own record of it holds.
struct SavedBindings {
    GLint framebuffer = 0, readFramebuffer = 0, vertexArray = 0, arrayBuffer = 0, program = 0;
    GLint activeTexture = 0, texture = 0;
    GLfloat viewport[4] = {};  // the device places it off the pixel grid (Gpu_GL.cpp)
    GLint scissor[4] = {};
    void Save(const GLFunctions& gl) {
        gl.GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
        gl.GetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
        gl.GetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
        gl.GetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
        gl.GetIntegerv(GL_CURRENT_PROGRAM, &program);
        gl.GetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
        gl.ActiveTexture(GL_TEXTURE0);
        gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
        gl.GetFloatv(GL_VIEWPORT, viewport);
        gl.GetIntegerv(GL_SCISSOR_BOX, scissor);
    }
    void Restore(const GLFunctions& gl) const {
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(framebuffer));
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readFramebuffer));
        gl.BindVertexArray(GLuint(vertexArray));
        gl.BindBuffer(GL_ARRAY_BUFFER, GLuint(arrayBuffer));
        gl.UseProgram(GLuint(program));
        gl.BindTexture(GL_TEXTURE_2D, GLuint(texture));
        gl.ActiveTexture(GLenum(activeTexture));
        if (viewport[1] != std::floor(viewport[1]) && gl.ViewportIndexedf != nullptr) {
            gl.ViewportIndexedf(0, viewport[0], viewport[1], viewport[2], viewport[3]);
        } else {
            gl.Viewport(GLint(viewport[0]), GLint(viewport[1]), GLsizei(viewport[2]), GLsizei(viewport[3]));
        }
        gl.Scissor(scissor[0], scissor[1], scissor[2], scissor[3]);
    }
};

// llvmpipe builds its per-context machinery and compiles a program's code for the states it meets
// at the first draw, which costs tens of milliseconds. One small draw with the program, textured
// into an RGBA8 target like the frame's, pays most of that before the first frame needs it.
void DrawOnce(const GLFunctions& gl, GLuint program) {
    constexpr GLsizei SIDE = 16;
    GLuint textures[2] = {}, framebuffer = 0, buffer = 0, vertexArray = 0;
    gl.GenTextures(2, textures);
    for (const GLuint texture : textures) {
        gl.BindTexture(GL_TEXTURE_2D, texture);
        gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, SIDE, SIDE, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    gl.GenFramebuffers(1, &framebuffer);
    gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[1], 0);
    gl.BindTexture(GL_TEXTURE_2D, textures[0]);  // sampled
    gl.Viewport(0, 0, SIDE, SIDE);
    gl.Scissor(0, 0, SIDE, SIDE);
    gl.GenVertexArrays(1, &vertexArray);
    gl.BindVertexArray(vertexArray);
    // Three 24-byte vertices; all zero is enough, the pixels do not matter.
    const uint32_t vertices[18] = {};
    gl.GenBuffers(1, &buffer);
    gl.BindBuffer(GL_ARRAY_BUFFER, buffer);
    gl.BufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STATIC_DRAW);
    gl.EnableVertexAttribArray(0);
    gl.VertexAttribIPointer(0, 4, GL_UNSIGNED_INT, 24, nullptr);
    gl.EnableVertexAttribArray(1);
    gl.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<const void*>(16));
    gl.UseProgram(program);
    gl.DrawArrays(GL_TRIANGLES, 0, 3);
    gl.Finish();  // the compiling happens when the draw is carried out
    gl.DeleteBuffers(1, &buffer);
    gl.DeleteVertexArrays(1, &vertexArray);
    gl.DeleteFramebuffers(1, &framebuffer);
    gl.DeleteTextures(2, textures);
}

// In the context while it is still the maker's, before the device exists: the compiler's
// first-use set-up is part of it. A program that fails to link here is left to CreateProgram,
// which reports why.
void LinkPrograms(PreparedContext* prepared) {
    GLFunctions gl;
    if (gl.Load(EGLLookup) != nullptr) return;
    for (const ProgramSource& source : prepared->sources)
        if (const GLuint program = LinkProgram(gl, source)) prepared->programs.push_back({source, program});
}

void RunMaker(PreparedContext* prepared) {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    std::string error;
    if (MakeContext(&display, &context, &error)) {
        // The first make-current finishes the driver's own set-up; releasing it here lets the
        // taking thread make it current.
        if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
            error = EGLFailure("eglMakeCurrent");
        } else {
            LinkPrograms(prepared);
            if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT))
                error = EGLFailure("eglMakeCurrent(release)");
        }
        if (!error.empty()) {
            eglDestroyContext(display, context);
            context = EGL_NO_CONTEXT;
        }
    }
    {
        std::lock_guard<std::mutex> lock(prepared->mutex);
        prepared->display = display;
        prepared->context = context;
        prepared->error = std::move(error);
        prepared->contextReady = true;
    }
    prepared->ready.notify_one();
    eglReleaseThread();
}

// Waits until the maker has made its context (or failed to).
void WaitForContext(PreparedContext* prepared) {
    std::unique_lock<std::mutex> lock(prepared->mutex);
    prepared->ready.wait(lock, [prepared] { return prepared->contextReady; });
}

void FinishMaker(PreparedContext* prepared) {
    if (prepared->maker.joinable()) prepared->maker.join();
}

void ForgetPreparedPrograms(EGLContext context) {
    if (g_prepared == nullptr || !g_prepared->taken || g_prepared->context != context) return;
    FinishMaker(g_prepared.get());
    g_prepared.reset();
}

}  // namespace

void PrepareOffscreenContext(std::vector<ProgramSource> programs) {
    if (g_prepared != nullptr) return;
    g_prepared = std::make_unique<PreparedContext>();
    g_prepared->sources = std::move(programs);
    g_prepared->maker = std::thread(RunMaker, g_prepared.get());
}

void DiscardPreparedContext() {
    // A context already taken belongs to its device, which forgets its programs when it ends.
    if (g_prepared == nullptr || g_prepared->taken) return;
    FinishMaker(g_prepared.get());
    // Its linked programs go with the context.
    if (g_prepared->context != EGL_NO_CONTEXT) eglDestroyContext(g_prepared->display, g_prepared->context);
    g_prepared.reset();
}

void WarmUpPreparedContext() {
    if (g_prepared == nullptr || !g_prepared->taken || g_prepared->warmedUp ||
        eglGetCurrentContext() != g_prepared->context)
        return;
    g_prepared->warmedUp = true;
    if (g_prepared->programs.empty()) return;
    GLFunctions gl;
    if (gl.Load(EGLLookup) != nullptr) return;
    SavedBindings saved;
    saved.Save(gl);
    DrawOnce(gl, g_prepared->programs.front().program);
    saved.Restore(gl);
    // Its errors, if any, are not the device's to report.
    for (int i = 0; i < 8 && gl.GetError() != GL_NO_ERROR; ++i) {
    }
}

GLuint TakePreparedProgram(const char* vertexSource, const char* fragmentSource) {
    if (g_prepared == nullptr || !g_prepared->taken || eglGetCurrentContext() != g_prepared->context) return 0;
    std::vector<PreparedProgram>& programs = g_prepared->programs;
    for (auto it = programs.begin(); it != programs.end(); ++it) {
        if (it->source.vertex == vertexSource && it->source.fragment == fragmentSource) {
            const GLuint program = it->program;
            programs.erase(it);
            return program;
        }
    }
    return 0;
}

std::unique_ptr<GLContext> CreateEGLOffscreenContext(std::string* error) {
    if (g_prepared != nullptr && !g_prepared->taken) {
        PreparedContext* prepared = g_prepared.get();
        WaitForContext(prepared);
        if (prepared->context == EGL_NO_CONTEXT) {
            *error = prepared->error;
            DiscardPreparedContext();
            return nullptr;
        }
        prepared->taken = true;
        std::unique_ptr<GLContext> context = MakeCurrentHere(prepared->display, prepared->context, error);
        if (context == nullptr) {  // the context is gone, and the programs with it
            FinishMaker(prepared);
            g_prepared.reset();
        }
        return context;
    }
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    if (!MakeContext(&display, &context, error)) return nullptr;
    return MakeCurrentHere(display, context, error);
}

}  // namespace gpu
