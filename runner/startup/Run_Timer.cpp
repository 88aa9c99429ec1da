/*
 * Keeps at most one timer period active, saving the sleep margin when it begins and restoring it
 * when it ends.
 */
#include "runner/startup/Run_Timer.h"

#include <algorithm>

#include "runner/runtime/errors/Console.h"
#include "runner/runtime/support/Timing.h"

namespace {
bool AnyPeriod(int32_t) { return true; }
void EndPeriod(int32_t) {}
constexpr TimerDevice kLinuxTimer{1, 1000000, AnyPeriod, EndPeriod};

TimerDevice g_device = kLinuxTimer;
int32_t g_period = 0;
bool g_set = false;
int32_t g_savedMargin = 0;
}  // namespace

void Timer_SetDevice(const TimerDevice& device) { g_device = device; }
void Timer_ResetDevice() { g_device = kLinuxTimer; }
const TimerDevice& Timer_GetDevice() { return g_device; }

void Timer_SetResolution(int32_t period) {
    // The period ends through the device installed now, so change devices only while none is set.
    if (g_set) {
        g_device.end(g_period);
        g_set = false;
        DebugConsole->Printf("Unsetting previous scheduler resolution of %d\n", g_period);
        Timing_SetSleepMargin(g_savedMargin);
    }
    if (period <= 0) return;
    period = std::max(std::min(period, g_device.maxPeriod), g_device.minPeriod);
    // Refused: no period is set and the margin stays as restored above.
    if (!g_device.begin(period)) return;
    g_period = period;
    g_set = true;
    DebugConsole->Printf("Setting scheduler resolution to %d\n", period);
    g_savedMargin = Timing_GetSleepMargin();
    // Only lowers: with period 1, a margin of 10 becomes 1 and a margin of 0 stays.
    if (g_savedMargin > period) Timing_SetSleepMargin(period);
}

int32_t Timer_GetResolution() { return g_set ? g_period : -1; }
