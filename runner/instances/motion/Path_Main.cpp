/*
 * Keeps the runner's paths: each record holds control points plus a computed polyline with running
 * distances, and a table maps path ids to records and names. Edits change the control points or
 * settings and then rebuild the polyline in full, so positions can be looked up by distance
 * without further preparation. A smooth path turns its corners into curves by subdivision; other
 * kinds join the control points directly. Ids are table indices, so deletion empties a slot and
 * new paths go at the end. Loading builds a separate table and swaps it in once the whole chunk
 * has been read.
 */
#include "runner/instances/motion/Path_Main.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "runner/gamedata/GameData_Image.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"

namespace {

// Both vectors have the same length, with the path id as the index. The table owns its records
// through raw pointers and has no destructor, so FreeTable must run before it is dropped or
// overwritten.
struct PathTable {
    std::vector<CPath*> records;  // null: deleted or absent
    std::vector<std::string> names;
};

PathTable& Paths() {
    static PathTable table;
    return table;
}

const PathPoint DEFAULT_POINT{0, 0, 1};

// Legs of 4 pixels or less are not split further.
constexpr float SHORT_LEG_SQUARED = 16;

// Left squared to spare a root per test; the limit it is compared with is 4 * 4 = 16.
float LegSquared(const PathComputedPoint& a, const PathComputedPoint& b) {
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// The distance stays 0 here because Compute fills it in once all points are known.
PathComputedPoint Mid(const PathComputedPoint& a, const PathComputedPoint& b) {
    return {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.speed + b.speed) / 2, 0};
}

PathComputedPoint AsComputed(const PathPoint& p) { return {p.x, p.y, p.speed, 0}; }

std::string NewPathName(size_t index) { return "__newpath" + std::to_string(index); }

// The table grows by 1.5 times when that holds the new count, else to the count plus 10.
void GrowForOneMore(PathTable& t) {
    // A full table of 20 grows to 30. From capacity 0, half as much again is still 0, so the count
    // of 1 plus 10 gives 11.
    const size_t count = t.records.size() + 1;
    if (count <= t.records.capacity()) return;
    size_t capacity = t.records.capacity() + t.records.capacity() / 2;
    if (capacity < count) capacity = count + 10;
    t.records.reserve(capacity);
    t.names.reserve(capacity);
}

// Ids come from the table length, so the slot of a deleted path is not handed out again.
int32_t AppendSlot(PathTable& t, CPath* path) {
    const size_t index = t.records.size();
    t.records.push_back(path);
    t.names.push_back(NewPathName(index));
    return int32_t(index);
}

void FreeTable(PathTable& t) {
    for (CPath* path : t.records) delete path;
    t.records.clear();
    t.records.shrink_to_fit();
    t.names.clear();
    t.names.shrink_to_fit();
}

// Bytes of a path record before its points: name, kind, closed, precision, point count.
constexpr uint64_t PATH_RECORD_FIXED = 20;
constexpr uint64_t PATH_POINT_SIZE = 12;

}  // namespace

// ---- the record ----

void CPath::Emit(float x, float y, float speed) { m_computed.push_back({x, y, speed, 0}); }

// Splits the quadratic curve from s to e with control k at its middle, (s + 2k + e) / 4: for (0,
// 0), (100, 0), (100, 100) that is (75, 25). The left half is done by recursion, then the middle
// is emitted, then the loop takes the right half, which keeps the points in travel order. The ends
// s and e are left to the caller. Depth d emits at most 2^d - 1 points, so 255 at depth 8.
void CPath::Subdivide(PathComputedPoint s, PathComputedPoint k, PathComputedPoint e, int32_t depth) {
    while (depth > 0) {
        const PathComputedPoint m{(s.x + 2 * k.x + e.x) / 4, (s.y + 2 * k.y + e.y) / 4,
                                  (s.speed + 2 * k.speed + e.speed) / 4, 0};
        if (LegSquared(s, k) > SHORT_LEG_SQUARED) Subdivide(s, Mid(s, k), m, depth - 1);
        Emit(m.x, m.y, m.speed);
        // The middle is already out, so a short right leg ends this piece.
        if (LegSquared(k, e) <= SHORT_LEG_SQUARED) return;
        // The right half runs from the middle to the same e, with its control halfway along the
        // old second leg.
        s = m;
        k = Mid(k, e);
        --depth;
    }
}

