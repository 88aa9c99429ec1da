// The GPU layer: the one interface through which the runner's graphics code reaches the GPU.
//
// It offers what the device code needs and no more: textures with levels (colour or
// depth-stencil), render targets made of them, vertex buffers, programs, uniform blocks, blend /
// depth-stencil / raster / sampler state, draws, clears, viewport and scissor, read-back, present,
// and queries about the output. Three back ends implement it:
//   - the OpenGL 3.3 core back end (Gpu_GL.cpp) over either an EGL surfaceless off-screen
//     context (Mesa llvmpipe, no display needed: every test uses it) or an SDL2 window;
//   - the recording back end (Gpu_Recording.h), which draws nothing and keeps every call for the
//     unit tests of batching and state.
// Any of them can run on a render thread of its own behind the wrapper of Gpu_Threaded.h, which
// the runner uses for the off-screen context: the caller then only records commands. Failures the
// render thread meets after a call has returned are kept and answered by the next Present.
//
// Conventions every back end keeps, so the device code above never has to know which it has:
//   - Rectangles (viewport, scissor, read-back, texture updates) are measured from the top-left
//     corner of the target; row 0 of every texture and of every read-back is the top row.
//   - Clip space: x and y in -1..1 with y up (y = +1 is the top row), depth 0..1.
//   - A pixel whose centre lies exactly on an edge belongs to the shape when the edge is its
//     left or top edge, not when it is its right or bottom edge.
//   - Front faces are the ones that wind clockwise on screen.
//   - Handles are small non-zero numbers; 0 means none. Handle 0 as a render target is the back
//     buffer.
//   - A failed call answers a Status and keeps a message naming the call that failed
//     ("glCheckFramebufferStatus", "eglCreateContext"); LastError() reads it. The layer never
//     shows or prints anything itself: the device code decides what the player sees.
//   - There is no vertical-blank wait on Linux; HasVBlankWait() says so and WaitForVBlank()
//     answers Unsupported, so the device falls back to sleep-based pacing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace gpu {

using Handle = uint32_t;

enum class Status : uint8_t {
    Ok,
    Failed,       // the call failed; LastError() names it
    DeviceLost,   // the device is gone: release everything and create it again
    Unsupported,  // the back end has no such service (vertical-blank wait)
};

enum class TextureFormat : uint8_t { RGBA8, Depth24Stencil8 };

// Blend factors, numbered as the runner's render-state words number them.
enum class BlendFactor : uint8_t {
    Zero = 1, One, SrcColour, InvSrcColour, SrcAlpha, InvSrcAlpha, DestAlpha, InvDestAlpha,
    DestColour, InvDestColour, SrcAlphaSaturate,
};
// Comparisons and stencil operations, numbered the same way.
enum class Compare : uint8_t { Never = 1, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };
enum class StencilOp : uint8_t { Keep = 1, Zero, Replace, IncrClamp, DecrClamp, Invert, IncrWrap, DecrWrap };
enum class FillMode : uint8_t { Solid, Wireframe };
enum class CullMode : uint8_t { None, Front, Back };
enum class MipFilter : uint8_t { Point, Linear, Anisotropic };

struct BlendState {
    bool enable = false;
    BlendFactor srcColour = BlendFactor::One, destColour = BlendFactor::Zero;
    BlendFactor srcAlpha = BlendFactor::One, destAlpha = BlendFactor::Zero;
    uint8_t writeMask = 15;  // bit 0 red, 1 green, 2 blue, 3 alpha
    bool operator==(const BlendState&) const = default;
};

struct DepthStencilState {
    bool depthEnable = false, depthWrite = false;
    Compare depthCompare = Compare::LessEqual;
    bool stencilEnable = false;
    uint8_t stencilReadMask = 0xFF, stencilWriteMask = 0xFF;
    StencilOp stencilFail = StencilOp::Keep, stencilDepthFail = StencilOp::Keep, stencilPass = StencilOp::Keep;
    Compare stencilCompare = Compare::Always;
    bool operator==(const DepthStencilState&) const = default;
};

struct RasterState {
    FillMode fill = FillMode::Solid;
    CullMode cull = CullMode::None;
    bool operator==(const RasterState&) const = default;
};

struct SamplerState {
    bool minLinear = true, magLinear = true;
    MipFilter mip = MipFilter::Linear;
    bool wrapU = false, wrapV = false;  // clamp when false
    float mipBias = 0.0f, minLod = 0.0f, maxLod = 16.0f;
    int32_t maxAnisotropy = 16;
    bool operator==(const SamplerState&) const = default;
};

