// The render-thread device: the calling thread appends commands to a batch; full batches and
// frames go to the render thread through a queue; batches come back to be reused.
//
// Threads: everything named m_real* or inside Execute is the render thread's alone (or the
// caller's while it waits in Sync, which orders the two). The queue, the free batches, the
// counters and the kept failure are shared under m_mutex.
#include "platform/gpu/Gpu_Threaded.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace gpu {
namespace {

enum class Op : uint32_t {
    UpdateTexture, UpdateTextureShared, UpdateTextureMade, DestroyTexture, DestroyTarget, BindTarget,
    Upload, WriteBuffer, DestroyBuffer, DestroyProgram,
    UpdateUniformBlock, BindUniformBlock, DestroyUniformBlock,
    SetBlend, SetDepthStencil, SetRaster, SetSampler, BindTexture, SetViewport, SetScissor,
    Draw, Clear, Present, Call,
};

struct Header {
    Op op;
    uint32_t bytes;  // the whole command, header and data included, a multiple of 8
};
constexpr size_t Pad8(size_t n) { return (n + 7) & ~size_t{7}; }

// A run of commands. Its memory is kept when it comes back from the render thread.
struct Batch {
    ~Batch() { std::free(data); }
    uint8_t* data = nullptr;
    size_t size = 0, capacity = 0;
    uint64_t seq = 0;
    bool frameEnd = false;

    uint8_t* Grow(size_t bytes) {
        if (size + bytes > capacity) {
            const size_t wanted = std::max(size + bytes, std::max<size_t>(capacity * 2, 64 * 1024));
            auto* grown = static_cast<uint8_t*>(std::realloc(data, wanted));
            if (grown == nullptr) throw std::bad_alloc();
            data = grown;
            capacity = wanted;
        }
        uint8_t* out = data + size;
        size += bytes;
        return out;
    }
    void Reset() {
        size = 0;
        frameEnd = false;
        // A batch that carried a big upload gives the memory back rather than keep it forever.
        if (capacity > (8u << 20)) {
            std::free(data);
            data = nullptr;
            capacity = 0;
        }
    }
};

// Command arguments: plain data, copied in and out of the batch.
struct TextureUpdate { Handle texture; int32_t level, x, y, w, h; };
// The pixels stay where their owner keeps them; the render thread lets go of the owner after the upload.
struct SharedTextureUpdate {
    Handle texture;
    int32_t x, y, w, h, pitch;
    const void* pixels;
    std::shared_ptr<const void>* owner;
};
// The pixels are made on the render thread, into its own block, and the maker let go after the upload.
struct MadeTextureUpdate {
    Handle texture;
    int32_t x, y, w, h;
    Device::PixelMaker* make;
};
struct UploadArgs { Handle buffer; uint32_t offset, bytes, bufferBytes; const uint8_t* source; bool discard; };
struct WriteArgs { Handle buffer; uint32_t offset, bytes, bufferBytes; bool discardFirst; };
struct BlockUpdate { Handle block; uint32_t bytes; };
struct SlotArgs { int32_t slot; Handle handle; };
struct DepthArgs { DepthStencilState state; uint8_t ref; };
struct SamplerArgs { int32_t stage; SamplerState state; };
struct RectArgs { int32_t x, y, w, h; };
struct DrawArgs { Primitive primitive; Handle program; VertexLayout layout; Handle buffer; uint32_t firstByte, count; };
struct ClearArgs { uint32_t flags; float rgba[4]; float depth; uint8_t stencil; };
struct CallArgs { void (*run)(void*); void* context; };

// The calling thread's record of a vertex buffer. Mapped memory is `shadow`; `dirty` lists the
// byte ranges written there that the real buffer has not had yet.
struct BufferInfo {
    bool live = false;
    uint32_t bytes = 0;
    uint8_t* shadow = nullptr;
    std::vector<std::pair<uint32_t, uint32_t>> dirty;  // sorted, disjoint [begin, end)
    bool needsDiscard = false;  // the next copy to the real buffer starts it afresh
};
struct TextureInfo {
    bool live = false;
    int32_t width = 0, height = 0, levels = 0;
    TextureFormat format = TextureFormat::RGBA8;
};

// Small non-zero handles, the lowest freed one first.
class HandleTable {
public:
    Handle Take() {
        if (!m_free.empty()) {
            std::pop_heap(m_free.begin(), m_free.end(), std::greater<>());
            const Handle h = m_free.back();
            m_free.pop_back();
            m_live[h] = true;
            return h;
        }
        m_live.push_back(true);
        return static_cast<Handle>(m_live.size() - 1);
    }
    void Give(Handle h) {
        if (!Live(h)) return;
        m_live[h] = false;
        m_free.push_back(h);
        std::push_heap(m_free.begin(), m_free.end(), std::greater<>());
    }
    bool Live(Handle h) const { return h != 0 && h < m_live.size() && m_live[h]; }

private:
    std::vector<bool> m_live{false};
    std::vector<Handle> m_free;
};

// The render thread's map from our handles to the real device's.
struct HandleMap {
    std::vector<Handle> real{0};
    Handle operator[](Handle h) const { return h < real.size() ? real[h] : 0; }
    void Set(Handle h, Handle r) {
        if (h >= real.size()) real.resize(h + 1, 0);
        real[h] = r;
    }
    // The real handle, no longer mapped: for a destroy.
    Handle Forget(Handle h) {
        const Handle r = (*this)[h];
        if (r != 0) real[h] = 0;
        return r;
    }
};

constexpr size_t SUBMIT_WORK_BYTES = 512 * 1024;  // work queued before a batch goes ahead of its frame
constexpr size_t MAX_QUEUED_BATCHES = 3;           // handed over and not yet started before the caller waits
constexpr size_t SHADOW_POOL_BYTES = 64u << 20;   // freed shadows kept for reuse

class ThreadedDevice final : public Device {
public:
    explicit ThreadedDevice(ThreadedOptions options) : m_options(std::move(options)) {
        m_current = std::make_unique<Batch>();
        m_current->seq = ++m_lastSeq;
    }
    ~ThreadedDevice() override;

