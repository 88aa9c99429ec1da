// The debugger link as far as the runtime's reporting uses it. No debugger connects yet: the link
// is never connected, takes no output and never pauses.
#pragma once

// True while a debugger is connected.
bool Debug_IsConnected();
// Sends a console line to the debugger when it has asked for output.
void Debug_SendOutput(const char* text);
// Hands a shown error's framed text to the connected debugger.
void Debug_ReportError(const char* text);
// Keeps the game paused until the debugger releases it.
void Debug_PauseLoop();

// Puts the debugger link and the extension function lookup and call into the runtime's hooks.
void Extensions_InstallHooks();
