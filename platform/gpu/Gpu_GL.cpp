// The OpenGL 3.3 core back end.
//
// glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE) is what lets the device code above keep its own
// conventions: clip y = +1 lands on window row 0, so row 0 of every render target is the top
// row, and viewport, scissor, texture uploads and glReadPixels all count rows from the top with
// no flipping anywhere; depth runs 0..1. The flip also reverses the winding seen in window
// space, so front faces are GL_CW in screen terms (checked by the tests).
//
// Off-screen, the back buffer is a framebuffer object of ours. In a window it is the window's own
// framebuffer 0, drawn into directly so that no full-screen copy sits between the frame and the
// window. Its row 0 is the bottom one, so while it is bound the clip origin is GL's lower-left
// one (clip y = +1 is then the window's top row, as the device code expects; faces keep their
// winding on screen), and viewport, scissor and read-back rows are counted from the bottom. After a Present its contents are undefined, as with any swap chain.
//
// GL leaves the owner of a pixel whose centre lies exactly on an edge to the driver, and Mesa's
// rule, with the upper-left origin, gives it to the shape above a horizontal edge: a rectangle
// from y = 1.5 to 3.5 would take rows 2 and 3 where the device code expects rows 1 and 2 (centres
// on a left or top edge in, on a right or bottom edge out). So every viewport is placed 1/256 of
// a pixel higher: vertices snap to a 1/256 grid, an edge that ran through a row of centres now
// runs just above it, the rows below it are in, and no edge lies on a centre any more, whichever
// tie rule the driver has. Coverage away from centres does not move; interpolated values move by
// 1/256 of a pixel, which a 1:1 nearest copy never sees.
//
// GL state is cached: the batcher above sends whole state records per draw, and only what
// differs from the last one reaches GL.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <sys/mman.h>
#include <vector>

#include "platform/gpu/Gpu_Device.h"
#include "platform/gpu/Gpu_GL_Context.h"
#include "platform/gpu/Gpu_Threaded.h"

