// One player's input for one frame as the peer protocol carries it, and the bit stream that carries
// it: per input, one record of the bits that changed against the input before it (a 1 bit, the
// bit's new value, its index as 8 bits least significant first), closed by a 0 bit.
//
// NetInput holds what the input queue's own record holds (generation, frame, size, 30 bytes); the
// peer backend copies one into the other, so the protocol depends on nothing of the queue.
#pragma once

#include <cstdint>
#include <string>

#include "runner/rollback/Rollback_UdpMsg.h"

struct NetInput {
    static constexpr int32_t NullFrame = -1;
    int32_t generation = NullFrame;
    int32_t frame = NullFrame;
    int32_t size = 1;
    uint8_t bits[UDP_INPUT_MAX_BYTES] = {};

    // Generation and frame unset, size bytes from bytes (zeros without them), the rest zero.
    void Init(const uint8_t* bytes, int32_t inputSize);
    bool SameBits(const NetInput& other) const;
    bool Bit(int32_t index) const { return (bits[index / 8] >> (index % 8)) & 1; }
    void SetBit(int32_t index, bool on);
    // "(gen: g, frame: f, size: s, bits: 00000000 ...)" or, without the frame, "(size:s, bits:...)".
    std::string Desc(bool showFrame) const;
};

// Appends one record for input against reference at *bitCursor within capacityBits; false (the
// cursor unchanged) when the record does not fit.
bool InputStream_WriteRecord(const NetInput& reference, const NetInput& input, uint8_t* stream, int32_t capacityBits,
                             int32_t* bitCursor);

// Reads the records of a received stream, never past its bit count nor into bits an input of the
// stream's size does not have.
class InputStreamReader {
public:
    InputStreamReader(const uint8_t* stream, int32_t numBits, int32_t inputSize)
        : m_stream(stream), m_numBits(numBits), m_inputSize(inputSize) {}
    bool AtEnd() const { return m_cursor >= m_numBits; }
    // The next record's changes applied to *input; false when the record is cut short or names a
    // bit past the input (the input is then in an undefined state: read into a copy).
    bool ReadRecord(NetInput* input);

private:
    bool ReadBit(int32_t* bit);
    const uint8_t* m_stream;
    int32_t m_numBits;
    int32_t m_inputSize;
    int32_t m_cursor = 0;
};
