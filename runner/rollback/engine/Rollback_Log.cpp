/*
 * Formats each message once, then hands it to the test capture and, if the switch is on, to
 * standard output or a per-process file. The switches, start time and file live in g_log and are
 * set up by the first message that needs them, so later changes to the environment go unnoticed
 * until RollbackLog_Reset. The check and assert reports take the same path before they reach the
 * debug console or standard error.
 */
#include "runner/rollback/engine/Rollback_Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <strings.h>
#include <unistd.h>

#include "runner/runtime/errors/Console.h"

namespace {

std::function<uint32_t()> g_clock;
std::function<void(const std::string&)> g_capture;

struct LogState {
    bool switchesRead = false;
    bool on = false;
    bool toFile = false;
    FILE* file = nullptr;
    bool started = false;
    uint32_t startTime = 0;
};
LogState g_log;

uint32_t MonotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint32_t(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u);
}

void ReadSwitches() {
    if (g_log.switchesRead) return;
    g_log.switchesRead = true;
    g_log.on = EnvFlag("rollback_log");
    if (g_log.on) g_log.toFile = EnvFlag("rollback_log_file");
}

void WriteLine(const char* message) {
    if (!g_log.started) {
        g_log.started = true;
        g_log.startTime = RollbackClock_Now();
    }
    // Unsigned subtraction gives the right span even if the clock wraps in between; 12345 is
    // printed as 12.345.
    const uint32_t since = RollbackClock_Now() - g_log.startTime;
    if (g_log.toFile && g_log.file == nullptr) {
        char name[64];
        std::snprintf(name, sizeof name, "log-%d.log", int(getpid()));
        g_log.file = std::fopen(name, "w");
    }
    FILE* out = g_log.toFile ? g_log.file : stdout;
    // If the file cannot be opened this line is lost, and the next one tries again.
    if (out == nullptr) return;
    std::fprintf(out, "%u.%03u : %s", since / 1000u, since % 1000u, message);
    // Flushed line by line so that the file is complete up to the point where RollbackAssert
    // aborts.
    if (g_log.toFile) std::fflush(out);
}

}  // namespace

uint32_t RollbackClock_Now() { return g_clock ? g_clock() : MonotonicMilliseconds(); }
void RollbackClock_Set(std::function<uint32_t()> clock) { g_clock = std::move(clock); }

void RollbackLog(const char* format, ...) {
    ReadSwitches();
    if (!g_log.on && !g_capture) return;
    char message[1024];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 1023 characters.
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (g_capture) g_capture(message);
    if (g_log.on) WriteLine(message);
}

bool EnvFlag(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return false;
    // "2" and "TRUE" count as on, "0" and "yes" as off.
    return std::atoi(value) != 0 || strcasecmp(value, "true") == 0;
}

int32_t EnvInt(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? int32_t(std::atoi(value)) : 0;
}

void RollbackLog_SetCapture(std::function<void(const std::string&)> capture) { g_capture = std::move(capture); }

// The capture and the clock stay as set. A file opened afterwards by the same process has the same
// name and starts empty, because it is opened with "w".
void RollbackLog_Reset() {
    if (g_log.file != nullptr) std::fclose(g_log.file);
    g_log = LogState{};
}

void RollbackCheckFailed(const char* condition, const char* file, int line) {
    char text[1024];
    std::snprintf(text, sizeof text, "Assertion: %s @ %s:%d (pid:%d)", condition, file, line, int(getpid()));
    RollbackLog("%s\n\n\n\n", text);
    DebugConsole->Printf("Rollback: %s\n", text);
}

void RollbackAssert(const char* condition, const char* file, int line) {
    char text[1024];
    std::snprintf(text, sizeof text, "Assertion: %s @ %s:%d (pid:%d)", condition, file, line, int(getpid()));
    RollbackLog("%s\n\n\n\n", text);
    std::fprintf(stderr, "%s\n", text);
    // A broken invariant is a failure: the process must not end as if it had succeeded.
    std::abort();
}
