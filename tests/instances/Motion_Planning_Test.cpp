// The motion planners over the writer-made query room (Instance_Query_TestSupport.h): cell grids
// and their breadth-first routes, straight-line and potential-field steps and routes, each through
// its built-in. The room: instance n stands at (64 + 128 * (n % 4), 64 + 96 * (n / 4)); n % 4 is 0
// for a solid block (32 x 32 from its position), 1 for a crate (a block's child, not solid, 24 x 24
// about its position), 2 for a ghost (not solid, the crate's sprite) and 3 for a solid bar.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "runner/instances/Instance_Create.h"
#include "runner/instances/Instance_Query.h"
#include "runner/instances/motion/Motion_Grid.h"
#include "runner/instances/motion/Motion_Planning.h"
#include "runner/instances/motion/Path_Main.h"
#include "runner/library/ds/Ds_Grid.h"
#include "tests/instances/Instance_Query_TestSupport.h"
#include "tests/runtime/ErrorCapture.h"

namespace {
using namespace query_test;

using Points = std::vector<std::pair<float, float>>;

// Fixture for the planner tests. Grids, paths and the potential settings outlive a single call, so
// the fixture clears them after each test. The id test relies on this, because it expects its
// first grid to get id 0.
class Planning : public QueryRoomFixture {
protected:
    // Grids, settings and paths go before the base teardown runs. A test that changes the
    // potential settings therefore needs no restoring code of its own, even when one of its
    // assertions ends it early.
    void TearDown() override {
        MotionGrid_DestroyAll();
        Motion_ResetPotentialSettings();
        Path_FreeAll();
        QueryRoomFixture::TearDown();
    }
    // Copies the path's points as plain x and y pairs and drops their speed, so a whole route can
    // be compared in one assertion. The path must exist, because the looked-up pointer is used
    // without a null check.
    static Points PointsOf(int32_t path) {
        Points out;
        for (const PathPoint& p : Path_GetData(path)->Points()) out.emplace_back(p.x, p.y);
        return out;
    }
    // Reads the number straight out of the value without looking at its kind, so it suits
    // built-ins that answer with a real.
    static double Real(const RValue& v) { return v.val; }
};

// ---- grids ----

TEST_F(Planning, GridRoutesRunStartCellCentresGoal) {
    // One search: the grid's size, its blocked cells, start and goal in room pixels, and the
    // expected route. Rows with found false leave the route empty, because the loop then expects
    // the path's earlier content instead.
    struct Case {
        const char* name;
        int32_t hcells, vcells, cellWidth;
        std::vector<std::pair<int32_t, int32_t>> blocked;
        int32_t xs, ys, xg, yg;
        bool diagonal;
        bool found;
        Points route;
    };
    // A route holds the exact start, the centres of the cells in between and the exact goal. In
    // the row with cells 15 wide, the centre of cell 1 is 22.5 and is expected as 22, and 37.5 as
    // 37. In the wall row, stepping from cell (0, 1) diagonally to (1, 2) would clip the blocked
    // (1, 1), so the route passes through (0, 2) although diagonals are allowed. A goal at x 30
    // falls in column 30 / 10 = 3, past the last column, 2.
    const std::vector<Case> cases = {
        {"start cell is the goal cell", 3, 3, 10, {}, 2, 3, 8, 7, false, true, {{2, 3}, {8, 7}}},
        {"3 x 3 with diagonals", 3, 3, 10, {}, 5, 5, 25, 25, true, true, {{5, 5}, {15, 15}, {25, 25}}},
        {"3 x 3 without diagonals", 3, 3, 10, {}, 5, 5, 25, 25, false, true,
         {{5, 5}, {5, 15}, {5, 25}, {15, 25}, {25, 25}}},
        {"middle of 3 x 1 blocked", 3, 1, 10, {{1, 0}}, 5, 5, 25, 5, false, false, {}},
        {"middle of 3 x 1 blocked, diagonals", 3, 1, 10, {{1, 0}}, 5, 5, 25, 5, true, false, {}},
        {"cells 15 wide: centres at integer halves", 4, 1, 15, {}, 1, 5, 59, 5, false, true,
         {{1, 5}, {22, 5}, {37, 5}, {59, 5}}},
        {"round a wall, no corner cutting", 3, 3, 10, {{1, 0}, {1, 1}}, 5, 5, 25, 5, true, true,
         {{5, 5}, {5, 15}, {5, 25}, {15, 25}, {25, 25}, {25, 15}, {25, 5}}},
        {"goal blocked", 3, 1, 10, {{2, 0}}, 5, 5, 25, 5, false, false, {}},
        {"start outside", 3, 1, 10, {}, -1, 5, 25, 5, false, false, {}},
        {"goal past the right edge", 3, 1, 10, {}, 5, 5, 30, 5, false, false, {}},
    };
    for (const Case& c : cases) {
        // The grid sits at the room's origin and its cells are 10 high in each case, so a point's
        // cell is x / cellWidth and y / 10.
        const int32_t grid = int32_t(Real(Call("mp_grid_create", {0, 0, double(c.hcells), double(c.vcells),
                                                                   double(c.cellWidth), 10})));
        for (const auto& [cx, cy] : c.blocked) Call("mp_grid_add_cell", {double(grid), double(cx), double(cy)});
        const int32_t path = Path_Add();
        // A marker point that occurs in none of the routes. A successful search has to replace it
        // and a failed one has to leave it, so a path that is emptied too early or merely appended
        // to shows up in the comparison.
        Path_GetData(path)->AddPoint(-7, -7, 100);
        const RValue found = Call("mp_grid_path", {double(grid), double(path), double(c.xs), double(c.ys),
                                                   double(c.xg), double(c.yg), c.diagonal ? 1.0 : 0.0});
        EXPECT_EQ(Real(found), c.found ? 1 : 0) << c.name;
        const Points expected = c.found ? c.route : Points{{-7, -7}};
        EXPECT_EQ(PointsOf(path), expected) << c.name << ": a failed search keeps the path";
        // Checked on success alone, since a failed search leaves the path as it was. A closed path
        // would lead from the goal back to the start, and a smooth one would leave the straight
        // lines between cell centres.
        if (c.found) {
            EXPECT_FALSE(Path_GetData(path)->GetClosed()) << c.name;
            EXPECT_EQ(Path_GetData(path)->GetKind(), PATH_KIND_STRAIGHT) << c.name;
        }
        // Reads back the whole grid after the search. Cells may hold just 0 for free or -1 for
        // blocked; any other number left behind would be taken into the next search on the same
        // grid.
        for (int32_t cx = 0; cx < c.hcells; ++cx) {
            for (int32_t cy = 0; cy < c.vcells; ++cy) {
                const double v = Real(Call("mp_grid_get_cell", {double(grid), double(cx), double(cy)}));
                EXPECT_TRUE(v == 0 || v == -1) << c.name << ": the search's marks are cleared";
            }
        }
        Call("mp_grid_destroy", {double(grid)});
    }
}

// The grid begins at (100, 50) with 10 x 8 cells of 20 x 10, so it spans 100 to 300 by 50 to 130.
// The offset origin matters: a rectangle converted without subtracting it would land in other
// cells.
TEST_F(Planning, GridCellsAndRectangles) {
    const double grid = Real(Call("mp_grid_create", {100, 50, 10, 8, 20, 10}));
    EXPECT_EQ(Real(Call("mp_grid_get_cell", {grid, 3, 3})), 0);
    Call("mp_grid_add_cell", {grid, 3, 3});
    EXPECT_EQ(Real(Call("mp_grid_get_cell", {grid, 3, 3})), -1);
    Call("mp_grid_clear_cell", {grid, 3, 3});
    EXPECT_EQ(Real(Call("mp_grid_get_cell", {grid, 3, 3})), 0);
    // One cell beyond each of the four sides. Reading outside answers -1, the same value as a
    // blocked cell, so callers cannot tell the two apart. The add before it must not write beyond
    // the cells.
    for (const auto& [cx, cy] : std::vector<std::pair<double, double>>{{-1, 0}, {10, 0}, {0, 8}, {0, -1}}) {
        Call("mp_grid_add_cell", {grid, cx, cy});  // ignored
        EXPECT_EQ(Real(Call("mp_grid_get_cell", {grid, cx, cy})), -1) << "outside: -1";
    }
    EXPECT_EQ(Real(Call("mp_grid_get_cell", {99, 0, 0})), -1) << "no such grid";

    // Room rectangle (139, 69)-(161, 75): cells (139 - 100) / 20 = 1 to 3, (69 - 50) / 10 = 1 to 2.
    auto blocked = [&] {
        // Collects the blocked cells column by column, x first and then y. The expected lists
        // below are written in that order, because the vectors are compared element by element.
        std::vector<std::pair<int32_t, int32_t>> cells;
        for (int32_t cx = 0; cx < 10; ++cx)
            for (int32_t cy = 0; cy < 8; ++cy)
                if (Real(Call("mp_grid_get_cell", {grid, double(cx), double(cy)})) == -1) cells.emplace_back(cx, cy);
        return cells;
    };
    Call("mp_grid_add_rectangle", {grid, 139, 69, 161, 75});
    const std::vector<std::pair<int32_t, int32_t>> expected = {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 1}, {3, 2}};
    EXPECT_EQ(blocked(), expected);
    Call("mp_grid_clear_all", {grid});
    EXPECT_TRUE(blocked().empty());
    // The same rectangle with its corners swapped. Without sorting them first, the ranges would
    // run from 3 to 1 and from 2 to 1 and block nothing.
    Call("mp_grid_add_rectangle", {grid, 161, 75, 139, 69});
    EXPECT_EQ(blocked(), expected) << "corners in any order";
    // The near corner gives cell (140 - 100) / 20 = 2 and (60 - 50) / 10 = 1, and the far one is
    // cut to the last column and row. Columns 2 and 3 are cleared, which leaves the two cells of
    // column 1.
    Call("mp_grid_clear_rectangle", {grid, 140, 60, 500, 500});
    EXPECT_EQ(blocked(), (std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {1, 2}})) << "clamped to the grid";
    // Covers far more than the grid, so the count must be its 10 * 8 = 80 cells.
    Call("mp_grid_add_rectangle", {grid, -5000, -5000, 5000, 5000});
    EXPECT_EQ(blocked().size(), 80u);
    Call("mp_grid_clear_all", {grid});
    // The left edge falls in column (400 - 100) / 20 = 15 and the bottom in row (40 - 50) / 10 =
    // -1. Such a rectangle has to be dropped rather than clamped: pulling both ends back to the
    // border would block a cell in the corner at (9, 0).
    Call("mp_grid_add_rectangle", {grid, 400, 0, 900, 40});
    EXPECT_TRUE(blocked().empty()) << "wholly past the grid's right edge and above it";
}

