// The sequence table: every sequence asset, read from the data file or made by a script, sits in
// one slot, and its slot is its id (the number scripts, layer elements and sequence keys hold).
// Insertion takes the first empty slot, doubling the capacity (1, 2, 4 ...) when every slot is
// full, so ids are reused and the table never shrinks until game end. A sequence in the table is
// kept alive through the object container; leaving the table hands it to the collector.
//
// The SEQN chunk of the data file fills the table at load (Sequence_Load.cpp). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runner/sequences/Sequence_Objects.h"

// A new empty sequence in the first free slot; null when it cannot be placed.
CSequence* SequenceManager_CreateSequence();
// Null for a negative index, one at or beyond the capacity, or an empty slot.
CSequence* SequenceManager_GetSequence(int32_t index);
bool SequenceManager_Exists(int32_t index);
// The first sequence (lowest id) whose name equals the text exactly; null when none.
CSequence* SequenceManager_FindSequenceByName(const char* name);
int32_t SequenceManager_FindIndexByName(const char* name);
// Null outside the table, for an empty slot or a sequence without a name.
const char* SequenceManager_GetName(int32_t index);
bool SequenceManager_Contains(const ZKObjectBase* object);
// Empties the sequence's slot and lets the collector have it.
void SequenceManager_RemoveSequence(CSequence* sequence);
int32_t SequenceManager_Count();
int32_t SequenceManager_Capacity();
// How many sequences the data file brought.
int32_t SequenceManager_LoadedCount();
// The object indices that the sequence's instance tracks create, each once, in the order found
// (nested sequences included; a sequence met again on its own path is not walked twice).
std::vector<int32_t> Sequence_GetObjects(CSequence* sequence);
// Game end: every sequence, then every sequence instance, leaves its table for the collector;
// both tables become empty.
void SequenceManager_FreeAll();
// Game end for the whole subsystem: the sequences, then the curve table.
void SequenceSystem_Shutdown();

// Reads the SEQN chunk. body and length are the chunk's bytes after its header; base and size the
// whole data file (text offsets count from base). The chunk is checked whole before anything is
// made: bad counts, offsets, kinds, tags, links (to no track of the chunk, or in a cycle) or
// nesting deeper than SEQN_MAX_DEPTH are refused with a console line and leave every table as it
// was. True when it was read.
constexpr int32_t SEQN_MAX_DEPTH = 64;
bool Sequences_LoadChunk(const uint8_t* body, uint32_t length, const uint8_t* base, size_t size);
// One sequence record at `at` in the data file (a sprite's own sequence): checked whole like a
// record of the chunk, with reads bounded by the file's end and links counting the record's own
// tracks, then built as a sequence outside the table, kept alive by the object container. Null,
// with why set, when the record is malformed; nothing is made then.
CSequence* Sequences_LoadRecord(const uint8_t* base, size_t size, uint64_t at, std::string* why);
// The prepare step: binds event members and moment keys to script functions by name.
bool Sequences_Prepare();
