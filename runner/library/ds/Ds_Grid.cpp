/*
 * Holds a grid of values in one block and runs the ds_grid work on it. A region or disk call is
 * first cut down to a Span, which ForRegion walks with a callback that returns false to stop
 * early. Set, add and multiply all end in Apply, which settles how the old and new values combine,
 * while searches and aggregates only read cells. A grid may have sizes but no cells, so the block
 * pointer, not the width, tells whether there is anything to touch. The functions at the end reach
 * grids through the handle table.
 */
#include "runner/library/ds/Ds_Grid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RefString.h"

namespace {
// This is 134,217,728 cells. Staying far below the int32 limit lets width * height and the index
// in Cell be plain int arithmetic: 10000 x 10000 is accepted, 20000 x 10000 is not.
constexpr int64_t MAX_GRID_CELLS = int64_t(1) << 27;

// Compares the whole kind word, so a string whose kind carries extra bits does not count as one
// here.
bool IsPlainString(const RValue* v) { return v->kind == VALUE_STRING; }

// The loops of every region and disk operation: x outer, y inner, both ascending, cut to the grid.
struct Span {
    // Both ends are inclusive, so a span with x1 below x0 or y1 below y0 is empty.
    int32_t x0, x1, y0, y1;
};
// The corners may come in either order. On a grid 10 wide, x from 12 to -3 becomes 0 to 9, while
// 12 to 15 becomes 12 to 9, which is empty.
Span RegionSpan(const CDS_Grid& g, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return {std::max(0, std::min(x1, x2)), std::min(g.Width() - 1, std::max(x1, x2)), std::max(0, std::min(y1, y2)),
            std::min(g.Height() - 1, std::max(y1, y2))};
}
// Converting a double outside the int32 range is undefined, so it is clamped first. A NaN would
// pass through the clamp unchanged.
int32_t ClampToInt(double d) { return int32_t(std::clamp(d, -2147483648.0, 2147483647.0)); }
Span DiskSpan(const CDS_Grid& g, double xm, double ym, double r) {
    if (std::isnan(xm) || std::isnan(ym) || std::isnan(r)) return {0, -1, 0, -1};
    // The bounding box is rounded outwards so that no cell of the disk is lost, and InDisk then
    // drops the extras. With xm 2.5 and r 1 the columns are 1 to 4, of which 1 and 4 fail the
    // distance test.
    return {std::max(0, ClampToInt(std::floor(xm - r))), std::min(g.Width() - 1, ClampToInt(std::ceil(xm + r))),
            std::max(0, ClampToInt(std::floor(ym - r))), std::min(g.Height() - 1, ClampToInt(std::ceil(ym + r)))};
}
// Measures to the cell's whole-number coordinates, rim included. Around (2,2) with r 1, cell (3,2)
// gives 1 and is in, while (3,3) gives 2 and is out.
bool InDisk(int32_t x, int32_t y, double xm, double ym, double r) {
    const double dx = x - xm, dy = y - ym;
    return dx * dx + dy * dy <= r * r;
}

template <class F>
void ForRegion(const CDS_Grid& g, const Span& s, F f) {
    // A grid refused as too large keeps its sizes, so its span can be non-empty; this test is what
    // prevents access through null.
    if (g.Cells() == nullptr) return;
    for (int32_t x = s.x0; x <= s.x1; ++x)
        for (int32_t y = s.y0; y <= s.y1; ++y)
            if (!f(x, y)) return;
}
template <class F>
void ForDisk(const CDS_Grid& g, double xm, double ym, double r, F f) {
    // A cell outside the disk answers true, meaning carry on, so f sees only cells inside and only
    // f can end the walk.
    ForRegion(g, DiskSpan(g, xm, ym, r), [&](int32_t x, int32_t y) { return !InDisk(x, y, xm, ym, r) || f(x, y); });
}

const char* AggregateName(DsGridAggregate which) {
    switch (which) {
        case DsGridAggregate::Max: return "ds_grid_get_max";
        case DsGridAggregate::Min: return "ds_grid_get_min";
        case DsGridAggregate::DiskMax: return "ds_grid_get_disk_max";
        default: return "ds_grid_get_disk_min";
    }
}
}  // namespace

CDS_Grid::CDS_Grid(int32_t width, int32_t height) { SetSize(width, height); }

CDS_Grid::~CDS_Grid() { Release(); }

