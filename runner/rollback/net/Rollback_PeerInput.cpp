/*
 * Packs one player's input into a bit stream as changes against the input before it, and unpacks
 * it again. The writer sizes a whole record before it touches the stream; the reader applies
 * changes one by one, so its caller must hand it a copy.
 */
#include "runner/rollback/net/Rollback_PeerInput.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
constexpr int32_t NIBBLET_BITS = 8;

void PutBit(uint8_t* stream, int32_t at, bool on) {
    if (on) stream[at / 8] = uint8_t(stream[at / 8] | (1u << (at % 8)));
    else stream[at / 8] = uint8_t(stream[at / 8] & ~(1u << (at % 8)));
}
}  // namespace

bool InputStream_WriteRecord(const GameInput& reference, const GameInput& input, uint8_t* stream, int32_t capacityBits,
                             int32_t* bitCursor) {
    // One bit for the closing 0, then 10 for each changed bit: two changes need 21 bits.
    int32_t needed = 1;
    const int32_t bitCount = input.size * 8;
    for (int32_t i = 0; i < bitCount; ++i)
        if (input.value(i) != reference.value(i)) needed += 2 + NIBBLET_BITS;
    // Tested before the first PutBit, so a refused record leaves the stream as it was.
    if (*bitCursor + needed > capacityBits) return false;
    int32_t at = *bitCursor;
    for (int32_t i = 0; i < bitCount; ++i) {
        if (input.value(i) == reference.value(i)) continue;
        PutBit(stream, at++, true);
        PutBit(stream, at++, input.value(i));
        for (int32_t b = 0; b < NIBBLET_BITS; ++b) PutBit(stream, at++, (i >> b) & 1);
    }
    PutBit(stream, at++, false);
    *bitCursor = at;
    return true;
}

bool InputStreamReader::ReadBit(int32_t* bit) {
    if (m_cursor >= m_numBits) return false;
    *bit = (m_stream[m_cursor / 8] >> (m_cursor % 8)) & 1;
    ++m_cursor;
    return true;
}

bool InputStreamReader::ReadRecord(GameInput* input) {
    for (;;) {
        int32_t more = 0;
        if (!ReadBit(&more)) return false;
        if (more == 0) return true;
        int32_t value = 0;
        if (!ReadBit(&value)) return false;
        int32_t index = 0;
        for (int32_t b = 0; b < NIBBLET_BITS; ++b) {
            int32_t bit = 0;
            if (!ReadBit(&bit)) return false;
            index |= bit << b;
        }
        // Eight index bits reach 255, but a 4-byte input has only bits 0 to 31.
        if (index >= m_inputSize * 8) return false;
        input->set_value(index, value != 0);
    }
}
