#include "runner/startup/Run_Pacing.h"

#include <algorithm>
#include <cmath>

#include "runner/runtime/support/Timing.h"
#include "runner/startup/GameOptions.h"
#include "runner/startup/Options.h"

namespace {
constexpr int32_t CLOCK_CHECK_EVERY = 8;
constexpr float MAX_WAIT_US = 1000000.0f;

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
