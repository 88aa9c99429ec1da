// The byte edits the decoders' fuzz loops make of a valid file: one to four flips, overwrites,
// truncations, insertions or removals, at random places.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

// With headBytes above 0, every other edit lands in the first headBytes bytes, where a header's
// lie does harm.
inline std::vector<uint8_t> MutateBytes(std::vector<uint8_t> data, std::mt19937& rng, size_t headBytes = 0) {
    const int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits && !data.empty(); ++e) {
        const size_t at = headBytes > 0 && rng() % 2 == 0 ? rng() % std::min(data.size(), headBytes) : rng() % data.size();
        switch (rng() % 5) {
            case 0: data[at] ^= uint8_t(1u << (rng() % 8)); break;
            case 1: data[at] = uint8_t(rng()); break;
            case 2: data.resize(at); break;
            case 3: data.insert(data.begin() + long(at), uint8_t(rng())); break;
            default: data.erase(data.begin() + long(at)); break;
        }
    }
    return data;
}
