/*
 * A device that draws nothing and instead keeps what it was asked to do, in memory that the caller
 * can inspect. Handles are indices into growing lists, with 0 read as no object or, for a target,
 * as the back buffer. Destroying an object empties its slot without removing it, so other handles
 * stay valid. State setters store values which Draw copies into a record, while uploads and colour
 * clears also change the stored pixels that ReadPixels returns. Counters run at all times, but the
 * detailed records, and the pixel effect of a clear, depend on keepDraws.
 */
#include "platform/gpu/Gpu_Recording.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace gpu {

namespace {

// The vertex stage's inputs as a driver would report them: each top-level `in TYPE NAME;`, with
// `layout(location = N)` taken when given. Comments are skipped line by line; gl_ names are the
// driver's own.
std::vector<ProgramInput> VertexInputs(const char* source) {
    std::vector<ProgramInput> inputs;
    std::istringstream lines(source != nullptr ? source : "");
    // An input without a location takes the one after the previous input: layout(location = 3) in
    // vec3 a; then in vec2 b; gives 3 and 4.
    int32_t next = 0;
    for (std::string line; std::getline(lines, line);) {
        line = line.substr(0, line.find("//"));
        int32_t location = -1;
        const size_t layout = line.find("layout");
        if (layout != std::string::npos) {
            const size_t at = line.find("location", layout), close = line.find(')', layout);
            // The search starts at the word location, so an earlier qualifier's equals sign isn't
            // taken: layout(component = 1, location = 2) gives 2.
            const size_t equals = line.find('=', at == std::string::npos ? layout : at);
            if (at != std::string::npos && equals != std::string::npos && equals < close)
                location = std::atoi(line.c_str() + equals + 1);
            // Drops the layout part so that the first word left is the qualifier. With no closing
            // bracket on the line nothing is left, and the line gives no input.
            line = close != std::string::npos ? line.substr(close + 1) : std::string();
        }
        std::istringstream words(line);
        std::string qualifier, type, name;
        if (!(words >> qualifier >> type >> name) || qualifier != "in") continue;
        // Cuts the semicolon or array size: uv[2]; becomes uv.
        name = name.substr(0, name.find_first_of(";["));
        if (name.empty() || name.rfind("gl_", 0) == 0) continue;
        if (location < 0) location = next;
        next = location + 1;
        inputs.push_back(ProgramInput{name, location});
    }
    return inputs;
}

}  // namespace

std::unique_ptr<Device> CreateRecordingDevice(int32_t width, int32_t height) {
    return std::make_unique<RecordingDevice>(width, height);
}

// The back buffer is an ordinary texture, so it counts in liveTextures. The status is dropped
// here, as a constructor can't return it.
RecordingDevice::RecordingDevice(int32_t width, int32_t height) { ResizeBackBuffer(width, height); }

Handle RecordingDevice::CreateTexture(int32_t width, int32_t height, int32_t levels, TextureFormat format,
                                      const void* pixels) {
    if (width <= 0 || height <= 0 || width > MaxTextureSize() || height > MaxTextureSize() || levels < 1) {
        Fail("CreateTexture: size out of range");
        return 0;
    }
    // Storage is one 32-bit word per pixel whatever the format, and only for level 0. Given pixels
    // must therefore hold width * height * 4 bytes without row padding; with null the texture
    // starts as zeros.
    Texture t{true, width, height, format, std::vector<uint32_t>(static_cast<size_t>(width) * height), levels};
    if (pixels != nullptr) std::memcpy(t.pixels.data(), pixels, t.pixels.size() * 4);
    m_textures.push_back(std::move(t));
    ++liveTextures;
    return static_cast<Handle>(m_textures.size() - 1);
}

Status RecordingDevice::UpdateTexture(Handle texture, int32_t level, int32_t x, int32_t y, int32_t w, int32_t h,
                                      const void* pixels, int32_t pitch) {
    if (texture >= m_textures.size() || !m_textures[texture].live) return Fail("UpdateTexture: no such texture");
    Texture& t = m_textures[texture];
    // The record is packed without the pitch: with w = 2 and pitch = 16, row 1 is read from byte
    // 16 and stored at word 2.
    RecordedUpload upload{texture, level, x, y, w, h, std::vector<uint32_t>(static_cast<size_t>(w) * std::max(h, 0))};
    for (int32_t row = 0; row < h; ++row) {
        std::memcpy(&upload.pixels[static_cast<size_t>(row) * w],
                    static_cast<const uint8_t*>(pixels) + static_cast<size_t>(row) * pitch, static_cast<size_t>(w) * 4);
    }
    // Recorded before the level and bounds checks, so uploads also shows other levels and blocks
    // that are refused below.
    if (keepDraws) uploads.push_back(std::move(upload));
    if (level != 0) return Status::Ok;  // only level 0 is kept
    if (x < 0 || y < 0 || x + w > t.width || y + h > t.height) return Fail("UpdateTexture: block outside the texture");
    for (int32_t row = 0; row < h; ++row) {
        std::memcpy(&t.pixels[static_cast<size_t>(y + row) * t.width + x],
                    static_cast<const uint8_t*>(pixels) + static_cast<size_t>(row) * pitch, static_cast<size_t>(w) * 4);
    }
    return Status::Ok;
}

