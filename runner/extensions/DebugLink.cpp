#include "runner/extensions/DebugLink.h"

bool Debug_IsConnected() { return false; }
void Debug_SendOutput(const char*) {}
void Debug_ReportError(const char*) {}
void Debug_PauseLoop() {}
