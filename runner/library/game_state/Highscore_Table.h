// The table of the ten best scores with their players' names, kept between runs in "hiscore.dat"
// in the save area: read at start-up, written at game end when an add changed it. Places are 1 to
// 10, best first; an entry may have no name. Main thread only.
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t HIGHSCORE_PLACES = 10;

// Every place gets "<nobody>" and 0; the changed flag is left as it is.
void Highscore_Clear();
// Inserts above the first place with a strictly lower score; nothing when there is none.
void Highscore_Add(const char* name, int32_t score);
// Null for a place without a name or outside 1 to 10.
const char* Highscore_GetName(int32_t place);
// 0 outside 1 to 10.
int32_t Highscore_GetValue(int32_t place);
// Place (0-based) of the most recent add, -1 before any.
int32_t Highscore_LastPlace();
bool Highscore_Changed();
// Reads "hiscore.dat" over the table when it is whole; clears the changed flag.
void Highscore_Load();
// Writes the table when it changed (through a temporary file, so a failed write keeps the old
// file); clears the changed flag.
void Highscore_Save();
// The file image of the table (tests).
std::string Highscore_FileImage();
