// The random built-ins: draws, choose, and seeding (set, get, from the clock).
//
// Seeding is refused while a rollback game holds the seed read-only. The reporter either throws
// to the script's handler, ends the game, or (suppressed) returns; only in the last case does the
// seeding go ahead, as it always has.
#include "runner/library/Function_Math.h"
#include "runner/library/Library_Internal.h"
#include "runner/library/Random.h"
#include "runner/library/Random_Internal.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/support/Timing.h"
#include "runner/runtime/values/RValue_Convert.h"

using library::ReadReal;
using library::SetReal;
using library::WithArgs;

namespace {

#define QN_RANDOM_HANDLER(name) void name(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t argc, RValue* args)

QN_RANDOM_HANDLER(F_Random) {
    (void)argc;
    SetReal(result, random_internal::UnitTimes(ReadReal(args, 0)));
}

QN_RANDOM_HANDLER(F_RandomRange) {
    (void)argc;
    const double a = ReadReal(args, 0);
    SetReal(result, Math_RandomRange(a, ReadReal(args, 1)));
}

QN_RANDOM_HANDLER(F_IRandom) {
    (void)argc;
    SetReal(result, static_cast<double>(Random_IntegerUpTo(ZKGetInt64(args, 0))));
}

QN_RANDOM_HANDLER(F_IRandomRange) {
    (void)argc;
    const int64_t a = ZKGetInt64(args, 0);
    SetReal(result, static_cast<double>(Random_IntegerBetween(a, ZKGetInt64(args, 1))));
}

QN_RANDOM_HANDLER(F_Choose) {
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

QN_RANDOM_HANDLER(F_RandomSetSeed) {
    (void)argc;
    if (!MaySeed()) return;
    Random_SetSeed(ZKGetUint32(args, 0));
    SetReal(result, 0);
}

QN_RANDOM_HANDLER(F_RandomGetSeed) {
    (void)argc;
    (void)args;
    SetReal(result, Random_GetSeed());
}

QN_RANDOM_HANDLER(F_Randomize) {
    (void)argc;
    (void)args;
    if (!MaySeed()) return;
    // Any monotonic microsecond count serves; the back end's raw clock keeps its own origin.
    const uint64_t t = static_cast<uint64_t>(Timing_GetBackend().nowMicroseconds());
    SetReal(result, Random_SetSeed(Random_SeedFromClock(t)));
}

#undef QN_RANDOM_HANDLER

}  // namespace

void Function_Random_Register() {
    Function_Add("random", WithArgs<1, F_Random>, 1);
    Function_Add("random_range", WithArgs<2, F_RandomRange>, 2);
    Function_Add("irandom", WithArgs<1, F_IRandom>, 1);
    Function_Add("irandom_range", WithArgs<2, F_IRandomRange>, 2);
    Function_Add("random_set_seed", WithArgs<1, F_RandomSetSeed>, 1);
    Function_Add("random_get_seed", F_RandomGetSeed, 0);
    Function_Add("randomize", F_Randomize, 0);
    Function_Add("randomise", F_Randomize, 0);
}

void Function_Random_RegisterChoose() { Function_Add("choose", F_Choose, -1); }
