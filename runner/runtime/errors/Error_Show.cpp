// Turning a reported error into what the player (or a try block) sees: the header naming where it
// happened, the call stack, and then either the thrown exception or the shown error. The error
// dialog's handler lives here too, beside its only caller.
#include <cstdio>
#include <string>
#include <vector>

#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/errors/ErrorDialog.h"
#include "runner/runtime/errors/Error_Internal.h"
#include "runner/runtime/errors/StackTrace.h"
#include "runner/runtime/script_objects/Exception.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/support/Support_Signals.h"

namespace {
// The window layer's dialog; null answers abort at once.
ErrorDialogHandler g_dialogHandler = nullptr;
ErrorShownListener g_shownListener = nullptr;
ErrorInterpreterWhere g_interpreterWhere = nullptr;
bool g_breakOnError = false;

constexpr size_t ERROR_HEADER_BYTES = 32768;
constexpr int DIALOG_TAB_BLANKS = 7;
constexpr int DIALOG_RULE_LENGTH = 43;

const char* FrameName(const StackTraceFrame* frame) { return frame->name ? frame->name : "unknown"; }

// One line per frame, innermost first.
std::vector<std::string> StackLines() {
    std::vector<std::string> lines;
    for (const StackTraceFrame* frame = StackTrace_Head(); frame; frame = StackTrace_Caller(frame)) {
        if (frame->line < 0) {
            lines.emplace_back(FrameName(frame));
            continue;
        }
        char line[1024];
        std::snprintf(line, sizeof line, "%s (line %d)", FrameName(frame), frame->line);
        lines.emplace_back(line);
    }
    return lines;
}

// Where the error happened, by the kind of the running event, followed by the text.
std::string BuildHeader(const char* text) {
    // Compiled code runs as action 1; only interpreted object code carries other action numbers.
    ErrorInterpretedPlace place;
    const bool interpreted = g_interpreterWhere != nullptr && g_interpreterWhere(&place);
    const int actionNumber = interpreted ? place.actionNumber : 1;
    const RuntimeHooks& hooks = Runtime_Hooks();
    const ErrorEventContext context = hooks.currentEvent();
    std::vector<char> header(ERROR_HEADER_BYTES);
    switch (context.eventType) {
        case ERROR_EVENT_ROOM_CREATION:
            std::snprintf(header.data(), header.size(), "FATAL ERROR in Room Creation Code for room %s\n\n\n%s\n",
                          hooks.currentRoomName(), text);
            break;
        case ERROR_EVENT_SHADER_COMPILE: {
            const ErrorShaderContext shader = hooks.currentShader();
            std::snprintf(header.data(), header.size(), "FATAL ERROR in %s Shader compilation\n\nShaderName: %s\n\n\n%s\n",
                          shader.fragmentStage ? "Fragment" : "Vertex", shader.shaderName ? shader.shaderName : "",
                          text);
            break;
        }
        case ERROR_EVENT_TIMELINE_MOMENT:
            std::snprintf(header.data(), header.size(), "ERROR in\naction number %d\nat time step%d\nof time line %s:\n\n\n%s",
                          actionNumber, context.eventNumber, hooks.timelineName(context.objectIndex), text);
            break;
        default:
            std::snprintf(header.data(), header.size(), "ERROR in\naction number %d\nof %s\nfor object %s:\n\n\n%s",
                          actionNumber, hooks.eventName(context.eventType, context.eventNumber),
                          hooks.objectName(context.objectIndex), text);
            break;
    }
    return std::string(header.data());
}

// Where in compiled code the error happened: the innermost frame's function and its line, in the
// form the interpreter gives its entries (compiled code carries no source text to quote). Without
// it, an error in a script called outside any event names only "Create Event for object
// <undefined>".
std::string WhereInCode() {
    ErrorInterpretedPlace place;
    if (g_interpreterWhere != nullptr && g_interpreterWhere(&place)) return place.where;
    const StackTraceFrame* innermost = StackTrace_Head();
    if (innermost == nullptr) return std::string();
    char where[1024];
    if (innermost->line < 0)
        std::snprintf(where, sizeof where, "at %s\n", FrameName(innermost));
    else
        std::snprintf(where, sizeof where, " at %s (line %d)\n", FrameName(innermost), innermost->line);
    return where;
}

// The dialog's text: a rule on top, tabs as blanks and every kind of line break as CR LF.
std::string FrameForDialog(const char* text) {
    std::string framed = "\r\n" + std::string(DIALOG_RULE_LENGTH, '_') + "\r\n";
    std::string line;
    for (const char* p = text; *p; ++p) {
        char c = *p;
        if (c == '\t') {
            line.append(DIALOG_TAB_BLANKS, ' ');
        } else if (c == '\n' || c == '\r') {
            char partner = c == '\n' ? '\r' : '\n';
            if (p[1] == partner) ++p;
            framed += line;
            framed += "\r\n";
            line.clear();
        } else {
            line += c;
        }
    }
    framed += line;
    return framed;
}
}  // namespace

