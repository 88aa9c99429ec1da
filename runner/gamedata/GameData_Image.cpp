/*
 * Holds the loaded image and the first fault as shared state, and reads numbers, text and byte
 * ranges through ImageReader. The number reads all come down to Bytes, so one bounds test covers
 * them, while Text and Fits test their own ranges. A refusal goes to Fail, which marks the reader
 * and records the fault. The image has to be set before a reader is made, because a reader copies
 * its address and size.
 */
#include "runner/gamedata/GameData_Image.h"

#include <cstring>

#include "runner/gamedata/GameData_Header.h"

namespace {
DataImage g_image;
DataFileFault g_fault;
}  // namespace

const DataImage& GameData_Image() { return g_image; }

void GameData_SetImage(const uint8_t* base, size_t size) {
    g_image.base = base;
    // A null base forces size 0, so the bounds tests refuse a read of even one byte.
    g_image.size = base != nullptr ? size : 0;
}

bool GameData_ContainsPointer(const void* address) {
    if (g_image.base == nullptr || address == nullptr) return false;
    const auto p = reinterpret_cast<uintptr_t>(address);
    const auto start = reinterpret_cast<uintptr_t>(g_image.base);
    return p >= start && p <= start + g_image.size;
}

const DataFileFault& GameData_Fault() { return g_fault; }
void GameData_ClearFault() { g_fault = DataFileFault{}; }

ImageReader::ImageReader(const DataImage& image, const char* chunkTag) : m_image(image) {
    // At most 4 characters are copied into 5 zeroed bytes, so the tag is always NUL-terminated.
    std::memset(m_tag, 0, sizeof m_tag);
    if (chunkTag != nullptr) std::memcpy(m_tag, chunkTag, strnlen(chunkTag, 4));
}

ImageReader::ImageReader(const DataImage& image, const char* chunkTag, uint64_t chunkData, uint64_t chunkLength)
    : ImageReader(image, chunkTag) {
    // A range that leaves the image is not kept: the first Fits of the reader refuses it anyway.
    if (chunkData <= m_image.size && chunkLength <= m_image.size - chunkData) {
        m_chunkStart = m_lastField = chunkData;
        m_chunkEnd = chunkData + chunkLength;
    }
}

// The shared fault keeps the first offset met by any reader until GameData_ClearFault; m_failed
// belongs to this reader alone and stays set.
void ImageReader::Fail(uint64_t offset) {
    if (!m_failed && !g_fault.set) {
        g_fault.set = true;
        std::memcpy(g_fault.chunk, m_tag, sizeof m_tag);
        // A number past the image's end is no offset of the file: the field it came from is.
        g_fault.offset = offset <= m_image.size ? offset : m_lastField;
    }
    m_failed = true;
}

const uint8_t* ImageReader::Bytes(uint64_t offset, uint64_t length) {
    // Subtracting, rather than adding offset and length, keeps a huge length from wrapping round:
    // in a 100-byte image, 8 bytes at offset 96 fail because 8 > 4.
    if (offset > m_image.size || length > m_image.size - offset) {
        Fail(offset);
        return nullptr;
    }
    m_lastField = offset;
    return m_image.base + offset;
}

bool ImageReader::Fits(uint64_t offset, uint64_t count, uint64_t itemSize) {
    const bool inChunk = m_chunkEnd != 0 && offset >= m_chunkStart && offset <= m_chunkEnd;
    const uint64_t end = inChunk ? m_chunkEnd : m_image.size;
    // Dividing the room left avoids overflow in count times itemSize. With the end at 200, offset
    // 180 and 4-byte items, 20 / 4 lets 5 items through and refuses 6.
    if (offset > end || (itemSize != 0 && count > (end - offset) / itemSize)) {
        Fail(offset);
        return false;
    }
    return true;
}

uint8_t ImageReader::U8(uint64_t offset) {
    const uint8_t* p = Bytes(offset, 1);
    return p != nullptr ? p[0] : 0;
}

uint16_t ImageReader::U16(uint64_t offset) {
    const uint8_t* p = Bytes(offset, 2);
    return p != nullptr ? uint16_t(p[0] | p[1] << 8) : 0;
}

uint32_t ImageReader::U32(uint64_t offset) {
    const uint8_t* p = Bytes(offset, 4);
    if (p == nullptr) return 0;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t ImageReader::U64(uint64_t offset) {
    const uint64_t low = U32(offset);
    return low | uint64_t(U32(offset + 4)) << 32;
}

float ImageReader::F32(uint64_t offset) {
    const uint32_t bits = U32(offset);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

int32_t ImageReader::TruncatedF32(uint64_t offset) {
    const double value = F32(offset);
    // The range is tested before the cast, which is undefined for values outside it. NaN fails
    // both comparisons and so reaches Fail too.
    if (value > -2147483649.0 && value < 2147483648.0) return int32_t(value);
    Fail(offset);
    return 0;
}

const char* ImageReader::Text(uint32_t reference) {
    if (reference == 0) return nullptr;
    if (reference >= m_image.size) {
        Fail(reference);
        return nullptr;
    }
    // The search stops at the image's end, so unterminated text is refused; the fault then gives
    // the text's start.
    const void* end = std::memchr(m_image.base + reference, 0, m_image.size - reference);
    if (end == nullptr) {
        Fail(reference);
        return nullptr;
    }
    return reinterpret_cast<const char*>(m_image.base + reference);
}

// ---- the header and the code-link records ----

namespace {
GameHeader g_header;
CodeLinkState g_link;
}  // namespace

GameHeader& Game_Header() { return g_header; }
CodeLinkState& Game_CodeLink() { return g_link; }
