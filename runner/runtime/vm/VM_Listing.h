// The interpreter's diagnostics: the source-line table that maps an instruction to its line, and
// the instruction listing.
//
// A code entry's line information is a run of (instruction offset, character position) pairs in
// ascending offset order; the line of a position comes from its source text, whose "#line "
// directives (on a line of their own after one leading character) renumber what follows and name
// a file. Each text's table of lines is built on its first lookup and kept. Main thread only.
#pragma once

#include <cstdint>
#include <string>

class VMBuffer;
class tagIConsole;

// One (instruction offset, character position) pair.
struct SourceLinePair {
    int32_t offset;
    int32_t position;
};

// The pair of the instruction containing offset: the last whose offset is not above it; null
// without line information or before its first pair. debugInfo: word count, then the pairs.
const SourceLinePair* SourceLines_FindEntry(const uint32_t* debugInfo, int32_t offset);
// The line of the pair's position (-1 without a pair); with fileName given, a line under a
// "#line" directive with a file name gives a copy of it there.
int32_t SourceLines_LineOf(const SourceLinePair* pair, const char* source, std::string* fileName = nullptr);
// The text of the pair's line (at most 255 bytes, in a buffer the next call reuses);
// "<unknown source line>" without a pair or text.
const char* SourceLines_LineText(const SourceLinePair* pair, const char* source);
// Frees the tables (tests).
void SourceLines_Reset();

// Writes the listing of every instruction of the buffer to the console.
void VM_ListCode(tagIConsole* console, const VMBuffer* buffer);
// Writes one instruction's line and answers the offset of the next one. size bounds the operand.
int32_t VM_ListInstruction(tagIConsole* console, const uint8_t* code, int32_t size, int32_t offset);
// The same line as text.
std::string VM_InstructionText(const uint8_t* code, int32_t size, int32_t offset, int32_t* next);