    bool Start(DeviceMaker make, std::string* error);

    const char* Name() const override { return m_name; }
    int32_t MaxTextureSize() const override { return m_maxTextureSize; }

    Handle CreateTexture(int32_t width, int32_t height, int32_t levels, TextureFormat format,
                         const void* pixels) override;
    Status UpdateTexture(Handle texture, int32_t level, int32_t x, int32_t y, int32_t w, int32_t h,
                         const void* pixels, int32_t pitch) override;
    Status UpdateTextureShared(Handle texture, int32_t x, int32_t y, int32_t w, int32_t h,
                               std::shared_ptr<const void> owner, const void* pixels, int32_t pitch) override;
    Status UpdateTextureMade(Handle texture, int32_t x, int32_t y, int32_t w, int32_t h, PixelMaker make) override;
    // UpdateTexture's checks: OK when the block lies inside the level.
    Status CheckTextureBlock(Handle texture, int32_t level, int32_t x, int32_t y, int32_t w, int32_t h,
                             const void* pixels, int32_t pitch);
    void DestroyTexture(Handle texture) override;
    Handle CreateTarget(Handle colour, Handle depthStencil) override;
    void DestroyTarget(Handle target) override;
    void BindTarget(Handle target) override {
        m_want.target = target;
        m_pending |= PENDING_TARGET;
    }
    Status ReadPixels(Handle texture, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t* out) override;
    int32_t BackBufferWidth() const override { return m_backWidth; }
    int32_t BackBufferHeight() const override { return m_backHeight; }
    Status ResizeBackBuffer(int32_t width, int32_t height) override;
    Status ReadBackBuffer(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t* out) override;
    Status WriteBackBuffer(int32_t x, int32_t y, int32_t w, int32_t h, const void* pixels, int32_t pitch) override;

    Handle CreateVertexBuffer(uint32_t bytes, bool dynamic) override;
    void* MapBuffer(Handle buffer, uint32_t offset, uint32_t bytes, WriteMode mode) override;
    void UnmapBuffer(Handle) override {}  // the bytes go over when a draw reads them
    bool MapsCachedMemory() const override { return true; }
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
    void SetDepthStencil(const DepthStencilState& state, uint8_t ref) override;
    void SetRaster(const RasterState& state) override;
    void SetSampler(int stage, const SamplerState& state) override;
    void BindTexture(int stage, Handle texture) override;
    void SetViewport(int32_t x, int32_t y, int32_t w, int32_t h) override {
        m_want.viewport = RectArgs{x, y, w, h};
        m_pending |= PENDING_VIEWPORT;
    }
    void SetScissor(int32_t x, int32_t y, int32_t w, int32_t h) override {
        m_want.scissor = RectArgs{x, y, w, h};
        m_pending |= PENDING_SCISSOR;
    }

    void Draw(Primitive primitive, Handle program, const VertexLayout& layout, Handle buffer, uint32_t firstByte,
              uint32_t count) override;
    void Clear(uint32_t flags, const float rgba[4], float depth, uint8_t stencil) override;

    Status Present(int interval) override;
    OutputInfo Output() const override { return m_output; }
    bool HasVBlankWait() const override { return m_hasVBlankWait; }
    Status WaitForVBlank() override;
    // Queued: the caller goes on while the render thread does it.
    void WarmUp() override {
        Push(Op::Call, CallArgs{[](void* self) { static_cast<ThreadedDevice*>(self)->m_real->WarmUp(); }, this});
        ForgetState();
        Submit();
    }
    void Finish() override {
        Sync([this] { m_real->Finish(); });
    }

private:
    // ---- calling thread ----
    // A command that may use the target, viewport or scissor: what was set since goes first.
    template <typename T>
    uint8_t* Push(Op op, const T& args, size_t extra = 0) {
        if (m_pending != 0) SendPending();
        return Record(op, args, extra);
    }
    template <typename T>
    uint8_t* Record(Op op, const T& args, size_t extra = 0) {
        static_assert(std::is_trivially_copyable_v<T>);
        const size_t bytes = sizeof(Header) + Pad8(sizeof(T)) + Pad8(extra);
        uint8_t* out = m_current->Grow(bytes);
        const Header header{op, static_cast<uint32_t>(bytes)};
        std::memcpy(out, &header, sizeof header);
        std::memcpy(out + sizeof(Header), &args, sizeof(T));
        m_work += bytes;
        return out + sizeof(Header) + Pad8(sizeof(T));
    }
    // Hands the batch being recorded to the render thread; waits while it is far behind.
    void Submit();
    // Sends the target, viewport and scissor set since the last command, where they differ from
    // what the render thread's device has.
    void SendPending();
    // After a command that may move the real device's bindings (creations bind their object,
    // a present or a resize binds the back buffer): nothing is assumed about them any more.
    void ForgetState() { m_sent = SentState{}; }
    // Runs `fn` on the render thread after everything queued before it, and waits for it.
    template <typename F>
    void Sync(F&& fn) {
        using Fn = std::remove_reference_t<F>;
        Push(Op::Call, CallArgs{[](void* f) { (*static_cast<Fn*>(f))(); }, &fn});
        const uint64_t seq = m_current->seq;
        ForgetState();
        Submit();
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [&] { return m_completedSeq >= seq; });
    }
    // A real object made on the render thread under a handle of ours; 0, with the real device's
    // message, when it could not be made (the handle goes back).
    template <typename Make>
    Handle CreateReal(HandleTable& table, HandleMap& realMap, Make make) {
        const Handle h = table.Take();
        Handle real = 0;
        std::string error;
        Sync([&] {
            real = make();
            if (real == 0) error = m_real->LastError();
            realMap.Set(h, real);
        });
        if (real == 0) {
            table.Give(h);
            Fail(std::move(error));
            return 0;
        }
        return h;
    }
    // A call the caller waits for, answered with the real device's status and message.
    template <typename Call>
    Status SyncStatus(Call call) {
        Status status = Status::Ok;
        std::string error;
        Sync([&] {
            status = call();
            if (status != Status::Ok) error = m_real->LastError();
        });
        return Answer(status, error);
    }
    // Queues the copies of the dirty bytes of `buffer` within [begin, end).
    void UploadDirty(Handle buffer, uint32_t begin, uint32_t end);
    static void RemoveRange(BufferInfo& b, uint32_t begin, uint32_t end);
    uint8_t* TakeShadow(uint32_t bytes);
    void RetireShadow(uint8_t* shadow, uint32_t bytes);
    void RecycleShadows();
    BufferInfo* LiveBuffer(Handle buffer) {
        return m_buffers.Live(buffer) && buffer < m_bufferInfo.size() ? &m_bufferInfo[buffer] : nullptr;
    }
    // The real device's answer when it failed.
    Status Answer(Status status, const std::string& message) {
        if (status != Status::Ok) m_lastError = message;
        return status;
    }

