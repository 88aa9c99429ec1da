/*
 * Wraps a real device and records a frame's state changes, draws, clears and buffer writes as
 * bytes, so that a frame repeating the one before can be presented without drawing. Calls go into
 * two streams, one to play and one to compare; Present compares, then either drops the frame or
 * plays it and keeps it as the previous one. Calls that need the real device at once go through
 * Touch, which plays what is pending first to keep the order. Vertex writes land in CPU copies,
 * and the ranges real buffers lack are tracked until a draw reads them.
 */
#include "platform/gpu/Gpu_Reuse.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

namespace gpu {
namespace {
// Named apart: unity builds put this file's unnamed namespace beside the other back ends'.
namespace reuse {

// Each tag is one byte, followed by that call's fields. Play reads them back in exactly the order
// they were put, so a new or changed call needs both sides edited together. MapWrite goes only
// into the played stream; the compared one sees mapped vertices through the draws that read them.
enum class Op : uint8_t {
    Blend, DepthStencil, Raster, Sampler, BindTexture, Viewport, Scissor, BindTarget,
    Draw, Clear, MapWrite, WriteBuffer, UniformWrite, UniformBind,
};

// A frame's calls, field by field: the same calls with the same arguments give the same bytes
// (a struct copied whole would carry its padding).
class Stream {
public:
    void Clear() { m_bytes.clear(); }
    size_t Size() const { return m_bytes.size(); }
    bool operator==(const Stream& other) const { return m_bytes == other.m_bytes; }

    void Put(Op op) { m_bytes.push_back(uint8_t(op)); }
    void Put(uint32_t v) {
        // Goes through a byte array because fields are packed without alignment; GetU32 uses
        // memcpy for the same reason.
        uint8_t b[4];
        std::memcpy(b, &v, 4);
        m_bytes.insert(m_bytes.end(), b, b + 4);
    }
    void Put(int32_t v) { Put(uint32_t(v)); }
    // Compares by bit pattern, so 0.0f and -0.0f count as different, which at worst costs a
    // redraw.
    void Put(float v) { Put(std::bit_cast<uint32_t>(v)); }
    void Put(bool v) { m_bytes.push_back(v ? 1 : 0); }
    // Has its own name because a uint8_t passed to Put would promote to int and take the four-byte
    // overload, while GetByte reads back one byte.
    void PutByte(uint8_t v) { m_bytes.push_back(v); }
    // The bytes `from` holds from `at` on, as they stand.
    void Append(const Stream& from, size_t at) {
        m_bytes.insert(m_bytes.end(), from.m_bytes.begin() + ptrdiff_t(at), from.m_bytes.end());
    }
    void PutBytes(const void* data, uint32_t bytes) {
        // The length goes first so that GetBytes can find the end, and so that two payloads in a
        // row cannot compare equal when split at different places.
        Put(bytes);
        const auto* p = static_cast<const uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), p, p + bytes);
    }

