// The audio object in the whole game, read from the log of the audio built-ins it calls: the
// music from the first step that sees a started day, on through the next day, stopped when the
// player is fired and in the menu; the listener on the car; M's mute and its fades.
#include "content/Game_Assets.h"
#include "tests/game/Delivery_Run_Fixture.h"

// Named: the game's own sources share this target's unity batches.
namespace delivery_run_audio_test {

using namespace delivery_run_fixture;

constexpr double DAY_STEPS = 5400;

class Audio : public RunRig {
protected:
    bool OpenAudio() { return Open({"draw_", "audio_"}); }
    bool OpenAudioRun() { return OpenRun({"draw_", "audio_"}); }
    size_t MusicStarts() const {
        size_t n = 0;
        for (const rig::LoggedCall& c : CallsOf("audio_play_sound")) n += c.Arg(0) == asset::sndMusic ? 1 : 0;
        return n;
    }
    size_t MusicStops() const {
        size_t n = 0;
        for (const rig::LoggedCall& c : CallsOf("audio_stop_sound")) n += c.Arg(0) == asset::sndMusic ? 1 : 0;
        return n;
    }
    bool MusicPlays() { return qn::Truth(CallBuiltin("audio_is_playing", qn::noone, asset::sndMusic).value); }
    static bool Muted() { return qn::Truth(Get(double(asset::objAudio), "muted")); }
    // The mute's fades, over 100 ms (the cars' engines fade their own sounds over a second).
    std::vector<rig::LoggedCall> MuteFades() const {
        std::vector<rig::LoggedCall> fades;
        for (const rig::LoggedCall& c : CallsOf("audio_sound_gain"))
            if (c.Arg(2) == 100) fades.push_back(c);
        return fades;
    }
    // The gains M asked for, in order.
    std::vector<double> Fades() const {
        std::vector<double> gains;
        for (const rig::LoggedCall& c : MuteFades()) gains.push_back(c.Arg(1));
        return gains;
    }
    void NextDayByTheDebugPath() {
        ASSERT_EQ(CallRun("StartNewLevel").error, "");
        Step();
    }
    void Fire() {
        SetRun("timer", DAY_STEPS + 1);
        Step(2);
        ASSERT_EQ(State(), FIRED);
    }
};

TEST_F(Audio, TheMusicStartsWithTheDayPlaysOnThroughTheNextAndStopsWhenThePlayerIsFired) {
    ASSERT_TRUE(OpenAudio()) << output;
    EXPECT_EQ(Count(asset::objAudio), 1);
    Press(VK_N);
    Press(VK_SPACE);
    Step(10);
    ASSERT_EQ(State(), WAITING_TO_START);
    EXPECT_EQ(MusicStarts(), 0u) << "silent while the day waits";
    StartDay();
    EXPECT_EQ(MusicStarts(), 0u) << "the audio object steps before the run enters DayStarted";
    Step();
    ASSERT_EQ(MusicStarts(), 1u);
    const rig::LoggedCall start = CallsOf("audio_play_sound").back();
    EXPECT_EQ(start.Arg(1), 1) << "priority 1";
    EXPECT_EQ(start.Arg(2), 1) << "looping";
    EXPECT_TRUE(MusicPlays());
    NextDayByTheDebugPath();
    ASSERT_EQ(State(), WAITING_TO_START);
    StartDay();
    Step(5);
    EXPECT_EQ(MusicStarts(), 1u) << "not restarted while it plays";
    EXPECT_TRUE(MusicPlays());
    Fire();
    Step();
    EXPECT_EQ(MusicStops(), 1u);
    EXPECT_FALSE(MusicPlays());
    Press(VK_SPACE);  // a new run
    Step();
    StartDay();
    Step();
    EXPECT_EQ(MusicStarts(), 2u) << "the next run's first day starts it again";
}

TEST_F(Audio, TheMenuRoomIsSilentWhateverPlayedBefore) {
    ASSERT_TRUE(OpenAudioRun()) << output;
    StartDay();
    Step();
    ASSERT_TRUE(MusicPlays());
    ClearCalls();
    // Back to the menu as after a run: the run is gone.
    CallBuiltin("instance_destroy", RunId());
    SetGlobal("Run", qn::noone);
    CallBuiltin("room_goto", qn::noone, double(asset::rmMenu));
    Step(2);
    ASSERT_EQ(CurrentRoomIndex, asset::rmMenu);
    EXPECT_FALSE(MusicPlays());
    EXPECT_EQ(MusicStops(), 1u);
    EXPECT_TRUE(CallsOf("audio_listener_set_position").empty()) << "no listener steps in the menu";
    EXPECT_TRUE(CallsOf("audio_listener_set_velocity").empty());
}

TEST_F(Audio, MTwiceFadesTheMusicOutAndInAndDoesNothingWithoutMusic) {
    ASSERT_TRUE(OpenAudio()) << output;
    Press(VK_M);
    EXPECT_FALSE(Muted()) << "no music in the menu";
    EXPECT_TRUE(Fades().empty());
    Press(VK_N);
    Press(VK_SPACE);
    Step();
    StartDay();
    Step();
    ASSERT_TRUE(MusicPlays());
    Press(VK_M);
    EXPECT_TRUE(Muted());
    Press(VK_M);
    EXPECT_FALSE(Muted());
    EXPECT_EQ(Fades(), (std::vector<double>{0, 1}));
    const double music = rig::Real(Get(double(asset::objAudio), "music"));
    for (const rig::LoggedCall& c : MuteFades()) EXPECT_EQ(c.Arg(0), music) << "the playing music";
}

TEST_F(Audio, ANewRunsMusicPlaysAtFullGainWhileMuteStaysOnUntilTheNextPress) {
    ASSERT_TRUE(OpenAudioRun()) << output;
    StartDay();
    Step();
    Press(VK_M);
    ASSERT_TRUE(Muted());
    Fire();
    Step();
    Press(VK_SPACE);
    Step();
    StartDay();
    Step();
    ASSERT_EQ(MusicStarts(), 2u);
    EXPECT_TRUE(Muted()) << "muted is kept across runs";
    EXPECT_EQ(Fades(), (std::vector<double>{0})) << "the new music is not faded";
    Press(VK_M);
    EXPECT_FALSE(Muted());
    Press(VK_M);
    EXPECT_TRUE(Muted());
    EXPECT_EQ(Fades(), (std::vector<double>{0, 1, 0}));
}

TEST_F(Audio, TheListenerRidesOnTheCarAndStandsStillWithoutOne) {
    ASSERT_TRUE(OpenAudioRun()) << output;
    ClearCalls();
    Step();
    const double car = Car();
    ASSERT_FALSE(CallsOf("audio_listener_set_position").empty());
    const rig::LoggedCall at = CallsOf("audio_listener_set_position").back();
    EXPECT_EQ(at.Arg(0), 0);
    EXPECT_EQ(at.Arg(3), 0);
    // The audio object steps before the physics moves the car: it heard the car where it was
    // after the last frame; a car at rest has not moved since.
    EXPECT_NEAR(at.Arg(1), Real(car, "x"), 1e-3);
    EXPECT_NEAR(at.Arg(2), Real(car, "y"), 1e-3);
    CallBuiltin("instance_destroy", car);
    ClearCalls();
    Step();
    EXPECT_TRUE(CallsOf("audio_listener_set_position").empty()) << "the listener keeps its place";
    const std::vector<rig::LoggedCall> still = CallsOf("audio_listener_set_velocity");
    ASSERT_EQ(still.size(), 1u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(still[0].Arg(i), 0);
}

}  // namespace delivery_run_audio_test
