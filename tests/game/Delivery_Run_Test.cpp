// The run controller in the whole game: a run started from the menu, its day started by any of the
// start presses, the first pick-up bringing the enemies in, deliveries into the homes' areas, the
// day's end complete or with the player fired (and the score posted), and a new run after that;
// the deadline's boundary and one state entered per step.
#include "content/Game_Assets.h"
#include "tests/game/Delivery_Run_Fixture.h"

// Named: the game's own sources share this target's unity batches.
namespace delivery_run_test {

using namespace delivery_run_fixture;

// The length of a day in steps of the run's timer, which the first test checks against
// deliveryTime. Later tests place the timer around it: 5399 is the last value in time for a home,
// 5400 is the deadline itself.
constexpr double DAY_STEPS = 5400;

class Run : public RunRig {};

TEST_F(Run, TheMenusStartPressBeginsARunWaitingOnDayOneInTheGameRoom) {
    ASSERT_TRUE(Open()) << output;
    EXPECT_EQ(RunId(), qn::noone) << "no run before the menu starts one";
    Press(VK_N);
    EXPECT_EQ(RunId(), qn::noone) << "no run before the start press";
    Press(VK_SPACE);
    Step();
    EXPECT_EQ(CurrentRoomIndex, asset::rmGame);
    EXPECT_EQ(State(), WAITING_TO_START);
    EXPECT_EQ(RunReal("currentLevelNumber"), 1);
    EXPECT_EQ(RunReal("timer"), 0);
    EXPECT_EQ(RunReal("deliveryTime"), DAY_STEPS);
    EXPECT_EQ(RunReal("runScore"), 0);
    EXPECT_EQ(Count(asset::objRun), 1);
    EXPECT_EQ(Count(asset::objPlayer), 1);
    EXPECT_EQ(Count(asset::objCarPlayer), 1);
    EXPECT_GE(Count(asset::objHome), 1) << "day 1's town";
    EXPECT_EQ(Count(asset::objHome), Count(asset::objPackage)) << "a package for every order";
    Step(5);
    EXPECT_EQ(State(), WAITING_TO_START) << "the day waits for the player";
    EXPECT_EQ(RunReal("timer"), 0);
}

TEST_F(Run, SpaceAndThePadsFaceAndStartButtonsEachStartTheDay) {
    // A zero marks the device a case does not use: key 0 sends it through the pad branch, and the
    // SPACE case has no button.
    const struct {
        const char* name;
        int32_t key;
        uint16_t button;
    } cases[] = {{"SPACE", VK_SPACE, 0}, {"pad A", 0, pads::PAD_A}, {"pad Start", 0, pads::PAD_START}};
    ASSERT_TRUE(OpenRun()) << output;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh run for each case brings the day back to waiting, so one opened game serves all
        // three presses.
        ASSERT_TRUE(CallGlobal("StartNewRun", qn::noone).error.empty());
        Step();
        ASSERT_EQ(State(), WAITING_TO_START);
        if (c.key != 0) {
            Press(c.key);
        } else {
            // The pad appears with its button already down and is unplugged after one step, so
            // that nothing is still held when the next case waits for its own press.
            pads::ControllerState pad;
            pad.buttons = c.button;
            SetPad(0, pad);
            Step();
            UnplugPad(0);
        }
        EXPECT_EQ(State(), DAY_STARTED);
        EXPECT_EQ(RunReal("timer"), 0) << "the timer counts from the next step";
        Step();
        EXPECT_EQ(RunReal("timer"), 1);
        EXPECT_EQ(RunReal("currentLevelNumber"), 1);
    }
}

