// The runner's microsecond clock and the frame-pacing sleep.
//
// The clock and the coarse wait sit behind a small back end so that tests can drive time
// themselves; the system back end reads CLOCK_MONOTONIC and waits with clock_nanosleep.
#pragma once

#include <cstdint>

struct TimingBackend {
    int64_t (*nowMicroseconds)();          // monotonic microseconds from any fixed origin
    void (*waitMicroseconds)(int64_t us);  // one blocking wait of about `us` microseconds
    // The clock moves with real time (the system's, or one offset from it), so the fast clock may
    // read the CPU's counter in its place; hand-moved test clocks leave it false.
    bool followsRealTime = false;
};

// The back end in use; the system one until replaced. Call Timing_Init after replacing it.
const TimingBackend& Timing_GetBackend();
void Timing_SetBackend(const TimingBackend& backend);
const TimingBackend& Timing_SystemBackend();

// Sets the clock's origin: Timing_GetMicroseconds counts from here. Called once at start-up,
// before any thread starts.
void Timing_Init();

// Microseconds since Timing_Init.
int64_t Timing_GetMicroseconds();

// ---- the game's clock ----
// What the game reads as time: delta_time, fps, get_timer, current_time, randomize's seed, the
// time sources and the game timer. Normally the runner's clock itself. Stepped (a run of a fixed
// number of frames, a recording or its playback), it starts at 0 when it is made stepped, stands
// still within a frame and moves only when the main loop steps it at a frame's start: so each
// frame's time can be recorded and given back, and a fixed run reads the same times on every
// machine. Everything the runner measures for itself (pacing, budgets, timeouts, the profiler)
// keeps the runner's clock. Main thread only.
int64_t Timing_GetGameMicroseconds();
// Makes the game's clock stepped (from 0) or the runner's clock again.
void Timing_SetGameClockStepped(bool stepped);
bool Timing_GameClockStepped();
// Moves a stepped game clock on by that many microseconds (0 or less: nothing); nothing otherwise.
void Timing_StepGameClock(int64_t microseconds);

// The same clock for code that reads it many thousand times a frame (the profiler): with a back end
// that follows real time and a CPU whose time-stamp counter runs at a constant rate, the counter
// scaled to microseconds, set again from Timing_GetMicroseconds at every calibration; otherwise
// Timing_GetMicroseconds itself. Main thread only.
int64_t Timing_GetFastMicroseconds();
// Once a frame: takes the clock's reading against the counter (the scale settles once 20 ms have
// passed since the first calibration; until then the fast clock is the plain one).
void Timing_CalibrateFastClock();

// The fast clock's raw readings, for code that only needs spans between them: while the fast clock
// reads the counter (since the last calibration), counter ticks worth Timing_MicrosecondsPerTick
// each; otherwise Timing_GetMicroseconds. Turning a span into microseconds once, when it is
// summed up, spares the scaling at every reading.
bool Timing_FastClockCounts();
double Timing_MicrosecondsPerTick();
inline uint64_t Timing_ReadFastTicks(bool counts) {
#if defined(__x86_64__)
    // Not serialised: the spans measured are far longer than what the processor reorders.
    if (counts) return __builtin_ia32_rdtsc();
#endif
    return uint64_t(Timing_GetMicroseconds());
}

// The longest wait Timing_Sleep makes, in microseconds.
constexpr int64_t TIMING_MAX_SLEEP_US = 3000000;

// Waits `us` microseconds (capped at three seconds; nothing for 0 or less). Not precise: one
// coarse wait. Precise: a coarse wait for all but the sleep margin, then the window messages are
// pumped and the clock polled until the time is up.
void Timing_Sleep(int64_t us, bool precise);

// The sleep margin in milliseconds (start value 10); negative values are taken as 0.
int32_t Timing_GetSleepMargin();
void Timing_SetSleepMargin(int32_t milliseconds);
