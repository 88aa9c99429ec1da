// Sequence instances without a room: the head wrap of each loop mode, the advance of one step at
// the sequence's speed, pause and finish, and the instance table.
#include <cmath>
#include <limits>

#include "runner/sequences/Sequence_Instance.h"
#include "tests/sequences/Sequence_TestSupport.h"

namespace {

// Checks sequence playback arithmetic without a room: a sequence and an instance are made in the
// global tables, the instance is stepped by hand, and its head, direction and flags are read back.
// The instance finds its sequence by id, so both must stay in the tables while it is stepped. An
// update advances the head by the step that speed, scale, direction and game speed give, then
// wraps it by the loop mode. The first tests call that wrap directly, later ones reach it through
// the update, and the last one covers how instance slots are handed out.
class SequenceInstanceTest : public SequenceFixture {
protected:
    // With the defaults a step at 60 game frames per second is 30 / 60 = 0.5 sequence frames, and
    // most expected heads below build on that half frame.
    static CSequence* MakeSequence(int32_t loopMode, float length, float speed = 30, int32_t speedType = 0) {
        CSequence* s = SequenceManager_CreateSequence();
        s->loopMode = loopMode;
        s->length = length;
        s->playbackSpeed = speed;
        s->playbackSpeedType = speedType;
        return s;
    }
    // The instance holds the id of the sequence and not a pointer, so it is looked up in the
    // sequence table. Pause, speed scale and the other fields keep what
    // SequenceManager_CreateInstance gave them.
    static CSequenceInstance* Play(const CSequence* s, float head = 0, float direction = 1) {
        CSequenceInstance* i = SequenceManager_CreateInstance();
        i->sequenceId = s->id;
        i->headPosition = head;
        i->headDirection = direction;
        return i;
    }
    // Runs the update the way the room does: only when the instance wants one.
    static void Step(CSequenceInstance* i, double fps = 60) {
        // The gate is part of what is tested: paused and finished instances are held still here.
        // Tests that need a forced update call SequenceInstance_Update directly.
        if (SequenceInstance_WantsUpdate(i, false)) SequenceInstance_Update(i, fps);
    }
};

// One input and its expected result. The two flags are separate because a loop or ping-pong
// reports wrapped alone, while a one-shot that ends reports both.
struct WrapCase {
    int32_t loopMode;
    float head, direction;
    float wantHead, wantDirection;
    bool finished, wrapped;
};

TEST_F(SequenceInstanceTest, EachLoopModeWrapsTheHeadAsItsTableSays) {
    const CSequence* s = MakeSequence(0, 10);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Length is 10 throughout. A loop takes the remainder, so 10.2 gives 0.2, -0.3 gives 9.7, and
    // 10 itself is already frame 0. Ping-pong folds over a period of 20: 10.5 mirrors to 20 - 10.5
    // = 9.5 and turns round, while 20.5 has bounced at both ends and comes to 0.5 still moving
    // forward.
    const WrapCase cases[] = {
        // one-shot: clamps, finishes only when the direction points out of the range
        {0, 10.5f, 1, 10, 1, true, true},
        {0, 10.5f, -1, 10, -1, false, false},
        {0, -0.5f, -1, 0, -1, true, true},
        {0, -0.5f, 1, 0, 1, false, false},
        {0, 0, nan, 0, nan, false, false},
        {0, 4, 1, 4, 1, false, false},
        // loop
        {1, 10.2f, 1, 0.2f, 1, false, true},
        {1, -0.3f, -1, 9.7f, -1, false, true},
        {1, 10, 1, 0, 1, false, true},
        {1, 9.9f, 1, 9.9f, 1, false, false},
        // ping-pong
        {2, 10.5f, 1, 9.5f, -1, false, true},
        {2, -0.5f, -1, 0.5f, 1, false, true},
        {2, 20.5f, 1, 0.5f, 1, false, true},
        {2, 5, -1, 5, -1, false, false},
        // an unknown mode leaves everything
        {7, 12, 1, 12, 1, false, false},
    };
    for (const WrapCase& c : cases) {
        // One sequence serves every row. The cast is legal because MakeSequence returned a
        // non-const object.
        const_cast<CSequence*>(s)->loopMode = c.loopMode;
        float head = c.head, direction = c.direction;
        const SequenceWrap w = Sequence_WrapHeadPosition(s, &head, &direction);
        SCOPED_TRACE(testing::Message() << "mode " << c.loopMode << " head " << c.head << " dir " << c.direction);
        EXPECT_NEAR(head, c.wantHead, 1e-5);
        // NaN compares unequal to itself, so the row with a NaN direction needs isnan to show that
        // the direction was left alone.
        if (std::isnan(c.wantDirection)) EXPECT_TRUE(std::isnan(direction));
        else EXPECT_EQ(direction, c.wantDirection);
        EXPECT_EQ(w.finished, c.finished);
        EXPECT_EQ(w.wrapped, c.wrapped);
    }
}

// A remainder by a length of zero would be NaN and would stay in the head for good. The wrap
// leaves head and direction as they were, yet still reports wrapped.
TEST_F(SequenceInstanceTest, AZeroLengthLeavesTheHeadWhereItIsAndANullSequenceDoesNothing) {
    for (int32_t mode : {1, 2}) {
        const CSequence* s = MakeSequence(mode, 0);
        float head = 3, direction = -1;
        const SequenceWrap w = Sequence_WrapHeadPosition(s, &head, &direction);
        EXPECT_EQ(head, 3) << mode;
        EXPECT_EQ(direction, -1) << mode;
        EXPECT_TRUE(w.wrapped) << mode;
        EXPECT_TRUE(std::isfinite(head));
    }
    float head = 50, direction = 1;
    const SequenceWrap w = Sequence_WrapHeadPosition(nullptr, &head, &direction);
    EXPECT_EQ(head, 50);
    EXPECT_FALSE(w.wrapped || w.finished);
}

TEST_F(SequenceInstanceTest, AOneShotAt30FpsInA60FpsGameAdvancesHalfAFrameAndFinishesAtItsEnd) {
    CSequenceInstance* i = Play(MakeSequence(0, 10));
    // Nineteen steps of 0.5 reach 9.5. The twentieth lands exactly on 10, which already counts as
    // the end, so no overshoot is needed to finish.
    for (int step = 1; step <= 19; ++step) {
        Step(i);
        EXPECT_FLOAT_EQ(i->headPosition, 0.5f * float(step));
        EXPECT_FLOAT_EQ(i->previousHeadPosition, 0.5f * float(step - 1));
        EXPECT_FALSE(i->finished);
    }
    Step(i);
    EXPECT_EQ(i->headPosition, 10);
    EXPECT_TRUE(i->finished);
    EXPECT_TRUE(i->wrapped);
    Step(i);  // a finished instance is skipped
    EXPECT_EQ(i->headPosition, 10);
    // An update clears the wrapped flag when nothing wraps, so a flag that is still set shows that
    // the update was not entered.
    EXPECT_TRUE(i->wrapped) << "not touched at all";
    EXPECT_FALSE(SequenceInstance_WantsUpdate(i, false));
    // A true second argument asks for the update even though the instance has finished.
    EXPECT_TRUE(SequenceInstance_WantsUpdate(i, true));
}

TEST_F(SequenceInstanceTest, PlayedBackwardItFinishesAtZeroAndNotBefore) {
    CSequenceInstance* i = Play(MakeSequence(0, 10), 3, -1);
    // From 3 the head goes down by 0.5 a step, so five steps leave 0.5 and the sixth reaches 0,
    // where a backward direction points out of the range.
    for (int step = 1; step <= 5; ++step) {
        Step(i);
        EXPECT_FALSE(i->finished) << step;
    }
    EXPECT_FLOAT_EQ(i->headPosition, 0.5f);
    Step(i);
    EXPECT_EQ(i->headPosition, 0);
    EXPECT_TRUE(i->finished);
}

TEST_F(SequenceInstanceTest, LoopAndPingPongWrapAfterTheAdvance) {
    // 9.7 + 0.5 = 10.2, which wraps to 0.2. Wrapping before the advance would leave the head
    // beyond the length for a frame.
    CSequenceInstance* loop = Play(MakeSequence(1, 10), 9.7f);
    Step(loop);
    EXPECT_NEAR(loop->headPosition, 0.2f, 1e-5);
    EXPECT_TRUE(loop->wrapped);
    Step(loop);
    EXPECT_FALSE(loop->wrapped) << "cleared by the next update";

    // Starting on the end is not turned round first: the head advances to 10.5, mirrors to 9.5 and
    // flips its direction, which the second step then follows.
    CSequenceInstance* pong = Play(MakeSequence(2, 10), 10);
    Step(pong);
    EXPECT_FLOAT_EQ(pong->headPosition, 9.5f);
    EXPECT_EQ(pong->headDirection, -1);
    Step(pong);
    EXPECT_FLOAT_EQ(pong->headPosition, 9.0f) << "now moving backward";
}

// The inputs that make up one step, and the head expected after it.
struct SpeedCase {
    float speedScale, direction;
    int32_t speedType;
    float speed;
    double fps;
    float wantHead;
    bool finished;
};

TEST_F(SequenceInstanceTest, SpeedScaleSpeedTypeAndGameSpeedGiveTheStep) {
    // Speed type 0 counts sequence frames per second, so 30 at 30 fps with scale 2 moves 30 / 30 *
    // 2 = 2 frames, from 5 to 7. Type 1 counts frames per game frame, so the rows at 60 and 15 fps
    // both move by 1.
    const SpeedCase cases[] = {
        {0, 1, 0, 30, 60, 5, false},      // speed scale 0 freezes the head
        {-1, 1, 0, 30, 60, 4.5f, false},  // a negative scale plays backward
        {1, 1, 1, 1, 60, 6, false},       // one frame per game frame whatever the game speed
        {1, 1, 1, 1, 15, 6, false},
        {2, 1, 0, 30, 30, 7, false},
        {1, 1, 0, 30, 0, 5, false},       // no game speed: no step rather than an endless one
    };
    for (const SpeedCase& c : cases) {
        // The head starts at 5 in a length of 10, far enough from both ends that no row clamps and
        // the result shows the step alone.
        CSequenceInstance* i = Play(MakeSequence(0, 10, c.speed, c.speedType), 5, c.direction);
        i->speedScale = c.speedScale;
        Step(i, c.fps);
        EXPECT_FLOAT_EQ(i->headPosition, c.wantHead) << c.speedScale << " " << c.speedType << " " << c.fps;
        EXPECT_EQ(i->finished, c.finished);
    }
}

TEST_F(SequenceInstanceTest, ANegativeSpeedScaleStopsAOneShotAtZeroWithoutFinishing) {
    CSequenceInstance* i = Play(MakeSequence(0, 10), 1);
    i->speedScale = -1;
    // Two steps bring the head from 1 to 0, and the other two would go below it and are clamped.
    // Finishing looks at headDirection, not at the sign of the scaled step.
    for (int step = 0; step < 4; ++step) Step(i);
    EXPECT_EQ(i->headPosition, 0);
    EXPECT_FALSE(i->finished) << "the direction still points forward";
    EXPECT_EQ(i->headDirection, 1);
}

TEST_F(SequenceInstanceTest, APausedInstanceStandsStillUntilResumedAndAForcedUpdateKeepsItsHead) {
    CSequenceInstance* i = Play(MakeSequence(1, 10), 2);
    Step(i);
    SequenceInstance_Pause(i);
    Step(i);
    EXPECT_FLOAT_EQ(i->headPosition, 2.5f);
    SequenceInstance_Update(i, 60);  // forced, as a moved element asks
    EXPECT_FLOAT_EQ(i->headPosition, 2.5f);
    // The first step left the previous head at 2, so 2.5 here proves that the forced update ran
    // and recorded a step of no length.
    EXPECT_FLOAT_EQ(i->previousHeadPosition, 2.5f);
    SequenceInstance_Resume(i);
    Step(i);
    EXPECT_FLOAT_EQ(i->headPosition, 3.0f);
}

TEST_F(SequenceInstanceTest, APausedInstanceNeverSetUpIsStillSetUpOnce) {
    CSequenceInstance* i = Play(MakeSequence(1, 10), 2);
    SequenceInstance_Pause(i);
    // Being uninitialised outweighs the pause for one update. Once that has run, the pause holds
    // and no further update is wanted.
    EXPECT_TRUE(SequenceInstance_WantsUpdate(i, false));
    Step(i);
    EXPECT_TRUE(i->initialised);
    EXPECT_FLOAT_EQ(i->headPosition, 2) << "set up but not advanced";
    EXPECT_FALSE(SequenceInstance_WantsUpdate(i, false));
}

TEST_F(SequenceInstanceTest, AForcedUpdateOfAFinishedInstanceReappliesOrClearsTheFinish) {
    // 9.9 + 0.5 = 10.4 is clamped to 10, which finishes the instance in one step.
    CSequenceInstance* i = Play(MakeSequence(0, 10), 9.9f);
    Step(i);
    ASSERT_TRUE(i->finished);
    SequenceInstance_Update(i, 60);
    EXPECT_TRUE(i->finished) << "still at the end, pointing out";
    EXPECT_EQ(i->headPosition, 10);
    // The finish is worked out again from the head and direction at each forced update, so moving
    // the head back inside the range is enough to clear it.
    i->headPosition = 4;
    SequenceInstance_Update(i, 60);
    EXPECT_FALSE(i->finished) << "inside the range again";
    EXPECT_EQ(i->headPosition, 4) << "a forced update does not advance a finished head";
}

TEST_F(SequenceInstanceTest, AnInstanceWithoutASequenceIsInitialisedButKeepsItsHead) {
    CSequenceInstance* i = SequenceManager_CreateInstance();
    // No sequence is made in this test, so the id resolves to nothing. The set-up must still be
    // marked done.
    i->sequenceId = 42;
    i->headPosition = 3;
    Step(i);
    EXPECT_TRUE(i->initialised);
    EXPECT_EQ(i->headPosition, 3);
}

TEST_F(SequenceInstanceTest, TheInstanceTableReusesFreedSlotsAndDoublesItsCapacity) {
    std::vector<CSequenceInstance*> made;
    std::vector<int32_t> capacities;
    for (int n = 0; n < 5; ++n) {
        made.push_back(SequenceManager_CreateInstance());
        capacities.push_back(SequenceManager_InstanceCapacity());
    }
    // A full table doubles: the third instance takes the capacity from 2 to 4, the fourth still
    // fits, and the fifth takes it to 8.
    EXPECT_EQ(capacities, (std::vector<int32_t>{1, 2, 4, 4, 8}));
    for (int n = 0; n < 5; ++n) EXPECT_EQ(made[size_t(n)]->id, n);
    SequenceManager_FreeInstance(made[2]);
    EXPECT_EQ(SequenceManager_GetInstance(2), nullptr);
    EXPECT_EQ(SequenceManager_InstanceCount(), 4);
    // The freed slot 2 is filled before the unused slots 5 to 7, so an id can come to name a
    // different instance after a free.
    EXPECT_EQ(SequenceManager_CreateInstance()->id, 2);
    EXPECT_EQ(SequenceManager_InstanceCapacity(), 8);
    SequenceManager_FreeInstance(nullptr);
    EXPECT_EQ(SequenceManager_GetInstance(-1), nullptr);
    // Valid ids run from 0 to capacity - 1, so 8 is the first one past the table.
    EXPECT_EQ(SequenceManager_GetInstance(8), nullptr);
    SequenceManager_FreeAll();
    EXPECT_EQ(SequenceManager_InstanceCount(), 0);
    EXPECT_EQ(SequenceManager_GetInstance(0), nullptr);
}

}  // namespace
