// The game's one pseudo-random generator (WELL512a, 16 words of 32 bits) and the direct random
// entries of compiled code.
//
// Every script draw, data-structure shuffle, particle and effect takes from this one state, so a
// given seed followed by the same calls gives the same results every run. The rollback layer
// saves and restores the whole state with its game states and can make the seed read-only; the
// input recorder does the same with its recordings. At program start the state is that of seed 0.
// Main thread only: the state is a plain global without a lock.
#pragma once

#include <cstdint>

#include "runner/runtime/values/RValue.h"

constexpr int32_t RANDOM_STATE_WORDS = 16;

// What Random_SaveState writes: the state words, the index, the seed; 18 words, no padding.
struct RandomSavedState {
    uint32_t state[RANDOM_STATE_WORDS];
    uint32_t index;
    uint32_t seed;
};
static_assert(sizeof(RandomSavedState) == 18 * sizeof(uint32_t), "the saved state is 18 words");

// Stores the seed, fills the words from it (each word 0..65535) and starts at index 0; answers
// the seed.
uint32_t Random_SetSeed(uint32_t seed);
// The last seed given to Random_SetSeed (0 at start).
uint32_t Random_GetSeed();
// One WELL512a step: the new word.
uint32_t Random_Next();
// The next word times 2^-32, times x unless x is exactly 1: [0, x) for positive x.
double Random_Real(double x);
// The next word modulo |n| (unsigned). n must not be 0.
uint32_t Random_IntMod(int32_t n);
// A 63-bit draw (two words, the first the low half) modulo |n|, carrying the sign of n: 0 to
// |n| - 1 for positive n, -(|n| - 1) to 0 for negative n. n must not be 0.
int64_t Random_Int64Below(int64_t n);

void Random_SaveState(RandomSavedState* out);
void Random_RestoreState(const RandomSavedState* in);

// Set while a rollback game runs: scripts may not seed the generator then.
bool Random_IsSeedReadOnly();
void Random_SetSeedReadOnly(bool readOnly);

// randomize's seed from a 64-bit microsecond count: (high + low half) XOR the bits 16..31 moved
// down XOR the bits 0..15 moved up, in 32-bit arithmetic.
uint32_t Random_SeedFromClock(uint64_t microseconds);

// ---- direct entries of compiled code (the same draws as the built-ins) ----

double Math_Random(double x);
double Math_RandomRange(double a, double b);
// n + 1 (or n - 1 for negative n) is formed in double precision and truncated back.
double Math_IRandom(int64_t n);
double Math_IRandomRange(int64_t a, int64_t b);
// The result (released first) becomes a copy of one of the n values; the real 0 for none, without
// drawing. Answers result.
RValue* Math_Choose(RValue* result, int32_t n, RValue** values);

// Shared by the built-ins and the direct entries: an integer from 0 to n inclusive (n to 0 for
// negative n), and one from the smaller to the larger bound inclusive. Whole 64-bit ranges are
// drawn without overflow.
int64_t Random_IntegerUpTo(int64_t n);
int64_t Random_IntegerBetween(int64_t a, int64_t b);
// The index choose picks among count values (count > 0).
int32_t Random_ChooseIndex(int32_t count);
