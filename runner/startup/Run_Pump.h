// The window message pump as seen by code that waits on the main thread (the precise sleep, the
// main loop between frames, the clear built-ins). Until the window exists there is nothing to pump;
// the window layer installs its pump here. Only the main thread pumps: calls from other threads
// return at once.
#pragma once

using Run_PumpHandler = void (*)();

// Handles pending window messages; does nothing while no handler is installed or off the main
// thread.
void Run_PumpMessages();

// Installs the pump (null removes it); returns the previous one.
Run_PumpHandler Run_SetPumpHandler(Run_PumpHandler handler);

// The thread that calls this becomes the main thread (start-up; by default the first thread that
// pumps).
void Run_SetMainThread();
