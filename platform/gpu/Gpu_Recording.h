// The recording back end: draws nothing and keeps what it was given, for the unit tests of
// batching and state and for benchmarks of the CPU side.
//
// Textures keep their level-0 pixels (so uploads and read-back round-trip), buffers keep their
// bytes, and every draw is kept with the state in force when it was made. Clears fill the
// bound target's colour texture, so a test can tell a clear from none; draws rasterise
// nothing. Present answers Ok (or the injected fault); the output is a fixed 1920 x 1080 at
// 60 Hz, and there is no vertical-blank wait unless a test gives one (`vblankWait`), which then
// stands for the wait and can move a test clock.
#pragma once

#include <functional>
#include <vector>

#include "platform/gpu/Gpu_Device.h"

namespace gpu {

struct RecordedDraw {
    Primitive primitive;
    Handle program;
    Handle buffer;
    uint32_t firstByte;
    uint32_t count;
    uint16_t stride;
    Handle target;
    Handle textures[MAX_STAGES];
    BlendState blend;
    DepthStencilState depth;
    RasterState raster;
    int32_t viewport[4];
    int32_t scissor[4];
    SamplerState sampler0;  // stage 0's sampler at the draw
};

// A block written into a texture level after creation (mip levels included).
struct RecordedUpload {
    Handle texture;
    int32_t level, x, y, w, h;
    std::vector<uint32_t> pixels;  // w x h
};

struct RecordedClear {
    Handle target;
    uint32_t flags;
    float rgba[4];
    float depth;
};

class RecordingDevice : public Device {
public:
    RecordingDevice(int32_t width, int32_t height);

    const char* Name() const override { return "recording"; }
    int32_t MaxTextureSize() const override { return 16384; }

    Handle CreateTexture(int32_t width, int32_t height, int32_t levels, TextureFormat format,
                         const void* pixels) override;
    Status UpdateTexture(Handle texture, int32_t level, int32_t x, int32_t y, int32_t w, int32_t h,
                         const void* pixels, int32_t pitch) override;
    void DestroyTexture(Handle texture) override;
    Handle CreateTarget(Handle colour, Handle depthStencil) override;
    void DestroyTarget(Handle target) override;
    void BindTarget(Handle target) override { m_target = target; }
    Status ReadPixels(Handle texture, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t* out) override;
    int32_t BackBufferWidth() const override { return m_textures[m_backColour].width; }
    int32_t BackBufferHeight() const override { return m_textures[m_backColour].height; }
    Status ResizeBackBuffer(int32_t width, int32_t height) override;
    Status ReadBackBuffer(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t* out) override {
        return ReadPixels(m_backColour, x, y, w, h, out);
    }
    Status WriteBackBuffer(int32_t x, int32_t y, int32_t w, int32_t h, const void* pixels, int32_t pitch) override {
        return UpdateTexture(m_backColour, 0, x, y, w, h, pixels, pitch);
    }

    Handle CreateVertexBuffer(uint32_t bytes, bool dynamic) override;
    void* MapBuffer(Handle buffer, uint32_t offset, uint32_t bytes, WriteMode mode) override;
    void UnmapBuffer(Handle) override {}
    bool MapsCachedMemory() const override { return mapsCachedMemory; }
    Status WriteBuffer(Handle buffer, uint32_t offset, const void* data, uint32_t bytes) override;
    void DestroyBuffer(Handle buffer) override;

    Handle CreateProgram(const char* vertexSource, const char* fragmentSource, const char* const* blockNames,
                         int blockCount, const char* const* samplerNames, int samplerCount) override;
    // Nothing compiles here: a described program is made like any other, and its interface holds
    // only the vertex stage's inputs, read from the source's `in` declarations (an explicit
    // location kept, the others numbered in order after it), so user shaders get a vertex
    // layout as on a real device; it has no uniform blocks and no samplers.
    Handle CreateDescribedProgram(const char* vertexSource, const char* fragmentSource, ProgramInterface* out) override;
    void DestroyProgram(Handle program) override;
    Handle CreateUniformBlock(uint32_t bytes) override;
    void UpdateUniformBlock(Handle block, const void* data, uint32_t bytes) override;
    void BindUniformBlock(int slot, Handle block) override;
    void DestroyUniformBlock(Handle block) override;

    void SetBlend(const BlendState& state) override { m_blend = state; }
    void SetDepthStencil(const DepthStencilState& state, uint8_t) override { m_depth = state; }
    void SetRaster(const RasterState& state) override { m_raster = state; }
    void SetSampler(int stage, const SamplerState& state) override {
        if (stage >= 0 && stage < MAX_STAGES) samplers[stage] = state;
    }
    void BindTexture(int stage, Handle texture) override {
        if (stage >= 0 && stage < MAX_STAGES) m_stageTextures[stage] = texture;
    }
    void SetViewport(int32_t x, int32_t y, int32_t w, int32_t h) override;
    void SetScissor(int32_t x, int32_t y, int32_t w, int32_t h) override;

    void Draw(Primitive primitive, Handle program, const VertexLayout& layout, Handle buffer, uint32_t firstByte,
              uint32_t count) override;
    void Clear(uint32_t flags, const float rgba[4], float depth, uint8_t stencil) override;

    Status Present(int interval) override;
    OutputInfo Output() const override { return {1920, 1080, 60.0f}; }
    bool HasVBlankWait() const override { return static_cast<bool>(vblankWait); }
    Status WaitForVBlank() override {
        if (!vblankWait) return Status::Unsupported;
        vblankWait();
        return Status::Ok;
    }
    void Finish() override {}

    // What was recorded. `keepDraws` false counts draws and clears without keeping them, and paints
    // no clear into a target, since nothing reads them back (benchmarks).
    std::vector<RecordedDraw> draws;
    std::vector<RecordedClear> clears;
    std::vector<RecordedUpload> uploads;
    // The level count a texture was made with (0 for none).
    int32_t Levels(Handle texture) const {
        return texture < m_textures.size() && m_textures[texture].live ? m_textures[texture].levels : 0;
    }
    uint64_t drawCount = 0;
    uint64_t vertexCount = 0;
    uint64_t clearCount = 0;
    uint32_t presents = 0;
    int lastInterval = -1;
    bool keepDraws = true;
    // What MapsCachedMemory answers: false stands for a GPU driver's uncached mappings.
    bool mapsCachedMemory = true;
    std::function<void()> vblankWait;
    SamplerState samplers[MAX_STAGES];
    // Uniform block contents and which block each slot holds.
    std::vector<std::vector<uint8_t>> blocks{1};
    Handle slots[MAX_UNIFORM_SLOTS] = {};
    std::vector<std::vector<uint8_t>> buffers{1};
    uint32_t liveTextures = 0, livePrograms = 0, liveBuffers = 0;
    // The sources each program was made from (index = handle).
    std::vector<std::string> vertexSources{1};
    // When set, CreateProgram fails with this message (shader failures reach the device code).
    std::string failPrograms;

private:
    struct Texture {
        bool live = false;
        int32_t width = 0, height = 0;
        TextureFormat format = TextureFormat::RGBA8;
        std::vector<uint32_t> pixels;
        int32_t levels = 1;
    };
    std::vector<Texture> m_textures{1};
    std::vector<Handle> m_targets{1};  // the colour texture of each target
    Handle m_backColour = 0;
    Handle m_target = 0;
    Handle m_stageTextures[MAX_STAGES] = {};
    BlendState m_blend{};
    DepthStencilState m_depth{};
    RasterState m_raster{};
    int32_t m_viewport[4] = {};
    int32_t m_scissor[4] = {};
};

}  // namespace gpu