void CDS_Grid::SetSize(int32_t width, int32_t height) {
    // The old cells are counted with the old sizes, so this has to come before the members are
    // overwritten.
    if (m_cells != nullptr) {
        for (int64_t i = 0, n = int64_t(m_width) * m_height; i < n; ++i) RValue_Free(&m_cells[i]);
        Ds_FreeValues(m_cells);
        m_cells = nullptr;
    }
    m_width = width;
    m_height = height;
    // Zero or negative sizes are recorded as given but get no storage, and InBounds then refuses
    // every position.
    if (width <= 0 || height <= 0) return;
    if (int64_t(width) * height > MAX_GRID_CELLS) {
        // Kept as a grid without cells: every cell operation then finds nothing to do.
        MainConsole->Printf("ds_grid: %d x %d cells is too large\n", width, height);
        return;
    }
    m_cells = Ds_GrowValues(nullptr, 0, width * height);
}

void CDS_Grid::Release() {
    // Zero sizes make SetSize free the cells and stop, leaving only the proxy to let go.
    SetSize(0, 0);
    DsProxy_Release(m_proxy);
}

void CDS_Grid::EnsureProxyFor(const RValue* value) { DsProxy_EnsureFor(m_proxy, DS_KIND_GRID, this, value); }

void CDS_Grid::Assign(const CDS_Grid* source) {
    // Assigning a grid to itself must stop here, because SetSize would free the very cells about
    // to be copied.
    if (source == nullptr || source == this) return;
    SetSize(source->m_width, source->m_height);
    DsProxy_EnsureLike(m_proxy, DS_KIND_GRID, this, source->m_proxy);
    if (m_cells == nullptr) return;
    GCTempRootScope holder(m_proxy);
    // SetSize has just filled the block with real 0, which owns nothing, so the cells can be
    // initialised without being freed. One flat index serves both blocks because the widths are
    // equal.
    for (int64_t i = 0, n = int64_t(m_width) * m_height; i < n; ++i) RValue_InitCopy(&m_cells[i], &source->m_cells[i]);
}

void CDS_Grid::Resize(int32_t width, int32_t height) {
    RValue* old = m_cells;
    const int32_t oldWidth = m_width, oldHeight = m_height;
    // Detaching the block keeps SetSize from freeing it, so the old values survive until they have
    // been copied.
    m_cells = nullptr;
    SetSize(width, height);
    if (old == nullptr) return;
    GCTempRootScope holder(m_proxy);
    // Only the overlap is copied, and each block is indexed by its own width. Going from width 3
    // to 5, cell (1,2) moves from element 7 to element 11. Cells beyond the overlap keep the 0
    // from SetSize.
    if (m_cells != nullptr)
        for (int32_t y = 0; y < std::min(oldHeight, height); ++y)
            for (int32_t x = 0; x < std::min(oldWidth, width); ++x) RValue_InitCopy(Cell(x, y), &old[x + y * oldWidth]);
    // The copies hold their own values by now, so all old cells are freed, including those cut off
    // and those of a grid whose new size has no cells.
    for (int64_t i = 0, n = int64_t(oldWidth) * oldHeight; i < n; ++i) RValue_Free(&old[i]);
    Ds_FreeValues(old);
}

void CDS_Grid::Clear(const RValue* value) {
    EnsureProxyFor(value);
    ForRegion(*this, Span{0, m_width - 1, 0, m_height - 1}, [&](int32_t x, int32_t y) {
        Ds_StoreCopy(m_proxy, Cell(x, y), value, DsSlot::Occupied);
        return true;
    });
}

