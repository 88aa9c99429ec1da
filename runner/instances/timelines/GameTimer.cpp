/*
 * Keeps one shared game timer: each tick works out a frame duration, from the fixed rate or from
 * the clock, and that duration feeds both the elapsed game time and the reported rate.
 */
#include "runner/instances/timelines/GameTimer.h"

#include "runner/runtime/support/Timing.h"

namespace {
GameTimer g_timer;
}

GameTimer& GameTimer_Get() { return g_timer; }

double GameTimer_GetFPS() {
    if (g_timer.rate > 0) return g_timer.rate;
    // Before the first tick the duration is 0, and this keeps the division below from running on
    // it.
    if (g_timer.lastDuration <= 0) return 30.0;
    return 1000000.0 / double(g_timer.lastDuration);
}

void GameTimer_Reset() {
    g_timer.elapsed = 0;
    g_timer.lastTick = g_timer.rate > 0 ? Timing_GetGameMicroseconds() : 0;
    g_timer.lastDuration = 0;
    g_timer.paused = false;
}

void GameTimer_SetFPS(double rate) {
    g_timer.rate = rate;
    GameTimer_Reset();
}

void GameTimer_Tick() {
    // At a rate of 60 the step is trunc(16666.67) = 16666 microseconds, so 60 ticks add 999960.
    const int64_t tick =
        g_timer.rate > 0 ? g_timer.lastTick + int64_t(1000000.0 / g_timer.rate) : Timing_GetGameMicroseconds();
    g_timer.lastDuration = tick - g_timer.lastTick;
    g_timer.lastTick = tick;
    // lastTick moves on even while paused, so the paused time is not added in one lump on
    // resuming.
    if (!g_timer.paused) g_timer.elapsed += g_timer.lastDuration;
}
