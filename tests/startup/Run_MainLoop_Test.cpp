// Whole passes with the main loop: a window on the off-screen stand-in, frames paced by an injected
// clock, and the window closed from inside a frame.
#include <cstdlib>

#include "runner/input/Window_Main.h"
#include "runner/runtime/support/Timing.h"
#include "runner/sequences/TimeSource.h"
#include "runner/startup/Run_Loop.h"
#include "tests/startup/Startup_TestSupport.h"
#include "tests/support/Game_Desc.h"

namespace {
DataFileDesc LoopGame() {
    DataFileDesc d;
    d.gameName = "loop_demo";
    d.gameSpeed = 30;  // the game timer paces games of the layer room model
    d.rooms.push_back(EmptyRoom("rm_loop"));
    return d;
}
}  // namespace

class MainLoopPass : public PassFixture {
protected:
    void SetUp() override {
        PassFixture::SetUp();
        frames = 0;
    }
    void TearDown() override {
        PassFixture::TearDown();
    }
    static inline int32_t frames = 0;
};

TEST_F(MainLoopPass, ClosingTheWindowEndsTheLoopWithTheGameEndLine) {
    Run_FrameHooks().step = [] {
        if (++frames == 3) Window_Inject(window::Event{window::EventKind::Close});
    };
    const int64_t start = FakeClock::now;
    ASSERT_EQ(Run("-game " + Write(LoopGame()) + " -verbose"), CLOSED_WINDOW) << "the code the line names\n" << output;
    EXPECT_EQ(frames, 3) << "the close is handled by the pump after the third frame";
    EXPECT_TRUE(Printed("Entering main loop.\n"));
    EXPECT_TRUE(Printed("###game_end###254\n")) << output;
    EXPECT_NEAR(double(FakeClock::now - start), 3 * 1e6 / 30, 1e6 / 30) << "paced at the game's speed";
    EXPECT_EQ(Window_Get(), nullptr) << "the window goes at shut-down";
}

TEST_F(MainLoopPass, HeadlessPassesRunNoFrames) {
    Run_FrameHooks().step = [] { ++frames; };
    ASSERT_EQ(Run("-game " + Write(LoopGame()) + " -headless"), 0) << output;
    EXPECT_EQ(frames, 0);
    EXPECT_FALSE(Printed("###game_end###254"));
}

TEST_F(MainLoopPass, GameEndRequestedInAFrameEndsThePass) {
    Run_FrameHooks().step = [] {
        ++frames;
        RoomTarget = ROOM_TARGET_END;
    };
    ASSERT_EQ(Run("-game " + Write(LoopGame())), 0) << output;
    EXPECT_EQ(frames, 1);
}

// The limiter's measured real time reaches the two real-time roots of the time sources every
// frame; the step (replaced here, so nothing consumes it) would pass it on.
TEST_F(MainLoopPass, EveryFrameFeedsTheRealTimeBetweenFramesToTheRealTimeRoots) {
    TimeSources_Reset();
    static int64_t fedByThirdFrame = 0;
    static int64_t clockAtThirdFrame = 0;
    static int64_t clockAtStart = 0;
    Run_FrameHooks().step = [] {
        if (frames++ == 0) clockAtStart = FakeClock::now - TimeSource_Root(TIME_SOURCE_GLOBAL_ID)->TickAmount();
        if (frames == 3) {
            fedByThirdFrame = TimeSource_Root(TIME_SOURCE_GLOBAL_ID)->TickAmount();
            clockAtThirdFrame = FakeClock::now;
            Window_Inject(window::Event{window::EventKind::Close});
        }
    };
    ASSERT_EQ(Run("-game " + Write(LoopGame())), CLOSED_WINDOW) << output;
    EXPECT_EQ(TimeSource_Root(TIME_SOURCE_CALL_LATER_ID)->TickAmount(), TimeSource_Root(TIME_SOURCE_GLOBAL_ID)->TickAmount());
    EXPECT_NEAR(double(fedByThirdFrame), 3 * 1e6 / 30, 1e6 / 30) << "three paced frames of real time";
    EXPECT_NEAR(double(fedByThirdFrame), double(clockAtThirdFrame - clockAtStart), 1e6 / 30);
    TimeSources_Reset();
}
