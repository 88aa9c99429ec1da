/*
 * Checks three services the runner uses at start-up: the scheduler timer period, the splash image
 * and the message pump. The timer and splash fixtures put fake devices behind them, made of
 * lambdas that capture nothing, so what the fakes see is kept in static members that SetUp resets.
 * The splash fixture also swaps the clock for a number that waiting advances, so two seconds of
 * splash take no real time. Devices, clock, console and pump handler are shared by the whole
 * process, which is why they are put back after use.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "runner/input/Window_Messages.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/support/Timing.h"
#include "runner/startup/Run_Timer.h"
#include "runner/startup/Splash.h"
#include "tests/library/Buffer_TestSupport.h"

namespace {
struct Device {
    static inline std::vector<int32_t> begun, ended;
    // While true, the fake turns a period down and records nothing, so begun holds just the
    // periods that took effect.
    static inline bool refuse = false;
};
}  // namespace

class TimerResolution : public testing::Test {
protected:
    void SetUp() override {
        Device::begun.clear();
        Device::ended.clear();
        Device::refuse = false;
        Timer_SetDevice(TimerDevice{5, 50, [](int32_t p) {
                                        if (Device::refuse) return false;
                                        Device::begun.push_back(p);
                                        return true;
                                    },
                                    [](int32_t p) { Device::ended.push_back(p); }});
        // 10 lies between the device limits 5 and 50, so the tests can set a period on either side
        // of the margin.
        Timing_SetSleepMargin(10);
        m_saved = DebugConsole;
        DebugConsole = &m_lines;
    }
    void TearDown() override {
        // Ends a period a test left set while the fake device is still in place; the margin is set
        // after it, as ending a period puts a saved margin back.
        Timer_SetResolution(0);
        Timer_ResetDevice();
        Timing_SetSleepMargin(10);
        // m_lines goes with the fixture, so the global pointer must not stay on it.
        DebugConsole = m_saved;
    }
    TErrStreamConsole m_lines;
    tagIConsole* m_saved = nullptr;
};

TEST_F(TimerResolution, PeriodIsLimitedAndLowersTheSleepMarginUntilEnded) {
    Timer_SetResolution(2);
    EXPECT_EQ(Timer_GetResolution(), 5) << "raised to the device's minimum";
    EXPECT_EQ(Timing_GetSleepMargin(), 5);
    // The period of 5 is ended first and the margin returns to 10; 50 is above that, so 10 stays.
    // Without that step the margin would still be 5.
    Timer_SetResolution(80);
    EXPECT_EQ(Timer_GetResolution(), 50) << "limited to the device's maximum";
    EXPECT_EQ(Timing_GetSleepMargin(), 10) << "a period above the margin leaves it";
    Timer_SetResolution(0);
    EXPECT_EQ(Timer_GetResolution(), -1);
    EXPECT_EQ(Timing_GetSleepMargin(), 10);
    EXPECT_EQ(Device::begun, (std::vector<int32_t>{5, 50}));
    EXPECT_EQ(Device::ended, (std::vector<int32_t>{5, 50}));
    EXPECT_STREQ(m_lines.Text(),
                 "Setting scheduler resolution to 5\nUnsetting previous scheduler resolution of 5\n"
                 "Setting scheduler resolution to 50\nUnsetting previous scheduler resolution of 50\n");
}

TEST_F(TimerResolution, RefusedPeriodLeavesNoneSet) {
    Timer_SetResolution(6);
    // The refusal comes when 6 has already been ended, so the runner is left with no period, not
    // with the old one.
    Device::refuse = true;
    Timer_SetResolution(7);
    EXPECT_EQ(Timer_GetResolution(), -1);
    EXPECT_EQ(Timing_GetSleepMargin(), 10) << "the margin saved with the earlier period is back";
}

TEST(SplashRect, ImageIsFittedWithItsAspectKept) {
    // First case: 800x800 scaled to the height 900 is 900 wide, leaving 350 at either side;
    // 350/1600 = 0.21875 and 1250/1600 = 0.78125. A zero height gives no aspect to keep, and the
    // whole display is expected.
    const struct {
        int32_t dw, dh, iw, ih;
        SplashRect rect;
    } cases[] = {
        {1600, 900, 800, 800, {0.21875f, 0, 0.78125f, 1}},  // wider display: bars left and right
        {800, 800, 1600, 900, {0, 0.21875f, 1, 0.78125f}},  // wider image: letterboxed
        {640, 480, 320, 240, {0, 0, 1, 1}},
        {640, 0, 320, 240, {0, 0, 1, 1}},
        {640, 480, 320, 0, {0, 0, 1, 1}},
    };
    for (const auto& c : cases) {
        const SplashRect r = Splash_Rect(c.dw, c.dh, c.iw, c.ih);
        EXPECT_FLOAT_EQ(r.x0, c.rect.x0) << c.dw << "x" << c.dh;
        EXPECT_FLOAT_EQ(r.y0, c.rect.y0) << c.dw << "x" << c.dh;
        EXPECT_FLOAT_EQ(r.x1, c.rect.x1);
        EXPECT_FLOAT_EQ(r.y1, c.rect.y1);
    }
}

class SplashScreen : public BufferFixture {
protected:
    struct Clock {
        static inline int64_t now = 0;
        static int64_t Now() { return now; }
        static void Wait(int64_t us) { now += us; }
    };
    void SetUp() override {
        BufferFixture::SetUp();
        draws = 0;
        Clock::now = 0;
        Timing_SetBackend(TimingBackend{Clock::Now, Clock::Wait});
        Timing_Init();
        // The loader ignores the bytes and reports 400x100. On the 800x600 display that becomes
        // 800x200 with 200 above it, so the top is 200/600, about 0.33.
        Splash_SetDevice(SplashDevice{[](const uint8_t*, int32_t, int32_t* w, int32_t* h) {
                                          *w = 400, *h = 100;
                                          return true;
                                      },
                                      [](float, float y0, float, float) {
                                          ++draws;
                                          lastTop = y0;
                                      },
                                      [] {}, [](int32_t* w, int32_t* h) { *w = 800, *h = 600; }});
    }
    void TearDown() override {
        // Sent before the fake device is taken out, so that what the splash still does on this
        // call reaches the fake.
        Splash_Draw(-1);
        Splash_ResetDevice();
        Timing_SetBackend(Timing_SystemBackend());
        Timing_Init();
        BufferFixture::TearDown();
    }
    static inline int32_t draws = 0;
    static inline float lastTop = 0;
};

TEST_F(SplashScreen, DrawnFiveTimesOverTwoSecondsWhenTheGameShipsOne) {
    EXPECT_FALSE(Splash_IsAvailable());
    for (int32_t i = 0; i < 5; ++i) Splash_Draw(i);
    EXPECT_EQ(draws, 0) << "no splash.png: nothing drawn, no wait";
    EXPECT_EQ(Clock::now, 0);
    Splash_Draw(-1);

    WriteFile(Bundle() + "splash.png", "png bytes");
    EXPECT_TRUE(Splash_IsAvailable());
    for (int32_t i = 0; i < 5; ++i) Splash_Draw(i);
    EXPECT_EQ(draws, 5);
    // Five draws have four gaps of 500000 microseconds between them: two seconds.
    EXPECT_EQ(Clock::now, 4 * 500000);
    EXPECT_GT(lastTop, 0) << "an image wider than the display is letterboxed";
}

TEST(MessagePump, OnlyTheMainThreadPumps) {
    static int32_t pumped = 0;
    pumped = 0;
    Run_SetMainThread();
    const Run_PumpHandler previous = Run_SetPumpHandler([] { ++pumped; });
    std::thread other([] { Run_PumpMessages(); });
    // The join comes before pumped is read, as the counter is a plain integer with no lock.
    other.join();
    EXPECT_EQ(pumped, 0);
    Run_PumpMessages();
    EXPECT_EQ(pumped, 1);
    Run_SetPumpHandler(previous);
}
