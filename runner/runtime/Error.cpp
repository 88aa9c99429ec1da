/*
 * Sends each script error down one of three paths, tested in this order. Suppression only raises a
 * flag, an open try scope turns the text into a ScriptException, and otherwise the text is printed
 * and RoomTarget is set so that the game ends. The depth and the flags are plain globals without a
 * lock.
 */
#include "runner/runtime/Error.h"

#include <cstdarg>
#include <cstdio>

#include "runner/startup/Run_Main.h"

namespace {
int g_tryDepth = 0;
bool g_suppressed = false;
bool g_suppressedError = false;
bool g_errorOccurred = false;
bool g_aborting = false;
std::string g_lastError;
}  // namespace

ScriptException::ScriptException(std::string message) : m_message(std::move(message)) {}

ErrorTryScope::ErrorTryScope() { ++g_tryDepth; }
ErrorTryScope::~ErrorTryScope() { --g_tryDepth; }
bool Error_InTryBlock() { return g_tryDepth > 0; }

void Error_SetSuppressed(bool on) { g_suppressed = on; }
bool Error_IsSuppressed() { return g_suppressed; }
bool Error_SuppressedErrorOccurred() { return g_suppressedError; }
void Error_ClearSuppressedError() { g_suppressedError = false; }
bool Error_Occurred() { return g_errorOccurred; }
void Error_SetOccurred(bool on) { g_errorOccurred = on; }
const char* Error_LastText() { return g_lastError.c_str(); }

void Error_Report(const char* format, ...) {
    if (g_suppressed) {
        g_suppressedError = true;
        return;
    }
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (g_suppressed) return;
    // Throwing here skips the lines below, so an error inside a try scope leaves Error_LastText
    // and Error_Occurred unchanged.
    if (Error_InTryBlock()) throw ScriptException(text);
    // g_aborting is never lowered here, so the first fatal text stays the last error.
    if (g_aborting) return;
    g_lastError = text;
    std::printf("ERROR!!! :: %s\n", text);
    std::fflush(stdout);
    g_errorOccurred = true;
    g_aborting = true;
    RoomTarget = ROOM_TARGET_END_GAME;
}
