// The GPU layer on its own: what both back ends promise about rows, rectangles and failures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gpu/Gpu_Device.h"
#include "platform/gpu/Gpu_Recording.h"

namespace {

std::unique_ptr<gpu::Device> MakeGL(std::string* why) {
    return gpu::CreateGLDevice(gpu::ContextKind::Offscreen, 16, 16, nullptr, why);
}

// Every back end: an upload of rows top to bottom reads back the same way, and a block written
// with a pitch lands where its rectangle says.
void CheckTextureRoundTrip(gpu::Device* device) {
    std::vector<uint32_t> pixels(4 * 3);
    for (uint32_t i = 0; i < pixels.size(); ++i) pixels[i] = 0x01020304u * (i + 1);
    const gpu::Handle texture = device->CreateTexture(4, 3, 1, gpu::TextureFormat::RGBA8, pixels.data());
    ASSERT_NE(texture, 0u) << device->LastError();
    std::vector<uint32_t> out(4 * 3);
    ASSERT_EQ(device->ReadPixels(texture, 0, 0, 4, 3, out.data()), gpu::Status::Ok);
    EXPECT_EQ(out, pixels);
    // A 2 x 2 block taken from the middle of a wider source (pitch 3 words).
    const uint32_t source[6] = {0xA, 0xB, 0xFF, 0xC, 0xD, 0xFF};
    ASSERT_EQ(device->UpdateTexture(texture, 0, 1, 1, 2, 2, source, 12), gpu::Status::Ok);
    uint32_t block[4];
    ASSERT_EQ(device->ReadPixels(texture, 1, 1, 2, 2, block), gpu::Status::Ok);
    EXPECT_EQ(block[0], 0xAu);
    EXPECT_EQ(block[1], 0xBu);
    EXPECT_EQ(block[2], 0xCu);
    EXPECT_EQ(block[3], 0xDu);
    EXPECT_EQ(device->ReadPixels(texture, 3, 0, 2, 1, block), gpu::Status::Failed);
    EXPECT_NE(device->LastError().find("outside the texture"), std::string::npos) << device->LastError();
    device->DestroyTexture(texture);
}

TEST(GpuLayer, RecordingTextureRoundTrip) {
    auto device = gpu::CreateRecordingDevice(16, 16);
    CheckTextureRoundTrip(device.get());
}

TEST(GpuLayer, GLTextureRoundTrip) {
    std::string why;
    auto device = MakeGL(&why);
    if (device == nullptr) GTEST_SKIP() << "no GL off-screen context can be made: " << why;
    CheckTextureRoundTrip(device.get());
    EXPECT_GE(device->MaxTextureSize(), 4096);
    EXPECT_FALSE(device->HasVBlankWait());
    EXPECT_EQ(device->WaitForVBlank(), gpu::Status::Unsupported);
}

TEST(GpuLayer, GLFailuresNameTheCall) {
    std::string why;
    auto device = MakeGL(&why);
    if (device == nullptr) GTEST_SKIP() << "no GL off-screen context can be made: " << why;
    EXPECT_EQ(device->CreateProgram("#version 330 core\nvoid main() { nonsense; }", "", nullptr, 0, nullptr, 0), 0u);
    EXPECT_EQ(device->LastError().rfind("glCompileShader(vertex) failed", 0), 0u) << device->LastError();
    EXPECT_EQ(device->CreateTexture(1 << 30, 1, 1, gpu::TextureFormat::RGBA8, nullptr), 0u);
    EXPECT_EQ(device->LastError().rfind("glTexImage2D", 0), 0u);
    EXPECT_EQ(device->CreateTarget(0, 0), 0u);
    EXPECT_EQ(device->MapBuffer(0, 0, 4, gpu::WriteMode::Discard), nullptr);
    EXPECT_EQ(device->LastError().rfind("glMapBufferRange", 0), 0u);
}

TEST(GpuLayer, ClearIgnoresScissorAndFillsTheBoundTarget) {
    std::string why;
    auto device = MakeGL(&why);
    if (device == nullptr) GTEST_SKIP() << "no GL off-screen context can be made: " << why;
    device->SetScissor(0, 0, 1, 1);
    const float red[4] = {1, 0, 0, 1};
    device->Clear(gpu::CLEAR_COLOUR, red, 1, 0);
    std::vector<uint32_t> out(16 * 16);
    ASSERT_EQ(device->ReadBackBuffer(0, 0, 16, 16, out.data()), gpu::Status::Ok);
    for (uint32_t p : out) ASSERT_EQ(p, 0xFF0000FFu);
}

TEST(GpuLayer, InjectedPresentFaultIsAnsweredOnce) {
    auto device = gpu::CreateRecordingDevice(8, 8);
    device->InjectPresentFault(gpu::Status::DeviceLost);
    EXPECT_EQ(device->Present(0), gpu::Status::DeviceLost);
    EXPECT_EQ(device->Present(0), gpu::Status::Ok);
}

TEST(GpuLayer, WindowContextDrawsAndPresentsLikeTheOffscreenOne) {
    std::string why;
    auto device = gpu::CreateGLDevice(gpu::ContextKind::Window, 16, 16, "test", &why);
    if (device == nullptr) {
        // No display and no video driver SDL can use: the reason names the SDL call.
        EXPECT_EQ(why.rfind("SDL_", 0), 0u) << why;
        GTEST_SKIP() << "no SDL window can be made: " << why;
    }
    EXPECT_STREQ(device->Name(), "gl-window");
    const float green[4] = {0, 1, 0, 1};
    device->Clear(gpu::CLEAR_COLOUR, green, 1, 0);
    EXPECT_EQ(device->Present(0), gpu::Status::Ok);
    uint32_t pixel = 0;
    ASSERT_EQ(device->ReadBackBuffer(3, 3, 1, 1, &pixel), gpu::Status::Ok);
    EXPECT_EQ(pixel, 0xFF00FF00u);
}

}  // namespace
