// The render-thread device over the recording back end: what the caller records reaches the real
// device in order and exactly, failures met there come back, and frames in flight stay bounded.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/gpu/Gpu_Recording.h"
#include "platform/gpu/Gpu_Threaded.h"

namespace {

using gpu::Handle;
using gpu::Status;

// A recording device that can be told to fail uploads, to hold its presents or draws until the
// test lets them go, to move its bindings on creation as a GL driver does, and that counts the
// target changes reaching it and notes which thread it ended on.
class InnerDevice : public gpu::RecordingDevice {
public:
    InnerDevice() : RecordingDevice(16, 16) {}
    struct Ending {
        std::thread::id thread;
        uint64_t draws = 0;
    };
    ~InnerDevice() override {
        if (ending != nullptr) *ending = {std::this_thread::get_id(), drawCount};
    }
    Status UpdateTexture(Handle texture, int32_t level, int32_t x, int32_t y, int32_t w, int32_t h,
                         const void* pixels, int32_t pitch) override {
        if (failUploads) return Fail("glTexSubImage2D failed (GL error 0x505)");
        return RecordingDevice::UpdateTexture(texture, level, x, y, w, h, pixels, pitch);
    }
    // GL makes a texture on stage 0 and a target by binding its framebuffer, and leaves them so.
    Handle CreateTexture(int32_t width, int32_t height, int32_t levels, gpu::TextureFormat format,
                         const void* pixels) override {
        const Handle h = RecordingDevice::CreateTexture(width, height, levels, format, pixels);
        if (bindOnCreate) RecordingDevice::BindTexture(0, h);
        lastTexture = h;
        return h;
    }
    Handle CreateTarget(Handle colour, Handle depth) override {
        const Handle h = RecordingDevice::CreateTarget(colour, depth);
        if (bindOnCreate) RecordingDevice::BindTarget(0);
        lastTarget = h;
        return h;
    }
    void BindTarget(Handle target) override {
        ++targetBinds;
        RecordingDevice::BindTarget(target);
    }
    void Draw(gpu::Primitive primitive, Handle program, const gpu::VertexLayout& layout, Handle buffer,
              uint32_t firstByte, uint32_t count) override {
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (holdDraws) {
                ++drawsEntered;
                changed.notify_all();
                changed.wait(lock, [this] { return !holdDraws; });
            }
        }
        RecordingDevice::Draw(primitive, program, layout, buffer, firstByte, count);
    }
    void LetDrawsGo() {
        std::lock_guard<std::mutex> lock(mutex);
        holdDraws = false;
        changed.notify_all();
    }
    void WaitUntilDrawEntered() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return drawsEntered > 0; });
    }
    Status Present(int interval) override {
        if (holdPresents) {
            std::unique_lock<std::mutex> lock(mutex);
            ++presentsEntered;
            changed.notify_all();
            changed.wait(lock, [this] { return presentsLetGo >= presentsEntered; });
        }
        return RecordingDevice::Present(interval);
    }
    void LetGo() {
        std::lock_guard<std::mutex> lock(mutex);
        presentsLetGo = presentsEntered + 1000;
        changed.notify_all();
    }
    void WaitUntilPresentsEntered(int n) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return presentsEntered >= n; });
    }

    bool failUploads = false;
    bool holdPresents = false;
    bool holdDraws = false;  // under `mutex` once the render thread runs
    bool bindOnCreate = false;
    int drawsEntered = 0;
    int targetBinds = 0;
    Handle lastTexture = 0, lastTarget = 0;  // the real handles of the last made
    Ending* ending = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    int presentsEntered = 0, presentsLetGo = 0;
};

// The threaded device and a view of the inner one, to be read only after a call that waits
// (Finish, a creation, a read-back) or once the device is gone.
struct Fixture {
    std::unique_ptr<gpu::Device> device;
    InnerDevice* inner = nullptr;
};
Fixture Make(gpu::ThreadedOptions options = {}, InnerDevice::Ending* ending = nullptr) {
    Fixture f;
    std::string error;
    f.device = gpu::CreateThreadedDevice(
        [&f, ending](std::string*) {
            auto inner = std::make_unique<InnerDevice>();
            inner->ending = ending;
            f.inner = inner.get();
            return std::unique_ptr<gpu::Device>(std::move(inner));
        },
        &error, std::move(options));
    EXPECT_NE(f.device, nullptr) << error;
    return f;
}

