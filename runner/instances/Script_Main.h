// The script records of the game: one per script of the data file, found by index or by name.
#pragma once

#include <cstdint>

// A script of the game. The name is the script's internal name (the compiled name) and is owned by
// the table; bit 31 of the index marks a constructor.
struct CScript {
    const char* name;
    int32_t index;
};

constexpr int32_t SCRIPT_INDEX_CONSTRUCTOR = INT32_MIN;

// Appends a script record with a copy of the name and answers its position (what Script_GetData
// takes). The record's index is its position, with bit 31 set when constructor is true. A null
// name registers nothing and answers -1.
int32_t Script_Add(const char* name, bool constructor = false);
// The position of the script with that name, searching from the last script; -1 when none
// (also for a null name).
int32_t Script_FindByName(const char* name);
int32_t Script_GetCount();
// The record at that position, or null when the position is negative or not below the count.
CScript* Script_GetData(int32_t index);
// Frees every record (game end).
void Script_FreeAll();