namespace gpu {

const char* GLFunctions::Load(Lookup lookup) {
#define QN_GL_LOAD(type, name)                                                     \
    name = reinterpret_cast<type>(lookup("gl" #name));                             \
    if (name == nullptr) return "gl" #name;
    QN_GL_FUNCTIONS(QN_GL_LOAD)
#undef QN_GL_LOAD
    ViewportIndexedf = reinterpret_cast<PFNGLVIEWPORTINDEXEDFPROC>(lookup("glViewportIndexedf"));
    return nullptr;
}

namespace {

struct GLTexture {
    GLuint id = 0;
    int32_t width = 0, height = 0;
    TextureFormat format = TextureFormat::RGBA8;
    int32_t levels = 1;
    bool attached = false;  // has been part of a render target
};

// Destroyed colour textures kept for reuse by the next texture of the same size and levels that
// comes with its pixels. A software driver spends far longer getting and clearing the memory of a
// big new texture than copying pixels into one it has: pages unloaded and loaded again, or a
// group swapped for another of the same page size, then cost a copy. Bounded, oldest out first.
constexpr uint64_t TEXTURE_POOL_BYTES = 96ull << 20;

// Mesa's software rasterisers take each texture's memory from the C library's allocator and clear
// all of it when the texture is made. Memory new to the process then costs one fault per 4 KB,
// which for a 2048 x 2048 page is more than decoding it. So, on such a driver, the allocator keeps
// textures of up to 32 MB in its heap rather than mapping each one apart (and keeps up to 64 MB
// of freed heap before giving it back), and just before a big texture is made the heap memory it
// will get is advised for huge pages: one fault per 2 MB. Advice only: where the allocator or
// the kernel does otherwise, nothing changes but the speed.
constexpr size_t HUGE_PAGE = size_t(2) << 20;
// The driver asks for aligned memory, which the allocator serves from a free block somewhat larger
// than the size asked; the block freed for it leaves that much room.
constexpr size_t ALIGNED_REQUEST_ROOM = 4096;

void KeepDriverTexturesInHeap() {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

// The block advised runs one huge page past the texture's end, so that its last huge page is
// whole (and the next texture's first bytes land in it, already backed).
void AdviseHugePagesForNextTexture(size_t bytes) {
    if (bytes < 2 * HUGE_PAGE) return;
    const size_t blockBytes = bytes + ALIGNED_REQUEST_ROOM + HUGE_PAGE;
    void* block = std::malloc(blockBytes);
    if (block == nullptr) return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + HUGE_PAGE - 1) & ~uintptr_t(HUGE_PAGE - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + blockBytes) & ~uintptr_t(HUGE_PAGE - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    std::free(block);  // the driver's request of the texture's size is served from this block
}

uint64_t TextureBytes(int32_t width, int32_t height, int32_t levels) {
    uint64_t bytes = 0;
    for (int32_t level = 0; level < levels; ++level) {
        bytes += uint64_t(std::max(1, width >> level)) * uint64_t(std::max(1, height >> level)) * 4;
    }
    return bytes;
}
// A depth-stencil clear that no draw has needed yet. Most frames clear depth and stencil and never
// test against them; on a software rasteriser the clear alone writes as much memory as the
// colour's, so it is done when a draw first tests depth or stencil, or the texture is sampled.
struct PendingDepthClear {
    bool pending = false;
    float depth = 1.0f;
    uint8_t stencil = 0;
};
struct GLTarget {
    GLuint framebuffer = 0;
    Handle colour = 0;
    Handle depth = 0;  // the depth-stencil texture, 0 for none
    PendingDepthClear clear;
};
struct GLBuffer {
    GLuint id = 0;
    uint32_t bytes = 0;
    bool dynamic = false;
};

GLenum BlendFactorGL(BlendFactor f) {
    switch (f) {
        case BlendFactor::Zero: return GL_ZERO;
        case BlendFactor::One: return GL_ONE;
        case BlendFactor::SrcColour: return GL_SRC_COLOR;
        case BlendFactor::InvSrcColour: return GL_ONE_MINUS_SRC_COLOR;
        case BlendFactor::SrcAlpha: return GL_SRC_ALPHA;
        case BlendFactor::InvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
        case BlendFactor::DestAlpha: return GL_DST_ALPHA;
        case BlendFactor::InvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
        case BlendFactor::DestColour: return GL_DST_COLOR;
        case BlendFactor::InvDestColour: return GL_ONE_MINUS_DST_COLOR;
        case BlendFactor::SrcAlphaSaturate: return GL_SRC_ALPHA_SATURATE;
    }
    return GL_ZERO;
}
GLenum CompareGL(Compare c) {
    return GL_NEVER + (static_cast<GLenum>(c) - 1);  // the same order: never, less, equal ... always
}
GLenum StencilOpGL(StencilOp op) {
    switch (op) {
        case StencilOp::Keep: return GL_KEEP;
        case StencilOp::Zero: return GL_ZERO;
        case StencilOp::Replace: return GL_REPLACE;
        case StencilOp::IncrClamp: return GL_INCR;
        case StencilOp::DecrClamp: return GL_DECR;
        case StencilOp::Invert: return GL_INVERT;
        case StencilOp::IncrWrap: return GL_INCR_WRAP;
        case StencilOp::DecrWrap: return GL_DECR_WRAP;
    }
    return GL_KEEP;
}
GLenum PrimitiveGL(Primitive p) {
    switch (p) {
        case Primitive::Points: return GL_POINTS;
        case Primitive::Lines: return GL_LINES;
        case Primitive::LineStrip: return GL_LINE_STRIP;
        case Primitive::Triangles: return GL_TRIANGLES;
        case Primitive::TriangleStrip: return GL_TRIANGLE_STRIP;
        case Primitive::Quads: return GL_TRIANGLES;
    }
    return GL_POINTS;
}

class GLDevice : public Device {
public:
    GLDevice(std::unique_ptr<GLContext> context, const GLFunctions& gl, ContextKind kind)
        : m_context(std::move(context)), gl(gl), m_kind(kind) {}
    ~GLDevice() override;

    Status Init(int32_t width, int32_t height);

    const char* Name() const override { return m_kind == ContextKind::Window ? "gl-window" : "gl-offscreen"; }
    int32_t MaxTextureSize() const override { return m_maxTextureSize; }

    Handle CreateTexture(int32_t width, int32_t height, int32_t levels, TextureFormat format,
                         const void* pixels) override;
    Status UpdateTexture(Handle texture, int32_t level, int32_t x, int32_t y, int32_t w, int32_t h,
                         const void* pixels, int32_t pitch) override;
    void DestroyTexture(Handle texture) override;
    // `quads` quads from vertex `first` through the shared index pattern.
    void DrawQuads(GLint first, uint32_t quads);
    // A pooled texture of this size and levels with `pixels` in level 0; 0 when none is kept.
    Handle ReuseTexture(int32_t width, int32_t height, int32_t levels, const void* pixels);
    Handle CreateTarget(Handle colour, Handle depthStencil) override;
    void DestroyTarget(Handle target) override;
    void BindTarget(Handle target) override;
    Status ReadPixels(Handle texture, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t* out) override;
    int32_t BackBufferWidth() const override { return m_backWidth; }
    int32_t BackBufferHeight() const override { return m_backHeight; }
    Status ResizeBackBuffer(int32_t width, int32_t height) override;
    Status ReadBackBuffer(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t* out) override;
    Status WriteBackBuffer(int32_t x, int32_t y, int32_t w, int32_t h, const void* pixels, int32_t pitch) override;

    Handle CreateVertexBuffer(uint32_t bytes, bool dynamic) override;
    void* MapBuffer(Handle buffer, uint32_t offset, uint32_t bytes, WriteMode mode) override;
    void UnmapBuffer(Handle buffer) override;
    bool MapsCachedMemory() const override { return m_softwareRenderer; }
    Status WriteBuffer(Handle buffer, uint32_t offset, const void* data, uint32_t bytes) override;
    void DestroyBuffer(Handle buffer) override;

    Handle CreateProgram(const char* vertexSource, const char* fragmentSource, const char* const* blockNames,
                         int blockCount, const char* const* samplerNames, int samplerCount) override;
    void DestroyProgram(Handle program) override;
    Handle CreateDescribedProgram(const char* vertexSource, const char* fragmentSource, ProgramInterface* out) override;
    Handle CreateUniformBlock(uint32_t bytes) override;
    void UpdateUniformBlock(Handle block, const void* data, uint32_t bytes) override;
    void BindUniformBlock(int slot, Handle block) override;
    void DestroyUniformBlock(Handle block) override;

    void SetBlend(const BlendState& state) override;
    void SetDepthStencil(const DepthStencilState& state, uint8_t stencilRef) override;
    void SetRaster(const RasterState& state) override;
    void SetSampler(int stage, const SamplerState& state) override;
    void BindTexture(int stage, Handle texture) override;
    void SetViewport(int32_t x, int32_t y, int32_t w, int32_t h) override;
    void SetScissor(int32_t x, int32_t y, int32_t w, int32_t h) override;

    void Draw(Primitive primitive, Handle program, const VertexLayout& layout, Handle buffer, uint32_t firstByte,
              uint32_t count) override;
    void Clear(uint32_t flags, const float rgba[4], float depth, uint8_t stencil) override;

    Status Present(int interval) override;
    void ApplyViewport();
    void ApplyScissor();
    OutputInfo Output() const override;
    void Finish() override { gl.Finish(); }
    void WarmUp() override {
        if (m_kind == ContextKind::Offscreen) WarmUpPreparedContext();
    }

private:
    template <typename T>
    static Handle AddSlot(std::vector<T>& table, const T& item) {
        for (size_t i = 1; i < table.size(); ++i) {
            if (table[i].id == 0) {
                table[i] = item;
                return static_cast<Handle>(i);
            }
        }
        table.push_back(item);
        return static_cast<Handle>(table.size() - 1);
    }
    bool CheckGL(const char* call) {
        const GLenum error = gl.GetError();
        if (error == GL_NO_ERROR) return true;
        char text[96];
        snprintf(text, sizeof text, "%s failed (GL error 0x%x)", call, error);
        Fail(text);
        return false;
    }
    GLuint CompileShader(GLenum kind, const char* source, const char* call);
    GLuint CompileAndLink(const char* vertexSource, const char* fragmentSource);
    void BindReadTexture(Handle texture);
    // The bound target's depth-stencil, when it has one (the back buffer always does).
    PendingDepthClear* BoundDepthClear() {
        if (m_boundTarget == 0) return &m_backDepthClear;
        if (m_boundTarget < m_targets.size() && m_targets[m_boundTarget].depth != 0) return &m_targets[m_boundTarget].clear;
        return nullptr;
    }
    void ClearDepthStencilNow(float depth, uint8_t stencil);
    void FlushBoundDepthClear() {
        PendingDepthClear* clear = BoundDepthClear();
        if (clear == nullptr || !clear->pending) return;
        clear->pending = false;
        ClearDepthStencilNow(clear->depth, clear->stencil);
    }
    void FlushDepthClearsOf(Handle texture);

    std::unique_ptr<GLContext> m_context;
    GLFunctions gl;
    ContextKind m_kind;
    int32_t m_maxTextureSize = 0;
    bool m_softwareRenderer = false;

    std::vector<GLTexture> m_textures{1};
    std::vector<GLTexture> m_texturePool;  // oldest first
    uint64_t m_texturePoolBytes = 0;
    std::vector<GLTarget> m_targets{1};
    struct Slot { GLuint id = 0; };
    std::vector<GLBuffer> m_buffers{1};
    std::vector<Slot> m_programs{1};
    std::vector<GLBuffer> m_blocks{1};

    Handle m_backColour = 0;
    Handle m_backDepth = 0;
    int32_t m_backWidth = 0, m_backHeight = 0;
    bool m_windowBack = false;  // the back buffer is the window's framebuffer 0
    bool m_bottomUp = false;    // framebuffer 0 of the window is bound: GL's own row order
    GLuint m_backFramebuffer = 0;
    PendingDepthClear m_backDepthClear;
    GLuint m_readFramebuffer = 0;
    GLuint m_vertexArray = 0;
    GLuint m_samplers[MAX_STAGES] = {};

    // The cache of what GL holds.
    Handle m_boundTarget = 0;
    Handle m_program = 0;
    Handle m_vertexBuffer = 0;
    VertexLayout m_layout{};
    bool m_layoutValid = false;
    BlendState m_blend{};
    DepthStencilState m_depth{};
    uint8_t m_stencilRef = 0;
    RasterState m_raster{};
    SamplerState m_samplerStates[MAX_STAGES];
    Handle m_stageTextures[MAX_STAGES] = {};
    int32_t m_viewport[4] = {-1, -1, -1, -1};
    int32_t m_scissor[4] = {-1, -1, -1, -1};
    Handle m_mapped = 0;
    GLuint m_quadIndices = 0;  // the index pattern of QUAD_INDEX_QUADS quads, made on first use
};

// How far every viewport is moved up, in pixels: one step of the rasteriser's sub-pixel grid.
constexpr float EDGE_NUDGE = 1.0f / 256.0f;

// Quads drawn by one indexed call at most: their 16-bit indices stay below 65536.
constexpr uint32_t QUAD_INDEX_QUADS = 16384;

Status GLDevice::Init(int32_t width, int32_t height) {
    gl.ClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    gl.FrontFace(GL_CW);  // clockwise on screen: facing is judged after the upper-left flip
    gl.Enable(GL_SCISSOR_TEST);
    gl.DepthRange(0.0, 1.0);
    gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &m_maxTextureSize);
    // Mesa's software rasterisers keep buffers in ordinary memory.
    const auto* renderer = reinterpret_cast<const char*>(gl.GetString(GL_RENDERER));
    m_softwareRenderer = renderer != nullptr && (std::strstr(renderer, "llvmpipe") != nullptr ||
                                                 std::strstr(renderer, "softpipe") != nullptr);
    if (m_softwareRenderer) KeepDriverTexturesInHeap();
    GLint major = 0, minor = 0;
    gl.GetIntegerv(GL_MAJOR_VERSION, &major);
    gl.GetIntegerv(GL_MINOR_VERSION, &minor);
    if (major < 4 || (major == 4 && minor < 1)) gl.ViewportIndexedf = nullptr;
    gl.GenVertexArrays(1, &m_vertexArray);
    gl.BindVertexArray(m_vertexArray);
    gl.GenFramebuffers(1, &m_readFramebuffer);
    gl.GenSamplers(MAX_STAGES, m_samplers);
    for (int stage = 0; stage < MAX_STAGES; ++stage) {
        gl.BindSampler(stage, m_samplers[stage]);
        // Force the first SetSampler of each stage through.
        m_samplerStates[stage].maxAnisotropy = -1;
        SetSampler(stage, SamplerState{});
    }
    m_blend.enable = true;  // so that the first SetBlend reaches GL
    SetBlend(BlendState{});
    m_depth.depthEnable = true;
    SetDepthStencil(DepthStencilState{}, 0);
    m_raster.cull = CullMode::Back;
    SetRaster(RasterState{});
    if (!CheckGL("glClipControl")) return Status::Failed;
    m_windowBack = m_context->HasWindow();
    if (!m_windowBack) gl.GenFramebuffers(1, &m_backFramebuffer);
    return ResizeBackBuffer(width, height);
}

GLDevice::~GLDevice() {
    if (m_mapped != 0) UnmapBuffer(m_mapped);
    for (auto& t : m_textures) if (t.id != 0) gl.DeleteTextures(1, &t.id);
    for (auto& t : m_texturePool) gl.DeleteTextures(1, &t.id);
    for (auto& t : m_targets) if (t.framebuffer != 0) gl.DeleteFramebuffers(1, &t.framebuffer);
    for (auto& b : m_buffers) if (b.id != 0) gl.DeleteBuffers(1, &b.id);
    for (auto& b : m_blocks) if (b.id != 0) gl.DeleteBuffers(1, &b.id);
    for (auto& p : m_programs) if (p.id != 0) gl.DeleteProgram(p.id);
    gl.DeleteSamplers(MAX_STAGES, m_samplers);
    gl.DeleteFramebuffers(1, &m_readFramebuffer);
    if (m_backFramebuffer != 0) gl.DeleteFramebuffers(1, &m_backFramebuffer);
    if (m_quadIndices != 0) gl.DeleteBuffers(1, &m_quadIndices);
    gl.DeleteVertexArrays(1, &m_vertexArray);
}

Handle GLDevice::CreateTexture(int32_t width, int32_t height, int32_t levels, TextureFormat format,
                               const void* pixels) {
    if (width <= 0 || height <= 0 || width > m_maxTextureSize || height > m_maxTextureSize || levels < 1) {
        Fail("glTexImage2D: size out of range");
        return 0;
    }
    if (format == TextureFormat::RGBA8 && pixels != nullptr) {
        if (const Handle reused = ReuseTexture(width, height, levels, pixels)) return reused;
    }
    GLTexture texture{0, width, height, format, levels, false};
    gl.GenTextures(1, &texture.id);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, texture.id);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    for (int32_t level = 0; level < levels; ++level) {
        const int32_t w = std::max(1, width >> level), h = std::max(1, height >> level);
        if (format == TextureFormat::RGBA8) {
            if (m_softwareRenderer) AdviseHugePagesForNextTexture(size_t(w) * size_t(h) * 4);
            gl.TexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                          level == 0 ? pixels : nullptr);
        } else {
            gl.TexImage2D(GL_TEXTURE_2D, level, GL_DEPTH24_STENCIL8, w, h, 0, GL_DEPTH_STENCIL,
                          GL_UNSIGNED_INT_24_8, nullptr);
        }
    }
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
    m_stageTextures[0] = 0;  // stage 0 now holds this texture, not what the cache says
    if (!CheckGL("glTexImage2D")) {
        gl.DeleteTextures(1, &texture.id);
        return 0;
    }
    return AddSlot(m_textures, texture);
}

Status GLDevice::UpdateTexture(Handle texture, int32_t level, int32_t x, int32_t y, int32_t w, int32_t h,
                               const void* pixels, int32_t pitch) {
    if (texture >= m_textures.size() || m_textures[texture].id == 0) return Fail("glTexSubImage2D: no such texture");
    const GLTexture& t = m_textures[texture];
    if (t.format != TextureFormat::RGBA8) return Fail("glTexSubImage2D: not a colour texture");
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, t.id);
    m_stageTextures[0] = 0;
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, pitch / 4);
    gl.TexSubImage2D(GL_TEXTURE_2D, level, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return CheckGL("glTexSubImage2D") ? Status::Ok : Status::Failed;
}

void GLDevice::DestroyTexture(Handle texture) {
    if (texture == 0 || texture >= m_textures.size() || m_textures[texture].id == 0) return;
    for (Handle& bound : m_stageTextures) if (bound == texture) bound = 0;
    const GLTexture& t = m_textures[texture];
    const uint64_t bytes = TextureBytes(t.width, t.height, t.levels);
    if (t.format == TextureFormat::RGBA8 && !t.attached && bytes <= TEXTURE_POOL_BYTES) {
        while (m_texturePoolBytes + bytes > TEXTURE_POOL_BYTES) {
            const GLTexture& oldest = m_texturePool.front();
            m_texturePoolBytes -= TextureBytes(oldest.width, oldest.height, oldest.levels);
            gl.DeleteTextures(1, &oldest.id);
            m_texturePool.erase(m_texturePool.begin());
        }
        m_texturePool.push_back(t);
        m_texturePoolBytes += bytes;
    } else {
        gl.DeleteTextures(1, &m_textures[texture].id);
    }
    m_textures[texture] = GLTexture{};
}

Handle GLDevice::ReuseTexture(int32_t width, int32_t height, int32_t levels, const void* pixels) {
    for (size_t i = 0; i < m_texturePool.size(); ++i) {
        const GLTexture t = m_texturePool[i];
        if (t.width != width || t.height != height || t.levels != levels) continue;
        m_texturePool.erase(m_texturePool.begin() + static_cast<std::ptrdiff_t>(i));
        m_texturePoolBytes -= TextureBytes(width, height, levels);
        gl.ActiveTexture(GL_TEXTURE0);
        gl.BindTexture(GL_TEXTURE_2D, t.id);
        m_stageTextures[0] = 0;
        gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
        gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        if (!CheckGL("glTexSubImage2D")) {
            gl.DeleteTextures(1, &t.id);
            return 0;
        }
        return AddSlot(m_textures, t);
    }
    return 0;
}

Handle GLDevice::CreateTarget(Handle colour, Handle depthStencil) {
    if (colour == 0 || colour >= m_textures.size() || m_textures[colour].id == 0) {
        Fail("glFramebufferTexture2D: no colour texture");
        return 0;
    }
    m_textures[colour].attached = true;
    if (depthStencil != 0 && depthStencil < m_textures.size()) m_textures[depthStencil].attached = true;
    GLTarget target;
    target.colour = colour;
    if (depthStencil != 0 && depthStencil < m_textures.size()) target.depth = depthStencil;
    gl.GenFramebuffers(1, &target.framebuffer);
    gl.BindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_textures[colour].id, 0);
    if (depthStencil != 0 && depthStencil < m_textures.size()) {
        gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D,
                                m_textures[depthStencil].id, 0);
    }
    const GLenum status = gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
    m_boundTarget = static_cast<Handle>(-1);
    BindTarget(0);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        char text[80];
        snprintf(text, sizeof text, "glCheckFramebufferStatus answered 0x%x", status);
        Fail(text);
        gl.DeleteFramebuffers(1, &target.framebuffer);
        return 0;
    }
    // Targets share the id slot convention of the other tables through `framebuffer`.
    for (size_t i = 1; i < m_targets.size(); ++i) {
        if (m_targets[i].framebuffer == 0) {
            m_targets[i] = target;
            return static_cast<Handle>(i);
        }
    }
    m_targets.push_back(target);
    return static_cast<Handle>(m_targets.size() - 1);
}

