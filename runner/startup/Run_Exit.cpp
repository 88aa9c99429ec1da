/*
 * Holds the exit code, zero until something sets another value.
 */
#include "runner/startup/Run_Exit.h"

int32_t GameExitCode = 0;