    // Reading back from `at`, which each call moves on.
    Op GetOp(size_t& at) const { return Op(m_bytes[at++]); }
    // The readers check no bounds: they rely on being called in the order of the matching Put
    // calls, and one field too many or too few shifts everything after it.
    uint8_t GetByte(size_t& at) const { return m_bytes[at++]; }
    bool GetBool(size_t& at) const { return m_bytes[at++] != 0; }
    uint32_t GetU32(size_t& at) const {
        uint32_t v;
        std::memcpy(&v, m_bytes.data() + at, 4);
        at += 4;
        return v;
    }
    int32_t GetI32(size_t& at) const { return int32_t(GetU32(at)); }
    float GetFloat(size_t& at) const { return std::bit_cast<float>(GetU32(at)); }
    // The payload's start; `bytes` gets its size.
    const uint8_t* GetBytes(size_t& at, uint32_t* bytes) const {
        *bytes = GetU32(at);
        // Points into the stream's own storage, so it holds only until something is added to the
        // stream or it is cleared.
        const uint8_t* p = m_bytes.data() + at;
        at += *bytes;
        return p;
    }

private:
    std::vector<uint8_t> m_bytes;
};

// Takes six bytes: the enable flag, four factors and the write mask. Copying fields one by one
// keeps padding out, which could make equal states compare as different.
void PutBlend(Stream& s, const BlendState& b) {
    s.Put(b.enable);
    s.PutByte(uint8_t(b.srcColour)), s.PutByte(uint8_t(b.destColour));
    s.PutByte(uint8_t(b.srcAlpha)), s.PutByte(uint8_t(b.destAlpha));
    s.PutByte(b.writeMask);
}
BlendState GetBlend(const Stream& s, size_t& at) {
    BlendState b;
    b.enable = s.GetBool(at);
    // The comma operator fixes the order of these reads; as arguments of one call they could be
    // evaluated in another order and swap fields.
    b.srcColour = BlendFactor(s.GetByte(at)), b.destColour = BlendFactor(s.GetByte(at));
    b.srcAlpha = BlendFactor(s.GetByte(at)), b.destAlpha = BlendFactor(s.GetByte(at));
    b.writeMask = s.GetByte(at);
    return b;
}

// Takes ten bytes. The stencil reference is not part of the state, so SetDepthStencil puts it as
// an eleventh byte and Play reads it after GetDepth.
void PutDepth(Stream& s, const DepthStencilState& d) {
    s.Put(d.depthEnable), s.Put(d.depthWrite), s.PutByte(uint8_t(d.depthCompare));
    s.Put(d.stencilEnable), s.PutByte(d.stencilReadMask), s.PutByte(d.stencilWriteMask);
    s.PutByte(uint8_t(d.stencilFail)), s.PutByte(uint8_t(d.stencilDepthFail)), s.PutByte(uint8_t(d.stencilPass));
    s.PutByte(uint8_t(d.stencilCompare));
}
DepthStencilState GetDepth(const Stream& s, size_t& at) {
    DepthStencilState d;
    d.depthEnable = s.GetBool(at), d.depthWrite = s.GetBool(at), d.depthCompare = Compare(s.GetByte(at));
    d.stencilEnable = s.GetBool(at), d.stencilReadMask = s.GetByte(at), d.stencilWriteMask = s.GetByte(at);
    d.stencilFail = StencilOp(s.GetByte(at)), d.stencilDepthFail = StencilOp(s.GetByte(at));
    d.stencilPass = StencilOp(s.GetByte(at));
    d.stencilCompare = Compare(s.GetByte(at));
    return d;
}

// Takes 21 bytes: five flags or enums of one byte and four values of four bytes.
void PutSampler(Stream& s, const SamplerState& v) {
    s.Put(v.minLinear), s.Put(v.magLinear), s.PutByte(uint8_t(v.mip)), s.Put(v.wrapU), s.Put(v.wrapV);
    s.Put(v.mipBias), s.Put(v.minLod), s.Put(v.maxLod), s.Put(v.maxAnisotropy);
}
SamplerState GetSampler(const Stream& s, size_t& at) {
    SamplerState v;
    v.minLinear = s.GetBool(at), v.magLinear = s.GetBool(at), v.mip = MipFilter(s.GetByte(at));
    v.wrapU = s.GetBool(at), v.wrapV = s.GetBool(at);
    v.mipBias = s.GetFloat(at), v.minLod = s.GetFloat(at), v.maxLod = s.GetFloat(at);
    v.maxAnisotropy = s.GetI32(at);
    return v;
}

void PutLayout(Stream& s, const VertexLayout& l) {
    // The count is clamped before it is written, which is what lets GetLayout fill its fixed array
    // without a check of its own. Two attributes take 5 + 2 x 7 = 19 bytes.
    const uint8_t count = l.count <= MAX_ATTRIBS ? l.count : uint8_t(MAX_ATTRIBS);
    s.PutByte(count);
    s.Put(uint32_t(l.stride));
    for (uint8_t i = 0; i < count; ++i) {
        const VertexAttrib& a = l.attribs[i];
        s.PutByte(a.location), s.PutByte(a.components), s.PutByte(uint8_t(a.type)), s.Put(uint32_t(a.offset));
    }
}
VertexLayout GetLayout(const Stream& s, size_t& at) {
    VertexLayout l;
    l.count = s.GetByte(at);
    // The stride and the offsets are widened to 32 bits when written, so narrowing them here loses
    // nothing.
    l.stride = uint16_t(s.GetU32(at));
    for (uint8_t i = 0; i < l.count; ++i) {
        VertexAttrib& a = l.attribs[i];
        a.location = s.GetByte(at), a.components = s.GetByte(at), a.type = AttribType(s.GetByte(at));
        a.offset = uint16_t(s.GetU32(at));
    }
    return l;
}

// Stands for whatever target an older frame left bound. Zero would not do, since BindTarget
// records 0 like other handles.
constexpr Handle UNKNOWN_TARGET = 0xFFFFFFFFu;

// Owns the real device. The counts are only borrowed: they may be null, and otherwise must outlive
// this object.
class ReuseDevice final : public Device {
public:
    ReuseDevice(std::unique_ptr<Device> real, ReuseCounts* counts) : m_real(std::move(real)), m_counts(counts) {}

    const char* Name() const override { return m_real->Name(); }
    int32_t MaxTextureSize() const override { return m_real->MaxTextureSize(); }

