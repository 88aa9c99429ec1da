// Whole passes with a virtual joystick: the legacy joystick events fire every step while the stick
// is pushed past its limits or a button is held, directions before buttons, and never under
// -nodirectinput.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <memory>

#include "platform/gamepad/Pad_SDL_Library.h"
#include "runner/input/Gamepad_Devices.h"
#include "runner/input/Window_Main.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/support/Timing.h"
#include "runner/startup/Run_Loop.h"
#include "tests/input/Gamepad_TestSupport.h"
#include "tests/startup/Startup_TestSupport.h"
#include "tests/support/Game_Desc.h"

namespace {

std::vector<std::string> g_fired;
std::unique_ptr<VirtualPad> g_pad;
int32_t g_frames = 0;

#define JOYSTICK_EVENT(sub)                                     \
    QN_EVENT_FUNCTION(obj_stick_Mouse_##sub) {                  \
        qn::Frame frame(__func__, self);                        \
        g_fired.push_back(std::to_string(g_frames) + ":" #sub); \
    }
JOYSTICK_EVENT(16)
JOYSTICK_EVENT(17)
JOYSTICK_EVENT(18)
JOYSTICK_EVENT(19)
JOYSTICK_EVENT(21)
JOYSTICK_EVENT(23)

// Stick X positions (0-65535 from the left) for the steps after each draw.
constexpr int32_t POSITIONS[] = {0, 20000, 44000, 44001, 32768};

void AfterDraw() {
    ++g_frames;
    if (g_frames < int32_t(std::size(POSITIONS)))
        g_pad->Axis(0, int16_t(POSITIONS[g_frames] - 32768));
    if (g_frames == 3) g_pad->Button(0, true);
    if (g_frames == 3) g_pad->Button(2, true);
    if (g_frames == int32_t(std::size(POSITIONS))) Window_Inject(window::Event{window::EventKind::Close});
}

class JoystickPass : public PassFixture {
protected:
    void SetUp() override {
        PassFixture::SetUp();
        g_fired.clear();
        g_frames = 0;
        std::string why;
        Gamepad_UsePadSystem(pads::CreateSDLPadSystem(&why));
        ASSERT_NE(Gamepad_PadSystem(), nullptr) << why;
        g_pad = std::make_unique<VirtualPad>(pads::OpenPadSDL(nullptr), SDL_JOYSTICK_TYPE_UNKNOWN, 2, 4, 0, 0, 0,
                                             "Virtual stick");
        g_pad->Axis(0, int16_t(POSITIONS[0] - 32768));
        g_pad->Axis(1, 0);
    }
    void TearDown() override {
        g_pad.reset();
        Gamepad_UsePadSystem(nullptr);
        PassFixture::TearDown();
    }
    static DataFileDesc Game(bool withEvents) {
        DataFileDesc d;
        d.gameName = "joystick_pass";
        d.gameSpeed = 60;
        DataFileObject stick{"obj_stick"};
        if (withEvents)
            for (int32_t sub : {16, 17, 18, 19, 21, 23})
                stick.events.push_back({6, sub, "qnl_Object_obj_stick_Mouse_" + std::to_string(sub)});
        d.objects.push_back(stick);
        d.rooms.push_back(RoomWithOne("rm_stick", "obj_stick"));
        return d;
    }
};

}  // namespace

TEST_F(JoystickPass, PositionsPastTheLimitsAndHeldButtonsFireEveryStep) {
    Run_FrameHooks().draw = AfterDraw;
    ASSERT_EQ(Run("-game " + Write(Game(true))), CLOSED_WINDOW) << output;
    // Step n reads the position set after draw n - 1; buttons 1 and 3 go down after the third draw.
    EXPECT_EQ(g_fired, (std::vector<std::string>{"0:16", "3:17", "3:21", "3:23", "4:21", "4:23"})) << output;
}

TEST_F(JoystickPass, NoEventFiresUnderNoDirectInput) {
    Run_FrameHooks().draw = AfterDraw;
    ASSERT_EQ(Run("-game " + Write(Game(true)) + " -nodirectinput"), CLOSED_WINDOW) << output;
    EXPECT_TRUE(g_fired.empty()) << g_fired.front();
}
