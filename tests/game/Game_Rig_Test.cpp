// The rig itself, with a probe object whose events note what the game sees: the fake clock, the
// pinned randomize seed, keys and a pad put in between frames, the call log, variables written
// from the test, and url_open reaching the rig's opener only.
#include "tests/game/Delivery_Fixture.h"

// The probe's events.
//   Create: randomize(); seed = random_get_seed(); draw1 = irandom(1000000);
//   Step:   now = current_time; held = keyboard_check(vk_space); pressed = keyboard_check_pressed(vk_space);
//           face = gamepad_button_check(0, gp_face1); stick = gamepad_axis_value(0, gp_axislh); seenX = x;
//   Draw:   draw_text(10, 20, "probe");
namespace game_rig_probe {
QN_BUILTIN(randomize);
QN_BUILTIN(random_get_seed);
QN_BUILTIN(irandom);
QN_BUILTIN(keyboard_check);
QN_BUILTIN(keyboard_check_pressed);
QN_BUILTIN(gamepad_button_check);
QN_BUILTIN(gamepad_axis_value);
QN_BUILTIN(draw_text);
QN_BUILTIN_VARIABLE(current_time);
QN_BUILTIN_VARIABLE(x);
QN_VARIABLE(seed);
QN_VARIABLE(draw1);
QN_VARIABLE(now);
QN_VARIABLE(held);
QN_VARIABLE(pressed);
QN_VARIABLE(face);
QN_VARIABLE(stick);
QN_VARIABLE(seenX);
QN_VARIABLE(twice);
// The profile test's link to the probe's script, made while its game runs: a link for the whole
// binary would be looked for in every other test's game.
qn::ScriptLink* g_twice = nullptr;

QN_EVENT_FUNCTION(rigProbe_Create_0) {
    qn::Frame frame(__func__, self);
    qn::Value v;
    qn::Call(builtin_randomize, self, other, v);
    qn::SetMember(self, var_seed, qn::Call(builtin_random_get_seed, self, other, v));
    qn::SetMember(self, var_draw1, qn::Call(builtin_irandom, self, other, v, 1000000.0));
}

QN_SCRIPT_FUNCTION(rigProbeTwice) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    return qn::Return(result, RValue_ToReal(&arg[0]) * 2);
}

QN_EVENT_FUNCTION(rigProbe_Step_0) {
    qn::Frame frame(__func__, self);
    qn::Value v;
    qn::SetMember(self, var_now, qn::BuiltIn(self, bvar_current_time));
    qn::SetMember(self, var_held, qn::Call(builtin_keyboard_check, self, other, v, qn::vk_space));
    qn::SetMember(self, var_pressed, qn::Call(builtin_keyboard_check_pressed, self, other, v, qn::vk_space));
    qn::SetMember(self, var_face, qn::Call(builtin_gamepad_button_check, self, other, v, 0.0, qn::gp_face1));
    qn::SetMember(self, var_stick, qn::Call(builtin_gamepad_axis_value, self, other, v, 0.0, qn::gp_axislh));
    qn::SetMember(self, var_seenX, qn::BuiltIn(self, bvar_x));
    if (g_twice != nullptr) qn::SetMember(self, var_twice, qn::CallScript(*g_twice, self, other, v, 21.0));
}

QN_EVENT_FUNCTION(rigProbe_Draw_0) {
    qn::Frame frame(__func__, self);
    qn::Value v;
    qn::Call(builtin_draw_text, self, other, v, 10.0, 20.0, qn::Value::String("probe"));
}
}  // namespace game_rig_probe