TEST_F(Run, TheStartPressDoesNothingWhileTheDayIsDriven) {
    ASSERT_TRUE(OpenRun()) << output;
    StartDay();
    // SPACE is tried in both states of a driven day: here before the first pick-up, below while
    // delivering.
    Press(VK_SPACE);
    EXPECT_EQ(State(), DAY_STARTED);
    DriveToFirstPackage();
    Step(2);
    ASSERT_EQ(State(), DELIVERING);
    // Read just before the press, because Press runs a frame of its own. The timer must then be
    // exactly one higher: the day neither restarted nor stood still.
    const double timer = RunReal("timer");
    Press(VK_SPACE);
    EXPECT_EQ(State(), DELIVERING);
    EXPECT_EQ(RunReal("timer"), timer + 1);
    EXPECT_EQ(RunReal("currentLevelNumber"), 1);
}

// Day 3 has enemies queued (day 1 has none): the debug path, StartNewLevel, moves the run on.
TEST_F(Run, TheFirstPickUpEntersDeliveriesAndCallsEverySpawnCallbackOnce) {
    ASSERT_TRUE(OpenRun()) << output;
    SetRun("currentLevelNumber", 2);
    ASSERT_TRUE(CallGlobal("StartNewRun", qn::noone).error.empty());  // a fresh run ...
    Step();
    // StartNewLevel adds one to the day number, so 2 has to be in the new run before the call for
    // it to arrive at day 3.
    SetRun("currentLevelNumber", 2);  // ... sent on to day 3
    ASSERT_EQ(CallRun("StartNewLevel").error, "");
    Step();
    ASSERT_EQ(RunReal("currentLevelNumber"), 3);
    // Counted before the day starts, since entering deliveries empties the queue and the number
    // could no longer be read from it.
    const int32_t queued = qn::ArrayLength(Get(Global("Run"), "spawnCallbacks"));
    ASSERT_GT(queued, 0) << "day 3 queues enemies";
    StartDay();
    Step(10);
    EXPECT_EQ(State(), DAY_STARTED);
    EXPECT_EQ(Enemies(), 0) << "no enemy before the first pick-up";
    DriveToFirstPackage();
    Step();
    // The state can follow the pick-up by a step. Stepping again only when needed keeps the count
    // close to the frame that spawns the enemies, so the 30 steps further down can show a second
    // round of spawning.
    if (State() != DELIVERING) Step();
    ASSERT_EQ(State(), DELIVERING);
    EXPECT_EQ(Enemies(), queued) << "one enemy per callback";
    EXPECT_EQ(qn::ArrayLength(Get(Global("Run"), "spawnCallbacks")), 0);
    Step(30);
    EXPECT_EQ(Enemies(), queued) << "the callbacks run once";
}

TEST_F(Run, DeliveringEveryOrderCompletesTheDayAndTheNextDayCarriesTheMoney) {
    ASSERT_TRUE(OpenDelivering()) << output;
    const std::vector<double> homes = All(asset::objHome);
    ASSERT_EQ(homes.size(), 1u) << "day 1 has one order";
    Step();
    const double tail = Tail();
    ASSERT_NE(tail, qn::noone);
    TowIntoArea(homes[0], tail);
    // The run has already ticked when the home takes the package. This step therefore marks the
    // order, pays $1 and releases the package, and only the next one can complete the day.
    Step();
    EXPECT_TRUE(qn::Truth(Get(homes[0], "delivered")));
    EXPECT_EQ(RunReal("runScore"), 1);
    EXPECT_TRUE(qn::Truth(Get(tail, "isReleased")));
    EXPECT_EQ(State(), DELIVERING) << "the run sees the delivery at its next step";
    // The key goes down in the very step that completes the day. If that press also counted for
    // the new state, the day-complete screen would be skipped; it takes the separate press further
    // down to leave it.
    KeyDown(VK_SPACE);  // held into the step that completes the day
    Step();
    EXPECT_EQ(State(), DAY_COMPLETE);
    const int64_t frame = Frame();
    EXPECT_TRUE(TextDrawn("Day complete!", frame));
    EXPECT_TRUE(TextDrawn("You earned $1 today.", frame));
    EXPECT_TRUE(TextDrawn("$ 1", frame));
    KeyUp(VK_SPACE);
    Step();
    EXPECT_EQ(State(), DAY_COMPLETE) << "a press in the step that ended the day does not leave it";
    const double timer = RunReal("timer");
    Step(10);
    EXPECT_EQ(RunReal("timer"), timer) << "the timer stops with the day";
    Press(VK_SPACE);
    Step();
    EXPECT_EQ(State(), WAITING_TO_START);
    EXPECT_EQ(RunReal("currentLevelNumber"), 2);
    EXPECT_EQ(RunReal("runScore"), 1);
    // The money carries over and also becomes the new day's starting mark, while the timer goes
    // back to 0.
    EXPECT_EQ(RunReal("runScoreAtStartOfCurrentLevel"), 1);
    EXPECT_EQ(RunReal("timer"), 0);
    EXPECT_EQ(Count(asset::objPlayer), 1);
    EXPECT_EQ(Count(asset::objCarPlayer), 1);
}

