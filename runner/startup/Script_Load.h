// The script chunk (SCPT) into the runtime's script table, and script preparation at start-up,
// which also runs the global scripts (the GLOB list) once, before the first room.
#pragma once

#include <cstdint>

struct DataImage;

// Empties the script table ("Script_Init called with Script_Main_number %d\n" when one existed).
void Script_Init();
// SCPT: u32 count, that many u32 entry offsets (0: no script); entry: u32 name, i32 code index.
bool Script_Load(const DataImage& image, uint64_t data, uint32_t length);
// Binds each script to its code entry and runs the global scripts with the global object as
// self and other, stopping when one of them ends the game. True.
bool Script_Prepare();
// Shut-down: "Script_Free called with %d and global %d\n", then every script is freed.
void Script_Free();