void RecordingDevice::DestroyTexture(Handle texture) {
    if (texture == 0 || texture >= m_textures.size() || !m_textures[texture].live) return;
    m_textures[texture] = Texture{};
    --liveTextures;
}

// A target is only the handle of its colour texture; the second handle is ignored. It doesn't own
// the texture.
Handle RecordingDevice::CreateTarget(Handle colour, Handle) {
    if (colour == 0 || colour >= m_textures.size() || !m_textures[colour].live) {
        Fail("CreateTarget: no colour texture");
        return 0;
    }
    m_targets.push_back(colour);
    return static_cast<Handle>(m_targets.size() - 1);
}

void RecordingDevice::DestroyTarget(Handle target) {
    if (target != 0 && target < m_targets.size()) m_targets[target] = 0;
    // Destroying the bound target falls back to 0, the back buffer.
    if (m_target == target) m_target = 0;
}

Status RecordingDevice::ReadPixels(Handle texture, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t* out) {
    if (texture >= m_textures.size() || !m_textures[texture].live) return Fail("ReadPixels: no such texture");
    const Texture& t = m_textures[texture];
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > t.width || y + h > t.height) {
        return Fail("ReadPixels: rectangle outside the texture");
    }
    for (int32_t row = 0; row < h; ++row) {
        std::memcpy(out + static_cast<size_t>(row) * w, &t.pixels[static_cast<size_t>(y + row) * t.width + x],
                    static_cast<size_t>(w) * 4);
    }
    return Status::Ok;
}

Status RecordingDevice::ResizeBackBuffer(int32_t width, int32_t height) {
    // The new texture is made before the old one goes, so a bad size leaves the old back buffer in
    // use. A resize changes the handle and loses the contents.
    const Handle colour = CreateTexture(width, height, 1, TextureFormat::RGBA8, nullptr);
    if (colour == 0) return Status::Failed;
    if (m_backColour != 0) DestroyTexture(m_backColour);
    m_backColour = colour;
    return Status::Ok;
}

Handle RecordingDevice::CreateVertexBuffer(uint32_t bytes, bool) {
    buffers.emplace_back(bytes);
    ++liveBuffers;
    return static_cast<Handle>(buffers.size() - 1);
}

void* RecordingDevice::MapBuffer(Handle buffer, uint32_t offset, uint32_t bytes, WriteMode) {
    // The sum is done in 64 bits: offset 0xFFFFFFF0 plus 32 bytes would wrap to 16 in 32 bits and
    // pass.
    if (buffer == 0 || buffer >= buffers.size() || offset + static_cast<uint64_t>(bytes) > buffers[buffer].size() ||
        bytes == 0) {
        Fail("MapBuffer: range outside the buffer");
        return nullptr;
    }
    // Points straight into the buffer's storage, so writes count at once. The pointer dies with
    // DestroyBuffer.
    return buffers[buffer].data() + offset;
}

Status RecordingDevice::WriteBuffer(Handle buffer, uint32_t offset, const void* data, uint32_t bytes) {
    if (buffer == 0 || buffer >= buffers.size() || offset + static_cast<uint64_t>(bytes) > buffers[buffer].size()) {
        return Fail("WriteBuffer: range outside the buffer");
    }
    std::memcpy(buffers[buffer].data() + offset, data, bytes);
    return Status::Ok;
}

void RecordingDevice::DestroyBuffer(Handle buffer) {
    if (buffer == 0 || buffer >= buffers.size()) return;
    // Swapping with an empty vector frees the memory, which clear() would keep.
    std::vector<uint8_t>().swap(buffers[buffer]);
    --liveBuffers;
}

