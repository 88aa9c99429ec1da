// The generator's state and step, shared by Random.cpp and the random built-ins so that a draw
// through the built-in table steps the generator inline. Private to runner/library.
#pragma once

#include <cstdint>

#include "runner/library/math/Random.h"

namespace random_internal {

constexpr uint32_t WELL_MASK = 0xDA442D24u;
constexpr double TWO_TO_MINUS_32 = 1.0 / 4294967296.0;

struct Generator {
    uint32_t state[RANDOM_STATE_WORDS];
    uint32_t index;
    uint32_t seed;
};

constexpr Generator Seeded(uint32_t seed) {
    Generator g{};
    g.seed = seed;
    uint32_t v = seed;
    // Each step starts from the previous word, not from the whole 32-bit product.
    for (int32_t k = 0; k < RANDOM_STATE_WORDS; ++k) {
        v = (v * 214013u + 2531011u) >> 16;
        g.state[k] = v;
    }
    g.index = 0;
    return g;
}

// The one state; Random.cpp defines it, ready with seed 0 before any script runs.
extern Generator g_random;

// One WELL512a step.
inline uint32_t Step() {
    uint32_t* s = g_random.state;
    const uint32_t i = g_random.index;
    uint32_t a = s[i];
    uint32_t c = s[(i + 13) & 15];
    const uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
    c = s[(i + 9) & 15];
    c ^= c >> 11;
    a = s[i] = b ^ c;
    const uint32_t d = a ^ ((a << 5) & WELL_MASK);
    const uint32_t next = (i + 15) & 15;
    g_random.index = next;
    const uint32_t e = s[next];
    s[next] = e ^ b ^ d ^ (e << 2) ^ (b << 18) ^ (c << 28);
    return s[next];
}

// random(x): a draw in [0, 1) times x.
inline double UnitTimes(double x) { return Step() * TWO_TO_MINUS_32 * x; }

}  // namespace random_internal
