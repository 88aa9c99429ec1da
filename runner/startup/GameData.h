// The data file: an IFF-style container ("FORM", u32 length L, then chunks of a 4-byte tag, a u32
// length n and n bytes) that is read whole and kept in memory for the game's lifetime. Every
// offset stored in a chunk counts from the start of the image; a string reference is a u32 offset
// of a NUL-terminated UTF-8 text, 0 for none. Readers keep pointers into the image.
//
// Two passes: the header pass (GameData_ReadHeaders) reads GEN8, STRG, CODE and VARI and runs
// the registrars of every built-in area, so the built-in tables are complete before the window
// exists; the chunk walk (GameData_ProcessChunks) then hands each chunk, in file order, to its
// reader, and at its end links the compiled code by name. Nothing is read outside the image: a bad
// offset, count or length ends loading with a fault naming the chunk and the offset
// (GameData_Image.h).
//
// The image, its checked reader and the records the passes fill (GameData_Header.h) lie on their
// own floor, runner/gamedata/, which every subsystem may read; this file is the walk that fills
// them and calls each subsystem's reader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/gamedata/GameData_Header.h"
#include "runner/gamedata/GameData_Image.h"

// How a load ended, for start-up to print and to choose the exit code.
enum class LoadStatus {
    Ok,
    SizeMismatch,    // the FORM length does not match the image size
    UnknownChunk,    // a tag outside the chunk table
    BadData,         // an offset, count or length outside the image (GameData_Fault)
    NoHeader,        // no GEN8 chunk: nothing names the game or registers its built-ins
    MissingName,     // a variable or function name without an id: the program ends with code 1
};

// The header pass. False when the image size is not the FORM length + 8 (reported as "Error
// attempting to load wad file with unexpected size %d szFORM %d\n"; nothing is read) or when a
// header chunk is bad.
bool GameData_ReadHeaders(const uint8_t* image, size_t size);
// The chunk walk; Ok when every chunk was read. The status of the last walk.
LoadStatus GameData_ProcessChunks(const uint8_t* image, size_t size);
LoadStatus GameData_LastStatus();

// Readers of this file (chunk data position and length in the image).
bool GameData_ReadGEN8(const DataImage& image, uint64_t data, uint32_t length, bool headerPass);
bool VARI_Load(const DataImage& image, uint64_t data, uint32_t length);
bool FUNC_Load(const DataImage& image, uint64_t data, uint32_t length);
bool TXTR_Load(const DataImage& image, uint64_t data, uint32_t length);

// A reader met a variable or function name without an id (the program ends with code 1).
void GameData_MarkMissingName();

// Prints the fault line "Failed to load the game" comes with: the chunk and the offset.
void GameData_PrintFault();
// Forgets the header, the code-link state and the image (shut-down and tests).
void GameData_Reset();
