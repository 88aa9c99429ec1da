// The globals of a game save: the global variables as values of the save value stream
// (SaveWriter_WriteValue, RValue_ReadFromBuffer), followed by the global flag bytes.
//
// Layout: s32 global count, that many values (global id 0 upwards), s32 flag count, that many
// s32 flags (each 0 or 1).
#pragma once

#include <cstdint>

#include "runner/runtime/values/RValue.h"

class SaveReader;
class SaveWriter;

// Writes one value in the save value stream form.
void RValue_WriteToBuffer(const RValue* value, SaveWriter* writer);

// Writes the globals as above; a global the global struct does not have is written unset.
void Variable_SaveGlobals(SaveWriter* writer);
// Reads the globals back. A count that differs from the game's global variable count reports
// "Save game format has changed"; a stream that is cut short or corrupt reports "Save game data
// is corrupt: " and the reason. Either way nothing is changed and the answer is false. Without
// apply the globals are only read and checked (with the same reports).
bool Variable_LoadGlobals(SaveReader* reader, bool apply = true);