    // ---- render thread ----
    void RenderMain(DeviceMaker make);
    void Execute(const Batch& batch);
    void KeepFailure(Status status);

    ThreadedOptions m_options;
    std::thread m_thread;

    // Shared under m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    std::deque<std::unique_ptr<Batch>> m_queue;
    std::vector<std::unique_ptr<Batch>> m_freeBatches;
    uint64_t m_completedSeq = 0;
    uint64_t m_framesCompleted = 0;
    bool m_stop = false;
    bool m_started = false;
    Status m_keptStatus = Status::Ok;
    std::string m_keptError;
    std::atomic<uint64_t> m_completedSeqSeen{0};  // for recycling without the lock

    // The calling thread's.
    // The state the render thread's device has once everything recorded has run; a state not
    // known is sent whatever it is.
    struct SentState {
        bool target = false, viewport = false, scissor = false, blend = false, depth = false, raster = false;
        uint32_t samplers = 0, textures = 0, slots = 0;  // a bit per stage or slot known
        Handle targetValue = 0;
        RectArgs viewportValue{}, scissorValue{};
        BlendState blendValue{};
        DepthStencilState depthValue{};
        uint8_t stencilRef = 0;
        RasterState rasterValue{};
        SamplerState samplerValues[MAX_STAGES];
        Handle textureValues[MAX_STAGES] = {};
        Handle slotValues[MAX_UNIFORM_SLOTS] = {};
    };
    enum : uint32_t { PENDING_TARGET = 1, PENDING_VIEWPORT = 2, PENDING_SCISSOR = 4 };
    struct WantedState {
        Handle target = 0;
        RectArgs viewport{}, scissor{};
    };
    SentState m_sent;
    WantedState m_want;
    uint32_t m_pending = 0;
    std::unique_ptr<Batch> m_current;
    uint64_t m_lastSeq = 0;
    uint64_t m_framesSubmitted = 0;
    size_t m_work = 0;
    const char* m_name = "";
    std::vector<uint8_t> m_madePixels;  // render thread: where made pixels are written before their upload
    int32_t m_maxTextureSize = 0;
    int32_t m_backWidth = 0, m_backHeight = 0;
    OutputInfo m_output{};
    bool m_hasVBlankWait = false;
    HandleTable m_textures, m_targets, m_buffers, m_programs, m_blocks;
    std::vector<TextureInfo> m_textureInfo{1};
    std::vector<BufferInfo> m_bufferInfo{1};
    std::vector<uint32_t> m_blockBytes{0};
    struct Shadow { uint8_t* data; uint32_t bytes; uint64_t seq; };
    std::vector<Shadow> m_retired;  // freed once the render thread is past `seq`
    std::vector<Shadow> m_shadowPool;
    size_t m_shadowPoolBytes = 0;

    // The render thread's (and the caller's inside Sync).
    std::unique_ptr<Device> m_real;
    HandleMap m_realTextures, m_realTargets, m_realBuffers, m_realPrograms, m_realBlocks;
};

uint8_t* NewShadow(uint32_t bytes) {
    return static_cast<uint8_t*>(::operator new(std::max<uint32_t>(bytes, 1), std::align_val_t{64}));
}
void DeleteShadow(uint8_t* data) { ::operator delete(data, std::align_val_t{64}); }

bool ThreadedDevice::Start(DeviceMaker make, std::string* error) {
    m_thread = std::thread(&ThreadedDevice::RenderMain, this, std::move(make));
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [this] { return m_started; });
    if (m_real == nullptr) {
        *error = m_keptError;
        return false;
    }
    return true;
}

