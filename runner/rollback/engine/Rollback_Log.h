// The log, the switches and the clock of the rollback layer, and its reports of broken invariants.
//
// The layer writes through RollbackLog only. It is silent unless the environment variable
// "rollback_log" is on; with "rollback_log_file" on as well, lines go to "log-<pid>.log" in the
// current directory instead of standard output. Each line starts with the seconds and
// milliseconds since the first line. Times are milliseconds of one clock held in uint32 and
// compared unsigned; tests put a clock of their own in its place so nothing waits.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The layer's millisecond clock: a monotonic one unless a test set another.
uint32_t RollbackClock_Now();
// An empty function puts the monotonic clock back.
void RollbackClock_Set(std::function<uint32_t()> clock);

void RollbackLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// True when the variable exists and is a non-zero number or "true" in any letter case.
bool EnvFlag(const char* name);
// The variable as a decimal number, 0 when it does not exist.
int32_t EnvInt(const char* name);

// Tests: every line (without its time prefix) also goes to the capture, whatever the switches;
// an empty function stops it. Resetting makes the next line read the switches and the start time
// again and closes a log file.
void RollbackLog_SetCapture(std::function<void(const std::string&)> capture);
void RollbackLog_Reset();

// A broken invariant of what a peer can reach (a remote input, a frame to go back to) is hostile
// input rather than a fault of ours: ROLLBACK_CHECK(condition) is true when the condition holds;
// otherwise the condition is named on the debug console and in the log, the check is false and
// the caller refuses. The process carries on.
void RollbackCheckFailed(const char* condition, const char* file, int line);
#define ROLLBACK_CHECK(condition) ((condition) || (RollbackCheckFailed(#condition, __FILE__, __LINE__), false))

// A broken invariant of the layer's own callers: reported on standard error and in the log, then
// the process aborts. Never used for what a datagram says.
[[noreturn]] void RollbackAssert(const char* condition, const char* file, int line);
#define ROLLBACK_ASSERT(condition) \
    do { \
        if (!(condition)) RollbackAssert(#condition, __FILE__, __LINE__); \
    } while (false)
