// A fixed run of a game (-frames), its input script (-input), and the compact recording with its
// unpaced playback (-record, -playback), as an author's test runs them: whole passes of a
// writer-made probe game on the loop's test clock, which counts what the loop waited. Each frame
// the probe notes what the game reads of time and input.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <ostream>

#include "runner/input/Window_Main.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/support/Timing.h"
#include "runner/startup/Run_Loop.h"
#include "tests/startup/Startup_TestSupport.h"
#include "tests/support/Game_Desc.h"

namespace run_frames_test {

namespace {

// PassFixture's clock, with what the loop waited counted.
struct WaitingClock {
    static inline int64_t waited = 0;
    static int64_t Now() { return ++FakeClock::now; }
    static void Wait(int64_t us) {
        waited += us;
        FakeClock::now += us;
    }
};

QN_BUILTIN(keyboard_check);
QN_BUILTIN(keyboard_check_pressed);
QN_BUILTIN(keyboard_check_released);
QN_BUILTIN(gamepad_button_check);
QN_BUILTIN(gamepad_axis_value);
QN_BUILTIN(get_timer);
QN_BUILTIN(game_end);
QN_BUILTIN_VARIABLE(delta_time);
QN_BUILTIN_VARIABLE(fps);

// What the probe read in one frame.
struct Seen {
    int64_t deltaTime = 0, timer = 0;
    int32_t fps = 0;
    bool left = false, spacePressed = false, spaceReleased = false, face1 = false;
    double stick = 0;
    bool operator==(const Seen&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << "{delta " << s.deltaTime << ", timer " << s.timer << ", fps " << s.fps << ", left " << s.left
               << ", space " << s.spacePressed << s.spaceReleased << ", face1 " << s.face1 << ", stick " << s.stick
               << "}";
}
// Only the input, for cases about it.
struct Keys {
    bool left, spacePressed, spaceReleased, face1;
    double stick;
    bool operator==(const Keys&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Keys& k) {
    return out << "{left " << k.left << ", space " << k.spacePressed << k.spaceReleased << ", face1 " << k.face1
               << ", stick " << k.stick << "}";
}

std::vector<Seen> g_seen;
std::vector<int64_t> g_waitedBefore;  // what the loop had waited when each frame's step ran
int32_t g_endInFrame = 0;              // the probe calls game_end(3) in this frame; 0: never
int32_t g_closeAfter = 0;              // the window closes after this many drawn frames; 0: never
int32_t g_drawn = 0;

double Real(const RValue& v) { return RValue_ToReal(&v); }

// Step: notes delta_time, get_timer(), fps, keyboard_check(vk_left), the space bar's edges,
// gamepad_button_check(0, gp_face1) and gamepad_axis_value(0, gp_axislh).
QN_EVENT_FUNCTION(obj_frames_probe_Step_0) {
    qn::Frame frame(__func__, self);
    qn::Value r;
    Seen s;
    s.deltaTime = RValue_ToInt64(qn::BuiltIn(self, bvar_delta_time).Ptr());
    s.timer = int64_t(Real(qn::Call(builtin_get_timer, self, other, r)));
    s.fps = int32_t(Real(*qn::BuiltIn(self, bvar_fps).Ptr()));
    s.left = qn::Truth(qn::Call(builtin_keyboard_check, self, other, r, qn::vk_left));
    s.spacePressed = qn::Truth(qn::Call(builtin_keyboard_check_pressed, self, other, r, qn::vk_space));
    s.spaceReleased = qn::Truth(qn::Call(builtin_keyboard_check_released, self, other, r, qn::vk_space));
    s.face1 = qn::Truth(qn::Call(builtin_gamepad_button_check, self, other, r, 0.0, qn::gp_face1));
    s.stick = Real(qn::Call(builtin_gamepad_axis_value, self, other, r, 0.0, qn::gp_axislh));
    g_seen.push_back(s);
    g_waitedBefore.push_back(WaitingClock::waited);
    if (int32_t(g_seen.size()) == g_endInFrame) qn::Call(builtin_game_end, self, other, r, 3.0);
}

std::vector<Keys> KeysSeen() {
    std::vector<Keys> keys;
    for (const Seen& s : g_seen) keys.push_back({s.left, s.spacePressed, s.spaceReleased, s.face1, s.stick});
    return keys;
}

class FixedRun : public PassFixture {
protected:
    void SetUp() override {
        PassFixture::SetUp();
        WaitingClock::waited = 0;
        Timing_SetBackend(TimingBackend{WaitingClock::Now, WaitingClock::Wait});
        g_seen.clear();
        g_waitedBefore.clear();
        g_endInFrame = g_closeAfter = g_drawn = 0;
        // Nothing is drawn; a paced run is ended by closing the window after g_closeAfter frames.
        Run_FrameHooks().draw = [] {
            if (++g_drawn == g_closeAfter) Window_Inject(window::Event{window::EventKind::Close});
        };
    }