// Grid ids are slot numbers. Destroying one leaves a hole that the next create fills, so an id
// kept after its grid is destroyed may later name another grid.
TEST_F(Planning, GridIdsReuseTheFirstFreeSlotAndBadSizesMakeNoGrid) {
    EXPECT_EQ(Real(Call("mp_grid_create", {0, 0, 2, 2, 8, 8})), 0);
    EXPECT_EQ(Real(Call("mp_grid_create", {0, 0, 2, 2, 8, 8})), 1);
    EXPECT_EQ(Real(Call("mp_grid_create", {0, 0, 2, 2, 8, 8})), 2);
    Call("mp_grid_destroy", {1});
    Call("mp_grid_destroy", {1});  // twice: nothing
    Call("mp_grid_destroy", {-3});
    int32_t length = 0, highest = 0;
    // With slot 1 empty, the count of live grids is 2 while the table still has 3 slots and the
    // highest live id is 2. The three numbers differ only because of the hole.
    EXPECT_EQ(MotionGrid_Count(&length, &highest), 2);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(highest, 2);
    EXPECT_EQ(Real(Call("mp_grid_create", {0, 0, 2, 2, 8, 8})), 1);
    // Each row makes one of the four sizes zero or negative: columns, rows, cell width, cell
    // height. The answer is -1 and not an id, so the result can be told apart from grid 0.
    for (const auto& sizes : std::vector<std::vector<double>>{{0, 2, 8, 8}, {2, -1, 8, 8}, {2, 2, 0, 8}, {2, 2, 8, -4}}) {
        EXPECT_EQ(Real(Call("mp_grid_create", {0, 0, sizes[0], sizes[1], sizes[2], sizes[3]})), -1);
    }
    MotionGrid_DestroyAll();
    // With no live grid the highest id is -1, so a loop from 0 up to it does not run.
    EXPECT_EQ(MotionGrid_Count(&length, &highest), 0);
    EXPECT_EQ(highest, -1);
}