// Each corner q is rounded by a curve from the middle of p-q to the middle of q-r, so the path is
// drawn towards inner control points without having to pass through them. With precision 0 no
// curve points come out: an open path is then just its two ends.
void CPath::ComputeSmooth() {
    const int32_t n = int32_t(m_points.size());
    if (n == 0) return;
    if (!m_closed) Emit(m_points[0].x, m_points[0].y, m_points[0].speed);
    // An open path bends only at its inner points: with 4 points, i runs 0 to 1 and the corners
    // are points 1 and 2. A closed one bends at all n, the indices wrapping round. With one or two
    // open points the loop does not run.
    const int32_t last = m_closed ? n - 1 : n - 3;
    for (int32_t i = 0; i <= last; ++i) {
        const PathComputedPoint p = AsComputed(m_points[size_t(i % n)]);
        const PathComputedPoint q = AsComputed(m_points[size_t((i + 1) % n)]);
        const PathComputedPoint r = AsComputed(m_points[size_t((i + 2) % n)]);
        Subdivide(Mid(p, q), q, Mid(q, r), m_precision);
    }
    if (m_closed) {
        // Ends the loop on its first computed point, not on a control point. The list is empty
        // here when the precision is 0.
        if (!m_computed.empty()) m_computed.push_back(m_computed.front());
    } else {
        Emit(m_points[size_t(n - 1)].x, m_points[size_t(n - 1)].y, m_points[size_t(n - 1)].speed);
    }
}

// Must run after each change to points, kind, closed or precision, since the length and
// GetPosition read only its results. Points (0, 0), (30, 40), (30, 100) get the distances 0, 50
// and 110, and 110 is the length. A closed straight path repeats its first point so that the
// closing leg counts too.
void CPath::Compute() {
    m_computed.clear();
    if (m_kind == PATH_KIND_SMOOTH) {
        ComputeSmooth();
    } else {
        for (const PathPoint& p : m_points) Emit(p.x, p.y, p.speed);
        if (m_closed && !m_points.empty()) Emit(m_points[0].x, m_points[0].y, m_points[0].speed);
    }
    m_length = 0;
    for (size_t i = 0; i < m_computed.size(); ++i) {
        if (i > 0) {
            const float dx = m_computed[i].x - m_computed[i - 1].x, dy = m_computed[i].y - m_computed[i - 1].y;
            m_length += std::sqrt(dx * dx + dy * dy);
        }
        m_computed[i].distance = m_length;
    }
}

int32_t CPath::AddPoint(float x, float y, float speed) {
    m_points.push_back({x, y, speed});
    Compute();
    return int32_t(m_points.size()) - 1;
}

// An index equal to the point count appends; changing and deleting need an existing point.
void CPath::InsertPoint(int32_t index, float x, float y, float speed) {
    if (index < 0 || index > GetNumber()) return;
    m_points.insert(m_points.begin() + index, PathPoint{x, y, speed});
    Compute();
}

void CPath::ChangePoint(int32_t index, float x, float y, float speed) {
    if (index < 0 || index >= GetNumber()) return;
    m_points[size_t(index)] = {x, y, speed};
    Compute();
}

void CPath::DeletePoint(int32_t index) {
    if (index < 0 || index >= GetNumber()) return;
    m_points.erase(m_points.begin() + index);
    Compute();
}

// Sets the empty result directly, so no Compute is needed.
void CPath::ClearPoints() {
    m_points.clear();
    m_points.shrink_to_fit();
    m_computed.clear();
    m_computed.shrink_to_fit();
    m_length = 0;
}

// Takes only the control points; kind, closed and precision remain this path's own.
void CPath::Append(const CPath& other) {
    if (other.m_points.empty()) return;
    // A copy first: the other path may be this one.
    const std::vector<PathPoint> added = other.m_points;
    m_points.insert(m_points.end(), added.begin(), added.end());
    Compute();
}

