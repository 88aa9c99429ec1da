// The GPU layer on its own: what both back ends promise about rows, rectangles and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/gpu/Gpu_Device.h"
#include "platform/gpu/Gpu_Recording.h"
#include "platform/gpu/Gpu_Threaded.h"

namespace {

// The GL device on the calling thread, or on a render thread of its own: both keep every promise.
std::unique_ptr<gpu::Device> MakeGL(bool threaded, std::string* why) {
    return threaded ? gpu::CreateThreadedGLDevice(gpu::ContextKind::Offscreen, 16, 16, nullptr, why)
                    : gpu::CreateGLDevice(gpu::ContextKind::Offscreen, 16, 16, nullptr, why);
}
class GpuLayerGL : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(Threading, GpuLayerGL, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "RenderThread" : "CallingThread"; });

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

TEST_P(GpuLayerGL, TextureRoundTrip) {
    std::string why;
    auto device = MakeGL(GetParam(), &why);
    if (device == nullptr) GTEST_SKIP() << "no GL off-screen context can be made: " << why;
    CheckTextureRoundTrip(device.get());
    EXPECT_GE(device->MaxTextureSize(), 4096);
    EXPECT_FALSE(device->HasVBlankWait());
    EXPECT_EQ(device->WaitForVBlank(), gpu::Status::Unsupported);
}

