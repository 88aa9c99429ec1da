// Paths: named lists of control points (x, y, speed factor in percent, 100 = normal) that
// instances follow. Each path keeps beside its control points a computed polyline (the control
// points of a straight path, or a chain of subdivided quadratic curves for a smooth one) with the
// distance from the start at every computed point, so the point at any fraction of the length is
// one search away. Every edit recomputes the polyline, so queries always see it up to date.
//
// The table is filled from the data file's PATH chunk and grows at run time; deleting a path
// empties its slot (indices of the others stay). Main thread only.
//
// For path following: Path_GetData (index) then GetPosition (fraction) gives x, y and the speed
// factor at that point, and GetLength the length the fraction is taken of.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DataImage;

struct PathPoint {
    float x = 0, y = 0, speed = 0;
};

struct PathComputedPoint {
    float x = 0, y = 0, speed = 0;
    float distance = 0;  // along the polyline from the first computed point
};

// x, y and speed factor at a fraction of a path.
struct PathPosition {
    double x = 0, y = 0, speed = 100;
};

constexpr int32_t PATH_KIND_STRAIGHT = 0;
constexpr int32_t PATH_KIND_SMOOTH = 1;
constexpr int32_t PATH_DEFAULT_PRECISION = 4;
constexpr int32_t PATH_MAX_PRECISION = 8;

class CPath {
public:
    // No points, straight, closed, precision 4, length 0.
    CPath() = default;

    // Appends a control point; answers its index.
    int32_t AddPoint(float x, float y, float speed);
    // Inserts before point index (0..count; count appends); nothing outside.
    void InsertPoint(int32_t index, float x, float y, float speed);
    // Nothing for an index outside the points.
    void ChangePoint(int32_t index, float x, float y, float speed);
    void DeletePoint(int32_t index);
    // Drops the control and computed points; kind, closed flag and precision stay.
    void ClearPoints();
    // Appends the other path's control points (this path keeps its kind, flag and precision).
    void Append(const CPath& other);
    // Takes the other path's kind, closed flag, precision and control points.
    void CopyFrom(const CPath& other);
    // Kind 1 is smooth; any other value makes the path straight.
    void SetKind(int32_t kind);
    void SetClosed(bool closed);
    // Clamped to 0..8.
    void SetPrecision(int32_t precision);
    void Shift(float dx, float dy);
    // Flip mirrors y, Mirror mirrors x, Rotate turns by degrees and Scale scales, each about the
    // middle of the control points' bounding box.
    void Flip();
    void Mirror();
    void Rotate(float degrees);
    void Scale(float sx, float sy);
    // Reverses the order of the control points.
    void Reverse();

    // The position at a fraction of the length (clamped to 0..1); (0, 0, 100) without computed
    // points.
    PathPosition GetPosition(double fraction) const;
    double GetX(double fraction) const { return GetPosition(fraction).x; }
    double GetY(double fraction) const { return GetPosition(fraction).y; }
    double GetSpeed(double fraction) const { return GetPosition(fraction).speed; }
    // Control point index; the shared default point (0, 0, 1) outside the points.
    const PathPoint& GetPoint(int32_t index) const;

    float GetLength() const { return m_length; }
    int32_t GetKind() const { return m_kind; }
    bool GetClosed() const { return m_closed; }
    int32_t GetPrecision() const { return m_precision; }
    int32_t GetNumber() const { return int32_t(m_points.size()); }
    const std::vector<PathPoint>& Points() const { return m_points; }
    const std::vector<PathComputedPoint>& Computed() const { return m_computed; }

    // Loading: the record's fields as the data file holds them, then the polyline.
    void SetLoaded(int32_t kind, bool closed, int32_t precision, std::vector<PathPoint> points);

private:
    void Compute();
    void ComputeSmooth();
    void Subdivide(PathComputedPoint s, PathComputedPoint k, PathComputedPoint e, int32_t depth);
    void Emit(float x, float y, float speed);
    // Shifts to the centre, applies the change to each point, shifts back.
    template <typename Change>
    void AboutCentre(Change change);

    std::vector<PathPoint> m_points;
    std::vector<PathComputedPoint> m_computed;
    int32_t m_kind = PATH_KIND_STRAIGHT;
    bool m_closed = true;
    int32_t m_precision = PATH_DEFAULT_PRECISION;
    float m_length = 0;
};

// Reads the PATH chunk into the table. A corrupt chunk (an offset outside the file, a point count
// that does not fit, a precision outside 0..8) is refused with a line naming the path, and the
// table stays as it was.
bool Path_Load(const DataImage& image, uint64_t data, uint32_t length);

// A new empty path named "__newpath<index>"; answers its index.
int32_t Path_Add();
// A new path holding a copy of index, named as Path_Add's; -1 when index is not a path.
int32_t Path_Duplicate(int32_t index);
// Target becomes a copy of source (made when its slot is empty). False for an invalid source or an
// out-of-range target; assigning a path to itself reports "ERROR: Can not assign a path to
// itself!" and is false.
bool Path_Assign(int32_t target, int32_t source);
// Frees the path and its name; the slot stays, empty. False when index is not a path.
bool Path_Delete(int32_t index);
// The record; null for an empty slot or an index outside the table.
CPath* Path_GetData(int32_t index);
bool Path_Exists(int32_t index);
// The first path whose name is exactly the text; -1 when none.
int32_t Path_FindByName(const char* name);
// "<undefined>" when index is not a path.
const char* Path_GetName(int32_t index);
// Number of slots, empty ones included.
int32_t Path_SlotCount();
// Number of slots that hold a path (the resource report counts these).
int32_t Path_Count();
// The vertices a drawing of the path passes through, offset by (x - X(0), y - Y(0)), or by (x, y)
// when absolute; none when the path is missing or shorter than two pixels.
std::vector<PathPoint> Path_DrawVertices(int32_t index, double x, double y, bool absolute);

// Frees every path resource and the path table (data-file reset and game end).
void Path_FreeAll();
