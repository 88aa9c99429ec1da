// A script exception that nothing caught ends the process: the game's handler decides the exit
// code, or the exception is shown as a fatal error and the code is 1.
#include <cstdlib>
#include <string>

#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/errors/Error_Internal.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/support/Runtime_Hooks.h"

namespace {
constexpr int UNHANDLED_RULE_LENGTH = 92;
constexpr int32_t UNHANDLED_EXIT_CODE = 1;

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
    return UNHANDLED_EXIT_CODE;
}
}  // namespace

void Script_SetUnhandledExceptionHandler(UnhandledExceptionHandler handler) { Handler() = std::move(handler); }
bool Script_HasUnhandledExceptionHandler() { return static_cast<bool>(Handler()); }
void Error_ResetUnhandledHandler() { Handler() = nullptr; }

void Script_HandleUnhandledException(const ScriptException& exception) {
    int32_t exitCode;
    if (Handler()) {
        exitCode = Handler()(exception);
        // The game is ending; nothing after this should report.
        Error_SetSuppressed(true);
    } else {
        exitCode = ShowUnhandled(exception);
    }
    Runtime_Hooks().setExitCode(exitCode);
    // The collector's release thread must not outlive the objects exit destroys.
    GC_StopThread();
    std::exit(exitCode);
}
