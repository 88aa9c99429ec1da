// The enemies of a day hunt the player's car: on day 3, from the moment the first package is on
// the car and the enemies come out, the enemy cars close in on the car, and a light car reaches
// it within 10 s, in the towns of ten seeds. The player's car waits where it picked the package up.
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

}  // namespace delivery_chase_test