    std::string Game(int32_t speed = 60) {
        DataFileDesc d;
        d.gameName = "frames_probe";
        d.gameSpeed = speed;
        d.objects.push_back(ObjectWithEvents("obj_frames_probe", {{3, 0, "qnl_Object_obj_frames_probe_Step_0"}}));
        d.rooms.push_back(RoomWithOne("rm_probe", "obj_frames_probe"));
        d.rooms.back().speed = speed;
        return Write(d);
    }
    std::string File(const char* name, const std::string& text) {
        const std::string path = folder.Path() + "/" + name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        return path;
    }
};

}  // namespace

// Each frame steps the game's clock by one frame at the room's speed, kept exact over the frames,
// and nothing waits; after the count the game ends with 0, as its game-end line says.
TEST_F(FixedRun, FramesRunUnpacedOnTheRoomsClockAndTheRunEndsWithZero) {
    for (const int32_t speed : {60, 30, 50}) {
        SCOPED_TRACE(speed);
        g_seen.clear();
        const int32_t frames = 2 * speed;
        ASSERT_EQ(Run("-game " + Game(speed) + " -frames " + std::to_string(frames)), 0) << output;
        EXPECT_TRUE(Printed("###game_end###0\n")) << output;
        ASSERT_EQ(int32_t(g_seen.size()), frames);
        for (int32_t k = 1; k <= frames; ++k) {
            const int64_t clock = std::llround(double(k) * 1000000.0 / speed);
            const int64_t before = std::llround(double(k - 1) * 1000000.0 / speed);
            EXPECT_EQ(g_seen[size_t(k - 1)].timer, clock) << "frame " << k;
            EXPECT_EQ(g_seen[size_t(k - 1)].deltaTime, clock - before) << "frame " << k;
        }
        EXPECT_EQ(g_seen.back().timer, 2000000) << "two seconds of the game's time, exactly";
        EXPECT_EQ(g_seen.back().fps, speed);
        EXPECT_EQ(WaitingClock::waited, 0) << "a fixed run never waits";
    }
}

TEST_F(FixedRun, AGameThatEndsItselfFirstEndsWithItsOwnCode) {
    g_endInFrame = 4;
    EXPECT_EQ(Run("-game " + Game() + " -frames 100"), 3) << output;
    EXPECT_EQ(g_seen.size(), 4u);
    EXPECT_TRUE(Printed("###game_end###3\n")) << output;
    EXPECT_EQ(output.find("###game_end###0"), std::string::npos) << output;
}

// Keys and pad inputs change in the frames the script names, in the order of its lines, as a
// player's would between frames; the script's pad is the only pad.
TEST_F(FixedRun, AnInputScriptPlaysItsKeysAndPadsByFrame) {
    const std::string script = File("walk.txt",
                                    "# walk left, tap space, then the pad\n"
                                    "frame 2 press vk_left\n"
                                    "frame 4 release vk_left\n"
                                    "\n"
                                    "frame 3 press vk_space\n"
                                    "frame 3 release vk_space   # a tap between two frames\n"
                                    "frame 5 pad 0 press gp_face1\n"
                                    "frame 6 pad 0 axis gp_axislh -1\n"
                                    "frame 7 pad 0 release gp_face1\n"
                                    "frame 7 pad 0 axis gp_axislh 0.5\n");
    ASSERT_EQ(Run("-game " + Game() + " -frames 8 -input " + script), 0) << output;
    const std::vector<Keys> expected{
        {false, false, false, false, 0},  {true, false, false, false, 0},  {true, true, true, false, 0},
        {false, false, false, false, 0},  {false, false, false, true, 0},  {false, false, false, true, -1},
        {false, false, false, false, 0.5}, {false, false, false, false, 0.5},
    };
    EXPECT_EQ(KeysSeen(), expected) << output;
}

// Nothing of the game runs: the count, the combination or the script is refused, each wrong
// script line named with its line number, and the run ends with 2.
TEST_F(FixedRun, ARunThatCannotGoAsAskedIsRefusedBeforeTheGameStarts) {
    const std::string bad = File("bad.txt",
                                 "frame 1 press vk_left\n"
                                 "frame 0 press vk_left\n"
                                 "frame 3 press vk_lfet\n"
                                 "frame 4 pad 0 axis gp_axislh 2\n");
    const struct Case {
        std::string arguments;
        std::vector<std::string> said;
    } cases[] = {
        {"-frames 10 -input " + bad,
         {bad + ":2: the frame is a whole number from 1 (the first frame), not \"0\"\n",
          bad + ":3: unknown key vk_lfet (a key is a vk_ name of the reference, or one letter or digit)\n",
          bad + ":4: an axis's value is a number from -1 to 1, not \"2\"\n",
          "-input " + bad + ": the input script cannot be played; the game does not start\n"}},
        {"-frames 10 -input " + folder.Path() + "/absent.txt",
         {folder.Path() + "/absent.txt: No such file or directory\n"}},
        {"-frames 0", {"-frames 0: not a count of frames from 1 to 2147483647; the game does not start\n"}},
        {"-frames ten", {"-frames ten: not a count of frames from 1 to 2147483647; the game does not start\n"}},
        {"-frames 10 -headless", {"-frames and -headless: a headless run stops before its first frame"}},
    };
    const std::string game = Game();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(Run("-game " + game + " " + c.arguments), 2) << output;
        for (const std::string& line : c.said) EXPECT_TRUE(Printed(line)) << line << "\nin:\n" << output;
        EXPECT_TRUE(g_seen.empty());
    }
}

// A recording made while the game ran paced keeps each frame's input and the time it took; played
// back, the same frames come again, unpaced, and once the recording has ended the game goes on
// paced with the input as last read.
TEST_F(FixedRun, APlaybackRunsTheRecordedFramesUnpacedOnTheirRecordedClock) {
    const std::string game = Game();
    const std::string script = File("tap.txt",
                                    "frame 2 press vk_left\n"
                                    "frame 3 press vk_space\n"
                                    "frame 4 release vk_space\n"
                                    "frame 5 release vk_left\n");
    const std::string recording = folder.Path() + "/tap.rec";
    g_closeAfter = 6;
    ASSERT_EQ(Run("-game " + game + " -input " + script + " -record " + recording), CLOSED_WINDOW) << output;
    const std::vector<Seen> recorded = g_seen;
    ASSERT_EQ(recorded.size(), 6u);
    EXPECT_GT(WaitingClock::waited, 0) << "the recording was made paced";
    // Six frames of a few changed bytes each: the raw form took 5146 bytes a frame.
    EXPECT_LT(std::filesystem::file_size(recording), 200u);

    g_seen.clear();
    g_waitedBefore.clear();
    g_drawn = 0;
    WaitingClock::waited = 0;
    g_closeAfter = 9;
    ASSERT_EQ(Run("-game " + game + " -playback " + recording), CLOSED_WINDOW) << output;
    ASSERT_EQ(g_seen.size(), 9u);
    EXPECT_EQ(std::vector<Seen>(g_seen.begin(), g_seen.begin() + 6), recorded);
    EXPECT_EQ(g_waitedBefore[5], 0) << "the recorded frames ran unpaced";
    EXPECT_GT(g_waitedBefore[7], 0) << "after the recording the game is paced again";
    EXPECT_FALSE(g_seen[8].left) << "the input stays as last read";
}

}  // namespace run_frames_test
