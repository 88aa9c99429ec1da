#include "runner/extensions/DebugLink.h"

#include "runner/extensions/Extension_Main.h"
#include "runner/runtime/support/Extension_Hook.h"
#include "runner/runtime/support/Runtime_Hooks.h"

bool Debug_IsConnected() { return false; }
void Debug_SendOutput(const char*) {}
void Debug_ReportError(const char*) {}
void Debug_PauseLoop() {}

void Extensions_InstallHooks() {
    RuntimeHooks& h = Runtime_Hooks();
    h.debuggerConnected = Debug_IsConnected;
    h.debuggerOutput = Debug_SendOutput;
    h.debuggerReportError = Debug_ReportError;
    h.debuggerPause = Debug_PauseLoop;
    h.findExtensionFunction = Extension_FindFunctionId;
    Runtime_SetExtensionCallHook(Extension_CallFunction);
}
