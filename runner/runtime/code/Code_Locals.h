// The code-locals table: for each function of the data file's function chunk, its name and the
// names of its locals. Loaded once at start-up and kept for the rest of the run.
#pragma once

#include <cstdint>
#include <string>

struct CodeLocalsRecord {
    char* functionName;  // null when the record names none
    int32_t localCount;
    char** localNames;  // localCount entries; an entry is null when the record names none
};

// Reads the local-name part of the function chunk: a u32 record count, then per record a u32 local
// count n, the u32 data-file offset of the function's name and n pairs of u32 (local index, unused;
// data-file offset of the local's name). Offsets point at NUL-terminated texts inside file; offset
// 0 names nothing. Every name is copied. On success the new table replaces the old one; a block
// that runs past its end, or a name outside the file or without its NUL, leaves the table as it
// was, answers false and puts the reason in *error (when error is not null).
bool CodeLocals_Load(const uint8_t* block, uint64_t blockSize, const uint8_t* file, uint64_t fileSize,
                     std::string* error);

int32_t CodeLocals_Count();
// The record at a position; null outside the table.
const CodeLocalsRecord* CodeLocals_Get(int32_t index);
// Frees the table (it is otherwise kept until the program exits; tests call this).
void CodeLocals_Free();