void ThreadedDevice::RenderMain(DeviceMaker make) {
    std::string error;
    std::unique_ptr<Device> real = make(&error);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (real != nullptr) {
            m_name = real->Name();
            m_maxTextureSize = real->MaxTextureSize();
            m_backWidth = real->BackBufferWidth();
            m_backHeight = real->BackBufferHeight();
            m_output = real->Output();
            m_hasVBlankWait = real->HasVBlankWait();
            m_realTextures.Set(0, 0);
        } else {
            m_keptError = error.empty() ? "the render thread's device could not be made" : error;
        }
        m_real = std::move(real);
        m_started = true;
    }
    m_done.notify_all();
    if (m_real == nullptr) return;
    for (;;) {
        std::unique_ptr<Batch> batch;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return !m_queue.empty() || m_stop; });
            if (m_queue.empty()) break;
            batch = std::move(m_queue.front());
            m_queue.pop_front();
        }
        Execute(*batch);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_completedSeq = batch->seq;
            m_completedSeqSeen.store(batch->seq, std::memory_order_release);
            if (batch->frameEnd) ++m_framesCompleted;
            batch->Reset();
            m_freeBatches.push_back(std::move(batch));
        }
        m_done.notify_all();
    }
    // The context goes on the thread it lived on.
    m_real.reset();
}

ThreadedDevice::~ThreadedDevice() {
    if (m_thread.joinable()) {
        Submit();  // what was recorded is still carried out, then nothing more
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    for (BufferInfo& b : m_bufferInfo) if (b.shadow != nullptr) DeleteShadow(b.shadow);
    for (const Shadow& s : m_retired) DeleteShadow(s.data);
    for (const Shadow& s : m_shadowPool) DeleteShadow(s.data);
}

void ThreadedDevice::Submit() {
    if (m_current->size == 0 && !m_current->frameEnd) return;
    std::unique_ptr<Batch> next;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_queue.push_back(std::move(m_current));
        m_wake.notify_one();
        // Far behind: wait for the render thread rather than queue (and allocate) without end.
        if (m_queue.size() > MAX_QUEUED_BATCHES) {
            if (m_options.onQueueWait) {
                lock.unlock();
                m_options.onQueueWait();
                lock.lock();
            }
            m_done.wait(lock, [this] { return m_queue.size() <= MAX_QUEUED_BATCHES; });
        }
        if (!m_freeBatches.empty()) {
            next = std::move(m_freeBatches.back());
            m_freeBatches.pop_back();
        }
    }
    m_current = next != nullptr ? std::move(next) : std::make_unique<Batch>();
    m_current->seq = ++m_lastSeq;
    m_work = 0;
}

void ThreadedDevice::SendPending() {
    const uint32_t pending = m_pending;
    m_pending = 0;
    if ((pending & PENDING_TARGET) && !(m_sent.target && m_sent.targetValue == m_want.target)) {
        Record(Op::BindTarget, m_want.target);
        m_sent.target = true, m_sent.targetValue = m_want.target;
    }
    auto same = [](const RectArgs& a, const RectArgs& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; };
    if ((pending & PENDING_VIEWPORT) && !(m_sent.viewport && same(m_sent.viewportValue, m_want.viewport))) {
        Record(Op::SetViewport, m_want.viewport);
        m_sent.viewport = true, m_sent.viewportValue = m_want.viewport;
    }
    if ((pending & PENDING_SCISSOR) && !(m_sent.scissor && same(m_sent.scissorValue, m_want.scissor))) {
        Record(Op::SetScissor, m_want.scissor);
        m_sent.scissor = true, m_sent.scissorValue = m_want.scissor;
    }
}

// ---- state ----

void ThreadedDevice::SetBlend(const BlendState& state) {
    if (m_sent.blend && m_sent.blendValue == state) return;
    Push(Op::SetBlend, state);
    m_sent.blend = true, m_sent.blendValue = state;
}

void ThreadedDevice::SetDepthStencil(const DepthStencilState& state, uint8_t ref) {
    if (m_sent.depth && m_sent.depthValue == state && m_sent.stencilRef == ref) return;
    Push(Op::SetDepthStencil, DepthArgs{state, ref});
    m_sent.depth = true, m_sent.depthValue = state, m_sent.stencilRef = ref;
}

void ThreadedDevice::SetRaster(const RasterState& state) {
    if (m_sent.raster && m_sent.rasterValue == state) return;
    Push(Op::SetRaster, state);
    m_sent.raster = true, m_sent.rasterValue = state;
}

void ThreadedDevice::SetSampler(int stage, const SamplerState& state) {
    const bool tracked = stage >= 0 && stage < MAX_STAGES;
    if (tracked && (m_sent.samplers >> stage & 1) && m_sent.samplerValues[stage] == state) return;
    Push(Op::SetSampler, SamplerArgs{stage, state});
    if (tracked) m_sent.samplers |= 1u << stage, m_sent.samplerValues[stage] = state;
}

void ThreadedDevice::BindTexture(int stage, Handle texture) {
    const bool tracked = stage >= 0 && stage < MAX_STAGES;
    if (tracked && (m_sent.textures >> stage & 1) && m_sent.textureValues[stage] == texture) return;
    Push(Op::BindTexture, SlotArgs{stage, texture});
    if (tracked) m_sent.textures |= 1u << stage, m_sent.textureValues[stage] = texture;
}

void ThreadedDevice::BindUniformBlock(int slot, Handle block) {
    const bool tracked = slot >= 0 && slot < MAX_UNIFORM_SLOTS;
    if (tracked && (m_sent.slots >> slot & 1) && m_sent.slotValues[slot] == block) return;
    Push(Op::BindUniformBlock, SlotArgs{slot, block});
    if (tracked) m_sent.slots |= 1u << slot, m_sent.slotValues[slot] = block;
}

// ---- textures and targets ----