gpu::VertexLayout Layout24() {
    gpu::VertexLayout layout;
    layout.attribs[0] = {0, 3, gpu::AttribType::Float, 0};
    layout.count = 1;
    layout.stride = 24;
    return layout;
}

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(seed + i * 7);
    return out;
}

TEST(ThreadedDevice, CreationFailureAnswersNullWithTheMakersReason) {
    std::string error;
    auto device = gpu::CreateThreadedDevice(
        [](std::string* e) {
            *e = "eglInitialize failed (EGL error 0x3001)";
            return std::unique_ptr<gpu::Device>();
        },
        &error);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(error, "eglInitialize failed (EGL error 0x3001)");
}

// Mapped bytes reach the real buffer exactly, each before the first draw that reads them; bytes
// written and never drawn are not lost, and a later direct write wins over an earlier mapping.
TEST(ThreadedDevice, MappedBytesArriveExactlyBeforeTheDrawsThatReadThem) {
    Fixture f = Make();
    gpu::Device& d = *f.device;
    EXPECT_TRUE(d.MapsCachedMemory());
    const Handle buffer = d.CreateVertexBuffer(480, true);
    const Handle program = d.CreateProgram("v", "f", nullptr, 0, nullptr, 0);
    ASSERT_NE(buffer, 0u);
    ASSERT_NE(program, 0u);
    const Handle inner = static_cast<Handle>(f.inner->buffers.size() - 1);

    const std::vector<uint8_t> first = Pattern(240, 1), second = Pattern(144, 90), direct = Pattern(24, 200);
    auto* out = static_cast<uint8_t*>(d.MapBuffer(buffer, 0, 240, gpu::WriteMode::Discard));
    ASSERT_NE(out, nullptr);
    std::memcpy(out, first.data(), first.size());
    d.UnmapBuffer(buffer);
    d.Draw(gpu::Primitive::Triangles, program, Layout24(), buffer, 0, 3);  // reads bytes 0..72
    out = static_cast<uint8_t*>(d.MapBuffer(buffer, 240, 144, gpu::WriteMode::NoOverwrite));
    ASSERT_NE(out, nullptr);
    std::memcpy(out, second.data(), second.size());
    d.UnmapBuffer(buffer);
    ASSERT_EQ(d.WriteBuffer(buffer, 264, direct.data(), 24), Status::Ok);
    d.Draw(gpu::Primitive::Triangles, program, Layout24(), buffer, 240, 6);
    d.Finish();

    const std::vector<uint8_t>& real = f.inner->buffers[inner];
    ASSERT_EQ(real.size(), 480u);
    EXPECT_EQ(std::vector<uint8_t>(real.begin(), real.begin() + 72), std::vector<uint8_t>(first.begin(), first.begin() + 72));
    std::vector<uint8_t> expected = second;
    std::memcpy(expected.data() + 24, direct.data(), 24);
    EXPECT_EQ(std::vector<uint8_t>(real.begin() + 240, real.begin() + 384), expected);
    ASSERT_EQ(f.inner->draws.size(), 2u);
    EXPECT_EQ(f.inner->draws[1].firstByte, 240u);

    // The undrawn rest of the first mapping is still there for a draw in a later frame.
    EXPECT_EQ(d.Present(0), Status::Ok);
    d.Draw(gpu::Primitive::Triangles, program, Layout24(), buffer, 0, 9);
    d.Finish();
    EXPECT_EQ(std::vector<uint8_t>(real.begin(), real.begin() + 216), std::vector<uint8_t>(first.begin(), first.begin() + 216));
}

