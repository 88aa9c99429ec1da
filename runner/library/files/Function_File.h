// The file built-ins: numbered text and binary file handles (file_text_*, file_bin_*), the file
// system and file names (file_exists, directory_create, file_find_*, filename_*, parameter_*,
// environment_get_variable) and ini files (ini_*).
//
// Handles index two fixed tables of 32 slots (text and binary), slot 0 never used. A name is read
// from the save area when it exists there, else from the bundle area; writes always go to the
// save area. Failures to find or open a file are lines on the debug console and answer -1; misuse
// of a handle is reported. Main thread only.
#pragma once

#include <string>
#include <vector>

// Clears both handle tables and registers the text and binary file built-ins.
void File_RegisterBuiltins();
// Registers the file-system and file-name built-ins.
void FileSystem_RegisterBuiltins();
// Registers the ini built-ins; no ini is current afterwards.
void Ini_RegisterBuiltins();

// ini_open as a direct entry for compiled code.
void Ini_Open(const char* name);

// Game end: binary files still open are closed with their content written; text files are
// dropped unwritten; the current ini is dropped unwritten.
void File_CloseAll();

// The command-line parameters collected at start (parameter_count, parameter_string).
void File_SetCommandLine(const std::vector<std::string>& parameters);
