// Hashes of the support layer.
#pragma once

#include <cstddef>
#include <cstdint>

// MurmurHash3, x86 32-bit variant.
uint32_t Hash_Murmur3(const void* bytes, size_t length, uint32_t seed);

namespace hash_detail {
inline uint32_t Rotl32(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }
inline uint32_t MixBlock(uint32_t k) {
    k *= 0xcc9e2d51u;
    k = Rotl32(k, 15);
    return k * 0x1b873593u;
}
inline uint32_t Finish(uint32_t h, uint32_t length) {
    h ^= length;
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h;
}
}  // namespace hash_detail

// Hash_Murmur3(text, strlen(text), 0) in one pass over a NUL-terminated text. Eight bytes (two
// blocks) are read as one word and the NUL found in it on the way; the word may run up to 7 bytes
// past the NUL, which is why the read never crosses into the next page (there the bytes are read
// one by one), why the sanitizers are told not to watch it, and why those bytes never reach the
// hash.
__attribute__((no_sanitize("address", "thread"))) inline uint32_t Hash_Murmur3Text(const char* text) {
    using namespace hash_detail;
    typedef uint64_t __attribute__((may_alias, aligned(1))) UnalignedWord;
    constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    uint32_t h = 0;
    uint32_t length = 0;
    for (;;) {
        uint64_t word;
        uint64_t ends;  // non-zero when the word holds the NUL; its lowest set bit marks it exactly
        if ((reinterpret_cast<uintptr_t>(p) & 4095) <= 4088) [[likely]] {
            word = *reinterpret_cast<const UnalignedWord*>(p);
            ends = (word - ones) & ~word & highs;
        } else {
            word = 0;
            ends = 0;
            for (int i = 0; i < 8; ++i) {
                if (p[i] == 0) {
                    ends = 0x80ull << (8 * i);
                    break;
                }
                word |= uint64_t(p[i]) << (8 * i);
            }
        }
        if (ends == 0) [[likely]] {
            h ^= MixBlock(uint32_t(word));
            h = Rotl32(h, 13) * 5 + 0xe6546b64u;
            h ^= MixBlock(uint32_t(word >> 32));
            h = Rotl32(h, 13) * 5 + 0xe6546b64u;
            p += 8;
            length += 8;
            continue;
        }
        int tail = __builtin_ctzll(ends) >> 3;  // bytes before the NUL
        length += uint32_t(tail);
        if (tail >= 4) {
            h ^= MixBlock(uint32_t(word));
            h = Rotl32(h, 13) * 5 + 0xe6546b64u;
            word >>= 32;
            tail -= 4;
        }
        if (tail > 0) h ^= MixBlock(uint32_t(word) & (0xFFFFFFFFu >> (32 - 8 * tail)));
        return Finish(h, length);
    }
}
