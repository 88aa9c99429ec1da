// The frame-reusing device over the recording back end: an unchanged frame stops reaching the real
// device after two alike, any change or anything a frame inherits from an older one draws it, and
// what the caller wrote reaches the real device exactly, reused frames or not.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gpu/Gpu_Recording.h"
#include "platform/gpu/Gpu_Reuse.h"

namespace {
// Named apart from the other suites of the unity build.
namespace frame_reuse {

using gpu::Handle;
using gpu::Status;

constexpr uint32_t RING_BYTES = 4096;
constexpr uint32_t QUAD_BYTES = 4 * 24;

struct Fixture {
    gpu::RecordingDevice* inner = nullptr;
    gpu::ReuseCounts counts;
    std::unique_ptr<gpu::Device> device;
    Handle ring = 0, program = 0, block = 0, surface = 0, surfaceColour = 0;
    uint32_t ringOffset = 0;
    Fixture() {
        auto real = std::make_unique<gpu::RecordingDevice>(16, 16);
        inner = real.get();
        device = gpu::CreateFrameReuseDevice(std::move(real), &counts);
        ring = device->CreateVertexBuffer(RING_BYTES, true);
        program = device->CreateProgram("v", "f", nullptr, 0, nullptr, 0);
        block = device->CreateUniformBlock(16);
        surfaceColour = device->CreateTexture(8, 8, 1, gpu::TextureFormat::RGBA8, nullptr);
        surface = device->CreateTarget(surfaceColour, 0);
    }
    static gpu::VertexLayout Layout() {
        gpu::VertexLayout layout;
        layout.attribs[0] = {0, 3, gpu::AttribType::Float, 0};
        layout.count = 1;
        layout.stride = 24;
        return layout;
    }
    // One quad through the ring as the vertex builder writes it: the rest of the buffer mapped,
    // one quad written, drawn from where it lies; the next frame's quad lies further on.
    void Quad(uint8_t fill) {
        if (ringOffset + QUAD_BYTES > RING_BYTES) ringOffset = 0;
        const uint32_t room = RING_BYTES - ringOffset;
        auto* memory = static_cast<uint8_t*>(device->MapBuffer(
            ring, ringOffset, room, ringOffset != 0 ? gpu::WriteMode::NoOverwrite : gpu::WriteMode::Discard));
        ASSERT_NE(memory, nullptr);
        std::memset(memory, fill, QUAD_BYTES);
        device->UnmapBuffer(ring);
        device->Draw(gpu::Primitive::Quads, program, Layout(), ring, ringOffset, 4);
        ringOffset += QUAD_BYTES;
    }
    void Clear(uint32_t flags = gpu::CLEAR_COLOUR) {
        const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
        device->Clear(flags, grey, 1.0f, 0);
    }
    // A menu's frame: the back buffer cleared, a uniform, one quad.
    void StillFrame(uint8_t fill = 7, float uniform = 1.0f) {
        device->BindTarget(0);
        Clear();
        device->UpdateUniformBlock(block, &uniform, sizeof uniform);
        device->BindUniformBlock(0, block);
        Quad(fill);
        ASSERT_EQ(device->Present(0), Status::Ok);
    }
};

TEST(FrameReuse, AnUnchangedFrameIsDrawnTwiceThenReusedAndRedrawnAfterABound) {
    Fixture f;
    for (int i = 0; i < 2 + gpu::MAX_REUSED_FRAMES + 1; ++i) f.StillFrame();
    EXPECT_EQ(f.counts.drawnFrames, 3u);
    EXPECT_EQ(f.counts.reusedFrames, uint64_t(gpu::MAX_REUSED_FRAMES));
    EXPECT_EQ(f.inner->presents, 3u);
    EXPECT_EQ(f.inner->drawCount, 3u);
    // What the real device drew from holds the caller's vertices.
    const gpu::RecordedDraw& last = f.inner->draws.back();
    const std::vector<uint8_t>& bytes = f.inner->buffers[last.buffer];
    EXPECT_EQ(bytes[last.firstByte], 7);
    EXPECT_EQ(bytes[last.firstByte + QUAD_BYTES - 1], 7);
}

// Each case runs six frames alike but for what it changes or leaves to an older frame; every
// one of them must reach the real device.
TEST(FrameReuse, FramesThatChangeOrLeanOnAnOlderFrameAreAlwaysDrawn) {
    struct Case {
        const char* name;
        std::function<void(Fixture&, int)> frame;
    };
    const Case cases[] = {
        {"other vertices", [](Fixture& f, int i) { f.StillFrame(uint8_t(i)); }},
        {"another uniform value", [](Fixture& f, int i) { f.StillFrame(7, float(i)); }},
        {"a texture upload between frames",
         [](Fixture& f, int i) {
             const uint32_t pixel = uint32_t(i);
             f.device->UpdateTexture(f.surfaceColour, 0, 0, 0, 1, 1, &pixel, 4);
             f.StillFrame();
         }},
        {"drawing over what the last frame left",
         [](Fixture& f, int) {
             f.device->BindTarget(0);
             f.Quad(7);
             f.device->Present(0);
         }},
        {"sampling a surface this frame did not draw",
         [](Fixture& f, int) {
             f.device->BindTarget(0);
             f.Clear();
             f.device->BindTexture(0, f.surfaceColour);
             f.Quad(7);
             f.device->Present(0);
         }},
        {"a depth test on a target cleared without depth",
         [](Fixture& f, int) {
             gpu::DepthStencilState depth;
             depth.depthEnable = true;
             f.device->SetDepthStencil(depth, 0);
             f.StillFrame();
         }},
    };
    for (const Case& c : cases) {
        Fixture f;
        for (int i = 0; i < 6; ++i) c.frame(f, i);
        EXPECT_EQ(f.inner->presents, 6u) << c.name;
        EXPECT_EQ(f.counts.reusedFrames, 0u) << c.name;
    }
}

TEST(FrameReuse, ASurfaceDrawnAndSampledInTheSameFrameStillReuses) {
    Fixture f;
    for (int i = 0; i < 5; ++i) {
        f.device->BindTarget(f.surface);
        f.Clear();
        f.Quad(3);
        f.device->BindTarget(0);
        f.Clear();
        f.device->BindTexture(0, f.surfaceColour);
        f.Quad(4);
        ASSERT_EQ(f.device->Present(0), Status::Ok);
    }
    EXPECT_EQ(f.counts.drawnFrames, 2u);
    EXPECT_EQ(f.counts.reusedFrames, 3u);
}

// After reused frames the real back buffer may hold nothing: a read-back first has the frame
// drawn once more, then reads it.
TEST(FrameReuse, AReadBackAfterReusedFramesSeesTheFrame) {
    Fixture f;
    for (int i = 0; i < 4; ++i) f.StillFrame();
    ASSERT_EQ(f.counts.reusedFrames, 2u);
    const uint64_t drawsBefore = f.inner->drawCount;
    uint32_t pixel = 0;
    ASSERT_EQ(f.device->ReadBackBuffer(0, 0, 1, 1, &pixel), Status::Ok);
    EXPECT_EQ(f.inner->drawCount, drawsBefore + 1);
    EXPECT_EQ(pixel, 0xFF808080u);  // the clear's grey, alpha opaque
}

// Bytes a reused frame wrote never went to the real buffer: a later draw of them without a new
// map still finds them there.
TEST(FrameReuse, BytesWrittenInAReusedFrameReachTheRealBufferWhenDrawn) {
    Fixture f;
    for (int i = 0; i < 3; ++i) f.StillFrame();
    ASSERT_EQ(f.counts.reusedFrames, 1u);
    const uint32_t reusedQuad = f.ringOffset - QUAD_BYTES;  // where the reused frame put its quad
    f.device->BindTarget(0);
    f.Clear();
    f.device->Draw(gpu::Primitive::Quads, f.program, Fixture::Layout(), f.ring, reusedQuad, 4);
    ASSERT_EQ(f.device->Present(0), Status::Ok);
    const std::vector<uint8_t>& bytes = f.inner->buffers[f.ring];
    EXPECT_EQ(bytes[reusedQuad], 7);
    EXPECT_EQ(bytes[reusedQuad + QUAD_BYTES - 1], 7);
}

TEST(FrameReuse, FailuresAndFaultsComeBackAsTheRealDevicesOrInjected) {
    Fixture f;
    EXPECT_EQ(f.device->MapBuffer(f.ring, RING_BYTES - 4, 8, gpu::WriteMode::NoOverwrite), nullptr);
    EXPECT_NE(f.device->LastError().find("MapBuffer"), std::string::npos);
    f.device->InjectPresentFault(Status::DeviceLost);
    EXPECT_EQ(f.device->Present(0), Status::DeviceLost);
    EXPECT_EQ(f.device->Present(0), Status::Ok);
    EXPECT_STREQ(f.device->Name(), "recording");
}

}  // namespace frame_reuse
}  // namespace
