// The chunk walk over a written data file.
#include "tools/datafile/DataFile_Chunks.h"

std::vector<DataFileChunkAt> DataFile_Chunks(const std::vector<uint8_t>& image) {
    std::vector<DataFileChunkAt> chunks;
    // Starts past the 8 bytes of the FORM header and needs room for a whole tag and length, so an
    // image shorter than 16 bytes gives no chunks.
    for (size_t at = 8; at + 8 <= image.size();) {
        DataFileChunkAt chunk;
        chunk.tag.assign(reinterpret_cast<const char*>(image.data() + at), 4);
        std::memcpy(&chunk.length, image.data() + at + 4, 4);
        chunk.data = at + 8;
        chunks.push_back(chunk);
        // Steps over header and data: a chunk at 8 with length 20 puts the next one at 36.
        at += 8 + size_t(chunk.length);
    }
    return chunks;
}

std::optional<DataFileChunkAt> DataFile_FindChunk(const std::vector<uint8_t>& image, const char* tag) {
    for (const DataFileChunkAt& chunk : DataFile_Chunks(image))
        if (chunk.tag == tag) return chunk;
    return std::nullopt;
}
