// CDS_Grid: a two-dimensional block of values behind the ds_grid built-ins, with region, disk and
// grid-to-grid operations, searches, aggregates, a shuffle and a sort by column. Cell (x, y) is
// element x + y * width of one contiguous block; every loop walks x outer, y inner, ascending.
// Main thread only.
#pragma once

#include <cstdint>

#include "runner/library/ds/Ds_Core.h"

enum DsGridOp : int32_t {
    DS_GRID_SET = 1,
    DS_GRID_ADD = 2,
    DS_GRID_MULTIPLY = 3,
};

// Which single-cell or region aggregate a warning names.
enum class DsGridAggregate { Max, Min, DiskMax, DiskMin };

class CDS_Grid {
public:
    CDS_Grid(int32_t width, int32_t height);
    ~CDS_Grid();
    CDS_Grid(const CDS_Grid&) = delete;
    CDS_Grid& operator=(const CDS_Grid&) = delete;

    // Frees every cell; with both sizes positive, width x height real 0 cells, else none.
    void SetSize(int32_t width, int32_t height);
    void Release();
    void Assign(const CDS_Grid* source);
    void Resize(int32_t width, int32_t height);
    void Clear(const RValue* value);

    bool InBounds(int32_t x, int32_t y) const { return m_cells != nullptr && x >= 0 && y >= 0 && x < m_width && y < m_height; }
    RValue* Cell(int32_t x, int32_t y) const { return &m_cells[x + y * m_width]; }
    // The bounds check with its console line, then the op; false when out of bounds.
    bool SetCell(int32_t handle, DsGridOp op, int32_t x, int32_t y, const RValue* value);
    void Apply(DsGridOp op, RValue* cell, const RValue* value);

    void ApplyRegion(DsGridOp op, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value);
    void ApplyDisk(DsGridOp op, double xm, double ym, double r, const RValue* value);
    void ApplyGridRegion(DsGridOp op, const CDS_Grid* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                         int32_t xpos, int32_t ypos);

    void GetBest(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2, DsGridAggregate which) const;
    void GetDiskBest(RValue* result, double xm, double ym, double r, DsGridAggregate which) const;
    void GetSum(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    void GetMean(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    void GetDiskSum(RValue* result, double xm, double ym, double r) const;
    void GetDiskMean(RValue* result, double xm, double ym, double r) const;
    // The first equal cell in loop order; false when none.
    bool RegionFind(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value, int32_t* fx, int32_t* fy) const;
    bool DiskFind(double xm, double ym, double r, const RValue* value, int32_t* fx, int32_t* fy) const;

    void Shuffle();
    // direction 1 ascending, -1 descending; a column outside the grid changes nothing.
    void SortByColumn(int32_t column, int32_t direction);

    char* WriteString() const;
    bool ReadString(const char* text, bool legacy);

    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    RValue* Cells() const { return m_cells; }
    DS_GCProxy* Proxy() const { return m_proxy; }
    void EnsureProxyFor(const RValue* value);

private:
    RValue* m_cells = nullptr;
    int32_t m_width = 0;
    int32_t m_height = 0;
    DS_GCProxy* m_proxy = nullptr;
};

// Claims a grid entry for a new grid of that size; the handle.
int32_t DsGrid_Create(int32_t width, int32_t height);
CDS_Grid** DsGrid_GetTable(int32_t* count);
int32_t DsGrid_CountLive(int32_t* highest, int32_t* used);
// Installs the checked (flag set) or unchecked accessors under ds_grid_set and ds_grid_get, and
// stores the flag as the runtime-checks flag.
void DsGrid_RebindAccessors(bool checked);
// Compiled code: stores into a cell; with runtime checks on, bad handles and cells are refused.
void DsGrid_SetDirect(int32_t handle, int32_t x, int32_t y, const RValue* value);
