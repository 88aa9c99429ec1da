// The window's message queue as code that waits on the main thread sees it: the pump that handles
// pending messages (the precise sleep, the main loop between frames, the clear built-ins) and the
// quit request posted into it (a closed window, the game's end), which ends the main loop after the
// current frame. Until the window exists there is nothing to pump; the window layer installs its
// pump here. Only the main thread pumps: calls from other threads return at once.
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

// Asks the main loop to end after the current frame.
void Run_PostQuit();
bool Run_QuitPosted();
void Run_ClearQuit();