TEST_F(Planning, AddInstancesBlocksTheCellsTheirBoxesCover) {
    // 20 x 15 cells of 32 cover 640 x 480 pixels from the origin, so a cell is simply the pixel
    // position divided by 32.
    const double grid = Real(Call("mp_grid_create", {0, 0, 20, 15, 32, 32}));
    // The object stands for its children too, which is why the crates are blocked by a call that
    // names the block. The crate's cells follow from its box: 180 / 32 gives 5, 203 / 32 gives 6,
    // 52 / 32 gives 1 and 75 / 32 gives 2.
    Call("mp_grid_add_instances", {grid, double(BLOCK), 0});
    auto cell = [&](int32_t cx, int32_t cy) { return Real(Call("mp_grid_get_cell", {grid, double(cx), double(cy)})); };
    // The block at (64, 64) covers 64..95: cell (2, 2) only (its right edge does not reach 96).
    EXPECT_EQ(cell(2, 2), -1);
    EXPECT_EQ(cell(3, 2), 0);
    EXPECT_EQ(cell(2, 3), 0);
    // The crate descends from the block; its box 180..203 by 52..75 covers cells 5..6 by 1..2.
    for (const auto& [cx, cy] : std::vector<std::pair<int32_t, int32_t>>{{5, 1}, {6, 1}, {5, 2}, {6, 2}})
        EXPECT_EQ(cell(cx, cy), -1) << cx << "," << cy;
    // The ghost stands at (320, 64), which is cell (10, 2). It has the crate's sprite but does not
    // descend from the block, so the object decides here and not the shape.
    EXPECT_EQ(cell(10, 2), 0) << "the ghost is another object";
    Call("mp_grid_add_instances", {grid, double(TARGET_FIRST_INSTANCE_ID + 999), 0});  // no such id: nothing
    Call("mp_grid_add_instances", {77, double(BLOCK), 0});                              // no such grid
}