void GLDevice::DestroyTarget(Handle target) {
    if (target == 0 || target >= m_targets.size() || m_targets[target].framebuffer == 0) return;
    if (m_boundTarget == target) BindTarget(0);
    gl.DeleteFramebuffers(1, &m_targets[target].framebuffer);
    m_targets[target] = GLTarget{};
}

void GLDevice::BindTarget(Handle target) {
    if (target == m_boundTarget) return;
    GLuint framebuffer = m_backFramebuffer;
    if (target != 0 && target < m_targets.size() && m_targets[target].framebuffer != 0) {
        framebuffer = m_targets[target].framebuffer;
    } else {
        target = 0;
    }
    gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    m_boundTarget = target;
    const bool bottomUp = m_windowBack && target == 0;
    if (bottomUp != m_bottomUp) {
        m_bottomUp = bottomUp;
        gl.ClipControl(bottomUp ? GL_LOWER_LEFT : GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        ApplyViewport();
        ApplyScissor();
    }
}

Status GLDevice::ReadPixels(Handle texture, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t* out) {
    if (texture == 0 || texture >= m_textures.size() || m_textures[texture].id == 0) {
        return Fail("glReadPixels: no such texture");
    }
    const GLTexture& t = m_textures[texture];
    if (t.format != TextureFormat::RGBA8) return Fail("glReadPixels: not a colour texture");
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > t.width || y + h > t.height) {
        return Fail("glReadPixels: rectangle outside the texture");
    }
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, m_readFramebuffer);
    gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.id, 0);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.ReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out);
    gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    // The draw binding is untouched; the read binding goes back to the bound target.
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, m_boundTarget == 0 ? m_backFramebuffer
                                                              : m_targets[m_boundTarget].framebuffer);
    return CheckGL("glReadPixels") ? Status::Ok : Status::Failed;
}

