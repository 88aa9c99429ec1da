// The sync-test session in a writer-made game: every frame runs twice and the two states must
// agree. A deterministic game (whose steps draw from the session's random state and read every
// player's input, one of them random) runs 600 frames without a mismatch; a variable fed from
// outside the game's state is reported at the frame it first differs, with what differs.
#include <algorithm>
#include <cstring>
#include <string>

#include "runner/rollback/session/Rollback_Session.h"
#include "runner/rollback/backends/Rollback_SyncTest.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "tests/rig/Game_Rig.h"
#include "tests/rollback/Rollback_Engine_TestSupport.h"

// racer Step:  in = rollback_get_input(); pos += in.d - in.a;
// crowd Create: laps = 0; drift = 0;
// crowd Step:  laps += 1; drift += random(2) - 1;
//              if (rollback_current_frame == leak_frame) wobble = outside_counter();
namespace rollback_synctest_game {
// These macros supply the builtin_, bvar_ and var_ names that the event functions below pass to
// the runtime.
QN_BUILTIN(rollback_get_input);
QN_BUILTIN(random);
QN_BUILTIN_VARIABLE(rollback_current_frame);
QN_VARIABLE(a);
QN_VARIABLE(d);
QN_VARIABLE(pos);
QN_VARIABLE(laps);
QN_VARIABLE(drift);
QN_VARIABLE(wobble);

// Counters and a switch that live in the test program and not in an instance, so loading a saved
// frame does not rewind them. That is why crowdSteps adds up both runs of a frame while the laps
// variable does not.
struct Seen {
    int32_t crowdSteps = 0;
    int32_t outsideCalls = 0;  // not part of any saved state: a re-run sees another number
    // Frames count up from 0, so -1 matches none of them and the leak stays off until a test sets
    // a frame.
    double leakFrame = -1;
};
inline Seen g_seen;

QN_EVENT_FUNCTION(stRacer_Create_0) {
    qn::Frame frame(__func__, self);
    // Step reads pos before it writes it, so it needs a number from the start.
    qn::SetMember(self, var_pos, 0.0);
}

QN_EVENT_FUNCTION(stRacer_Step_0) {
    qn::Frame frame(__func__, self);
    qn::Value in;
    qn::Call(builtin_rollback_get_input, self, other, in);
    // A held d gives 1 and a held a gives -1 per frame; both together cancel out.
    const double move = rig::Real(qn::Member(in, var_d)) - rig::Real(qn::Member(in, var_a));
    qn::SetMember(self, var_pos, rig::Real(qn::Member(self, var_pos)) + move);
}

QN_EVENT_FUNCTION(stCrowd_Create_0) {
    qn::Frame frame(__func__, self);
    qn::SetMember(self, var_laps, 0.0);
    qn::SetMember(self, var_drift, 0.0);
}

QN_EVENT_FUNCTION(stCrowd_Step_0) {
    qn::Frame frame(__func__, self);
    ++g_seen.crowdSteps;
    qn::SetMember(self, var_laps, rig::Real(qn::Member(self, var_laps)) + 1);
    qn::Value r;
    qn::Call(builtin_random, self, other, r, 2.0);
    // The draw shifts drift by an amount between -1 and 1. Drift agrees between the two runs only
    // if the random state is put back along with the variables.
    qn::SetMember(self, var_drift, rig::Real(qn::Member(self, var_drift)) + rig::Real(r) - 1);
    // With three crowd instances the first run of the leak frame hands out 1, 2 and 3 and the
    // re-run 4, 5 and 6, so each instance gets a different wobble the second time.
    if (rig::Real(qn::BuiltIn(self, bvar_rollback_current_frame)) == g_seen.leakFrame)
        qn::SetMember(self, var_wobble, double(++g_seen.outsideCalls));
}
}  // namespace rollback_synctest_game