TEST_F(Planning, GridToDsGridCopiesOrReports) {
    const double grid = Real(Call("mp_grid_create", {0, 0, 3, 2, 10, 10}));
    Call("mp_grid_add_cell", {grid, 2, 1});
    const int32_t fits = DsGrid_Create(3, 2);
    // Two by three has the same six cells as the source, so a check of the cell total alone would
    // let it through. Width and height have to match one by one.
    const int32_t wrong = DsGrid_Create(2, 3);
    EXPECT_EQ(ReportedBy([&] { Call("mp_grid_to_ds_grid", {grid, double(fits)}); }), "");
    const CDS_Grid* copy = DsGrid_Table().Get(fits);
    EXPECT_EQ(copy->Cell(2, 1)->val, -1);
    EXPECT_EQ(copy->Cell(0, 0)->val, 0);
    EXPECT_EQ(ReportedBy([&] { Call("mp_grid_to_ds_grid", {grid, double(wrong)}); }),
              "Error, grid sizes do not match (mp_grid_to_ds_grid) ");
    // A missing destination and a missing source give the same message, and it differs from the
    // one about sizes. The ids are therefore looked up before any sizes are compared.
    EXPECT_EQ(ReportedBy([&] { Call("mp_grid_to_ds_grid", {grid, 55}); }), "Invalid source or destination grid");
    EXPECT_EQ(ReportedBy([&] { Call("mp_grid_to_ds_grid", {9, double(fits)}); }), "Invalid source or destination grid");
    ResetErrorReporting();
}

// ---- straight-line planning ----

