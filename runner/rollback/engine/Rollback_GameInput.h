// One player's input for one frame, the one record the input queue keeps and the peer protocol
// carries, and the bit-vector routines inputs are delta-encoded with on the wire.
//
// Every input belongs to a generation: the stretch of play after a sync point, numbered by its
// first frame. Bit i of an input is bit (i mod 8) of byte i/8, least significant first; bytes
// past the size are zero.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t GAMEINPUT_MAX_BYTES = 30;
constexpr int32_t GAMEINPUT_MAX_PLAYERS = 1;  // one player's bytes per record
constexpr int32_t BITVECTOR_NIBBLE_SIZE = 8;

struct GameInput {
    static constexpr int32_t NullFrame = -1;

    int32_t generation = NullFrame;
    int32_t frame = NullFrame;
    int32_t size = 1;  // meaningful bytes of bits, 1 to 30
    uint8_t bits[GAMEINPUT_MAX_BYTES * GAMEINPUT_MAX_PLAYERS] = {};

    // No generation or frame, the size given, the bytes copied when there are any. False (and
    // nothing changed) for a size outside 1..30.
    bool init(const uint8_t* from, int32_t newSize);
    // Logs each difference; bitsOnly leaves generation and frame out.
    bool equal(const GameInput& other, bool bitsOnly) const;
    // "(gen: G, frame: F, size: S, bits: ...)" or "(size:S, bits: ...)", one digit per bit, bit 0
    // first, a space before every eighth.
    void desc(char* text, size_t capacity, bool showFrame) const;
    bool value(int32_t bit) const { return (bits[bit / 8] & (1u << (bit % 8))) != 0; }
    void set_value(int32_t bit, bool on);
    // Same size and bytes, quietly (equal logs what differs).
    bool same_bits(const GameInput& other) const;
    void erase();  // every bit cleared, the size kept
};

// The cursor is a bit position and moves past what each call touched.
void BitVector_SetBit(uint8_t* vector, int32_t* offset);
void BitVector_ClearBit(uint8_t* vector, int32_t* offset);
int32_t BitVector_ReadBit(const uint8_t* vector, int32_t* offset);
// Eight bits, bit 0 first; a value of 256 or more is refused and writes nothing.
void BitVector_WriteNibblet(uint8_t* vector, int32_t nibble, int32_t* offset);
int32_t BitVector_ReadNibblet(const uint8_t* vector, int32_t* offset);