void CPath::CopyFrom(const CPath& other) {
    if (&other == this) return;
    m_kind = other.m_kind;
    m_closed = other.m_closed;
    m_precision = other.m_precision;
    m_points = other.m_points;
    Compute();
}

// Any value other than smooth is stored as straight.
void CPath::SetKind(int32_t kind) {
    m_kind = kind == PATH_KIND_SMOOTH ? PATH_KIND_SMOOTH : PATH_KIND_STRAIGHT;
    Compute();
}

void CPath::SetClosed(bool closed) {
    m_closed = closed;
    Compute();
}

// The limit matters because each extra level can double the points a curve emits.
void CPath::SetPrecision(int32_t precision) {
    m_precision = std::clamp(precision, 0, PATH_MAX_PRECISION);
    Compute();
}

// Sets everything before a single Compute. Kind and precision are stored as given, so the caller
// must keep the precision in range, as Path_Load does by checking it first.
void CPath::SetLoaded(int32_t kind, bool closed, int32_t precision, std::vector<PathPoint> points) {
    m_kind = kind;
    m_closed = closed;
    m_precision = precision;
    m_points = std::move(points);
    Compute();
}

void CPath::Shift(float dx, float dy) {
    for (PathPoint& p : m_points) p.x += dx, p.y += dy;
    Compute();
}

// Applies the change to each point's offset from the middle of the bounding box, not from the
// average point: x values 0, 10 and 100 turn about 50. The change edits the offset in place.
template <typename Change>
void CPath::AboutCentre(Change change) {
    float cx = 0, cy = 0;
    if (!m_points.empty()) {
        float minX = 100000000, maxX = -100000000, minY = 100000000, maxY = -100000000;
        for (const PathPoint& p : m_points) {
            minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
        }
        cx = (minX + maxX) / 2, cy = (minY + maxY) / 2;
    }
    for (PathPoint& p : m_points) {
        float x = p.x - cx, y = p.y - cy;
        change(x, y);
        p.x = x + cx, p.y = y + cy;
    }
    Compute();
}

void CPath::Flip() {
    AboutCentre([](float&, float& y) { y = -y; });
}

void CPath::Mirror() {
    AboutCentre([](float& x, float&) { x = -x; });
}

// Positive degrees turn counter-clockwise on screen, where y points down: at 90 the offset (10, 0)
// becomes (0, -10), straight up.
void CPath::Rotate(float degrees) {
    const float a = degrees * 3.1415927f / 180;
    const float c = std::cos(a), s = std::sin(a);
    AboutCentre([c, s](float& x, float& y) {
        // Held apart because the next line still needs the old x.
        const float nx = c * x + s * y;
        y = c * y - s * x;
        x = nx;
    });
}

void CPath::Scale(float sx, float sy) {
    AboutCentre([sx, sy](float& x, float& y) { x *= sx, y *= sy; });
}

void CPath::Reverse() {
    if (m_points.size() < 2) return;
    std::reverse(m_points.begin(), m_points.end());
    Compute();
}

// The fraction is of the length, not of the point count. With distances 0, 50 and 110, a fraction
// of 0.5 gives d = 55; the first distance past it is 110, so the span starts at index 1 and f = 5
// / 60. Speed is interpolated like the position.
PathPosition CPath::GetPosition(double fraction) const {
    PathPosition out;
    if (m_computed.empty()) return out;
    auto at = [&out](const PathComputedPoint& p) {
        out.x = p.x, out.y = p.y, out.speed = p.speed;
        return out;
    };
    // With no length there is nothing to divide by, so the first point answers for every fraction.
    if (m_computed.size() == 1 || m_length == 0) return at(m_computed.front());
    // NaN clamps to the start: std::clamp would pass it through.
    const double t = fraction > 0 ? std::min(fraction, 1.0) : 0.0;
    if (t == 0) return at(m_computed.front());
    if (t == 1) return at(m_computed.back());
    const double d = double(m_length) * t;
    const size_t count = m_computed.size();
    // The first span whose end lies past d; the last span when none does.
    const auto past = std::upper_bound(m_computed.begin() + 1, m_computed.end(), d,
                                       [](double v, const PathComputedPoint& p) { return v < double(p.distance); });
    // The search starts at the second point, so i cannot fall below 0, and at least two points
    // exist here.
    const size_t i = past == m_computed.end() ? count - 2 : size_t(past - m_computed.begin()) - 1;
    const PathComputedPoint& a = m_computed[i];
    const PathComputedPoint& b = m_computed[i + 1];
    const double span = double(b.distance) - double(a.distance);
    // Reached when rounding puts d at the full length and the last two points coincide.
    if (span == 0) return at(a);
    const double f = (d - double(a.distance)) / span;
    out.x = a.x + (double(b.x) - a.x) * f;
    out.y = a.y + (double(b.y) - a.y) * f;
    out.speed = a.speed + (double(b.speed) - a.speed) * f;
    return out;
}

