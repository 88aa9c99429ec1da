// The demo game (content/demo.manifest with its compiled scripts) driven by a virtual pad: the
// car follows pad 0's left stick through its dead zone, and stops when the pad is unplugged.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "platform/gamepad/Pad_SDL_Library.h"
#include "runner/input/Gamepad_Devices.h"
#include "runner/input/Window_Main.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/runtime/support/Timing.h"
#include "runner/startup/Run_Loop.h"
#include "tests/input/Gamepad_TestSupport.h"
#include "tests/startup/Startup_TestSupport.h"
#include "tests/game/Content_TestSupport.h"

namespace {

constexpr int32_t CAR_ID = 100001;  // the room's only instance, the first id the writer gives

struct Position {
    float x, y;
};
std::vector<Position> g_positions;
std::unique_ptr<VirtualPad> g_pad;

// After each frame's draw: note where the car is, then move the stick for the next frame.
void AfterDraw() {
    const CInstance* car = Instance_FindById(CAR_ID);
    g_positions.push_back(car != nullptr ? Position{car->x, car->y} : Position{-1, -1});
    switch (g_positions.size()) {
        case 2: g_pad->Axis(SDL_CONTROLLER_AXIS_LEFTX, -32768); break;
        case 4: g_pad->Unplug(); break;
        case 6: Window_Inject(window::Event{window::EventKind::Close}); break;
        default: break;
    }
    // A bound, should the close be missed.
    if (g_positions.size() == 20) Window_Inject(window::Event{window::EventKind::Close});
}

class DemoPad : public PassFixture {
protected:
    void SetUp() override {
        PassFixture::SetUp();
        g_positions.clear();
        std::string why;
        Gamepad_UsePadSystem(pads::CreateSDLPadSystem(&why));
        ASSERT_NE(Gamepad_PadSystem(), nullptr) << why;
        g_pad = std::make_unique<VirtualPad>(pads::OpenPadSDL(nullptr), SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0, 0, 0,
                                             "Virtual pad");
    }
    void TearDown() override {
        g_pad.reset();
        Gamepad_UsePadSystem(nullptr);
        PassFixture::TearDown();
    }
    DataFileDesc DemoGame() {
        return ManifestGame(ContentText("demo.manifest"));
    }
};

}  // namespace

TEST_F(DemoPad, ThePadsLeftStickDrivesTheCarUntilThePadIsUnplugged) {
    // Half right: 0.5 read through the car's dead zone of 0.2 is 0.375, times 4 pixels a step.
    g_pad->Axis(SDL_CONTROLLER_AXIS_LEFTX, 16384);
    Run_FrameHooks().draw = AfterDraw;
    ASSERT_EQ(Run("-game " + Write(DemoGame())), CLOSED_WINDOW) << output;
    ASSERT_EQ(g_positions.size(), 6u) << output;
    const float expectedX[] = {321.5f, 323.0f, 319.0f, 315.0f, 315.0f, 315.0f};
    for (size_t frame = 0; frame < 6; ++frame) {
        EXPECT_NEAR(g_positions[frame].x, expectedX[frame], 1e-3) << "frame " << frame + 1;
        EXPECT_EQ(g_positions[frame].y, 240.0f) << "frame " << frame + 1;
    }
}