// Quads: every four vertices in a row are one quad, corners 0, 1, 2, 3 in order around it, drawn
// as the triangles 0-1-2 and 2-3-0 (the back end supplies the indices). Each corner is shaded
// once instead of the six vertices of the same two triangles as a list.
enum class Primitive : uint8_t { Points, Lines, LineStrip, Triangles, TriangleStrip, Quads };

// One vertex attribute: the program input at `location` reads `components` values of `type` at
// `offset` bytes into each vertex. UInt hands the program the raw 32-bit words (an unsigned
// integer input), whatever they hold.
enum class AttribType : uint8_t { Float, UByteNorm, UByte, UInt };
struct VertexAttrib {
    uint8_t location = 0;
    uint8_t components = 0;
    AttribType type = AttribType::Float;
    uint16_t offset = 0;
};
constexpr int MAX_ATTRIBS = 8;
struct VertexLayout {
    VertexAttrib attribs[MAX_ATTRIBS];
    uint8_t count = 0;
    uint16_t stride = 0;
};

// How a buffer write treats what the GPU may still read: Discard gives fresh storage (nothing
// written before survives), NoOverwrite promises not to touch any byte an earlier draw uses.
enum class WriteMode : uint8_t { Discard, NoOverwrite };

enum ClearFlags : uint32_t { CLEAR_COLOUR = 1, CLEAR_DEPTH_STENCIL = 2 };

constexpr int MAX_STAGES = 8;
constexpr int MAX_UNIFORM_SLOTS = 8;

// The interface of a program as the driver laid it out (CreateDescribedProgram). Uniform blocks
// are std140; a member's byte size runs from its offset to the end of its last element, so an
// array of n elements holds (n - 1) x arrayStride + the element's own size.
enum class UniformKind : uint8_t { Bool = 1, Int = 2, Float = 3, Matrix = 5 };
struct ProgramBlock {
    std::string name;
    uint32_t bytes = 0;
    bool vertexStage = false;  // referenced by the vertex shader (else only by the fragment shader)
};
struct ProgramUniform {
    std::string name;  // without a trailing "[0]"
    int32_t block = -1;
    uint32_t offset = 0, bytes = 0;
    UniformKind kind = UniformKind::Float;
    int32_t columns = 1, rows = 1;
    int32_t elements = 0;  // 0 for a single value
};
struct ProgramSampler {
    std::string name;
    int32_t stage = 0;
};
struct ProgramInput {
    std::string name;
    int32_t location = 0;
};
struct ProgramInterface {
    std::vector<ProgramBlock> blocks;      // block i is bound to uniform slot i
    std::vector<ProgramUniform> uniforms;  // block members in the driver's order
    std::vector<ProgramSampler> samplers;  // sampler i reads texture stage i
    std::vector<ProgramInput> inputs;
};

struct OutputInfo {
    int32_t desktopWidth = 0, desktopHeight = 0;
    float refreshHz = 0.0f;  // 0 when the output does not say
};

class Device {
public:
    virtual ~Device() = default;

    // "gl-offscreen", "gl-window" or "recording".
    virtual const char* Name() const = 0;
    // The message of the last failure, naming the call; empty after none.
    const std::string& LastError() const { return m_lastError; }
    virtual int32_t MaxTextureSize() const = 0;

