// The crash filter: when the runner faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL) or aborts (SIGABRT), a
// crash report is written and the signal then ends the process as it would have without us.
#pragma once

// Installs the handlers, with an alternate stack so a stack overflow is reported too. Call once at
// start, on the main thread.
void CrashHandler_Install();
