// The demo in a real window: resized and switched to full screen and back by game-side calls, it
// goes on drawing at every size. Needs an X display (scripts/window_check.sh runs it under Xvfb);
// without one, as in the ordinary headless run, it is skipped.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "runner/graphics/Display_Device.h"
#include "runner/graphics/Display_View.h"
#include "runner/input/Window_Geometry.h"
#include "runner/input/Window_Main.h"
#include "runner/rooms/drawing/Draw_Room.h"
#include "runner/runtime/support/Timing.h"
#include "runner/startup/Run_Loop.h"
#include "tests/startup/Startup_TestSupport.h"
#include "tests/game/Content_TestSupport.h"

namespace demo_window_test {

struct Frame {
    int32_t clientWidth, clientHeight, backWidth, backHeight;
    bool fullscreen;
    int32_t drawnPixels;  // pixels of the frame that are not the clear colour; -1 when not read
};
std::vector<Frame> g_frames;

// Frame 5 asks for 500 x 300, frame 30 for full screen, frame 60 for a window again; each change
// is carried out when the countdown ends, and frames 25, 55 and 85 are read back.
void DrawAndObserve() {
    Room_DrawFrame();
    const int32_t n = int32_t(g_frames.size());
    if (n == 5) Window_SetSize(500, 300);
    if (n == 30) Window_SetFullscreen(true);
    if (n == 60) Window_SetFullscreen(false);
    int32_t drawn = -1;
    if (n == 25 || n == 55 || n == 85) {
        const std::vector<uint32_t> pixels = Display_ReadPixels(0, 0, Display_GetWidth(), Display_GetHeight());
        drawn = 0;
        for (uint32_t p : pixels) drawn += p != pixels.front() ? 1 : 0;
    }
    g_frames.push_back({Window_GetClientWidth(), Window_GetClientHeight(), Display_GetWidth(), Display_GetHeight(),
                        Window_Get() != nullptr && Window_Get()->IsFullscreen(), drawn});
    if (n + 1 == 90) Window_Inject(window::Event{window::EventKind::Close});
}

class DemoWindow : public StartupFixture {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || display[0] == 0) GTEST_SKIP() << "no X display (scripts/window_check.sh gives one)";
        StartupFixture::SetUp();
        unsetenv("SDL_VIDEODRIVER");
        FakeClock::now = 0;
        Timing_SetBackend(TimingBackend{FakeClock::Now, FakeClock::Wait});
        Run_ResetFrameHooks();
        g_frames.clear();
    }
    void TearDown() override {
        if (IsSkipped()) return;
        Run_ResetFrameHooks();
        Timing_SetBackend(Timing_SystemBackend());
        Timing_Init();
        StartupFixture::TearDown();
    }
};

TEST_F(DemoWindow, TheDemoIsResizedAndGoesFullScreenAndBackAndKeepsDrawing) {
    DataFileDesc desc;
    std::string error;
    ASSERT_TRUE(ReadDemoManifest(&desc, &error)) << error;
    Run_FrameHooks().draw = DrawAndObserve;
    ASSERT_EQ(Run("-game " + Write(desc)), 0) << output;
    ASSERT_EQ(g_frames.size(), 90u) << output;
    if (std::string(Window_Get() != nullptr ? Window_Get()->BackendName() : "") == "offscreen")
        GTEST_SKIP() << "SDL could not open a window on the display";

    const Frame& resized = g_frames[25];
    EXPECT_EQ(std::make_pair(resized.clientWidth, resized.clientHeight), std::make_pair(500, 300));
    EXPECT_EQ(std::make_pair(resized.backWidth, resized.backHeight), std::make_pair(500, 300));
    EXPECT_GT(resized.drawnPixels, 0);

    const Frame& full = g_frames[55];
    EXPECT_TRUE(full.fullscreen);
    EXPECT_GT(full.backWidth, 500);
    EXPECT_GT(full.drawnPixels, 0);

    const Frame& back = g_frames[85];
    EXPECT_FALSE(back.fullscreen);
    EXPECT_EQ(std::make_pair(back.backWidth, back.backHeight), std::make_pair(500, 300))
        << "the window size held before full screen";
    EXPECT_GT(back.drawnPixels, 0);
}

}  // namespace demo_window_test
