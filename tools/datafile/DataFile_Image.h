// The byte image the writer builds and the name tables its chunk writers share (writer-internal).
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tools/datafile/DataFile_Writer.h"

// Little-endian writing into a file image someone holds: the bytes and the text references that
// the string table patches at the end. Every chunk writer goes through it.
class DataFileBytes {
public:
    using Texts = std::vector<std::pair<size_t, std::string>>;
    DataFileBytes(std::vector<uint8_t>& into, Texts& textsInto) : bytes(into), fixups(textsInto) {}
    DataFileBytes(const DataFileBytes&) = delete;
    DataFileBytes& operator=(const DataFileBytes&) = delete;

    size_t Pos() const { return bytes.size(); }
    void U8(uint8_t v) { bytes.push_back(v); }
    void U16(uint16_t v) { U8(uint8_t(v)), U8(uint8_t(v >> 8)); }
    void U32(uint32_t v) { U16(uint16_t(v)), U16(uint16_t(v >> 16)); }
    void I32(int32_t v) { U32(uint32_t(v)); }
    void U64(uint64_t v) { U32(uint32_t(v)), U32(uint32_t(v >> 32)); }
    void F32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    void Zero(size_t n) { bytes.insert(bytes.end(), n, 0); }
    void Raw(const std::vector<uint8_t>& data) { bytes.insert(bytes.end(), data.begin(), data.end()); }
    void Patch(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
    }
    // A string reference, patched when STRG is written; empty text writes 0.
    void Text(const std::string& text) {
        if (!text.empty()) fixups.emplace_back(Pos(), text);
        U32(0);
    }
    // Space for count offsets; answers where the first lies.
    size_t OffsetTable(size_t count) {
        U32(uint32_t(count));
        const size_t at = Pos();
        Zero(4 * count);
        return at;
    }
    size_t BeginChunk(const char* tag) {
        // Byte by byte: GCC 12 takes a four-byte range inserted into a fresh vector for an overflow.
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(tag[i]));
        U32(0);
        return Pos();
    }
    void EndChunk(size_t data) { Patch(data - 4, uint32_t(Pos() - data)); }

    std::vector<uint8_t>& bytes;
    Texts& fixups;
};

namespace datafile_detail {
struct ImageStore {
    std::vector<uint8_t> ownBytes;
    DataFileBytes::Texts ownTexts;
};
}  // namespace datafile_detail

// The whole file image the writer builds, holding its bytes and text references itself.
class DataFileImage : private datafile_detail::ImageStore, public DataFileBytes {
public:
    DataFileImage() : DataFileBytes(ownBytes, ownTexts) {}
};

struct DataFileNames {
    std::map<std::string, int32_t> code, objects, rooms;
    std::vector<std::string> codeOrder;
    int32_t Code(const std::string& name) {
        if (name.empty()) return -1;
        const auto [it, added] = code.emplace(name, int32_t(codeOrder.size()));
        if (added) codeOrder.push_back(name);
        return it->second;
    }
};

bool DataFile_WriteROOM(DataFileImage& img, const DataFileDesc& d, DataFileNames& n, std::string* error);
