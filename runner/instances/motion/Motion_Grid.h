// Cell grids for route finding: each grid covers a room rectangle with cells marked free (0) or
// blocked (-1), and a breadth-first search fills a path with a route between two room points that
// passes through free cells only. Grid ids index one table; a destroyed grid leaves its slot empty
// for the next grid made. Cell (cx, cy) is stored at cx * vcells + cy. Main thread only.
//
// Routes are written as straight, open paths with point speed 100: the start point, the centres of
// the cells between (integer halves of the cell size), the goal point.
#pragma once

#include <cstdint>

class CInstance;
class CPath;

constexpr int32_t MOTION_GRID_BLOCKED = -1;

class CGrid {
public:
    CGrid(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth, int32_t cellHeight);
    virtual ~CGrid();
    CGrid(const CGrid&) = delete;
    CGrid& operator=(const CGrid&) = delete;

    bool Inside(int32_t cx, int32_t cy) const { return cx >= 0 && cy >= 0 && cx < hcells && cy < vcells; }
    int32_t& Cell(int32_t cx, int32_t cy) { return cells[cx * vcells + cy]; }
    // Blocks the cells the instance's box covers (only those its shape meets when precise, or when
    // it has no mask and its sprite collides by rotated box).
    void AddInstance(CInstance* instance, bool precise);
    // The route between two room points, with or without diagonal steps (a diagonal step needs
    // both straight neighbours free). False when either point is outside the grid, on a blocked
    // cell, or no route exists; the path is changed only when a route was found.
    bool FindPath(CPath* path, int32_t xs, int32_t ys, int32_t xg, int32_t yg, bool diagonal);

    int32_t left, top;
    int32_t cellWidth, cellHeight;
    int32_t hcells, vcells;
    int32_t* cells;
    int32_t cellCount;
};

// A new grid with every cell free; its id. Sizes of 0 or below (cells or cell sizes) answer -1 and
// make no grid: every cell computation divides by the cell size.
int32_t MotionGrid_Create(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth,
                          int32_t cellHeight);
// The grid, or null for an id that names none.
CGrid* MotionGrid_Get(int32_t id);
void MotionGrid_Destroy(int32_t id);
void MotionGrid_ClearAll(int32_t id);
// Nothing outside the grid or for an invalid id.
void MotionGrid_AddCell(int32_t id, int32_t cx, int32_t cy);
void MotionGrid_ClearCell(int32_t id, int32_t cx, int32_t cy);
// The cell's value; -1 for an invalid grid or cell.
int32_t MotionGrid_GetCell(int32_t id, int32_t cx, int32_t cy);
// The cells the room rectangle covers (corners in any order), clamped to the grid.
void MotionGrid_AddRectangle(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void MotionGrid_ClearRectangle(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void MotionGrid_AddInstance(int32_t id, CInstance* instance, bool precise);
// False for an invalid grid; otherwise CGrid::FindPath.
bool MotionGrid_Path(int32_t id, CPath* path, int32_t xs, int32_t ys, int32_t xg, int32_t yg, bool diagonal);
// Every cell as a filled rectangle: red when blocked, green when free.
void MotionGrid_Draw(int32_t id);
// Copies the cells into a data-structure grid of the same size; reports "Invalid source or
// destination grid" or "Error, grid sizes do not match (mp_grid_to_ds_grid) ".
void MotionGrid_ToDSGrid(int32_t id, int32_t dsGrid);
// The live grids; the table length and the highest live id (-1 when none) when asked.
int32_t MotionGrid_Count(int32_t* tableLength = nullptr, int32_t* highestId = nullptr);
// Deletes every grid and the table (game end, and tests between cases).
void MotionGrid_DestroyAll();
