/*
 * Stores one input record as a bit buffer tagged with generation, frame and size, and packs single
 * bits and nibbles into byte vectors. Bits are numbered from the lowest bit of byte 0 in both. The
 * BitVector functions move the caller's offset along, so values must be read back in the order
 * they were written.
 */
#include "runner/rollback/engine/Rollback_GameInput.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runner/rollback/engine/Rollback_Log.h"

// A refused size leaves the record as it was. Otherwise the whole buffer is cleared first, so
// bytes beyond newSize are zero, and a null `from` gives a blank input.
bool GameInput::init(const uint8_t* from, int32_t newSize) {
    if (!ROLLBACK_CHECK(newSize > 0) || !ROLLBACK_CHECK(newSize <= GAMEINPUT_MAX_BYTES * GAMEINPUT_MAX_PLAYERS))
        return false;
    generation = NullFrame;
    frame = NullFrame;
    size = newSize;
    std::memset(bits, 0, sizeof bits);
    if (from != nullptr) std::memcpy(bits, from, size_t(size));
    return true;
}

void GameInput::set_value(int32_t bit, bool on) {
    // Bit 10 lies in byte 1 under mask 4.
    if (on) bits[bit / 8] = uint8_t(bits[bit / 8] | (1u << (bit % 8)));
    else bits[bit / 8] = uint8_t(bits[bit / 8] & ~(1u << (bit % 8)));
}

bool GameInput::same_bits(const GameInput& other) const {
    return size == other.size && std::memcmp(bits, other.bits, size_t(size)) == 0;
}

void GameInput::erase() { std::memset(bits, 0, sizeof bits); }

bool GameInput::equal(const GameInput& other, bool bitsOnly) const {
    if (!ROLLBACK_CHECK(size && other.size)) return false;
    bool same = true;
    if (!bitsOnly && generation != other.generation) {
        RollbackLog("generations don't match: %d, %d\n", generation, other.generation);
        same = false;
    }
    if (!bitsOnly && frame != other.frame) {
        RollbackLog("frames don't match: %d, %d\n", frame, other.frame);
        same = false;
    }
    if (size != other.size) {
        RollbackLog("sizes don't match: %d, %d\n", size, other.size);
        same = false;
    }
    // `same` is still true only if the sizes match, which keeps memcmp inside both inputs' used
    // bytes.
    if (same && std::memcmp(bits, other.bits, size_t(size)) != 0) {
        RollbackLog("%s", "bits don't match\n");
        same = false;
    }
    return same;
}

void GameInput::desc(char* text, size_t capacity, bool showFrame) const {
    if (!ROLLBACK_CHECK(text) || !ROLLBACK_CHECK(size) || capacity == 0) return;
    int used = showFrame ? std::snprintf(text, capacity, "(gen: %d, frame: %d, size: %d, bits:", generation, frame, size)
                         : std::snprintf(text, capacity, "(size:%d, bits:", size);
    // snprintf returns the length it wanted, which can exceed the buffer, so the position is
    // limited to the last byte.
    size_t at = used > 0 ? std::min(size_t(used), capacity - 1) : 0;
    const auto put = [&](char c) {
        // The last byte is held back for the terminator; characters that do not fit are dropped.
        if (at + 1 < capacity) text[at++] = c;
    };
    for (int32_t bit = 0; bit < size * 8; ++bit) {
        if (bit % 8 == 0) put(' ');
        put(value(bit) ? '1' : '0');
    }
    put(')');
    text[at] = '\0';
}

void BitVector_SetBit(uint8_t* vector, int32_t* offset) {
    vector[*offset / 8] |= uint8_t(1u << (*offset % 8));
    ++*offset;
}

void BitVector_ClearBit(uint8_t* vector, int32_t* offset) {
    vector[*offset / 8] &= uint8_t(~(1u << (*offset % 8)));
    ++*offset;
}

int32_t BitVector_ReadBit(const uint8_t* vector, int32_t* offset) {
    const int32_t bit = (vector[*offset / 8] >> (*offset % 8)) & 1;
    ++*offset;
    return bit;
}

void BitVector_WriteNibblet(uint8_t* vector, int32_t nibble, int32_t* offset) {
    // A refused value writes nothing and leaves the offset where it was.
    if (!ROLLBACK_CHECK(nibble < (1 << BITVECTOR_NIBBLE_SIZE))) return;
    // The lowest bit goes first: 5 is written as 1, 0, 1 and then zeros. BitVector_ReadNibblet
    // shifts the bits back in the same order.
    for (int32_t i = 0; i < BITVECTOR_NIBBLE_SIZE; ++i) {
        if ((nibble & (1 << i)) != 0)
            BitVector_SetBit(vector, offset);
        else
            BitVector_ClearBit(vector, offset);
    }
}

int32_t BitVector_ReadNibblet(const uint8_t* vector, int32_t* offset) {
    int32_t nibble = 0;
    for (int32_t i = 0; i < BITVECTOR_NIBBLE_SIZE; ++i) nibble |= BitVector_ReadBit(vector, offset) << i;
    return nibble;
}
