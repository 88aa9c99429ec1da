// The key under which skeleton and atlas texts are stored in the data file: a running 8-bit key
// from a fixed seed, each byte stored as byte + k, then k = k (k + 1). The writer scrambles with
// it and the runner unscrambles; both include this one header.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t SKELETON_TEXT_SEED = 0x5B;

inline void SkeletonText_Scramble(uint8_t* bytes, size_t length) {
    uint8_t k = SKELETON_TEXT_SEED;
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = uint8_t(bytes[i] + k);
        k = uint8_t(k * (k + 1));
    }
}

inline void SkeletonText_Unscramble(uint8_t* bytes, size_t length) {
    uint8_t k = SKELETON_TEXT_SEED;
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = uint8_t(bytes[i] - k);
        k = uint8_t(k * (k + 1));
    }
}
