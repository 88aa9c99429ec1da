// Shared set-up of the graphics suites: a display on the recording back end or on GL off-screen,
// and small drawers that write vertices the way the textured-quad and primitive drawers do.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gpu/Gpu_Device.h"
#include "platform/gpu/Gpu_Recording.h"
#include "platform/gpu/Gpu_Threaded.h"
#include "runner/graphics/state/Device_StateManager.h"
#include "runner/graphics/textures/Device_Texture.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/Display_View.h"
#include "runner/graphics/state/RenderState_Manager.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "tests/runtime/Error_Watch.h"

namespace graphics_test {

// Whether a GL off-screen context can be made on this machine; the reason when not.
inline bool GLAvailable(std::string* why) {
    static int known = -1;
    static std::string reason;
    if (known < 0) {
        auto device = gpu::CreateGLDevice(gpu::ContextKind::Offscreen, 4, 4, nullptr, &reason);
        known = device != nullptr ? 1 : 0;
    }
    *why = reason;
    return known == 1;
}

// The display over an off-screen GL device on its own thread, width x height, with the frame begun
// and the view on the whole target; false when no GL context can be made here or the display
// refused (the second also fails the test).
inline bool StartOffscreenDisplay(int32_t width, int32_t height) {
    std::string why;
    if (!GLAvailable(&why)) return false;
    const bool ok = Display_Init(
        [](int32_t w, int32_t h, std::string* error) {
            return gpu::CreateThreadedGLDevice(gpu::ContextKind::Offscreen, w, h, nullptr, error);
        },
        width, height, 0);
    EXPECT_TRUE(ok);
    if (!ok) return false;
    Display_BeginFrame();
    Display_SetViewport(0, 0, width, height);
    Display_SetView2D(0, 0, float(width), float(height), 0);
    return true;
}

// The display over the recording device, which needs no GL: what frames draw is kept for the test
// to read back. False when the display refused.
inline bool StartRecordingDisplay(int32_t width, int32_t height, uint32_t flags = 0) {
    return Display_Init([](int32_t w, int32_t h, std::string*) { return gpu::CreateRecordingDevice(w, h); }, width,
                        height, flags);
}

// A textured rectangle with the whole texture, as two triangles of the 24-byte format (the form
// sprites draw in).
inline void DrawTexturedRect(DeviceTexture* texture, float x0, float y0, float x1, float y1, uint32_t colour) {
    auto* v = static_cast<Vertex24*>(VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, texture, 24, 6));
    v[0] = {0, 0, colour, x0, y0, 0};
    v[1] = {1, 0, colour, x1, y0, 0};
    v[2] = {1, 1, colour, x1, y1, 0};
    v[3] = {1, 1, colour, x1, y1, 0};
    v[4] = {0, 1, colour, x0, y1, 0};
    v[5] = {0, 0, colour, x0, y0, 0};
}

// An error shown during a case fails it unless the case announced it with ExpectError.
class DisplayFixture : public ::testing::Test {
protected:
    void SetUp() override { m_errors.Start(); }
    void TearDown() override {
        m_errors.Finish();
        Display_Shutdown();
        Display_RemoveAllDeviceListeners();
        Display_SetMessageBoxHook(nullptr);
    }
    void ExpectError(const std::string& piece) { m_errors.Expect(piece); }

    void StartRecording(int32_t width = 64, int32_t height = 64) {
        ASSERT_TRUE(StartRecordingDisplay(width, height));
        Begin();
    }
    // Skips the test, saying why, when no GL context can be made at all. With QN_TEST_GL_WINDOW
    // set (and a display, as under Xvfb) the pixels are drawn in a real window instead, whose
    // framebuffer the device draws into directly.
    bool StartGL(int32_t width = 64, int32_t height = 64) {
        std::string why;
        if (!GLAvailable(&why)) return false;
        const bool inWindow = std::getenv("QN_TEST_GL_WINDOW") != nullptr;
        const bool ok = Display_Init(
            [inWindow](int32_t w, int32_t h, std::string* error) {
                return inWindow ? gpu::CreateGLDevice(gpu::ContextKind::Window, w, h, "test", error)
                                : gpu::CreateThreadedGLDevice(gpu::ContextKind::Offscreen, w, h, nullptr, error);
            },
            width, height, 0);
        EXPECT_TRUE(ok);
        Begin();
        return ok;
    }
    void Begin() {
        Display_BeginFrame();
        Display_SetViewport(0, 0, Display_GetWidth(), Display_GetHeight());
        Display_SetView2D(0, 0, static_cast<float>(Display_GetWidth()), static_cast<float>(Display_GetHeight()), 0);
    }
    gpu::RecordingDevice* Recorder() { return static_cast<gpu::RecordingDevice*>(Display_Gpu()); }

    // A flat-coloured rectangle (x0, y0)-(x1, y1) as two triangles of the 16-byte format.
    static void FillRect(float x0, float y0, float x1, float y1, uint32_t colour, float z = 0) {
        auto* v = static_cast<Vertex16*>(VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, nullptr, 16, 6));
        v[0] = {x0, y0, z, colour};
        v[1] = {x1, y0, z, colour};
        v[2] = {x1, y1, z, colour};
        v[3] = {x1, y1, z, colour};
        v[4] = {x0, y1, z, colour};
        v[5] = {x0, y0, z, colour};
    }
    static void TexturedRect(DeviceTexture* texture, float x0, float y0, float x1, float y1, uint32_t colour) {
        DrawTexturedRect(texture, x0, y0, x1, y1, colour);
    }
    // The same rectangle as four corners of a quad, each corner with its own colour.
    static void TexturedQuad(DeviceTexture* texture, float x0, float y0, float x1, float y1, const uint32_t colours[4]) {
        auto* v = static_cast<Vertex24*>(VertexBuilder_AllocQuads(texture, 24, 1));
        v[0] = {0, 0, colours[0], x0, y0, 0};
        v[1] = {1, 0, colours[1], x1, y0, 0};
        v[2] = {1, 1, colours[2], x1, y1, 0};
        v[3] = {0, 1, colours[3], x0, y1, 0};
    }
    // The frame target's pixels.
    static std::vector<uint32_t> Frame() {
        return Display_ReadPixels(0, 0, Display_GetWidth(), Display_GetHeight());
    }
    static uint32_t At(const std::vector<uint32_t>& pixels, int x, int y) {
        return pixels[static_cast<size_t>(y) * Display_GetWidth() + x];
    }

private:
    ErrorWatch m_errors;
};

#define QN_REQUIRE_GL(...)                                                               \
    do {                                                                                 \
        if (!StartGL(__VA_ARGS__)) {                                                     \
            std::string why;                                                             \
            graphics_test::GLAvailable(&why);                                            \
            GTEST_SKIP() << "no GL off-screen context can be made: " << why;             \
        }                                                                                \
    } while (0)

}  // namespace graphics_test
