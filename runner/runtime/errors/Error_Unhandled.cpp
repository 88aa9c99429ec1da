// A script exception that nothing caught ends the game: the game's handler decides the exit code,
// or the exception is shown as a fatal error and the code is 1. The process ends through the
// runner's own shut-down, never from here: the render thread, the audio thread and the collector's
// release thread still use what static destructors would free under them.
#include <string>

#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/errors/Error_Internal.h"
#include "runner/runtime/support/Runtime_Hooks.h"

namespace {
constexpr int UNHANDLED_RULE_LENGTH = 92;

UnhandledExceptionHandler& Handler() {
    static UnhandledExceptionHandler handler;
    return handler;
}

int32_t ShowUnhandled(const ScriptException& exception) {
    TErrStreamConsole report;
    if (exception.IsErrorStruct()) {
        const std::string rule(UNHANDLED_RULE_LENGTH, '#');
        report.Printf("%s\n", rule.c_str());
        report.Printf("%s", exception.LongMessage().c_str());
        report.Printf("%s\n", rule.c_str());
        for (const std::string& line : exception.StackTrace()) report.Printf("%s\n", line.c_str());
    } else {
        report.Printf("%s\n", exception.Message().c_str());
    }
    Error_ShowText(report.Text(), true);
    return ERROR_EXIT_CODE;
}
}  // namespace

void Script_SetUnhandledExceptionHandler(UnhandledExceptionHandler handler) { Handler() = std::move(handler); }
bool Script_HasUnhandledExceptionHandler() { return static_cast<bool>(Handler()); }
void Error_ResetUnhandledHandler() { Handler() = nullptr; }

void Script_HandleUnhandledException(const ScriptException& exception) {
    ErrorState& state = Error_State();
    // The first exception ended the game and chose its exit code; the code that runs while the game
    // winds down (room end, game end) may throw again, and is not asked again.
    if (state.unhandledEnding) return;
    state.unhandledEnding = true;
    int32_t exitCode;
    if (Handler()) {
        exitCode = Handler()(exception);
        // The game is ending; nothing after this should report.
        Error_SetSuppressed(true);
    } else {
        exitCode = ShowUnhandled(exception);
    }
    Runtime_Hooks().setExitCode(exitCode);
    Runtime_Hooks().endGame();
}