    // ---- passed through: the frame is drawn ----
    Handle CreateTexture(int32_t width, int32_t height, int32_t levels, TextureFormat format,
                         const void* pixels) override {
        Touch();
        return Answer(m_real->CreateTexture(width, height, levels, format, pixels));
    }
    Status UpdateTexture(Handle texture, int32_t level, int32_t x, int32_t y, int32_t w, int32_t h,
                         const void* pixels, int32_t pitch) override {
        // Draws already recorded must sample the old pixels, so they are played before the update
        // reaches the texture.
        Touch();
        return Answer(m_real->UpdateTexture(texture, level, x, y, w, h, pixels, pitch));
    }
    Status UpdateTextureShared(Handle texture, int32_t x, int32_t y, int32_t w, int32_t h,
                               std::shared_ptr<const void> owner, const void* pixels, int32_t pitch) override {
        Touch();
        return Answer(m_real->UpdateTextureShared(texture, x, y, w, h, std::move(owner), pixels, pitch));
    }
    Status UpdateTextureMade(Handle texture, int32_t x, int32_t y, int32_t w, int32_t h, PixelMaker make) override {
        Touch();
        return Answer(m_real->UpdateTextureMade(texture, x, y, w, h, std::move(make)));
    }
    void DestroyTexture(Handle texture) override {
        Touch();
        m_real->DestroyTexture(texture);
    }
    Handle CreateTarget(Handle colour, Handle depthStencil) override {
        Touch();
        const Handle target = Answer(m_real->CreateTarget(colour, depthStencil));
        // Remembers which texture a target draws into, so that BindTexture can tell when a frame
        // samples a target's image.
        if (target != 0) m_targetColour[target] = colour;
        return target;
    }
    void DestroyTarget(Handle target) override {
        Touch();
        m_targetColour.erase(target);
        m_real->DestroyTarget(target);
    }
    Status ReadPixels(Handle texture, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t* out) override {
        // The pixels asked for may come from draws that are still only recorded, so those are
        // played before the read.
        Touch();
        return Answer(m_real->ReadPixels(texture, x, y, w, h, out));
    }
    int32_t BackBufferWidth() const override { return m_real->BackBufferWidth(); }
    int32_t BackBufferHeight() const override { return m_real->BackBufferHeight(); }
    Status ResizeBackBuffer(int32_t width, int32_t height) override {
        Touch();
        return Answer(m_real->ResizeBackBuffer(width, height));
    }
    Status ReadBackBuffer(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t* out) override {
        Touch();
        return Answer(m_real->ReadBackBuffer(x, y, w, h, out));
    }
    Status WriteBackBuffer(int32_t x, int32_t y, int32_t w, int32_t h, const void* pixels, int32_t pitch) override {
        Touch();
        return Answer(m_real->WriteBackBuffer(x, y, w, h, pixels, pitch));
    }
    Handle CreateVertexBuffer(uint32_t bytes, bool dynamic) override {
        Touch();
        const Handle buffer = Answer(m_real->CreateVertexBuffer(bytes, dynamic));
        // The CPU copy has the buffer's full size and is never resized, so pointers handed out by
        // MapBuffer hold until DestroyBuffer. Later maps and writes are checked against this size.
        if (buffer != 0) m_copies[buffer].assign(bytes, 0);
        return buffer;
    }
    void DestroyBuffer(Handle buffer) override {
        Touch();
        // Touch has already played what reads this buffer, so the copy and its unsent ranges can
        // go before the real buffer does.
        m_copies.erase(buffer);
        m_unsent.erase(buffer);
        std::erase_if(m_open, [buffer](const OpenMap& o) { return o.buffer == buffer; });
        m_real->DestroyBuffer(buffer);
    }
    Handle CreateProgram(const char* vertexSource, const char* fragmentSource, const char* const* blockNames,
                         int blockCount, const char* const* samplerNames, int samplerCount) override {
        Touch();
        return Answer(
            m_real->CreateProgram(vertexSource, fragmentSource, blockNames, blockCount, samplerNames, samplerCount));
    }
    Handle CreateDescribedProgram(const char* vertexSource, const char* fragmentSource, ProgramInterface* out) override {
        Touch();
        return Answer(m_real->CreateDescribedProgram(vertexSource, fragmentSource, out));
    }
    void DestroyProgram(Handle program) override {
        Touch();
        m_real->DestroyProgram(program);
    }
    Handle CreateUniformBlock(uint32_t bytes) override {
        Touch();
        return Answer(m_real->CreateUniformBlock(bytes));
    }
    void DestroyUniformBlock(Handle block) override {
        Touch();
        m_real->DestroyUniformBlock(block);
    }
    // These queries and the wait skip Touch, so a caller can ask for the output or wait for the
    // vertical blank without costing the frame its reuse.
    OutputInfo Output() const override { return m_real->Output(); }
    bool HasVBlankWait() const override { return m_real->HasVBlankWait(); }
    Status WaitForVBlank() override { return m_real->WaitForVBlank(); }
    void Finish() override {
        // Finishing is of use only once the recorded calls have reached the real device.
        Touch();
        m_real->Finish();
    }
    void WarmUp() override {
        Touch();
        m_real->WarmUp();
    }

