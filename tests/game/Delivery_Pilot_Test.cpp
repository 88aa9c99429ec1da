// The game played by a person-like pilot (Delivery_Pilot.h) from the menu: holding W, holding A or
// D while the way ahead lies more than 25 degrees off the car's heading and looking again only
// every quarter second (or every 0.15 s), it delivers every order of days 1 and 2 before the day's
// deadline, in the towns of ten seeds. A car that spins under a held key, or drifts too far to be
// aimed, fails it.
#include <cmath>
#include <string>

#include "content/Game_Assets.h"
#include "tests/game/Delivery_Pilot_Fixture.h"
#include "tests/support/Test_Sanitizers.h"

// Named: the game's own sources share this target's unity batches.
namespace delivery_pilot_test {

using namespace delivery_pilot_fixture;

struct PilotCase {
    int32_t lookEvery;  // frames between two looks
    uint32_t seed;
};

class PersonLikePilot : public PilotRig, public testing::WithParamInterface<PilotCase> {
protected:
    // A day driven from its start press until it is complete, the player is fired or its deadline
    // is well past.
    void DriveADay(int32_t day) {
        ASSERT_EQ(State(), WAITING_TO_START) << "day " << day;
        StartDay();
        Pilot pilot(GetParam().lookEvery);
        for (int32_t i = 0; i < DAY_FRAMES + 60 && State() != DAY_COMPLETE && State() != FIRED; ++i) {
            PilotKeys(pilot, Frame());
            Step();
        }
        ReleaseDrivingKeys();
        if (State() == DAY_COMPLETE) return;
        int32_t waiting = 0;
        for (double home : All(asset::objHome)) waiting += !qn::Truth(Get(home, "delivered"));
        const Scene scene = SceneNow();
        FAIL() << "day " << day << ": " << waiting << " of " << All(asset::objHome).size()
               << " orders not delivered by frame " << RunReal("timer") << "; the car ended at " << scene.car.x << ","
               << scene.car.y << " at " << Real(Car(), "phy_speed") << " px/step, "
               << Room(scene, scene.car.x, scene.car.y) << " px from a wall and "
               << std::hypot(scene.target.x - scene.car.x, scene.target.y - scene.car.y)
               << " px from where it was going" << (scene.towing ? ", towing" : "")
               << " (QN_PILOT_TRACE=1 shows the pilot's looks)";
    }
};

TEST_P(PersonLikePilot, DeliversEveryOrderOfDaysOneAndTwo) {
    // Twenty whole days of game code that the whole-run replay already runs under the sanitizers:
    // here they would only run past the suite's time limit.
    if (SANITIZED_BUILD) GTEST_SKIP() << "the pilot's days run in the release build";
    UseSeed(GetParam().seed);
    ASSERT_TRUE(OpenRun({})) << output;  // nothing drawn is kept
    ASSERT_NO_FATAL_FAILURE(DriveADay(1));
    Step();  // the press that ends a day counts from the step after it
    Press(VK_SPACE);
    for (int32_t i = 0; i < 10 && State() != WAITING_TO_START; ++i) Step();
    ASSERT_NO_FATAL_FAILURE(DriveADay(2));
}

std::vector<PilotCase> Cases() {
    std::vector<PilotCase> cases;
    for (int32_t lookEvery : {15, 9})
        for (uint32_t seed = 1; seed <= 10; ++seed) cases.push_back({lookEvery, seed});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(TenTowns, PersonLikePilot, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<PilotCase>& info) {
                             return "Look" + std::to_string(info.param.lookEvery) + "Seed" +
                                    std::to_string(info.param.seed);
                         });

}  // namespace delivery_pilot_test