TEST_F(Run, RunningOutOfTimeFiresThePlayerPostsTheScoreAndTheNextPressStartsANewRun) {
    ASSERT_TRUE(OpenDelivering()) << output;
    // With true, the recorder calls the callback it is given inside the submit call itself, so the
    // leaderboard is already there in the step that fires the player. It has to be installed
    // before that step, as the score is posted only once.
    RecordScoreSubmissions(true);
    const double firstRun = RunId(), firstPlayer = RunReal("player");
    SetRun("runScore", 12);
    // From 5399 the first step brings the timer to 5400, and the player is still delivering after
    // the second. Only the third step fires, so reaching the deadline's value is not yet being
    // late for the run.
    SetRun("timer", DAY_STEPS - 1);
    Step(2);
    EXPECT_EQ(State(), DELIVERING) << "at timer = deliveryTime the order is not late yet";
    EXPECT_TRUE(Recorded().empty());
    Step();
    ASSERT_EQ(State(), FIRED);
    ASSERT_EQ(Recorded().size(), 1u);
    // The recorder keeps arguments by position: the first is the money, the second the callback,
    // which counts as callable and has 0 as its number.
    EXPECT_EQ(Recorded()[0].numbers[0], 12) << "the run's money is posted";
    EXPECT_TRUE(Recorded()[0].callable.at(1)) << "with onPosted";
    EXPECT_EQ(Count(asset::objHighscores), 1) << "a post that succeeds shows the leaderboard";
    const int64_t frame = Frame();
    for (const char* text : {"YOU'RE FIRED!", "Failed to deliver all orders!", "Total score:", "$12", "$ 12"})
        EXPECT_TRUE(TextDrawn(text, frame)) << text;
    Step(5);
    EXPECT_EQ(Recorded().size(), 1u) << "posted once";
    Press(VK_SPACE);
    const double secondRun = RunId();
    EXPECT_NE(secondRun, firstRun);
    Step();
    EXPECT_EQ(CurrentRoomIndex, asset::rmGame);
    EXPECT_EQ(State(), WAITING_TO_START);
    EXPECT_EQ(RunReal("currentLevelNumber"), 1);
    EXPECT_EQ(RunReal("runScore"), 0);
    EXPECT_EQ(Count(asset::objRun), 1);
    EXPECT_EQ(Count(asset::objPlayer), 1) << "the old run's player went with it";
    EXPECT_NE(RunReal("player"), firstPlayer);
    EXPECT_EQ(Count(asset::objCarPlayer), 1);
}

TEST_F(Run, AFiredPlayerWhoIsNotSignedInPostsNothingAndStillStartsANewRun) {
    ASSERT_TRUE(OpenDelivering()) << output;
    // Already past the deadline, so two steps are enough to fire. No recorder is installed in this
    // test; the missing highscore screen is the sign that no post succeeded.
    SetRun("timer", DAY_STEPS + 1);
    Step(2);
    ASSERT_EQ(State(), FIRED);
    EXPECT_EQ(Count(asset::objHighscores), 0);
    Step();
    Press(VK_SPACE);
    Step();
    EXPECT_EQ(State(), WAITING_TO_START);
    EXPECT_EQ(RunReal("currentLevelNumber"), 1);
}