// Handles are small, non-zero, reused once freed, and keep standing for the real device's own
// across frames.
TEST(ThreadedDevice, HandlesStayValidAcrossFrames) {
    Fixture f = Make();
    gpu::Device& d = *f.device;
    const uint32_t red = 0xFF0000FFu, blue = 0xFFFF0000u;
    const Handle a = d.CreateTexture(1, 1, 1, gpu::TextureFormat::RGBA8, &red);
    const Handle b = d.CreateTexture(1, 1, 1, gpu::TextureFormat::RGBA8, &blue);
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u);
    d.DestroyTexture(a);
    const Handle c = d.CreateTexture(1, 1, 1, gpu::TextureFormat::RGBA8, &blue);
    EXPECT_EQ(c, 1u);  // the freed number comes back
    const Handle buffer = d.CreateVertexBuffer(240, true);
    const Handle program = d.CreateProgram("v", "f", nullptr, 0, nullptr, 0);
    for (int frame = 0; frame < 3; ++frame) {
        d.BindTexture(0, frame % 2 == 0 ? b : c);
        void* out = d.MapBuffer(buffer, 0, 72, gpu::WriteMode::Discard);
        ASSERT_NE(out, nullptr);
        std::memset(out, frame, 72);
        d.Draw(gpu::Primitive::Triangles, program, Layout24(), buffer, 0, 3);
        EXPECT_EQ(d.Present(0), Status::Ok);
    }
    uint32_t pixel = 0;
    ASSERT_EQ(d.ReadPixels(b, 0, 0, 1, 1, &pixel), Status::Ok);
    EXPECT_EQ(pixel, blue);
    d.Finish();
    ASSERT_EQ(f.inner->draws.size(), 3u);
    // Each draw used the real texture its handle stood for in that frame.
    EXPECT_NE(f.inner->draws[0].textures[0], f.inner->draws[1].textures[0]);
    EXPECT_EQ(f.inner->draws[0].textures[0], f.inner->draws[2].textures[0]);
    EXPECT_EQ(f.inner->buffers[f.inner->draws[2].buffer][0], 2u);
}

