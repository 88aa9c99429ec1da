// The FONT chunk: an offset table (0 for an empty slot), then each font entry followed by its
// glyph records (eight int16 values and the kerning pairs), then the names. Offsets count from the
// image start, so the chunk is laid out knowing where its data begins.
#include <cstring>

#include "tools/datafile/DataFile_Writer.h"

namespace {

void PutFont32(std::vector<uint8_t>& data, uint32_t v) {
    for (int i = 0; i < 4; ++i) data.push_back(uint8_t(v >> (8 * i)));
}
// Goes through uint16_t so that negative values split into plain bytes: -2 is 0xFFFE and is
// written FE FF.
void PutFont16(std::vector<uint8_t>& data, int16_t v) {
    data.push_back(uint8_t(uint16_t(v)));
    data.push_back(uint8_t(uint16_t(v) >> 8));
}
void PatchFont32(std::vector<uint8_t>& data, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) data[at + size_t(i)] = uint8_t(v >> (8 * i));
}
// Gives the float's stored bits instead of its rounded value: 1.0 becomes 0x3F800000. Copying with
// memcpy avoids the undefined behaviour of reading the float through an integer pointer.
uint32_t FloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

}  // namespace

// Lays out the chunk's data for the image offset at, where the first returned byte must stand.
// Offsets to glyphs and names are reserved as zeros and patched once their targets are reached.
std::vector<uint8_t> DataFile_FontChunk(const std::vector<DataFileFont>& fonts, size_t at,
                                        const std::vector<uint32_t>& itemOffsets) {
    std::vector<uint8_t> data;
    auto pos = [&] { return uint32_t(at + data.size()); };
    PutFont32(data, uint32_t(fonts.size()));
    const size_t table = data.size();
    for (size_t i = 0; i < fonts.size(); ++i) PutFont32(data, 0);
    std::vector<size_t> nameFields(fonts.size(), 0);
    for (size_t i = 0; i < fonts.size(); ++i) {
        const DataFileFont& f = fonts[i];
        if (f.empty) continue;
        PatchFont32(data, table + 4 * i, pos());
        nameFields[i] = data.size();
        PutFont32(data, 0), PutFont32(data, 0);  // resource name, face name
        // The old layout holds the size as a whole number, so 12.5 is cut to 12; the other layout
        // holds the bits of the float.
        PutFont32(data, f.oldLayout ? uint32_t(int32_t(f.size)) : FloatBits(f.size));
        PutFont32(data, f.bold), PutFont32(data, f.italic);
        // Three values share this word: first in bits 0-15, charset in bits 16-23 and antialias +
        // 1 from bit 24. With first 32, charset 1 and antialias 0 it is 0x01010020.
        PutFont32(data, uint32_t(f.first & 0xFFFF) | uint32_t(f.charset & 0xFF) << 16 | uint32_t(f.antialias + 1) << 24);
        PutFont32(data, uint32_t(f.last));
        // A font whose item is not in the table gets offset 0.
        PutFont32(data, f.item >= 0 && size_t(f.item) < itemOffsets.size() ? itemOffsets[size_t(f.item)] : 0);
        PutFont32(data, FloatBits(f.xScale)), PutFont32(data, FloatBits(f.yScale));
        // These two words are missing from the old layout, so everything after them stands 8 bytes
        // earlier in such an entry.
        if (!f.oldLayout) PutFont32(data, uint32_t(f.ascenderOffset)), PutFont32(data, uint32_t(f.ascender));
        PutFont32(data, uint32_t(f.glyphs.size()));
        const size_t glyphTable = data.size();
        for (size_t g = 0; g < f.glyphs.size(); ++g) PutFont32(data, 0);
        for (size_t g = 0; g < f.glyphs.size(); ++g) {
            const DataFileGlyph& glyph = f.glyphs[g];
            PatchFont32(data, glyphTable + 4 * g, pos());
            PutFont16(data, int16_t(glyph.code));
            for (int16_t v : {glyph.x, glyph.y, glyph.w, glyph.h, glyph.shift, glyph.offset}) PutFont16(data, v);
            // The pair count comes last of the eight fixed values, and each pair adds two more: a
            // glyph with 3 pairs takes 16 + 12 = 28 bytes.
            PutFont16(data, int16_t(glyph.kerning.size()));
            for (const auto& [other, amount] : glyph.kerning) PutFont16(data, other), PutFont16(data, amount);
        }
    }
    for (size_t i = 0; i < fonts.size(); ++i) {
        if (fonts[i].empty) continue;
        // An unnamed font still gets an offset here, leading to a string that is just the closing
        // zero.
        PatchFont32(data, nameFields[i], pos());
        data.insert(data.end(), fonts[i].name.begin(), fonts[i].name.end());
        data.push_back(0);
        // The face name's word directly follows the resource name's, hence the + 4; the two were
        // reserved together at the start of the entry.
        PatchFont32(data, nameFields[i] + 4, pos());
        data.insert(data.end(), fonts[i].face.begin(), fonts[i].face.end());
        data.push_back(0);
    }
    while (data.size() % 4 != 0) data.push_back(0);
    return data;
}