// The back buffer has depth and stencil like every render target: the device code draws whole
// frames straight into it.
Status GLDevice::ResizeBackBuffer(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return Fail("ResizeBackBuffer: size out of range");
    if (m_windowBack) {
        // The window's framebuffer follows the window itself.
        m_backWidth = width, m_backHeight = height;
        m_boundTarget = static_cast<Handle>(-1);
        BindTarget(0);
        ApplyViewport();
        ApplyScissor();
        return Status::Ok;
    }
    const Handle colour = CreateTexture(width, height, 1, TextureFormat::RGBA8, nullptr);
    if (colour == 0) return Status::Failed;
    const Handle depth = CreateTexture(width, height, 1, TextureFormat::Depth24Stencil8, nullptr);
    if (depth == 0) {
        DestroyTexture(colour);
        return Status::Failed;
    }
    m_textures[colour].attached = m_textures[depth].attached = true;
    gl.BindFramebuffer(GL_FRAMEBUFFER, m_backFramebuffer);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_textures[colour].id, 0);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, m_textures[depth].id, 0);
    const GLenum status = gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
    if (m_backColour != 0) DestroyTexture(m_backColour);
    if (m_backDepth != 0) DestroyTexture(m_backDepth);
    m_backColour = colour;
    m_backDepth = depth;
    m_backWidth = width, m_backHeight = height;
    m_boundTarget = static_cast<Handle>(-1);
    BindTarget(0);
    if (status != GL_FRAMEBUFFER_COMPLETE) return Fail("glCheckFramebufferStatus: back buffer incomplete");
    return Status::Ok;
}

Handle GLDevice::CreateVertexBuffer(uint32_t bytes, bool dynamic) {
    GLBuffer buffer{0, bytes, dynamic};
    gl.GenBuffers(1, &buffer.id);
    gl.BindBuffer(GL_ARRAY_BUFFER, buffer.id);
    gl.BufferData(GL_ARRAY_BUFFER, bytes, nullptr, dynamic ? GL_STREAM_DRAW : GL_STATIC_DRAW);
    m_vertexBuffer = 0;
    m_layoutValid = false;
    if (!CheckGL("glBufferData")) {
        gl.DeleteBuffers(1, &buffer.id);
        return 0;
    }
    return AddSlot(m_buffers, buffer);
}