// The post's reply comes through the network, possibly once the player has started a new run: the
// callback of the run that is gone still shows the leaderboard.
TEST_F(Run, AScorePostAnsweredAfterANewRunBeganStillShowsTheLeaderboard) {
    ASSERT_TRUE(OpenDelivering()) << output;
    // With false, the recorder only stores the callback in rigRunLastCallback and leaves it
    // uncalled, so the test can choose when the reply arrives.
    RecordScoreSubmissions(false);
    SetRun("timer", DAY_STEPS + 1);
    Step(2);
    ASSERT_EQ(State(), FIRED);
    ASSERT_EQ(Recorded().size(), 1u);
    Step();
    Press(VK_SPACE);
    Step();
    ASSERT_EQ(State(), WAITING_TO_START);
    // The late reply: the run that made this callback has been replaced by now, so an empty error
    // shows that it works without that run.
    EXPECT_EQ(CallGlobal("rigRunLastCallback", qn::noone).error, "");
    EXPECT_EQ(Count(asset::objHighscores), 1);
    Step();
    EXPECT_EQ(State(), WAITING_TO_START) << "the new run goes on";
}

// The run ticks before the homes step: a package placed in the area before a step that ends at
// timer t meets the home's test at t.
TEST_F(Run, APackageReachingTheAreaAtTheDeadlineIsNotTaken) {
    const struct {
        double timerSeen;
        bool taken;
    } cases[] = {{DAY_STEPS - 1, true}, {DAY_STEPS, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timerSeen);
        ASSERT_TRUE(OpenDelivering()) << output;
        Step();
        const double home = All(asset::objHome).front(), tail = Tail();
        ASSERT_NE(tail, qn::noone);
        // One below the value wanted, because the run ticks before the home looks. 5398 becomes
        // 5399 and the package is taken; 5399 becomes 5400 and it is refused, although the run
        // itself does not fire at 5400.
        SetRun("timer", c.timerSeen - 1);
        TowIntoArea(home, tail);
        Step();
        EXPECT_EQ(RunReal("timer"), c.timerSeen);
        EXPECT_EQ(qn::Truth(Get(home, "delivered")), c.taken);
        EXPECT_EQ(RunReal("runScore"), c.taken ? 1 : 0);
        // Two steps cover both endings: a taken package completes the day in the first and the
        // state stays there, while a refused one leads to the firing only in the second.
        Step(2);
        EXPECT_EQ(State(), c.taken ? DAY_COMPLETE : FIRED);
        // Closes this case's game, since the loop opens a new one for each case and the first
        // leaves its day complete.
        End();
    }
}

// Without homes every order is finished at once: each step enters one state only.
TEST_F(Run, AtMostOneStateIsEnteredPerStep) {
    ASSERT_TRUE(OpenRun()) << output;
    for (double home : All(asset::objHome)) CallBuiltin("instance_destroy", home);
    Step();
    // SPACE stays down over the next three steps. Only its first step is a press: it starts the
    // day, but must neither carry the run through two states at once nor leave the completed day.
    KeyDown(VK_SPACE);
    Step();
    EXPECT_EQ(State(), DAY_STARTED) << "not on to DayComplete in the same step";
    Step();
    EXPECT_EQ(State(), DAY_COMPLETE) << "the first step of the day ends it";
    // Exactly one tick: the day started in one step with the timer at 0 and ended in the next.
    EXPECT_EQ(RunReal("timer"), 1);
    Step();
    EXPECT_EQ(State(), DAY_COMPLETE) << "the held key is no new press";
    // The key has to be seen up for a step before it can count as pressed again.
    KeyUp(VK_SPACE);
    Step();
    Press(VK_SPACE);
    Step();
    EXPECT_EQ(State(), WAITING_TO_START);
    EXPECT_EQ(RunReal("currentLevelNumber"), 2);
}

}  // namespace delivery_run_test
