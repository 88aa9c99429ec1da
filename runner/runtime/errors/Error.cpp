/*
 * Keeps the error status in one shared ErrorState and defines the exception that carries a script
 * error's message, location, stack trace and value. Error_Report formats a message for Error_Show,
 * or merely records that it happened while suppression is on. ErrorTryScope counts open try blocks
 * in the same state, and Error_InTryBlock combines that count with an optional query.
 * ScriptException owns a count on m_value, so its copies, moves and destructor must stay balanced.
 */
#include "runner/runtime/errors/Error.h"

#include <cstdarg>
#include <cstdio>

#include "runner/runtime/errors/Error_Flags.h"
#include "runner/runtime/errors/Error_Internal.h"

namespace {
constexpr size_t ERROR_MESSAGE_BYTES = 1024;
}

ErrorState& Error_State() {
    // A local static is built on the first call, so static constructors elsewhere can use the
    // state whatever order they run in.
    static ErrorState state;
    return state;
}

ScriptException::ScriptException(std::string message) : m_message(std::move(message)) {}

ScriptException::ScriptException(std::string message, std::string longMessage, std::string script, int32_t line,
                                 std::vector<std::string> stacktrace)
    : m_message(std::move(message)),
      m_longMessage(std::move(longMessage)),
      m_script(std::move(script)),
      m_line(line),
      m_stacktrace(std::move(stacktrace)) {}

ScriptException::ScriptException(std::string message, std::string longMessage, std::string script, int32_t line,
                                 std::vector<std::string> stacktrace, const RValue& errorStruct)
    : ScriptException(std::move(message), std::move(longMessage), std::move(script), line, std::move(stacktrace)) {
    RValue_InitCopy(&m_value, &errorStruct);
}

// For a thrown value that brings its own text form: that text becomes the message, while script,
// line and stack trace keep their defaults. This constructor alone sets m_errorStruct to false
// outright; copies and moves take it from their source.
ScriptException::ScriptException(const RValue& value, std::string textForm)
    : m_message(std::move(textForm)), m_errorStruct(false) {
    RValue_InitCopy(&m_value, &value);
}

ScriptException::ScriptException(const ScriptException& other)
    : std::exception(other),
      m_message(other.m_message),
      m_longMessage(other.m_longMessage),
      m_script(other.m_script),
      m_line(other.m_line),
      m_stacktrace(other.m_stacktrace),
      m_errorStruct(other.m_errorStruct) {
    // The value is copied here and not in the initialiser list because a plain member copy would
    // leave two exceptions freeing one count.
    RValue_InitCopy(&m_value, &other.m_value);
}

ScriptException::ScriptException(ScriptException&& other) noexcept
    : std::exception(other),
      m_message(std::move(other.m_message)),
      m_longMessage(std::move(other.m_longMessage)),
      m_script(std::move(other.m_script)),
      m_line(other.m_line),
      m_stacktrace(std::move(other.m_stacktrace)),
      m_value(other.m_value),
      m_errorStruct(other.m_errorStruct) {
    other.m_value = RValue_MakeUndefined();  // the count moved with the value
}

// RValue_Assign takes the place of RValue_InitCopy because the target already holds a value of its
// own.
ScriptException& ScriptException::operator=(const ScriptException& other) {
    if (this == &other) return *this;
    m_message = other.m_message;
    m_longMessage = other.m_longMessage;
    m_script = other.m_script;
    m_line = other.m_line;
    m_stacktrace = other.m_stacktrace;
    RValue_Assign(&m_value, &other.m_value);
    m_errorStruct = other.m_errorStruct;
    return *this;
}

ScriptException& ScriptException::operator=(ScriptException&& other) noexcept {
    // Without this test a self-move would free the value just before taking it over.
    if (this == &other) return *this;
    m_message = std::move(other.m_message);
    m_longMessage = std::move(other.m_longMessage);
    m_script = std::move(other.m_script);
    m_line = other.m_line;
    m_stacktrace = std::move(other.m_stacktrace);
    RValue_Free(&m_value);
    m_value = other.m_value;
    // The source gives up its count here, so its destructor has nothing left to release.
    other.m_value = RValue_MakeUndefined();
    m_errorStruct = other.m_errorStruct;
    return *this;
}

ScriptException::~ScriptException() { RValue_Free(&m_value); }

// The count is tied to the scope object, so it falls again even when an exception leaves the
// block.
ErrorTryScope::ErrorTryScope() { ++Error_State().tryDepth; }
ErrorTryScope::~ErrorTryScope() { --Error_State().tryDepth; }
namespace {
ErrorTryQuery g_tryQuery = nullptr;
}
// The count is tested first, so the query runs only when no ErrorTryScope is open; a null query
// counts as no.
bool Error_InTryBlock() { return Error_State().tryDepth > 0 || (g_tryQuery != nullptr && g_tryQuery()); }
void Error_SetTryQuery(ErrorTryQuery query) { g_tryQuery = query; }

void Error_SetSuppressed(bool on) { Error_State().suppressed = on; }
bool Error_IsSuppressed() { return Error_State().suppressed; }
bool Error_SuppressedErrorOccurred() { return Error_State().suppressedError; }
// Switching suppression on or off leaves this flag alone, so a caller that wants to know about its
// own stretch of code clears it first.
void Error_ClearSuppressedError() { Error_State().suppressedError = false; }
bool Error_Occurred() { return Error_State().errorOccurred; }
// The pointer leads into the stored string, so it must not be kept across a call that sets the
// text or resets the state.
const char* Error_LastText() { return Error_State().lastError.c_str(); }
bool Error_IsAborting() { return Error_State().aborting; }

void Error_Report(const char* format, ...) {
    ErrorState& state = Error_State();
    // A suppressed report returns before its arguments are formatted: only the count and the flag
    // show that it happened.
    if (state.suppressed) {
        ++state.reportCount;
        state.suppressedError = true;
        return;
    }
    char text[ERROR_MESSAGE_BYTES];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 1023 bytes and a terminator.
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Error_Show(text, true, false);
}

uint32_t Error_ReportCount() { return Error_State().reportCount; }

void Error_ResetForTest() { Error_ResetForNewGame(); }

void Error_ResetForNewGame() {
    ErrorState& state = Error_State();
    // Each open scope will still subtract one when it ends. With two open, the saved 2 is put back
    // after the wipe and their destructors bring it to 0. The try query is kept outside ErrorState
    // and survives the reset.
    int tryDepth = state.tryDepth;  // owned by the scopes that are still open
    state = ErrorState();
    state.tryDepth = tryDepth;
    Error_ResetUnhandledHandler();
}

void Error_SetOccurred(bool occurred) { Error_State().errorOccurred = occurred; }
// A null text clears the last error, since a std::string cannot be assigned from null.
void Error_SetLastText(const char* text) { Error_State().lastError = text != nullptr ? text : ""; }