Handle RecordingDevice::CreateProgram(const char* vertexSource, const char*, const char* const*, int,
                                      const char* const*, int) {
    // A non-empty failPrograms makes each creation fail with that text as the error.
    if (!failPrograms.empty()) {
        Fail(failPrograms);
        return 0;
    }
    vertexSources.emplace_back(vertexSource);
    ++livePrograms;
    return static_cast<Handle>(vertexSources.size() - 1);
}

Handle RecordingDevice::CreateDescribedProgram(const char* vertexSource, const char* fragmentSource,
                                               ProgramInterface* out) {
    *out = ProgramInterface{};
    const Handle program = CreateProgram(vertexSource, fragmentSource, nullptr, 0, nullptr, 0);
    // Only the inputs are filled in; the rest of the interface keeps its default values.
    if (program != 0) out->inputs = VertexInputs(vertexSource);
    return program;
}

void RecordingDevice::DestroyProgram(Handle program) {
    if (program != 0 && program < vertexSources.size()) {
        vertexSources[program].clear();
        --livePrograms;
    }
}

Handle RecordingDevice::CreateUniformBlock(uint32_t bytes) {
    blocks.emplace_back(bytes);
    return static_cast<Handle>(blocks.size() - 1);
}

void RecordingDevice::UpdateUniformBlock(Handle block, const void* data, uint32_t bytes) {
    if (block == 0 || block >= blocks.size()) return;
    // Data longer than the block is cut; shorter data leaves the tail as it was. A destroyed block
    // has size 0, so nothing is copied.
    std::memcpy(blocks[block].data(), data, std::min<size_t>(bytes, blocks[block].size()));
}

void RecordingDevice::BindUniformBlock(int slot, Handle block) {
    if (slot >= 0 && slot < MAX_UNIFORM_SLOTS) slots[slot] = block;
}

void RecordingDevice::DestroyUniformBlock(Handle block) {
    if (block != 0 && block < blocks.size()) blocks[block].clear();
}

void RecordingDevice::SetViewport(int32_t x, int32_t y, int32_t w, int32_t h) {
    m_viewport[0] = x, m_viewport[1] = y, m_viewport[2] = w, m_viewport[3] = h;
}

void RecordingDevice::SetScissor(int32_t x, int32_t y, int32_t w, int32_t h) {
    m_scissor[0] = x, m_scissor[1] = y, m_scissor[2] = w, m_scissor[3] = h;
}

void RecordingDevice::Draw(Primitive primitive, Handle program, const VertexLayout& layout, Handle buffer,
                           uint32_t firstByte, uint32_t count) {
    ++drawCount;
    vertexCount += count;
    if (!keepDraws) return;
    // Filled by position, so the order must match the fields of RecordedDraw. The empty braces are
    // arrays, copied below.
    RecordedDraw d{primitive, program, buffer, firstByte, count, layout.stride, m_target, {}, m_blend, m_depth,
                   m_raster, {}, {}, samplers[0]};
    std::copy(std::begin(m_stageTextures), std::end(m_stageTextures), d.textures);
    std::copy(std::begin(m_viewport), std::end(m_viewport), d.viewport);
    std::copy(std::begin(m_scissor), std::end(m_scissor), d.scissor);
    draws.push_back(d);
}

void RecordingDevice::Clear(uint32_t flags, const float rgba[4], float depth, uint8_t) {
    ++clearCount;
    if (!keepDraws) return;
    clears.push_back({m_target, flags, {rgba[0], rgba[1], rgba[2], rgba[3]}, depth});
    if (!(flags & CLEAR_COLOUR)) return;
    const Handle colour = m_target == 0 ? m_backColour : (m_target < m_targets.size() ? m_targets[m_target] : 0);
    if (colour == 0 || !m_textures[colour].live) return;
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i) {
        const float c = std::clamp(rgba[i], 0.0f, 1.0f);
        // Red goes in the lowest byte: 1, 0.5, 0, 1 becomes 0xFF0080FF. The fill covers the whole
        // texture, whatever the scissor.
        word |= static_cast<uint32_t>(c * 255.0f + 0.5f) << (8 * i);
    }
    std::fill(m_textures[colour].pixels.begin(), m_textures[colour].pixels.end(), word);
}

Status RecordingDevice::Present(int interval) {
    // A fault returns before the counters, so presents counts successes only.
    const Status fault = TakePresentFault();
    if (fault != Status::Ok) {
        if (fault == Status::DeviceLost) m_lastError = "Present: device lost";
        return fault;
    }
    ++presents;
    lastInterval = interval;
    return Status::Ok;
}

}  // namespace gpu
