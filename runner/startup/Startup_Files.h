// Files start-up handles beside the data file: the rename step that turns at signs in the names
// of files in the working folder into folders, and the debug-information file (the data file's
// name with ".zkdebug" in place of its extension).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// For each plain file of the folder (not hidden, not read-only, not a folder) whose name holds an
// at sign: the text before each at sign becomes a folder and the file moves into it, so a@b@c.txt
// ends as a/b/c.txt. A name with an empty, "." or ".." part is left alone: a file name must not
// move a file out of the folder. Answers how many files moved.
int32_t Startup_RenameAtSignFiles(const std::string& folder);

// Why a file start-up reads whole was not read.
enum class StartupRead { Ok, Missing, NotRegular, TooLarge, Failed };

// Reads a whole file that start-up depends on (the game file, options.ini, the debug file). Only a
// regular file of at most maxBytes is read: a folder answers a size of 2^63-1, a FIFO would block
// start-up and a link to a device would never end. The open does not wait for a FIFO's writer.
StartupRead Startup_ReadRegularFile(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>& out);

// Reads the debug-information file when it exists and its size matches its FORM length; the
// chunks DBGI, SCPT and INST are remembered. False when there is none or it is refused.
bool DebugInfo_Load(const std::string& gameFile);
// The debug record of a code index inside the debug file; null when the index, its record number
// or the record's offset is outside the file.
const uint8_t* DebugInfo_Get(int32_t codeIndex);
// The line information of a code index as the interpreter reads it (word count, then instruction
// offset and character position pairs in ascending offset order), copied out of its debug record
// {u32 word count, the words}; null when the record is missing, runs past the file, has an odd
// word count or pairs out of order. Kept until DebugInfo_Free.
const uint32_t* DebugInfo_Lines(int32_t codeIndex);
// The source text a code index's positions count in: the debug file's SCPT chunk holds u32 count,
// then per code index the u32 offset in the file of a zero-terminated text (0: none). Null when
// there is none or it has no terminator inside the file.
const char* DebugInfo_Source(int32_t codeIndex);
// The loaded file's bytes (null and 0 when none is loaded), for the debugger that asks for it.
const uint8_t* DebugInfo_Bytes();
size_t DebugInfo_Size();
void DebugInfo_Free();