    // ---- kept in the frame's streams ----
    void SetBlend(const BlendState& state) override {
        Keep(Op::Blend, [&](Stream& s) { PutBlend(s, state); });
    }
    void SetDepthStencil(const DepthStencilState& state, uint8_t stencilRef) override {
        Keep(Op::DepthStencil, [&](Stream& s) {
            PutDepth(s, state);
            s.PutByte(stencilRef);
        });
        // Kept outside the stream for Draw: a draw that tests depth or stencil depends on what
        // those already hold, so its target needs them cleared this frame too.
        m_testsDepth = state.depthEnable || state.stencilEnable;
    }
    void SetRaster(const RasterState& state) override {
        Keep(Op::Raster, [&](Stream& s) { s.PutByte(uint8_t(state.fill)), s.PutByte(uint8_t(state.cull)); });
    }
    void SetSampler(int stage, const SamplerState& state) override {
        Keep(Op::Sampler, [&](Stream& s) {
            s.Put(int32_t(stage));
            PutSampler(s, state);
        });
    }
    void BindTexture(int stage, Handle texture) override {
        // With target 3 drawing into texture 7, binding 7 after target 3's colour was cleared this
        // frame keeps the frame independent; binding it before that clear does not.
        Keep(Op::BindTexture, [&](Stream& s) { s.Put(int32_t(stage)), s.Put(texture); });
        // Sampling a target's image drawn in an older frame ties this frame to that one.
        for (const auto& [target, colour] : m_targetColour)
            if (colour == texture && texture != 0 && !m_cleared.contains(target)) m_standsAlone = false;
    }
    void SetViewport(int32_t x, int32_t y, int32_t w, int32_t h) override { PutRect(Op::Viewport, x, y, w, h); }
    void SetScissor(int32_t x, int32_t y, int32_t w, int32_t h) override { PutRect(Op::Scissor, x, y, w, h); }
    void BindTarget(Handle target) override {
        Keep(Op::BindTarget, [&](Stream& s) { s.Put(target); });
        // Draws and clears that follow are checked against this target in m_cleared.
        m_target = target;
    }
    void Draw(Primitive primitive, Handle program, const VertexLayout& layout, Handle buffer, uint32_t firstByte,
              uint32_t count) override;
    void Clear(uint32_t flags, const float rgba[4], float depth, uint8_t stencil) override {
        Keep(Op::Clear, [&](Stream& s) {
            s.Put(flags);
            for (int i = 0; i < 4; ++i) s.Put(rgba[i]);
            s.Put(depth), s.PutByte(stencil);
        });
        // A clear without colour leaves no mark, since the old colours would still show. The flags
        // add up over several colour clears of the same target.
        if (flags & CLEAR_COLOUR) m_cleared[m_target] |= flags;
    }

    void* MapBuffer(Handle buffer, uint32_t offset, uint32_t bytes, WriteMode mode) override {
        // Only one mapping is pending at a time, so one still open is ended here as if it had been
        // unmapped.
        EndMap();
        const auto copy = m_copies.find(buffer);
        // The sum is taken in 64 bits because in 32 it could wrap: offset 0xFFFFFFF0 plus 32 bytes
        // would give 16 and pass the check.
        if (copy == m_copies.end() || bytes == 0 || uint64_t{offset} + bytes > copy->second.size()) {
            // The real device answers it in its own words.
            Touch();
            void* memory = Answer(m_real->MapBuffer(buffer, offset, bytes, mode));
            // Remembers that this mapping belongs to the real device, so that UnmapBuffer forwards
            // the call. A failed map leaves 0, meaning none.
            m_realMapped = memory != nullptr ? buffer : 0;
            return memory;
        }
        // The caller is about to overwrite the copy, so the buffer's earlier map must take its
        // bytes out first, or draws already recorded would play with the new ones.
        Settle(buffer);
        m_mapped = {buffer, offset, bytes, mode};
        return copy->second.data() + offset;
    }
    void UnmapBuffer(Handle buffer) override {
        if (m_realMapped == buffer && buffer != 0) {
            m_real->UnmapBuffer(buffer);
            m_realMapped = 0;
        }
        if (m_mapped.buffer == buffer) EndMap();
    }
    // True whatever the real device says, because mapped pointers normally lead into the CPU copy,
    // which is ordinary memory.
    bool MapsCachedMemory() const override { return true; }
    Status WriteBuffer(Handle buffer, uint32_t offset, const void* data, uint32_t bytes) override {
        EndMap();
        const auto copy = m_copies.find(buffer);
        if (copy == m_copies.end() || uint64_t{offset} + bytes > copy->second.size()) {
            Touch();
            return Answer(m_real->WriteBuffer(buffer, offset, data, bytes));
        }
        // Comes before the copy changes, for the same reason as in MapBuffer: the earlier map's
        // payload must hold the bytes its draws were recorded with.
        Settle(buffer);
        // The check keeps a null pointer with zero bytes away from memcpy, where it would be
        // undefined.
        if (bytes != 0) std::memcpy(copy->second.data() + offset, data, bytes);
        // The recorded write will carry these bytes to the real buffer, so a draw need not send
        // them again.
        Subtract(m_unsent[buffer], offset, offset + bytes);
        m_written.push_back({buffer, offset, offset + bytes});
        Keep(Op::WriteBuffer, [&](Stream& s) { PutWriteFields(s, buffer, offset, data, bytes); });
        return Status::Ok;
    }
    void UpdateUniformBlock(Handle block, const void* data, uint32_t bytes) override {
        Keep(Op::UniformWrite, [&](Stream& s) {
            s.Put(block);
            s.PutBytes(data, bytes);
        });
    }
    void BindUniformBlock(int slot, Handle block) override {
        Keep(Op::UniformBind, [&](Stream& s) { s.Put(int32_t(slot)), s.Put(block); });
    }