void* GLDevice::MapBuffer(Handle buffer, uint32_t offset, uint32_t bytes, WriteMode mode) {
    if (buffer == 0 || buffer >= m_buffers.size() || m_buffers[buffer].id == 0 ||
        offset + static_cast<uint64_t>(bytes) > m_buffers[buffer].bytes || bytes == 0) {
        Fail("glMapBufferRange: range outside the buffer");
        return nullptr;
    }
    if (m_mapped != 0) UnmapBuffer(m_mapped);
    gl.BindBuffer(GL_ARRAY_BUFFER, m_buffers[buffer].id);
    m_layoutValid = false;
    m_vertexBuffer = buffer;
    const GLbitfield access = GL_MAP_WRITE_BIT | (mode == WriteMode::Discard
                                                      ? GL_MAP_INVALIDATE_BUFFER_BIT
                                                      : GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
    void* memory = gl.MapBufferRange(GL_ARRAY_BUFFER, offset, bytes, access);
    if (memory == nullptr) {
        CheckGL("glMapBufferRange");
        return nullptr;
    }
    m_mapped = buffer;
    return memory;
}

void GLDevice::UnmapBuffer(Handle buffer) {
    if (buffer != m_mapped || buffer == 0) return;
    gl.BindBuffer(GL_ARRAY_BUFFER, m_buffers[buffer].id);
    gl.UnmapBuffer(GL_ARRAY_BUFFER);
    m_mapped = 0;
}

Status GLDevice::WriteBuffer(Handle buffer, uint32_t offset, const void* data, uint32_t bytes) {
    if (buffer == 0 || buffer >= m_buffers.size() || m_buffers[buffer].id == 0 ||
        offset + static_cast<uint64_t>(bytes) > m_buffers[buffer].bytes) {
        return Fail("glBufferSubData: range outside the buffer");
    }
    // Another buffer may stay mapped: the vertex batch is written in place while user buffers
    // are updated.
    if (m_mapped == buffer) UnmapBuffer(m_mapped);
    gl.BindBuffer(GL_ARRAY_BUFFER, m_buffers[buffer].id);
    m_vertexBuffer = buffer;
    m_layoutValid = false;
    gl.BufferSubData(GL_ARRAY_BUFFER, offset, bytes, data);
    return CheckGL("glBufferSubData") ? Status::Ok : Status::Failed;
}

void GLDevice::DestroyBuffer(Handle buffer) {
    if (buffer == 0 || buffer >= m_buffers.size() || m_buffers[buffer].id == 0) return;
    if (m_mapped == buffer) UnmapBuffer(buffer);
    if (m_vertexBuffer == buffer) {
        m_vertexBuffer = 0;
        m_layoutValid = false;
    }
    gl.DeleteBuffers(1, &m_buffers[buffer].id);
    m_buffers[buffer] = GLBuffer{};
}

GLuint GLDevice::CompileShader(GLenum kind, const char* source, const char* call) {
    GLuint shader = gl.CreateShader(kind);
    gl.ShaderSource(shader, 1, &source, nullptr);
    gl.CompileShader(shader);
    GLint ok = 0;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        gl.GetShaderInfoLog(shader, sizeof log, nullptr, log);
        Fail(std::string(call) + " failed: " + log);
        gl.DeleteShader(shader);
        return 0;
    }
    return shader;
}

GLuint GLDevice::CompileAndLink(const char* vertexSource, const char* fragmentSource) {
    const GLuint vs = CompileShader(GL_VERTEX_SHADER, vertexSource, "glCompileShader(vertex)");
    if (vs == 0) return 0;
    const GLuint fs = CompileShader(GL_FRAGMENT_SHADER, fragmentSource, "glCompileShader(fragment)");
    if (fs == 0) {
        gl.DeleteShader(vs);
        return 0;
    }
    const GLuint program = gl.CreateProgram();
    gl.AttachShader(program, vs);
    gl.AttachShader(program, fs);
    gl.LinkProgram(program);
    gl.DeleteShader(vs);
    gl.DeleteShader(fs);
    GLint ok = 0;
    gl.GetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        gl.GetProgramInfoLog(program, sizeof log, nullptr, log);
        Fail(std::string("glLinkProgram failed: ") + log);
        gl.DeleteProgram(program);
        return 0;
    }
    return program;
}

Handle GLDevice::CreateProgram(const char* vertexSource, const char* fragmentSource, const char* const* blockNames,
                               int blockCount, const char* const* samplerNames, int samplerCount) {
    GLuint program = m_kind == ContextKind::Offscreen ? TakePreparedProgram(vertexSource, fragmentSource) : 0;
    if (program == 0) program = CompileAndLink(vertexSource, fragmentSource);
    if (program == 0) return 0;
    for (int i = 0; i < blockCount; ++i) {
        if (blockNames[i] == nullptr) continue;
        const GLuint index = gl.GetUniformBlockIndex(program, blockNames[i]);
        if (index != GL_INVALID_INDEX) gl.UniformBlockBinding(program, index, static_cast<GLuint>(i));
    }
    gl.UseProgram(program);
    for (int i = 0; i < samplerCount; ++i) {
        if (samplerNames[i] == nullptr) continue;
        const GLint location = gl.GetUniformLocation(program, samplerNames[i]);
        if (location >= 0) gl.Uniform1i(location, i);
    }
    m_program = static_cast<Handle>(-1);
    if (!CheckGL("glLinkProgram")) {
        gl.DeleteProgram(program);
        return 0;
    }
    return AddSlot(m_programs, Slot{program});
}

namespace {

// Kind, columns and rows of a GL uniform type; false for a type a block member cannot have here.
bool UniformShape(GLenum type, UniformKind* kind, int32_t* columns, int32_t* rows) {
    struct Shape {
        GLenum type;
        UniformKind kind;
        int32_t columns, rows;
    };
    static constexpr Shape SHAPES[] = {
        {GL_FLOAT, UniformKind::Float, 1, 1},       {GL_FLOAT_VEC2, UniformKind::Float, 2, 1},
        {GL_FLOAT_VEC3, UniformKind::Float, 3, 1},  {GL_FLOAT_VEC4, UniformKind::Float, 4, 1},
        {GL_INT, UniformKind::Int, 1, 1},           {GL_INT_VEC2, UniformKind::Int, 2, 1},
        {GL_INT_VEC3, UniformKind::Int, 3, 1},      {GL_INT_VEC4, UniformKind::Int, 4, 1},
        {GL_UNSIGNED_INT, UniformKind::Int, 1, 1},  {GL_UNSIGNED_INT_VEC2, UniformKind::Int, 2, 1},
        {GL_UNSIGNED_INT_VEC3, UniformKind::Int, 3, 1}, {GL_UNSIGNED_INT_VEC4, UniformKind::Int, 4, 1},
        {GL_BOOL, UniformKind::Bool, 1, 1},         {GL_BOOL_VEC2, UniformKind::Bool, 2, 1},
        {GL_BOOL_VEC3, UniformKind::Bool, 3, 1},    {GL_BOOL_VEC4, UniformKind::Bool, 4, 1},
        {GL_FLOAT_MAT2, UniformKind::Matrix, 2, 2}, {GL_FLOAT_MAT3, UniformKind::Matrix, 3, 3},
        {GL_FLOAT_MAT4, UniformKind::Matrix, 4, 4},
    };
    for (const Shape& shape : SHAPES) {
        if (shape.type != type) continue;
        *kind = shape.kind, *columns = shape.columns, *rows = shape.rows;
        return true;
    }
    return false;
}

bool IsSamplerType(GLenum type) {
    return type == GL_SAMPLER_2D || type == GL_SAMPLER_3D || type == GL_SAMPLER_CUBE || type == GL_SAMPLER_2D_SHADOW ||
           type == GL_INT_SAMPLER_2D || type == GL_UNSIGNED_INT_SAMPLER_2D;
}

std::string WithoutArraySuffix(const char* name) {
    std::string text(name);
    if (text.size() >= 3 && text.compare(text.size() - 3, 3, "[0]") == 0) text.resize(text.size() - 3);
    return text;
}

}  // namespace