TEST_F(Planning, LinearStepMovesWhenTheTrialPointIsFree) {
    // The tests move this block, so its own start position is the origin of the distances below:
    // 236 pixels to a goal at x 300 and 86 to one at x 150.
    CInstance* block = At(0);  // at (64, 64); the crate (not solid) at 192, the ghost at 320
    struct Case {
        const char* name;
        const char* builtin;
        double gx, gy, step, last;
        double answer;
        float x, y;
    };
    // The last argument is a flag for mp_linear_step, 0 for solids alone and 1 to count other
    // instances too, and an object for the _object form. The answer 1 means that the goal lay
    // within the step, not that the block moved. At x 150 the block's box is 150 to 181 and
    // touches the crate's, which begins at 180, so with the flag set the answer is 1 and the block
    // stays at 64.
    const Case cases[] = {
        {"one step towards a far goal", "mp_linear_step", 300, 64, 10, 0, 0, 74, 64},
        {"the goal within the step, free of solids", "mp_linear_step", 150, 64, 100, 0, 1, 150, 64},
        {"the goal within the step, the crate counting", "mp_linear_step", 150, 64, 100, 1, 1, 64, 64},
        {"a non-solid ghost counts as an obstacle of its object", "mp_linear_step_object", 300, 64, 300, GHOST, 1, 64,
         64},
        {"another object's instances do not", "mp_linear_step_object", 300, 64, 300, BAR, 1, 300, 64},
        {"already at the goal", "mp_linear_step", 64, 64, 10, 0, 1, 64, 64},
    };
    for (const Case& c : cases) {
        // A successful step moves the block, so each case puts it back first. Otherwise the
        // distances of a later row would start from the place the previous one reached.
        block->SetPosition(64, 64);
        EXPECT_EQ(Real(Call(c.builtin, {c.gx, c.gy, c.step, c.last}, block)), c.answer) << c.name;
        EXPECT_FLOAT_EQ(block->x, c.x) << c.name;
        EXPECT_FLOAT_EQ(block->y, c.y) << c.name;
    }
    block->SetPosition(64, 64);
    // The goal is straight below. Angles run anticlockwise while y grows downwards on the screen,
    // so down is 270.
    Call("mp_linear_step", {64, 200, 10, 0}, block);
    EXPECT_FLOAT_EQ(block->direction, 270) << "facing the step it took";
}

TEST_F(Planning, LinearPathFillsTheStraightRouteAndLeavesTheInstance) {
    CInstance* block = At(0);
    // A heading that planning straight down would not produce. If the planner turned the instance
    // and did not restore it, the check for 45 below would fail.
    block->SetDirection(45);
    const int32_t path = Path_Add();
    // The goal is 56 pixels away: five full steps reach y 114 and the rest is shorter than a step,
    // so the exact goal closes the route.
    EXPECT_EQ(Real(Call("mp_linear_path", {double(path), 64, 120, 10, 0}, block)), 1);
    EXPECT_EQ(PointsOf(path), (Points{{64, 64}, {64, 74}, {64, 84}, {64, 94}, {64, 104}, {64, 114}, {64, 120}}));
    EXPECT_FALSE(Path_GetData(path)->GetClosed());
    EXPECT_FLOAT_EQ(block->x, 64);
    EXPECT_FLOAT_EQ(block->y, 64);
    EXPECT_FLOAT_EQ(block->direction, 45);
    // Down into the block at (64, 160): stuck at 124, the points so far stay.
    EXPECT_EQ(Real(Call("mp_linear_path", {double(path), 64, 200, 10, 0}, block)), 0);
    // At y 124 the box ends at 155, just above the lower block's top at 160. One more step would
    // put it at 134 to 165, which overlaps. Start plus six steps makes seven points, so the
    // earlier route was cleared and not extended.
    EXPECT_EQ(PointsOf(path).back(), (std::pair<float, float>{64, 124}));
    EXPECT_EQ(PointsOf(path).size(), 7u);
    EXPECT_FLOAT_EQ(block->y, 64);
    // A step of 0 never gets closer to the goal, so the planner has to refuse it rather than loop.
    EXPECT_EQ(Real(Call("mp_linear_path", {double(path), 64, 120, 0, 0}, block)), 0) << "step size 0";
    EXPECT_EQ(Real(Call("mp_linear_path_object", {double(path), 300, 64, 10, GHOST}, block)), 0)
        << "the ghost blocks the way at 320";
    // The same way is open when bars are the obstacle: the crate and the ghost do not count, and
    // the first bar stands beyond the goal.
    EXPECT_EQ(Real(Call("mp_linear_path_object", {double(path), 300, 64, 10, BAR}, block)), 1);
}