    Status Present(int interval) override;

private:
    using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;  // [begin, end) byte ranges
    struct Mapping {
        Handle buffer = 0;
        uint32_t offset = 0, bytes = 0;
        WriteMode mode = WriteMode::Discard;
    };
    // A map played as written so far: its bytes up to `used` (the end of what draws read) go to
    // the real buffer. The whole mapped range would be most of a vertex ring for a few quads.
    struct OpenMap {
        Handle buffer;
        uint32_t offset, end, used;
        size_t payload;  // index in m_payloads
    };
    struct Written {
        Handle buffer;
        uint32_t begin, end;
    };

    // A call kept as played and as compared alike.
    template <typename F>
    void Keep(Op op, F&& putFields) {
        // Noting the start first lets the same bytes be copied into the key, so the fields are put
        // only once.
        const size_t at = m_frame.Size();
        m_frame.Put(op);
        putFields(m_frame);
        m_key.Append(m_frame, at);
    }
    void PutRect(Op op, int32_t x, int32_t y, int32_t w, int32_t h) {
        Keep(op, [&](Stream& s) { s.Put(x), s.Put(y), s.Put(w), s.Put(h); });
    }
    static void PutWriteFields(Stream& s, Handle buffer, uint32_t offset, const void* data, uint32_t bytes) {
        s.Put(buffer), s.Put(offset);
        s.PutBytes(data, bytes);
    }
    void EndMap();
    void Settle(Handle buffer);
    void SettleAll() {
        while (!m_open.empty()) Settle(m_open.back().buffer);
    }
    static void Subtract(Ranges& ranges, uint32_t begin, uint32_t end);
    void SendUnsent(Handle buffer, uint32_t begin, uint32_t end);

    // A call outside the streams: the targets are brought to where the caller believes them,
    // and this frame and the next cannot be reused.
    void Touch() {
        // The order matters: the pending map must become an open one, and open maps must have
        // their payloads filled, before Play reads them.
        EndMap();
        SettleAll();
        // The caller takes the reused frame as drawn, though its calls were dropped. Playing the
        // previous frame from its start makes the same image again, and clearing the flag keeps a
        // second Touch in this frame from repeating it.
        if (m_reusing) {
            Play(m_previousPayloads, m_previous, 0);
            m_reusing = false;
            // Played out of the caller's order, its maps may have discarded bytes the caller wrote
            // since: what a draw reads from those buffers is sent again from the copies.
            for (const Written& w : m_previousWritten)
                if (const auto copy = m_copies.find(w.buffer); copy != m_copies.end())
                    m_unsent[w.buffer] = {{0, uint32_t(copy->second.size())}};
        }
        // Plays only what is new. If 120 bytes are recorded at the first Touch, m_played becomes
        // 120, and the next Touch or Present goes on from there.
        Play(m_payloads, m_frame, m_played);
        m_played = m_frame.Size();
        m_touched = true;
    }
    // The real device's answer, its message with it.
    template <typename T>
    T Answer(T result) {
        // The argument is evaluated before this body runs, so the message read here is the one
        // left by the call just made.
        m_lastError = m_real->LastError();
        return result;
    }

    void Play(const std::vector<std::vector<uint8_t>>& payloads, const Stream& s, size_t from);
    void Restart() {
        // Expects EndMap and SettleAll to have run, since an entry left in m_open would index a
        // payload that is gone. The copies, the unsent ranges and m_testsDepth stay, because
        // buffer contents and device state carry over between frames.
        m_frame.Clear();
        m_key.Clear();
        m_payloads.clear();
        m_written.clear();
        m_played = 0;
        m_touched = false;
        m_standsAlone = true;
        m_cleared.clear();
        m_target = UNKNOWN_TARGET;
    }

