#include "runner/runtime/support/Timing.h"

#if defined(__x86_64__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

#include <cerrno>
#include <ctime>

#include "runner/runtime/support/Runtime_Hooks.h"

namespace {

int64_t SystemNow() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void SystemWait(int64_t us) {
    if (us <= 0) return;
    // An absolute deadline lets an interrupted wait resume without drifting.
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    const int64_t ns = int64_t(deadline.tv_nsec) + (us % 1000000) * 1000;
    deadline.tv_sec += time_t(us / 1000000 + ns / 1000000000);
    deadline.tv_nsec = long(ns % 1000000000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

const TimingBackend kSystemBackend = {&SystemNow, &SystemWait, true};
TimingBackend g_backend = kSystemBackend;
int64_t g_start = 0;
int32_t g_sleepMarginMs = 10;
bool g_gameClockStepped = false;
int64_t g_gameClock = 0;  // the stepped game clock's reading

// The fast clock: counter readings against the plain clock's, first and at the last calibration.
struct FastClock {
    bool counting = false;  // a first pair is taken
    bool scaled = false;    // microseconds per tick known
    uint64_t firstTicks = 0, baseTicks = 0;
    int64_t firstUs = 0, baseUs = 0;
    double usPerTick = 0;
};
FastClock g_fast;
constexpr int64_t SCALE_AFTER_US = 20000;

// Leaf 0x80000007, EDX bit 8: the counter runs at one rate through power states and frequency changes.
#if defined(__x86_64__)
uint64_t CounterTicks() { return __rdtsc(); }
bool InvariantCounter() {
    static const bool invariant = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (unsigned(__get_cpuid_max(0x80000000u, nullptr)) < 0x80000007u) return false;
        __cpuid(0x80000007u, a, b, c, d);
        return (d & (1u << 8)) != 0;
    }();
    return invariant;
}
#else
uint64_t CounterTicks() { return 0; }
bool InvariantCounter() { return false; }
#endif

}  // namespace

const TimingBackend& Timing_GetBackend() { return g_backend; }
void Timing_SetBackend(const TimingBackend& backend) {
    g_backend = backend;
    g_fast = FastClock{};
}
const TimingBackend& Timing_SystemBackend() { return kSystemBackend; }

void Timing_Init() {
    g_start = g_backend.nowMicroseconds();
    g_fast = FastClock{};
}

int64_t Timing_GetMicroseconds() { return g_backend.nowMicroseconds() - g_start; }

int64_t Timing_GetGameMicroseconds() { return g_gameClockStepped ? g_gameClock : Timing_GetMicroseconds(); }
void Timing_SetGameClockStepped(bool stepped) {
    g_gameClockStepped = stepped;
    g_gameClock = 0;
}
bool Timing_GameClockStepped() { return g_gameClockStepped; }
void Timing_StepGameClock(int64_t microseconds) {
    if (g_gameClockStepped && microseconds > 0) g_gameClock += microseconds;
}

int64_t Timing_GetFastMicroseconds() {
    if (!g_fast.scaled) return Timing_GetMicroseconds();
    return g_fast.baseUs + int64_t(double(CounterTicks() - g_fast.baseTicks) * g_fast.usPerTick);
}

bool Timing_FastClockCounts() { return g_fast.scaled; }
double Timing_MicrosecondsPerTick() { return g_fast.scaled ? g_fast.usPerTick : 1.0; }

namespace {
// A counter reading with the clock's at the same moment: a pair whose two clock readings either
// side of the counter's differ by more than a microsecond (the thread was held up) is taken again.
bool TightPair(uint64_t* ticks, int64_t* us) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        const int64_t before = Timing_GetMicroseconds();
        *ticks = CounterTicks();
        *us = Timing_GetMicroseconds();
        if (*us - before <= 1) return true;
    }
    return false;
}
}  // namespace

void Timing_CalibrateFastClock() {
    if (!g_backend.followsRealTime || !InvariantCounter()) {
        g_fast = FastClock{};
        return;
    }
    uint64_t ticks = 0;
    int64_t us = 0;
    if (!TightPair(&ticks, &us)) return;  // keeps the last pair: the next frame tries again
    if (!g_fast.counting) {
        g_fast.counting = true;
        g_fast.firstTicks = ticks, g_fast.firstUs = us;
        return;
    }
    if (us - g_fast.firstUs >= SCALE_AFTER_US && ticks > g_fast.firstTicks) {
        g_fast.usPerTick = double(us - g_fast.firstUs) / double(ticks - g_fast.firstTicks);
        g_fast.scaled = true;
    }
    g_fast.baseTicks = ticks, g_fast.baseUs = us;
}

int32_t Timing_GetSleepMargin() { return g_sleepMarginMs; }
void Timing_SetSleepMargin(int32_t milliseconds) { g_sleepMarginMs = milliseconds < 0 ? 0 : milliseconds; }

void Timing_Sleep(int64_t us, bool precise) {
    if (us <= 0) return;
    if (us > TIMING_MAX_SLEEP_US) us = TIMING_MAX_SLEEP_US;
    if (!precise) {
        g_backend.waitMicroseconds(us);
        return;
    }
    const int64_t start = Timing_GetMicroseconds();
    const int64_t coarseMs = (us - int64_t(g_sleepMarginMs) * 1000) / 1000;
    if (coarseMs > 0) g_backend.waitMicroseconds(coarseMs * 1000);
    // Poll the rest: the coarse wait may overshoot by about the margin, polling does not.
    for (;;) {
        Runtime_Hooks().pump();
        const int64_t now = Timing_GetMicroseconds();
        if (now < start || now - start >= us) return;
    }
}