// Combines value into a cell that the caller has already checked to be inside the grid. Set
// replaces, add joins two strings or sums two non-objects, and multiply leaves the cell alone if
// either side is a string.
void CDS_Grid::Apply(DsGridOp op, RValue* cell, const RValue* value) {
    if (op == DS_GRID_SET) {
        EnsureProxyFor(value);
        Ds_StoreCopy(m_proxy, cell, value, DsSlot::Occupied);
        return;
    }
    const bool cellString = IsPlainString(cell), valueString = IsPlainString(value);
    if (op == DS_GRID_ADD) {
        if (cellString && valueString) {
            // A string without a reference or without text counts as empty.
            const char* a = cell->pRefString != nullptr && cell->pRefString->text != nullptr ? cell->pRefString->text : "";
            const char* b = value->pRefString != nullptr && value->pRefString->text != nullptr ? value->pRefString->text : "";
            RValue_SetString(cell, (std::string(a) + b).c_str());
            return;
        }
        const bool objectInvolved = RValue_Kind(cell) == VALUE_OBJECT || RValue_Kind(value) == VALUE_OBJECT;
        if (!objectInvolved && !cellString && !valueString) {
            // The sum is taken before the cell is freed, since the cell is one of its operands.
            // The result is a real even when both operands were integers.
            const double sum = RValue_ToReal(cell) + RValue_ToReal(value);
            RValue_Free(cell);
            *cell = RValue_MakeReal(sum);
            return;
        }
    } else if (op == DS_GRID_MULTIPLY) {
        if (cellString || valueString) return;
        const double product = RValue_ToReal(cell) * RValue_ToReal(value);
        RValue_Free(cell);
        *cell = RValue_MakeReal(product);
        return;
    }
    // Adding reaches this point when a string meets a non-string or an object is involved: the
    // value then replaces the cell, so 5 plus "a" leaves "a".
    EnsureProxyFor(value);
    Ds_StoreCopy(m_proxy, cell, value, DsSlot::Occupied);
}

bool CDS_Grid::SetCell(int32_t handle, DsGridOp op, int32_t x, int32_t y, const RValue* value) {
    if (!InBounds(x, y)) {
        MainConsole->Printf("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", handle, x, y, m_width, m_height);
        return false;
    }
    Apply(op, Cell(x, y), value);
    return true;
}

// A region wholly off the grid changes nothing and prints nothing, unlike SetCell.
void CDS_Grid::ApplyRegion(DsGridOp op, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value) {
    ForRegion(*this, RegionSpan(*this, x1, y1, x2, y2), [&](int32_t x, int32_t y) {
        Apply(op, Cell(x, y), value);
        return true;
    });
}

void CDS_Grid::ApplyDisk(DsGridOp op, double xm, double ym, double r, const RValue* value) {
    ForDisk(*this, xm, ym, r, [&](int32_t x, int32_t y) {
        Apply(op, Cell(x, y), value);
        return true;
    });
}

void CDS_Grid::ApplyGridRegion(DsGridOp op, const CDS_Grid* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                               int32_t xpos, int32_t ypos) {
    if (source == nullptr || source->m_cells == nullptr || m_cells == nullptr) return;
    DsProxy_EnsureLike(m_proxy, DS_KIND_GRID, this, source->m_proxy);
    int64_t sx0 = std::min(x1, x2), sy0 = std::min(y1, y2);
    const int64_t sx1 = std::min(std::max(x1, x2), source->m_width - 1);
    const int64_t sy1 = std::min(std::max(y1, y2), source->m_height - 1);
    // The shift from source to target is fixed before the start is trimmed, so trimming skips
    // cells without moving the others. For x1 2 and xpos -1, dx is -3 and the start becomes 3,
    // which lands on column 0.
    const int64_t dx = int64_t(xpos) - sx0, dy = int64_t(ypos) - sy0;
    if (xpos < 0) sx0 -= xpos;
    if (ypos < 0) sy0 -= ypos;
    sx0 = std::max<int64_t>(sx0, 0);
    sy0 = std::max<int64_t>(sy0, 0);
    // The same grid is walked against the shift so every source cell is read before it is written.
    const bool reverseX = source == this && dx > 0;
    const bool reverseY = source == this && dy > 0;
    // Moving columns 0 to 2 one to the right within a grid goes 2 to 3, 1 to 2, 0 to 1; ascending
    // order would spread column 0 over all of them.
    for (int64_t i = 0; i <= sx1 - sx0; ++i) {
        const int64_t sx = reverseX ? sx1 - i : sx0 + i;
        const int64_t tx = sx + dx;
        if (tx < 0 || tx >= m_width) continue;
        for (int64_t j = 0; j <= sy1 - sy0; ++j) {
            const int64_t sy = reverseY ? sy1 - j : sy0 + j;
            const int64_t ty = sy + dy;
            if (ty < 0 || ty >= m_height) continue;
            // With the grid as its own source and no shift, source and target are the same cell,
            // so Apply is given a separate copy as its operand.
            HeldValue snapshot;
            RValue_InitCopy(&snapshot.value, source->Cell(int32_t(sx), int32_t(sy)));
            Apply(op, Cell(int32_t(tx), int32_t(ty)), &snapshot.value);
        }
    }
}

