// The game's mix as a player hears it: the null device without its thread, mixed by the test a
// frame's worth at a time (800 stereo frames at 48 kHz a step), as the device's thread would.
// Measured: the music alone (the track as the audio object plays it, over one whole loop, in the
// stacking room where nothing else sounds), one idling engine (the player's car waiting for day 1,
// heard from the car) and the whole mix of a level-6 day whose 18 enemy cars chase the player's car
// while it circles at full throttle, with the music, hits, wrecks and cut ropes, in four towns. The
// music must sit clearly above an idling engine and the whole mix must never reach full scale; the
// figures are printed. The levels are the sounds' volumes in content/game.manifest and the
// generated sounds' own (tools/gameart).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "content/Game_Assets.h"
#include "runner/audio/AL_Device.h"
#include "runner/audio/AL_Layer.h"
#include "tests/game/Delivery_Run_Fixture.h"
#include "tests/support/Test_Sanitizers.h"

// Named: the game's own sources share this target's unity batches.
namespace delivery_mix_test {

using namespace delivery_run_fixture;

constexpr int32_t VK_W = 87, VK_D = 68;
constexpr double MUSIC_PRIORITY = 1;
constexpr int32_t FRAMES_A_STEP = 800;  // 48000 Hz at 60 steps a second
constexpr int32_t MUSIC_LOOP_STEPS = 16 * 60, SETTLE_STEPS = 120, ENGINE_STEPS = 240, CHASE_STEPS = 1200;
constexpr int32_t DAY = 6, DAY_ENEMIES = 18;
constexpr double MUSIC_OVER_ENGINE = 1.5;

// What a stretch of the mix held, both channels.
struct Level {
    double sumOfSquares = 0;
    int64_t samples = 0, fullScale = 0;
    int32_t peak = 0;
    double Rms() const { return samples > 0 ? std::sqrt(sumOfSquares / double(samples)) : 0; }
    double FullScaleShare() const { return samples > 0 ? double(fullScale) / double(samples) : 0; }
};

class Mix : public NullAudioRunRig {
protected:

    // Steps, each followed by its share of the mix; what was mixed is measured into *level when
    // one is given.
    void StepAndMix(int32_t steps, Level* level = nullptr) {
        std::vector<int16_t> block(size_t(FRAMES_A_STEP) * 2);
        for (int32_t i = 0; i < steps; ++i) {
            Step();
            ALCcontext* context = alcGetCurrentContext();
            ASSERT_NE(context, nullptr) << "no audio context";
            Mixer_Mix(context->device, block.data(), FRAMES_A_STEP, true);
            Mixer_AdvanceSources(context->device, FRAMES_A_STEP);
            if (level == nullptr) continue;
            for (int16_t s : block) {
                level->sumOfSquares += (double(s) / 32768) * (double(s) / 32768);
                level->peak = std::max(level->peak, std::abs(int32_t(s)));
                level->fullScale += s == 32767 || s == -32768 ? 1 : 0;
            }
            level->samples += int64_t(block.size());
        }
    }
    int32_t EnemyCars() { return Count(asset::objCarEnemyLight) + Count(asset::objCarEnemyHeavy) + Count(asset::objCarEnemyScissors); }
};

TEST_F(Mix, TheMusicSitsClearlyAboveAnIdlingEngine) {
    Level music, engine;
    ASSERT_TRUE(Open({})) << output;
    ASSERT_EQ(CallBuiltin("room_goto", qn::noone, double(asset::rmStackTest)).error, "");
    StepAndMix(1);
    ASSERT_EQ(CallBuiltin("audio_play_sound", qn::noone, double(asset::sndMusic), MUSIC_PRIORITY, true).error, "");
    StepAndMix(MUSIC_LOOP_STEPS, &music);
    End();

    ASSERT_TRUE(OpenRun({})) << output;
    StepAndMix(SETTLE_STEPS);  // the engine's gain moves to its idle value over a second
    ASSERT_EQ(State(), WAITING_TO_START);
    StepAndMix(ENGINE_STEPS, &engine);
    std::fprintf(stderr, "music alone RMS %.4f, peak %.4f; one idling engine RMS %.4f: the music %.2f times the engine\n",
                 music.Rms(), music.peak / 32768.0, engine.Rms(), music.Rms() / engine.Rms());
    EXPECT_GE(music.Rms(), MUSIC_OVER_ENGINE * engine.Rms()) << "the music does not sit above an idling engine";
    EXPECT_EQ(music.fullScale, 0);
}

class MixChase : public Mix, public testing::WithParamInterface<uint32_t> {};

TEST_P(MixChase, ALevelSixDayWithEveryEngineRunningNeverReachesFullScale) {
    Level chase;
    UseSeed(GetParam());
    ASSERT_TRUE(OpenRun({})) << output;
    SetRun("currentLevelNumber", DAY - 1);
    ASSERT_EQ(CallRun("StartNewLevel").error, "");
    for (int32_t i = 0; i < 10 && !(State() == WAITING_TO_START && RunReal("currentLevelNumber") == DAY); ++i)
        StepAndMix(1);
    ASSERT_EQ(RunReal("currentLevelNumber"), DAY);
    StartDay();
    DriveToFirstPackage();
    for (int32_t i = 0; i < 3 && State() != DELIVERING; ++i) StepAndMix(1);
    ASSERT_EQ(State(), DELIVERING);
    StepAndMix(1);
    ASSERT_EQ(EnemyCars(), DAY_ENEMIES) << "every enemy of the day is out";
    KeyDown(VK_W);
    KeyDown(VK_D);
    StepAndMix(CHASE_STEPS, &chase);
    KeyUp(VK_W);
    KeyUp(VK_D);
    std::fprintf(stderr, "town %u: level-6 chase (%d of %d enemy cars left) RMS %.4f, peak %.4f, %lld of %lld samples "
                 "at full scale\n", GetParam(), EnemyCars(), DAY_ENEMIES, chase.Rms(), chase.peak / 32768.0,
                 static_cast<long long>(chase.fullScale), static_cast<long long>(chase.samples));
    EXPECT_EQ(chase.fullScale, 0) << "the mix reached full scale";
}

// Under a sanitizer one town: the others mix the same voices through the same code.
INSTANTIATE_TEST_SUITE_P(FourTowns, MixChase, testing::Range(1u, SANITIZED_BUILD ? 2u : 5u));

}  // namespace delivery_mix_test
