// The object (OBJT), timeline (TMLN) and path (PATH) chunk writers. They append whole chunks to the image the
// main writer builds, through a small sink: its bytes, its string references (patched when STRG
// is written) and its name lookups.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tools/datafile/DataFile_Writer.h"

class DataFileBytes;

struct ChunkSink {
    std::vector<uint8_t>& bytes;
    std::vector<std::pair<size_t, std::string>>& texts;    // (offset of a u32, its text)
    std::function<int32_t(const std::string&)> codeIndex;  // -1 for an empty name
};

// Both answer false with error set when the description names an object that does not exist.
bool DataFile_WriteObjects(ChunkSink& sink, const DataFileDesc& desc, std::string* error);
void DataFile_WriteTimelines(ChunkSink& sink, const DataFileDesc& desc);
void DataFile_WritePaths(ChunkSink& sink, const DataFileDesc& desc);
// SOND (one entry per sound) and AUDO (the audio files, each a byte length and the bytes).
void DataFile_WriteSounds(ChunkSink& sink, const DataFileDesc& desc);
// ACRV: the curve table, then each curve's name, channel count and channels with their points.
void DataFile_WriteCurves(ChunkSink& sink, const DataFileDesc& desc);
// SEQN: the sequence table, then each sequence record with its tracks (DataFile_Sequences.cpp).
void DataFile_WriteSequences(ChunkSink& sink, const DataFileDesc& desc);
// One sequence record as the SEQN chunk holds it (also a sprite's own sequence).
void DataFile_WriteSequenceRecord(DataFileBytes& out, const DataFileSequence& sequence);
// Reads one manifest statement about sequences (sequence, seqmessage, seqmoment, seqevent, track,
// key). False when the statement is not one of them; error set when it is but is malformed.
bool DataFile_ParseSequenceStatement(const std::vector<std::string>& w, DataFileDesc* d, std::string* error);
// SHDR, when the game has shaders.
void DataFile_WriteShaders(ChunkSink& sink, const DataFileDesc& desc);
// FEDS, when the game has effect infos: a word 0, the count, one offset per entry; an entry is the
// offsets of the type's name and of its JSON text.
void DataFile_WriteEffects(ChunkSink& sink, const DataFileDesc& desc);
// EXTN, when the game has extension packages (DataFile_Extensions.cpp).
void DataFile_WriteExtensions(ChunkSink& sink, const DataFileDesc& desc);
// Reads one manifest statement about extension packages (extension, extfile, extfunction,
// extoption). False when the statement is not one of them; error set when it is but is malformed.
bool DataFile_ParseExtensionStatement(const std::vector<std::string>& w, DataFileDesc* d, std::string* error);
