/*
 * Exercises the grid built-ins on grids of a few cells and compares the whole grid as a short
 * text, so a stray write shows as well as a missing one. Coordinates are given as x then y, and
 * the text runs row by row. Most tests go through the built-ins by name; the last also uses the
 * direct setter and switches the accessors between checked and unchecked forms, a global binding
 * that it must switch back.
 */
#include <cmath>

#include "runner/library/ds/Ds_Grid.h"
#include "tests/library/Ds_TestSupport.h"

namespace ds_grid_test {

namespace {
class DsGrids : public DsFixture {
protected:
    int32_t Grid(int w, int h) { return Handle(Call("ds_grid_create", {R(w), R(h)})); }
    // Reads only the numeric field, so it suits cells known to hold numbers; for a string or an
    // undefined result the kind has to be looked at instead.
    double At(int32_t g, int x, int y) { return Call("ds_grid_get", {R(g), R(x), R(y)}).val; }
    // Cells as text, row by row, "." for 0.
    std::string Picture(int32_t g) {
        CDS_Grid* grid = DsGrid_Table().Get(g);
        std::string out;
        for (int y = 0; y < grid->Height(); ++y) {
            // One character a cell works for whole values from 0 to 9 only. Fractions are cut off,
            // so a cell of 1.5 would look like 1.
            for (int x = 0; x < grid->Width(); ++x) out += grid->Cell(x, y)->val == 0 ? '.' : char('0' + int(grid->Cell(x, y)->val));
            out += '/';
        }
        return out;
    }
};
}  // namespace

TEST_F(DsGrids, OutOfBoundsCellsPrintTheLineAndChangeNothing) {
    const int32_t g = Grid(3, 2);
    EXPECT_EQ(Call("ds_grid_width", {R(g)}).val, 3);
    EXPECT_EQ(Call("ds_grid_height", {R(g)}).val, 2);
    EXPECT_EQ(Call("ds_grid_get", {R(g), R(3), R(0)}).kind, VALUE_UNDEFINED);
    Call("ds_grid_set", {R(g), R(-1), R(0), R(5)});
    EXPECT_EQ(Console(), "Grid 0, index out of bounds writing [3,0] - size is [3,2]\n"
                         "Grid 0, index out of bounds writing [-1,0] - size is [3,2]\n");
    EXPECT_EQ(Picture(g), ".../.../");
}

TEST_F(DsGrids, AddConcatenatesStringsAndMultiplyLeavesThem) {
    const int32_t g = Grid(1, 1);
    // A new cell holds 0, yet the final text is "ab" and not "0ab": adding a string to a number
    // replaces it, and only string to string is joined.
    Call("ds_grid_add", {R(g), R(0), R(0), S("a")});
    Call("ds_grid_add", {R(g), R(0), R(0), S("b")});
    Call("ds_grid_multiply", {R(g), R(0), R(0), R(2)});
    EXPECT_EQ(Text(Call("ds_grid_get", {R(g), R(0), R(0)})), "ab");
    const int32_t n = Grid(1, 1);
    Call("ds_grid_add", {R(n), R(0), R(0), R(3)});
    // The factor is an int32 while the cell holds a real, so this also covers mixed number kinds:
    // 0 + 3, then 3 * 4 = 12.
    Call("ds_grid_multiply", {R(n), R(0), R(0), RValue_MakeInt32(4)});
    EXPECT_EQ(At(n, 0, 0), 12);
}

TEST_F(DsGrids, DisksAndRegions) {
    const int32_t g = Grid(3, 3);
    // A cell belongs to the disk when its distance from the centre is within the radius. The
    // corners lie at a squared distance of 2, outside radius 1 (1) but inside radius 1.5 (2.25),
    // so the second call fills the grid.
    Call("ds_grid_set_disk", {R(g), R(1), R(1), R(1), R(9)});
    EXPECT_EQ(Picture(g), ".9./999/.9./");
    Call("ds_grid_set_disk", {R(g), R(1), R(1), R(1.5), R(1)});
    EXPECT_EQ(Picture(g), "111/111/111/");
    const int32_t r = Grid(3, 3);
    // The corners come in reverse order and must be swapped; a plain loop from 2 to 0 would write
    // nothing.
    Call("ds_grid_set_region", {R(r), R(2), R(2), R(0), R(0), R(7)});
    EXPECT_EQ(Picture(r), "777/777/777/");
    const int32_t c = Grid(3, 3);
    Call("ds_grid_set_region", {R(c), R(-5), R(-5), R(0), R(0), R(7)});
    EXPECT_EQ(Picture(c), "7../.../.../");
    // The x range is cut to 0..2 and y stays on row 0, so 7 becomes 8 and the two zeros become 1.
    Call("ds_grid_add_region", {R(c), R(0), R(0), R(99), R(0), R(1)});
    EXPECT_EQ(Picture(c), "811/.../.../");
}

TEST_F(DsGrids, SearchesGoColumnByColumn) {
    const int32_t g = Grid(3, 3);
    // The value stands at (2,0) and (0,1). Row by row the first would be met first; column by
    // column it is the second, hence x 0 and y 1.
    Call("ds_grid_set", {R(g), R(2), R(0), R(5)});
    Call("ds_grid_set", {R(g), R(0), R(1), R(5)});
    EXPECT_EQ(Call("ds_grid_value_x", {R(g), R(0), R(0), R(2), R(2), R(5)}).val, 0);
    EXPECT_EQ(Call("ds_grid_value_y", {R(g), R(0), R(0), R(2), R(2), R(5)}).val, 1);
    EXPECT_EQ(Call("ds_grid_value_exists", {R(g), R(0), R(0), R(2), R(2), R(6)}).val, 0);
    EXPECT_EQ(Call("ds_grid_value_x", {R(g), R(0), R(0), R(2), R(2), R(6)}).val, -1);
    EXPECT_EQ(Call("ds_grid_value_disk_exists", {R(g), R(2), R(0), R(0.5), R(5)}).val, 1);
}

TEST_F(DsGrids, AggregatesOverMixedCells) {
    const int32_t g = Grid(3, 1);
    Call("ds_grid_set", {R(g), R(0), R(0), R(1)});
    Call("ds_grid_set", {R(g), R(1), R(0), R(2)});
    Call("ds_grid_set", {R(g), R(2), R(0), S("9")});
    // The string is left out of both total and count: (1 + 2) / 2 = 1.5. The disk sum below skips
    // it too and gives 3, while the region sum converts "9" and gives 1 + 2 + 9 = 12.
    EXPECT_EQ(Call("ds_grid_get_mean", {R(g), R(0), R(0), R(2), R(0)}).val, 1.5);
    EXPECT_EQ(Call("ds_grid_get_disk_sum", {R(g), R(1), R(0), R(1)}).val, 3);
    EXPECT_EQ(Call("ds_grid_get_sum", {R(g), R(0), R(0), R(2), R(0)}).val, 12);
    Call("ds_grid_get_max", {R(g), R(0), R(0), R(2), R(0)});
    EXPECT_EQ(Console(), "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n");
    // The region lies wholly outside the grid, so there is no cell to take a minimum from.
    EXPECT_EQ(Call("ds_grid_get_min", {R(g), R(5), R(5), R(9), R(9)}).kind, VALUE_UNDEFINED);
}

TEST_F(DsGrids, ResizeKeepsTheTopLeftBlock) {
    const int32_t g = Grid(3, 3);
    Call("ds_grid_clear", {R(g), R(4)});
    Call("ds_grid_resize", {R(g), R(2), R(2)});
    EXPECT_EQ(Picture(g), "44/44/");
    // The cells gained by growing are 0. The fours cut off by the earlier shrink do not come back.
    Call("ds_grid_resize", {R(g), R(3), R(3)});
    EXPECT_EQ(Picture(g), "44./44./.../");
}

TEST_F(DsGrids, GridRegionOntoItselfReadsASnapshot) {
    const int32_t g = Grid(3, 1);
    for (int x = 0; x < 3; ++x) Call("ds_grid_set", {R(g), R(x), R(0), R(x + 1)});
    // Cells 1,2 of "123" go one place to the right. Copying in place from left to right would read
    // the 1 just written and give "111".
    Call("ds_grid_set_grid_region", {R(g), R(g), R(0), R(0), R(1), R(0), R(1), R(0)});
    EXPECT_EQ(Picture(g), "112/");
    Call("ds_grid_set_grid_region", {R(g), R(g), R(1), R(0), R(2), R(0), R(0), R(0)});
    EXPECT_EQ(Picture(g), "122/");
    const int32_t other = Grid(2, 2);
    // The source row 1,2,2 lands at x -1..1: the first value falls off the left edge and the other
    // two fill row 1.
    Call("ds_grid_add_grid_region", {R(other), R(g), R(0), R(0), R(2), R(0), R(-1), R(1)});
    EXPECT_EQ(Picture(other), "../22/");
}

TEST_F(DsGrids, SortMovesWholeRows) {
    const int32_t g = Grid(2, 3);
    const double firsts[] = {2, 3, 1};
    for (int y = 0; y < 3; ++y) {
        Call("ds_grid_set", {R(g), R(0), R(y), R(firsts[y])});
        Call("ds_grid_set", {R(g), R(1), R(y), R(y + 4)});
    }
    // Order 0 sorts downwards by column 0. The second column was filled with 4, 5, 6, so it shows
    // that each row moved as a unit.
    Call("ds_grid_sort", {R(g), R(0), R(0)});
    EXPECT_EQ(Picture(g), "35/24/16/");
    Call("ds_grid_sort", {R(g), R(5), R(1)});
    Call("ds_grid_sort", {R(g), R(-1), R(1)});
    EXPECT_EQ(Picture(g), "35/24/16/");
}

TEST_F(DsGrids, ShuffleDrawsFourWordsPerRound) {
    const int32_t one = Grid(1, 1);
    Call("ds_grid_shuffle", {R(one)});
    // Four words a round make eight rounds for a single cell. The draws happen even though nothing
    // can change place, which keeps later random numbers in step.
    EXPECT_EQ(s_draws, 32);
}

TEST_F(DsGrids, UncheckedAccessorsAndDirectSetNeverLeaveTheGrid) {
    const int32_t g = Grid(2, 2);
    // From here a bad cell or handle is dropped without a message. The writes to (5,5) and to grid
    // 77 must still leave memory and grid alone.
    DsGrid_RebindAccessors(false);
    Call("ds_grid_set", {R(g), R(1), R(1), R(3)});
    Call("ds_grid_set", {R(g), R(5), R(5), R(3)});
    Call("ds_grid_set", {R(77), R(0), R(0), R(3)});
    EXPECT_EQ(At(g, 1, 1), 3);
    const RValue v = R(8);
    DsGrid_SetDirect(g, 9, 9, &v);
    EXPECT_EQ(Console(), "") << "unchecked forms say nothing";
    DsGrid_RebindAccessors(true);
    DsGrid_SetDirect(g, 9, 9, &v);
    EXPECT_EQ(Console(), "Grid 0, index out of bounds writing [9,9] - size is [2,2]\n");
    EXPECT_EQ(ReportedBy([&] { DsGrid_SetDirect(4, 0, 0, &v); }), "Data structure with index does not exist.");
    const double nan = std::nan("");
    // Extremes that do not fit an int: a NaN centre, a radius far beyond the grid, and target
    // offsets at both ends of the int32 range. The huge disk covers every cell with 2, and the
    // region copy after it must land nowhere.
    Call("ds_grid_set_disk", {R(g), R(nan), R(0), R(5), R(1)});
    Call("ds_grid_set_disk", {R(g), R(0), R(0), R(1e300), R(2)});
    Call("ds_grid_set_grid_region", {R(g), R(g), R(0), R(0), R(1), R(1), R(-2147483648.0), R(2147483647.0)});
    EXPECT_EQ(At(g, 1, 1), 2);
    // Negative sizes still give a usable handle to a grid without cells; clear, shuffle and sum
    // accept it, and the sum is 0.
    const int32_t bad = Grid(-3, -4);
    Call("ds_grid_clear", {R(bad), R(1)});
    Call("ds_grid_shuffle", {R(bad)});
    EXPECT_EQ(Call("ds_grid_get_sum", {R(bad), R(0), R(0), R(5), R(5)}).val, 0);
}

}  // namespace ds_grid_test
