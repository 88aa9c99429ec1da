// What start-up switches on once it has a display: the splash a game ships beside its data file,
// the job workers that read the pages of external texture groups while the game draws, and the
// message box the device layer shows its failures in.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "platform/gpu/Gpu_Recording.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/Display_View.h"
#include "runner/graphics/textures/Texture_Group.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/input/Dialog_Main.h"
#include "runner/input/Window_Geometry.h"
#include "runner/input/Window_Main.h"
#include "runner/runtime/support/Timing.h"
#include "runner/startup/Run_Loop.h"
#include "runner/startup/Runner_Display.h"
#include "tests/startup/Startup_TestSupport.h"
#include "tools/datafile/DataFile_Textures.h"
#include "tests/support/Game_Desc.h"

namespace {

constexpr uint32_t SPLASH_RED = 0xFF0000FFu;  // R, G, B, A bytes

DataFileDesc DisplayWiringGame() {
    DataFileDesc d;
    d.gameName = "display_wiring";
    d.gameSpeed = 30;
    d.rooms.push_back(EmptyRoom("rm_plain"));
    return d;
}

class StartupDisplayWiring : public PassFixture {
protected:
    void SetUp() override {
        PassFixture::SetUp();
        Runner_Options() = RunnerOptions();
        s_frames = 0;
        s_splashPresents = 0;
        s_splashTexel = 0;
        s_firstFrameAt = -1;
    }
    void TearDown() override {
        Runner_SetPresentObserver(nullptr);
        Runner_SetDeviceFactory(nullptr);
        Runner_Options() = RunnerOptions();
        PassFixture::TearDown();
    }
    void WriteBundle(const std::string& name, const std::vector<uint8_t>& bytes) {
        WriteBytes(folder.Path() + "/" + name, bytes);
    }
    // Presents before the first frame are the splash's; each one's centre pixel is kept.
    static void WatchSplash() {
        Runner_SetPresentObserver([] {
            if (s_frames > 0) return;
            ++s_splashPresents;
            // The recording device keeps every draw with its texture: was one drawn from the image?
            auto* recorder = static_cast<gpu::RecordingDevice*>(Display_Gpu());
            for (const gpu::RecordedDraw& draw : recorder->draws) {
                uint32_t texel = 0;
                if (draw.textures[0] != 0 && recorder->ReadPixels(draw.textures[0], 0, 0, 1, 1, &texel) == gpu::Status::Ok &&
                    texel == SPLASH_RED)
                    s_splashTexel = texel;
            }
        });
        Run_FrameHooks().step = [] {
            if (s_frames++ == 0) s_firstFrameAt = FakeClock::now;
            Window_Inject(window::Event{window::EventKind::Close});
        };
    }
    static inline int32_t s_frames = 0, s_splashPresents = 0;
    static inline uint32_t s_splashTexel = 0;
    static inline int64_t s_firstFrameAt = -1;
};

}  // namespace

TEST_F(StartupDisplayWiring, ASplashBesideTheDataFileIsShownFiveTimesForAboutTwoSeconds) {
    const std::vector<uint32_t> red(16 * 8, SPLASH_RED);
    WriteBundle("splash.png", DataFile_EncodePng(red.data(), 16, 8));
    WatchSplash();
    Runner_SetDeviceFactory([](int32_t w, int32_t h, std::string*) { return gpu::CreateRecordingDevice(w, h); });
    ASSERT_EQ(Run("-game " + Write(DisplayWiringGame())), CLOSED_WINDOW) << output;
    EXPECT_EQ(s_splashPresents, 5);
    EXPECT_GE(s_firstFrameAt, 4 * 500000) << "the splash stays about two seconds";
    EXPECT_EQ(s_splashTexel, SPLASH_RED) << "a quad was drawn from the splash image";
}

TEST_F(StartupDisplayWiring, NoSplashWithoutTheFileOrWhenHeadless) {
    WatchSplash();
    ASSERT_EQ(Run("-game " + Write(DisplayWiringGame())), CLOSED_WINDOW) << output;
    EXPECT_EQ(s_splashPresents, 0);
    EXPECT_LT(s_firstFrameAt, 500000);
}