    // ---- textures and targets ----
    // A texture of `levels` mip levels (1 or more). Pixels of level 0, when given, are 32-bit
    // R, G, B, A bytes, rows top to bottom. Answers 0 and sets the error on failure.
    virtual Handle CreateTexture(int32_t width, int32_t height, int32_t levels, TextureFormat format,
                                 const void* pixels) = 0;
    // Writes a block of level `level` (rows top to bottom, `pitch` bytes apart).
    virtual Status UpdateTexture(Handle texture, int32_t level, int32_t x, int32_t y, int32_t w, int32_t h,
                                 const void* pixels, int32_t pitch) = 0;
    // UpdateTexture of level 0 from pixels `owner` keeps alive and nobody writes again: a back end
    // that uploads later holds them until then instead of copying them now.
    virtual Status UpdateTextureShared(Handle texture, int32_t x, int32_t y, int32_t w, int32_t h,
                                       std::shared_ptr<const void> owner, const void* pixels, int32_t pitch) {
        (void)owner;
        return UpdateTexture(texture, 0, x, y, w, h, pixels, pitch);
    }
    // UpdateTexture of level 0 from pixels that `make` writes (w x h, rows `pitch` bytes apart)
    // into memory the back end gives it, on the back end's own thread just before the upload, so
    // the work of making them leaves the caller's thread. A back end without a thread of its own
    // answers Unsupported and calls nothing: the caller makes the pixels itself.
    using PixelMaker = std::function<void(uint8_t* out, int32_t pitch)>;
    virtual Status UpdateTextureMade(Handle texture, int32_t x, int32_t y, int32_t w, int32_t h, PixelMaker make) {
        (void)texture, (void)x, (void)y, (void)w, (void)h, (void)make;
        return Status::Unsupported;
    }
    // The handle is gone; a back end may keep the storage of a colour texture that was never part
    // of a target for the next texture of its size made with pixels.
    virtual void DestroyTexture(Handle texture) = 0;
    // A render target over a colour texture and an optional depth-stencil texture.
    virtual Handle CreateTarget(Handle colour, Handle depthStencil) = 0;
    virtual void DestroyTarget(Handle target) = 0;
    // Binds a target for drawing and clearing; 0 is the back buffer.
    virtual void BindTarget(Handle target) = 0;
    // Copies level 0's block at (x, y) of size w x h into `out` (w * h words, rows top to bottom).
    virtual Status ReadPixels(Handle texture, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t* out) = 0;
    // The back buffer and its size; Resize gives it a new size (contents lost).
    virtual int32_t BackBufferWidth() const = 0;
    virtual int32_t BackBufferHeight() const = 0;
    virtual Status ResizeBackBuffer(int32_t width, int32_t height) = 0;
    // Reads the back buffer (tests, screenshots).
    virtual Status ReadBackBuffer(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t* out) = 0;
    // Writes a block into the back buffer (rows top to bottom, `pitch` bytes apart), as
    // UpdateTexture writes a texture; the block lies inside it.
    virtual Status WriteBackBuffer(int32_t x, int32_t y, int32_t w, int32_t h, const void* pixels, int32_t pitch) = 0;

    // ---- buffers ----
    virtual Handle CreateVertexBuffer(uint32_t bytes, bool dynamic) = 0;
    // Memory for `bytes` bytes at `offset`; written, then handed back with UnmapBuffer. One
    // buffer at a time is mapped; it stays mapped through texture, buffer and state calls, and a
    // draw, a present or the next map unmaps it first.
    virtual void* MapBuffer(Handle buffer, uint32_t offset, uint32_t bytes, WriteMode mode) = 0;
    virtual void UnmapBuffer(Handle buffer) = 0;
    // Whether mapped memory is ordinary cached memory (a software rasteriser, the recording back
    // end), so that writing vertices straight into it costs no more than writing anywhere else.
    // A GPU driver may map uncached write-combined memory, where scattered writes and any read
    // are slow: there, build in CPU memory and copy in one pass.
    virtual bool MapsCachedMemory() const { return false; }
    // Copies `bytes` bytes to `offset`, keeping the rest; ordered after earlier draws that read it.
    virtual Status WriteBuffer(Handle buffer, uint32_t offset, const void* data, uint32_t bytes) = 0;
    virtual void DestroyBuffer(Handle buffer) = 0;

    // ---- programs and uniform blocks ----
    // Compiles and links GLSL 330 sources; `blockNames[i]` (may be null) is bound to uniform slot
    // i, `samplerNames[i]` to texture stage i; attributes are bound by their layout locations.
    virtual Handle CreateProgram(const char* vertexSource, const char* fragmentSource,
                                 const char* const* blockNames, int blockCount,
                                 const char* const* samplerNames, int samplerCount) = 0;
    virtual void DestroyProgram(Handle program) = 0;
    // A program of the game's own: compiled and linked like CreateProgram, then its uniform blocks
    // bound to slots 0, 1, ... and its samplers to stages 0, 1, ... in the driver's order, and its
    // interface written to `out`. At most MAX_UNIFORM_SLOTS blocks and MAX_STAGES samplers; more
    // fail. A back end without it fails.
    virtual Handle CreateDescribedProgram(const char* vertexSource, const char* fragmentSource, ProgramInterface* out) {
        (void)vertexSource, (void)fragmentSource, (void)out;
        Fail("CreateDescribedProgram: not available on this device");
        return 0;
    }
    virtual Handle CreateUniformBlock(uint32_t bytes) = 0;
    virtual void UpdateUniformBlock(Handle block, const void* data, uint32_t bytes) = 0;
    virtual void BindUniformBlock(int slot, Handle block) = 0;
    virtual void DestroyUniformBlock(Handle block) = 0;

