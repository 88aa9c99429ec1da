/*
 * Holds one flag, false until Run_SetMainLoopRunning first sets it.
 */
#include "runner/instances/Run_Main.h"

namespace {
bool g_mainLoopRunning = false;
}  // namespace

bool Run_IsMainLoopRunning() { return g_mainLoopRunning; }
void Run_SetMainLoopRunning(bool running) { g_mainLoopRunning = running; }