void Error_Show(const char* text, bool fatal, bool noThrow) {
    // Counted here, not only in Error_Report: the interpreter shows its own errors directly.
    ++Error_State().reportCount;
    StackTrace_RefreshLines();
    std::vector<std::string> stackLines = StackLines();
    std::string longText = BuildHeader(text) + "\n" + WhereInCode();
    if (!noThrow && Error_InTryBlock()) {
        const StackTraceFrame* innermost = StackTrace_Head();
        const char* script = innermost ? FrameName(innermost) : "unknown";
        const int32_t line = innermost ? innermost->line : -1;
        // The struct is what the catch clause sees; the collector keeps it once script code holds it.
        RValue errorStruct;
        ZKQNLException_Create(&errorStruct, text, longText.c_str(), script, line, stackLines);
        throw ScriptException(text, std::move(longText), script, line, std::move(stackLines), errorStruct);
    }
    Error_ShowText(longText.c_str(), fatal);
}

void Error_ShowText(const char* text, bool fatal) {
    ErrorState& state = Error_State();
    if (state.aborting) return;
    const RuntimeSettings& options = Runtime_Settings();
    if (options.allErrorsFatal) fatal = true;
    if (!options.headless && !options.noErrors && Error_FrameDialogText(text, !fatal)) fatal = true;
    Runtime_Hooks().clearInput();
    state.lastError = text;
    if (!state.suppressed) {
        const StandardErrorCopy launchersLookThere;
        MainConsole->Printf("ERROR!!! :: %s\n", text);
        if (g_shownListener != nullptr) g_shownListener(text);
    }
    state.errorOccurred = true;
    if (!fatal) return;
    state.aborting = true;
    // The game ends because it failed: whoever started it learns that from the exit code.
    Runtime_Hooks().setExitCode(ERROR_EXIT_CODE);
    Runtime_Hooks().endGame();
}

void Error_SetBreakOnError(bool on) { g_breakOnError = on; }
bool Error_BreakOnError() { return g_breakOnError; }

bool Error_FrameDialogText(const char* text, bool mayContinue) {
    if (g_breakOnError) Signals_BreakIntoDebugger();
    std::string framed = FrameForDialog(text);
    const RuntimeHooks& hooks = Runtime_Hooks();
    if (hooks.debuggerConnected()) {
        hooks.debuggerReportError(framed.c_str());
        hooks.debuggerPause();
        return false;
    }
    ErrorDialogRecord record{framed.c_str(), mayContinue};
    return ErrorDialog_Show(&record) == ERROR_DIALOG_ABORT;
}

int ErrorDialog_Show(const ErrorDialogRecord* record) {
    if (!g_dialogHandler) return ERROR_DIALOG_ABORT;
    // Only the user ends the box: a request to stop the process meanwhile ends it at once.
    Signals_ModalWait modal;
    return g_dialogHandler(record);
}

void ErrorDialog_SetHandler(ErrorDialogHandler handler) { g_dialogHandler = handler; }

void Error_SetShownListener(ErrorShownListener listener) { g_shownListener = listener; }

void Error_SetInterpreterWhere(ErrorInterpreterWhere where) { g_interpreterWhere = where; }