    // ---- state ----
    virtual void SetBlend(const BlendState& state) = 0;
    virtual void SetDepthStencil(const DepthStencilState& state, uint8_t stencilRef) = 0;
    virtual void SetRaster(const RasterState& state) = 0;
    virtual void SetSampler(int stage, const SamplerState& state) = 0;
    virtual void BindTexture(int stage, Handle texture) = 0;
    // Pixels from the top-left of the bound target; depth range 0..1. The scissor is always on.
    virtual void SetViewport(int32_t x, int32_t y, int32_t w, int32_t h) = 0;
    virtual void SetScissor(int32_t x, int32_t y, int32_t w, int32_t h) = 0;

    // ---- drawing ----
    // Draws `count` vertices of `layout` read from `buffer` starting `firstByte` bytes in (a
    // multiple of the stride) with `program`.
    virtual void Draw(Primitive primitive, Handle program, const VertexLayout& layout, Handle buffer,
                      uint32_t firstByte, uint32_t count) = 0;
    // Clears the whole bound target (ignores viewport and scissor): colour to (r, g, b, a),
    // depth to `depth` and stencil to `stencil`, as the flags ask.
    virtual void Clear(uint32_t flags, const float rgba[4], float depth, uint8_t stencil) = 0;

    // ---- presentation and the output ----
    // Shows the back buffer. `interval` 0 does not wait; 1 waits when the context can.
    virtual Status Present(int interval) = 0;
    virtual OutputInfo Output() const = 0;
    virtual bool HasVBlankWait() const { return false; }
    virtual Status WaitForVBlank() { return Status::Unsupported; }
    // Waits until every submitted command has finished (benchmarks, read-back).
    virtual void Finish() = 0;
    // Does ahead of the first frame the driver's first-use work that its first draws would
    // otherwise wait for (only where that is known to be slow); nothing else changes.
    virtual void WarmUp() {}

    // ---- fault injection (tests) ----
    // The next Present answers `status` once, as a real device would after a removal.
    void InjectPresentFault(Status status) { m_presentFault = status; }

protected:
    Status Fail(std::string message) {
        m_lastError = std::move(message);
        return Status::Failed;
    }
    // The injected fault, consumed; Ok when none was injected.
    Status TakePresentFault() {
        const Status s = m_presentFault;
        m_presentFault = Status::Ok;
        return s;
    }

    std::string m_lastError;

private:
    Status m_presentFault = Status::Ok;
};

// Which context a GL device runs in.
enum class ContextKind : uint8_t { Offscreen, Window };

// Creates a GL device. Offscreen: an EGL surfaceless context with a back buffer of width x
// height. Window: an SDL2 window of that client size (fails without a display). On failure
// answers null and puts the reason in `error`.
std::unique_ptr<Device> CreateGLDevice(ContextKind kind, int32_t width, int32_t height, const char* title,
                                       std::string* error);
// The same on a window the caller already has (the window layer's NativeHandle, an SDL_Window made
// with SDL_WINDOW_OPENGL), which the device draws on and leaves open; null makes its own window.
std::unique_ptr<Device> CreateGLDeviceOnWindow(ContextKind kind, int32_t width, int32_t height, const char* title,
                                               void* sdlWindow, std::string* error);

// GLSL 330 sources of one program, as CreateProgram takes them.
struct ProgramSource {
    std::string vertex, fragment;
};

// Starts making the off-screen context on a thread of its own, so that loading and setting up the
// driver (the slow part of a start) overlaps the caller's other work. The next off-screen
// CreateGLDevice waits for it and makes it current on the calling thread; its failure is reported
// there as if it had happened then. Nothing happens when one is already pending. Call these and that
// CreateGLDevice from one thread.
//
// Once the context is handed over, the same thread goes on to compile and link `programs` in a
// context sharing its objects (the driver's first compile loads its whole built-in library), while
// the caller starts the game. The device's CreateProgram with the same sources then takes the
// linked program instead of compiling again, waiting for the thread if it is still at work; a
// program that failed there is compiled again by CreateProgram, which reports why.
void PrepareOffscreenContext(std::vector<ProgramSource> programs = {});
// Drops a prepared context that will not be used (waits for its thread).
void DiscardPreparedContext();

// The recording back end; see Gpu_Recording.h for what it keeps.
std::unique_ptr<Device> CreateRecordingDevice(int32_t width, int32_t height);

}  // namespace gpu