// Keeps a pointer to the best cell so far and copies it out once at the end. The comparison is
// strict, so among equal values the first in loop order wins. A region without cells leaves result
// untouched.
void CDS_Grid::GetBest(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2, DsGridAggregate which) const {
    const RValue* best = nullptr;
    bool mixed = false;
    const bool wantMax = which == DsGridAggregate::Max || which == DsGridAggregate::DiskMax;
    auto visit = [&](int32_t x, int32_t y) {
        const RValue* c = Cell(x, y);
        if (best == nullptr) {
            best = c;
            return true;
        }
        // Compared before best can change, so the first cell that differs in being a string or not
        // sets the flag.
        if (Ds_RuntimeChecks() && IsPlainString(best) != IsPlainString(c)) mixed = true;
        const int order = Ds_Compare(best, c);
        if (wantMax ? order < 0 : order > 0) best = c;
        return true;
    };
    ForRegion(*this, RegionSpan(*this, x1, y1, x2, y2), visit);
    if (best == nullptr) return;
    if (mixed) MainConsole->Printf("Warning:: %s called on grid with mix of strings and numerical values\n", AggregateName(which));
    RValue_Free(result);
    RValue_InitCopy(result, best);
}

// Follows GetBest over a disk. A disk can miss every cell, as centre (0.5,0.5) with r 0.5 does,
// and result then keeps its value.
void CDS_Grid::GetDiskBest(RValue* result, double xm, double ym, double r, DsGridAggregate which) const {
    const RValue* best = nullptr;
    bool mixed = false;
    const bool wantMax = which == DsGridAggregate::Max || which == DsGridAggregate::DiskMax;
    ForDisk(*this, xm, ym, r, [&](int32_t x, int32_t y) {
        const RValue* c = Cell(x, y);
        if (best == nullptr) {
            best = c;
            return true;
        }
        if (Ds_RuntimeChecks() && IsPlainString(best) != IsPlainString(c)) mixed = true;
        const int order = Ds_Compare(best, c);
        if (wantMax ? order < 0 : order > 0) best = c;
        return true;
    });
    if (best == nullptr) return;
    if (mixed) MainConsole->Printf("Warning:: %s called on grid with mix of strings and numerical values\n", AggregateName(which));
    RValue_Free(result);
    RValue_InitCopy(result, best);
}

// Converts every cell to a number, whereas GetMean and the disk totals go through RealTally, which
// skips some kinds.
void CDS_Grid::GetSum(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
    double sum = 0;
    ForRegion(*this, RegionSpan(*this, x1, y1, x2, y2), [&](int32_t x, int32_t y) {
        sum += ZKGetReal(Cell(x, y), 0);
        return true;
    });
    RValue_Free(result);
    *result = RValue_MakeReal(sum);
}

namespace {
struct RealTally {
    double sum = 0;
    int64_t count = 0;
    void Add(const RValue* c) {
        // Strings, integers and other kinds enter neither the sum nor the count: 2, 4 and "x" give
        // sum 6, count 2 and mean 3.
        if (c->kind != VALUE_REAL) return;
        sum += c->val;
        ++count;
    }
};
}  // namespace

void CDS_Grid::GetMean(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
    RealTally tally;
    ForRegion(*this, RegionSpan(*this, x1, y1, x2, y2), [&](int32_t x, int32_t y) {
        tally.Add(Cell(x, y));
        return true;
    });
    // With no real in the region the mean is 0, which also avoids dividing by zero.
    RValue_Free(result);
    *result = RValue_MakeReal(tally.count > 0 ? tally.sum / double(tally.count) : 0);
}

// Unlike GetDiskBest, this always writes result, giving 0 when the disk holds no real.
void CDS_Grid::GetDiskSum(RValue* result, double xm, double ym, double r) const {
    RealTally tally;
    ForDisk(*this, xm, ym, r, [&](int32_t x, int32_t y) {
        tally.Add(Cell(x, y));
        return true;
    });
    RValue_Free(result);
    *result = RValue_MakeReal(tally.sum);
}

