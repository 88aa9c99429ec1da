// The WELL512a generator state, its seeding and stepping, and the direct random entries.
//
// Integer draws work on magnitudes as unsigned 64-bit numbers, so the widest ranges (irandom of
// the largest integer, irandom_range across the whole 64-bit range) draw as the narrower ones do
// instead of overflowing.
#include "runner/library/math/Random.h"

#include <cmath>
#include <cstdint>

#include "runner/library/math/Random_Internal.h"
#include "runner/runtime/values/RValue_Convert.h"

using random_internal::g_random;
using random_internal::Seeded;
using random_internal::Step;
using random_internal::TWO_TO_MINUS_32;

// The start state is that of seed 0, ready before any script runs.
constinit random_internal::Generator random_internal::g_random = random_internal::Seeded(0);

namespace {

constexpr uint64_t LOW_63_BITS = 0x7FFFFFFFFFFFFFFFull;
constexpr double INT64_END = 9223372036854775808.0;
bool g_seedReadOnly = false;

// Two words make a 63-bit draw; the first is the low half.
uint64_t Draw63() {
    const uint64_t lo = Step();
    const uint64_t hi = Step();
    return ((hi << 32) | lo) & LOW_63_BITS;
}

// A 63-bit draw modulo magnitude (> 0), negated when negative.
int64_t DrawBelow(uint64_t magnitude, bool negative) {
    const uint64_t r = Draw63() % magnitude;  // below 2^63: fits a signed value either way
    return negative ? -static_cast<int64_t>(r) : static_cast<int64_t>(r);
}

uint64_t Magnitude(int64_t n) { return n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n); }

}  // namespace

uint32_t Random_SetSeed(uint32_t seed) {
    g_random = Seeded(seed);
    return seed;
}

uint32_t Random_GetSeed() { return g_random.seed; }

uint32_t Random_Next() { return Step(); }

double Random_Real(double x) {
    const double r = Step() * TWO_TO_MINUS_32;
    return x == 1.0 ? r : r * x;
}

uint32_t Random_IntMod(int32_t n) {
    const uint32_t magnitude = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    return Step() % magnitude;
}

int64_t Random_Int64Below(int64_t n) { return DrawBelow(Magnitude(n), n < 0); }

void Random_SaveState(RandomSavedState* out) {
    for (int32_t k = 0; k < RANDOM_STATE_WORDS; ++k) out->state[k] = g_random.state[k];
    out->index = g_random.index;
    out->seed = g_random.seed;
}

void Random_RestoreState(const RandomSavedState* in) {
    for (int32_t k = 0; k < RANDOM_STATE_WORDS; ++k) g_random.state[k] = in->state[k];
    // A saved state from elsewhere (a recording, a packet) must not move the index off the words.
    g_random.index = in->index & 15;
    g_random.seed = in->seed;
}

bool Random_IsSeedReadOnly() { return g_seedReadOnly; }
void Random_SetSeedReadOnly(bool readOnly) { g_seedReadOnly = readOnly; }

uint32_t Random_SeedFromClock(uint64_t t) {
    const uint32_t high = static_cast<uint32_t>(t >> 32);
    const uint32_t low = static_cast<uint32_t>(t);
    return (high + low) ^ ((low >> 16) & 0xFFFFu) ^ ((low & 0xFFFFu) << 16);
}

int64_t Random_IntegerUpTo(int64_t n) {
    // 0..n holds |n| + 1 values; for the largest n that is 2^63, which the 63-bit draw fills.
    return DrawBelow(Magnitude(n) + 1, n < 0);
}

int64_t Random_IntegerBetween(int64_t a, int64_t b) {
    const int64_t low = a < b ? a : b;
    const int64_t high = a < b ? b : a;
    const uint64_t span = static_cast<uint64_t>(high) - static_cast<uint64_t>(low) + 1;
    // The whole 64-bit range wraps the span to 0: every 63-bit draw is then a valid offset.
    const uint64_t offset = span == 0 ? Draw63() : static_cast<uint64_t>(DrawBelow(span, false));
    return static_cast<int64_t>(static_cast<uint64_t>(low) + offset);
}

int32_t Random_ChooseIndex(int32_t count) {
    // Through single precision, as the pick always went: very large counts can round up to count.
    // Wide enough for a pick that rounds up to 2^31.
    const int64_t i = static_cast<int64_t>(std::floor(static_cast<float>(Random_IntMod(count)) + 0.0f));
    return i >= count ? count - 1 : static_cast<int32_t>(i);
}

double Math_Random(double x) { return random_internal::UnitTimes(x); }

// a and b are taken in the order given: a + draw * (b - a) covers either order.
double Math_RandomRange(double a, double b) { return a + Random_Real(1.0) * (b - a); }

double Math_IRandom(int64_t n) {
    const double bound = n >= 0 ? static_cast<double>(n) + 1 : static_cast<double>(n) - 1;
    // n + 1 can round up past the integer range; the whole non-negative range is what it means.
    if (bound >= INT64_END) return static_cast<double>(Random_IntegerUpTo(INT64_MAX));
    const int64_t count = Real_TruncateToInt64(bound);
    return static_cast<double>(Random_Int64Below(count));
}

double Math_IRandomRange(int64_t a, int64_t b) { return static_cast<double>(Random_IntegerBetween(a, b)); }

RValue* Math_Choose(RValue* result, int32_t n, RValue** values) {
    if (n <= 0 || values == nullptr) {
        RValue_Free(result);
        *result = RValue_MakeReal(0);
        return result;
    }
    RValue copy;
    RValue_InitCopy(&copy, values[Random_ChooseIndex(n)]);
    RValue_Free(result);
    *result = copy;
    return result;
}
