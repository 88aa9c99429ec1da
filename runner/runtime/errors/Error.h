// The runner's reporter of script errors.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "runner/runtime/values/RValue.h"

// Reports a script error (printf-style, cut to 1024 bytes). Inside an active try scope it throws a
// ScriptException; outside one it shows the error, marks the game to end and returns, so the
// caller goes on with its fallback result.
void Error_Report(const char* format, ...) __attribute__((format(printf, 1, 2)));
// How many errors were reported so far (suppressed ones, thrown ones and the interpreter's too): a
// caller that converts a value compares it before and after to tell a refused value from a zero,
// and a caller of code compares it to tell whether that code failed.
uint32_t Error_ReportCount();

// A value thrown to script code: by the reporter inside a try scope, or by a script's throw.
//
// An error from the reporter carries the parts of the exception struct script code sees:
// message, longMessage, script (the innermost frame's name), line and stacktrace (element 0 the
// innermost frame). A value thrown by script code is carried in Value(), with its text form as
// the message.
class ScriptException : public std::exception {
public:
    explicit ScriptException(std::string message);
    ScriptException(std::string message, std::string longMessage, std::string script, int32_t line,
                    std::vector<std::string> stacktrace);
    // The reporter's error together with the exception struct script code catches.
    ScriptException(std::string message, std::string longMessage, std::string script, int32_t line,
                    std::vector<std::string> stacktrace, const RValue& errorStruct);
    // A thrown value. The exception holds its own count of it (strings and arrays), so the value
    // outlives the thrower's locals and any later throw; a collected object needs no count, since
    // no collector step runs while script code runs.
    ScriptException(const RValue& value, std::string textForm);
    ScriptException(const ScriptException& other);
    ScriptException(ScriptException&& other) noexcept;
    ScriptException& operator=(const ScriptException& other);
    ScriptException& operator=(ScriptException&& other) noexcept;
    ~ScriptException() override;

    const char* what() const noexcept override { return m_message.c_str(); }
    const std::string& Message() const { return m_message; }
    const std::string& LongMessage() const { return m_longMessage; }
    const std::string& Script() const { return m_script; }
    int32_t Line() const { return m_line; }
    const std::vector<std::string>& StackTrace() const { return m_stacktrace; }

    // The value a catch clause sees: the exception struct of a reported error (undefined when the
    // error was made without one), or the thrown value.
    const RValue& Value() const { return m_value; }
    // True when this is the reporter's error (the exception struct), not another value script threw.
    bool IsErrorStruct() const { return m_errorStruct; }

private:
    std::string m_message;
    std::string m_longMessage;
    std::string m_script;
    int32_t m_line = -1;
    std::vector<std::string> m_stacktrace;
    RValue m_value = RValue_MakeUndefined();
    bool m_errorStruct = true;
};

// Compiled code raises the try depth for the extent of a try block.
class ErrorTryScope {
public:
    ErrorTryScope();
    ~ErrorTryScope();
    ErrorTryScope(const ErrorTryScope&) = delete;
    ErrorTryScope& operator=(const ErrorTryScope&) = delete;
};
// True inside a compiled try scope, and while the interpreter runs code with an active try block.
bool Error_InTryBlock();
// The interpreter's answer to whether one of its try blocks is active; none by default.
using ErrorTryQuery = bool (*)();
void Error_SetTryQuery(ErrorTryQuery query);

// The suppression switch: while raised, reports only set the suppressed-error flag.
void Error_SetSuppressed(bool on);
bool Error_IsSuppressed();
bool Error_SuppressedErrorOccurred();
void Error_ClearSuppressedError();

// error_occurred / error_last.
bool Error_Occurred();
const char* Error_LastText();

// True once a fatal error has been shown; later errors are not shown again.
bool Error_IsAborting();

// "BreakOnError" of debug_event: from then on, for the rest of the process, the error dialog first
// stops in a native debugger that traces the process (none: the dialog alone).
void Error_SetBreakOnError(bool on);
bool Error_BreakOnError();

// Builds the full text of an error (where it happened, the call stack) and throws it when a try
// block is active and noThrow is clear; otherwise shows it.
void Error_Show(const char* text, bool fatal, bool noThrow);
// Shows an already built text: the dialog, the last error, the "ERROR!!! :: " line on the main
// console and the error flag; when fatal (or made fatal by the dialog's Abort), ends the game at the
// next room change with exit code 1. Nothing happens once aborting.
void Error_ShowText(const char* text, bool fatal);
// Told of every error as it is shown (the text the console line carries); nothing is told of errors
// thrown into a try block or raised while reports are suppressed. A test fixture listens so that an
// error its test did not expect fails the test. None by default; null removes it.
using ErrorShownListener = void (*)(const char* text);
void Error_SetShownListener(ErrorShownListener listener);
// Where an error inside interpreted code happened, when the innermost running code is the
// interpreter's: the long message's last line (" at <entry> (line <n>) - <source line>\n", or
// "at <entry>\n" without a line table) and the event's action number.
struct ErrorInterpretedPlace {
    std::string where;
    int32_t actionNumber = 1;
};
using ErrorInterpreterWhere = bool (*)(ErrorInterpretedPlace* place);
void Error_SetInterpreterWhere(ErrorInterpreterWhere where);
// Frames the text for the code-error dialog and shows it (or hands it to a connected debugger);
// true when the user chose to abort.
bool Error_FrameDialogText(const char* text, bool mayContinue);

// A thrown value reached the outermost level: calls the game's unhandled-exception handler when
// one is set, else shows the exception as a fatal error; then sets the exit code (the handler's
// answer, else 1) and ends the game as a fatal error does, so the runner shuts down in order and
// returns that code. Only the first such exception counts; later ones do nothing. The caller goes
// on as after a shown error, with its fallback result.
void Script_HandleUnhandledException(const ScriptException& exception);
// The game's unhandled-exception handler; answers the exit code. An empty handler removes it.
using UnhandledExceptionHandler = std::function<int32_t(const ScriptException&)>;
void Script_SetUnhandledExceptionHandler(UnhandledExceptionHandler handler);
bool Script_HasUnhandledExceptionHandler();

// Puts the reporter's state back to its start (flags, last error, aborting, the unhandled-exception
// handler): each game of the pass loop starts so.
void Error_ResetForNewGame();
// The same, for tests between cases, since they share one process.
void Error_ResetForTest();