TEST_F(Planning, PathFormsReportAMissingPath) {
    CInstance* block = At(0);
    // No path has been created in this test, so neither 42 nor -1 names one. The other arguments
    // are ordinary values, which leaves the path as the cause of the report.
    const std::vector<std::pair<const char*, std::vector<double>>> calls = {
        {"mp_linear_path", {42, 1, 1, 1, 0}},
        {"mp_linear_path_object", {42, 1, 1, 1, 0}},
        {"mp_potential_path", {42, 1, 1, 1, 2, 0}},
        {"mp_potential_path_object", {-1, 1, 1, 1, 2, 0}},
    };
    for (const auto& [name, args] : calls) {
        RValue answer = RValue_MakeUndefined();
        std::vector<RValue> values;
        for (double a : args) values.push_back(RValue_MakeReal(a));
        int32_t id = -1;
        Function_FindId(name, &id);
        BuiltinHandler handler = nullptr;
        Function_GetRow(id, nullptr, &handler, nullptr);
        // The handler is called directly so that both results can be checked: the reported message
        // comes back from ReportedBy, and the answer is written through the captured reference.
        // The undefined value set beforehand shows that the handler wrote the 0 itself.
        EXPECT_EQ(ReportedBy([&] {
                      answer = RValue_MakeUndefined();
                      handler(&answer, block, nullptr, int32_t(values.size()), values.data());
                  }),
                  "Trying to assign to a non-existing path.")
            << name;
        EXPECT_EQ(answer.val, 0) << name;
    }
    // The grid is real here, so the report can only concern the path.
    const int32_t grid = MotionGrid_Create(0, 0, 2, 2, 8, 8);
    EXPECT_EQ(ReportedBy([&] { Call("mp_grid_path", {double(grid), 42, 1, 1, 9, 9, 0}); }),
              "Trying to assign to a non-existing path.");
    ResetErrorReporting();
}

// ---- potential fields ----

TEST_F(Planning, PotentialSettingsAreRaisedToOne) {
    Call("mp_potential_settings", {0, 0, 0, 0});
    // A reference to the live settings, not a copy. The checks after the second call read the new
    // values through it.
    const MotionPotentialSettings& s = Motion_GetPotentialSettings();
    EXPECT_EQ(s.maxRotation, 1);
    EXPECT_EQ(s.rotationStep, 1);
    EXPECT_EQ(s.ahead, 1);
    EXPECT_FALSE(s.onTheSpot);
    // Values of at least 1 are kept as given, fractions included. The raise to 1 is a lower bound,
    // not a rounding.
    Call("mp_potential_settings", {45, 5, 2.5, 1});
    EXPECT_EQ(s.maxRotation, 45);
    EXPECT_EQ(s.rotationStep, 5);
    EXPECT_EQ(s.ahead, 2.5f);
    EXPECT_TRUE(s.onTheSpot);
}

TEST_F(Planning, PotentialStepTurnsNoMoreThanTheMaximumRotation) {
    CInstance* block = At(0);
    block->SetPosition(560, 400);
    block->SetDirection(0);
    // The goal straight down (270) is 90 degrees from the heading: the first direction tried within
    // 30 degrees is 270 + 60 = 330.
    EXPECT_EQ(Real(Call("mp_potential_step", {560, 470, 4, 0}, block)), 0);
    EXPECT_FLOAT_EQ(block->direction, 330);
    // Degrees are converted in single precision before the expected position is formed. At 330 the
    // sine is -0.5, so subtracting it moves the block down by 2, to y 402, and the cosine moves it
    // right by about 3.46.
    const float r = 330 * (3.1415927f / 180.0f);
    EXPECT_FLOAT_EQ(block->x, 560 + std::cos(r) * 4);
    EXPECT_FLOAT_EQ(block->y, 400 - std::sin(r) * 4);
    // Within the step of the goal: there, and done.
    block->SetPosition(560, 400);
    // The goal is about 2.24 pixels away, less than the step of 4, so the block lands on it
    // exactly instead of overshooting. Asking again from the goal still answers 1.
    EXPECT_EQ(Real(Call("mp_potential_step", {562, 401, 4, 0}, block)), 1);
    EXPECT_FLOAT_EQ(block->x, 562);
    EXPECT_EQ(Real(Call("mp_potential_step", {562, 401, 4, 0}, block)), 1) << "at the goal";
}

