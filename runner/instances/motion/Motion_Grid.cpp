// The grid planner. A search marks cells with their distance from the start (1 at the start, so
// free cells stay 0 and blocked ones -1), then walks back from the goal through cells one less
// each time; every search leaves the grid with its free and blocked marks only.
#include "runner/instances/motion/Motion_Grid.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "runner/graphics/Draw_Primitives.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_State.h"
#include "runner/instances/motion/Path_Main.h"
#include "runner/library/ds/Ds_Grid.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/values/RValue.h"
#include "runner/sprites/Sprite_Main.h"

namespace {

// An id is an index into this table. Destroyed grids leave a null slot behind, which
// MotionGrid_Create fills again.
std::vector<CGrid*>& Grids() {
    static std::vector<CGrid*> grids;
    return grids;
}

// The search queue, kept for the run: every search queues each cell at most once, in order.
std::vector<int32_t>& SearchQueue() {
    // One queue serves all grids, so two searches cannot run at the same time. Clearing it between
    // searches keeps its capacity.
    static std::vector<int32_t> queue;
    return queue;
}

constexpr float ROUTE_POINT_SPEED = 100.0f;
constexpr uint32_t GRID_BLOCKED_COLOUR = 0x0000FF;  // red, as a blue-green-red word
constexpr uint32_t GRID_FREE_COLOUR = 0x008000;     // green

// Cell indices as integer division of the offset from the grid's corner; c0 <= c1 after.
void CellSpan(int32_t a, int32_t b, int32_t origin, int32_t size, int32_t count, int32_t* c0, int32_t* c1) {
    // The subtraction is done in 64 bits because two far-apart int32 values could overflow.
    // Division truncates towards zero: with cells 32 wide, an offset of -10 still gives cell 0,
    // and -32 is the first to give -1.
    const int64_t lo = (int64_t(std::min(a, b)) - origin) / size;
    const int64_t hi = (int64_t(std::max(a, b)) - origin) / size;
    *c0 = int32_t(std::clamp<int64_t>(lo, 0, count - 1));
    *c1 = int32_t(std::clamp<int64_t>(hi, 0, count - 1));
    // Clamping alone would pin such a rectangle to an edge cell. The span 1..0 makes the caller's
    // loop run zero times instead.
    if (hi < 0 || lo >= count) *c0 = 1, *c1 = 0;  // the rectangle misses the grid on this axis
}

// Serves both adding and clearing. The corners may come in either order and both end cells are
// included: x from 0 to 32 over 32-pixel cells at origin 0 covers columns 0 and 1.
void FillRectangle(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value) {
    CGrid* grid = MotionGrid_Get(id);
    if (grid == nullptr) return;
    int32_t cx0, cx1, cy0, cy1;
    CellSpan(x1, x2, grid->left, grid->cellWidth, grid->hcells, &cx0, &cx1);
    CellSpan(y1, y2, grid->top, grid->cellHeight, grid->vcells, &cy0, &cy1);
    for (int32_t cx = cx0; cx <= cx1; ++cx)
        for (int32_t cy = cy0; cy <= cy1; ++cy) grid->Cell(cx, cy) = value;
}

// Trunc towards zero as the cell range of a box takes it; values past int32 are held at its ends.
int32_t TruncCell(double v) {
    // The negated test also catches a value that is not a number. The range must be checked before
    // the cast, which is undefined for a double outside int32.
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return int32_t(std::trunc(v));
}

}  // namespace

// Cells are stored column by column, cell (cx, cy) at cx * vcells + cy, and FindPath relies on
// that layout for its queue. The product in cellCount must fit an int32, which MotionGrid_Create
// checks beforehand.
CGrid::CGrid(int32_t left_, int32_t top_, int32_t hcells_, int32_t vcells_, int32_t cellWidth_, int32_t cellHeight_)
    : left(left_), top(top_), cellWidth(cellWidth_), cellHeight(cellHeight_), hcells(hcells_), vcells(vcells_),
      cells(nullptr), cellCount(hcells_ * vcells_) {
    // The trailing parentheses zero the array, so a new grid starts with every cell free.
    cells = new int32_t[size_t(cellCount)]();
}

CGrid::~CGrid() { delete[] cells; }