Handle GLDevice::CreateDescribedProgram(const char* vertexSource, const char* fragmentSource, ProgramInterface* out) {
    *out = ProgramInterface{};
    const GLuint program = CompileAndLink(vertexSource, fragmentSource);
    if (program == 0) return 0;
    char name[256];
    GLint blocks = 0;
    gl.GetProgramiv(program, GL_ACTIVE_UNIFORM_BLOCKS, &blocks);
    if (blocks > MAX_UNIFORM_SLOTS) {
        gl.DeleteProgram(program);
        Fail("glLinkProgram: more uniform blocks than uniform slots");
        return 0;
    }
    for (GLint i = 0; i < blocks; ++i) {
        ProgramBlock block;
        gl.GetActiveUniformBlockName(program, static_cast<GLuint>(i), sizeof name, nullptr, name);
        block.name = name;
        GLint value = 0;
        gl.GetActiveUniformBlockiv(program, static_cast<GLuint>(i), GL_UNIFORM_BLOCK_DATA_SIZE, &value);
        block.bytes = static_cast<uint32_t>(value);
        gl.GetActiveUniformBlockiv(program, static_cast<GLuint>(i), GL_UNIFORM_BLOCK_REFERENCED_BY_VERTEX_SHADER, &value);
        block.vertexStage = value != 0;
        gl.UniformBlockBinding(program, static_cast<GLuint>(i), static_cast<GLuint>(i));
        out->blocks.push_back(std::move(block));
    }
    gl.UseProgram(program);
    m_program = static_cast<Handle>(-1);
    GLint uniforms = 0;
    gl.GetProgramiv(program, GL_ACTIVE_UNIFORMS, &uniforms);
    for (GLint i = 0; i < uniforms; ++i) {
        GLint size = 0;
        GLenum type = 0;
        gl.GetActiveUniform(program, static_cast<GLuint>(i), sizeof name, nullptr, &size, &type, name);
        const GLuint index = static_cast<GLuint>(i);
        GLint block = -1, offset = 0, arrayStride = 0, matrixStride = 0;
        gl.GetActiveUniformsiv(program, 1, &index, GL_UNIFORM_BLOCK_INDEX, &block);
        if (block < 0) {
            if (!IsSamplerType(type)) continue;  // loose uniforms outside a block are not reachable
            if (static_cast<int>(out->samplers.size()) >= MAX_STAGES) {
                gl.DeleteProgram(program);
                Fail("glLinkProgram: more samplers than texture stages");
                return 0;
            }
            const int32_t stage = static_cast<int32_t>(out->samplers.size());
            gl.Uniform1i(gl.GetUniformLocation(program, name), stage);
            out->samplers.push_back(ProgramSampler{WithoutArraySuffix(name), stage});
            continue;
        }
        ProgramUniform uniform;
        if (!UniformShape(type, &uniform.kind, &uniform.columns, &uniform.rows)) continue;
        gl.GetActiveUniformsiv(program, 1, &index, GL_UNIFORM_OFFSET, &offset);
        gl.GetActiveUniformsiv(program, 1, &index, GL_UNIFORM_ARRAY_STRIDE, &arrayStride);
        gl.GetActiveUniformsiv(program, 1, &index, GL_UNIFORM_MATRIX_STRIDE, &matrixStride);
        const bool isArray = size > 1 || std::strstr(name, "[0]") != nullptr;
        uniform.name = WithoutArraySuffix(name);
        uniform.block = block;
        uniform.offset = static_cast<uint32_t>(offset);
        uniform.elements = isArray ? size : 0;
        const uint32_t elementBytes = uniform.kind == UniformKind::Matrix
                                          ? static_cast<uint32_t>(matrixStride) * static_cast<uint32_t>(uniform.rows)
                                          : 4u * static_cast<uint32_t>(uniform.columns);
        uniform.bytes = isArray ? static_cast<uint32_t>(arrayStride) * static_cast<uint32_t>(size - 1) + elementBytes
                                : elementBytes;
        out->uniforms.push_back(std::move(uniform));
    }
    GLint attributes = 0;
    gl.GetProgramiv(program, GL_ACTIVE_ATTRIBUTES, &attributes);
    for (GLint i = 0; i < attributes; ++i) {
        GLint size = 0;
        GLenum type = 0;
        gl.GetActiveAttrib(program, static_cast<GLuint>(i), sizeof name, nullptr, &size, &type, name);
        if (std::strncmp(name, "gl_", 3) == 0) continue;
        out->inputs.push_back(ProgramInput{name, gl.GetAttribLocation(program, name)});
    }
    if (!CheckGL("glLinkProgram")) {
        gl.DeleteProgram(program);
        *out = ProgramInterface{};
        return 0;
    }
    return AddSlot(m_programs, Slot{program});
}

void GLDevice::DestroyProgram(Handle program) {
    if (program == 0 || program >= m_programs.size() || m_programs[program].id == 0) return;
    gl.DeleteProgram(m_programs[program].id);
    m_programs[program] = Slot{};
    if (m_program == program) m_program = static_cast<Handle>(-1);
}

Handle GLDevice::CreateUniformBlock(uint32_t bytes) {
    GLBuffer block{0, bytes, true};
    gl.GenBuffers(1, &block.id);
    gl.BindBuffer(GL_UNIFORM_BUFFER, block.id);
    gl.BufferData(GL_UNIFORM_BUFFER, bytes, nullptr, GL_DYNAMIC_DRAW);
    if (!CheckGL("glBufferData(uniform)")) {
        gl.DeleteBuffers(1, &block.id);
        return 0;
    }
    return AddSlot(m_blocks, block);
}

void GLDevice::UpdateUniformBlock(Handle block, const void* data, uint32_t bytes) {
    if (block == 0 || block >= m_blocks.size() || m_blocks[block].id == 0) return;
    gl.BindBuffer(GL_UNIFORM_BUFFER, m_blocks[block].id);
    gl.BufferSubData(GL_UNIFORM_BUFFER, 0, std::min(bytes, m_blocks[block].bytes), data);
}

void GLDevice::BindUniformBlock(int slot, Handle block) {
    if (slot < 0 || slot >= MAX_UNIFORM_SLOTS) return;
    const GLuint id = block != 0 && block < m_blocks.size() ? m_blocks[block].id : 0;
    gl.BindBufferBase(GL_UNIFORM_BUFFER, static_cast<GLuint>(slot), id);
}

void GLDevice::DestroyUniformBlock(Handle block) {
    if (block == 0 || block >= m_blocks.size() || m_blocks[block].id == 0) return;
    gl.DeleteBuffers(1, &m_blocks[block].id);
    m_blocks[block] = GLBuffer{};
}

void GLDevice::SetBlend(const BlendState& s) {
    if (s == m_blend) return;
    if (s.enable != m_blend.enable) (s.enable ? gl.Enable : gl.Disable)(GL_BLEND);
    gl.BlendFuncSeparate(BlendFactorGL(s.srcColour), BlendFactorGL(s.destColour), BlendFactorGL(s.srcAlpha),
                         BlendFactorGL(s.destAlpha));
    gl.BlendEquation(GL_FUNC_ADD);
    gl.ColorMask(s.writeMask & 1, (s.writeMask >> 1) & 1, (s.writeMask >> 2) & 1, (s.writeMask >> 3) & 1);
    m_blend = s;
}

void GLDevice::SetDepthStencil(const DepthStencilState& s, uint8_t stencilRef) {
    if (s == m_depth && stencilRef == m_stencilRef) return;
    (s.depthEnable ? gl.Enable : gl.Disable)(GL_DEPTH_TEST);
    gl.DepthMask(s.depthWrite ? GL_TRUE : GL_FALSE);
    gl.DepthFunc(CompareGL(s.depthCompare));
    (s.stencilEnable ? gl.Enable : gl.Disable)(GL_STENCIL_TEST);
    gl.StencilFunc(CompareGL(s.stencilCompare), stencilRef, s.stencilReadMask);
    gl.StencilOp(StencilOpGL(s.stencilFail), StencilOpGL(s.stencilDepthFail), StencilOpGL(s.stencilPass));
    gl.StencilMask(s.stencilWriteMask);
    m_depth = s;
    m_stencilRef = stencilRef;
}

