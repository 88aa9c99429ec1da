// The timeline built-ins: thin handlers over the timeline table. Indices that name no timeline are
// passed over (answers -1 or nothing); only deleting one reports.
#include "runner/instances/timelines/Function_TimeLine.h"

#include "runner/instances/timelines/TimeLine_Main.h"
#include "runner/instances/timelines/TimeLine_Names.h"
#include "runner/library/values/Function_Types.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/script_objects/JS_Object.h"

namespace {
using namespace qn::builtin;

// The answer is 1 just for an index with a record in the table; a negative index, one past the end
// or an empty slot gives 0.
QN_BUILTIN_HANDLER(F_TimeLineExists) { SetTruth(result, TimeLine_Exists(ReadInt32(args, 0))); }
// An index without a timeline gives the text "<undefined>" here, not -1 or an empty result.
QN_BUILTIN_HANDLER(F_TimeLineGetName) { SetString(result, TimeLine_GetName(ReadInt32(args, 0))); }
QN_BUILTIN_HANDLER(F_TimeLineAdd) { SetReal(result, TimeLine_Add()); }

// A bad index is reported and answers 0. The existence test comes first because TimeLine_Delete
// itself fails silently.
QN_BUILTIN_HANDLER(F_TimeLineDelete) {
    const int32_t index = ReadInt32(args, 0);
    if (!TimeLine_Exists(index)) {
        Error_Report("Trying to delete non-existing timeline.");
        SetReal(result, 0);
        return;
    }
    SetTruth(result, TimeLine_Delete(index));
}

// The timeline keeps its index and name and stays in the table with no moments, so its size then
// reads 0, not -1.
QN_BUILTIN_HANDLER(F_TimeLineClear) {
    if (CTimeLine* timeline = TimeLine_GetData(ReadInt32(args, 0))) timeline->Clear();
}

QN_BUILTIN_HANDLER(F_TimeLineMomentClear) {
    CTimeLine* timeline = TimeLine_GetData(ReadInt32(args, 0));
    const int32_t step = ReadInt32(args, 1);
    if (timeline != nullptr) timeline->ClearMoment(step);
}

// A step holds at most one script added this way: a second call for the same step replaces what
// runs there. With moments at 0 and 30, adding at 30 replaces the second and adding at 15 inserts
// between them.
QN_BUILTIN_HANDLER(F_TimeLineMomentAddScript) {
    CTimeLine* timeline = TimeLine_GetData(ReadInt32(args, 0));
    if (timeline == nullptr) return;
    const int32_t step = ReadInt32(args, 1);
    // A callable value is turned into its script index first, since a moment stores just the
    // index; pObj is read only after the callable test has passed.
    const int32_t script = JS_IsCallable(&args[2]) ? Method_GetIndex(args[2].pObj) : ReadInt32(args, 2);
    // The two calls are not interchangeable: AddMomentScript does nothing when the step is taken,
    // and SetMomentScript does nothing when it is free.
    if (timeline->FindMoment(step) >= 0) timeline->SetMomentScript(step, script);
    else timeline->AddMomentScript(step, script);
}

// The arguments are ignored and no timeline is changed.
QN_BUILTIN_HANDLER(F_TimeLineMomentAdd) { MainConsole->Printf("%s", "timeline_moment_add :: deprecated function\n"); }

// An empty timeline answers 0, which tells it apart from a missing one at -1.
QN_BUILTIN_HANDLER(F_TimeLineSize) {
    const CTimeLine* timeline = TimeLine_GetData(ReadInt32(args, 0));
    SetReal(result, timeline != nullptr ? timeline->GetMomentCount() : -1);
}

// Moments are kept in ascending time, so the last one has the largest step. An empty timeline asks
// for moment -1, for which GetMomentTime gives 0, the same answer as a timeline whose last moment
// is at step 0.
QN_BUILTIN_HANDLER(F_TimeLineMaxMoment) {
    const CTimeLine* timeline = TimeLine_GetData(ReadInt32(args, 0));
    SetReal(result, timeline != nullptr ? timeline->GetMomentTime(timeline->GetMomentCount() - 1) : -1);
}

// The count given to Guarded covers the highest argument index the handler reads, such as 3 for
// the one that reads args[2]. Raise it with any handler that starts to read a further argument.
constexpr BuiltinRow TIMELINE_ROWS[] = {
    Guarded<1, F_TimeLineExists>("timeline_exists", "timeline -> real", "1 when a time line has that index, else 0"),
    Guarded<1, F_TimeLineGetName>("timeline_get_name", "timeline -> string", "a time line's name"),
    Guarded<0, F_TimeLineAdd>("timeline_add", "-> real", "a new empty time line's index"),
    Guarded<1, F_TimeLineDelete>("timeline_delete", "timeline -> real", "deletes a time line; 1 when it did"),
    Guarded<2, F_TimeLineMomentClear>("timeline_moment_clear", "timeline, step -> none",
        "removes the moment at a step"),
    Guarded<1, F_TimeLineClear>("timeline_clear", "timeline -> none", "removes every moment"),
    Guarded<3, F_TimeLineMomentAdd>("timeline_moment_add", "timeline, step, code -> none",
        "does nothing but say it is of an older version"),
    Guarded<3, F_TimeLineMomentAddScript>("timeline_moment_add_script", "timeline, step, script -> none",
        "makes a script run at a step of the time line"),
    Guarded<1, F_TimeLineSize>("timeline_size", "timeline -> real",
        "the number of moments (-1 when no such time line)"),
    Guarded<1, F_TimeLineMaxMoment>("timeline_max_moment", "timeline -> real",
        "the step of the last moment (-1 when no such time line)"),
};
}  // namespace

void TimeLine_RegisterBuiltins() { RegisterBuiltins(TIMELINE_ROWS); }
