// Program-wide built-in variables that need no room, instance or device: the constants, the
// room-transition leftovers, the error flag and text, and the clock and calendar.
#pragma once

// Registers their rows. Start-up calls it once, after Variable_InitBuiltIns.
void Globals_RegisterBuiltInVariables();
