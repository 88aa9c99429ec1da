/*
 * Breaks the system clock's time into local or UTC fields, as one process-wide flag selects.
 */
#include "runner/library/math/Date_Now.h"

#include <atomic>

namespace {
// Relaxed order is enough, since no other data is published through this flag.
constinit std::atomic<bool> g_localTime{true};
}  // namespace

struct tm Date_GetNow() {
    time_t now = time(nullptr);
    struct tm broken {};
    if (g_localTime.load(std::memory_order_relaxed)) {
        localtime_r(&now, &broken);
    } else {
        gmtime_r(&now, &broken);
    }
    return broken;
}

void Date_SetLocalTime(bool local) { g_localTime.store(local, std::memory_order_relaxed); }
bool Date_IsLocalTime() { return g_localTime.load(std::memory_order_relaxed); }
