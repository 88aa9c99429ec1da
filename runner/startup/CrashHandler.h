// The crash filter: when the runner faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL) or aborts (SIGABRT), a
// crash report is written and the signal then ends the process as it would have without us.
#pragma once

// Installs the handlers, with an alternate stack so a stack overflow is reported too. Call once at
// start, on the main thread, after the options and the game name are known: the report's folder
// and kind are fixed here (CrashDump_Prepare), since the handler may not allocate or lock.
void CrashHandler_Install();
