// The debugger while a modal dialog holds the game. The dialog's wait (runner/input/Dialog_Main)
// serves the link between its looks at the dialog, on the main thread: what a request runs (a
// watch is game code, a read-back uses the device) runs where game code and the device may run,
// and the link has no thread of its own.
#include "runner/extensions/DebugLink.h"
#include "runner/extensions/DebugLink_Internal.h"
#include "runner/runtime/support/Profiler.h"

void Debug_DialogBegins() { Profiler_SetPaused(true); }

int Debug_ServeDuringDialog() {
    if (DebugLink().listenFd < 0) return -1;
    // As a frame's service does: the breakpoint words are the code's own while requests run.
    VM_RestoreBreakpoints();
    DebugLink_Poll();
    VM_ArmBreakpoints();
    return DebugLink_WaitSocket();
}

void Debug_DialogEnds() {
    // Back as the link holds it: a pause that came during the dialog keeps the profiler paused.
    Profiler_SetPaused(DebugLink().paused);
}
