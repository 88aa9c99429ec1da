#include "runner/startup/Run_Pacing.h"

#include <algorithm>
#include <cmath>

#include "runner/input/Window_Messages.h"
#include "runner/runtime/support/Timing.h"
#include "runner/startup/GameOptions.h"
#include "runner/startup/Options.h"

namespace {
constexpr int32_t CLOCK_CHECK_EVERY = 8;
constexpr float MAX_WAIT_US = 1000000.0f;

// The spun stretch is the lateness estimate plus this headroom: an idle machine's sleeps wake
// within a few tens of microseconds of each other.
constexpr int64_t SPIN_HEADROOM_US = 100;
// The estimate follows about the 75th percentile of the measured lateness: a later wake-up moves
// it up three steps, an earlier one down one. A step is a sixteenth of the estimate (at least
// LATENESS_STEP_MIN_US), so it settles within a second's frames whether sleeps wake 50 us or
// 5 ms late. A percentile rather than the latest maximum: on a busy machine the rare wake-ups
// that come milliseconds late do not predict the next one, and spinning for them every frame
// would cost a large share of a core to save a fraction of a millisecond now and then.
constexpr int64_t LATENESS_STEPS_UP = 3;
constexpr int64_t LATENESS_STEP_DIVISOR = 16;
constexpr int64_t LATENESS_STEP_MIN_US = 20;

int64_t g_lateness = 0;  // the estimate, microseconds

int64_t SpinMarginMicroseconds() { return int64_t(Timing_GetSleepMargin()) * 1000; }

void NoteLateness(int64_t late) {
    const int64_t step = std::max(LATENESS_STEP_MIN_US, g_lateness / LATENESS_STEP_DIVISOR);
    if (late > g_lateness)
        g_lateness += LATENESS_STEPS_UP * step;
    else
        g_lateness = std::max<int64_t>(0, g_lateness - step);
    // Above the margin it could not lengthen the spin, only slow the way back.
    g_lateness = std::min(g_lateness, SpinMarginMicroseconds());
}

int32_t NoLists() { return 0; }
bool NothingToDelete(int32_t) { return false; }
DeferredDeletionLists g_lists{NoLists, NothingToDelete};
}  // namespace

FrameWait Run_ChooseFrameWait(const FrameWaitInput& in, int32_t currentSwapInterval) {
    FrameWait out;
    out.swapInterval = currentSwapInterval;
    if (!in.noWait) {
        // Single precision, as the frame length has always been computed.
        const float left = std::max(0.0f, 1000000.0f / in.rate - float(in.elapsed));
        out.waitMicroseconds = int64_t(std::min(std::trunc(left), MAX_WAIT_US));
    }
    if (in.spinOnly) return out;
    out.swapInterval = in.vsyncOption ? 1 : 0;
    if (!in.rateSet || !in.displayCanSync) return out;
    const float m = in.refreshRate / in.rate;
    float t = std::floor(m), u = m - t;
    if (u > 1 - u) {
        t = std::ceil(m);
        u = 1 - u;
    }
    if (u < 0.1f && t < 5) {
        out.swapInterval = std::max(int32_t(t), out.swapInterval);
        out.waitMicroseconds = 0;
    }
    return out;
}

void Run_PacedWait(int64_t us) {
    if (us <= 0) return;
    us = std::min(us, TIMING_MAX_SLEEP_US);
    const int64_t start = Timing_GetMicroseconds();
    const int64_t spin = std::min({g_lateness + SPIN_HEADROOM_US, SpinMarginMicroseconds(), us});
    const int64_t sleep = us - spin;
    int64_t now = start;
    if (sleep > 0) {
        Timing_Sleep(sleep, false);
        now = Timing_GetMicroseconds();
        if (now >= start) NoteLateness(now - start - sleep);
    }
    // Messages are handled at least once per wait, however late the sleep woke.
    for (;; now = Timing_GetMicroseconds()) {
        Run_PumpMessages();
        if (now < start || now - start >= us) return;
    }
}

void Run_ResetPacedWait() { g_lateness = 0; }

void Run_ApplySleepMargin() {
    const RunnerOptions& o = Runner_Options();
    if (o.sleepMarginGiven || o.sleepMarginFromIni || Game_Options().sleepMarginSet)
        Timing_SetSleepMargin(o.sleepMargin);
}

void Run_SetDeferredDeletionLists(const DeferredDeletionLists& lists) { g_lists = lists; }
void Run_ResetDeferredDeletionLists() { g_lists = DeferredDeletionLists{NoLists, NothingToDelete}; }

int64_t Run_FreeDeferredObjects(int64_t budget) {
    const int64_t start = Timing_GetMicroseconds();
    const int32_t lists = g_lists.listCount();
    bool outOfTime = false;
    for (int32_t list = 0; list < lists && !outOfTime; ++list) {
        for (int32_t deleted = 1; g_lists.deleteFront(list); ++deleted) {
            if (deleted % CLOCK_CHECK_EVERY == 0 && Timing_GetMicroseconds() - start > budget) {
                outOfTime = true;
                break;
            }
        }
    }
    return std::max<int64_t>(0, budget - (Timing_GetMicroseconds() - start));
}
