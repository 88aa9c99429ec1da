// The exit code the process ends with. The quit request that ends the main loop is posted into the
// window's messages (Window_Messages.h).
#pragma once

#include <cstdint>

// The process's exit code; set before an exit the game asked for (an unhandled script exception).
extern int32_t GameExitCode;
