// The runner's reporter of script errors.
#pragma once

#include <exception>
#include <string>

#include "runner/runtime/RValue.h"

// Reports a script error (printf-style, cut to 1024 bytes). Inside an active try scope it throws a
// ScriptException; outside one it shows the error, marks the game to end and returns, so the
// caller goes on with its fallback result.
void Error_Report(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A value thrown to script code: by the reporter inside a try scope, or by a script's throw.
class ScriptException : public std::exception {
public:
    explicit ScriptException(std::string message);
    const char* what() const noexcept override { return m_message.c_str(); }
    const std::string& Message() const { return m_message; }

private:
    std::string m_message;
};

// Compiled code raises the try depth for the extent of a try block.
class ErrorTryScope {
public:
    ErrorTryScope();
    ~ErrorTryScope();
    ErrorTryScope(const ErrorTryScope&) = delete;
    ErrorTryScope& operator=(const ErrorTryScope&) = delete;
};
bool Error_InTryBlock();

// The suppression switch: while raised, reports only set the suppressed-error flag.
void Error_SetSuppressed(bool on);
bool Error_IsSuppressed();
bool Error_SuppressedErrorOccurred();
void Error_ClearSuppressedError();

// error_occurred / error_last.
bool Error_Occurred();
void Error_SetOccurred(bool on);
const char* Error_LastText();
