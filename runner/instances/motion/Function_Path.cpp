// The path built-ins. Each reads the path index first and its other arguments only when the path
// exists: a missing path is ignored by the edits and answered with the neutral result by the
// queries, never with a type error for the arguments after it. Results are reals except
// path_get_name's string.
#include "runner/instances/motion/Function_Path.h"

#include "runner/instances/motion/Path_Main.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"

namespace {
using namespace qn::builtin;

// ---- queries ----

QN_BUILTIN_HANDLER(F_PathExists) { SetTruth(result, Path_Exists(ReadInt32(args, 0))); }

// The index goes on to Path_GetName without a lookup here, so the name given for a missing path is
// decided there.
QN_BUILTIN_HANDLER(F_PathGetName) { SetString(result, Path_GetName(ReadInt32(args, 0))); }

// A field of the path, or the neutral value for a missing one.
template <double (*FIELD)(const CPath&), int NEUTRAL>
QN_BUILTIN_HANDLER(F_PathField) {
    // FIELD takes a reference, so the null test has to come before the call. Each row in PATH_ROWS
    // that names this template makes its own handler with its own neutral value.
    const CPath* path = Path_GetData(ReadInt32(args, 0));
    // The neutral value is -1 except for path_get_closed, which uses 0: there a missing path reads
    // the same as an open one, and only path_exists tells them apart.
    SetReal(result, path != nullptr ? FIELD(*path) : double(NEUTRAL));
}

// These small adapters give the CPath getters one signature, so they fit the FIELD parameter;
// integer results widen to double on return.
double PathLength(const CPath& p) { return p.GetLength(); }
double PathKind(const CPath& p) { return p.GetKind(); }
double PathClosed(const CPath& p) { return p.GetClosed() ? 1 : 0; }
double PathPrecision(const CPath& p) { return p.GetPrecision(); }
double PathNumber(const CPath& p) { return p.GetNumber(); }

// One value of control point n (the shared default point outside the points); -1 for a missing path.
template <float PathPoint::*VALUE>
QN_BUILTIN_HANDLER(F_PathGetPoint) {
    const CPath* path = Path_GetData(ReadInt32(args, 0));
    // Only the chosen arm of the conditional runs, so argument 1 is not read for a missing path. A
    // point can lie at -1 too, so a script that must tell the two apart asks path_exists first.
    SetReal(result, path != nullptr ? double(path->GetPoint(ReadInt32(args, 1)).*VALUE) : -1.0);
}

// One value at a fraction of the path; -1 for a missing path.
template <double PathPosition::*VALUE>
QN_BUILTIN_HANDLER(F_PathGetAt) {
    const CPath* path = Path_GetData(ReadInt32(args, 0));
    // The fraction is passed on as read, with no clamp to 0..1 here. An instance's own position
    // differs: AdvancePath clamps it before it asks for a place.
    SetReal(result, path != nullptr ? path->GetPosition(ReadFloat(args, 1)).*VALUE : -1.0);
}

// ---- table changes ----

QN_BUILTIN_HANDLER(F_PathAdd) { SetReal(result, Path_Add()); }

QN_BUILTIN_HANDLER(F_PathDuplicate) {
    const int32_t index = Path_Duplicate(ReadInt32(args, 0));
    // A negative index is Path_Duplicate's sign of failure. It never reaches the script, which
    // gets 0 after the error report.
    if (index < 0) {
        Error_Report("%s", "Trying to duplicate non-existing path.");
        SetReal(result, 0);
        return;
    }
    SetReal(result, index);
}

// Both indices are read before anything is looked up, so unlike in the point edits the second
// argument is read even when the target is missing. A failure is reported and also answered as
// false.
QN_BUILTIN_HANDLER(F_PathAssign) {
    const int32_t target = ReadInt32(args, 0);
    const int32_t source = ReadInt32(args, 1);
    const bool done = Path_Assign(target, source);
    if (!done) Error_Report("%s", "Error assigning a path.");
    SetTruth(result, done);
}

QN_BUILTIN_HANDLER(F_PathAppend) {
    CPath* path = Path_GetData(ReadInt32(args, 0));
    const CPath* source = Path_GetData(ReadInt32(args, 1));
    // The target is tested first, so when both paths are missing only the message about the target
    // appears.
    if (path == nullptr) {
        Error_Report("%s", "Appending to non-existing path.");
        return;
    }
    if (source == nullptr) {
        Error_Report("%s", "Appending a non-existing path.");
        return;
    }
    path->Append(*source);
}

// An instance still following the path holds only its index. AdvancePath looks that up again at
// each step and returns false, without moving the instance, once it finds nothing.
QN_BUILTIN_HANDLER(F_PathDelete) {
    if (!Path_Delete(ReadInt32(args, 0))) {
        Error_Report("%s", "Trying to delete non-existing path.");
        SetReal(result, 0);
        return;
    }
    SetReal(result, 1);
}

// ---- point and shape edits ----

// The path named by the first argument; null (and the edit skipped) when missing.
CPath* EditedPath(const RValue* args) { return Path_GetData(ReadInt32(args, 0)); }

// The edits from here on skip a missing path silently, without the error reports above, and write
// no result. They change the shared path itself: AdvancePath reads it afresh at each step, so
// instances already following it are affected too.
QN_BUILTIN_HANDLER(F_PathSetKind) {
    if (CPath* path = EditedPath(args)) path->SetKind(ReadInt32(args, 1));
}

QN_BUILTIN_HANDLER(F_PathSetClosed) {
    if (CPath* path = EditedPath(args)) path->SetClosed(ReadBool(args, 1));
}

// The number is handed over as given; no range is enforced at this level.
QN_BUILTIN_HANDLER(F_PathSetPrecision) {
    if (CPath* path = EditedPath(args)) path->SetPrecision(ReadInt32(args, 1));
}

// C++ leaves the order in which these three reads run open. Each takes its own slot, so the order
// can matter only for which bad argument is noticed first.
QN_BUILTIN_HANDLER(F_PathAddPoint) {
    if (CPath* path = EditedPath(args)) path->AddPoint(ReadFloat(args, 1), ReadFloat(args, 2), ReadFloat(args, 3));
}

QN_BUILTIN_HANDLER(F_PathInsertPoint) {
    if (CPath* path = EditedPath(args))
        path->InsertPoint(ReadInt32(args, 1), ReadFloat(args, 2), ReadFloat(args, 3), ReadFloat(args, 4));
}

// All three values are replaced together, so a script that wants a new speed only has to pass the
// old x and y again.
QN_BUILTIN_HANDLER(F_PathChangePoint) {
    if (CPath* path = EditedPath(args))
        path->ChangePoint(ReadInt32(args, 1), ReadFloat(args, 2), ReadFloat(args, 3), ReadFloat(args, 4));
}

QN_BUILTIN_HANDLER(F_PathDeletePoint) {
    if (CPath* path = EditedPath(args)) path->DeletePoint(ReadInt32(args, 1));
}

// A path can be followed only while its length is above 0: otherwise StartPath drops the index and
// AdvancePath returns false.
QN_BUILTIN_HANDLER(F_PathClearPoints) {
    if (CPath* path = EditedPath(args)) path->ClearPoints();
}

// Running a path backwards does not need this edit: StartPath begins at position 1 when the path
// speed is negative.
QN_BUILTIN_HANDLER(F_PathReverse) {
    if (CPath* path = EditedPath(args)) path->Reverse();
}

QN_BUILTIN_HANDLER(F_PathMirror) {
    if (CPath* path = EditedPath(args)) path->Mirror();
}

QN_BUILTIN_HANDLER(F_PathFlip) {
    if (CPath* path = EditedPath(args)) path->Flip();
}

// This turns the path for every follower, whereas path_orientation turns the course of one
// instance. AdvancePath uses offsets from the path's start, so an instance under way sees the turn
// about its own origin, not about the path's centre.
QN_BUILTIN_HANDLER(F_PathRotate) {
    if (CPath* path = EditedPath(args)) path->Rotate(ReadFloat(args, 1));
}

// A follower's position is a fraction, and its step is divided by the path's length. With path
// speed 4, speed factor 100 and scale 1, a length of 200 gives a step of 0.02 and a length of 400
// gives 0.01, so the pace in pixels is kept.
QN_BUILTIN_HANDLER(F_PathRescale) {
    if (CPath* path = EditedPath(args)) path->Scale(ReadFloat(args, 1), ReadFloat(args, 2));
}

// Instances under way do not move with the path, because AdvancePath adds the offset from the
// path's start to an origin stored earlier. Shifted by 50, x values of 100 at the start and 120
// further on become 150 and 170, and the offset stays 20. A later non-relative StartPath takes up
// the new place.
QN_BUILTIN_HANDLER(F_PathShift) {
    if (CPath* path = EditedPath(args)) path->Shift(ReadFloat(args, 1), ReadFloat(args, 2));
}

// The number given to Guarded equals the count of arguments in the row's signature text and is one
// more than the highest slot the handler reads: path_insert_point reads slots 0 to 4 and has 5.
// Change all three together.
constexpr BuiltinRow PATH_ROWS[] = {
    Guarded<1, F_PathExists>("path_exists", "path -> real", "1 when a path has that index, else 0"),
    Guarded<1, F_PathGetName>("path_get_name", "path -> string", "a path's name"),
    Guarded<1, F_PathField<PathLength, -1>>("path_get_length", "path -> real",
        "a path's length in pixels (-1 when no such path)"),
    Guarded<1, F_PathField<PathKind, -1>>("path_get_kind", "path -> real",
        "0 for straight lines between the points, 1 for a smooth curve (-1 when no such path)"),
    Guarded<1, F_PathField<PathClosed, 0>>("path_get_closed", "path -> real",
        "1 when the path returns to its start, else 0"),
    Guarded<1, F_PathField<PathPrecision, -1>>("path_get_precision", "path -> real",
        "how finely a smooth path is curved, 1 to 8 (-1 when no such path)"),
    Guarded<1, F_PathField<PathNumber, -1>>("path_get_number", "path -> real",
        "the number of points (-1 when no such path)"),
    Guarded<2, F_PathGetPoint<&PathPoint::x>>("path_get_point_x", "path, n -> real", "the x of a path's point"),
    Guarded<2, F_PathGetPoint<&PathPoint::y>>("path_get_point_y", "path, n -> real", "the y of a path's point"),
    Guarded<2, F_PathGetPoint<&PathPoint::speed>>("path_get_point_speed", "path, n -> real",
        "the speed factor of a path's point"),
    Guarded<2, F_PathGetAt<&PathPosition::x>>("path_get_x", "path, position -> real",
        "the x at a position along the path, 0 at its start and 1 at its end"),
    Guarded<2, F_PathGetAt<&PathPosition::y>>("path_get_y", "path, position -> real",
        "the y at a position along the path, 0 at its start and 1 at its end"),
    Guarded<2, F_PathGetAt<&PathPosition::speed>>("path_get_speed", "path, position -> real",
        "the speed factor at a position along the path, 0 to 1"),
    Guarded<2, F_PathSetKind>("path_set_kind", "path, kind -> none",
        "makes the path straight lines (0) or a smooth curve (1)"),
    Guarded<2, F_PathSetClosed>("path_set_closed", "path, closed -> none", "makes the path return to its start or not"),
    Guarded<2, F_PathSetPrecision>("path_set_precision", "path, precision -> none",
        "sets how finely a smooth path is curved, 0 to 8"),
    Guarded<0, F_PathAdd>("path_add", "-> real", "a new empty path's index"),
    Guarded<1, F_PathDuplicate>("path_duplicate", "path -> real", "a new path that is a copy of this one"),
    Guarded<2, F_PathAssign>("path_assign", "target, source -> none", "makes a path a copy of another"),
    Guarded<2, F_PathAppend>("path_append", "path, source -> none", "adds another path's points at the end"),
    Guarded<1, F_PathDelete>("path_delete", "path -> real", "deletes a path; 1 when it did"),
    Guarded<4, F_PathAddPoint>("path_add_point", "path, x, y, speed -> none", "adds a point at the end"),
    Guarded<5, F_PathInsertPoint>("path_insert_point", "path, n, x, y, speed -> none",
        "puts a point in before point n"),
    Guarded<5, F_PathChangePoint>("path_change_point", "path, n, x, y, speed -> none", "changes point n"),
    Guarded<2, F_PathDeletePoint>("path_delete_point", "path, n -> none", "removes point n"),
    Guarded<1, F_PathClearPoints>("path_clear_points", "path -> none", "removes every point"),
    Guarded<1, F_PathReverse>("path_reverse", "path -> none", "puts the points in the other order"),
    Guarded<1, F_PathMirror>("path_mirror", "path -> none", "mirrors the path left to right about its centre"),
    Guarded<1, F_PathFlip>("path_flip", "path -> none", "flips the path top to bottom about its centre"),
    Guarded<2, F_PathRotate>("path_rotate", "path, angle -> none", "turns the path about its centre, in degrees"),
    Guarded<3, F_PathRescale>("path_rescale", "path, xscale, yscale -> none", "scales the path about its centre"),
    Guarded<3, F_PathShift>("path_shift", "path, dx, dy -> none", "moves every point of the path"),
};
}  // namespace

// The handlers and the table are local to this source file, so this call is the only way to them,
// and a handler without a row cannot be reached from a script.
void Path_RegisterBuiltins() { RegisterBuiltins(PATH_ROWS); }
