// The crash filter: when the runner faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL) or aborts (SIGABRT),
// the handler prints the script call stack and the failing function on standard output, writes a
// crash report when asked to, prints "Exception happened code=... address=..." (the signal number
// as the code) and ends the process with exit code 1.
#pragma once

// Installs the handlers, with an alternate stack so a stack overflow is reported too. Call once at
// start, on the main thread, after the options and the game name are known: the report's folder
// and kind are fixed here (CrashDump_Prepare), since the handler may not allocate or lock.
// Without writeDump (-headless alone) only the lines are printed.
void CrashHandler_Install(bool writeDump = true);
