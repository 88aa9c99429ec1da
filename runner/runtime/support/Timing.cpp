#include "runner/runtime/support/Timing.h"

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

const TimingBackend kSystemBackend = {&SystemNow, &SystemWait};
TimingBackend g_backend = kSystemBackend;
int64_t g_start = 0;
int32_t g_sleepMarginMs = 10;

}  // namespace

const TimingBackend& Timing_GetBackend() { return g_backend; }
void Timing_SetBackend(const TimingBackend& backend) { g_backend = backend; }
const TimingBackend& Timing_SystemBackend() { return kSystemBackend; }

void Timing_Init() { g_start = g_backend.nowMicroseconds(); }

int64_t Timing_GetMicroseconds() { return g_backend.nowMicroseconds() - g_start; }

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