// Checked on the calling thread, with the messages the GL back end uses.
TEST(ThreadedDevice, BadArgumentsFailAtOnceNamingTheCall) {
    Fixture f = Make();
    gpu::Device& d = *f.device;
    const Handle texture = d.CreateTexture(4, 4, 1, gpu::TextureFormat::RGBA8, nullptr);
    const Handle buffer = d.CreateVertexBuffer(64, true);
    const uint32_t pixels[16] = {};
    struct Case {
        const char* what;
        std::function<Status()> call;
        const char* prefix;
    };
    const Case cases[] = {
        {"update outside", [&] { return d.UpdateTexture(texture, 0, 2, 2, 4, 4, pixels, 16); },
         "glTexSubImage2D: rectangle outside the texture"},
        {"update of no texture", [&] { return d.UpdateTexture(99, 0, 0, 0, 1, 1, pixels, 4); },
         "glTexSubImage2D: no such texture"},
        {"write outside", [&] { return d.WriteBuffer(buffer, 60, pixels, 8); },
         "glBufferSubData: range outside the buffer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), Status::Failed);
        EXPECT_EQ(d.LastError(), c.prefix);
    }
    EXPECT_EQ(d.MapBuffer(buffer, 32, 64, gpu::WriteMode::Discard), nullptr);
    EXPECT_EQ(d.LastError().rfind("glMapBufferRange", 0), 0u) << d.LastError();
    f.inner->failPrograms = "glCompileShader(fragment) failed: 0:1: nonsense";
    EXPECT_EQ(d.CreateProgram("v", "f", nullptr, 0, nullptr, 0), 0u);
    EXPECT_EQ(d.LastError(), "glCompileShader(fragment) failed: 0:1: nonsense");
    // Failed creations give their numbers back.
    f.inner->failPrograms.clear();
    EXPECT_EQ(d.CreateProgram("v", "f", nullptr, 0, nullptr, 0), 1u);
}

// A failure the render thread meets after the call returned is kept and answered by the next
// present with its own message; a device lost there is answered as lost.
TEST(ThreadedDevice, RenderThreadFailuresComeBackAtTheNextPresent) {
    Fixture f = Make();
    gpu::Device& d = *f.device;
    const Handle texture = d.CreateTexture(4, 4, 1, gpu::TextureFormat::RGBA8, nullptr);
    f.inner->failUploads = true;  // safe: the render thread waits for work after the creation
    const uint32_t pixels[4] = {1, 2, 3, 4};
    EXPECT_EQ(d.UpdateTexture(texture, 0, 0, 0, 2, 2, pixels, 8), Status::Ok);
    d.Finish();
    f.inner->failUploads = false;
    EXPECT_EQ(d.Present(0), Status::Failed);
    EXPECT_EQ(d.LastError(), "glTexSubImage2D failed (GL error 0x505)");
    EXPECT_EQ(d.Present(0), Status::Ok);  // answered once

    d.Finish();
    f.inner->InjectPresentFault(Status::DeviceLost);
    EXPECT_EQ(d.Present(0), Status::Ok);  // queued: the loss is met later
    d.Finish();
    EXPECT_EQ(d.Present(0), Status::DeviceLost);
    EXPECT_EQ(d.LastError(), "Present: device lost");

    // Faults injected on the device itself are answered by the very next present, as before.
    d.InjectPresentFault(Status::DeviceLost);
    EXPECT_EQ(d.Present(0), Status::DeviceLost);
    EXPECT_EQ(d.Present(0), Status::Ok);
}

// While a frame is still being presented, the next present waits for it: one frame in flight
// beside the one being recorded, no more.
TEST(ThreadedDevice, PresentWaitsWhileTheFrameBeforeIsInFlight) {
    std::mutex mutex;
    std::condition_variable waiting;
    bool presentWaited = false;
    gpu::ThreadedOptions options;
    options.onPresentWait = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        presentWaited = true;
        waiting.notify_all();
    };
    Fixture f = Make(options);
    gpu::Device& d = *f.device;
    f.inner->holdPresents = true;  // set before any present is queued
    ASSERT_EQ(d.Present(0), Status::Ok);  // frame 1: queued, held inside the real present
    f.inner->WaitUntilPresentsEntered(1);
    std::atomic<bool> secondReturned{false};
    std::thread game([&] {
        EXPECT_EQ(d.Present(0), Status::Ok);  // frame 2 must wait for frame 1
        secondReturned = true;
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        waiting.wait(lock, [&] { return presentWaited; });
    }
    EXPECT_FALSE(secondReturned.load());
    {
        std::lock_guard<std::mutex> lock(f.inner->mutex);
        EXPECT_EQ(f.inner->presentsEntered, 1);  // frame 2 has not reached the real device
    }
    f.inner->LetGo();
    game.join();
    EXPECT_TRUE(secondReturned.load());
    d.Finish();
    EXPECT_EQ(f.inner->presents, 2u);
}

// Destruction carries out what was queued, then nothing more; the real device ends on the render
// thread it lived on.
TEST(ThreadedDevice, DestroyingWithCommandsQueuedFinishesThemAndEndsOnTheRenderThread) {
    InnerDevice::Ending ending;
    Fixture f = Make({}, &ending);
    gpu::Device& d = *f.device;
    const Handle buffer = d.CreateVertexBuffer(2400, true);
    const Handle program = d.CreateProgram("v", "f", nullptr, 0, nullptr, 0);
    for (int i = 0; i < 100; ++i) {
        void* out = d.MapBuffer(buffer, 0, 72, gpu::WriteMode::Discard);
        ASSERT_NE(out, nullptr);
        std::memset(out, i, 72);
        d.Draw(gpu::Primitive::Triangles, program, Layout24(), buffer, 0, 3);
    }
    d.DestroyBuffer(buffer);
    f.device.reset();
    EXPECT_EQ(ending.draws, 100u);
    EXPECT_NE(ending.thread, std::thread::id());
    EXPECT_NE(ending.thread, std::this_thread::get_id());
}

// Shared pixels are not copied when queued: the render thread uploads them from their owner's
// memory and lets the owner go after the upload, also when the device ends with the upload queued.
TEST(ThreadedDevice, SharedPixelsAreUploadedFromTheirOwnerAndLetGoAfterwards) {
    Fixture f = Make();
    gpu::Device& d = *f.device;
    const Handle texture = d.CreateTexture(4, 4, 1, gpu::TextureFormat::RGBA8, nullptr);
    auto pixels = std::make_shared<std::vector<uint8_t>>(Pattern(4 * 4 * 4, 3));
    ASSERT_EQ(d.UpdateTextureShared(texture, 0, 0, 4, 4, pixels, pixels->data(), 16), Status::Ok);
    EXPECT_EQ(d.UpdateTextureShared(texture, 2, 2, 4, 4, pixels, pixels->data(), 16), Status::Failed);
    std::vector<uint32_t> read(16);
    ASSERT_EQ(d.ReadPixels(texture, 0, 0, 4, 4, read.data()), Status::Ok);
    EXPECT_EQ(std::memcmp(read.data(), pixels->data(), pixels->size()), 0);
    EXPECT_EQ(pixels.use_count(), 1);

    ASSERT_EQ(d.UpdateTextureShared(texture, 1, 1, 2, 2, pixels, pixels->data(), 16), Status::Ok);
    f.device.reset();
    EXPECT_EQ(pixels.use_count(), 1);
}

// Made pixels are made on the render thread, into the block the upload takes, and the maker (with
// what it holds) is let go afterwards; a block outside the texture is refused and nothing is made.
// A device without a thread of its own leaves making them to the caller.
TEST(ThreadedDevice, MadePixelsAreMadeOnTheRenderThreadAndUploaded) {
    Fixture f = Make();
    gpu::Device& d = *f.device;
    const Handle texture = d.CreateTexture(4, 3, 1, gpu::TextureFormat::RGBA8, nullptr);
    const std::vector<uint8_t> pattern = Pattern(4 * 3 * 4, 11);
    auto held = std::make_shared<int>(0);
    std::thread::id madeOn;
    int32_t pitchGiven = 0;
    const auto maker = [&, held](uint8_t* out, int32_t pitch) {
        madeOn = std::this_thread::get_id();
        pitchGiven = pitch;
        for (int row = 0; row < 3; ++row) std::memcpy(out + size_t(row) * size_t(pitch), &pattern[size_t(row) * 16], 16);
    };
    EXPECT_EQ(d.UpdateTextureMade(texture, 1, 1, 4, 3, maker), Status::Failed) << "outside the texture";
    ASSERT_EQ(d.UpdateTextureMade(texture, 0, 0, 4, 3, maker), Status::Ok);
    std::vector<uint32_t> read(12);
    ASSERT_EQ(d.ReadPixels(texture, 0, 0, 4, 3, read.data()), Status::Ok);
    EXPECT_EQ(std::memcmp(read.data(), pattern.data(), pattern.size()), 0);
    EXPECT_NE(madeOn, std::this_thread::get_id());
    EXPECT_NE(madeOn, std::thread::id{});
    EXPECT_EQ(pitchGiven, 16);
    EXPECT_EQ(held.use_count(), 2) << "the test's own maker and this one";

    gpu::RecordingDevice plain(8, 8);
    bool made = false;
    EXPECT_EQ(plain.UpdateTextureMade(plain.CreateTexture(2, 2, 1, gpu::TextureFormat::RGBA8, nullptr), 0, 0, 2, 2,
                                      [&](uint8_t*, int32_t) { made = true; }),
              Status::Unsupported);
    EXPECT_FALSE(made);
}

// A caller far ahead of the render thread waits after a few batches instead of queueing without
// end, and nothing it queued is lost or reordered.
TEST(ThreadedDevice, CallerWaitsWhenTheRenderThreadFallsFarBehind) {
    std::mutex mutex;
    std::condition_variable waiting;
    bool queueWaited = false;
    std::atomic<int> writesDone{0};
    int writesWhenWaited = -1;
    gpu::ThreadedOptions options;
    options.onQueueWait = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        if (!queueWaited) writesWhenWaited = writesDone.load();
        queueWaited = true;
        waiting.notify_all();
    };
    Fixture f = Make(options);
    gpu::Device& d = *f.device;
    constexpr uint32_t BIG = 600 * 1024;  // each write is handed over as a batch of its own
    constexpr int WRITES = 12;
    const Handle buffer = d.CreateVertexBuffer(BIG, true);
    const Handle program = d.CreateProgram("v", "f", nullptr, 0, nullptr, 0);
    ASSERT_NE(buffer, 0u);
    {
        std::lock_guard<std::mutex> lock(f.inner->mutex);
        f.inner->holdDraws = true;
    }
    std::thread game([&] {
        std::vector<uint8_t> bytes(BIG);
        d.Draw(gpu::Primitive::Triangles, program, Layout24(), buffer, 0, 3);  // holds the render thread
        for (int i = 0; i < WRITES; ++i) {
            std::fill(bytes.begin(), bytes.end(), static_cast<uint8_t>(i + 1));
            EXPECT_EQ(d.WriteBuffer(buffer, 0, bytes.data(), BIG), Status::Ok);
            ++writesDone;
        }
    });
    f.inner->WaitUntilDrawEntered();
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Generous: the caller gets there at once, or never when it does not wait at all.
        EXPECT_TRUE(waiting.wait_for(lock, std::chrono::seconds(30), [&] { return queueWaited; }));
        EXPECT_LT(writesWhenWaited, 6);  // a few batches ahead, not all of them
    }
    f.inner->LetDrawsGo();
    game.join();
    d.Finish();
    EXPECT_EQ(f.inner->buffers[f.inner->buffers.size() - 1], std::vector<uint8_t>(BIG, uint8_t{WRITES}));
}

