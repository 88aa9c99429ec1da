// The window message pump as seen by code that waits on the main thread (the precise sleep).
// Until the window exists there is nothing to pump; the window layer installs its pump here.
#pragma once

using Run_PumpHandler = void (*)();

// Handles pending window messages; does nothing while no handler is installed.
void Run_PumpMessages();

// Installs the pump (null removes it); returns the previous one.
Run_PumpHandler Run_SetPumpHandler(Run_PumpHandler handler);
