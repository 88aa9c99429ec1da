// The bit stream that carries one player's inputs between peers: per input, one record of the bits
// that changed against the input before it (a 1 bit, the bit's new value, its index as 8 bits
// least significant first), closed by a 0 bit.
//
// The inputs are the input queue's own records, so the backend hands them on without a copy.
#pragma once

#include <cstdint>

#include "runner/rollback/engine/Rollback_GameInput.h"
#include "runner/rollback/net/Rollback_UdpMsg.h"

// Appends one record for input against reference at *bitCursor within capacityBits; false (the
// cursor unchanged) when the record does not fit.
bool InputStream_WriteRecord(const GameInput& reference, const GameInput& input, uint8_t* stream, int32_t capacityBits,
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
    bool ReadRecord(GameInput* input);

private:
    bool ReadBit(int32_t* bit);
    const uint8_t* m_stream;
    int32_t m_numBits;
    int32_t m_inputSize;
    int32_t m_cursor = 0;
};