// Named: the game's own sources share this target's unity batches.
namespace game_rig_test {

using namespace delivery_fixture;

constexpr int32_t OBJ_PROBE = 5;

DataFileDesc ProbeGame() {
    return Game("object objProbe\n"
                "event objProbe create 0 qnl_Object_rigProbe_Create_0\n"
                "event objProbe step 0 qnl_Object_rigProbe_Step_0\n"
                "event objProbe draw 0 qnl_Object_rigProbe_Draw_0\n"
                "script qnl_Script_rigProbeTwice qnl_Script_rigProbeTwice\n"
                "instance rmTown objProbe 64 64\n");
}

class Rig : public rig::GameRig {
protected:
    double Probe() const { return FirstOf(OBJ_PROBE); }
    double Seen(const char* name) const { return rig::Real(Get(Probe(), name)); }
    void StartProbe(const rig::RigOptions& options = {}) {
        ASSERT_TRUE(Start(ProbeGame(), options)) << output;
        SetGlobal("Cam", CAMERA_ID);
        SetGlobal("Run", qn::noone);
    }
};

TEST_F(Rig, TheClockMovesByTheFrameTimeAndWhereTheTestSetsIt) {
    rig::RigOptions options;
    options.startMilliseconds = 1000;
    options.frameMicroseconds = 20000;
    StartProbe(options);
    Step();
    EXPECT_EQ(Seen("now"), 1020);
    Step(2);
    EXPECT_EQ(Seen("now"), 1060);
    SetTimeMilliseconds(5000);
    Step();
    EXPECT_EQ(Seen("now"), 5020);
    EXPECT_EQ(Frame(), 4);
}

TEST_F(Rig, RandomizeTakesThePinnedSeedSoDrawsRepeat) {
    rig::RigOptions options;
    options.seed = 4242;
    StartProbe(options);
    EXPECT_EQ(Seen("seed"), 4242);
    const double first = Seen("draw1");
    End();
    StartProbe(options);
    EXPECT_EQ(Seen("draw1"), first) << "the same seed, the same draw";
}

TEST_F(Rig, KeysAreLatchedByTheNextFrame) {
    StartProbe();
    Step();
    EXPECT_EQ(Seen("held"), 0);
    KeyDown(qn::vk_space);
    EXPECT_EQ(Seen("held"), 0) << "nothing changes under the game between frames";
    Step();
    EXPECT_EQ(Seen("held"), 1);
    EXPECT_EQ(Seen("pressed"), 1);
    Step();
    EXPECT_EQ(Seen("held"), 1);
    EXPECT_EQ(Seen("pressed"), 0);
    KeyUp(qn::vk_space);
    Step();
    EXPECT_EQ(Seen("held"), 0);
}

TEST_F(Rig, APadsButtonsAndSticksReachTheGameUntilItIsUnplugged) {
    StartProbe();
    pads::ControllerState state;
    state.buttons = pads::PAD_A;
    state.thumbLX = 16384;
    SetPad(0, state);
    Step();
    EXPECT_EQ(Seen("face"), 1);
    EXPECT_NEAR(Seen("stick"), 0.5, 1e-3);
    UnplugPad(0);
    Step();
    EXPECT_EQ(Seen("face"), 0);
    EXPECT_EQ(Seen("stick"), 0);
}

TEST_F(Rig, TheLogHoldsEachDrawWithItsFrameAndArguments) {
    StartProbe();
    ClearCalls();
    Step(2);
    const std::vector<rig::LoggedCall> texts = CallsOf("draw_text");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].frame, 1);
    EXPECT_EQ(texts[1].frame, 2);
    EXPECT_EQ(texts[1].Arg(0), 10);
    EXPECT_EQ(texts[1].Arg(1), 20);
    EXPECT_EQ(texts[1].Text(2), "probe");
}

TEST_F(Rig, VariablesWrittenByTheTestAreWhatTheGameReads) {
    StartProbe();
    Set(Probe(), "x", 40.0);
    SetGlobal("deliveries", 7.0);
    Step();
    EXPECT_EQ(Seen("seenX"), 40);
    EXPECT_EQ(rig::Real(CallBuiltin("variable_global_get", qn::noone, qn::Value::String("deliveries")).value), 7);
    EXPECT_EQ(rig::Real(Global("deliveries")), 7);
}

TEST_F(Rig, UrlOpenReachesTheRecorderOnlyForAddressesThatPassTheCheck) {
    StartProbe();
    const rig::ScriptCall web = CallBuiltin("url_open", qn::noone, qn::Value::String("https://example.org/deliver"));
    EXPECT_EQ(web.error, "");
    CallBuiltin("url_open", qn::noone, qn::Value::String("file:///etc/passwd"));
    ASSERT_EQ(OpenedUrls().size(), 1u);
    EXPECT_EQ(OpenedUrls()[0], "https://example.org/deliver");
}

// -profiledump as the player gives it: the runner's phases, the events and the script the probe
// calls are named in the file, which is written once the interval has passed and again at game end.
// The compiled probe's built-in calls are no sections of their own: they count in their events'.
TEST_F(Rig, AProfileDumpNamesTheGamesEventsAndScriptsAtTheIntervalAndAtTheEnd) {
    const std::string dump = folder.Path() + "/profile.txt";
    rig::RigOptions options;
    options.frameMicroseconds = 250000;
    options.arguments = "-profiledump " + dump + " 1";
    StartProbe(options);
    qn::ScriptLink twice{"qnl_Script_rigProbeTwice"};
    struct Unset {
        ~Unset() { game_rig_probe::g_twice = nullptr; }
    } unset;
    game_rig_probe::g_twice = &twice;
    Step(5);  // 1 s after the first frame: not past the interval yet
    EXPECT_TRUE(ReadWholeFile(dump).empty());
    Step();
    const std::string atInterval = ReadWholeFile(dump);
    EXPECT_NE(atInterval.find("Frame Count:                   6\n"), std::string::npos) << atInterval;
    for (const char* name : {"[HandleStep]", "[DoAStep]", "[DrawRoom]", "qnl_Object_rigProbe_Step_0",
                             "qnl_Object_rigProbe_Draw_0", "qnl_Script_rigProbeTwice"})
        EXPECT_NE(atInterval.find(std::string(name) + " "), std::string::npos) << name << " in\n" << atInterval;
    for (const char* name : {"keyboard_check_pressed", "draw_text"})
        EXPECT_EQ(atInterval.find(std::string(name) + " "), std::string::npos) << name << " in\n" << atInterval;
    EXPECT_EQ(Seen("twice"), 42);
    Step(2);
    End();
    EXPECT_NE(ReadWholeFile(dump).find("Frame Count:                   8\n"), std::string::npos) << ReadWholeFile(dump);
    EXPECT_NE(output.find("Dumping profile data to " + dump + "\n"), std::string::npos);
}

}  // namespace game_rig_test