// Blocks the cells under the instance's bounding box, either outright or after a collision test
// for each cell. It only ever adds blocked marks, so cells the instance has since left stay
// blocked until cleared.
void CGrid::AddInstance(CInstance* instance, bool precise) {
    // Pulls each side of the box in slightly, so an edge exactly on a cell border does not claim
    // the next cell. With left 0 and 32-pixel cells, a right edge of 64 gives column 1; in
    // integer-box mode t is 0 and it gives column 2.
    const double t = CollisionMode_IntegerBox() ? 0.0 : 0.0001;
    // The box fields read below may be out of date until this recomputes them.
    if ((instance->m_instanceFlags & INSTANCE_BBOX_STALE) != 0) instance->ComputeBoundingBox(true);
    // Limiting each end on one side only is enough: a box beyond the grid's right edge leaves cx0
    // above cx1, and the loops do nothing.
    const int32_t cx0 = std::max(0, TruncCell((instance->bbox_left + t - left) / cellWidth));
    const int32_t cx1 = std::min(TruncCell((instance->bbox_right - t - left) / cellWidth), hcells - 1);
    const int32_t cy0 = std::max(0, TruncCell((instance->bbox_top + t - top) / cellHeight));
    const int32_t cy1 = std::min(TruncCell((instance->bbox_bottom - t - top) / cellHeight), vcells - 1);
    const CSprite* sprite = Sprite_Get(instance->sprite_index);
    // A rotatedBox sprite is tested cell by cell even without precise, unless the instance has a
    // mask index of its own.
    const bool testShape = precise || (instance->mask_index < 0 && sprite != nullptr && sprite->rotatedBox);
    for (int32_t cx = cx0; cx <= cx1; ++cx) {
        for (int32_t cy = cy0; cy <= cy1; ++cy) {
            int32_t& cell = Cell(cx, cy);
            if (!testShape) {
                cell = MOTION_GRID_BLOCKED;
                continue;
            }
            // Skips the costlier collision test where its outcome could change nothing.
            if (cell == MOTION_GRID_BLOCKED) continue;
            const float x1 = float(left + cx * cellWidth), y1 = float(top + cy * cellHeight);
            // The far edge is the cell's last pixel, so neighbouring cells do not overlap: with
            // left 0 and width 32, column 1 is tested from 32 to 63.
            const float x2 = float(left + (cx + 1) * cellWidth - 1), y2 = float(top + (cy + 1) * cellHeight - 1);
            if (instance->CollisionRectangle(x1, y1, x2, y2, precise)) cell = MOTION_GRID_BLOCKED;
        }
    }
}

