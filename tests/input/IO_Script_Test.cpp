// The input script's reading: every wrong line is named with its line number and what is wrong
// with it, and a script with any wrong line is not kept; a good one plays its keys by frame through
// the live input, letters and digits naming their own keys.
#include <string>

#include "runner/input/Gamepad_Devices.h"
#include "runner/input/IO_Script.h"
#include "tests/input/Input_TestSupport.h"

class IOScript : public InputFixture {
protected:
    void TearDown() override {
        IO_InputScript_Clear();
        InputFixture::TearDown();
    }
};

// Each case hides one wrong line among good ones and compares the whole error text, so a missing
// message, a second message or a wrong line number fails alike. Nothing is played here; only the
// parser's answer and the absence of a kept script are checked.
TEST_F(IOScript, EachWrongLineIsNamedWithWhatIsWrong) {
    // The two fields are the wrong line and the message expected after the file name and line
    // number. The values sit at the edges of the rules: 99999999999 has digits only but is past
    // the 32-bit range, and nan compares false with both -1 and 1, so a plain test for "below or
    // above" would let it through.
    const struct Case {
        const char* line;
        const char* said;
    } cases[] = {
        {"press vk_left", "a line begins with \"frame N\", not \"press\""},
        {"frame 3", "\"frame N\" is followed by what happens: press, release or pad"},
        {"frame -2 press vk_left", "the frame is a whole number from 1 (the first frame), not \"-2\""},
        {"frame 2.5 press vk_left", "the frame is a whole number from 1 (the first frame), not \"2.5\""},
        {"frame 99999999999 press vk_left", "the frame is a whole number from 1 (the first frame), not \"99999999999\""},
        {"frame 3 hold vk_left", "\"hold\" is not an event: press, release or pad"},
        {"frame 3 press", "missing words: \"frame N press KEY\""},
        {"frame 3 press vk_left vk_right", "more words than \"frame N press KEY\""},
        {"frame 3 press vk_lfet", "unknown key vk_lfet (a key is a vk_ name of the reference, or one letter or digit)"},
        {"frame 3 press ?", "unknown key ? (a key is a vk_ name of the reference, or one letter or digit)"},
        {"frame 3 press vk_anykey", "vk_anykey stands for no one key: name the key itself"},
        {"frame 3 pad 0", "missing words: \"frame N pad P press BUTTON\" or \"frame N pad P axis AXIS VALUE\""},
        {"frame 3 pad 4 press gp_face1", "the pad is 0, 1, 2 or 3, not \"4\""},
        {"frame 3 pad 0 tap gp_face1", "\"tap\" is not a pad event: press, release or axis"},
        {"frame 3 pad 0 press gp_face9", "unknown pad button gp_face9 (a button is a gp_ name of the reference)"},
        {"frame 3 pad 0 press gp_axislh", "gp_axislh is a stick: \"frame N pad P axis gp_axislh VALUE\""},
        {"frame 3 pad 0 axis gp_face1 1", "unknown pad axis gp_face1 (gp_axislh, gp_axislv, gp_axisrh or gp_axisrv)"},
        {"frame 3 pad 0 axis gp_axislh", "missing words: \"frame N pad P axis AXIS VALUE\""},
        {"frame 3 pad 0 axis gp_axislh -1.5", "an axis's value is a number from -1 to 1, not \"-1.5\""},
        {"frame 3 pad 0 axis gp_axislh left", "an axis's value is a number from -1 to 1, not \"left\""},
        {"frame 3 pad 0 axis gp_axislh nan", "an axis's value is a number from -1 to 1, not \"nan\""},
    };
    for (const Case& c : cases) {
        // The errors differ mainly by their input, so the failing line is attached to each failure
        // message of this round.
        SCOPED_TRACE(c.line);
        // The wrong line is the third; the good ones around it are not named.
        const std::string text = "# a test\nframe 1 press vk_left\n" + std::string(c.line) + "\nframe 2 release vk_left\n";
        std::string errors;
        EXPECT_FALSE(IO_InputScript_Parse(text, "walk.txt", &errors));
        EXPECT_EQ(errors, std::string("walk.txt:3: ") + c.said + "\n");
        EXPECT_FALSE(IO_InputScript_Active()) << "a script with a wrong line is not kept";
    }
}

TEST_F(IOScript, ManyWrongLinesAreCountedPastTheTwentiethAndNothingIsKept) {
    std::string text;
    for (int i = 0; i < 25; ++i) text += "frame 0 press vk_left\n";
    std::string errors;
    ASSERT_FALSE(IO_InputScript_Parse(text, "many.txt", &errors));
    EXPECT_NE(errors.find("many.txt:20: "), std::string::npos);
    EXPECT_EQ(errors.find("many.txt:21: "), std::string::npos);
    EXPECT_NE(errors.find("many.txt: 5 more wrong lines\n"), std::string::npos) << errors;
}

// The lines are out of frame order on purpose: the release of frame 3 stands first and must still
// come last. Within frame 2 the press stands before the release, and that order is kept.
TEST_F(IOScript, KeysChangeInTheirFramesInTheOrderOfTheirLines) {
    std::string errors;
    ASSERT_TRUE(IO_InputScript_Parse("frame 3 release w\n"
                                     "frame 1 press w      # W's own code\n"
                                     "frame 2 press 7\n"
                                     "frame 2 release 7\n",
                                     "keys.txt", &errors))
        << errors;
    EXPECT_TRUE(IO_InputScript_Active());
    // Runs one frame and packs four answers into a string, in fixed places: W down, 7 pressed, 7
    // released, 7 down. A dash stands for no.
    const auto frame = [] {
        NextFrame();
        return std::string(IO_KeyDown('W') ? "W" : "-") + (IO_KeyPressed('7') ? "p" : "-") +
               (IO_KeyReleased('7') ? "r" : "-") + (IO_KeyDown('7') ? "7" : "-");
    };
    // After rewinding, the next update plays frame 1, which the first expected string below relies
    // on.
    IO_InputScript_Rewind();
    EXPECT_EQ(frame(), "W---");
    EXPECT_EQ(frame(), "Wpr-") << "a press and a release in one frame: both edges, and the key is up";
    EXPECT_EQ(frame(), "----");
    EXPECT_EQ(frame(), "----");
}

TEST_F(IOScript, TheScriptsPadsStandInForTheMachinesUntilItIsCleared) {
    // A script without lines is valid and still brings its own pads. It also shows that the errors
    // pointer may be null.
    ASSERT_TRUE(IO_InputScript_Parse("", "empty.txt", nullptr));
    pads::PadSystem* pads = Gamepad_PadSystem();
    ASSERT_NE(pads, nullptr);
    pads::ControllerState state;
    // The four pads answer as connected although the script never names one; user 4 is the first
    // index past them.
    for (int32_t user = 0; user < 4; ++user) EXPECT_TRUE(pads->ControllerGetState(user, &state)) << user;
    EXPECT_FALSE(pads->ControllerGetState(4, &state));
    EXPECT_TRUE(pads->EnumJoysticks().empty()) << "no joysticks of the machine's";
    IO_InputScript_Clear();
    // Only the addresses are compared: once the script is cleared the old pointer must not be used
    // again.
    EXPECT_NE(Gamepad_PadSystem(), pads);
}