Handle ThreadedDevice::CreateTexture(int32_t width, int32_t height, int32_t levels, TextureFormat format,
                                     const void* pixels) {
    const Handle h = CreateReal(m_textures, m_realTextures,
                                [&] { return m_real->CreateTexture(width, height, levels, format, pixels); });
    if (h == 0) return 0;
    if (h >= m_textureInfo.size()) m_textureInfo.resize(h + 1);
    m_textureInfo[h] = TextureInfo{true, width, height, levels, format};
    return h;
}

Status ThreadedDevice::CheckTextureBlock(Handle texture, int32_t level, int32_t x, int32_t y, int32_t w, int32_t h,
                                         const void* pixels, int32_t pitch) {
    if (!m_textures.Live(texture)) return Fail("glTexSubImage2D: no such texture");
    const TextureInfo& t = m_textureInfo[texture];
    if (t.format != TextureFormat::RGBA8) return Fail("glTexSubImage2D: not a colour texture");
    const int32_t levelW = level >= 0 && level < 31 ? std::max(1, t.width >> level) : 0;
    const int32_t levelH = level >= 0 && level < 31 ? std::max(1, t.height >> level) : 0;
    if (level < 0 || level >= t.levels || x < 0 || y < 0 || w < 0 || h < 0 || x + int64_t{w} > levelW ||
        y + int64_t{h} > levelH || (h > 1 && pitch < w * 4) || (w > 0 && h > 0 && pixels == nullptr)) {
        return Fail("glTexSubImage2D: rectangle outside the texture");
    }
    return Status::Ok;
}

Status ThreadedDevice::UpdateTexture(Handle texture, int32_t level, int32_t x, int32_t y, int32_t w, int32_t h,
                                     const void* pixels, int32_t pitch) {
    if (const Status status = CheckTextureBlock(texture, level, x, y, w, h, pixels, pitch); status != Status::Ok)
        return status;
    if (w == 0 || h == 0) return Status::Ok;
    // The rows are copied now: the caller may reuse its pixels as soon as this returns.
    const size_t row = size_t(w) * 4;
    uint8_t* out = Push(Op::UpdateTexture, TextureUpdate{texture, level, x, y, w, h}, row * size_t(h));
    ForgetState();  // an upload may bind the texture to a stage
    const auto* in = static_cast<const uint8_t*>(pixels);
    for (int32_t r = 0; r < h; ++r) std::memcpy(out + row * size_t(r), in + size_t(pitch) * size_t(r), row);
    if (m_work >= SUBMIT_WORK_BYTES) Submit();
    return Status::Ok;
}

Status ThreadedDevice::UpdateTextureShared(Handle texture, int32_t x, int32_t y, int32_t w, int32_t h,
                                           std::shared_ptr<const void> owner, const void* pixels, int32_t pitch) {
    if (const Status status = CheckTextureBlock(texture, 0, x, y, w, h, pixels, pitch); status != Status::Ok)
        return status;
    if (w == 0 || h == 0) return Status::Ok;
    // Every queued command runs, the device's end included, so the owner's copy is always let go.
    Push(Op::UpdateTextureShared,
         SharedTextureUpdate{texture, x, y, w, h, pitch, pixels, new std::shared_ptr<const void>(std::move(owner))});
    ForgetState();
    m_work += size_t(w) * 4 * size_t(h);  // the upload's weight, as if it were copied
    if (m_work >= SUBMIT_WORK_BYTES) Submit();
    return Status::Ok;
}

Status ThreadedDevice::UpdateTextureMade(Handle texture, int32_t x, int32_t y, int32_t w, int32_t h,
                                         PixelMaker make) {
    // The block is checked as if its pixels were there; they are made only on the render thread.
    static const uint8_t anyPixels = 0;
    if (const Status status = CheckTextureBlock(texture, 0, x, y, w, h, &anyPixels, w * 4); status != Status::Ok)
        return status;
    if (w == 0 || h == 0 || make == nullptr) return Status::Ok;
    Push(Op::UpdateTextureMade, MadeTextureUpdate{texture, x, y, w, h, new PixelMaker(std::move(make))});
    ForgetState();
    m_work += size_t(w) * 4 * size_t(h);
    if (m_work >= SUBMIT_WORK_BYTES) Submit();
    return Status::Ok;
}

void ThreadedDevice::DestroyTexture(Handle texture) {
    if (!m_textures.Live(texture)) return;
    Push(Op::DestroyTexture, texture);
    ForgetState();  // the handle may come back naming another texture
    m_textures.Give(texture);
    m_textureInfo[texture] = TextureInfo{};
}

Handle ThreadedDevice::CreateTarget(Handle colour, Handle depthStencil) {
    return CreateReal(m_targets, m_realTargets,
                      [&] { return m_real->CreateTarget(m_realTextures[colour], m_realTextures[depthStencil]); });
}

void ThreadedDevice::DestroyTarget(Handle target) {
    if (!m_targets.Live(target)) return;
    Push(Op::DestroyTarget, target);
    ForgetState();
    m_targets.Give(target);
}

Status ThreadedDevice::ReadPixels(Handle texture, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t* out) {
    return SyncStatus([&] { return m_real->ReadPixels(m_realTextures[texture], x, y, w, h, out); });
}

Status ThreadedDevice::ReadBackBuffer(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t* out) {
    return SyncStatus([&] { return m_real->ReadBackBuffer(x, y, w, h, out); });
}

// Rare (a game writing pixels into the frame): waited for, so the caller's pixels need no copy.
Status ThreadedDevice::WriteBackBuffer(int32_t x, int32_t y, int32_t w, int32_t h, const void* pixels, int32_t pitch) {
    ForgetState();  // the real device may bind what it needs for the write
    return SyncStatus([&] { return m_real->WriteBackBuffer(x, y, w, h, pixels, pitch); });
}