namespace rollback_synctest_test {

using rollback_synctest_game::g_seen;
constexpr double NOONE = qn::noone;
// Has to match the order of the object lines in the manifest: objRacer is 0 and objCrowd is 1, the
// index FirstOf gets below.
constexpr double OBJ_RACER = 0;
constexpr int32_t FRAMES = 600;

// The room places three crowd instances but no racer; the racers read by the tests are the
// session's player instances.
DataFileDesc SyncTestGame() {
    DataFileDesc d;
    std::string error;
    EXPECT_TRUE(DataFile_ParseManifest("game rollbacksynctest\n"
                                       "window 320 240\n"
                                       "speed 60\n"
                                       "object objRacer managed\n"
                                       "object objCrowd managed\n"
                                       "event objRacer create 0 qnl_Object_stRacer_Create_0\n"
                                       "event objRacer step 0 qnl_Object_stRacer_Step_0\n"
                                       "event objCrowd create 0 qnl_Object_stCrowd_Create_0\n"
                                       "event objCrowd step 0 qnl_Object_stCrowd_Step_0\n"
                                       "room rmTrack 320 240 60\n"
                                       "layer rmTrack Instances 0\n"
                                       "instance rmTrack objCrowd 10 10 layer=Instances\n"
                                       "instance rmTrack objCrowd 40 10 layer=Instances\n"
                                       "instance rmTrack objCrowd 70 10 layer=Instances\n",
                                       &d, &error))
        << error;
    return d;
}

class RollbackSyncTest : public rig::GameRig {
protected:
    void SetUp() override {
        rig::GameRig::SetUp();
        // The counters are global to the program, so what the previous test left is cleared before
        // the game starts. A test must therefore set leakFrame in its own body, after this.
        g_seen = {};
        ASSERT_TRUE(Start(SyncTestGame())) << output;
        EXPECT_EQ(CallBuiltin("rollback_define_player", NOONE, OBJ_RACER).error, "");
        EXPECT_EQ(CallBuiltin("rollback_create_game", NOONE, 2.0, true).error, "");
    }
    size_t Count(const std::string& piece) const {
        // The search resumes one character past each match, so overlapping matches count too.
        size_t n = 0;
        for (size_t at = output.find(piece); at != std::string::npos; at = output.find(piece, at + 1)) ++n;
        return n;
    }
    double PlayerPos(int32_t player) {
        return rig::Real(Get(Rollback_Context().playerInstances.at(player), "pos"));
    }
};

TEST_F(RollbackSyncTest, ADeterministicGameRunsSixHundredFramesWithoutAMismatch) {
    Step();
    // The first step ran without the key, so 599 of the 600 frames move player 0 by 1, which gives
    // the position expected below.
    KeyDown('D');  // the local player drives right from the second frame on
    Step(FRAMES - 1);
    EXPECT_EQ(Rollback_Context().currentFrame, FRAMES);
    EXPECT_EQ(g_seen.crowdSteps, 3 * 2 * FRAMES) << "every frame ran twice";
    EXPECT_EQ(PlayerPos(0), FRAMES - 1);
    EXPECT_NE(PlayerPos(1), 0) << "the second player's random input moved it";
    EXPECT_EQ(rig::Real(Get(FirstOf(1), "laps")), FRAMES) << "the re-run replaced the state, it did not add to it";
    // Frames are numbered from 0, so after 600 of them the last one confirmed is 599.
    EXPECT_EQ(Rollback_Context().session->GetConfirmedFrame(), FRAMES - 1);
    End();
    EXPECT_EQ(Count("does not match"), 0u) << output.substr(0, 2000);
    EXPECT_NE(output.find("Starting in local synctest mode, all events will fire twice.\n"), std::string::npos);
}

TEST_F(RollbackSyncTest, AVariableFedFromOutsideTheStateIsReportedAtItsFrame) {
    // wobble is written in this one frame and then kept, so a difference between the runs would
    // show in every later state too if the first run's state were the one carried on.
    g_seen.leakFrame = 300;
    Step(FRAMES);
    End();
    EXPECT_EQ(Count("Checksum for frame "), 1u) << "the re-run's state goes on, so later frames agree again";
    EXPECT_NE(output.find("Checksum for frame 301 does not match saved ("), std::string::npos)
        << "the step of frame 300 makes the state of frame 301";
    EXPECT_NE(output.find("diff in varMap.wobble: 1.000000 4.000000"), std::string::npos)
        << "the original had the first outside number, the re-run a later one";
    EXPECT_EQ(Count("Frame number "), 0u);
    // All three crowd instances differ, yet they share a single diff.
    EXPECT_EQ(Count("============= Diff ============="), 1u);
}

// A game of one counter, run as the runner's listener runs a frame: the inputs from the backend,
// the step, then the backend's frame end.
class CounterListener final : public PlainStateListener<int64_t> {
public:
    bool AdvanceFrame() override {
        uint8_t input[1] = {};
        int32_t flags = 0;
        backend->SyncInput(input, 1, &flags);
        // The added 1 makes a frame with input 0 count as well, so a skipped or doubled frame
        // shows in the total.
        numbers += input[0] + 1;
        if (syncThisFrame) backend->SyncOnFrame(true);
        // Cleared before the backend's frame end, so that a run of this method started from there
        // does not ask for a second sync point.
        syncThisFrame = false;
        backend->AdvanceFrame();
        return true;
    }
    bool syncThisFrame = false;
    // Not owned, and used without a check, so it must be set before the first AdvanceFrame.
    Backend* backend = nullptr;
};

TEST(SyncTestBackend, TheFrameOfASyncOnFrameAndTheOneAfterAreNotRunAgain) {
    // Declared before the backend, which is given its address, so the game is destroyed last.
    CounterListener game;
    SyncTestBackend backend(&game, 1, 1, false, false);
    game.backend = &backend;
    backend.Tick();
    const uint8_t pressed = 3;
    std::vector<int32_t> loadsPerFrame;
    for (int32_t frame = 0; frame < 9; ++frame) {
        ASSERT_EQ(backend.AddLocalInput(0, &pressed, 1), ROLLBACK_OK);
        game.syncThisFrame = frame == 5;
        // The difference in loads around one call tells whether that frame was rolled back, since
        // a re-run begins by loading a saved state.
        const int32_t before = game.loads;
        game.AdvanceFrame();
        loadsPerFrame.push_back(game.loads - before);
    }
    // Index 5 is the frame that asked for the sync point and index 6 the one after it; re-runs are
    // back at index 7.
    EXPECT_EQ(loadsPerFrame, (std::vector<int32_t>{1, 1, 1, 1, 1, 0, 0, 1, 1}));
    // Input 3 plus 1 makes 4 per frame, 36 in all. Had the seven re-runs added to the total and
    // not replaced it, it would be 64.
    EXPECT_EQ(game.numbers, 9 * 4) << "each frame counted once with its input, re-run or not";
    // The sync point at frame 5 does not restart the numbering: the ninth frame is still frame 8.
    EXPECT_EQ(backend.GetConfirmedFrame(), 8);
}

}  // namespace rollback_synctest_test
