/*
 * Checks how the main loop keeps time, from choosing a frame's wait to running the whole frame.
 * The first tests give Run_ChooseFrameWait plain numbers and read back the wait and the swap
 * interval. The next ones time Run_PacedWait on a clock whose sleeps can wake late. The rest call
 * MainLoop_Iterate, or the pieces it relies on, with the frame's work replaced by counting hooks.
 * The clocks, hooks, timing settings and room target are shared by the whole process, so each
 * fixture sets them before a test and puts back what later tests could trip over.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/window/Window.h"
#include "runner/input/IO_Main.h"
#include "runner/input/Window_Main.h"
#include "runner/input/Window_Messages.h"
#include "runner/instances/timelines/GameTimer.h"
#include "runner/instances/step/Step_Requests.h"
#include "runner/runtime/support/Timing.h"
#include "runner/startup/Run_Loop.h"
#include "runner/startup/Run_Pacing.h"
#include "tests/startup/Startup_TestSupport.h"

namespace run_pacing_test {

namespace {

// A clock that moves only when the runner waits, when frame work is simulated, or by one
// microsecond per reading (so the precise sleep's polling ends).
// The same clock, whose sleeps also wake `lateness` microseconds late and are recorded.
struct LateClock {
    static inline int64_t now = 0;
    static inline int64_t lateness = 0;
    static inline int64_t slept = 0;  // asked for, in all
    static inline int32_t pumps = 0;
    // Each reading costs a microsecond, so a loop that polls for a deadline gets there without any
    // real time passing. This is why the checks below allow a few microseconds of slack.
    static int64_t Now() { return ++now; }
    static void Wait(int64_t us) {
        slept += us;
        // The lateness moves the clock but is not counted in slept, so a test can tell what was
        // asked for from what the sleep really took.
        now += us + lateness;
    }
    static void Pump() { ++pumps; }
};

FrameWait Choose(float rate, float refresh, int64_t elapsed = 0, bool canSync = true, bool vsync = true) {
    FrameWaitInput in;
    in.rate = rate;
    in.refreshRate = refresh;
    in.elapsed = elapsed;
    in.displayCanSync = canSync;
    in.vsyncOption = vsync;
    return Run_ChooseFrameWait(in, 0);
}

}  // namespace

// The multiple m is refresh divided by rate. 30 on 60 Hz gives m = 2, so the swap interval of 2
// does the pacing and the timed wait is 0. 25 on 60 Hz gives 2.4, which is no whole multiple, so
// the wait is timed: 1000000 / 25 = 40000, less the 1000 already elapsed, is 39000. With 50000
// elapsed the result stops at 0 rather than going negative, and a rate of 0 is paced as 1.
TEST(FrameWaitChoice, VerticalSyncPacesWholeMultiplesBelowFive) {
    const struct {
        const char* label;
        float rate, refresh;
        int64_t elapsed;
        int64_t wait;
        int32_t swap;
    } cases[] = {
        {"60 on 60 Hz", 60, 60, 0, 0, 1},
        {"30 on 60 Hz", 30, 60, 0, 0, 2},
        {"25 on 60 Hz (m = 2.4)", 25, 60, 1000, 39000, 1},
        {"60 on 300 Hz (m = 5)", 60, 300, 0, 16666, 1},
        {"59 on 60 Hz (within 0.1)", 59, 60, 0, 0, 1},
        {"speed that truncates to 0", 0, 60, 0, 1000000, 1},
        {"frame already over", 25, 60, 50000, 0, 1},
    };
    for (const auto& c : cases) {
        const FrameWait w = Choose(c.rate, c.refresh, c.elapsed);
        EXPECT_EQ(w.waitMicroseconds, c.wait) << c.label;
        EXPECT_EQ(w.swapInterval, c.swap) << c.label;
    }
}

TEST(FrameWaitChoice, NoSyncNoRateAndSpinOnly) {
    const FrameWait unsynced = Choose(60, 60, 0, false);
    EXPECT_EQ(unsynced.waitMicroseconds, 16666) << "a present that cannot wait keeps the timed wait";
    EXPECT_EQ(Choose(60, 60, 0, true, false).swapInterval, 1) << "the multiple wins over vsync off";
    EXPECT_EQ(Choose(25, 60, 0, true, false).swapInterval, 0);

    FrameWaitInput in;
    in.noWait = true;
    in.rateSet = false;
    EXPECT_EQ(Run_ChooseFrameWait(in, 0).waitMicroseconds, 0) << "layer-model game without a timer rate";
    in = FrameWaitInput{};
    in.spinOnly = true;
    // The second argument comes back as the swap interval here, so a spin-only frame leaves the
    // interval as it was while still getting the full timed wait.
    const FrameWait spin = Run_ChooseFrameWait(in, 3);
    EXPECT_EQ(spin.swapInterval, 3);
    EXPECT_EQ(spin.waitMicroseconds, 16666);
}

class PacedWait : public testing::Test {
protected:
    void SetUp() override {
        LateClock::now = 1000;
        LateClock::lateness = LateClock::slept = 0;
        LateClock::pumps = 0;
        Timing_SetBackend(TimingBackend{LateClock::Now, LateClock::Wait});
        Timing_Init();
        Timing_SetSleepMargin(10);
        Run_SetMainThread();
        // The earlier pump handler is kept so that TearDown can restore it; otherwise later tests
        // would go on counting into LateClock.
        m_pump = Run_SetPumpHandler(LateClock::Pump);
        Run_ResetPacedWait();
    }
    void TearDown() override {
        Run_SetPumpHandler(m_pump);
        Run_ResetPacedWait();
        Timing_SetSleepMargin(10);
        Timing_SetBackend(Timing_SystemBackend());
        Timing_Init();
    }
    struct Measured {
        int64_t elapsed;  // from the call to its return
        int64_t slept;    // asked of the sleep
        int64_t spun;     // after the sleep woke
    };
    static Measured Wait(int64_t us) {
        const int64_t start = Timing_GetMicroseconds(), slept = LateClock::slept;
        Run_PacedWait(us);
        const int64_t elapsed = Timing_GetMicroseconds() - start;
        const int64_t asked = LateClock::slept - slept;
        // What is left after the sleep and its lateness is the spin. The lateness is taken off
        // once, and only if a sleep took place. With 13500 asked, 3000 late and 16668 elapsed, the
        // spin is 168.
        return {elapsed, asked, elapsed - asked - (asked > 0 ? LateClock::lateness : 0)};
    }
    Run_PumpHandler m_pump = nullptr;
};

TEST_F(PacedWait, SleepsMostOfTheWaitAndSpinsAtMostTheMargin) {
    const struct {
        const char* label;
        int32_t margin;  // ms
        int64_t wait;
        int64_t maxSpin;
    } cases[] = {
        {"margin 10, one frame at speed 60", 10, 16666, 250},
        {"margin 1", 1, 16666, 250},
        {"margin 0: no spinning at all", 0, 16666, 5},
        {"a wait shorter than the spin is all spun", 10, 150, 155},
        {"a wait of three seconds and more is capped", 10, 5000000, 250},
    };
    for (const auto& c : cases) {
        // Lateness learned from earlier waits changes how long the next one spins, so each case
        // starts afresh.
        Run_ResetPacedWait();
        Timing_SetSleepMargin(c.margin);
        const int32_t pumps = LateClock::pumps;
        const Measured m = Wait(c.wait);
        const int64_t wait = std::min<int64_t>(c.wait, 3000000);
        EXPECT_GE(m.elapsed, wait) << c.label << ": never early";
        EXPECT_LE(m.elapsed, wait + 5) << c.label;
        EXPECT_LE(m.spun, c.maxSpin) << c.label;
        EXPECT_LE(m.spun, int64_t(c.margin) * 1000 + 5) << c.label;
        // For the 150 microsecond wait this bound is 150 - 155 = -5, so a wait spent wholly
        // spinning passes with no sleep at all.
        EXPECT_GE(m.slept, wait - c.maxSpin) << c.label;
        EXPECT_GT(LateClock::pumps, pumps) << c.label << ": window messages are handled while spinning";
    }
    for (const int64_t nothing : {int64_t(0), int64_t(-5)}) {
        const Measured m = Wait(nothing);
        EXPECT_EQ(m.slept, 0);
        EXPECT_LE(m.elapsed, 1) << "one reading of the clock";
    }
}

TEST_F(PacedWait, TheSpinFollowsHowLateTheSleepsUsuallyWake) {
    Timing_SetSleepMargin(10);
    EXPECT_LE(Wait(16666).spun, 150) << "punctual sleeps: the headroom alone";

    // Sleeps that now always wake 3 ms late: the first frames are late, then the spin covers it.
    LateClock::lateness = 3000;
    // The sleep is asked to end just before the deadline, so waking 3000 late overshoots it by
    // nearly that much. The 2500 leaves room for the headroom the wait keeps.
    EXPECT_GT(Wait(16666).elapsed, 16666 + 2500) << "a new lateness is not known in advance";
    for (int i = 0; i < 60; ++i) Wait(16666);
    const Measured covered = Wait(16666);
    EXPECT_LE(covered.elapsed, 16666 + 5) << "on time";
    // Covering the 3000 of lateness takes a spin of about that length plus headroom; 4000 is the
    // most that may be taken from the sleep.
    EXPECT_GE(covered.slept, 16666 - 4000) << "and still asleep for most of the wait";

    // Punctual again: the spin comes back down within a couple of seconds' frames.
    LateClock::lateness = 0;
    for (int i = 0; i < 120; ++i) EXPECT_LE(Wait(16666).elapsed, 16666 + 5);
    EXPECT_LE(Wait(16666).spun, 150);

    // One wake-up far later than usual is that frame's alone: the spin hardly grows.
    LateClock::lateness = 8000;
    Wait(16666);
    LateClock::lateness = 0;
    EXPECT_LE(Wait(16666).spun, 250);

    // However late the sleeps wake, the spin stops at the margin.
    Timing_SetSleepMargin(2);
    LateClock::lateness = 30000;
    // Sleeps 30 ms late cannot be covered by a 2 ms margin, so these waits do end late. The check
    // is that the wait still asks for at least 14666 of sleep instead of giving up more and more
    // of it to spinning.
    for (int i = 0; i < 60; ++i) EXPECT_GE(Wait(16666).slept, 16666 - 2000);
}

class Pacing : public testing::Test {
protected:
    void SetUp() override {
        FakeClock::now = 1000;
        Timing_SetBackend(TimingBackend{FakeClock::Now, FakeClock::Wait});
        Timing_Init();
        Timing_SetSleepMargin(0);
        IO_ResetAll();
        IO_LatchFrameInput();  // the first latch takes the frame state over; input comes after it
        Run_ResetFrameHooks();
        Run_ResetDeferredDeletionLists();
        Run_SetGameModel(false);
        Run_ClearQuit();
        RoomTarget = ROOM_TARGET_NONE;
        GameTimer_SetFPS(0);
        Run_LoopTiming().freezeWhenInactive = false;
        Run_ResetLoopTiming();
        steps = draws = collections = 0;
        speed = 60;
        frameCost = 0;
        RunFrameHooks& h = Run_FrameHooks();
        // The hooks capture nothing, so they reach the counters and settings through static
        // members, which is also why SetUp must reset them. Adding frameCost to the clock stands
        // for the time a real step would take.
        h.step = [] {
            ++steps;
            FakeClock::now += frameCost;
        };
        h.draw = [] { ++draws; };
        h.collect = [] { ++collections; };
        h.roomSpeed = [] { return speed; };
        h.setRoomSpeed = [](int32_t s) { speed = s; };
    }
    void TearDown() override {
        Window_Destroy();
        Run_ResetFrameHooks();
        Run_ResetDeferredDeletionLists();
        Run_ClearQuit();
        RoomTarget = ROOM_TARGET_NONE;
        Timing_SetSleepMargin(10);
        Timing_SetBackend(Timing_SystemBackend());
        Timing_Init();
    }
    static inline int32_t steps = 0, draws = 0, collections = 0, speed = 60;
    static inline int64_t frameCost = 0;
};

TEST_F(Pacing, HundredTwentyFramesAtSpeed60WithoutVsyncTakeTwoSeconds) {
    frameCost = 3000;  // the frame body's own time counts against the wait
    const int64_t start = Timing_GetMicroseconds();
    for (int i = 0; i < 120; ++i) EXPECT_EQ(MainLoop_Iterate(), 60);
    const double seconds = double(Timing_GetMicroseconds() - start) / 1e6;
    // If the 3000 of frame work were added to the wait instead of counted against it, 120 frames
    // would take about 2.36 seconds and fall outside the tolerance.
    EXPECT_NEAR(seconds, 2.0, 0.1);
    EXPECT_EQ(steps, 120);
    EXPECT_EQ(draws, 120);
    EXPECT_EQ(collections, 120);
    EXPECT_EQ(Run_LoopTiming().fps, 60);
    EXPECT_NEAR(double(Run_LoopTiming().deltaTime), 16667, 3);
    EXPECT_EQ(Run_LoopTiming().swapInterval, 1);
}

TEST_F(Pacing, PacedFramesSleepForMostOfTheirTime) {
    // Counted on the clock's waits: the frame wait sleeps through the frame and spins only its
    // end, even with the default margin of 10 ms.
    static int64_t slept = 0;
    slept = 0;
    Timing_SetBackend(TimingBackend{FakeClock::Now, [](int64_t us) {
                                        slept += us;
                                        FakeClock::now += us;
                                    }});
    Timing_SetSleepMargin(10);
    frameCost = 3000;
    const int64_t start = Timing_GetMicroseconds();
    for (int i = 0; i < 120; ++i) MainLoop_Iterate();
    const int64_t elapsed = Timing_GetMicroseconds() - start;
    EXPECT_NEAR(double(elapsed), 2e6, 1e5);
    // The simulated work, 120 * 3000 = 360000, is taken off first, leaving about 1640000 of
    // waiting. Sleeping for 95 % of that allows some 680 microseconds of spin a frame, far less
    // than the 10 ms margin.
    EXPECT_GT(double(slept), 0.95 * double(elapsed - 120 * frameCost)) << "slept " << slept << " of " << elapsed;
}

TEST_F(Pacing, RoomSpeedBelowOneIsStoredBackAsOne) {
    speed = 0;
    EXPECT_EQ(Run_CurrentRate(), 1);
    EXPECT_EQ(speed, 1);
    Run_FrameHooks().roomSpeed = [] { return -1; };
    EXPECT_EQ(Run_CurrentRate(), 60) << "no room";
}

TEST_F(Pacing, GameTimerPacesLayerModelGames) {
    Run_SetGameModel(true);
    GameTimer_SetFPS(60);
    const int64_t tick = GameTimer_Get().lastTick;
    GameTimer_Tick();
    EXPECT_EQ(GameTimer_Get().lastTick - tick, 16666);
    EXPECT_EQ(GameTimer_Get().elapsed, 16666);
    GameTimer_Get().paused = true;
    GameTimer_Tick();
    EXPECT_EQ(GameTimer_Get().elapsed, 16666) << "paused ticks add nothing";

    GameTimer_SetFPS(0);
    EXPECT_EQ(GameTimer_GetFPS(), 30) << "no rate and no duration yet";
    FakeClock::now += 25000;
    GameTimer_Tick();
    // This second tick follows the first almost at once, so the last duration is a few
    // microseconds. Had the 25000 one still counted, the rate would be near 40.
    GameTimer_Tick();
    EXPECT_GT(GameTimer_GetFPS(), 1000) << "the rate follows the last real duration";

    // Without a timer rate a layer-model game does not wait at all.
    const int64_t before = Timing_GetMicroseconds();
    MainLoop_Iterate();
    EXPECT_LT(Timing_GetMicroseconds() - before, 1000);
}

TEST_F(Pacing, DeferredDeletionStopsWhenTheBudgetIsSpent) {
    static std::vector<int32_t> lists;
    static int32_t deleted = 0;
    lists = {20, 20, 20};
    deleted = 0;
    Run_SetDeferredDeletionLists(DeferredDeletionLists{
        [] { return int32_t(lists.size()); },
        [](int32_t list) {
            if (lists[size_t(list)] == 0) return false;
            --lists[size_t(list)];
            ++deleted;
            FakeClock::now += 100;
            return true;
        }});
    // Each deletion costs 100. At the 8th about 800 of the 1000 is spent and work goes on; at the
    // 16th about 1600 is spent and it stops, so the overrun is reported as 0 left, not as a
    // negative number. The first list is left with 20 - 16 = 4.
    EXPECT_EQ(Run_FreeDeferredObjects(1000), 0);
    EXPECT_EQ(deleted, 16) << "the clock is read after every 8th deletion";
    EXPECT_EQ(lists, (std::vector<int32_t>{4, 20, 20}));
    const int64_t left = Run_FreeDeferredObjects(100000);
    EXPECT_EQ(deleted, 60);
    // The second call deletes the other 44 objects for 4400; the tolerance covers the clock's own
    // readings.
    EXPECT_NEAR(double(left), 100000 - 4400, 50);
}

TEST_F(Pacing, QuitDuringTheWaitEndsBeforeTheFrame) {
    Run_PostQuit();
    // The rate is still returned when the frame is abandoned, so the return value does not tell
    // whether a step ran; the quit flag does.
    EXPECT_EQ(MainLoop_Iterate(), 60);
    EXPECT_EQ(steps, 0);
}

TEST_F(Pacing, PendingRoomChangeSkipsTheDrawAndEndCodesStopTheLoop) {
    // This hook replaces the counting one, so steps stays 0 here and the draw and collect counters
    // carry the test.
    Run_FrameHooks().step = [] { RoomTarget = ROOM_TARGET_END; };
    MainLoop_Iterate();
    EXPECT_EQ(draws, 0);
    EXPECT_EQ(collections, 0);
    EXPECT_TRUE(Run_QuitPosted());
}

TEST_F(Pacing, FrozenWhileInactiveStillReadsInput) {
    Window_CreateWith(window::CreateOffscreenWindow(window::WindowDesc{}), 0, "Test");
    Run_LoopTiming().freezeWhenInactive = true;
    Window_Inject(window::Event{window::EventKind::FocusLost});
    // Injecting the event only queues it; the pump delivers it, so the window must be pumped
    // before the frame that is to find it inactive.
    Window_Pump();
    IO_OnKeyDown(65, false);
    MainLoop_Iterate();
    EXPECT_EQ(steps, 0);
    EXPECT_EQ(draws, 0);
    EXPECT_TRUE(IO_KeyDown(65));
}

TEST_F(Pacing, ResizeCountdownReachesTheDisplayOnItsLastFrame) {
    // This local list hides the fixture's counter of the same name. Four frames run on a countdown
    // of 3: the third call gets true, and the fourth frame makes no call and leaves the countdown
    // at 0.
    static std::vector<bool> steps;
    steps.clear();
    Run_FrameHooks().resizeStep = [](bool apply) { steps.push_back(apply); };
    Window_DisplayReset().countdown = 3;
    for (int i = 0; i < 4; ++i) MainLoop_Iterate();
    EXPECT_EQ(steps, (std::vector<bool>{false, false, true}));
    EXPECT_EQ(Window_DisplayReset().countdown, 0);
}

}  // namespace run_pacing_test