Status ThreadedDevice::ResizeBackBuffer(int32_t width, int32_t height) {
    return SyncStatus([&] {
        const Status status = m_real->ResizeBackBuffer(width, height);
        m_backWidth = m_real->BackBufferWidth();
        m_backHeight = m_real->BackBufferHeight();
        return status;
    });
}

// ---- buffers ----

Handle ThreadedDevice::CreateVertexBuffer(uint32_t bytes, bool dynamic) {
    const Handle h = CreateReal(m_buffers, m_realBuffers, [&] { return m_real->CreateVertexBuffer(bytes, dynamic); });
    if (h == 0) return 0;
    if (h >= m_bufferInfo.size()) m_bufferInfo.resize(h + 1);
    BufferInfo& b = m_bufferInfo[h];
    b = BufferInfo{};
    b.live = true;
    b.bytes = bytes;
    return h;
}

void* ThreadedDevice::MapBuffer(Handle buffer, uint32_t offset, uint32_t bytes, WriteMode mode) {
    BufferInfo* b = LiveBuffer(buffer);
    if (b == nullptr || bytes == 0 || offset + uint64_t{bytes} > b->bytes) {
        Fail("glMapBufferRange: range outside the buffer");
        return nullptr;
    }
    if (mode == WriteMode::Discard) {
        // Fresh memory: copies still queued from the old one may not have run yet.
        if (b->shadow != nullptr) RetireShadow(b->shadow, b->bytes);
        b->shadow = nullptr;
        b->dirty.clear();
        b->needsDiscard = true;
    }
    if (b->shadow == nullptr) b->shadow = TakeShadow(b->bytes);
    // Insert [offset, offset + bytes), merging what it touches.
    uint32_t begin = offset, end = offset + bytes;
    auto& dirty = b->dirty;
    auto it = dirty.begin();
    while (it != dirty.end() && it->second < begin) ++it;
    auto last = it;
    while (last != dirty.end() && last->first <= end) {
        begin = std::min(begin, last->first);
        end = std::max(end, last->second);
        ++last;
    }
    it = dirty.erase(it, last);
    dirty.insert(it, {begin, end});
    return b->shadow + offset;
}

