/*
 * Packs an input as its differences from a reference and rebuilds it from such a stream. Writer
 * and reader share one layout, filled from the lowest bit of each byte, so a change to one needs
 * the same change in the other. ReadRecord touches only the bits named, so its input must already
 * hold the reference.
 */
#include "runner/rollback/Rollback_PeerInput.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
constexpr int32_t NIBBLET_BITS = 8;

// Clears as well as sets, so the stream needs no zeroing first.
void PutBit(uint8_t* stream, int32_t at, bool on) {
    if (on) stream[at / 8] = uint8_t(stream[at / 8] | (1u << (at % 8)));
    else stream[at / 8] = uint8_t(stream[at / 8] & ~(1u << (at % 8)));
}
}  // namespace

void NetInput::Init(const uint8_t* bytes, int32_t inputSize) {
    generation = frame = NullFrame;
    size = std::clamp(inputSize, 0, UDP_INPUT_MAX_BYTES);
    std::memset(bits, 0, sizeof bits);
    if (bytes != nullptr) std::memcpy(bits, bytes, size_t(size));
}

bool NetInput::SameBits(const NetInput& other) const {
    // Generation and frame are left out: equal inputs from different frames match.
    return size == other.size && std::memcmp(bits, other.bits, size_t(size)) == 0;
}

void NetInput::SetBit(int32_t index, bool on) { PutBit(bits, index, on); }

std::string NetInput::Desc(bool showFrame) const {
    char head[96];
    if (showFrame) std::snprintf(head, sizeof head, "(gen: %d, frame: %d, size: %d, bits:", generation, frame, size);
    else std::snprintf(head, sizeof head, "(size:%d, bits:", size);
    std::string text = head;
    for (int32_t i = 0; i < size * 8; ++i) {
        if (i % 8 == 0) text += ' ';
        text += Bit(i) ? '1' : '0';
    }
    return text + ")";
}

// Measures the whole record before writing any of it. A changed bit costs 10 bits and the close 1,
// so two changes need 21 and an unchanged input 1.
bool InputStream_WriteRecord(const NetInput& reference, const NetInput& input, uint8_t* stream, int32_t capacityBits,
                             int32_t* bitCursor) {
    int32_t needed = 1;
    const int32_t bitCount = input.size * 8;
    for (int32_t i = 0; i < bitCount; ++i)
        if (input.Bit(i) != reference.Bit(i)) needed += 2 + NIBBLET_BITS;
    if (*bitCursor + needed > capacityBits) return false;
    int32_t at = *bitCursor;
    for (int32_t i = 0; i < bitCount; ++i) {
        if (input.Bit(i) == reference.Bit(i)) continue;
        PutBit(stream, at++, true);
        PutBit(stream, at++, input.Bit(i));
        // Index 5 goes out as 1, 0, 1 and five zeros.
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

bool InputStreamReader::ReadRecord(NetInput* input) {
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
        // Eight bits can name up to 255, but a 1-byte input ends at 7; this keeps SetBit within
        // the input.
        if (index >= m_inputSize * 8) return false;
        input->SetBit(index, value != 0);
    }
}
