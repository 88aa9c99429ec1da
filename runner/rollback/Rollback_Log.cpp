/*
 * Writes timed lines to standard output or to a file per process, with the switches read from the
 * environment once, when the first call builds the shared state. RollbackLog returns early while
 * logging is off, and otherwise finds its target and formats the line. RollbackAssert goes through
 * that log too, but also to the debug console, so its report shows even with logging off.
 */
#include "runner/rollback/Rollback_Log.h"

#include <strings.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "runner/runtime/errors/Console.h"

namespace {

struct LogState {
    bool on = EnvFlag("rollback_log");
    // Reads on, so it must stay declared after it.
    bool toFile = on && EnvFlag("rollback_log_file");
    FILE* file = nullptr;
    bool started = false;
    std::chrono::steady_clock::time_point start;
};

LogState& Log() {
    static LogState state;
    return state;
}

FILE* Target(LogState& log) {
    if (!log.toFile) return stdout;
    // Opened at the first line written. If that fails the line is dropped and the next one tries
    // again.
    if (log.file == nullptr) {
        char name[64];
        std::snprintf(name, sizeof name, "log-%d.log", int(getpid()));
        log.file = std::fopen(name, "w");
    }
    return log.file;
}

}  // namespace

bool EnvFlag(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return false;
    // "2" and "TRUE" count as set; "0" and "yes" do not.
    return std::atoi(value) != 0 || strcasecmp(value, "true") == 0;
}

int32_t EnvInt(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? int32_t(std::atoi(value)) : 0;
}

void RollbackLog(const char* format, ...) {
    LogState& log = Log();
    if (!log.on) return;
    const auto now = std::chrono::steady_clock::now();
    if (!log.started) {
        log.started = true;
        log.start = now;
    }
    FILE* out = Target(log);
    if (out == nullptr) return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - log.start).count();
    // 12345 ms prints as "12.345".
    std::fprintf(out, "%d.%03d : ", int(elapsed / 1000), int(elapsed % 1000));
    va_list args;
    va_start(args, format);
    std::vfprintf(out, format, args);
    va_end(args);
    if (log.toFile) std::fflush(out);
}

void RollbackAssert(const char* condition, const char* file, int32_t line) {
    char text[1024];
    std::snprintf(text, sizeof text, "Assertion: %s @ %s:%d (pid:%d)", condition, file, int(line), int(getpid()));
    RollbackLog("%s\n\n\n\n", text);
    DebugConsole->Printf("Rollback: %s\n", text);
}