void ThreadedDevice::RemoveRange(BufferInfo& b, uint32_t begin, uint32_t end) {
    // In place: a draw per quad must not cost an allocation.
    auto& dirty = b.dirty;
    for (size_t i = 0; i < dirty.size();) {
        const auto [lo, hi] = dirty[i];
        if (hi <= begin || lo >= end) {
            ++i;
        } else if (lo < begin && hi > end) {
            dirty[i].second = begin;
            dirty.insert(dirty.begin() + static_cast<std::ptrdiff_t>(i) + 1, {end, hi});
            i += 2;
        } else if (lo < begin) {
            dirty[i++].second = begin;
        } else if (hi > end) {
            dirty[i++].first = end;
        } else {
            dirty.erase(dirty.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

void ThreadedDevice::UploadDirty(Handle buffer, uint32_t begin, uint32_t end) {
    BufferInfo& b = m_bufferInfo[buffer];
    bool any = false;
    for (const auto& [lo, hi] : b.dirty) {
        const uint32_t from = std::max(lo, begin), to = std::min(hi, end);
        if (from >= to) continue;
        Push(Op::Upload, UploadArgs{buffer, from, to - from, b.bytes, b.shadow + from, b.needsDiscard});
        b.needsDiscard = false;
        m_work += to - from;
        any = true;
    }
    if (any) RemoveRange(b, begin, end);
}

Status ThreadedDevice::WriteBuffer(Handle buffer, uint32_t offset, const void* data, uint32_t bytes) {
    BufferInfo* b = LiveBuffer(buffer);
    if (b == nullptr || offset + uint64_t{bytes} > b->bytes) return Fail("glBufferSubData: range outside the buffer");
    // Written later than anything mapped there before, so it wins.
    RemoveRange(*b, offset, offset + bytes);
    uint8_t* out = Push(Op::WriteBuffer, WriteArgs{buffer, offset, bytes, b->bytes, b->needsDiscard}, bytes);
    b->needsDiscard = false;
    if (bytes > 0) std::memcpy(out, data, bytes);
    if (m_work >= SUBMIT_WORK_BYTES) Submit();
    return Status::Ok;
}

void ThreadedDevice::DestroyBuffer(Handle buffer) {
    BufferInfo* b = LiveBuffer(buffer);
    if (b == nullptr) return;
    Push(Op::DestroyBuffer, buffer);
    if (b->shadow != nullptr) RetireShadow(b->shadow, b->bytes);
    *b = BufferInfo{};
    m_buffers.Give(buffer);
}

uint8_t* ThreadedDevice::TakeShadow(uint32_t bytes) {
    RecycleShadows();
    for (size_t i = 0; i < m_shadowPool.size(); ++i) {
        if (m_shadowPool[i].bytes != bytes) continue;
        uint8_t* data = m_shadowPool[i].data;
        m_shadowPoolBytes -= bytes;
        m_shadowPool.erase(m_shadowPool.begin() + static_cast<std::ptrdiff_t>(i));
        return data;
    }
    return NewShadow(bytes);
}

void ThreadedDevice::RetireShadow(uint8_t* shadow, uint32_t bytes) {
    // Copies from it may sit in the batch being recorded: free once that batch has run.
    m_retired.push_back({shadow, bytes, m_current->seq});
}

void ThreadedDevice::RecycleShadows() {
    const uint64_t done = m_completedSeqSeen.load(std::memory_order_acquire);
    size_t kept = 0;
    for (const Shadow& s : m_retired) {
        if (s.seq > done) {
            m_retired[kept++] = s;
            continue;
        }
        m_shadowPool.push_back(s);
        m_shadowPoolBytes += s.bytes;
    }
    m_retired.resize(kept);
    while (m_shadowPoolBytes > SHADOW_POOL_BYTES) {
        m_shadowPoolBytes -= m_shadowPool.front().bytes;
        DeleteShadow(m_shadowPool.front().data);
        m_shadowPool.erase(m_shadowPool.begin());
    }
}

// ---- programs and uniform blocks ----

Handle ThreadedDevice::CreateProgram(const char* vertexSource, const char* fragmentSource,
                                     const char* const* blockNames, int blockCount, const char* const* samplerNames,
                                     int samplerCount) {
    return CreateReal(m_programs, m_realPrograms, [&] {
        return m_real->CreateProgram(vertexSource, fragmentSource, blockNames, blockCount, samplerNames, samplerCount);
    });
}

Handle ThreadedDevice::CreateDescribedProgram(const char* vertexSource, const char* fragmentSource,
                                              ProgramInterface* out) {
    return CreateReal(m_programs, m_realPrograms,
                      [&] { return m_real->CreateDescribedProgram(vertexSource, fragmentSource, out); });
}

void ThreadedDevice::DestroyProgram(Handle program) {
    if (!m_programs.Live(program)) return;
    Push(Op::DestroyProgram, program);
    m_programs.Give(program);
}

Handle ThreadedDevice::CreateUniformBlock(uint32_t bytes) {
    const Handle h = CreateReal(m_blocks, m_realBlocks, [&] { return m_real->CreateUniformBlock(bytes); });
    if (h == 0) return 0;
    if (h >= m_blockBytes.size()) m_blockBytes.resize(h + 1, 0);
    m_blockBytes[h] = bytes;
    return h;
}

void ThreadedDevice::UpdateUniformBlock(Handle block, const void* data, uint32_t bytes) {
    if (!m_blocks.Live(block)) return;
    bytes = std::min(bytes, m_blockBytes[block]);
    uint8_t* out = Push(Op::UpdateUniformBlock, BlockUpdate{block, bytes}, bytes);
    if (bytes > 0) std::memcpy(out, data, bytes);
}

void ThreadedDevice::DestroyUniformBlock(Handle block) {
    if (!m_blocks.Live(block)) return;
    Push(Op::DestroyUniformBlock, block);
    ForgetState();
    m_blocks.Give(block);
}

// ---- drawing and presentation ----

void ThreadedDevice::Draw(Primitive primitive, Handle program, const VertexLayout& layout, Handle buffer,
                          uint32_t firstByte, uint32_t count) {
    BufferInfo* b = LiveBuffer(buffer);
    if (b == nullptr || count == 0 || layout.stride == 0) return;
    if (!b->dirty.empty()) {
        const uint64_t end = std::min<uint64_t>(firstByte + uint64_t{count} * layout.stride, b->bytes);
        if (firstByte < end) UploadDirty(buffer, firstByte, static_cast<uint32_t>(end));
    }
    Push(Op::Draw, DrawArgs{primitive, program, layout, buffer, firstByte, count});
    // Big work goes ahead of the rest of the frame, so the render thread starts on it.
    if (m_work >= SUBMIT_WORK_BYTES) Submit();
}

void ThreadedDevice::Clear(uint32_t flags, const float rgba[4], float depth, uint8_t stencil) {
    ClearArgs args{flags, {rgba[0], rgba[1], rgba[2], rgba[3]}, depth, stencil};
    Push(Op::Clear, args);
}

Status ThreadedDevice::Present(int interval) {
    const Status fault = TakePresentFault();
    if (fault != Status::Ok) {
        if (fault == Status::DeviceLost) m_lastError = "Present: device lost";
        return fault;
    }
    // Failures met before this frame is handed over are this present's answer; one the thread
    // meets from now on waits for the next present, so the answer does not hang on how far the
    // render thread has got.
    Status kept;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        kept = m_keptStatus;
        if (kept != Status::Ok) {
            m_lastError = std::move(m_keptError);
            m_keptError.clear();
            m_keptStatus = Status::Ok;
        }
    }
    Push(Op::Present, interval);
    ForgetState();  // a window's present binds its back buffer
    m_current->frameEnd = true;
    ++m_framesSubmitted;
    Submit();
    RecycleShadows();
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_framesCompleted + 1 < m_framesSubmitted) {
        if (m_options.onPresentWait) {
            lock.unlock();
            m_options.onPresentWait();
            lock.lock();
        }
        m_done.wait(lock, [this] { return m_framesCompleted + 1 >= m_framesSubmitted; });
    }
    return kept;
}

Status ThreadedDevice::WaitForVBlank() {
    if (!m_hasVBlankWait) return Status::Unsupported;
    return SyncStatus([&] { return m_real->WaitForVBlank(); });
}

// ---- the render thread ----

void ThreadedDevice::KeepFailure(Status status) {
    if (status == Status::Ok) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // The first failure is the one that explains the rest; a lost device outranks it.
    if (m_keptStatus == Status::Ok || (status == Status::DeviceLost && m_keptStatus != Status::DeviceLost)) {
        m_keptStatus = status;
        m_keptError = m_real->LastError();
    }
}

template <typename T>
T Read(const uint8_t* at) {
    T value;
    std::memcpy(&value, at + sizeof(Header), sizeof(T));
    return value;
}
template <typename T>
const uint8_t* DataOf(const uint8_t* at) {
    return at + sizeof(Header) + Pad8(sizeof(T));
}

void ThreadedDevice::Execute(const Batch& batch) {
    Device& d = *m_real;
    for (size_t pos = 0; pos < batch.size;) {
        const uint8_t* at = batch.data + pos;
        Header header;
        std::memcpy(&header, at, sizeof header);
        pos += header.bytes;
        switch (header.op) {
            case Op::UpdateTexture: {
                const auto a = Read<TextureUpdate>(at);
                KeepFailure(d.UpdateTexture(m_realTextures[a.texture], a.level, a.x, a.y, a.w, a.h,
                                            DataOf<TextureUpdate>(at), a.w * 4));
                break;
            }
            case Op::UpdateTextureShared: {
                const auto a = Read<SharedTextureUpdate>(at);
                KeepFailure(d.UpdateTexture(m_realTextures[a.texture], 0, a.x, a.y, a.w, a.h, a.pixels, a.pitch));
                delete a.owner;
                break;
            }
            case Op::UpdateTextureMade: {
                const auto a = Read<MadeTextureUpdate>(at);
                m_madePixels.resize(size_t(a.w) * 4 * size_t(a.h));
                (*a.make)(m_madePixels.data(), a.w * 4);
                KeepFailure(d.UpdateTexture(m_realTextures[a.texture], 0, a.x, a.y, a.w, a.h, m_madePixels.data(), a.w * 4));
                delete a.make;
                break;
            }
            case Op::DestroyTexture: d.DestroyTexture(m_realTextures.Forget(Read<Handle>(at))); break;
            case Op::DestroyTarget: d.DestroyTarget(m_realTargets.Forget(Read<Handle>(at))); break;
            case Op::BindTarget: d.BindTarget(m_realTargets[Read<Handle>(at)]); break;
            case Op::Upload: {
                const auto a = Read<UploadArgs>(at);
                const Handle real = m_realBuffers[a.buffer];
                void* out = d.MapBuffer(real, a.offset, a.bytes, a.discard ? WriteMode::Discard : WriteMode::NoOverwrite);
                if (out == nullptr) {
                    KeepFailure(Status::Failed);
                    break;
                }
                std::memcpy(out, a.source, a.bytes);
                d.UnmapBuffer(real);
                break;
            }
            case Op::WriteBuffer: {
                const auto a = Read<WriteArgs>(at);
                const Handle real = m_realBuffers[a.buffer];
                if (a.discardFirst && a.bufferBytes > 0) {
                    // Mapped with Discard and not drawn since: the old contents go first.
                    if (d.MapBuffer(real, 0, a.bufferBytes, WriteMode::Discard) != nullptr) d.UnmapBuffer(real);
                }
                KeepFailure(d.WriteBuffer(real, a.offset, DataOf<WriteArgs>(at), a.bytes));
                break;
            }
            case Op::DestroyBuffer: d.DestroyBuffer(m_realBuffers.Forget(Read<Handle>(at))); break;
            case Op::DestroyProgram: d.DestroyProgram(m_realPrograms.Forget(Read<Handle>(at))); break;
            case Op::UpdateUniformBlock: {
                const auto a = Read<BlockUpdate>(at);
                d.UpdateUniformBlock(m_realBlocks[a.block], DataOf<BlockUpdate>(at), a.bytes);
                break;
            }
            case Op::BindUniformBlock: {
                const auto a = Read<SlotArgs>(at);
                d.BindUniformBlock(a.slot, m_realBlocks[a.handle]);
                break;
            }
            case Op::DestroyUniformBlock: d.DestroyUniformBlock(m_realBlocks.Forget(Read<Handle>(at))); break;
            case Op::SetBlend: d.SetBlend(Read<BlendState>(at)); break;
            case Op::SetDepthStencil: {
                const auto a = Read<DepthArgs>(at);
                d.SetDepthStencil(a.state, a.ref);
                break;
            }
            case Op::SetRaster: d.SetRaster(Read<RasterState>(at)); break;
            case Op::SetSampler: {
                const auto a = Read<SamplerArgs>(at);
                d.SetSampler(a.stage, a.state);
                break;
            }
            case Op::BindTexture: {
                const auto a = Read<SlotArgs>(at);
                d.BindTexture(a.slot, m_realTextures[a.handle]);
                break;
            }
            case Op::SetViewport: {
                const auto a = Read<RectArgs>(at);
                d.SetViewport(a.x, a.y, a.w, a.h);
                break;
            }
            case Op::SetScissor: {
                const auto a = Read<RectArgs>(at);
                d.SetScissor(a.x, a.y, a.w, a.h);
                break;
            }
            case Op::Draw: {
                const auto a = Read<DrawArgs>(at);
                d.Draw(a.primitive, m_realPrograms[a.program], a.layout, m_realBuffers[a.buffer], a.firstByte, a.count);
                break;
            }
            case Op::Clear: {
                const auto a = Read<ClearArgs>(at);
                d.Clear(a.flags, a.rgba, a.depth, a.stencil);
                break;
            }
            case Op::Present: KeepFailure(d.Present(Read<int>(at))); break;
            case Op::Call: {
                const auto a = Read<CallArgs>(at);
                a.run(a.context);
                break;
            }
        }
    }
}

}  // namespace

std::unique_ptr<Device> CreateThreadedDevice(DeviceMaker make, std::string* error, ThreadedOptions options) {
    auto device = std::make_unique<ThreadedDevice>(std::move(options));
    if (!device->Start(std::move(make), error)) return nullptr;
    return device;
}

}  // namespace gpu
