/*
 * Two flags carry a pause from registration to the frame that sees it. Since the registered flag
 * is tested first, a new registration during an active frame keeps the pause active without a gap.
 */
#include "runner/input/IO_Pause.h"

#include "runner/runtime/errors/Console.h"

namespace {
bool g_registered = false;
bool g_active = false;
}  // namespace

void PauseEvent_Register() { g_registered = true; }

void PauseEvent_EndFrame() {
    if (g_registered) {
        DebugConsole->Output("Pause event has been registered for this frame\n");
        g_active = true;
        g_registered = false;
    } else if (g_active) {
        DebugConsole->Output("Pause event has been unregistered\n");
        g_active = false;
    }
}

bool PauseEvent_IsActive() { return g_active; }

void PauseEvent_Reset() { g_registered = g_active = false; }