TEST_F(Planning, PotentialStepTurnsOnTheSpotWhenBoxedIn) {
    CInstance* block = At(0);
    block->SetPosition(64, 64);
    block->SetDirection(0);
    // A bar scaled round the block blocks every direction.
    CInstance* bar = At(3);
    // Moved and stretched so that its box holds the block together with the places one step away.
    // Each trial direction then fails.
    bar->SetPosition(80, 80);
    bar->SetImageXScale(3);
    bar->SetImageYScale(10);
    Call("mp_potential_settings", {30, 10, 3, 1});
    // The goal lies at direction 0, where the block already faces. The turn to 30 is thus a search
    // for a way out and not a turn towards the goal.
    EXPECT_EQ(Real(Call("mp_potential_step", {400, 64, 4, 0}, block)), 0);
    EXPECT_FLOAT_EQ(block->x, 64);
    EXPECT_FLOAT_EQ(block->direction, 30) << "turned by the maximum rotation";
    // With the flag off the heading keeps the 30 from the previous call. A second turn would have
    // made it 60.
    Call("mp_potential_settings", {30, 10, 3, 0});
    EXPECT_EQ(Real(Call("mp_potential_step", {400, 64, 4, 0}, block)), 0);
    EXPECT_FLOAT_EQ(block->direction, 30) << "no turn on the spot";
}

TEST_F(Planning, PotentialPathGoesRoundAnObstacleOnFreePoints) {
    CInstance* block = At(0);
    block->SetPosition(64, 100);
    const int32_t path = Path_Add();
    // Straight down runs into the block at (64, 160); the route must bend round it to (64, 215),
    // just above the next block down (at 256).
    EXPECT_EQ(Real(Call("mp_potential_path", {double(path), 64, 215, 4, 4, 0}, block)), 1);
    const Points route = PointsOf(path);
    ASSERT_GE(route.size(), 3u);
    EXPECT_EQ(route.front(), (std::pair<float, float>{64, 100}));
    EXPECT_EQ(route.back(), (std::pair<float, float>{64, 215}));
    // Each point is tried as a position of the block, which tests its whole box against solids and
    // not just the point. The block itself stays where it is.
    for (const auto& [px, py] : route) EXPECT_TRUE(Instance_PlaceFree(block, px, py)) << px << "," << py;
    // The direct distance is 215 - 100 = 115, and the factor 4 allows a route of at most four
    // times that, 460.
    EXPECT_LE(Path_GetData(path)->GetLength(), 4 * 115.0f);
    EXPECT_FLOAT_EQ(block->x, 64) << "the instance stays where it was";
    EXPECT_FLOAT_EQ(block->y, 100);
    EXPECT_EQ(Real(Call("mp_potential_path", {double(path), 64, 215, 4, 0.5, 0}, block)), 0) << "factor below 1";
    EXPECT_EQ(Real(Call("mp_potential_path", {double(path), 64, 215, 0, 4, 0}, block)), 0) << "step size 0";
    // Too short a limit: the route gives up once longer than the factor allows.
    EXPECT_EQ(Real(Call("mp_potential_path", {double(path), 64, 215, 4, 1, 0}, block)), 0);
    EXPECT_LE(Path_GetData(path)->GetLength(), 115 + 4.01f);
}

// ---- hostile arguments ----