// Breadth-first search, so the goal is reached in the fewest steps, a diagonal counting the same
// as a straight one. The path is written only on success; a null path, a point outside the grid or
// a start or goal cell that is not free returns false.
bool CGrid::FindPath(CPath* path, int32_t xs, int32_t ys, int32_t xg, int32_t yg, bool diagonal) {
    // The far edges are exclusive, and are computed in 64 bits because corner plus extent can pass
    // the int32 range.
    auto outside = [this](int32_t px, int32_t py) {
        return px < left || int64_t(px) >= int64_t(left) + int64_t(cellWidth) * hcells || py < top ||
               int64_t(py) >= int64_t(top) + int64_t(cellHeight) * vcells;
    };
    if (path == nullptr || outside(xs, ys) || outside(xg, yg)) return false;
    const int32_t sx = int32_t((int64_t(xs) - left) / cellWidth), sy = int32_t((int64_t(ys) - top) / cellHeight);
    const int32_t gx = int32_t((int64_t(xg) - left) / cellWidth), gy = int32_t((int64_t(yg) - top) / cellHeight);
    if (Cell(sx, sy) != 0 || Cell(gx, gy) != 0) return false;

    std::vector<int32_t>& queue = SearchQueue();
    queue.clear();
    // Marking a cell as it is queued, not when it is taken out, is what keeps it from being queued
    // twice.
    Cell(sx, sy) = 1;
    queue.push_back(sx * vcells + sy);
    auto freeAt = [this](int32_t cx, int32_t cy) { return Inside(cx, cy) && Cell(cx, cy) == 0; };
    bool found = false;
    // Walks by index because mark appends to the queue during the loop, and a reallocation would
    // invalidate iterators.
    for (size_t head = 0; head < queue.size() && !found; ++head) {
        const int32_t index = queue[head];
        const int32_t cx = index / vcells, cy = index % vcells;
        if (cx == gx && cy == gy) {
            found = true;
            break;
        }
        const int32_t next = cells[index] + 1;
        // Freedom as it was before this expansion: the diagonal rule looks at the straight
        // neighbours as they were, not as this expansion just marked them.
        const bool l = freeAt(cx - 1, cy), r = freeAt(cx + 1, cy), u = freeAt(cx, cy - 1), d = freeAt(cx, cy + 1);
        auto mark = [&](int32_t nx, int32_t ny) {
            Cell(nx, ny) = next;
            queue.push_back(nx * vcells + ny);
        };
        if (l) mark(cx - 1, cy);
        if (r) mark(cx + 1, cy);
        if (u) mark(cx, cy - 1);
        if (d) mark(cx, cy + 1);
        if (diagonal) {
            // A diagonal needs both straight cells beside it free, so the search does not squeeze
            // past a blocked corner. A neighbour that already carries a distance counts as not
            // free here too.
            if (l && d && freeAt(cx - 1, cy + 1)) mark(cx - 1, cy + 1);
            if (l && u && freeAt(cx - 1, cy - 1)) mark(cx - 1, cy - 1);
            if (r && d && freeAt(cx + 1, cy + 1)) mark(cx + 1, cy + 1);
            if (r && u && freeAt(cx + 1, cy - 1)) mark(cx + 1, cy - 1);
        }
    }

    if (found) {
        std::vector<PathPoint> points;
        // The route is built backwards from the goal and reversed at the end. Its ends are the
        // exact points asked for and the rest are cell centres: three cells in a row give start,
        // middle centre, goal.
        points.push_back({float(xg), float(yg), ROUTE_POINT_SPEED});
        // Straight steps come first, so the walk back takes a diagonal only where no straight
        // neighbour holds the wanted distance.
        static constexpr int32_t STEPS[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
        const int32_t stepCount = diagonal ? 8 : 4;
        int32_t cx = gx, cy = gy;
        while (!(cx == sx && cy == sy)) {
            // If the goal holds 4, the walk looks for 3, then 2, then 1, which only the start cell
            // holds.
            const int32_t want = Cell(cx, cy) - 1;
            bool stepped = false;
            for (int32_t s = 0; s < stepCount && !stepped; ++s) {
                const int32_t nx = cx + STEPS[s][0], ny = cy + STEPS[s][1];
                if (Inside(nx, ny) && Cell(nx, ny) == want) cx = nx, cy = ny, stepped = true;
            }
            if (!stepped) break;  // cannot happen after a search that reached the goal
            // Leaves out the centre of the start cell, since the exact start point is added after
            // the loop.
            if (cx == sx && cy == sy) break;
            points.push_back({float(left + cx * cellWidth + cellWidth / 2), float(top + cy * cellHeight + cellHeight / 2),
                              ROUTE_POINT_SPEED});
        }
        points.push_back({float(xs), float(ys), ROUTE_POINT_SPEED});
        std::reverse(points.begin(), points.end());
        path->SetLoaded(PATH_KIND_STRAIGHT, false, path->GetPrecision(), std::move(points));
    }
    // Runs after failed searches too. A leftover distance would read as not free and obstruct the
    // next search; blocked cells are negative and stay.
    for (int32_t i = 0; i < cellCount; ++i)
        if (cells[i] > 0) cells[i] = 0;
    return found;
}

int32_t MotionGrid_Create(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth,
                          int32_t cellHeight) {
    // Sizes of 0 or less are refused because the cell lookups divide by them.
    if (hcells <= 0 || vcells <= 0 || cellWidth <= 0 || cellHeight <= 0) return -1;
    // Multiplied in 64 bits, as the int32 product could overflow before the comparison.
    if (int64_t(hcells) * vcells > INT32_MAX) return -1;
    std::vector<CGrid*>& grids = Grids();
    CGrid* grid = new CGrid(left, top, hcells, vcells, cellWidth, cellHeight);
    // The lowest empty slot is taken first, so the id of a destroyed grid can later name a new
    // one.
    for (size_t i = 0; i < grids.size(); ++i) {
        if (grids[i] == nullptr) {
            grids[i] = grid;
            return int32_t(i);
        }
    }
    grids.push_back(grid);
    return int32_t(grids.size()) - 1;
}

CGrid* MotionGrid_Get(int32_t id) {
    std::vector<CGrid*>& grids = Grids();
    return id >= 0 && size_t(id) < grids.size() ? grids[size_t(id)] : nullptr;
}

void MotionGrid_Destroy(int32_t id) {
    CGrid* grid = MotionGrid_Get(id);
    if (grid == nullptr) return;
    delete grid;
    // The slot is emptied, not erased, so the ids of later grids do not shift.
    Grids()[size_t(id)] = nullptr;
}

void MotionGrid_ClearAll(int32_t id) {
    // Frees every cell, blocked ones included.
    if (CGrid* grid = MotionGrid_Get(id)) std::fill(grid->cells, grid->cells + grid->cellCount, 0);
}

void MotionGrid_AddCell(int32_t id, int32_t cx, int32_t cy) {
    CGrid* grid = MotionGrid_Get(id);
    if (grid != nullptr && grid->Inside(cx, cy)) grid->Cell(cx, cy) = MOTION_GRID_BLOCKED;
}

void MotionGrid_ClearCell(int32_t id, int32_t cx, int32_t cy) {
    CGrid* grid = MotionGrid_Get(id);
    if (grid != nullptr && grid->Inside(cx, cy)) grid->Cell(cx, cy) = 0;
}

// A result of -1 is ambiguous: it stands for a blocked cell, but also for an unknown id or a cell
// outside the grid.
int32_t MotionGrid_GetCell(int32_t id, int32_t cx, int32_t cy) {
    CGrid* grid = MotionGrid_Get(id);
    return grid != nullptr && grid->Inside(cx, cy) ? grid->Cell(cx, cy) : -1;
}

void MotionGrid_AddRectangle(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    FillRectangle(id, x1, y1, x2, y2, MOTION_GRID_BLOCKED);
}

void MotionGrid_ClearRectangle(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    FillRectangle(id, x1, y1, x2, y2, 0);
}

void MotionGrid_AddInstance(int32_t id, CInstance* instance, bool precise) {
    CGrid* grid = MotionGrid_Get(id);
    if (grid != nullptr && instance != nullptr) grid->AddInstance(instance, precise);
}

bool MotionGrid_Path(int32_t id, CPath* path, int32_t xs, int32_t ys, int32_t xg, int32_t yg, bool diagonal) {
    CGrid* grid = MotionGrid_Get(id);
    return grid != nullptr && grid->FindPath(path, xs, ys, xg, yg, diagonal);
}

void MotionGrid_Draw(int32_t id) {
    CGrid* grid = MotionGrid_Get(id);
    if (grid == nullptr) return;
    for (int32_t cx = 0; cx < grid->hcells; ++cx) {
        for (int32_t cy = 0; cy < grid->vcells; ++cy) {
            const uint32_t colour = grid->Cell(cx, cy) == MOTION_GRID_BLOCKED ? GRID_BLOCKED_COLOUR : GRID_FREE_COLOUR;
            const float x1 = float(grid->left + grid->cellWidth * cx), y1 = float(grid->top + grid->cellHeight * cy);
            const float x2 = float(grid->left + grid->cellWidth * (cx + 1));
            const float y2 = float(grid->top + grid->cellHeight * (cy + 1));
            Draw_RectangleColour(x1, y1, x2, y2, colour, colour, colour, colour, false);
        }
    }
}

// Copies the marks as reals, 0 for free and -1 for blocked. Both checks come before the first
// write, so a refused copy leaves the target as it was.
void MotionGrid_ToDSGrid(int32_t id, int32_t dsGrid) {
    CGrid* grid = MotionGrid_Get(id);
    CDS_Grid* target = DsGrid_Table().Get(dsGrid);
    if (grid == nullptr || target == nullptr) {
        Error_Report("%s", "Invalid source or destination grid");
        return;
    }
    if (target->Width() != grid->hcells || target->Height() != grid->vcells) {
        Error_Report("%s", "Error, grid sizes do not match (mp_grid_to_ds_grid) ");
        return;
    }
    for (int32_t cx = 0; cx < grid->hcells; ++cx) {
        for (int32_t cy = 0; cy < grid->vcells; ++cy) {
            const RValue value = RValue_MakeReal(double(grid->Cell(cx, cy)));
            target->Apply(DS_GRID_SET, target->Cell(cx, cy), &value);
        }
    }
}

// Counts live grids, while tableLength includes emptied slots. With slots live, empty, live it
// returns 2, with length 3 and highest id 2; with no live grid the highest is -1. Either pointer
// may be null.
int32_t MotionGrid_Count(int32_t* tableLength, int32_t* highestId) {
    const std::vector<CGrid*>& grids = Grids();
    int32_t live = 0, highest = -1;
    for (size_t i = 0; i < grids.size(); ++i) {
        if (grids[i] == nullptr) continue;
        ++live;
        highest = int32_t(i);
    }
    if (tableLength != nullptr) *tableLength = int32_t(grids.size());
    if (highestId != nullptr) *highestId = highest;
    return live;
}

void MotionGrid_DestroyAll() {
    std::vector<CGrid*>& grids = Grids();
    // Emptied slots need no check, as deleting null does nothing. Once the table is cleared, ids
    // start from 0 again.
    for (CGrid* grid : grids) delete grid;
    grids.clear();
    grids.shrink_to_fit();
}
