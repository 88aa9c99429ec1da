// The time-source built-ins and call_later. Ids not found, requests a root refuses and failed
// creations write one debug-console line and change nothing; getters then answer undefined and
// creators -1. Refused configurations are runtime errors (TimeSource.cpp).
#include "runner/sequences/Function_Time.h"

#include <limits>
#include <vector>

#include "runner/instances/step/Step_Main.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/values/Array.h"
#include "runner/sequences/TimeSource.h"

namespace {
using namespace qn::builtin;

// Times counted in seconds are held as whole microseconds, so InUnits divides by this on the way
// out: 1500000 reads 1.5, while frame counts pass through unchanged.
constexpr double MICROSECONDS_PER_SECOND = 1000000.0;

void NotFound(int32_t id) { DebugConsole->Printf("Error: Index %d does not correspond to an existing time source\n", id); }
void CannotDestroyRoot() { DebugConsole->Printf("%s", "Error: Cannot destroy a built-in time source\n"); }
void Stateless() { DebugConsole->Printf("%s", "Error: Cannot change the state of a stateless built-in time source\n"); }
void CannotReset() { DebugConsole->Printf("%s", "Error: Cannot reset a built-in time source\n"); }
void FailedToCreate() { DebugConsole->Printf("%s", "Error: Failed to create the time source\n"); }

// The source named by the first argument, or null after the not-found line.
CTimeSource* Named(const RValue* args) {
    const int32_t id = ReadInt32(args, 0);
    CTimeSource* s = TimeSource_FindById(id);
    if (s == nullptr) NotFound(id);
    return s;
}

// Null covers both no source and a built-in root, so a caller that must tell them apart tests s
// first. The cast is valid only behind the TimeSource_IsConfigurable check.
CConfigurableTimeSource* AsConfigurable(CTimeSource* s) {
    return s != nullptr && TimeSource_IsConfigurable(s) ? static_cast<CConfigurableTimeSource*>(s) : nullptr;
}

// A getter's -1 reads undefined.
void SetAnswer(RValue* result, double value) {
    // A getter whose true value is -1 reads undefined as well, so a new one must not come through
    // here if -1 is a meaningful answer.
    if (value == -1) SetUndefined(result);
    else SetReal(result, value);
}

// The configuration from (period, units, callback, [args], [reps], [expiry]) starting at first.
TimeSourceConfig ReadConfig(int32_t argc, const RValue* args, int32_t first) {
    // Optional values that were not passed keep the defaults of TimeSourceConfig. The args member
    // points into the caller's argument array, so the configuration must be used up before the
    // handler returns.
    TimeSourceConfig c;
    c.period = ReadReal(args, first);
    c.units = ReadInt32(args, first + 1);
    c.callback = args[first + 2];
    // With first = 1 and argc = 5, index 4 is the last argument: args is taken, while reps (argc >
    // 5) and expiry (argc > 6) stay at their defaults.
    if (argc > first + 3) c.args = &args[first + 3];
    if (argc > first + 4) c.reps = ReadInt64(args, first + 4);
    if (argc > first + 5) c.expiry = ReadInt32(args, first + 5);
    return c;
}

// The id or parent, three required settings and up to three optional ones. Both users are
// registered with a count of -1, so this check has to come before anything reads args.
bool ConfigArgumentsFit(int32_t argc, const RValue* args) { return args != nullptr && argc >= 4 && argc <= 7; }

QN_BUILTIN_HANDLER(F_TimeSourceCreate) {
    if (!ConfigArgumentsFit(argc, args)) {
        Error_Report("time_source_create: 4-7 arguments are required");
        SetReal(result, -1);
        return;
    }
    CTimeSource* parent = Named(args);
    if (parent == nullptr) {
        SetReal(result, -1);
        return;
    }
    const TimeSourceConfig config = ReadConfig(argc, args, 1);
    CConfigurableTimeSource* made = parent->CreateChild(config);
    if (made == nullptr) {
        FailedToCreate();
        SetReal(result, -1);
        return;
    }
    SetReal(result, made->Id());
}

// Deletes the source now, or after its own callback returns when that is running.
void DestroyAlone(CConfigurableTimeSource* s) {
    // While the source's callback is on the stack, deleting it would pull the object from under
    // the code that called it, so it is marked instead. Otherwise the parent removes it, and s
    // must not be used afterwards.
    if (s->InCallback())
        s->MarkForDestruction(false);
    else
        s->Parent()->RemoveChild(s);
}

QN_BUILTIN_HANDLER(F_TimeSourceDestroy) {
    const PaddedArgs<2> a(argc, args);
    CTimeSource* s = Named(a.Values());
    if (s == nullptr) return;
    const bool tree = argc >= 2 && ReadBool(a.Values(), 1);
    if (!tree) {
        // Without the tree flag a source goes alone, so a built-in root and a source with children
        // are both refused, in that order, before anything changes.
        CConfigurableTimeSource* c = AsConfigurable(s);
        if (c == nullptr) {
            CannotDestroyRoot();
        } else if (!c->Children().empty()) {
            DebugConsole->Printf(
                "Error: Cannot destroy the time source (index %d) until its children have been destroyed\n", c->Id());
        } else {
            DestroyAlone(c);
        }
        return;
    }
    // A running callback found from this source postpones the whole removal; the true passed here
    // asks for the tree, where DestroyAlone passes false.
    if (s->FindRunningCallback() != nullptr)
        s->MarkForDestruction(true);
    else
        s->GetParent()->DestroyChild(s);
}

// The cast relies on each kind other than TIME_SOURCE_ROOT being stateful. The game root therefore
// passes here, unlike in the stop and reset handlers.
QN_BUILTIN_HANDLER(F_TimeSourceStart) {
    CTimeSource* s = Named(args);
    if (s == nullptr) return;
    if (s->Kind() == TIME_SOURCE_ROOT) Stateless();
    else static_cast<CStatefulTimeSource*>(s)->Start();
}

QN_BUILTIN_HANDLER(F_TimeSourceStop) {
    CTimeSource* s = Named(args);
    if (s == nullptr) return;
    if (CConfigurableTimeSource* c = AsConfigurable(s)) c->Stop();
    else DebugConsole->Printf("%s", "Error: Cannot stop a built-in time source\n");
}

// Pause and resume reach the game root too; the global root has no state.
template <bool Pause>
void ChangeRunning(CTimeSource* s) {
    if (s->Kind() == TIME_SOURCE_ROOT) {
        Stateless();
        return;
    }
    auto* stateful = static_cast<CStatefulTimeSource*>(s);
    // The first argument is the state to leave and the second the one to enter; resume is the same
    // call with the pair swapped.
    if (Pause) stateful->ChangeStateRecursive(TIME_SOURCE_STATE_ACTIVE, TIME_SOURCE_STATE_PAUSED);
    else stateful->ChangeStateRecursive(TIME_SOURCE_STATE_PAUSED, TIME_SOURCE_STATE_ACTIVE);
}

QN_BUILTIN_HANDLER(F_TimeSourcePause) {
    if (CTimeSource* s = Named(args)) ChangeRunning<true>(s);
}
QN_BUILTIN_HANDLER(F_TimeSourceResume) {
    if (CTimeSource* s = Named(args)) ChangeRunning<false>(s);
}

QN_BUILTIN_HANDLER(F_TimeSourceReset) {
    CTimeSource* s = Named(args);
    if (s == nullptr) return;
    if (CConfigurableTimeSource* c = AsConfigurable(s)) c->Reset();
    else CannotReset();
}

QN_BUILTIN_HANDLER(F_TimeSourceReconfigure) {
    if (!ConfigArgumentsFit(argc, args)) {
        Error_Report("time_source_reconfigure: 4-7 arguments are required");
        return;
    }
    CTimeSource* s = Named(args);
    if (s == nullptr) return;
    CConfigurableTimeSource* c = AsConfigurable(s);
    if (c == nullptr) {
        CannotReset();
        return;
    }
    c->Configure(ReadConfig(argc, args, 1));
}

// The getters of configurable sources: -1 (undefined) for a root, nothing after not found.
template <double (*Get)(const CConfigurableTimeSource*)>
void GetOfConfigurable(RValue* result, const RValue* args) {
    CTimeSource* s = Named(args);
    if (s == nullptr) return;
    const CConfigurableTimeSource* c = AsConfigurable(s);
    SetAnswer(result, c != nullptr ? Get(c) : -1);
}

double InUnits(const CConfigurableTimeSource* c, int64_t amount) {
    return c->Units() == TIME_SOURCE_UNITS_SECONDS ? double(amount) / MICROSECONDS_PER_SECOND : double(amount);
}
double PeriodOf(const CConfigurableTimeSource* c) { return InUnits(c, c->Period()); }
double RepsCompletedOf(const CConfigurableTimeSource* c) { return double(c->RepsCompleted()); }
double RepsRemainingOf(const CConfigurableTimeSource* c) { return double(c->RepsRemaining()); }
double UnitsOf(const CConfigurableTimeSource* c) { return c->Units(); }
double TimeRemainingOf(const CConfigurableTimeSource* c) {
    // An overdue source answers 0. Without the clamp a period of 30 frames with 31 elapsed would
    // give -1, which SetAnswer turns into undefined.
    const int64_t left = c->Period() - c->Elapsed();
    return InUnits(c, left > 0 ? left : 0);
}
double ParentOf(const CConfigurableTimeSource* c) { return c->Parent()->Id(); }

QN_BUILTIN_HANDLER(F_TimeSourceGetPeriod) { GetOfConfigurable<PeriodOf>(result, args); }
QN_BUILTIN_HANDLER(F_TimeSourceGetRepsCompleted) { GetOfConfigurable<RepsCompletedOf>(result, args); }
QN_BUILTIN_HANDLER(F_TimeSourceGetRepsRemaining) { GetOfConfigurable<RepsRemainingOf>(result, args); }
QN_BUILTIN_HANDLER(F_TimeSourceGetUnits) { GetOfConfigurable<UnitsOf>(result, args); }
QN_BUILTIN_HANDLER(F_TimeSourceGetTimeRemaining) { GetOfConfigurable<TimeRemainingOf>(result, args); }
QN_BUILTIN_HANDLER(F_TimeSourceGetParent) { GetOfConfigurable<ParentOf>(result, args); }

// Not built on GetOfConfigurable, because the game root has a state too; just the global root
// answers undefined.
QN_BUILTIN_HANDLER(F_TimeSourceGetState) {
    CTimeSource* s = Named(args);
    if (s == nullptr) return;
    SetAnswer(result, s->Kind() == TIME_SOURCE_ROOT ? -1 : static_cast<CStatefulTimeSource*>(s)->State());
}

QN_BUILTIN_HANDLER(F_TimeSourceGetChildren) {
    CTimeSource* s = Named(args);
    if (s == nullptr) return;
    // Only direct children are listed, in the order the source keeps them, and roots may be asked
    // as well. A source without children gives an array of length 0.
    std::vector<double> ids;
    ids.reserve(s->Children().size());
    for (const CConfigurableTimeSource* c : s->Children()) ids.push_back(c->Id());
    ReleaseResult(result);
    RValue_CreateRealArray(result, int32_t(ids.size()), ids.data());
}

// Looks the id up directly instead of through Named, since an unknown id is an ordinary false here
// and must not write a console line.
QN_BUILTIN_HANDLER(F_TimeSourceExists) { SetBool(result, TimeSource_FindById(ReadInt32(args, 0)) != nullptr); }

// One formula serves both directions because it is its own inverse: 0.5 seconds gives 120 bpm, and
// 120 bpm gives 0.5 seconds. Zero, negative and NaN input all fail value > 0 and give infinity.
double SixtyOver(double value) { return value > 0 ? 60.0 / value : std::numeric_limits<double>::infinity(); }
QN_BUILTIN_HANDLER(F_TimeSecondsToBpm) { SetReal(result, SixtyOver(ReadReal(args, 0))); }
QN_BUILTIN_HANDLER(F_TimeBpmToSeconds) { SetReal(result, SixtyOver(ReadReal(args, 0))); }

QN_BUILTIN_HANDLER(F_CallLater) {
    const PaddedArgs<4> a(argc, args);
    const double period = ReadReal(a.Values(), 0);
    const int32_t units = ReadInt32(a.Values(), 1);
    const bool loop = argc >= 4 && ReadBool(a.Values(), 3);
    // The source is put under the call_later root, where call_cancel looks for it. The callback is
    // passed as a pointer that is good only until this handler returns.
    CConfigurableTimeSource* made =
        TimeSource_Root(TIME_SOURCE_CALL_LATER_ID)->CreateSelfDestructingChild(period, units, &a[2], loop);
    if (made == nullptr) {
        FailedToCreate();
        SetReal(result, -1);
        return;
    }
    SetReal(result, made->Id());
}

QN_BUILTIN_HANDLER(F_CallCancel) {
    const int32_t id = ReadInt32(args, 0);
    CTimeSource* root = TimeSource_Root(TIME_SOURCE_CALL_LATER_ID);
    // The search starts at the call_later root, so an id outside that tree is reported as not
    // found even when time_source_exists would answer true.
    CTimeSource* s = root->FindById(id);
    if (s == nullptr) {
        NotFound(id);
        return;
    }
    // The search can answer the root itself, which must outlive the calls under it.
    if (s == root) {
        CannotDestroyRoot();
        return;
    }
    // Going through DestroyAlone lets a repeating call cancel itself from inside its own callback.
    if (CConfigurableTimeSource* c = AsConfigurable(s)) DestroyAlone(c);
}

// Rows made with Guarded<1, ...> have handlers that read args without a count check. The -1 rows
// take a varying number of arguments, so their handlers check argc or pad the list themselves;
// keep that pairing when adding a row.
constexpr BuiltinRow TIME_ROWS[] = {
    {"time_source_create", F_TimeSourceCreate, -1, "parent, period, units, callback, [arguments], [repetitions], [expiry] -> real",
     "a new time source calling back after each period; its id"},
    {"time_source_destroy", F_TimeSourceDestroy, -1, "source, [destroy_tree] -> none",
     "frees a time source (and its children when asked)"},
    Guarded<1, F_TimeSourceStart>("time_source_start", "source -> none", "starts a time source"),
    Guarded<1, F_TimeSourceStop>("time_source_stop", "source -> none", "stops a time source"),
    Guarded<1, F_TimeSourcePause>("time_source_pause", "source -> none", "pauses a time source"),
    Guarded<1, F_TimeSourceResume>("time_source_resume", "source -> none", "resumes a paused time source"),
    Guarded<1, F_TimeSourceReset>("time_source_reset", "source -> none",
        "stops a time source and sets it back to its start"),
    {"time_source_reconfigure", F_TimeSourceReconfigure, -1, "source, period, units, callback, [arguments], [repetitions], [expiry] -> none",
     "gives a time source new settings"},
    Guarded<1, F_TimeSourceGetPeriod>("time_source_get_period", "source -> real", "a time source's period"),
    Guarded<1, F_TimeSourceGetRepsCompleted>("time_source_get_reps_completed", "source -> real",
        "how many times a time source has called back"),
    Guarded<1, F_TimeSourceGetRepsRemaining>("time_source_get_reps_remaining", "source -> real",
        "how many more times a time source will call back"),
    Guarded<1, F_TimeSourceGetUnits>("time_source_get_units", "source -> real",
        "whether a time source counts seconds or frames"),
    Guarded<1, F_TimeSourceGetTimeRemaining>("time_source_get_time_remaining", "source -> real",
        "how long until a time source next calls back"),
    Guarded<1, F_TimeSourceGetState>("time_source_get_state", "source -> real",
        "whether a time source is initial, active, paused or stopped"),
    Guarded<1, F_TimeSourceGetParent>("time_source_get_parent", "source -> real", "a time source's parent"),
    Guarded<1, F_TimeSourceGetChildren>("time_source_get_children", "source -> array", "a time source's children"),
    Guarded<1, F_TimeSourceExists>("time_source_exists", "source -> bool", "true when a time source has that id"),
    Guarded<1, F_TimeSecondsToBpm>("time_seconds_to_bpm", "seconds -> real", "the beats a minute of a beat that long"),
    Guarded<1, F_TimeBpmToSeconds>("time_bpm_to_seconds", "bpm -> real",
        "the length in seconds of a beat at that many a minute"),
    {"call_later", F_CallLater, -1, "period, units, callback, [repeat] -> real",
     "calls a function after a period of seconds or frames, once or over and over; its id"},
    Guarded<1, F_CallCancel>("call_cancel", "id -> none", "stops a call call_later set up"),
};
}  // namespace

void Time_RegisterBuiltins() {
    RegisterBuiltins(TIME_ROWS);
    // The step reaches time sources through this pointer; without it they could be created and
    // started but would not advance with the step.
    Step_Seams().timeSources = TimeSources_Tick;
}