// A page of a group of load type 1 lives in a file of its own; drawing it asks the job workers to
// read it, and the fallback image stands in until the page is there.
TEST_F(StartupDisplayWiring, AnExternalTextureGroupLoadsWhileTheGameDraws) {
    DataFileDesc d = DisplayWiringGame();
    DataFileTextures& t = d.textures;
    const std::vector<uint32_t> fallback(16, 0xFF808080u), town(6 * 5, 0xFF00FF00u);
    DataFileTexturePage inside;
    inside.width = inside.height = 4;
    inside.data = DataFile_EncodePng(fallback.data(), 4, 4);
    DataFileTexturePage outside;
    outside.width = 6, outside.height = 5;
    t.pages = {inside, outside};
    DataFileTextureGroup fallbackGroup, townGroup;
    fallbackGroup.name = "__ZK__fallback", fallbackGroup.pages = {0};
    townGroup.name = "town", townGroup.loadType = 1, townGroup.pages = {1};
    t.groups = {fallbackGroup, townGroup};
    DataFilePageItem fallbackItem, townItem;
    fallbackItem.sourceWidth = fallbackItem.targetWidth = fallbackItem.boundingWidth = 4;
    fallbackItem.sourceHeight = fallbackItem.targetHeight = fallbackItem.boundingHeight = 4;
    townItem.sourceWidth = townItem.targetWidth = townItem.boundingWidth = 6;
    townItem.sourceHeight = townItem.targetHeight = townItem.boundingHeight = 5;
    townItem.page = 1;
    t.items = {fallbackItem, townItem};
    t.embedded = {{"fallbacktexture", 0}};
    WriteBundle("town_0.zktex", DataFile_EncodePng(town.data(), 6, 5));

    static std::chrono::steady_clock::time_point until;
    static bool loaded;
    loaded = false;
    until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    Run_FrameHooks().step = [] {
        const TextureRecord* page = Texture_Acquire(1, false, false, false, true);
        loaded = page != nullptr && !page->placeholder && page->texture != nullptr;
        if (loaded || std::chrono::steady_clock::now() > until) Window_Inject(window::Event{window::EventKind::Close});
    };
    ASSERT_EQ(Run("-game " + Write(d)), CLOSED_WINDOW) << output;
    EXPECT_TRUE(loaded) << "the page never came: the fallback was drawn for ever\n" << output;
    EXPECT_TRUE(Printed("Loaded texture - town_0.zktex - ")) << output;
}

// The device layer's message box is the dialog layer's message under the window's caption: a
// stand-in dialog program is asked, and without one the console gets the text.
TEST_F(StartupDisplayWiring, TheDevicesMessagesAreShownAsTheGamesMessageDialog) {
    const std::string log = folder.Path() + "/dialog.log", script = folder.Path() + "/dialog.sh";
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << log << "'; done\n";
    ::chmod(script.c_str(), 0755);
    Dialog_SetProgram(script.c_str());
    Window_SetCaption("Parcel Run");
    const char* oversized = "Attempting to create a texture of size 20000 x 1 in SetupD3DTexture, this is bigger than "
                            "the maximum allowable dimension (16384)\n";
    Display_ShowMessage(oversized);
    EXPECT_EQ(ReadWholeFile(log), "--info\n--no-markup\n--title=Parcel Run\n--text=Attempting to create a texture of "
                                  "size 20000 x 1 in SetupD3DTexture, this is bigger than the maximum allowable "
                                  "dimension (16384)\n");
    Dialog_SetProgram("");
    testing::internal::CaptureStdout();
    Display_ShowMessage("GPU function failed: CreateTexture\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "no dialog can be shown (message): Parcel Run: GPU function failed: CreateTexture\n");
    Dialog_SetProgram(nullptr);
    Window_SetCaption("");
}
