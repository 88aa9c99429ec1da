// A whole run of the game, replayed from the runner's input recording: from the menu (N, then
// SPACE), day 1 driven and delivered, day 2 started and left to run out, the player fired and the
// final screen. The game's clock and seed are the rig's, so the same keys must give the same
// frames: every frame's state goes into the running checksum compared once a second with the one
// the recording was made with, and the final score too, so a change of the game that changes the
// run fails in its first differing second (Delivery_Replay_Fixture.h).
//
// The recording (tests/game/recordings/whole_run.rec, the runner's compressed keyboard recording)
// and its checksums (whole_run.sums) are made by this test itself with QN_RECORD_WHOLE_RUN=1
// (scripts/record_run.sh): the person-like pilot of Delivery_Pilot.h plays day 1 from what the game
// shows, and the runner's recorder keeps the keys of every frame.
#include "tests/game/Delivery_Replay_Fixture.h"

// Named: the game's own sources share this target's unity batches.
namespace delivery_whole_run_test {

using namespace delivery_replay_fixture;

constexpr int32_t PILOT_LOOKS_EVERY = 15;  // a quarter of a second
constexpr int32_t DAY_TWO_LIMIT = 5600, FIRED_FRAMES = 120, WAIT_LIMIT = 10;
const char* const RECORDING = "whole_run.rec";
const char* const SUMS = "whole_run.sums";

class WholeRun : public ReplayRig {
protected:
    // The run the recording holds, played by the pilot.
    void PlayTheRun() {
        PressKey(VK_N);
        PressKey(VK_SPACE);
        ASSERT_TRUE(FramesUntil(WAITING_TO_START, WAIT_LIMIT)) << "day 1 did not wait for its start";
        PressKey(VK_SPACE);
        Pilot pilot(PILOT_LOOKS_EVERY);
        PilotTheDay(pilot);
        ASSERT_EQ(State(), DAY_COMPLETE) << "the pilot did not deliver day 1";
        Advance();  // the press that ends a day counts from the step after it
        PressKey(VK_SPACE);
        ASSERT_TRUE(FramesUntil(WAITING_TO_START, WAIT_LIMIT)) << "day 2 did not wait for its start";
        PressKey(VK_SPACE);
        ASSERT_TRUE(FramesUntil(FIRED, DAY_TWO_LIMIT)) << "day 2 did not run out";
        for (int32_t i = 0; i < FIRED_FRAMES; ++i) Advance();
    }
};

TEST_F(WholeRun, TheRecordedRunReplaysFrameForFrame) {
    ASSERT_TRUE(Open({})) << output;
    if (Recording()) GTEST_SKIP() << RecordTheRun(RECORDING, SUMS, [this] { PlayTheRun(); });
    Sums stored;
    ASSERT_NO_FATAL_FAILURE(Replay(RECORDING, SUMS, &stored));
    EXPECT_EQ(State(), FIRED);
    EXPECT_EQ(RunReal("currentLevelNumber"), 2);
    EXPECT_EQ(RunReal("runScore"), stored.finalScore);
    EXPECT_GT(stored.finalScore, 0) << "day 1's deliveries were paid";
}

}  // namespace delivery_whole_run_test
