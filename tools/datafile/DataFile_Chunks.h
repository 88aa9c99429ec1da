// Where the chunks of a written data file stand, for tests and benchmarks that load or patch one chunk
// themselves: the FORM container holds tag + length + data records back to back after its own
// 8-byte header. The walk trusts the lengths (the writer made them); it stops at the first header
// that does not fit.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

struct DataFileChunkAt {
    std::string tag;     // four characters
    uint64_t data = 0;   // offset of the chunk's data in the image
    uint32_t length = 0; // its length in bytes
};

// Every chunk of the image, in file order.
std::vector<DataFileChunkAt> DataFile_Chunks(const std::vector<uint8_t>& image);

// The first chunk with that tag; nullopt when the image has none.
std::optional<DataFileChunkAt> DataFile_FindChunk(const std::vector<uint8_t>& image, const char* tag);
