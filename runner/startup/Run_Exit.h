// How the runner is asked to stop: the quit request that ends the main loop, and the exit code the
// process ends with.
#pragma once

#include <cstdint>

// Asks the main loop to end after the current frame.
void Run_PostQuit();
bool Run_QuitPosted();
void Run_ClearQuit();

// The process's exit code; set before an exit the game asked for (an unhandled script exception).
extern int32_t GameExitCode;