void CDS_Grid::GetDiskMean(RValue* result, double xm, double ym, double r) const {
    RealTally tally;
    ForDisk(*this, xm, ym, r, [&](int32_t x, int32_t y) {
        tally.Add(Cell(x, y));
        return true;
    });
    RValue_Free(result);
    *result = RValue_MakeReal(tally.count > 0 ? tally.sum / double(tally.count) : 0);
}

// fx and fy are written only on a match. As x is the outer loop, a match at (0,5) is reported
// before one at (1,0).
bool CDS_Grid::RegionFind(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value, int32_t* fx, int32_t* fy) const {
    bool found = false;
    ForRegion(*this, RegionSpan(*this, x1, y1, x2, y2), [&](int32_t x, int32_t y) {
        if (Ds_Compare(Cell(x, y), value) != 0) return true;
        found = true;
        *fx = x;
        *fy = y;
        return false;
    });
    return found;
}

bool CDS_Grid::DiskFind(double xm, double ym, double r, const RValue* value, int32_t* fx, int32_t* fy) const {
    bool found = false;
    ForDisk(*this, xm, ym, r, [&](int32_t x, int32_t y) {
        if (Ds_Compare(Cell(x, y), value) != 0) return true;
        found = true;
        *fx = x;
        *fy = y;
        return false;
    });
    return found;
}

void CDS_Grid::Shuffle() {
    if (m_cells == nullptr) return;
    // Eight random swaps per cell, so a 3 x 2 grid takes 48 rounds. Each round draws four numbers
    // even if both positions coincide; changing their count or order would change the outcome for
    // a given generator state.
    for (int64_t i = 0; i < int64_t(8) * m_width * m_height; ++i) {
        const uint32_t x1 = Ds_RandomIntMod(uint32_t(m_width)), x2 = Ds_RandomIntMod(uint32_t(m_width));
        const uint32_t y1 = Ds_RandomIntMod(uint32_t(m_height)), y2 = Ds_RandomIntMod(uint32_t(m_height));
        if (x1 != x2 || y1 != y2) std::swap(*Cell(int32_t(x1), int32_t(y1)), *Cell(int32_t(x2), int32_t(y2)));
    }
}

// Sorts row numbers by their value in the column, then moves whole rows. Ascending keys 30, 10, 20
// give the row order 1, 2, 0.
void CDS_Grid::SortByColumn(int32_t column, int32_t direction) {
    if (m_cells == nullptr || column < 0 || column >= m_width) return;
    std::vector<int32_t> rows(static_cast<size_t>(m_height));
    for (int32_t i = 0; i < m_height; ++i) rows[size_t(i)] = i;
    Ds_MergeSort(rows.data(), m_height, [&](int32_t a, int32_t b) {
        return Ds_Compare(Cell(column, a), Cell(column, b)) * direction < 0;
    });
    // Rows are rewritten from a raw copy because a target row may still be needed as a source.
    // Each row number occurs once, so every value ends up in exactly one cell and nothing is freed
    // or counted.
    const std::vector<RValue> copy(m_cells, m_cells + int64_t(m_width) * m_height);
    for (int32_t j = 0; j < m_height; ++j)
        std::memcpy(static_cast<void*>(&m_cells[int64_t(j) * m_width]), &copy[size_t(int64_t(rows[size_t(j)]) * m_width)],
                    size_t(m_width) * sizeof(RValue));
}

int32_t DsGrid_Create(int32_t width, int32_t height) { return DsGrid_Table().Claim(new CDS_Grid(width, height)); }

CDS_Grid** DsGrid_GetTable(int32_t* count) {
    *count = DsGrid_Table().used;
    return DsGrid_Table().entries;
}

int32_t DsGrid_CountLive(int32_t* highest, int32_t* used) { return DsGrid_Table().CountLive(highest, used); }

void DsGrid_SetDirect(int32_t handle, int32_t x, int32_t y, const RValue* value) {
    CDS_Grid* grid = DsGrid_Table().Get(handle);
    // With checks on, a missing grid is reported as an error, but a bad position only gets the
    // console line of SetCell. With checks off, both are ignored silently.
    if (Ds_RuntimeChecks()) {
        if (grid == nullptr) {
            Error_Report("Data structure with index does not exist.");
            return;
        }
        grid->SetCell(handle, DS_GRID_SET, x, y, value);
        return;
    }
    if (grid == nullptr || !grid->InBounds(x, y)) return;  // never write outside, checks or not
    grid->Apply(DS_GRID_SET, grid->Cell(x, y), value);
}
