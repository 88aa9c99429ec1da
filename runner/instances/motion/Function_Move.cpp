// The movement built-ins: the place-based moves of Instance_PlaceMoves.h, setting and adding
// motion, starting and ending a path, and the motion planners (straight-line and potential-field
// stepping, cell grids). Each reads its arguments and makes one call on the calling instance; a
// caller that is not an instance (a struct) reports "current self is not an instance" and changes
// nothing. Planner answers are reals 1 or 0.
#include "runner/instances/motion/Function_Move.h"

#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/motion/Instance_PlaceMoves.h"
#include "runner/instances/motion/Motion_Grid.h"
#include "runner/instances/motion/Motion_Planning.h"
#include "runner/instances/motion/Path_Main.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"

namespace {
using namespace qn::builtin;

// Gives self as an instance, or null after the report. The code goes on after reporting, so every
// caller has to test the result before using it.
CInstance* CallingInstance(ZKObjectBase* self) {
    CInstance* instance = Instance_FromObject(self);
    if (instance == nullptr) Error_Report("%s", "current self is not an instance");
    return instance;
}

// ---- place-based moves ----

QN_BUILTIN_HANDLER(F_MoveRandom) { Instance_MoveRandom(self, ReadInt32(args, 0), ReadInt32(args, 1)); }

// The place-based moves hand self on as it came, without CallingInstance, so a self that is not an
// instance is dealt with inside the called function and not here.
QN_BUILTIN_HANDLER(F_MoveSnap) { Instance_MoveSnap(self, ReadFloat(args, 0), ReadFloat(args, 1)); }

// The first two arguments are the point and the third is the speed; a direction is not among them,
// unlike in motion_set.
QN_BUILTIN_HANDLER(F_MoveTowardsPoint) {
    Instance_MoveTowardsPoint(self, ReadFloat(args, 0), ReadFloat(args, 1), ReadFloat(args, 2));
}

// One body serves two built-ins: AGAINST is fixed at compile time by the row in MOVE_ROWS, Solid
// for move_contact_solid and All for move_contact_all. The script's own arguments are the same for
// both.
template <MoveAgainst AGAINST>
QN_BUILTIN_HANDLER(F_MoveContact) {
    // The distance goes on unchanged, including the -1 that stands for no limit, so that value
    // must not be clamped or rejected here.
    Instance_MoveContact(self, ReadFloat(args, 0), ReadFloat(args, 1), AGAINST);
}

// Takes the same arguments as the contact moves but with the opposite stop condition: contact goes
// on until something is touched, this one until nothing is.
template <MoveAgainst AGAINST>
QN_BUILTIN_HANDLER(F_MoveOutside) {
    Instance_MoveOutside(self, ReadFloat(args, 0), ReadFloat(args, 1), AGAINST);
}

template <MoveAgainst AGAINST>
QN_BUILTIN_HANDLER(F_MoveBounce) {
    // Here the single argument is a truth value, not a direction: the bounce starts from the
    // motion the instance already has.
    Instance_MoveBounce(self, ReadBool(args, 0), AGAINST);
}

// The two axes are switched separately, so move_wrap(true, false, 16) asks for wrapping across the
// left and right edges only, with a margin of 16 on that axis.
QN_BUILTIN_HANDLER(F_MoveWrap) { Instance_MoveWrap(self, ReadBool(args, 0), ReadBool(args, 1), ReadFloat(args, 2)); }

// ---- motion and paths ----

QN_BUILTIN_HANDLER(F_MotionSet) {
    // Both arguments are read before self is checked, an order the other instance-bound handlers
    // below share.
    const float dir = ReadFloat(args, 0), sp = ReadFloat(args, 1);
    if (CInstance* instance = CallingInstance(self)) {
        // Both parts of the motion are replaced, whereas motion_add below hands direction and
        // speed over in one call to be combined with the motion already there.
        instance->SetDirection(dir);
        instance->SetSpeed(sp);
    }
}

QN_BUILTIN_HANDLER(F_MotionAdd) {
    const float dir = ReadFloat(args, 0), sp = ReadFloat(args, 1);
    if (CInstance* instance = CallingInstance(self)) instance->AddMotion(dir, sp);
}

QN_BUILTIN_HANDLER(F_PathStart) {
    const int32_t path = ReadInt32(args, 0);
    const float sp = ReadFloat(args, 1);
    const int32_t endAction = ReadInt32(args, 2);
    const bool absolute = ReadBool(args, 3);
    // StartPath takes this flag in the opposite sense to the script, hence the negation:
    // path_start(p, 4, 0, true) passes false. The 1.0f and 0.0f are fixed because the script has
    // no argument for them.
    if (CInstance* instance = CallingInstance(self)) instance->StartPath(path, sp, 1.0f, 0.0f, !absolute, endAction);
}

QN_BUILTIN_HANDLER(F_PathEnd) {
    // Ending a path is a start with index -1 in place of a path, so there is no separate stop
    // call, and a change to how StartPath treats -1 also changes path_end.
    if (CInstance* instance = CallingInstance(self)) instance->StartPath(-1, 0.0f, 1.0f, 0.0f, false, 0);
}

// ---- straight-line and potential-field planners ----

// The plain forms take all instances as obstacles with checkall deciding whether non-solid ones
// count; the object forms take obj's instances, every one counting.
enum class Obstacle : uint8_t { All, Object };

// The obstacle choice in the form the planners take: whose instances to test, and whether
// non-solid ones among them count.
struct ObstacleArgs {
    int32_t target;
    bool checkAll;
};
// Reads the argument at position i, whose meaning depends on the form. mp_linear_step(100, 50, 4,
// false) gives {TARGET_ALL, false}, while mp_linear_step_object(100, 50, 4, 7) gives {7, true}.
template <Obstacle FORM>
ObstacleArgs ReadObstacles(const RValue* args, int i) {
    if constexpr (FORM == Obstacle::All) return {TARGET_ALL, ReadBool(args, i)};
    // Reached in the Object form only, since the All form has returned above. The fixed true is
    // what makes non-solid instances of the object block the way.
    return {ReadInt32(args, i), true};
}

// The path of a path planner, or null after "Trying to assign to a non-existing path.".
CPath* PlannedPath(int32_t index) {
    // The index is tested before the data is fetched, and a null from either step ends in the same
    // error, so a caller has just one failure to handle.
    CPath* path = Path_Exists(index) ? Path_GetData(index) : nullptr;
    if (path == nullptr) Error_Report("%s", "Trying to assign to a non-existing path.");
    return path;
}

template <Obstacle FORM>
QN_BUILTIN_HANDLER(F_MpLinearStep) {
    const float gx = ReadFloat(args, 0), gy = ReadFloat(args, 1), step = ReadFloat(args, 2);
    const ObstacleArgs obstacles = ReadObstacles<FORM>(args, 3);
    CInstance* instance = CallingInstance(self);
    // The && keeps a null instance from being used and turns that case into the answer 0, after
    // CallingInstance has made its report.
    SetTruth(result, instance != nullptr && instance->LinearStep(gx, gy, step, obstacles.target, obstacles.checkAll));
}

template <Obstacle FORM>
QN_BUILTIN_HANDLER(F_MpLinearPath) {
    const int32_t pathIndex = ReadInt32(args, 0);
    const float gx = ReadFloat(args, 1), gy = ReadFloat(args, 2), step = ReadFloat(args, 3);
    const ObstacleArgs obstacles = ReadObstacles<FORM>(args, 4);
    // Set first so that both early returns below leave 0 as the answer. The instance is checked
    // before the path, so a struct as self with a bad path index gets one report, about the
    // instance.
    SetTruth(result, false);
    CInstance* instance = CallingInstance(self);
    if (instance == nullptr) return;
    CPath* path = PlannedPath(pathIndex);
    if (path == nullptr) return;
    SetTruth(result, instance->LinearPath(path, gx, gy, step, obstacles.target, obstacles.checkAll));
}

QN_BUILTIN_HANDLER(F_MpPotentialSettings) {
    // No instance is passed, so these values belong to the planner and not to the caller: they are
    // not kept per instance, and no check of self is needed.
    Motion_PotentialSettings(ReadFloat(args, 0), ReadFloat(args, 1), ReadFloat(args, 2), ReadBool(args, 3));
}

// Argument positions match the linear step exactly, so a script can switch between the two
// planners by changing the name alone.
template <Obstacle FORM>
QN_BUILTIN_HANDLER(F_MpPotentialStep) {
    const float gx = ReadFloat(args, 0), gy = ReadFloat(args, 1), step = ReadFloat(args, 2);
    const ObstacleArgs obstacles = ReadObstacles<FORM>(args, 3);
    CInstance* instance = CallingInstance(self);
    SetTruth(result,
             instance != nullptr && instance->PotentialStep(gx, gy, step, obstacles.target, obstacles.checkAll));
}

template <Obstacle FORM>
QN_BUILTIN_HANDLER(F_MpPotentialPath) {
    const int32_t pathIndex = ReadInt32(args, 0);
    const float gx = ReadFloat(args, 1), gy = ReadFloat(args, 2), step = ReadFloat(args, 3);
    const float factor = ReadFloat(args, 4);
    // The obstacle argument is at position 5 here, not 4 as in the linear path, because factor
    // comes before it. Reading it at 4 would take the factor for an object index or a truth value.
    const ObstacleArgs obstacles = ReadObstacles<FORM>(args, 5);
    // As in the linear path, 0 is the answer unless the planner itself is reached and says
    // otherwise.
    SetTruth(result, false);
    CInstance* instance = CallingInstance(self);
    if (instance == nullptr) return;
    CPath* path = PlannedPath(pathIndex);
    if (path == nullptr) return;
    SetTruth(result, instance->PotentialPath(path, gx, gy, step, factor, obstacles.target, obstacles.checkAll));
}

// ---- cell grids ----

QN_BUILTIN_HANDLER(F_MpGridCreate) {
    // All six values are read as 32-bit integers, the cell sizes included, so a fractional cell
    // size does not reach the grid as a fraction. The answer is the new grid's id, which the other
    // grid built-ins take as their first argument.
    SetReal(result, MotionGrid_Create(ReadInt32(args, 0), ReadInt32(args, 1), ReadInt32(args, 2), ReadInt32(args, 3),
                                      ReadInt32(args, 4), ReadInt32(args, 5)));
}

QN_BUILTIN_HANDLER(F_MpGridDestroy) { MotionGrid_Destroy(ReadInt32(args, 0)); }
QN_BUILTIN_HANDLER(F_MpGridClearAll) { MotionGrid_ClearAll(ReadInt32(args, 0)); }

// SET is a function fixed at compile time, so clearing and adding a cell share this body. Whatever
// is plugged in must take grid, column and row in that order.
template <void (*SET)(int32_t, int32_t, int32_t)>
QN_BUILTIN_HANDLER(F_MpGridCell) {
    SET(ReadInt32(args, 0), ReadInt32(args, 1), ReadInt32(args, 2));
}

QN_BUILTIN_HANDLER(F_MpGridGetCell) {
    SetReal(result, MotionGrid_GetCell(ReadInt32(args, 0), ReadInt32(args, 1), ReadInt32(args, 2)));
}

// The same scheme for rectangles: FILL takes the grid id and then two corners, x1, y1, x2, y2.
// These are room positions, not the columns and rows that the cell built-ins use.
template <void (*FILL)(int32_t, int32_t, int32_t, int32_t, int32_t)>
QN_BUILTIN_HANDLER(F_MpGridRectangle) {
    FILL(ReadInt32(args, 0), ReadInt32(args, 1), ReadInt32(args, 2), ReadInt32(args, 3), ReadInt32(args, 4));
}

QN_BUILTIN_HANDLER(F_MpGridAddInstances) {
    const int32_t id = ReadInt32(args, 0);
    const int32_t target = ReadInt32(args, 1);
    const bool precise = ReadBool(args, 2);
    // An unknown grid ends the call quietly, before any instance is walked.
    if (MotionGrid_Get(id) == nullptr) return;
    InstanceIterator it;
    // Self and other go along with the target because a script may name the target relative to
    // them, as with the keywords self and other.
    for (InstanceIterator_Begin(&it, target, self, other); ZKObjectBase* found = InstanceIterator_Get(&it);
         InstanceIterator_Next(&it)) {
        CInstance* instance = Instance_FromObject(found);
        // The walk can yield things that are not instances as well as instances that are no longer
        // live; neither may block cells, so both are passed over.
        if (instance != nullptr && Instance_IsLive(instance)) MotionGrid_AddInstance(id, instance, precise);
    }
}

QN_BUILTIN_HANDLER(F_MpGridPath) {
    const int32_t id = ReadInt32(args, 0);
    const int32_t pathIndex = ReadInt32(args, 1);
    const int32_t xs = ReadInt32(args, 2), ys = ReadInt32(args, 3), xg = ReadInt32(args, 4), yg = ReadInt32(args, 5);
    const bool diagonal = ReadBool(args, 6);
    SetTruth(result, false);
    // An unknown grid gives 0 without a report, while a missing path gives 0 with one. The grid is
    // tested first, so when both are wrong nothing is reported. Self is not needed, so a struct
    // may call this too.
    if (MotionGrid_Get(id) == nullptr) return;
    CPath* path = PlannedPath(pathIndex);
    if (path == nullptr) return;
    SetTruth(result, MotionGrid_Path(id, path, xs, ys, xg, yg, diagonal));
}

QN_BUILTIN_HANDLER(F_MpGridDraw) { MotionGrid_Draw(ReadInt32(args, 0)); }

// The source comes first and the destination second: the motion grid's id, then the ds_grid's. The
// two ids belong to different kinds of grid and are not interchangeable.
QN_BUILTIN_HANDLER(F_MpGridToDsGrid) { MotionGrid_ToDSGrid(ReadInt32(args, 0), ReadInt32(args, 1)); }

// The number in each Guarded is the argument count, and handlers index args from 0 up to one less:
// mp_grid_path has 7 and reads 0 to 6. A handler that reads a further argument needs its number
// and its signature text changed together. Templated handlers appear once for each variant, which
// is where the variant is chosen.
constexpr BuiltinRow MOVE_ROWS[] = {
    Guarded<2, F_MoveSnap>("move_snap", "hsnap, vsnap -> none",
        "moves self onto the nearest point of a grid of those cell sizes"),
    Guarded<3, F_MoveTowardsPoint>("move_towards_point", "x, y, speed -> none",
        "sets self moving towards the point at that speed"),
    Guarded<2, F_MoveContact<MoveAgainst::Solid>>("move_contact_solid", "direction, max_distance -> none",
        "moves self that way until it touches a solid instance (max_distance -1: no limit)"),
    Guarded<2, F_MoveContact<MoveAgainst::All>>("move_contact_all", "direction, max_distance -> none",
        "moves self that way until it touches any instance (max_distance -1: no limit)"),
    Guarded<2, F_MoveOutside<MoveAgainst::Solid>>("move_outside_solid", "direction, max_distance -> none",
        "moves self that way until it touches no solid instance"),
    Guarded<2, F_MoveOutside<MoveAgainst::All>>("move_outside_all", "direction, max_distance -> none",
        "moves self that way until it touches no instance"),
    Guarded<1, F_MoveBounce<MoveAgainst::Solid>>("move_bounce_solid", "advanced -> none",
        "bounces self off the solid instances it is about to touch"),
    Guarded<1, F_MoveBounce<MoveAgainst::All>>("move_bounce_all", "advanced -> none",
        "bounces self off any instance it is about to touch"),
    Guarded<3, F_MoveWrap>("move_wrap", "horizontal, vertical, margin -> none",
        "moves self to the room's other side once it is past the edge by the margin"),
    Guarded<2, F_MoveRandom>("move_random", "hsnap, vsnap -> none",
        "moves self to a random free place of the room, on a grid of those cell sizes"),
    Guarded<2, F_MotionSet>("motion_set", "direction, speed -> none", "sets self's direction and speed"),
    Guarded<2, F_MotionAdd>("motion_add", "direction, speed -> none", "adds a push in that direction to self's motion"),
    Guarded<4, F_PathStart>("path_start", "path, speed, end_action, absolute -> none",
        "starts self along a path (end action: path_action_stop and kin)"),
    Guarded<0, F_PathEnd>("path_end", "-> none", "stops self following its path"),
    Guarded<4, F_MpLinearStep<Obstacle::All>>("mp_linear_step", "x, y, step, check_all -> real",
        "steps self straight towards the point unless something is in the way; 1 on arrival"),
    Guarded<4, F_MpLinearStep<Obstacle::Object>>("mp_linear_step_object", "x, y, step, object -> real",
        "as mp_linear_step with only the object's instances in the way"),
    Guarded<5, F_MpLinearPath<Obstacle::All>>("mp_linear_path", "path, x, y, step, check_all -> real",
        "fills a path with the straight way to the point; 1 when it reaches it"),
    Guarded<5, F_MpLinearPath<Obstacle::Object>>("mp_linear_path_object", "path, x, y, step, object -> real",
        "as mp_linear_path with only the object's instances in the way"),
    Guarded<4, F_MpPotentialSettings>("mp_potential_settings", "max_rotation, rotation_step, ahead, on_spot -> none",
        "sets how the potential-field steps turn and look ahead"),
    Guarded<4, F_MpPotentialStep<Obstacle::All>>("mp_potential_step", "x, y, step, check_all -> real",
        "steps self towards the point around what is in the way; 1 on arrival"),
    Guarded<4, F_MpPotentialStep<Obstacle::Object>>("mp_potential_step_object", "x, y, step, object -> real",
        "as mp_potential_step with only the object's instances in the way"),
    Guarded<6, F_MpPotentialPath<Obstacle::All>>("mp_potential_path", "path, x, y, step, factor, check_all -> real",
        "fills a path with a way around obstacles to the point; 1 when it reaches it"),
    Guarded<6, F_MpPotentialPath<Obstacle::Object>>("mp_potential_path_object", "path, x, y, step, factor, object -> real",
        "as mp_potential_path with only the object's instances in the way"),
    Guarded<6, F_MpGridCreate>("mp_grid_create", "left, top, columns, rows, cell_width, cell_height -> real",
        "a new grid of cells for finding paths; its id"),
    Guarded<1, F_MpGridDestroy>("mp_grid_destroy", "grid -> none", "frees the path-finding grid"),
    Guarded<1, F_MpGridClearAll>("mp_grid_clear_all", "grid -> none", "makes every cell of the grid free"),
    Guarded<3, F_MpGridCell<MotionGrid_ClearCell>>("mp_grid_clear_cell", "grid, column, row -> none",
        "makes a cell free"),
    Guarded<5, F_MpGridRectangle<MotionGrid_ClearRectangle>>("mp_grid_clear_rectangle", "grid, x1, y1, x2, y2 -> none",
        "makes the cells a room rectangle covers free"),
    Guarded<3, F_MpGridCell<MotionGrid_AddCell>>("mp_grid_add_cell", "grid, column, row -> none",
        "makes a cell blocked"),
    Guarded<3, F_MpGridGetCell>("mp_grid_get_cell", "grid, column, row -> real",
        "-1 for a blocked cell, 0 for a free one"),
    Guarded<5, F_MpGridRectangle<MotionGrid_AddRectangle>>("mp_grid_add_rectangle", "grid, x1, y1, x2, y2 -> none",
        "makes the cells a room rectangle covers blocked"),
    Guarded<3, F_MpGridAddInstances>("mp_grid_add_instances", "grid, object, precise -> none",
        "makes the cells the object's instances cover blocked"),
    Guarded<7, F_MpGridPath>("mp_grid_path", "grid, path, x1, y1, x2, y2, diagonal -> real",
        "fills a path with the shortest way through free cells; 1 when there is one"),
    Guarded<1, F_MpGridDraw>("mp_grid_draw", "grid -> none", "draws the grid, free cells green and blocked ones red"),
    Guarded<2, F_MpGridToDsGrid>("mp_grid_to_ds_grid", "grid, ds_grid -> none", "copies the cells into a ds_grid"),
};

}  // namespace

// MOVE_ROWS is private to this file, so its rows become known to scripts only through this call.
void Move_RegisterBuiltins() { RegisterBuiltins(MOVE_ROWS); }
