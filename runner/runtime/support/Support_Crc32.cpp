/*
 * Folds bytes into a 32-bit register through a 256-entry table, one lookup per byte.
 */
#include "runner/runtime/support/Support_Crc32.h"

#include <array>

namespace {
constexpr std::array<uint32_t, 256> MakeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        // One step per bit, lowest first: n = 128 shifts seven times down to 1, and the eighth
        // step gives 0xEDB88320.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
// Built at compile time, so no caller has to initialise it first.
constexpr std::array<uint32_t, 256> kTable = MakeTable();
}  // namespace

// The register carries over, so a buffer may be fed in pieces, each call taking the previous
// result.
uint32_t Crc32_Update(uint32_t crc, const void* bytes, size_t length) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < length; ++i) crc = kTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

uint32_t Crc32_OfText(const char* text) {
    uint32_t crc = CRC32_START;
    if (text == nullptr) return crc;
    for (const auto* p = reinterpret_cast<const uint8_t*>(text); *p != 0; ++p) crc = kTable[(crc ^ *p) & 0xFF] ^ (crc >> 8);
    return crc;
}
