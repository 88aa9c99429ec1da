// The extensions floor's door: what the debugger link and the extension functions put into the
// hook tables of the floors below, and the floor's shut-down.
#include "runner/extensions/Extensions_Floor.h"

#include "runner/extensions/DebugLink.h"
#include "runner/extensions/Extension_Main.h"
#include "runner/extensions/Function_Gif.h"
#include "runner/extensions/Video_Player.h"
#include "runner/rooms/Room_Switch.h"
#include "runner/runtime/support/Extension_Hook.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/support/Shutdown_Steps.h"

namespace {
bool IsConnectedHook() { return Debug_IsConnected(); }
void PauseHook() { Debug_PauseLoop(); }
}  // namespace

void Extensions_InstallHooks() {
    RuntimeHooks& h = Runtime_Hooks();
    h.debuggerConnected = IsConnectedHook;
    h.debuggerOutput = Debug_AppendOutput;
    h.debuggerReportError = Debug_ReportError;
    h.debuggerPause = PauseHook;
    h.debuggerDialogBegins = Debug_DialogBegins;
    h.debuggerDialogServe = Debug_ServeDuringDialog;
    h.debuggerDialogEnds = Debug_DialogEnds;
    h.findExtensionFunction = Extension_FindFunctionId;
    Runtime_SetExtensionCallHook(Extension_CallFunction);
    Room_SetExtensionEntries(Extension_CallInitFunctions, Extension_CallFinalFunctions);
}

void Extensions_Shutdown() {
    static constexpr ShutdownStep STEPS[] = {
        {"extension functions", Extension_FreeAll},
        // The video player's sound source lives in the audio context, so it goes before the audio
        // floor's shut-down.
        {"video", Video_Shutdown},
        // Each encoder holds a buffer of the library's.
        {"gif encoders", Gif_CloseAll},
        // Its thread reads the game's state and the debug file; both go after it.
        {"debugger link", Debug_Shutdown},
        {"debug file", [] { Debug_SetDebugFile(nullptr, 0); }},
    };
    Shutdown_Run(STEPS);
}