// The reference points into the path's own storage, so it must not be kept across an edit. A bad
// index gives the shared point (0, 0) with speed 1.
const PathPoint& CPath::GetPoint(int32_t index) const {
    return index >= 0 && index < GetNumber() ? m_points[size_t(index)] : DEFAULT_POINT;
}

// ---- the table ----

bool Path_Load(const DataImage& image, uint64_t d, uint32_t length) {
    ImageReader r(image, "PATH", d, length);
    // The chunk opens with a count and then one 4-byte record position per path. Both are checked
    // to fit before the count sizes the tables.
    if (!r.Fits(d, 4, 1)) return false;
    const uint32_t count = r.U32(d);
    if (!r.Fits(d + 4, count, 4)) return false;
    // Read into a table of its own, so a refused chunk leaves the paths as they were.
    PathTable loaded;
    loaded.records.assign(count, nullptr);
    loaded.names.assign(count, std::string());
    // The partly filled table has to be freed by hand on each refusal, or the paths read so far
    // would leak.
    auto refuse = [&loaded](const char* why, uint32_t i, uint64_t at, ImageReader& reader) {
        reader.Fail(at);
        DebugConsole->Printf("Path %u: %s\n", i, why);
        FreeTable(loaded);
        return false;
    };
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = r.U32(d + 4 + 4ull * i);
        // An absent path keeps its null slot, so the ids after it still match the file.
        if (entry == 0) continue;
        if (!r.Fits(entry, PATH_RECORD_FIXED, 1)) return refuse("the record lies outside the chunk", i, entry, r);
        const char* name = r.Text(r.U32(entry));
        const int32_t kind = r.I32(entry + 4);
        const bool closed = r.I32(entry + 8) != 0;
        const int32_t precision = r.I32(entry + 12);
        const int32_t points = r.I32(entry + 16);
        if (r.Failed()) return refuse("the name lies outside the file", i, entry, r);
        // A deeper subdivision than the largest the editor allows could emit billions of points.
        if (precision < 0 || precision > PATH_MAX_PRECISION)
            return refuse("the precision is outside 0..8", i, entry + 12, r);
        // The sign is tested before the cast, which would turn a negative count into a huge one,
        // and the fit is tested before the vector is sized: 100 points need 1200 bytes after the
        // fixed 20.
        if (points < 0 || !r.Fits(entry + PATH_RECORD_FIXED, uint64_t(points), PATH_POINT_SIZE))
            return refuse("the points do not fit in the chunk", i, entry + 16, r);
        std::vector<PathPoint> control(static_cast<size_t>(points));
        for (int32_t p = 0; p < points; ++p) {
            const uint64_t at = entry + PATH_RECORD_FIXED + PATH_POINT_SIZE * uint64_t(p);
            control[size_t(p)] = {r.F32(at), r.F32(at + 4), r.F32(at + 8)};
        }
        auto* path = new CPath;
        path->SetLoaded(kind, closed, precision, std::move(control));
        loaded.records[i] = path;
        loaded.names[i] = name != nullptr ? name : "";
    }
    PathTable& t = Paths();
    // Moving over the old vectors would drop their pointers without deleting the paths. CPath
    // pointers fetched earlier are invalid from here on.
    FreeTable(t);
    t.records = std::move(loaded.records);
    t.names = std::move(loaded.names);
    return true;
}

int32_t Path_Add() {
    PathTable& t = Paths();
    GrowForOneMore(t);
    return AppendSlot(t, new CPath);
}