// What the draws see is what the caller set before each of them, however the target, viewport
// and other states were changed, undone and changed back in between, and whatever the real
// device did to its own bindings while making objects.
TEST(ThreadedDevice, EachDrawSeesTheStateSetBeforeIt) {
    Fixture f = Make();
    gpu::Device& d = *f.device;
    f.inner->bindOnCreate = true;
    const Handle buffer = d.CreateVertexBuffer(240, true);
    const Handle program = d.CreateProgram("v", "f", nullptr, 0, nullptr, 0);
    const Handle colourA = d.CreateTexture(8, 8, 1, gpu::TextureFormat::RGBA8, nullptr);
    const Handle colourB = d.CreateTexture(8, 8, 1, gpu::TextureFormat::RGBA8, nullptr);
    const Handle realColourB = f.inner->lastTexture;
    const Handle targetA = d.CreateTarget(colourA, 0);
    const Handle realA = f.inner->lastTarget;
    const Handle targetB = d.CreateTarget(colourB, 0);
    const Handle realB = f.inner->lastTarget;
    ASSERT_NE(realA, 0u);
    ASSERT_NE(realB, 0u);
    auto draw = [&] { d.Draw(gpu::Primitive::Triangles, program, Layout24(), buffer, 0, 3); };
    gpu::BlendState additive;
    additive.enable = true, additive.destColour = gpu::BlendFactor::One;

    d.Finish();
    const int bindsBefore = f.inner->targetBinds;
    // 0: a target with its viewport; blend set while it is bound.
    d.BindTarget(targetA), d.SetViewport(0, 0, 8, 8), d.SetScissor(0, 0, 8, 8), d.SetBlend(additive);
    d.BindTexture(0, colourB);
    draw();
    // 1: back to the back buffer and on to the other target before any draw; the blend stays.
    d.BindTarget(0), d.SetViewport(0, 0, 16, 16), d.SetScissor(0, 0, 16, 16);
    d.BindTarget(targetB), d.SetViewport(0, 0, 4, 4), d.SetScissor(1, 1, 2, 2);
    draw();
    // 2: back to the first target and its viewport: equal to what was sent before draw 1's.
    d.BindTarget(targetA), d.SetViewport(0, 0, 4, 4), d.SetScissor(0, 0, 8, 8);
    draw();
    // 3: a texture made meanwhile moved the real stage 0 and target: set again, they are sent again.
    const Handle colourC = d.CreateTexture(4, 4, 1, gpu::TextureFormat::RGBA8, nullptr);
    const Handle targetC = d.CreateTarget(colourC, 0);
    ASSERT_NE(targetC, 0u);
    d.BindTarget(targetA), d.BindTexture(0, colourB);
    draw();
    // 4: a clear reaches the target set just before it.
    d.BindTarget(targetB);
    const float black[4] = {0, 0, 0, 1};
    d.Clear(gpu::CLEAR_COLOUR, black, 1.0f, 0);
    d.BindTarget(0);
    draw();
    d.Finish();

    struct Expected {
        Handle target;
        int32_t viewport[4], scissor[4];
    };
    const Expected expected[] = {
        {realA, {0, 0, 8, 8}, {0, 0, 8, 8}},
        {realB, {0, 0, 4, 4}, {1, 1, 2, 2}},
        {realA, {0, 0, 4, 4}, {0, 0, 8, 8}},
        {realA, {0, 0, 4, 4}, {0, 0, 8, 8}},
        {0, {0, 0, 4, 4}, {0, 0, 8, 8}},
    };
    const auto& draws = f.inner->draws;
    ASSERT_EQ(draws.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE("draw " + std::to_string(i));
        EXPECT_EQ(draws[i].target, expected[i].target);
        EXPECT_EQ(std::vector<int32_t>(draws[i].viewport, draws[i].viewport + 4),
                  std::vector<int32_t>(expected[i].viewport, expected[i].viewport + 4));
        EXPECT_EQ(std::vector<int32_t>(draws[i].scissor, draws[i].scissor + 4),
                  std::vector<int32_t>(expected[i].scissor, expected[i].scissor + 4));
        EXPECT_EQ(draws[i].blend, additive);
        EXPECT_EQ(draws[i].textures[0], realColourB);
    }
    ASSERT_EQ(f.inner->clears.size(), 1u);
    EXPECT_EQ(f.inner->clears[0].target, realB);
    // The back buffer set between draws 0 and 1 and never drawn into cost no change there.
    EXPECT_EQ(f.inner->targetBinds - bindsBefore, 6);
}
}  // namespace
