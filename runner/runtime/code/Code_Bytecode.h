// The bytecode of the loaded game: what the data file's code chunk, its string chunk and the
// debug-information file give the code entries that have no compiled function.
//
// Start-up fills one table after reading the chunks and publishes it; code entries made afterwards
// take their bytecode from it by code index. A code entry bound to a compiled function never looks
// here. Tests publish tables of their own. The table and everything it points at must outlive the
// code entries made from it. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

// One code entry's record.
struct BytecodeEntryRecord {
    const char* name = nullptr;     // the entry's name (not owned)
    uint8_t* code = nullptr;        // its code block, shared by entries that live inside another's
    int32_t size = 0;               // bytes of the block; 0: the entry has no bytecode
    int32_t offset = 0;             // where the entry starts inside the block
    int32_t locals = 0;             // local variable count
    uint16_t argumentWord = 0;      // low 13 bits: argument count; top 3 bits: flags
    const uint32_t* lines = nullptr;  // debug info: word count, then (offset, position) pairs; or null
    const char* source = nullptr;     // the source text the positions count in, or null
};

// Flags in the top 3 bits of the argument word.
// A call makes an Arguments object and keeps it in its locals, where functions nested in the
// entry read the call's arguments; such locals outlive the call (a nested function may hold them).
constexpr uint16_t BYTECODE_FLAG_ARGUMENTS = 1;
constexpr uint16_t BYTECODE_FLAG_KEEPS_LOCALS = 2;  // (of the flags) a call leaves its locals alone
constexpr uint16_t BYTECODE_FLAG_NO_LOCALS = 4;     // the entry needs no locals struct

struct BytecodeTable {
    std::vector<BytecodeEntryRecord> entries;  // by code index
    // The data file's strings by index (push.s); null where the table's offset is 0.
    std::vector<const char*> strings;
    int32_t maxLocals = 0;   // the largest local count of any entry
    bool debugFlag = false;  // the data file asks for breakpoint conditions
};

// Publishes the table (null: no bytecode). Entries already made keep what they took.
void Code_SetBytecodeTable(const BytecodeTable* table);
const BytecodeTable* Code_GetBytecodeTable();
// The record of a code index with bytecode, else null.
const BytecodeEntryRecord* Code_BytecodeRecord(int32_t codeIndex);
