// The random built-ins: draws, choose, and seeding (set, get, from the clock).
//
// Seeding is refused while a rollback game holds the seed read-only. The reporter either throws
// to the script's handler, ends the game, or (suppressed) returns; only in the last case does the
// seeding go ahead, as it always has.
#include "runner/library/math/Function_Math.h"
#include "runner/library/math/Random.h"
#include "runner/library/math/Random_Internal.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/support/Timing.h"

namespace {

using namespace qn::builtin;

QN_BUILTIN_HANDLER(F_Random) {
    SetReal(result, random_internal::UnitTimes(ReadReal(args, 0)));
}

QN_BUILTIN_HANDLER(F_RandomRange) {
    const double a = ReadReal(args, 0);
    SetReal(result, Math_RandomRange(a, ReadReal(args, 1)));
}

QN_BUILTIN_HANDLER(F_IRandom) {
    SetReal(result, static_cast<double>(Random_IntegerUpTo(ReadInt64(args, 0))));
}

QN_BUILTIN_HANDLER(F_IRandomRange) {
    const int64_t a = ReadInt64(args, 0);
    SetReal(result, static_cast<double>(Random_IntegerBetween(a, ReadInt64(args, 1))));
}

QN_BUILTIN_HANDLER(F_Choose) {
    if (argc <= 0) return SetReal(result, 0);
    const int32_t i = Random_ChooseIndex(argc);
    RValue_Free(result);
    RValue_InitCopy(result, &args[i]);
}

// False when the seed may not change now (the report has been made).
bool MaySeed() {
    if (!Random_IsSeedReadOnly()) return true;
    Error_Report("The random number seed is set to be read-only");
    return Error_IsSuppressed();
}

QN_BUILTIN_HANDLER(F_RandomSetSeed) {
    if (!MaySeed()) return;
    Random_SetSeed(ZKGetUint32(args, 0));
    SetReal(result, 0);
}

QN_BUILTIN_HANDLER(F_RandomGetSeed) {
    SetReal(result, Random_GetSeed());
}

QN_BUILTIN_HANDLER(F_Randomize) {
    if (!MaySeed()) return;
    // Any monotonic microsecond count serves; the back end's raw clock keeps its own origin. A
    // stepped game clock seeds the same in every run of a recording or a fixed run.
    const int64_t now = Timing_GameClockStepped() ? Timing_GetGameMicroseconds() : Timing_GetBackend().nowMicroseconds();
    const uint64_t t = static_cast<uint64_t>(now);
    SetReal(result, Random_SetSeed(Random_SeedFromClock(t)));
}

// Two groups: the math registrar puts choose in a place of its own among the math rows.
constexpr BuiltinRow RANDOM_ROWS[] = {
    Guarded<1, F_Random>("random", "x -> real", "a random real from 0 up to x"),
    Guarded<2, F_RandomRange>("random_range", "a, b -> real", "a random real between a and b"),
    Guarded<1, F_IRandom>("irandom", "n -> real", "a random whole number from 0 to n, both included"),
    Guarded<2, F_IRandomRange>("irandom_range", "a, b -> real", "a random whole number from a to b, both included"),
    Guarded<1, F_RandomSetSeed>("random_set_seed", "seed -> real",
        "seeds the random numbers, so the same seed gives the same draws (answers 0)"),
    {"random_get_seed", F_RandomGetSeed, 0, "-> real", "the seed the random numbers last had"},
    {"randomize", F_Randomize, 0, "-> real", "seeds the random numbers from the clock and answers the new seed"},
    {"randomise", F_Randomize, 0},
};

constexpr BuiltinRow RANDOM_CHOOSE_ROWS[] = {
    {"choose", F_Choose, -1, "value... -> any", "one of the values, picked at random (0 without any)"},
};

}  // namespace

void Random_RegisterBuiltins() { RegisterBuiltins(RANDOM_ROWS); }

void RandomChoose_RegisterBuiltins() { RegisterBuiltins(RANDOM_CHOOSE_ROWS); }