// Every movement built-in with arguments no game should pass, on an instance, on a destroyed one
// and on no instance: each answers or reports, and nothing crashes or touches freed memory (the
// sanitizer build runs this too). Sizes stay where the planners finish at once: a one-pixel step
// towards a goal a billion pixels away is a long but honest walk.
TEST_F(Planning, EveryMovementBuiltInSurvivesHostileArguments) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<const char*, int32_t>> builtins = {
        {"move_random", 2},           {"move_snap", 2},           {"move_towards_point", 3},
        {"move_contact_solid", 2},    {"move_contact_all", 2},    {"move_outside_solid", 2},
        {"move_outside_all", 2},      {"move_bounce_solid", 1},   {"move_bounce_all", 1},
        {"move_wrap", 3},             {"motion_set", 2},          {"motion_add", 2},
        {"path_start", 4},            {"path_end", 0},            {"mp_linear_step", 4},
        {"mp_linear_step_object", 4}, {"mp_linear_path", 5},      {"mp_linear_path_object", 5},
        {"mp_potential_settings", 4}, {"mp_potential_step", 4},   {"mp_potential_step_object", 4},
        {"mp_potential_path", 6},     {"mp_potential_path_object", 6},
        {"mp_grid_create", 6},        {"mp_grid_destroy", 1},     {"mp_grid_clear_all", 1},
        {"mp_grid_clear_cell", 3},    {"mp_grid_clear_rectangle", 5}, {"mp_grid_add_cell", 3},
        {"mp_grid_get_cell", 3},      {"mp_grid_add_rectangle", 5}, {"mp_grid_add_instances", 3},
        {"mp_grid_path", 7},          {"mp_grid_draw", 1},        {"mp_grid_to_ds_grid", 2},
    };
    const int32_t path = Path_Add();
    Path_GetData(path)->AddPoint(0, 0, 100);
    Path_GetData(path)->AddPoint(50, 0, 100);
    MotionGrid_Create(0, 0, 4, 4, 16, 16);
    CInstance* gone = At(5);
    // The id is copied out while the instance is still alive, because the pointer must not be read
    // after the destroy.
    const double goneId = gone->id;
    Instance_Destroy(gone);
    // Each row has seven values, as many as the longest argument list in the table above, so a
    // built-in can take its first count values from any row. The rows mix NaN, infinities and
    // numbers beyond 32-bit integers with ids that do exist, so that some calls get past the id
    // checks. The last row can be a valid grid search from (0, 0) to (63, 63) in the 4 x 4 grid.
    const std::vector<std::vector<double>> hostile = {
        {nan, nan, nan, nan, nan, nan, nan}, {-1, -1, -1, -1, -1, -1, -1},  {0, 0, 0, 0, 0, 0, 0},
        {inf, inf, inf, inf, inf, inf, inf}, {-inf, -inf, -inf, -inf, -inf, -inf, -inf},
        {1e30, 1e30, 1e30, 1e30, 1e30, 1e30, 1e30}, {-1e30, 3e9, -3e9, 1e30, -1e30, 1e30, -1e30},
        {double(path), 1e30, 1e30, 1e30, 1e30, 1e30, 1},  {0, goneId, goneId, 1e6, 1e6, 1, 1},
        {0, double(path), 0, 0, 63, 63, 1},
    };
    CInstance* block = At(0);
    for (ZKObjectBase* self : {static_cast<ZKObjectBase*>(block), static_cast<ZKObjectBase*>(nullptr)}) {
        for (const auto& [name, count] : builtins) {
            int32_t id = -1;
            // Stops the test on an unknown name, since the row lookup below needs a valid id to
            // give a handler.
            ASSERT_TRUE(Function_FindId(name, &id)) << name;
            BuiltinHandler handler = nullptr;
            Function_GetRow(id, nullptr, &handler, nullptr);
            // The pixel-by-pixel moves honestly walk as far as they are told: their distance stays
            // within 1000 steps here.
            const bool walks = std::string(name).rfind("move_contact", 0) == 0 ||
                               std::string(name).rfind("move_outside", 0) == 0;
            for (const std::vector<double>& set : hostile) {
                std::vector<RValue> args;
                for (int32_t i = 0; i < count; ++i) {
                    const double v = set[size_t(i)];
                    // Argument 1 is the distance. The negated comparison also catches NaN, for
                    // which fabs(v) > 1000 would be false, so NaN, infinities and huge values
                    // become 1000 steps.
                    args.push_back(RValue_MakeReal(walks && i == 1 && !(std::fabs(v) <= 1000) ? 1000 : v));
                }
                RValue result = RValue_MakeUndefined();
                // Reports are allowed and their text is ignored; what counts is that the call
                // returns. The result is freed after each call in case a handler put something
                // into it.
                ReportedBy([&] { handler(&result, self, nullptr, int32_t(args.size()), args.data()); });
                RValue_Free(&result);
            }
        }
    }
    ResetErrorReporting();
    EXPECT_EQ(Instance_FindById(FIRST_ID), block) << "the room's instances are all still there";
    // From a position that is no number, a pixel-by-pixel move ends at once instead of taking a
    // billion steps that change nothing, and a straight route ends instead of walking forever.
    block->SetPosition(std::numeric_limits<float>::quiet_NaN(), 64);
    Call("move_contact_solid", {0, 1e9}, block);
    Call("move_outside_solid", {0, 1e9}, block);
    block->SetPosition(std::numeric_limits<float>::quiet_NaN(), 64);
    EXPECT_EQ(Real(Call("mp_linear_path", {double(path), 100, 100, 4, 0}, block)), 0);
    // At most two points may remain. A loop that compared the distance with NaN and kept stepping
    // would go on adding points.
    EXPECT_LE(Path_GetData(path)->GetNumber(), 2);
}

}  // namespace