// Destroyed textures are kept and handed to the next texture of their size that comes with its
// pixels: what it reads back is its own pixels, never the last owner's, and a texture made
// without pixels is not one of them.
TEST_P(GpuLayerGL, TexturesMadeAfterOthersWereDestroyedHoldOnlyTheirOwnPixels) {
    std::string why;
    auto device = MakeGL(GetParam(), &why);
    if (device == nullptr) GTEST_SKIP() << "no GL off-screen context can be made: " << why;
    struct Case {
        int32_t w, h, levels;
    };
    for (const Case c : {Case{4, 3, 1}, Case{8, 8, 4}, Case{64, 32, 1}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const size_t n = size_t(c.w) * c.h;
        std::vector<uint32_t> first(n, 0xFF0000FFu), second(n);
        for (size_t i = 0; i < n; ++i) second[i] = 0x01000000u * uint32_t(i % 251) + uint32_t(i);
        const gpu::Handle old = device->CreateTexture(c.w, c.h, c.levels, gpu::TextureFormat::RGBA8, first.data());
        ASSERT_NE(old, 0u);
        device->DestroyTexture(old);
        const gpu::Handle again = device->CreateTexture(c.w, c.h, c.levels, gpu::TextureFormat::RGBA8, second.data());
        ASSERT_NE(again, 0u) << device->LastError();
        std::vector<uint32_t> out(n);
        ASSERT_EQ(device->ReadPixels(again, 0, 0, c.w, c.h, out.data()), gpu::Status::Ok);
        EXPECT_EQ(out, second);
        device->DestroyTexture(again);
        const gpu::Handle empty = device->CreateTexture(c.w, c.h, c.levels, gpu::TextureFormat::RGBA8, nullptr);
        ASSERT_EQ(device->ReadPixels(empty, 0, 0, c.w, c.h, out.data()), gpu::Status::Ok);
        EXPECT_EQ(out, std::vector<uint32_t>(n, 0u));
        device->DestroyTexture(empty);
    }
    // A texture that has been part of a target is not kept: a target still standing over it must
    // not draw into the next texture of its size.
    const std::vector<uint32_t> blue(16 * 16, 0xFFFF0000u);
    const gpu::Handle colour = device->CreateTexture(16, 16, 1, gpu::TextureFormat::RGBA8, nullptr);
    const gpu::Handle target = device->CreateTarget(colour, 0);
    ASSERT_NE(target, 0u) << device->LastError();
    device->DestroyTexture(colour);
    const gpu::Handle next = device->CreateTexture(16, 16, 1, gpu::TextureFormat::RGBA8, blue.data());
    device->BindTarget(target);
    const float green[4] = {0, 1, 0, 1};
    device->Clear(gpu::CLEAR_COLOUR, green, 1.0f, 0);
    device->BindTarget(0);
    std::vector<uint32_t> out(16 * 16);
    ASSERT_EQ(device->ReadPixels(next, 0, 0, 16, 16, out.data()), gpu::Status::Ok);
    EXPECT_EQ(out, blue);
    device->DestroyTarget(target);
}

// Page-sized textures made one after another, as a first load makes them (the driver's memory for
// them is prepared in advance): each reads back exactly its own pixels once all are made, levels
// included, and one made without pixels reads back cleared.
TEST_P(GpuLayerGL, PageSizedTexturesMadeInARowHoldTheirOwnPixels) {
    std::string why;
    auto device = MakeGL(GetParam(), &why);
    if (device == nullptr) GTEST_SKIP() << "no GL off-screen context can be made: " << why;
    struct Case {
        int32_t w, h, levels;
        bool withPixels;
    };
    const Case cases[] = {{1024, 1024, 1, true}, {2048, 1024, 2, true}, {1024, 1536, 1, false}, {1030, 1025, 1, true}};
    std::vector<gpu::Handle> handles;
    std::vector<std::vector<uint32_t>> sources;
    for (uint32_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        std::vector<uint32_t> pixels(size_t(c.w) * c.h);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint32_t(i * 2654435761u) ^ (k << 28);
        handles.push_back(device->CreateTexture(c.w, c.h, c.levels, gpu::TextureFormat::RGBA8,
                                                c.withPixels ? pixels.data() : nullptr));
        ASSERT_NE(handles.back(), 0u) << device->LastError();
        if (!c.withPixels) pixels.assign(pixels.size(), 0u);
        sources.push_back(std::move(pixels));
    }
    for (size_t k = 0; k < handles.size(); ++k) {
        SCOPED_TRACE("texture " + std::to_string(k));
        std::vector<uint32_t> out(sources[k].size());
        ASSERT_EQ(device->ReadPixels(handles[k], 0, 0, cases[k].w, cases[k].h, out.data()), gpu::Status::Ok);
        EXPECT_TRUE(out == sources[k]);
        device->DestroyTexture(handles[k]);
    }
}

TEST_P(GpuLayerGL, FailuresNameTheCall) {
    std::string why;
    auto device = MakeGL(GetParam(), &why);
    if (device == nullptr) GTEST_SKIP() << "no GL off-screen context can be made: " << why;
    EXPECT_EQ(device->CreateProgram("#version 330 core\nvoid main() { nonsense; }", "", nullptr, 0, nullptr, 0), 0u);
    EXPECT_EQ(device->LastError().rfind("glCompileShader(vertex) failed", 0), 0u) << device->LastError();
    EXPECT_EQ(device->CreateTexture(1 << 30, 1, 1, gpu::TextureFormat::RGBA8, nullptr), 0u);
    EXPECT_EQ(device->LastError().rfind("glTexImage2D", 0), 0u);
    EXPECT_EQ(device->CreateTarget(0, 0), 0u);
    EXPECT_EQ(device->MapBuffer(0, 0, 4, gpu::WriteMode::Discard), nullptr);
    EXPECT_EQ(device->LastError().rfind("glMapBufferRange", 0), 0u);
}

TEST_P(GpuLayerGL, ClearIgnoresScissorAndFillsTheBoundTarget) {
    std::string why;
    auto device = MakeGL(GetParam(), &why);
    if (device == nullptr) GTEST_SKIP() << "no GL off-screen context can be made: " << why;
    device->SetScissor(0, 0, 1, 1);
    const float red[4] = {1, 0, 0, 1};
    device->Clear(gpu::CLEAR_COLOUR, red, 1, 0);
    std::vector<uint32_t> out(16 * 16);
    ASSERT_EQ(device->ReadBackBuffer(0, 0, 16, 16, out.data()), gpu::Status::Ok);
    for (uint32_t p : out) ASSERT_EQ(p, 0xFF0000FFu);
}

// A context made ahead on another thread is current on the thread that makes the device (the
// caller, or the render thread that keeps it): its draws land there. One prepared and never taken is dropped, and the next device is made anyway.
TEST_P(GpuLayerGL, OffscreenContextPreparedOnAThreadDrawsOnTheMakingThread) {
    gpu::PrepareOffscreenContext();
    gpu::PrepareOffscreenContext();  // one already pending: nothing more
    std::string why;
    auto device = MakeGL(GetParam(), &why);
    if (device == nullptr) GTEST_SKIP() << "no GL off-screen context can be made: " << why;
    const float green[4] = {0, 1, 0, 1};
    device->Clear(gpu::CLEAR_COLOUR, green, 1, 0);
    uint32_t pixel = 0;
    ASSERT_EQ(device->ReadBackBuffer(5, 5, 1, 1, &pixel), gpu::Status::Ok) << device->LastError();
    EXPECT_EQ(pixel, 0xFF00FF00u);
    device.reset();

    gpu::PrepareOffscreenContext();
    gpu::DiscardPreparedContext();
    gpu::DiscardPreparedContext();  // nothing left: nothing to do
    auto again = MakeGL(false, &why);
    ASSERT_NE(again, nullptr) << why;
    EXPECT_EQ(again->ReadBackBuffer(0, 0, 1, 1, &pixel), gpu::Status::Ok);
}

const char* const FILL_VERTEX =
    "#version 330 core\nlayout(location = 0) in vec2 p;\nvoid main() { gl_Position = vec4(p, 0.0, 1.0); }\n";
const char* const FILL_BLUE = "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(0.0, 0.0, 1.0, 1.0); }\n";
const char* const BROKEN_PIXEL = "#version 330 core\nout vec4 c;\nvoid main() { c = nonsense; }\n";

// One triangle over the whole target at depth z, under the device's viewport and scissor as they
// stand (a program that reads two components of the position takes x and y).
void DrawOverTargetAt(gpu::Device* device, gpu::Handle program, float z) {
    const float corners[9] = {-1, -1, z, 3, -1, z, -1, 3, z};
    const gpu::Handle buffer = device->CreateVertexBuffer(sizeof corners, false);
    device->WriteBuffer(buffer, 0, corners, sizeof corners);
    gpu::VertexLayout layout;
    layout.attribs[0] = {0, 3, gpu::AttribType::Float, 0};
    layout.count = 1;
    layout.stride = 12;
    device->Draw(gpu::Primitive::Triangles, program, layout, buffer, 0, 3);
    device->DestroyBuffer(buffer);
}
void DrawOverTarget(gpu::Device* device, gpu::Handle program) { DrawOverTargetAt(device, program, 0.0f); }

// The pixel at (5, 5) after clearing to red and drawing one triangle over the whole target.
uint32_t PixelAfterFill(gpu::Device* device, gpu::Handle program) {
    const float red[4] = {1, 0, 0, 1};
    device->Clear(gpu::CLEAR_COLOUR, red, 1, 0);
    device->SetViewport(0, 0, 16, 16);
    device->SetScissor(0, 0, 16, 16);
    DrawOverTarget(device, program);
    uint32_t pixel = 0;
    EXPECT_EQ(device->ReadBackBuffer(5, 5, 1, 1, &pixel), gpu::Status::Ok) << device->LastError();
    return pixel;
}

const char* const AT_DEPTH_VERTEX =
    "#version 330 core\nlayout(location = 0) in vec3 p;\nvoid main() { gl_Position = vec4(p, 1.0); }\n";
const char* const FILL_GREEN = "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(0.0, 1.0, 0.0, 1.0); }\n";
// Red from the depth held by the texture at stage 0.
const char* const FILL_FROM_DEPTH =
    "#version 330 core\nuniform sampler2D t;\nout vec4 c;\n"
    "void main() { c = vec4(texture(t, vec2(0.5)).r, 0.0, 0.0, 1.0); }\n";

// Draws nearer than what depth holds pass, and write their own depth.
gpu::DepthStencilState DepthLessWriting() {
    gpu::DepthStencilState s;
    s.depthEnable = s.depthWrite = true;
    s.depthCompare = gpu::Compare::Less;
    return s;
}

uint32_t PixelAt55(gpu::Device* device) {
    uint32_t pixel = 0;
    EXPECT_EQ(device->ReadBackBuffer(5, 5, 1, 1, &pixel), gpu::Status::Ok) << device->LastError();
    return pixel;
}

// Depth and stencil hold what the last clear wrote when a draw tests them, however many draws
// without those tests, clears of colour alone and presents came between; a later clear's values
// replace an earlier one's.
TEST_P(GpuLayerGL, ADrawTestingDepthOrStencilSeesTheLastClearsValues) {
    std::string why;
    auto device = MakeGL(GetParam(), &why);
    if (device == nullptr) GTEST_SKIP() << "no GL off-screen context can be made: " << why;
    const gpu::Handle blue = device->CreateProgram(AT_DEPTH_VERTEX, FILL_BLUE, nullptr, 0, nullptr, 0);
    const gpu::Handle green = device->CreateProgram(AT_DEPTH_VERTEX, FILL_GREEN, nullptr, 0, nullptr, 0);
    ASSERT_NE(blue, 0u) << device->LastError();
    ASSERT_NE(green, 0u) << device->LastError();
    device->SetViewport(0, 0, 16, 16);
    device->SetScissor(0, 0, 16, 16);
    const float red[4] = {1, 0, 0, 1};
    const gpu::DepthStencilState depthTest = DepthLessWriting();

    // Depth cleared to 0: nothing at 0.5 passes "less", even after a present and a colour clear.
    device->Clear(gpu::CLEAR_COLOUR | gpu::CLEAR_DEPTH_STENCIL, red, 0.0f, 0);
    DrawOverTargetAt(device.get(), green, 0.5f);  // no depth test: drawn
    EXPECT_EQ(PixelAt55(device.get()), 0xFF00FF00u);
    ASSERT_EQ(device->Present(0), gpu::Status::Ok);
    device->Clear(gpu::CLEAR_COLOUR, red, 1.0f, 0);
    device->SetDepthStencil(depthTest, 0);
    DrawOverTargetAt(device.get(), blue, 0.5f);
    EXPECT_EQ(PixelAt55(device.get()), 0xFF0000FFu);

    // Cleared to 0, then to 1: the second clear's 1 is what the test meets.
    device->SetDepthStencil(gpu::DepthStencilState{}, 0);
    device->Clear(gpu::CLEAR_DEPTH_STENCIL, red, 0.0f, 0);
    device->Clear(gpu::CLEAR_COLOUR | gpu::CLEAR_DEPTH_STENCIL, red, 1.0f, 0);
    device->SetDepthStencil(depthTest, 0);
    DrawOverTargetAt(device.get(), blue, 0.5f);      // 0.5 < 1: drawn, and writes 0.5
    DrawOverTargetAt(device.get(), green, 0.7f);     // 0.7 is not below 0.5: hidden
    EXPECT_EQ(PixelAt55(device.get()), 0xFFFF0000u);

    // Stencil: cleared to 3 with depth; a test for "equal to 3" passes, one for 4 does not.
    device->SetDepthStencil(gpu::DepthStencilState{}, 0);
    device->Clear(gpu::CLEAR_COLOUR | gpu::CLEAR_DEPTH_STENCIL, red, 1.0f, 3);
    gpu::DepthStencilState stencilTest;
    stencilTest.stencilEnable = true;
    stencilTest.stencilCompare = gpu::Compare::Equal;
    device->SetDepthStencil(stencilTest, 4);
    DrawOverTargetAt(device.get(), green, 0.5f);
    EXPECT_EQ(PixelAt55(device.get()), 0xFF0000FFu);
    device->SetDepthStencil(stencilTest, 3);
    DrawOverTargetAt(device.get(), blue, 0.5f);
    EXPECT_EQ(PixelAt55(device.get()), 0xFFFF0000u);
}

// The same holds in a render target of ours, each target keeping its own clear: one cleared to
// 0 refuses a draw at 0.5 after the back buffer, cleared to 1, took one; its depth texture, read
// by a draw elsewhere, holds its last clear too.
TEST_P(GpuLayerGL, EachTargetsDepthHoldsItsOwnLastClear) {
    std::string why;
    auto device = MakeGL(GetParam(), &why);
    if (device == nullptr) GTEST_SKIP() << "no GL off-screen context can be made: " << why;
    const gpu::Handle blue = device->CreateProgram(AT_DEPTH_VERTEX, FILL_BLUE, nullptr, 0, nullptr, 0);
    ASSERT_NE(blue, 0u) << device->LastError();
    const gpu::Handle colour = device->CreateTexture(16, 16, 1, gpu::TextureFormat::RGBA8, nullptr);
    const gpu::Handle depth = device->CreateTexture(16, 16, 1, gpu::TextureFormat::Depth24Stencil8, nullptr);
    const gpu::Handle target = device->CreateTarget(colour, depth);
    ASSERT_NE(target, 0u) << device->LastError();
    device->SetViewport(0, 0, 16, 16);
    device->SetScissor(0, 0, 16, 16);
    const float red[4] = {1, 0, 0, 1};
    const gpu::DepthStencilState depthTest = DepthLessWriting();

    device->BindTarget(target);
    device->Clear(gpu::CLEAR_COLOUR | gpu::CLEAR_DEPTH_STENCIL, red, 0.0f, 0);
    device->BindTarget(0);
    device->Clear(gpu::CLEAR_COLOUR | gpu::CLEAR_DEPTH_STENCIL, red, 1.0f, 0);
    device->SetDepthStencil(depthTest, 0);
    DrawOverTargetAt(device.get(), blue, 0.5f);
    EXPECT_EQ(PixelAt55(device.get()), 0xFFFF0000u);
    device->BindTarget(target);
    DrawOverTargetAt(device.get(), blue, 0.5f);
    uint32_t pixel = 0;
    ASSERT_EQ(device->ReadPixels(colour, 5, 5, 1, 1, &pixel), gpu::Status::Ok) << device->LastError();
    EXPECT_EQ(pixel, 0xFF0000FFu);

    device->SetDepthStencil(gpu::DepthStencilState{}, 0);
    device->Clear(gpu::CLEAR_DEPTH_STENCIL, red, 1.0f, 0);
    device->BindTarget(0);
    const gpu::Handle fromDepth = device->CreateProgram(AT_DEPTH_VERTEX, FILL_FROM_DEPTH, nullptr, 0, nullptr, 0);
    ASSERT_NE(fromDepth, 0u) << device->LastError();
    const float black[4] = {0, 0, 0, 1};
    device->Clear(gpu::CLEAR_COLOUR, black, 1.0f, 0);
    device->BindTexture(0, depth);
    DrawOverTargetAt(device.get(), fromDepth, 0.5f);
    device->BindTexture(0, 0);
    EXPECT_EQ(PixelAt55(device.get()), 0xFF0000FFu);
    device->DestroyTarget(target);
    device->DestroyTexture(depth);
    device->DestroyTexture(colour);
}

// Programs linked on the preparing thread are handed to the device that takes the context: the
// one it asks for draws, one that failed there fails again with the compiler's reason, and once
// taken the same sources are simply compiled anew.
TEST_P(GpuLayerGL, ProgramsLinkedWithAPreparedContextAreTheDevicesToUse) {
    gpu::PrepareOffscreenContext({{FILL_VERTEX, FILL_BLUE}, {FILL_VERTEX, BROKEN_PIXEL}});
    std::string why;
    auto device = MakeGL(GetParam(), &why);
    if (device == nullptr) GTEST_SKIP() << "no GL off-screen context can be made: " << why;
    const gpu::Handle prepared = device->CreateProgram(FILL_VERTEX, FILL_BLUE, nullptr, 0, nullptr, 0);
    ASSERT_NE(prepared, 0u) << device->LastError();
    EXPECT_EQ(PixelAfterFill(device.get(), prepared), 0xFFFF0000u);
    EXPECT_EQ(device->CreateProgram(FILL_VERTEX, BROKEN_PIXEL, nullptr, 0, nullptr, 0), 0u);
    EXPECT_EQ(device->LastError().rfind("glCompileShader(fragment) failed", 0), 0u) << device->LastError();
    const gpu::Handle again = device->CreateProgram(FILL_VERTEX, FILL_BLUE, nullptr, 0, nullptr, 0);
    ASSERT_NE(again, 0u) << device->LastError();
    EXPECT_NE(again, prepared);
    device->DestroyProgram(prepared);
    EXPECT_EQ(PixelAfterFill(device.get(), again), 0xFFFF0000u);
}

// The warm-up draws with the first prepared program in a target of its own: the device's target,
// viewport and scissor stay as they were, so a draw that sets none of them anew lands as before;
// the program stays the device's to take.
TEST_P(GpuLayerGL, AWarmUpLeavesTheDevicesStateAsItWas) {
    gpu::PrepareOffscreenContext({{FILL_VERTEX, FILL_BLUE}});
    std::string why;
    auto device = MakeGL(GetParam(), &why);
    if (device == nullptr) GTEST_SKIP() << "no GL off-screen context can be made: " << why;
    device->SetViewport(0, 0, 16, 16);
    device->SetScissor(0, 0, 8, 16);  // the left half only
    device->WarmUp();
    device->WarmUp();  // once is all it does
    const gpu::Handle program = device->CreateProgram(FILL_VERTEX, FILL_BLUE, nullptr, 0, nullptr, 0);
    ASSERT_NE(program, 0u) << device->LastError();
    const float red[4] = {1, 0, 0, 1};
    device->SetScissor(0, 0, 16, 16);
    device->Clear(gpu::CLEAR_COLOUR, red, 1, 0);
    device->SetScissor(0, 0, 8, 16);
    DrawOverTarget(device.get(), program);
    uint32_t left = 0, right = 0;
    ASSERT_EQ(device->ReadBackBuffer(2, 5, 1, 1, &left), gpu::Status::Ok) << device->LastError();
    ASSERT_EQ(device->ReadBackBuffer(12, 5, 1, 1, &right), gpu::Status::Ok) << device->LastError();
    EXPECT_EQ(left, 0xFFFF0000u);
    EXPECT_EQ(right, 0xFF0000FFu);
    EXPECT_EQ(device->LastError(), "");
}

// Programs prepared with a context die with it, unused or not: the next start prepares again, and
// its device draws with what it asks for.
TEST_P(GpuLayerGL, ProgramsPreparedForAnEndedDeviceAreNotHandedToTheNext) {
    gpu::PrepareOffscreenContext({{FILL_VERTEX, FILL_BLUE}});
    std::string why;
    auto device = MakeGL(GetParam(), &why);
    if (device == nullptr) GTEST_SKIP() << "no GL off-screen context can be made: " << why;
    device.reset();
    gpu::PrepareOffscreenContext({{FILL_VERTEX, FILL_BLUE}});
    auto next = MakeGL(false, &why);
    ASSERT_NE(next, nullptr) << why;
    const gpu::Handle program = next->CreateProgram(FILL_VERTEX, FILL_BLUE, nullptr, 0, nullptr, 0);
    ASSERT_NE(program, 0u) << next->LastError();
    EXPECT_EQ(PixelAfterFill(next.get(), program), 0xFFFF0000u);
}

// A driver that cannot be loaded fails the prepared context with the same message as a context
// made on the spot, and only when the device is asked for.
TEST(GpuLayer, APreparedContextThatFailsReportsTheFailedCallWhenTaken) {
    const char* saved = std::getenv("LIBGL_DRIVERS_PATH");
    const std::string restore = saved != nullptr ? saved : "";
    setenv("LIBGL_DRIVERS_PATH", "/nonexistent", 1);
    std::string direct;
    auto device = MakeGL(false, &direct);
    if (device != nullptr) {
        saved != nullptr ? setenv("LIBGL_DRIVERS_PATH", restore.c_str(), 1) : unsetenv("LIBGL_DRIVERS_PATH");
        GTEST_SKIP() << "the driver was already loaded in this process";
    }
    gpu::PrepareOffscreenContext();
    std::string prepared;
    EXPECT_EQ(MakeGL(false, &prepared), nullptr);
    EXPECT_EQ(prepared, direct);
    EXPECT_EQ(prepared.rfind("eglInitialize failed", 0), 0u) << prepared;
    saved != nullptr ? setenv("LIBGL_DRIVERS_PATH", restore.c_str(), 1) : unsetenv("LIBGL_DRIVERS_PATH");
}

// A described program's vertex inputs, as the recording device reads them from the source: a
// driver's names, each explicit location kept and the others numbered on from the last, never a
// comment, a function's parameter or a gl_ name. A GL driver, where there is one, reports the
// same names.
TEST(GpuLayer, TheRecordingDeviceDescribesAProgramsVertexInputs) {
    const char* fragment = "#version 330 core\nin vec4 v_colour;\nout vec4 o;\nvoid main() { o = v_colour; }\n";
    const struct {
        const char* source;
        std::vector<std::pair<std::string, int32_t>> inputs;
    } cases[] = {
        {"#version 330 core\nin vec3 in_Position;\nin vec4 in_Colour;  // per vertex\nin vec2 in_TexCoord;\n"
         "out vec4 v_colour;\nvoid main() { gl_Position = vec4(in_Position + vec3(in_TexCoord, 0.0), 1.0);"
         " v_colour = in_Colour; }\n",
         {{"in_Position", 0}, {"in_Colour", 1}, {"in_TexCoord", 2}}},
        {"#version 330 core\nlayout(location = 3) in vec3 in_Position;\nin vec4 in_Colour;\n// in vec2 in_Unused;\n"
         "out vec4 v_colour;\nvec4 Tint(in vec4 c) { return c; }\n"
         "void main() { gl_Position = vec4(in_Position, 1.0); v_colour = Tint(in_Colour); }\n",
         {{"in_Position", 3}, {"in_Colour", 4}}},
    };
    auto recording = gpu::CreateRecordingDevice(8, 8);
    std::string why;
    auto gl = MakeGL(false, &why);
    for (const auto& c : cases) {
        gpu::ProgramInterface described;
        ASSERT_NE(recording->CreateDescribedProgram(c.source, fragment, &described), 0u);
        std::vector<std::pair<std::string, int32_t>> got;
        for (const gpu::ProgramInput& input : described.inputs) got.emplace_back(input.name, input.location);
        EXPECT_EQ(got, c.inputs) << c.source;
        if (gl == nullptr) continue;
        gpu::ProgramInterface driver;
        ASSERT_NE(gl->CreateDescribedProgram(c.source, fragment, &driver), 0u) << gl->LastError();
        std::vector<std::string> ours, theirs;
        for (const auto& input : c.inputs) ours.push_back(input.first);
        for (const gpu::ProgramInput& input : driver.inputs) theirs.push_back(input.name);
        std::sort(ours.begin(), ours.end());
        std::sort(theirs.begin(), theirs.end());
        EXPECT_EQ(ours, theirs) << c.source;
    }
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
