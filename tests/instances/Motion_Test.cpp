// Instance motion and the movement built-ins over the writer-made query room
// (Instance_Query_TestSupport.h): the coupling of speed and direction with hspeed and vspeed, one
// step of friction and gravity, starting and advancing along a path with its end actions, and each
// built-in of the motion area called by name. The room: instance n stands at
// (64 + 128 * (n % 4), 64 + 96 * (n / 4)); n % 4 is 0 for a solid block (32 x 32 from its
// position), 1 for a crate (a block's child, not solid), 2 for a ghost (not solid) and 3 for a solid
// bar.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "runner/instances/Instance_Query.h"
#include "runner/instances/motion/Path_Main.h"
#include "runner/instances/step/Step_Main.h"
#include "runner/library/math/Random.h"
#include "tests/instances/Instance_Query_TestSupport.h"
#include "tests/runtime/ErrorCapture.h"

namespace {
using namespace query_test;

// Fixture for the motion tests. Its helpers give one instance out of the others' way and paths
// made at run time, which TearDown frees so that path ids do not carry over into the next test.
class Motion : public QueryRoomFixture {
protected:
    void TearDown() override {
        Path_FreeAll();
        QueryRoomFixture::TearDown();
    }
    // A ghost (no solid, nothing in its way) standing still at a free place.
    static CInstance* Mover() {
        // Takes the room's first ghost from (320, 64) to (560, 420). Tests that check where it
        // ends up rely on these numbers, for example 562 and 421 after one step.
        CInstance* mover = At(2);
        mover->SetPosition(560, 420);
        return mover;
    }
    // A run-time path through the points, straight unless told.
    static int32_t MakePath(std::initializer_list<PathPoint> points, bool closed, int32_t kind = PATH_KIND_STRAIGHT) {
        // The path belongs to the path table and the caller gets just its index. Each point keeps
        // its own speed, a percentage that scales the follower's speed, so 100 leaves it
        // unchanged.
        const int32_t index = Path_Add();
        CPath* path = Path_GetData(index);
        path->SetKind(kind);
        path->SetClosed(closed);
        for (const PathPoint& p : points) path->AddPoint(p.x, p.y, p.speed);
        return index;
    }
};

// ---- speed and direction coupling ----

TEST_F(Motion, SpeedAndDirectionFollowHspeedAndVspeed) {
    struct Case {
        const char* name;
        float hspeed, vspeed;
        float direction, speed;
    };
    // The direction is the angle of (hspeed, -vspeed), since y grows downwards: 3 and -4 give
    // 53.13 degrees and length 5. In the row just below the x axis the angle comes out a hair
    // under 360, is snapped to 360 and is stored as 0. In the last row the length is about
    // 1.0000001 and becomes exactly 1.
    const Case cases[] = {
        {"three-four-five up and right", 3, -4, 53.130102f, 5},
        {"still", 0, 0, 0, 0},
        {"straight down", 0, 2, 270, 2},
        {"straight up", 0, -2, 90, 2},
        {"left", -3, 0, 180, 3},
        {"down and left", -1, 1, 225, 1.4142135f},
        {"a hair below the x axis snaps to 360, kept as 0", 1, 0.0000001f, 0, 1},
        {"a length a hair from whole snaps", 0.6f, 0.8000001f, 306.8699f, 1},
    };
    CInstance* m = Mover();
    for (const Case& c : cases) {
        // The two fields are written directly, not through their setters, so direction and speed
        // still hold the previous row's values until SetSpeedFromHV works them out.
        m->hspeed = c.hspeed, m->vspeed = c.vspeed;
        m->SetSpeedFromHV();
        EXPECT_NEAR(m->direction, c.direction, 0.0001) << c.name;
        EXPECT_FLOAT_EQ(m->speed, c.speed) << c.name;
        // The range is half open: 360 itself must not be stored, or two numbers would stand for
        // the same heading.
        EXPECT_LT(m->direction, 360) << c.name;
    }
}

TEST_F(Motion, HspeedAndVspeedFollowSpeedAndDirectionSnappedToWholeNumbers) {
    struct Case {
        float speed, direction;
        float hspeed, vspeed;
    };
    // A negative speed moves against the direction, so -2 at 0 degrees gives hspeed -2. The 45
    // degree row is nowhere near a whole number and has to keep its fraction.
    const Case cases[] = {
        {2, 90, 0, -2},  // the tiny cosine becomes an exact 0
        {2, 180, -2, 0},
        {3, 270, 0, 3},
        {-2, 0, -2, 0},
        {1, 45, 0.70710677f, -0.70710677f},
    };
    CInstance* m = Mover();
    for (const Case& c : cases) {
        m->speed = c.speed, m->direction = c.direction;
        m->SetHVFromSpeed();
        // Compared exactly, because the snapping is the point: a leftover like 0.00000009 would
        // pass a tolerant check. A negative zero still equals 0 here.
        EXPECT_EQ(m->hspeed, c.hspeed) << c.speed << " at " << c.direction;
        EXPECT_EQ(m->vspeed, c.vspeed) << c.speed << " at " << c.direction;
    }
}

// ---- friction and gravity ----

TEST_F(Motion, FrictionSlowsToAStandstillAndNeverTurnsTheMotionRound) {
    struct Case {
        const char* name;
        float speed, friction;
        float after;
    };
    // Friction is taken off the size of the speed, whatever its sign. At speed 1 with friction 1.5
    // the result would be -0.5, which crosses zero, so the speed becomes 0 instead of turning
    // round.
    const Case cases[] = {
        {"forwards", 3, 1, 2},
        {"backwards", -3, 1, -2},
        {"past zero forwards stops", 1, 1.5f, 0},
        {"past zero backwards stops", -1, 1.5f, 0},
        {"exactly to zero", 2, 2, 0},
        {"negative friction speeds up", 2, -1, 3},
        {"no friction", 2, 0, 2},
    };
    CInstance* m = Mover();
    for (const Case& c : cases) {
        // Gravity is switched off so that friction alone changes the speed.
        m->gravity = 0;
        m->friction = c.friction;
        m->SetDirection(30);
        m->SetSpeed(c.speed);
        m->ApplyFrictionAndGravity();
        EXPECT_FLOAT_EQ(m->speed, c.after) << c.name;
        // Holds for the rows that end at rest too. If the direction were worked out again from an
        // hspeed and vspeed of 0, it would become 0 and the instance would forget where it was
        // heading.
        EXPECT_FLOAT_EQ(m->direction, 30) << c.name;
        // The conversion factor is computed in single precision and then widened, so the expected
        // values start from the same rounded factor as single-precision code. The tolerance of
        // 1e-5 covers the rest.
        const double r = 30 * double(3.1415927f / 180.0f);
        EXPECT_NEAR(m->hspeed, c.after * std::cos(r), 1e-5) << c.name << ": hspeed follows";
        EXPECT_NEAR(m->vspeed, -c.after * std::sin(r), 1e-5) << c.name << ": vspeed follows";
    }
}

TEST_F(Motion, GravityAddsToTheVelocityTowardsItsDirectionAfterFriction) {
    CInstance* m = Mover();
    m->friction = 0;
    m->gravity = 0.5f;  // gravity_direction starts at 270: down
    m->ApplyFrictionAndGravity();
    // Gravity adds its components as they come (the cosine of 270 in single-precision radians is
    // a hair from 0); only speed and direction are snapped.
    EXPECT_NEAR(m->hspeed, 0, 1e-7);
    EXPECT_FLOAT_EQ(m->vspeed, 0.5f);
    EXPECT_FLOAT_EQ(m->direction, 270);
    EXPECT_FLOAT_EQ(m->speed, 0.5f);
    // Moving right at 4 with friction 1 and gravity 1 to the left-up (135 degrees): friction first
    // (speed 3, still right), then gravity.
    m->SetDirection(0);
    m->SetSpeed(4);
    m->friction = 1;
    m->gravity = 1;
    m->gravity_direction = 135;
    m->ApplyFrictionAndGravity();
    // Friction first leaves speed 3 to the right. Gravity then adds about (-0.707, -0.707), which
    // gives hspeed 2.293, vspeed -0.707, speed about 2.40 and direction about 17.1. The other
    // order would end at speed 2.37, so the speed check tells the two apart.
    const double a = 135 * double(3.1415927f / 180.0f);
    EXPECT_NEAR(m->hspeed, 3 + std::cos(a), 1e-5);
    EXPECT_NEAR(m->vspeed, -std::sin(a), 1e-5);
    EXPECT_NEAR(m->speed, std::hypot(3 + std::cos(a), std::sin(a)), 1e-5);
    EXPECT_NEAR(m->direction, std::atan2(std::sin(a), 3 + std::cos(a)) * 180 / M_PI, 1e-3);
}

TEST_F(Motion, TheMotionPhaseMovesByTheVelocityAfterFrictionAndGravity) {
    CInstance* m = Mover();
    m->SetHSpeed(2);
    m->gravity = 1;
    // Runs one motion step. Gravity makes vspeed 1 before the move, so y goes from 420 to 421. The
    // second step moves by 2, to 423. Moving first would have left y at 420 after the first step.
    HandleMotion();
    EXPECT_FLOAT_EQ(m->x, 562);
    EXPECT_FLOAT_EQ(m->y, 421) << "gravity came first, then the move";
    HandleMotion();
    EXPECT_FLOAT_EQ(m->y, 423);
}

// ---- paths ----

TEST_F(Motion, StartingAPathPlacesOrAnchorsTheInstance) {
    const int32_t line = MakePath({{10, 20, 100}, {110, 20, 100}}, false);
    CInstance* m = Mover();
    // The arguments are path, speed, scale, orientation, relative and end action. The fifth is
    // true for a relative start, the reverse of the last argument of the path_start built-in.
    m->StartPath(line, 5, 1, 0, false, 0);
    EXPECT_FLOAT_EQ(m->x, 10) << "absolute: onto the path's first point";
    EXPECT_FLOAT_EQ(m->y, 20);
    EXPECT_EQ(m->m_pPathTimeline->path_position, 0);
    m->SetPosition(300, 300);
    m->StartPath(line, -5, 1, 0, false, 0);
    EXPECT_FLOAT_EQ(m->x, 110) << "a negative speed starts at the far end";
    EXPECT_EQ(m->m_pPathTimeline->path_position, 1);
    // Position and previous position both begin at 1, so a start at the far end does not look like
    // a move along the whole path.
    EXPECT_EQ(m->m_pPathTimeline->path_positionprevious, 1);
    // The anchor is where the path's first point lies, not where the instance stands. Here the
    // instance is at 110 while the anchor stays at 10.
    EXPECT_FLOAT_EQ(m->m_pPathTimeline->path_xstart, 10) << "the anchor is the first point";
    m->SetPosition(300, 300);
    m->StartPath(line, 5, 1, 0, true, 0);
    EXPECT_FLOAT_EQ(m->x, 300) << "relative: stays, anchored where it stands";
    EXPECT_FLOAT_EQ(m->m_pPathTimeline->path_xstart, 300);
    EXPECT_EQ(m->m_pPathTimeline->path_index, line);
}

TEST_F(Motion, AStartThatCannotFollowLeavesPathIndexMinusOneAndTheInstanceInPlace) {
    const int32_t line = MakePath({{10, 20, 100}, {110, 20, 100}}, false);
    // A single point has length 0, so a speed in pixels cannot be turned into a share of the path.
    const int32_t point = MakePath({{50, 50, 100}}, false);
    const int32_t empty = MakePath({}, false);
    struct Case {
        const char* name;
        int32_t path;
        float scale;
    };
    const Case cases[] = {
        {"no such path", 99, 1}, {"zero length", point, 1}, {"no points", empty, 1}, {"negative scale", line, -1},
        {"negative index", -1, 1},
    };
    CInstance* m = Mover();
    for (const Case& c : cases) {
        // First follows a valid path, so that the -1 below has to come from the failed start and
        // not from a fresh instance. It starts relative, which leaves the mover at x 560.
        m->StartPath(line, 1, 1, 0, true, 0);
        // Absolute on purpose: a start that placed the instance before checking the path would
        // move it away from 560.
        m->StartPath(c.path, 1, c.scale, 0, false, 0);
        EXPECT_EQ(m->m_pPathTimeline->path_index, -1) << c.name;
        EXPECT_FLOAT_EQ(m->x, 560) << c.name;
        EXPECT_FALSE(m->AdvancePath()) << c.name;
        EXPECT_FLOAT_EQ(m->x, 560) << c.name;
    }
}

TEST_F(Motion, EndActionsAtTheEnds) {
    // 100 pixels long; speed 60 reaches the far end in two steps.
    const int32_t line = MakePath({{0, 0, 100}, {100, 0, 100}}, false);
    struct Case {
        const char* name;
        float speed;
        int32_t action;
        float position;  // after the step that reached the end
        int32_t index;
        float pathSpeed;
    };
    // The first step from the start reaches 0.6 and the second would reach 1.2, past the end.
    // Stopping clamps to the end reached, restarting jumps to the opposite end, and reversing
    // stays at the end and flips the speed's sign. An unknown action ends the following and sets
    // position 1, even when the start end was the one reached.
    const Case cases[] = {
        {"stop at the far end", 60, 0, 1, line, 60},
        {"stop at the start end", -60, 0, 0, line, -60},
        {"restart at the far end", 60, 1, 0, line, 60},
        {"restart at the start end", -60, 1, 1, line, -60},
        {"continue at the far end", 60, 2, 0, line, 60},
        {"reverse at the far end", 60, 3, 1, line, -60},
        {"reverse at the start end", -60, 3, 0, line, 60},
        {"unknown action at the start end", -60, 7, 1, -1, -60},
        {"unknown action at the far end", 60, -2, 1, -1, 60},
    };
    CInstance* m = Mover();
    for (const Case& c : cases) {
        m->SetPosition(200, 200);
        m->StartPath(line, c.speed, 1, 0, true, c.action);
        EXPECT_FALSE(m->AdvancePath()) << c.name << ": the first step stays inside";
        // AdvancePath answers true for the step that reaches an end and false for the others.
        EXPECT_TRUE(m->AdvancePath()) << c.name;
        const InstancePathTimeline* p = m->m_pPathTimeline;
        EXPECT_EQ(p->path_position, c.position) << c.name;
        // The table lists the path's index for the two stop rows as well, but stopping ends the
        // following, so for action 0 the expected index is -1.
        EXPECT_EQ(p->path_index, c.action == 0 ? -1 : c.index) << c.name;
        EXPECT_EQ(p->path_speed, c.pathSpeed) << c.name;
    }
}

TEST_F(Motion, ReverseMovesBackAndContinueCarriesTheOrigin) {
    // The path is 100 right and then 50 down, 150 long, so speed 75 reaches the corner's far end
    // in exactly two steps.
    const int32_t corner = MakePath({{0, 0, 100}, {100, 0, 100}, {100, 50, 100}}, false);
    CInstance* m = Mover();
    m->SetPosition(200, 200);
    m->StartPath(corner, 75, 1, 0, true, 3);
    EXPECT_FALSE(m->AdvancePath());
    EXPECT_TRUE(m->AdvancePath());
    EXPECT_FLOAT_EQ(m->x, 300);
    EXPECT_FLOAT_EQ(m->y, 250);
    // The third step goes back 75 pixels: the 50 up to the corner and 25 more to the left, from
    // (300, 250) to (275, 200). The direction is that of this straight line, about 116.6, and not
    // that of the path's own segment.
    EXPECT_FALSE(m->AdvancePath());
    EXPECT_FLOAT_EQ(m->x, 275) << "the next step runs back along the path";
    EXPECT_FLOAT_EQ(m->y, 200);
    EXPECT_NEAR(m->direction, std::atan2(50.0, -25.0) * 180 / M_PI, 1e-4) << "the direction of its last move";
    // Following a path moves the instance by position alone. If it also set speed, the motion
    // phase would move it a second time.
    EXPECT_EQ(m->speed, 0);

    m->SetPosition(200, 200);
    // Speed 150 covers the whole path in one step, and action 2 continues from its end. The anchor
    // moves by the last point minus the first, (100, 50), so position 0 now lies where the path
    // ended and the instance does not jump back.
    m->StartPath(corner, 150, 1, 0, true, 2);
    EXPECT_TRUE(m->AdvancePath());
    EXPECT_FLOAT_EQ(m->m_pPathTimeline->path_xstart, 300) << "moved by the end-to-start offset";
    EXPECT_FLOAT_EQ(m->m_pPathTimeline->path_ystart, 250);
    EXPECT_FLOAT_EQ(m->x, 300) << "position 0 of the moved path";
    EXPECT_FLOAT_EQ(m->y, 250);
}

TEST_F(Motion, SpeedZeroAtAnEndDoesNothing) {
    const int32_t line = MakePath({{0, 0, 100}, {100, 0, 100}}, false);
    CInstance* m = Mover();
    m->StartPath(line, 0, 1, 0, false, 1);
    // Position 0 is an end of the path, but without movement it must not count as reached.
    // Otherwise the restart action would fire at each step of a resting follower.
    EXPECT_FALSE(m->AdvancePath());
    EXPECT_EQ(m->m_pPathTimeline->path_position, 0);
    EXPECT_EQ(m->m_pPathTimeline->path_index, line);
    // Scale 0 with speed 0 would make the step 0 times infinity: the follower stays put.
    m->SetPathScale(0);
    EXPECT_FALSE(m->AdvancePath());
    EXPECT_EQ(m->m_pPathTimeline->path_position, 0);
    EXPECT_FALSE(std::isnan(m->x));
}

TEST_F(Motion, ScaleOrientationAndPointSpeedShapeTheMove) {
    // The second point halves the speed: at position 0 the factor is 100.
    const int32_t line = MakePath({{0, 0, 100}, {100, 0, 50}}, false);
    CInstance* m = Mover();
    m->SetPosition(200, 200);
    // Speed 10, scale 2, orientation 90, relative. Speed is in screen pixels, so the scale divides
    // the distance along the path and multiplies it again in the drawn offset: 5 path pixels
    // become 10 on the screen, from y 200 to 190.
    m->StartPath(line, 10, 2, 90, true, 0);
    EXPECT_FALSE(m->AdvancePath());
    // 10 pixels at scale 2 is 5 path pixels; turned 90 degrees the path runs up the screen.
    EXPECT_FLOAT_EQ(m->m_pPathTimeline->path_position, 0.05f);
    EXPECT_NEAR(m->x, 200, 1e-4);
    EXPECT_NEAR(m->y, 190, 1e-4);
    EXPECT_FALSE(m->AdvancePath());
    // The factor at 0.05 is 97.5: the next step is 10 * 0.975 / 2 path pixels.
    EXPECT_NEAR(m->m_pPathTimeline->path_position, 0.05 + 0.04875, 1e-6);
}

// ---- the built-ins ----

TEST_F(Motion, EveryMovementBuiltInIsRegisteredWithItsCount) {
    // The argument count is part of each built-in's registration. Changing a built-in's parameters
    // means changing its row here as well.
    const std::vector<std::pair<const char*, int32_t>> expected = {
        {"move_random", 2},           {"move_snap", 2},
        {"move_towards_point", 3},    {"move_contact_solid", 2},
        {"move_contact_all", 2},      {"move_outside_solid", 2},
        {"move_outside_all", 2},      {"move_bounce_solid", 1},
        {"move_bounce_all", 1},       {"move_wrap", 3},
        {"motion_set", 2},            {"motion_add", 2},
        {"path_start", 4},            {"path_end", 0},
        {"mp_linear_step", 4},        {"mp_linear_step_object", 4},
        {"mp_linear_path", 5},        {"mp_linear_path_object", 5},
        {"mp_potential_settings", 4}, {"mp_potential_step", 4},
        {"mp_potential_step_object", 4}, {"mp_potential_path", 6},
        {"mp_potential_path_object", 6}, {"mp_grid_create", 6},
        {"mp_grid_destroy", 1},       {"mp_grid_clear_all", 1},
        {"mp_grid_clear_cell", 3},    {"mp_grid_clear_rectangle", 5},
        {"mp_grid_add_cell", 3},      {"mp_grid_get_cell", 3},
        {"mp_grid_add_rectangle", 5}, {"mp_grid_add_instances", 3},
        {"mp_grid_path", 7},          {"mp_grid_draw", 1},
        {"mp_grid_to_ds_grid", 2},
    };
    for (const auto& [name, count] : expected) {
        int32_t id = -1;
        ASSERT_TRUE(Function_FindId(name, &id)) << name;
        // Begins at a value that no row expects, so a lookup that leaves the count unwritten fails
        // the comparison. The null arguments skip the outputs that are not needed.
        int32_t registered = -99;
        Function_GetRow(id, nullptr, nullptr, &registered);
        EXPECT_EQ(registered, count) << name;
    }
}

TEST_F(Motion, MotionSetAndMotionAdd) {
    CInstance* m = Mover();
    Call("motion_set", {90, 3}, m);
    EXPECT_EQ(m->hspeed, 0);
    EXPECT_EQ(m->vspeed, -3);
    // A negative direction wraps round: -90 becomes 270, which is down, so vspeed is positive.
    Call("motion_set", {-90, 2}, m);
    EXPECT_FLOAT_EQ(m->direction, 270) << "the direction is kept in 0..360";
    EXPECT_EQ(m->vspeed, 2);
    // The new vector is added to the current one: 2 down plus 2 up cancel. The vspeed may keep a
    // tiny remainder, hence its tolerance, while speed is snapped and must be exactly 0.
    Call("motion_add", {90, 2}, m);
    EXPECT_NEAR(m->vspeed, 0, 1e-6) << "dir 90 lowers vspeed by 2 (upwards on screen)";
    EXPECT_EQ(m->speed, 0) << "snapped";
    // 1.5 to the right and 0.5 to the left leave 1 to the right, so the second call has to build
    // on the first and not replace it.
    Call("motion_add", {0, 1.5}, m);
    Call("motion_add", {180, 0.5}, m);
    EXPECT_NEAR(m->hspeed, 1, 1e-6);
    EXPECT_FLOAT_EQ(m->speed, 1);
    EXPECT_FLOAT_EQ(m->direction, 0);
}

TEST_F(Motion, PathStartAndPathEndThroughTheBuiltIns) {
    const int32_t line = MakePath({{10, 20, 100}, {110, 20, 100}}, false);
    const int32_t none = MakePath({}, false);
    CInstance* m = Mover();
    // The built-in takes path, speed, end action and an absolute flag, so 1 as the last value
    // places the instance on the path. Scale is not an argument and is expected to be 1.
    Call("path_start", {double(line), -4, 1, 1}, m);
    EXPECT_FLOAT_EQ(m->x, 110) << "absolute with a negative speed: at the far end";
    EXPECT_EQ(m->m_pPathTimeline->path_scale, 1);
    EXPECT_EQ(m->m_pPathTimeline->path_endaction, 1);
    Call("path_end", {}, m);
    EXPECT_EQ(m->m_pPathTimeline->path_index, -1);
    EXPECT_FALSE(m->AdvancePath());
    // The end action and flag are valid here, so the missing points alone are what leaves the
    // index at -1.
    Call("path_start", {double(none), 4, 0, 0}, m);
    EXPECT_EQ(m->m_pPathTimeline->path_index, -1) << "a path without points";
}

TEST_F(Motion, MoveRandomLandsOnFreeSnappedPlacesInsideTheRoom) {
    // A fixed seed makes the random places the same on each run, so a failure can be repeated.
    Random_SetSeed(1218);
    CInstance* block = At(0);
    for (int32_t i = 0; i < 40; ++i) {
        Call("move_random", {32, 32}, block);
        EXPECT_EQ(std::fmod(block->x, 32.0f), 0) << block->x;
        EXPECT_EQ(std::fmod(block->y, 32.0f), 0) << block->y;
        EXPECT_GE(block->x, 0);
        // The block's box is 32 wide and starts at its position, so x may be at most 640 - 32 =
        // 608 and y at most 448.
        EXPECT_LE(block->x + 32, 640) << "the whole box stays inside";
        EXPECT_LE(block->y + 32, 480);
        EXPECT_TRUE(Instance_PlaceFree(block, block->x, block->y));
    }
    // Without sprite or mask the whole room is the range.
    block->SetSpriteIndex(-1);
    block->SetMaskIndex(-1);
    // Set once x exceeds 608, a place that the first loop could not reach. Without it, a range
    // still shortened by the old box would pass the other checks.
    bool sawPastBox = false;
    for (int32_t i = 0; i < 200; ++i) {
        Call("move_random", {0, 0}, block);
        EXPECT_GE(block->x, 0);
        EXPECT_LT(block->x, 640);
        EXPECT_LT(block->y, 480);
        EXPECT_EQ(block->x, std::floor(block->x)) << "whole pixels";
        sawPastBox = sawPastBox || block->x > 640 - 32;
    }
    EXPECT_TRUE(sawPastBox);
}

TEST_F(Motion, MoveRandomWithNoFreePlaceStays) {
    Random_SetSeed(7);
    CInstance* block = At(0);
    // A place different from the one the room gave it, and one where (1, 1) afterwards can only
    // mean that the block was left alone.
    block->SetPosition(1, 1);
    // Fill the room with a solid bar scaled over all of it.
    CInstance* bar = At(3);
    bar->SetPosition(320, 240);
    bar->SetImageXScale(40);
    bar->SetImageYScale(60);
    // Each place tried collides with the bar, so the built-in has to give up after its search.
    // Leaving the block on the last place tried would show in the two checks below.
    Call("move_random", {0, 0}, block);
    EXPECT_EQ(block->x, 1);
    EXPECT_EQ(block->y, 1);
}

TEST_F(Motion, BuiltInsOnAStructReportAndChangeNothing) {
    ZKObjectBase* notInstance = nullptr;  // what a struct caller resolves to for these built-ins
    // No path exists in this test, so path 0 in the path rows is missing too. The expected message
    // is still the one about self, which means that self is checked before the path.
    const std::vector<std::pair<const char*, std::vector<double>>> calls = {
        {"move_random", {0, 0}},          {"motion_set", {0, 1}},          {"motion_add", {0, 1}},
        {"path_start", {0, 1, 0, 0}},     {"path_end", {}},                {"mp_linear_step", {1, 1, 1, 0}},
        {"mp_linear_path", {0, 1, 1, 1, 0}}, {"mp_potential_step", {1, 1, 1, 0}},
        {"mp_potential_path", {0, 1, 1, 1, 2, 0}},
    };
    for (const auto& [name, args] : calls) {
        EXPECT_EQ(ReportedBy([&] {
                      int32_t id = -1;
                      Function_FindId(name, &id);
                      BuiltinHandler handler = nullptr;
                      Function_GetRow(id, nullptr, &handler, nullptr);
                      std::vector<RValue> values;
                      for (double a : args) values.push_back(RValue_MakeReal(a));
                      RValue result = RValue_MakeUndefined();
                      // The handler is called directly with a null self, so a handler that used it
                      // before the check would crash here.
                      handler(&result, notInstance, nullptr, int32_t(values.size()), values.data());
                  }),
                  "current self is not an instance")
            << name;
    }
    ResetErrorReporting();
}

}  // namespace
