// The enemies of a day hunt the player's car: on day 3, from the moment the first package is on
// the car and the enemies come out, the enemy cars close in on the car, and a light car reaches
// it within 10 s, in the towns of ten seeds. The player's car waits where it picked the package up.
// And the scissors car at the chain's end: a package whose rope would cross its hitbox is not
// taken, so a level-6 day in the town where the scissors car rides on the player's car's tail
// (seed 6) has no pick-up cut again at once.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "content/Game_Assets.h"
#include "tests/game/Delivery_Run_Fixture.h"

// Named: the game's own sources share this target's unity batches.
namespace delivery_chase_test {

using namespace delivery_run_fixture;

constexpr int32_t CHASE_FRAMES = 240;  // 4 s
constexpr int32_t REACH_FRAMES = 600;  // 10 s for a light car to reach the car
constexpr int32_t DAY = 3;

class Chase : public RunRig, public testing::WithParamInterface<uint32_t> {
protected:
    std::vector<double> EnemyCars() {
        std::vector<double> cars;
        for (int32_t kind : {asset::objCarEnemyLight, asset::objCarEnemyHeavy, asset::objCarEnemyScissors})
            for (double c : All(kind)) cars.push_back(c);
        return cars;
    }
    double MeanDistance(const std::vector<double>& cars) {
        const double car = Car();
        double sum = 0;
        int32_t n = 0;
        for (double e : cars) {
            if (!qn::Truth(CallBuiltin("instance_exists", qn::noone, e).value)) continue;
            sum += std::hypot(Real(e, "x") - Real(car, "x"), Real(e, "y") - Real(car, "y"));
            ++n;
        }
        return n > 0 ? sum / n : 0;
    }
    bool LightCarTouches() {
        const double car = Car();
        return qn::Truth(
            CallBuiltin("place_meeting", car, Get(car, "x"), Get(car, "y"), double(asset::objCarEnemyLight)).value);
    }
};

TEST_P(Chase, TheEnemyCarsCloseInOnThePlayersCarAndALightCarReachesIt) {
    UseSeed(GetParam());
    ASSERT_TRUE(OpenRun({})) << output;
    SetRun("currentLevelNumber", DAY - 1);
    ASSERT_EQ(CallRun("StartNewLevel").error, "");
    for (int32_t i = 0; i < 10 && !(State() == WAITING_TO_START && RunReal("currentLevelNumber") == DAY); ++i) Step();
    ASSERT_EQ(RunReal("currentLevelNumber"), DAY);
    StartDay();
    DriveToFirstPackage();
    for (int32_t i = 0; i < 3 && State() != DELIVERING; ++i) Step();
    ASSERT_EQ(State(), DELIVERING);
    const std::vector<double> cars = EnemyCars();
    ASSERT_FALSE(cars.empty());
    ASSERT_GT(Count(asset::objCarEnemyLight), 0);
    const double before = MeanDistance(cars);
    bool touched = false;
    for (int32_t i = 0; i < CHASE_FRAMES; ++i) {
        Step();
        touched |= LightCarTouches();
    }
    const double after = MeanDistance(cars);
    for (int32_t i = CHASE_FRAMES; i < REACH_FRAMES && !touched; ++i) {
        Step();
        touched |= LightCarTouches();
    }
    std::fprintf(stderr, "seed %u: %zu enemy cars, mean distance %.0f -> %.0f px in 4 s (%.0f %%), a light car %s\n",
                 GetParam(), cars.size(), before, after, 100 * (1 - after / before),
                 touched ? "touched the car" : "did not touch the car");
    EXPECT_LE(after, before * 2 / 3) << "the enemy cars did not close in";
    EXPECT_TRUE(touched) << "no light car reached the player's car";
}

INSTANTIATE_TEST_SUITE_P(TenTowns, Chase, testing::Range(1u, 11u));

constexpr int32_t VK_W = 87, VK_D = 68;

// On the null audio device without its thread, as the mix is measured (the fault was heard there).
class Scissors : public NullAudioRunRig {
protected:
    // The day of that number under way, its first package on the car; sounds played are logged.
    bool OpenDelivering(int32_t day) {
        if (!OpenRun({"audio_play_sound"})) return false;
        SetRun("currentLevelNumber", day - 1);
        if (CallRun("StartNewLevel").error != "") return false;
        for (int32_t i = 0; i < 10 && !(State() == WAITING_TO_START && RunReal("currentLevelNumber") == day); ++i)
            Step();
        StartDay();
        DriveToFirstPackage();
        for (int32_t i = 0; i < 3 && State() != DELIVERING; ++i) Step();
        return State() == DELIVERING;
    }
    // The frames in which the sound played, in order.
    std::vector<int64_t> FramesOf(int32_t sound) const {
        std::vector<int64_t> frames;
        for (const rig::LoggedCall& c : CallsOf("audio_play_sound"))
            if (c.Arg(0) == sound) frames.push_back(c.frame);
        return frames;
    }
};

TEST_F(Scissors, APackageWhoseRopeWouldCrossAHitboxIsLeftWhereItLies) {
    ASSERT_TRUE(OpenRun({"audio_play_sound"})) << output;
    StartDay();
    const double package = All(asset::objPackage).front();
    Place(Car(), Real(package, "x") + 12, Real(package, "y"));
    Set(Car(), "phy_rotation", 0.0);  // facing right: the rope would run back from the car's rear to the package
    const double hitbox = rig::Real(CallBuiltin("instance_create_depth", qn::noone, Real(package, "x") + 6,
                                                Real(package, "y"), 0.0, double(asset::objScissorHitbox)).value);
    for (int32_t i = 0; i < 5; ++i) Step();
    EXPECT_EQ(Real(Car(), "connectedEntity"), qn::noone) << "the package was taken across the hitbox";
    EXPECT_TRUE(qn::Truth(Get(package, "canBeRetrieved")));
    EXPECT_TRUE(FramesOf(asset::sndPackage).empty());
    EXPECT_TRUE(FramesOf(asset::sndRopeCut).empty());

    ASSERT_EQ(CallBuiltin("instance_destroy", hitbox).error, "");
    Step();
    EXPECT_EQ(Real(Car(), "connectedEntity"), package) << "the package was not taken once the hitbox had gone";
    EXPECT_EQ(FramesOf(asset::sndPackage).size(), 1u);
}

TEST_F(Scissors, ALevelSixDayWithTheScissorsCarOnTheCarsTailCutsNoPickUpAtOnce) {
    constexpr int32_t DAY_SIX = 6, CIRCLING_FRAMES = 1200, AT_ONCE = 2;
    UseSeed(6);
    ASSERT_TRUE(OpenDelivering(DAY_SIX)) << output;
    Step();  // every enemy of the day out
    ASSERT_GT(Count(asset::objCarEnemyScissors), 0);
    ClearCalls();
    KeyDown(VK_W);  // full throttle, turning right: the car circles and the scissors car rides behind it
    KeyDown(VK_D);
    for (int32_t i = 0; i < CIRCLING_FRAMES; ++i) Step();
    KeyUp(VK_W);
    KeyUp(VK_D);
    const std::vector<int64_t> picks = FramesOf(asset::sndPackage), cuts = FramesOf(asset::sndRopeCut);
    int32_t cutAtOnce = 0;
    for (int64_t pick : picks)
        cutAtOnce += int32_t(std::count_if(cuts.begin(), cuts.end(),
                                           [&](int64_t cut) { return cut >= pick && cut <= pick + AT_ONCE; }));
    std::fprintf(stderr, "town 6, day 6: %zu pick-ups and %zu cuts in 20 s, %d cuts within %d frames of a pick-up\n",
                 picks.size(), cuts.size(), cutAtOnce, AT_ONCE);
    EXPECT_EQ(cutAtOnce, 0) << "a package was taken and cut again at once";
    EXPECT_LE(cuts.size(), 8u) << "the scissors car cut on and on";
}

}  // namespace delivery_chase_test
