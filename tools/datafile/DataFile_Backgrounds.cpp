// The BGND chunk: an offset table (0 for an empty slot), then each background entry with its tile
// settings and tile table, then the names. Offsets count from the image start, so the chunk is laid
// out knowing where its data begins.
#include <cstring>

#include "tools/datafile/DataFile_Writer.h"

namespace {

// Appends the value low byte first, whatever the host's byte order: 0x0102 becomes 02 01 00 00.
void Put32(std::vector<uint8_t>& data, uint32_t v) {
    for (int i = 0; i < 4; ++i) data.push_back(uint8_t(v >> (8 * i)));
}

// Overwrites four bytes that Put32 has already reserved; at is an index into data, not an image
// offset.
void Patch32(std::vector<uint8_t>& data, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) data[at + size_t(i)] = uint8_t(v >> (8 * i));
}

}  // namespace

// Returns the chunk's data without its tag and length. at must be the image offset where the first
// returned byte will stand; with another value each stored offset would be wrong.
std::vector<uint8_t> DataFile_BackgroundChunk(const std::vector<DataFileBackground>& backgrounds, size_t at,
                                              const std::vector<uint32_t>& itemOffsets) {
    std::vector<uint8_t> data;
    auto pos = [&] { return uint32_t(at + data.size()); };
    Put32(data, uint32_t(backgrounds.size()));
    const size_t table = data.size();
    for (size_t i = 0; i < backgrounds.size(); ++i) Put32(data, 0);
    // Where each entry's name word stands in data, kept because names are written only after the
    // last entry.
    std::vector<size_t> nameFields(backgrounds.size(), 0);
    for (size_t i = 0; i < backgrounds.size(); ++i) {
        const DataFileBackground& b = backgrounds[i];
        if (b.empty) continue;
        Patch32(data, table + 4 * i, pos());
        nameFields[i] = data.size();
        Put32(data, 0);
        Put32(data, b.transparent), Put32(data, b.smooth), Put32(data, b.preload);
        // An item that is negative or beyond the table is written as offset 0 instead of failing.
        Put32(data, b.item >= 0 && size_t(b.item) < itemOffsets.size() ? itemOffsets[size_t(b.item)] : 0);
        Put32(data, uint32_t(b.version));
        for (int32_t v : {b.tileWidth, b.tileHeight, b.borderX, b.borderY, b.columns, b.frames, b.tileCount, 0})
            Put32(data, uint32_t(v));
        // The 64-bit frame time goes out as two words, the low half first.
        Put32(data, uint32_t(uint64_t(b.frameTime))), Put32(data, uint32_t(uint64_t(b.frameTime) >> 32));
        // The table holds tileCount times frames ids, with negative counts taken as 0. The loop
        // fits tileIds to that size: 3 tiles of 2 frames give 6 words, so 4 ids are followed by
        // two zeros and an eighth id is dropped.
        const size_t ids = size_t(b.tileCount > 0 ? b.tileCount : 0) * size_t(b.frames > 0 ? b.frames : 0);
        for (size_t k = 0; k < ids; ++k) Put32(data, k < b.tileIds.size() ? b.tileIds[k] : 0);
    }
    for (size_t i = 0; i < backgrounds.size(); ++i) {
        // An unnamed background keeps 0 in its name word, as no string is written for it.
        if (backgrounds[i].empty || backgrounds[i].name.empty()) continue;
        Patch32(data, nameFields[i], pos());
        data.insert(data.end(), backgrounds[i].name.begin(), backgrounds[i].name.end());
        data.push_back(0);
    }
    while (data.size() % 4 != 0) data.push_back(0);
    return data;
}