// The copy gets a fresh generated name, not the source's. Growing the table moves only the
// pointers, so the source stays valid meanwhile.
int32_t Path_Duplicate(int32_t index) {
    const CPath* source = Path_GetData(index);
    if (source == nullptr) return -1;
    PathTable& t = Paths();
    t.records.reserve(t.records.size() + 1);
    t.names.reserve(t.names.size() + 1);
    auto* copy = new CPath;
    copy->CopyFrom(*source);
    return AppendSlot(t, copy);
}

// The source is checked first, so assigning a deleted path to itself fails without the error
// report.
bool Path_Assign(int32_t target, int32_t source) {
    PathTable& t = Paths();
    const CPath* from = Path_GetData(source);
    if (from == nullptr || target < 0 || size_t(target) >= t.records.size()) return false;
    if (target == source) {
        Error_Report("%s", "ERROR: Can not assign a path to itself!");
        return false;
    }
    // A deleted slot inside the table is brought back to life under its old id; its name is left
    // as it is.
    if (t.records[size_t(target)] == nullptr) t.records[size_t(target)] = new CPath;
    t.records[size_t(target)]->CopyFrom(*from);
    return true;
}

// The slot stays as null so that higher ids keep their meaning; pointers to the path become
// invalid.
bool Path_Delete(int32_t index) {
    if (!Path_Exists(index)) return false;
    PathTable& t = Paths();
    delete t.records[size_t(index)];
    t.records[size_t(index)] = nullptr;
    t.names[size_t(index)].clear();
    return true;
}

// The table keeps ownership; the pointer lasts until the path is deleted or the table is freed or
// reloaded.
CPath* Path_GetData(int32_t index) {
    const PathTable& t = Paths();
    return index >= 0 && size_t(index) < t.records.size() ? t.records[size_t(index)] : nullptr;
}

bool Path_Exists(int32_t index) { return Path_GetData(index) != nullptr; }

// The first match in id order wins when names repeat.
int32_t Path_FindByName(const char* name) {
    if (name == nullptr) return -1;
    const PathTable& t = Paths();
    for (size_t i = 0; i < t.records.size(); ++i)
        if (t.records[i] != nullptr && t.names[i] == name) return int32_t(i);
    return -1;
}

// The text belongs to the table, so use or copy it before paths are added, deleted or loaded.
const char* Path_GetName(int32_t index) {
    return Path_Exists(index) ? Paths().names[size_t(index)].c_str() : "<undefined>";
}

// Counts deleted and absent slots too, which makes it the bound for walking the ids.
int32_t Path_SlotCount() { return int32_t(Paths().records.size()); }
int32_t Path_Count() {
    int32_t held = 0;
    for (int32_t i = 0; i < Path_SlotCount(); ++i) held += Path_Exists(i) ? 1 : 0;
    return held;
}

// Gives about one vertex per 4 pixels of length, plus one when closed: length 100 gives 25 open or
// 26 closed. The fractions j / count start at 0 and stay below 1.
std::vector<PathPoint> Path_DrawVertices(int32_t index, double x, double y, bool absolute) {
    std::vector<PathPoint> out;
    const CPath* path = Path_GetData(index);
    if (path == nullptr) return out;
    // Nearest, halves to even.
    const double steps = std::nearbyint(double(path->GetLength()) / 4);
    // Lengths up to 2 round to 0 steps and give no vertices.
    if (steps == 0) return out;
    const int32_t count = int32_t(steps) + (path->GetClosed() ? 1 : 0);
    double ox = x, oy = y;
    // Relative drawing shifts the path so that its start lands on (x, y); absolute drawing adds x
    // and y to the path's own coordinates.
    if (!absolute) {
        const PathPosition start = path->GetPosition(0);
        ox = x - start.x, oy = y - start.y;
    }
    out.reserve(size_t(count));
    for (int32_t j = 0; j < count; ++j) {
        const PathPosition p = path->GetPosition(double(j) / count);
        out.push_back({float(p.x + ox), float(p.y + oy), float(p.speed)});
    }
    return out;
}

// The table remains usable afterwards, and the next path added gets id 0.
void Path_FreeAll() { FreeTable(Paths()); }
