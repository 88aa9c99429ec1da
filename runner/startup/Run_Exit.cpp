#include "runner/startup/Run_Exit.h"

namespace {
bool g_quitPosted = false;
}

void Run_PostQuit() { g_quitPosted = true; }
bool Run_QuitPosted() { return g_quitPosted; }
void Run_ClearQuit() { g_quitPosted = false; }

int32_t GameExitCode = 0;
