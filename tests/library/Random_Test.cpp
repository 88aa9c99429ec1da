// The generator: seeding, the first words after a seed, the draws of every built-in, the direct
// entries, save and restore, the clock mixing of randomize and the read-only seed.
#include <cstring>
#include <set>

#include <gtest/gtest.h>

#include "runner/runtime/support/Timing.h"
#include "tests/library/Library_TestSupport.h"

namespace {

class RandomTest : public LibraryTest {};

// The state is copied out before the first draw, so the sixteen words and index 0 are what seeding
// itself left. The three words drawn afterwards pin the step that turns this state into output.
TEST_F(RandomTest, SeedZeroGivesThePublishedStateAndFirstWords) {
    HeldValue result;
    Call("random_set_seed", &result.value, {R(0)});
    EXPECT_EQ(result.value.val, 0);
    RandomSavedState saved;
    Random_SaveState(&saved);
    const uint32_t words[16] = {38,    162,   567,   1890, 6210, 20317, 849, 2811,
                                9218, 30140, 32927, 42028, 6212, 20324, 872, 2886};
    for (int k = 0; k < 16; ++k) EXPECT_EQ(saved.state[k], words[k]) << k;
    EXPECT_EQ(saved.index, 0u);
    EXPECT_EQ(Real("random_get_seed", {}), 0);
    EXPECT_EQ(Random_Next(), 3473694700u);
    EXPECT_EQ(Random_Next(), 3873705934u);
    EXPECT_EQ(Random_Next(), 1301109006u);
}

// -1 as an int32 has all 32 bits set, and the stored seed is read back unsigned, hence 4294967295.
TEST_F(RandomTest, NegativeSeedsWrapThroughInt32) {
    HeldValue result;
    Call("random_set_seed", &result.value, {R(-1)});
    EXPECT_EQ(Real("random_get_seed", {}), 4294967295.0);
}

TEST_F(RandomTest, TheSameSeedAndCallsGiveTheSameResults) {
    // Seeding inside the lambda puts both runs at the same state. The 250 results are compared
    // exactly, so a call that took a different number of words would shift the draws after it.
    auto run = [this] {
        HeldValue result;
        Call("random_set_seed", &result.value, {R(1234)});
        std::vector<double> out;
        for (int i = 0; i < 50; ++i) {
            out.push_back(Real("random", {R(10)}));
            out.push_back(Real("irandom", {R(100)}));  // two words each
            out.push_back(Real("irandom_range", {R(-5), R(5)}));
            out.push_back(Real("random_range", {R(3), R(4)}));
            out.push_back(Real("choose", {R(1), R(2), R(3)}));
        }
        return out;
    };
    EXPECT_EQ(run(), run());
}

TEST_F(RandomTest, DrawsStayInTheirRanges) {
    // The sets are compared whole further down: a value that never turns up fails just as one
    // outside the range does. With at most four possible values, 400 draws leave practically no
    // chance of missing one.
    std::set<double> irandomNegative, irandomTruncated, range;
    for (int i = 0; i < 400; ++i) {
        const double r = Real("random", {R(1)});
        EXPECT_TRUE(r >= 0 && r < 1) << r;
        const double n = Real("random", {R(-2)});
        EXPECT_TRUE(n > -2 && n <= 0) << n;
        irandomNegative.insert(Real("irandom", {R(-3)}));
        // 2.9 is cut to 2 before the draw; rounding it would let 3 into the set.
        irandomTruncated.insert(Real("irandom", {R(2.9)}));
        range.insert(Real("irandom_range", {R(5), R(2)}));
    }
    EXPECT_EQ(irandomNegative, (std::set<double>{-3, -2, -1, 0}));
    EXPECT_EQ(irandomTruncated, (std::set<double>{0, 1, 2}));
    EXPECT_EQ(range, (std::set<double>{2, 3, 4, 5}));
    EXPECT_EQ(Real("random", {R(0)}), 0);
    EXPECT_EQ(Real("random_range", {R(3), R(3)}), 3);
}

// Word counts are measured through the state: make the call from a saved start, draw a known
// number of words from the same start, and compare the two records byte for byte. A changed count
// would alter every later draw of a given seed.
TEST_F(RandomTest, DrawCountsPerCall) {
    // irandom(0) is 0 and still takes two words; choose() takes none; choose('a') takes one.
    RandomSavedState start;
    Random_SaveState(&start);
    EXPECT_EQ(Real("irandom", {R(0)}), 0);
    Random_RestoreState(&start);
    Random_Next();
    Random_Next();
    RandomSavedState afterTwo;
    Random_SaveState(&afterTwo);
    Random_RestoreState(&start);
    Real("irandom", {R(0)});
    RandomSavedState afterIrandom;
    Random_SaveState(&afterIrandom);
    EXPECT_EQ(std::memcmp(&afterTwo, &afterIrandom, sizeof afterTwo), 0);

    Random_RestoreState(&start);
    EXPECT_EQ(Real("choose", {}), 0);
    RandomSavedState afterNone;
    Random_SaveState(&afterNone);
    EXPECT_EQ(std::memcmp(&start, &afterNone, sizeof start), 0);

    HeldValue picked;
    Call("choose", &picked.value, {S("a")});
    EXPECT_EQ(TextOf(picked.value), "a");
    Random_RestoreState(&start);
    Random_Next();
    RandomSavedState afterOne;
    Random_SaveState(&afterOne);
    Random_RestoreState(&start);
    Call("choose", &picked.value, {S("a")});
    RandomSavedState afterChoose;
    Random_SaveState(&afterChoose);
    EXPECT_EQ(std::memcmp(&afterOne, &afterChoose, sizeof afterOne), 0);
}

// Two words make one 63-bit value. With a low word of 5 and a high word of 1, v is 4294967301 and
// v % 1000003 is 954419; the bound -1000003 then gives -954419 from the same words.
TEST_F(RandomTest, Int64BelowTakesTheLowHalfFirstAndCarriesTheSign) {
    RandomSavedState start;
    Random_SaveState(&start);
    const uint64_t lo = Random_Next();
    const uint64_t hi = Random_Next();
    // Clearing the top bit before the cast keeps v and its remainder from being negative, so the
    // sign comes from the bound alone.
    const int64_t v = static_cast<int64_t>(((hi << 32) | lo) & 0x7FFFFFFFFFFFFFFFull);
    Random_RestoreState(&start);
    EXPECT_EQ(Random_Int64Below(1000003), v % 1000003);
    Random_RestoreState(&start);
    EXPECT_EQ(Random_Int64Below(-1000003), -(v % 1000003));
}

// Plain signed arithmetic breaks on these bounds: 0 to INT64_MAX inclusive holds 2^63 values, one
// more than an int64 can count, -INT64_MIN does not fit either, and the full span holds 2^64.
TEST_F(RandomTest, TheWidestIntegerRangesDrawWithoutOverflow) {
    for (int i = 0; i < 50; ++i) {
        EXPECT_GE(Random_IntegerUpTo(INT64_MAX), 0);
        EXPECT_LE(Random_IntegerUpTo(INT64_MIN), 0);
        Random_IntegerBetween(INT64_MIN, INT64_MAX);  // any value is right; it must not trap
        EXPECT_GE(Math_IRandom(INT64_MAX), 0);
        EXPECT_LE(Math_IRandom(INT64_MIN), 0);
    }
}

TEST_F(RandomTest, DirectEntriesDrawAsTheBuiltIns) {
    RandomSavedState start;
    Random_SaveState(&start);
    // A braced list is evaluated left to right, so the draws happen in the written order. The
    // direct calls below must keep that order, because each starts from the state the previous one
    // left.
    const double builtins[] = {Real("random", {R(5)}), Real("random_range", {R(-1), R(1)}),
                               Real("irandom", {R(-7)}), Real("irandom_range", {R(10), R(20)})};
    Random_RestoreState(&start);
    EXPECT_EQ(Math_Random(5), builtins[0]);
    EXPECT_EQ(Math_RandomRange(-1, 1), builtins[1]);
    EXPECT_EQ(Math_IRandom(-7), builtins[2]);
    EXPECT_EQ(Math_IRandomRange(10, 20), builtins[3]);

    Random_RestoreState(&start);
    HeldValue chosen;
    Call("choose", &chosen.value, {R(1), R(2), R(3)});
    Random_RestoreState(&start);
    RValue a = R(1), b = R(2), c = R(3);
    RValue* values[] = {&a, &b, &c};
    HeldValue direct;
    Math_Choose(&direct.value, 3, values);
    EXPECT_EQ(direct.value.val, chosen.value.val);
}

TEST_F(RandomTest, SaveAndRestoreReplayTheSameDraws) {
    Random_SetSeed(99);
    Random_Next();
    RandomSavedState saved;
    Random_SaveState(&saved);
    const uint32_t first = Random_Next();
    Random_SetSeed(5);
    Random_RestoreState(&saved);
    EXPECT_EQ(Random_Next(), first);
    // The seed travels with the saved record, so restoring also undoes the seed 5 set in between.
    EXPECT_EQ(Random_GetSeed(), 99u);
    // An index from a damaged record is kept on the words.
    saved.index = 1000;
    // The state has sixteen words, so an index of 1000 has to be brought back into 0 to 15. No
    // particular value is expected from the draw that follows.
    Random_RestoreState(&saved);
    Random_Next();
}

int64_t g_fakeClock = 0;
int64_t FakeNow() { return g_fakeClock; }
void NoWait(int64_t) {}

TEST_F(RandomTest, RandomizeMixesTheClockAndReturnsTheStoredSeed) {
    // The halves 1 and 2 combine to 3, and the low half also enters shifted by 16 both ways: 2 >>
    // 16 is 0 and 2 << 16 is 0x20000, which gives 0x20003.
    EXPECT_EQ(Random_SeedFromClock(0x0000000100000002ull), 3u ^ 0u ^ 0x00020000u);
    EXPECT_EQ(Random_SeedFromClock(0x12345678ull), (0x12345678u) ^ 0x1234u ^ 0x56780000u);

    // The timing backend is shared state, so the one in use is kept here and put back at the end.
    const TimingBackend saved = Timing_GetBackend();
    Timing_SetBackend(TimingBackend{FakeNow, NoWait});
    g_fakeClock = 0x0000000A12345678ll;
    const double seed = Real("randomize", {});
    EXPECT_EQ(seed, double(Random_SeedFromClock(0x0000000A12345678ull)));
    EXPECT_EQ(Real("random_get_seed", {}), seed);
    EXPECT_EQ(Real("randomise", {}), seed);
    Timing_SetBackend(saved);
}

TEST_F(RandomTest, AReadOnlySeedRefusesScriptsButNotTheRunner) {
    Random_SetSeed(7);
    Random_SetSeedReadOnly(true);
    EXPECT_EQ(ReportOf("random_set_seed", {R(1)}), "The random number seed is set to be read-only");
    EXPECT_EQ(ReportOf("randomize", {}), "The random number seed is set to be read-only");
    EXPECT_EQ(ReportOf("randomise", {}), "The random number seed is set to be read-only");
    EXPECT_EQ(Random_GetSeed(), 7u);

    // Outside a try block the report returns and the seed stays.
    HeldValue result;
    Call("random_set_seed", &result.value, {R(1)});
    EXPECT_TRUE(Reported("The random number seed is set to be read-only"));
    EXPECT_EQ(Random_GetSeed(), 7u);

    // With the reporter suppressed the call goes on and seeds.
    Error_SetSuppressed(true);
    Call("random_set_seed", &result.value, {R(1)});
    Error_SetSuppressed(false);
    EXPECT_EQ(Random_GetSeed(), 1u);
}

}  // namespace
