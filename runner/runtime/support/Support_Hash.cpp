/*
 * Mixes a buffer into a 32-bit state four bytes at a time, then the left-over bytes and the
 * length.
 */
#include "runner/runtime/support/Support_Hash.h"

#include <cstring>

namespace {
inline uint32_t Rotl32(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }
inline uint32_t FinalMix(uint32_t h) {
    h ^= h >> 16;
    h *= 0x85ebca6b;
    h ^= h >> 13;
    h *= 0xc2b2ae35;
    h ^= h >> 16;
    return h;
}
}  // namespace

uint32_t Hash_Murmur3(const void* bytes, size_t length, uint32_t seed) {
    const uint8_t* data = static_cast<const uint8_t*>(bytes);
    const size_t blocks = length / 4;
    const uint32_t c1 = 0xcc9e2d51, c2 = 0x1b873593;
    uint32_t h = seed;
    for (size_t i = 0; i < blocks; ++i) {
        uint32_t k;
        // Copied because data may be unaligned; the block takes the machine's byte order.
        std::memcpy(&k, data + i * 4, 4);
        k *= c1;
        k = Rotl32(k, 15);
        k *= c2;
        h ^= k;
        h = Rotl32(h, 13);
        h = h * 5 + 0xe6546b64;
    }
    const uint8_t* tail = data + blocks * 4;
    uint32_t k = 0;
    // Length 7 leaves a tail of 3: the cases fall through, gathering bytes 6, 5 and 4 into k.
    switch (length & 3) {
        case 3: k ^= uint32_t(tail[2]) << 16; [[fallthrough]];
        case 2: k ^= uint32_t(tail[1]) << 8; [[fallthrough]];
        case 1:
            k ^= tail[0];
            k *= c1;
            k = Rotl32(k, 15);
            k *= c2;
            h ^= k;
    }
    // A tail of zero bytes leaves h unchanged, so only the length tells it from no tail.
    h ^= uint32_t(length);
    return FinalMix(h);
}
