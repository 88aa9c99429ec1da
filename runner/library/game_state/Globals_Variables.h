// Program-wide built-in variables that need no room, instance or device: the running function's
// arguments, the constants, the game's names and folders, the room-transition leftovers, the error
// flag and text, the clock and calendar, and the system's.
#pragma once

// Registers their rows. Start-up calls it once, after Variable_InitBuiltIns.
void Globals_RegisterBuiltInVariables();

// working_directory: the game file's folder, up to and including its last separator (a slash, or
// a backslash when it has none); empty (the current folder) without one. Set once: later calls
// change nothing until Globals_ResetEnvironment.
void Globals_SetWorkingDirectory(const char* gameFile);
// program_directory: the executable's folder (its path up to the last '/', without it).
void Globals_SetProgramDirectory(const char* folder);
// Forgets both folders and puts font_texture_page_size back to 1024 (tests, restart).
void Globals_ResetEnvironment();