void GLDevice::SetRaster(const RasterState& s) {
    if (s == m_raster) return;
    gl.PolygonMode(GL_FRONT_AND_BACK, s.fill == FillMode::Wireframe ? GL_LINE : GL_FILL);
    if (s.cull == CullMode::None) {
        gl.Disable(GL_CULL_FACE);
    } else {
        gl.Enable(GL_CULL_FACE);
        gl.CullFace(s.cull == CullMode::Front ? GL_FRONT : GL_BACK);
    }
    m_raster = s;
}

void GLDevice::SetSampler(int stage, const SamplerState& s) {
    if (stage < 0 || stage >= MAX_STAGES || s == m_samplerStates[stage]) return;
    const GLuint id = m_samplers[stage];
    GLenum minFilter;
    if (s.mip == MipFilter::Anisotropic) {
        minFilter = GL_LINEAR_MIPMAP_LINEAR;
    } else if (s.mip == MipFilter::Linear) {
        minFilter = s.minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    } else {
        minFilter = s.minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    }
    const bool anisotropic = s.mip == MipFilter::Anisotropic;
    gl.SamplerParameteri(id, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
    gl.SamplerParameteri(id, GL_TEXTURE_MAG_FILTER, (s.magLinear || anisotropic) ? GL_LINEAR : GL_NEAREST);
    gl.SamplerParameteri(id, GL_TEXTURE_WRAP_S, s.wrapU ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    gl.SamplerParameteri(id, GL_TEXTURE_WRAP_T, s.wrapV ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    gl.SamplerParameteri(id, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    gl.SamplerParameterf(id, GL_TEXTURE_LOD_BIAS, s.mipBias);
    gl.SamplerParameterf(id, GL_TEXTURE_MIN_LOD, s.minLod);
    gl.SamplerParameterf(id, GL_TEXTURE_MAX_LOD, s.maxLod);
    gl.SamplerParameterf(id, GL_TEXTURE_MAX_ANISOTROPY, anisotropic ? static_cast<float>(std::max(1, s.maxAnisotropy)) : 1.0f);
    gl.GetError();  // anisotropy is an extension before 4.6; a driver without it keeps 1
    m_samplerStates[stage] = s;
}

void GLDevice::BindTexture(int stage, Handle texture) {
    if (stage < 0 || stage >= MAX_STAGES || m_stageTextures[stage] == texture) return;
    const GLuint id = texture != 0 && texture < m_textures.size() ? m_textures[texture].id : 0;
    if (id != 0 && m_textures[texture].format == TextureFormat::Depth24Stencil8) FlushDepthClearsOf(texture);
    gl.ActiveTexture(GL_TEXTURE0 + stage);
    gl.BindTexture(GL_TEXTURE_2D, id);
    m_stageTextures[stage] = texture;
}

void GLDevice::SetViewport(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (m_viewport[0] == x && m_viewport[1] == y && m_viewport[2] == w && m_viewport[3] == h) return;
    m_viewport[0] = x, m_viewport[1] = y, m_viewport[2] = w, m_viewport[3] = h;
    ApplyViewport();
}

// Up on screen is toward row 0 here and toward GL's larger y on the window's framebuffer.
void GLDevice::ApplyViewport() {
    if (m_viewport[2] < 0) return;  // none set yet
    const int32_t x = m_viewport[0], w = m_viewport[2], h = m_viewport[3];
    const int32_t y = m_bottomUp ? m_backHeight - m_viewport[1] - h : m_viewport[1];
    if (gl.ViewportIndexedf != nullptr) {
        gl.ViewportIndexedf(0, float(x), float(y) + (m_bottomUp ? EDGE_NUDGE : -EDGE_NUDGE), float(w), float(h));
    } else {
        gl.Viewport(x, y, w, h);  // an older context keeps the driver's own tie rule
    }
}

void GLDevice::SetScissor(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (m_scissor[0] == x && m_scissor[1] == y && m_scissor[2] == w && m_scissor[3] == h) return;
    m_scissor[0] = x, m_scissor[1] = y, m_scissor[2] = w, m_scissor[3] = h;
    ApplyScissor();
}

void GLDevice::ApplyScissor() {
    if (m_scissor[2] < 0) return;  // none set yet
    const int32_t w = std::max(0, m_scissor[2]), h = std::max(0, m_scissor[3]);
    const int32_t y = m_bottomUp ? m_backHeight - m_scissor[1] - h : m_scissor[1];
    gl.Scissor(m_scissor[0], y, w, h);
}

Status GLDevice::ReadBackBuffer(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t* out) {
    if (!m_windowBack) return ReadPixels(m_backColour, x, y, w, h, out);
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > m_backWidth || y + h > m_backHeight) {
        return Fail("glReadPixels: rectangle outside the back buffer");
    }
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.ReadPixels(x, m_backHeight - y - h, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out);
    // GL's rows come bottom first.
    for (int32_t top = 0, bottom = h - 1; top < bottom; ++top, --bottom) {
        std::swap_ranges(out + size_t(top) * size_t(w), out + size_t(top + 1) * size_t(w), out + size_t(bottom) * size_t(w));
    }
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, m_boundTarget == 0 ? m_backFramebuffer
                                                              : m_targets[m_boundTarget].framebuffer);
    return CheckGL("glReadPixels") ? Status::Ok : Status::Failed;
}

// Off-screen the back buffer is a texture of ours. The window's framebuffer cannot be written
// directly: the block goes up into a texture of its own and is copied in, turned over, since
// framebuffer 0 counts its rows from the bottom.
Status GLDevice::WriteBackBuffer(int32_t x, int32_t y, int32_t w, int32_t h, const void* pixels, int32_t pitch) {
    if (!m_windowBack) return UpdateTexture(m_backColour, 0, x, y, w, h, pixels, pitch);
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > m_backWidth || y + h > m_backHeight) {
        return Fail("glBlitFramebuffer: rectangle outside the back buffer");
    }
    const Handle block = CreateTexture(w, h, 1, TextureFormat::RGBA8, nullptr);
    if (block == 0) return Status::Failed;
    Status status = UpdateTexture(block, 0, 0, 0, w, h, pixels, pitch);
    if (status == Status::Ok) {
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, m_readFramebuffer);
        gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_textures[block].id, 0);
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        gl.Disable(GL_SCISSOR_TEST);
        const GLint bottom = m_backHeight - y;
        gl.BlitFramebuffer(0, 0, w, h, x, bottom, x + w, bottom - h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        gl.Enable(GL_SCISSOR_TEST);
        gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        const bool onTarget = m_boundTarget != 0 && m_boundTarget < m_targets.size();
        gl.BindFramebuffer(GL_FRAMEBUFFER, onTarget ? m_targets[m_boundTarget].framebuffer : m_backFramebuffer);
        status = CheckGL("glBlitFramebuffer") ? Status::Ok : Status::Failed;
    }
    DestroyTexture(block);
    return status;
}