    std::unique_ptr<Device> m_real;
    ReuseCounts* m_counts;
    Stream m_frame, m_previous;  // as played
    // As compared: vertices by their bytes and their place in their map, since a vertex ring
    // hands out other offsets each frame for the same image.
    Stream m_key, m_previousKey;
    // Map payloads live outside the stream because their length is known only when the map is
    // settled, after its MapWrite was recorded. The stream holds just the index.
    std::vector<std::vector<uint8_t>> m_payloads, m_previousPayloads;
    size_t m_played = 0;          // bytes of m_frame already played on the real device
    bool m_touched = false;       // a call outside the streams reached the device this frame
    bool m_standsAlone = true;    // nothing drawn or sampled this frame depends on an older frame
    int32_t m_sameRun = 0;        // frames in a row whose key is the one before
    int32_t m_reused = 0;         // frames in a row presented without drawing
    bool m_reusing = false;       // the real targets hold m_previous's image, the window unswapped
    bool m_testsDepth = false;
    // Tracks only this frame's binding, as Restart forgets it.
    Handle m_target = UNKNOWN_TARGET;                  // what draws and clears go to
    std::unordered_map<Handle, uint32_t> m_cleared;     // target -> the flags it was cleared with
    std::unordered_map<Handle, Handle> m_targetColour;  // target -> its colour texture
    // The bytes as the caller last wrote them. Draw compares vertices from here, and payloads and
    // resends are taken from here.
    std::unordered_map<Handle, std::vector<uint8_t>> m_copies;
    std::unordered_map<Handle, Ranges> m_unsent;  // bytes of the copies the real buffers may lack
    std::vector<OpenMap> m_open;
    std::vector<Written> m_written;  // this frame's maps and writes, which a reused frame never sends
    std::vector<Written> m_previousWritten;
    // The map handed out and not yet ended; buffer 0 means none.
    Mapping m_mapped;
    Handle m_realMapped = 0;
};

void ReuseDevice::EndMap() {
    if (m_mapped.buffer == 0) return;
    // Taking the mapping and resetting it in one step makes a second EndMap do nothing, so callers
    // can end maps freely.
    const Mapping m = std::exchange(m_mapped, Mapping{});
    m_frame.Put(Op::MapWrite);
    m_frame.Put(m.buffer), m_frame.Put(m.offset), m_frame.Put(m.bytes), m_frame.PutByte(uint8_t(m.mode));
    m_frame.Put(uint32_t(m_payloads.size()));
    // An empty place is kept for the payload, which Settle fills once the draws have shown how
    // much of the map is read.
    m_payloads.emplace_back();
    m_open.push_back({m.buffer, m.offset, m.offset + m.bytes, m.offset, m_payloads.size() - 1});
    // The whole range counts as sent for now; Settle gives back the part that no draw used.
    Subtract(m_unsent[m.buffer], m.offset, m.offset + m.bytes);
    m_written.push_back({m.buffer, m.offset, m.offset + m.bytes});
}

void ReuseDevice::Settle(Handle buffer) {
    for (size_t i = 0; i < m_open.size(); ++i) {
        const OpenMap o = m_open[i];
        if (o.buffer != buffer) continue;
        // A map of bytes 4096 to 8192 whose draws read up to 4240 gets a payload of 144 bytes, and
        // 4240 to 8192 is marked unsent. With no draw the payload is empty and the whole range is
        // unsent.
        const std::vector<uint8_t>& copy = m_copies[buffer];
        m_payloads[o.payload].assign(copy.begin() + o.offset, copy.begin() + o.used);
        if (o.used < o.end) m_unsent[buffer].emplace_back(o.used, o.end);
        m_open.erase(m_open.begin() + ptrdiff_t(i));
        // One match is enough: MapBuffer settles a buffer before mapping it again, so a buffer has
        // at most one open map.
        return;
    }
}

// Cuts [begin, end) out of each range. Taking [120, 150) from [100, 200) leaves [100, 120) and
// [150, 200); a range wholly inside the cut disappears.
void ReuseDevice::Subtract(Ranges& ranges, uint32_t begin, uint32_t end) {
    Ranges kept;
    for (const auto& [lo, hi] : ranges) {
        if (hi <= begin || lo >= end) {
            kept.emplace_back(lo, hi);
            continue;
        }
        if (lo < begin) kept.emplace_back(lo, begin);
        if (hi > end) kept.emplace_back(end, hi);
    }
    ranges = std::move(kept);
}

// Bytes a draw reads that no played map or write has carried to the real buffer yet.
void ReuseDevice::SendUnsent(Handle buffer, uint32_t begin, uint32_t end) {
    const auto unsent = m_unsent.find(buffer);
    if (unsent == m_unsent.end() || unsent->second.empty()) return;
    const std::vector<uint8_t>& copy = m_copies[buffer];
    for (const auto& [lo, hi] : unsent->second) {
        // Only the overlap with the draw is sent. With [144, 4096) unsent, a draw reading [1000,
        // 1200) records a write of 200 bytes at 1000 and leaves [144, 1000) and [1200, 4096).
        const uint32_t a = std::max(lo, begin), b = std::min(hi, end);
        if (a >= b) continue;
        // Goes into the played stream only, because the key gets the vertices from Draw and does
        // not depend on how they reach the real buffer.
        m_frame.Put(Op::WriteBuffer);
        PutWriteFields(m_frame, buffer, a, copy.data() + a, b - a);
    }
    Subtract(unsent->second, begin, end);
}

void ReuseDevice::Draw(Primitive primitive, Handle program, const VertexLayout& layout, Handle buffer,
                       uint32_t firstByte, uint32_t count) {
    EndMap();
    const auto copy = m_copies.find(buffer);
    // Count times stride can pass 32 bits, so the end is worked out in 64 and then held to the
    // copy's size, which keeps the reads below inside the copy.
    const uint64_t wanted = uint64_t{firstByte} + uint64_t{count} * layout.stride;
    const uint32_t readEnd =
        copy == m_copies.end() ? firstByte : uint32_t(std::min<uint64_t>(wanted, copy->second.size()));
    OpenMap* open = nullptr;
    // Looks for an open map holding the whole range the draw reads; a range that only partly
    // overlaps does not count.
    for (OpenMap& o : m_open)
        if (o.buffer == buffer && o.offset <= firstByte && readEnd <= o.end) open = &o;
    if (open != nullptr) {
        // Maps grow to the furthest byte read: draws ending at 144 and then 96 leave 144. The
        // payload is filled later, so nothing is copied yet.
        open->used = std::max(open->used, readEnd);
    } else if (copy != m_copies.end()) {
        // Settling comes first because it marks the map's unused tail as unsent, and this draw may
        // read from that tail. The write then lands in the stream ahead of the draw.
        Settle(buffer);
        SendUnsent(buffer, firstByte, readEnd);
    }
    m_frame.Put(Op::Draw);
    const size_t at = m_frame.Size();
    m_frame.PutByte(uint8_t(primitive));
    m_frame.Put(program);
    PutLayout(m_frame, layout);
    m_frame.Put(count);
    m_key.Put(Op::Draw);
    m_key.Append(m_frame, at);
    // Added after the key took its part, so the buffer and the absolute offset are played but not
    // compared for a draw from an open map.
    m_frame.Put(buffer), m_frame.Put(firstByte);
    if (open != nullptr) {
        // A map at 0 drawn from byte 48 and a map at 4096 drawn from byte 4144 both give 48, so a
        // ring that moved on still matches.
        m_key.Put(firstByte - open->offset);
    } else {
        m_key.Put(buffer), m_key.Put(firstByte);
    }
    if (copy != m_copies.end() && readEnd > firstByte)
        m_key.PutBytes(copy->second.data() + firstByte, readEnd - firstByte);
    const auto cleared = m_cleared.find(m_target);
    // One draw over contents not cleared this frame is enough to rule out reuse, since equal calls
    // could then build up a different image, as blending over the last frame would.
    if (cleared == m_cleared.end() || (m_testsDepth && !(cleared->second & CLEAR_DEPTH_STENCIL))) m_standsAlone = false;
}

// Runs the stream from `at` to its end. Open maps must be settled first, or their payloads are
// still empty. Results of single calls are not checked; only the last error message is kept.
void ReuseDevice::Play(const std::vector<std::vector<uint8_t>>& payloads, const Stream& s, size_t at) {
    Device& d = *m_real;
    while (at < s.Size()) {
        switch (s.GetOp(at)) {
            case Op::Blend: d.SetBlend(GetBlend(s, at)); break;
            case Op::DepthStencil: {
                const DepthStencilState state = GetDepth(s, at);
                d.SetDepthStencil(state, s.GetByte(at));
                break;
            }
            case Op::Raster: {
                RasterState r;
                r.fill = FillMode(s.GetByte(at)), r.cull = CullMode(s.GetByte(at));
                d.SetRaster(r);
                break;
            }
            case Op::Sampler: {
                const int32_t stage = s.GetI32(at);
                d.SetSampler(stage, GetSampler(s, at));
                break;
            }
            case Op::BindTexture: {
                const int32_t stage = s.GetI32(at);
                d.BindTexture(stage, s.GetU32(at));
                break;
            }
            case Op::Viewport: {
                // The values are read into variables one by one because the order in which
                // function arguments are evaluated is not fixed.
                const int32_t x = s.GetI32(at), y = s.GetI32(at), w = s.GetI32(at), h = s.GetI32(at);
                d.SetViewport(x, y, w, h);
                break;
            }
            case Op::Scissor: {
                const int32_t x = s.GetI32(at), y = s.GetI32(at), w = s.GetI32(at), h = s.GetI32(at);
                d.SetScissor(x, y, w, h);
                break;
            }
            case Op::BindTarget: d.BindTarget(s.GetU32(at)); break;
            case Op::Draw: {
                const auto primitive = Primitive(s.GetByte(at));
                const Handle program = s.GetU32(at);
                const VertexLayout layout = GetLayout(s, at);
                const uint32_t count = s.GetU32(at);
                const Handle buffer = s.GetU32(at);
                const uint32_t firstByte = s.GetU32(at);
                d.Draw(primitive, program, layout, buffer, firstByte, count);
                break;
            }
            case Op::Clear: {
                const uint32_t flags = s.GetU32(at);
                float rgba[4];
                for (float& c : rgba) c = s.GetFloat(at);
                const float depth = s.GetFloat(at);
                d.Clear(flags, rgba, depth, s.GetByte(at));
                break;
            }
            case Op::MapWrite: {
                const Handle buffer = s.GetU32(at);
                const uint32_t offset = s.GetU32(at), bytes = s.GetU32(at);
                const auto mode = WriteMode(s.GetByte(at));
                const std::vector<uint8_t>& data = payloads[s.GetU32(at)];
                // The whole range is mapped in the caller's mode, but only the part that draws
                // read is filled. If the map fails, the fields are already read, so the next call
                // is still found at the right place.
                if (void* memory = d.MapBuffer(buffer, offset, bytes, mode)) {
                    if (!data.empty()) std::memcpy(memory, data.data(), data.size());
                    d.UnmapBuffer(buffer);
                }
                break;
            }
            case Op::WriteBuffer: {
                const Handle buffer = s.GetU32(at);
                const uint32_t offset = s.GetU32(at);
                uint32_t bytes = 0;
                const uint8_t* data = s.GetBytes(at, &bytes);
                d.WriteBuffer(buffer, offset, data, bytes);
                break;
            }
            case Op::UniformWrite: {
                const Handle block = s.GetU32(at);
                uint32_t bytes = 0;
                const uint8_t* data = s.GetBytes(at, &bytes);
                d.UpdateUniformBlock(block, data, bytes);
                break;
            }
            case Op::UniformBind: {
                const int32_t slot = s.GetI32(at);
                d.BindUniformBlock(slot, s.GetU32(at));
                break;
            }
        }
    }
    m_lastError = m_real->LastError();
}

Status ReuseDevice::Present(int interval) {
    const Status fault = TakePresentFault();
    if (fault != Status::Ok) {
        // A fault returns before anything is compared or played, so the recorded calls stay where
        // they are.
        if (fault == Status::DeviceLost) m_lastError = "Present: device lost";
        return fault;
    }
    EndMap();
    SettleAll();
    // The keys are compared last, so frames already ruled out skip the byte comparison.
    const bool same = !m_touched && m_standsAlone && m_key == m_previousKey;
    m_sameRun = same ? m_sameRun + 1 : 0;
    // The first match may follow a frame that began with other leftover state, which the key does
    // not show. After A, A, A the first two are drawn and the third, with a run of 2, is reused.
    // The limit on m_reused forces a real draw now and then; the run goes on, so reuse resumes
    // right after it.
    if (m_sameRun >= 2 && m_reused < MAX_REUSED_FRAMES) {
        ++m_reused;
        m_reusing = true;
        if (m_counts != nullptr) ++m_counts->reusedFrames;
        // These maps and writes are dropped with the frame, so the real buffers lack their bytes,
        // and a later draw outside a new map has to send them.
        for (const Written& w : m_written) m_unsent[w.buffer].emplace_back(w.begin, w.end);
        Restart();
        // The real device is not asked to present, so `interval` has no effect on a reused frame
        // and the call does not wait.
        return Status::Ok;
    }
    Play(m_payloads, m_frame, m_played);
    m_reused = 0;
    m_reusing = false;
    if (m_counts != nullptr) ++m_counts->drawnFrames;
    const Status status = m_real->Present(interval);
    if (status != Status::Ok) {
        m_lastError = m_real->LastError();
        // A frame that failed to show starts the count again, so two further matches are needed
        // before reuse.
        m_sameRun = 0;
    }
    // Swapping hands the old buffers to the next frame, where Restart empties them without giving
    // up their memory. A reused frame skips this, so m_previous stays the frame last drawn.
    std::swap(m_previous, m_frame);
    std::swap(m_previousKey, m_key);
    std::swap(m_previousPayloads, m_payloads);
    std::swap(m_previousWritten, m_written);
    Restart();
    return status;
}

}  // namespace reuse
}  // namespace

// Takes over the real device, which must not be null because the wrapper forwards to it unchecked.
// Pass null for `counts` when no totals are wanted.
std::unique_ptr<Device> CreateFrameReuseDevice(std::unique_ptr<Device> real, ReuseCounts* counts) {
    return std::make_unique<reuse::ReuseDevice>(std::move(real), counts);
}

}  // namespace gpu

