#include "runner/runtime/support/Timing.h"

#include <gtest/gtest.h>

#include <vector>

#include "runner/runtime/support/Runtime_Hooks.h"

namespace {

// A clock that moves only when read (by `step`) or waited on (by the wait).
struct FakeClock {
    static inline int64_t now = 0;
    static inline int64_t step = 0;
    static inline std::vector<int64_t> waits;
    static inline int pumps = 0;
    static int64_t Now() {
        const int64_t t = now;
        now += step;
        return t;
    }
    static void Wait(int64_t us) {
        waits.push_back(us);
        now += us;
    }
    static void Pump() { ++pumps; }
};

class TimingSleep : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedBackend = Timing_GetBackend();
        m_savedMargin = Timing_GetSleepMargin();
        m_savedPump = Runtime_Hooks().pump;
        Runtime_Hooks().pump = &FakeClock::Pump;
        FakeClock::now = 1000000;
        FakeClock::step = 100;
        FakeClock::waits.clear();
        FakeClock::pumps = 0;
        Timing_SetBackend({&FakeClock::Now, &FakeClock::Wait});
        Timing_Init();
        Timing_SetSleepMargin(10);
    }
    void TearDown() override {
        Timing_SetBackend(m_savedBackend);
        Timing_Init();
        Timing_SetSleepMargin(m_savedMargin);
        Runtime_Hooks().pump = m_savedPump;
    }
    // Sleeps and answers how far the fake clock moved.
    static int64_t Slept(int64_t us, bool precise) {
        const int64_t before = FakeClock::now;
        Timing_Sleep(us, precise);
        return FakeClock::now - before;
    }

private:
    TimingBackend m_savedBackend{};
    int32_t m_savedMargin = 0;
    void (*m_savedPump)() = nullptr;
};

TEST_F(TimingSleep, ClockCountsFromInit) {
    FakeClock::step = 0;
    FakeClock::now = 5000000;
    Timing_Init();
    FakeClock::now += 1234;
    EXPECT_EQ(Timing_GetMicroseconds(), 1234);
}

TEST_F(TimingSleep, PreciseSleepWithinTheMarginOnlyPolls) {
    const int64_t moved = Slept(5000, true);
    EXPECT_TRUE(FakeClock::waits.empty());
    EXPECT_GE(moved, 5000 + 100);  // the start read and the polls
    EXPECT_LE(moved, 5000 + 2 * 100);
    EXPECT_EQ(FakeClock::pumps, 50);  // one pump before each of the 50 polls
}

TEST_F(TimingSleep, PreciseSleepWaitsCoarselyForAllButTheMargin) {
    Slept(25500, true);
    EXPECT_EQ(FakeClock::waits, std::vector<int64_t>{15000});  // (25500 - 10000) / 1000 ms
    FakeClock::waits.clear();
    Timing_SetSleepMargin(0);
    Slept(25500, true);
    EXPECT_EQ(FakeClock::waits, std::vector<int64_t>{25000});
}

TEST_F(TimingSleep, LongSleepsAreCappedAtThreeSeconds) {
    EXPECT_EQ(Slept(4000000, false), 3000000);
    EXPECT_EQ(FakeClock::waits, std::vector<int64_t>{3000000});
    EXPECT_EQ(FakeClock::pumps, 0);

    FakeClock::waits.clear();
    const int64_t moved = Slept(4000000, true);
    EXPECT_EQ(FakeClock::waits, std::vector<int64_t>{2990000});
    EXPECT_GE(moved, 3000000);
    EXPECT_LE(moved, 3000000 + 2 * 100);
}

TEST_F(TimingSleep, NothingHappensForZeroOrNegative) {
    for (int64_t us : {int64_t(0), int64_t(-1), int64_t(-5000000)}) {
        EXPECT_EQ(Slept(us, true), 0);
        EXPECT_EQ(Slept(us, false), 0);
    }
    EXPECT_TRUE(FakeClock::waits.empty());
    EXPECT_EQ(FakeClock::pumps, 0);
}

TEST_F(TimingSleep, PollingEndsWhenTheClockGoesBackwards) {
    static int reads;
    reads = 0;
    // First read is the start; the next one is earlier than it.
    Timing_SetBackend({[]() -> int64_t { return reads++ == 0 ? 500 : 400; }, &FakeClock::Wait});
    Timing_Sleep(5000, true);
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(FakeClock::pumps, 1);
}

TEST_F(TimingSleep, NegativeMarginIsTakenAsZero) {
    Timing_SetSleepMargin(-3);
    EXPECT_EQ(Timing_GetSleepMargin(), 0);
    Slept(7000, true);
    EXPECT_EQ(FakeClock::waits, std::vector<int64_t>{7000});
}

TEST(TimingSystemClock, NeverRunsBackwards) {
    int64_t last = Timing_GetMicroseconds();
    for (int i = 0; i < 1000; ++i) {
        const int64_t now = Timing_GetMicroseconds();
        ASSERT_GE(now, last);
        last = now;
    }
    Timing_SystemBackend().waitMicroseconds(0);  // returns at once
}

}  // namespace

namespace {

// The fast clock: a hand-moved clock is read as it is, calibrated or not (the profiler's times in
// tests stay exact); the system clock's counter-backed reading lies between two plain readings
// once the scale has settled.
class FastClock : public ::testing::Test {
protected:
    void SetUp() override { m_saved = Timing_GetBackend(); }
    void TearDown() override {
        Timing_SetBackend(m_saved);
        Timing_Init();
    }

private:
    TimingBackend m_saved{};
};

TEST_F(FastClock, AHandMovedClockIsReadAsItIs) {
    FakeClock::now = 5000, FakeClock::step = 0;
    Timing_SetBackend({&FakeClock::Now, &FakeClock::Wait});
    Timing_Init();
    for (int64_t t : {0, 30000, 30007, 90000}) {
        FakeClock::now = 5000 + t;
        Timing_CalibrateFastClock();
        EXPECT_EQ(Timing_GetFastMicroseconds(), t);
        FakeClock::now += 3;
        EXPECT_EQ(Timing_GetFastMicroseconds(), t + 3);
    }
}

TEST_F(FastClock, TheSystemClocksCounterReadingFollowsTheClock) {
    Timing_SetBackend(Timing_SystemBackend());
    Timing_Init();
    Timing_CalibrateFastClock();
    // Waits on the clock itself, with a bound, for the scale's 20 ms.
    const int64_t begun = Timing_GetMicroseconds();
    while (Timing_GetMicroseconds() - begun < 25000) {
    }
    Timing_CalibrateFastClock();
    int64_t last = 0;
    for (int i = 0; i < 1000; ++i) {
        const int64_t before = Timing_GetMicroseconds();
        const int64_t fast = Timing_GetFastMicroseconds();
        const int64_t after = Timing_GetMicroseconds();
        // A microsecond of rounding either side, and the scale's error over the 25 ms it was taken on.
        EXPECT_GE(fast, before - 2);
        EXPECT_LE(fast, after + 2);
        EXPECT_GE(fast, last) << "never backwards between calibrations";
        last = fast;
    }
}

}  // namespace