void GLDevice::Draw(Primitive primitive, Handle program, const VertexLayout& layout, Handle buffer,
                    uint32_t firstByte, uint32_t count) {
    if (count == 0 || layout.stride == 0 || buffer == 0 || buffer >= m_buffers.size() ||
        m_buffers[buffer].id == 0 || program == 0 || program >= m_programs.size() ||
        m_programs[program].id == 0) {
        return;
    }
    if (m_mapped != 0) UnmapBuffer(m_mapped);
    if (m_depth.depthEnable || m_depth.stencilEnable) FlushBoundDepthClear();
    if (program != m_program) {
        gl.UseProgram(m_programs[program].id);
        m_program = program;
    }
    if (buffer != m_vertexBuffer || !m_layoutValid || layout.stride != m_layout.stride ||
        layout.count != m_layout.count ||
        std::memcmp(layout.attribs, m_layout.attribs, sizeof(VertexAttrib) * layout.count) != 0) {
        gl.BindBuffer(GL_ARRAY_BUFFER, m_buffers[buffer].id);
        uint32_t enabled = 0;
        for (int i = 0; i < layout.count; ++i) {
            const VertexAttrib& a = layout.attribs[i];
            const void* offset = reinterpret_cast<const void*>(static_cast<uintptr_t>(a.offset));
            switch (a.type) {
                case AttribType::Float:
                    gl.VertexAttribPointer(a.location, a.components, GL_FLOAT, GL_FALSE, layout.stride, offset);
                    break;
                case AttribType::UByteNorm:
                    gl.VertexAttribPointer(a.location, a.components, GL_UNSIGNED_BYTE, GL_TRUE, layout.stride, offset);
                    break;
                case AttribType::UByte:
                    gl.VertexAttribIPointer(a.location, a.components, GL_UNSIGNED_BYTE, layout.stride, offset);
                    break;
                case AttribType::UInt:
                    gl.VertexAttribIPointer(a.location, a.components, GL_UNSIGNED_INT, layout.stride, offset);
                    break;
            }
            enabled |= 1u << a.location;
        }
        for (GLuint location = 0; location < 16; ++location) {
            if (enabled & (1u << location)) {
                gl.EnableVertexAttribArray(location);
            } else {
                gl.DisableVertexAttribArray(location);
            }
        }
        m_vertexBuffer = buffer;
        m_layout = layout;
        m_layoutValid = true;
    }
    const GLint first = static_cast<GLint>(firstByte / layout.stride);
    if (primitive == Primitive::Quads) {
        DrawQuads(first, count / 4);
        return;
    }
    gl.DrawArrays(PrimitiveGL(primitive), first, static_cast<GLsizei>(count));
}

void GLDevice::DrawQuads(GLint first, uint32_t quads) {
    if (m_quadIndices == 0) {
        std::vector<uint16_t> indices(size_t{QUAD_INDEX_QUADS} * 6);
        for (uint32_t q = 0; q < QUAD_INDEX_QUADS; ++q) {
            const auto v = static_cast<uint16_t>(q * 4);
            const uint16_t quad[6] = {v, uint16_t(v + 1), uint16_t(v + 2), uint16_t(v + 2), uint16_t(v + 3), v};
            std::memcpy(&indices[size_t{q} * 6], quad, sizeof quad);
        }
        // The element binding belongs to the vertex array, which stays bound for the device's life.
        gl.GenBuffers(1, &m_quadIndices);
        gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_quadIndices);
        gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint16_t)), indices.data(),
                      GL_STATIC_DRAW);
        if (!CheckGL("glBufferData")) {
            gl.DeleteBuffers(1, &m_quadIndices);
            m_quadIndices = 0;
            return;
        }
    }
    while (quads > 0) {
        const uint32_t n = std::min(quads, QUAD_INDEX_QUADS);
        gl.DrawElementsBaseVertex(GL_TRIANGLES, static_cast<GLsizei>(n * 6), GL_UNSIGNED_SHORT, nullptr, first);
        first += static_cast<GLint>(n * 4);
        quads -= n;
    }
}

void GLDevice::Clear(uint32_t flags, const float rgba[4], float depth, uint8_t stencil) {
    GLbitfield mask = 0;
    if (flags & CLEAR_COLOUR) {
        gl.ClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
        gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & CLEAR_DEPTH_STENCIL) {
        // Whatever the buffer held is overwritten by this clear: only the last one's values count.
        if (PendingDepthClear* pending = BoundDepthClear()) *pending = PendingDepthClear{true, depth, stencil};
    }
    if (mask == 0) return;
    gl.Disable(GL_SCISSOR_TEST);
    gl.Clear(mask);
    gl.Enable(GL_SCISSOR_TEST);
    // Put back the mask the cached state says GL has.
    const uint8_t w = m_blend.writeMask;
    gl.ColorMask(w & 1, (w >> 1) & 1, (w >> 2) & 1, (w >> 3) & 1);
}

void GLDevice::ClearDepthStencilNow(float depth, uint8_t stencil) {
    gl.ClearDepth(depth);
    gl.ClearStencil(stencil);
    gl.DepthMask(GL_TRUE);
    gl.StencilMask(0xFF);
    gl.Disable(GL_SCISSOR_TEST);
    gl.Clear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    gl.Enable(GL_SCISSOR_TEST);
    gl.DepthMask(m_depth.depthWrite ? GL_TRUE : GL_FALSE);
    gl.StencilMask(m_depth.stencilWriteMask);
}

// A depth-stencil texture about to be read holds what its targets' clears promised.
void GLDevice::FlushDepthClearsOf(Handle texture) {
    const Handle bound = m_boundTarget;
    for (size_t i = 1; i < m_targets.size(); ++i) {
        GLTarget& target = m_targets[i];
        if (target.framebuffer == 0 || target.depth != texture || !target.clear.pending) continue;
        BindTarget(static_cast<Handle>(i));
        FlushBoundDepthClear();
    }
    if (!m_windowBack && texture == m_backDepth && m_backDepthClear.pending) {
        BindTarget(0);
        FlushBoundDepthClear();
    }
    BindTarget(bound);
}

Status GLDevice::Present(int interval) {
    if (m_mapped != 0) UnmapBuffer(m_mapped);
    const Status fault = TakePresentFault();
    if (fault != Status::Ok) {
        if (fault == Status::DeviceLost) m_lastError = "Present: device lost";
        return fault;
    }
    if (!m_context->HasWindow()) {
        gl.Flush();
        return Status::Ok;
    }
    m_context->Swap(interval);
    m_boundTarget = static_cast<Handle>(-1);
    BindTarget(0);
    return Status::Ok;
}

OutputInfo GLDevice::Output() const { return m_context->Output(); }

}  // namespace

std::unique_ptr<Device> CreateGLDevice(ContextKind kind, int32_t width, int32_t height, const char* title,
                                       std::string* error) {
    return CreateGLDeviceOnWindow(kind, width, height, title, nullptr, error);
}

std::unique_ptr<Device> CreateGLDeviceOnWindow(ContextKind kind, int32_t width, int32_t height, const char* title,
                                               void* sdlWindow, std::string* error) {
    std::unique_ptr<GLContext> context = kind == ContextKind::Window
                                             ? CreateSDLWindowContext(width, height, title, sdlWindow, error)
                                             : CreateEGLOffscreenContext(error);
    if (context == nullptr) return nullptr;
    GLFunctions gl;
    if (const char* missing = gl.Load(context->Lookup())) {
        *error = std::string("GL entry point missing: ") + missing;
        return nullptr;
    }
    auto device = std::make_unique<GLDevice>(std::move(context), gl, kind);
    if (device->Init(width, height) != Status::Ok) {
        *error = device->LastError();
        return nullptr;
    }
    return device;
}

std::unique_ptr<Device> CreateThreadedGLDevice(ContextKind kind, int32_t width, int32_t height, const char* title,
                                               std::string* error) {
    std::string name = title != nullptr ? title : "";
    return CreateThreadedDevice(
        [kind, width, height, name](std::string* e) { return CreateGLDevice(kind, width, height, name.c_str(), e); },
        error);
}

}  // namespace gpu
