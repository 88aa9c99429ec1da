// The collision, place, position, distance and plain geometry built-ins. Each query reads its
// arguments, asks one query of Instance_Query.h and shapes the answer; the list forms collect every
// match, then append them to the script's ds_list (nearest the row's reference point first when
// ordered) and answer how many.
#include "runner/instances/collision/Function_Collision.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/Instance_Query.h"
#include "runner/instances/Instance_Ref.h"
#include "runner/library/ds/Ds_List.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/values/RValue_Convert.h"

namespace {
using namespace qn::builtin;

// Appends the matches to the ds_list as references, ordered by squared distance (single precision)
// from each position to (rx, ry) when asked; instances at equal distance keep the order met.
void AppendToList(CDS_List* list, std::vector<CInstance*>& found, float rx, float ry, bool ordered) {
    // Without the ordered flag the matches go in exactly as the query collected them.
    if (ordered) {
        auto distance = [rx, ry](const CInstance* i) {
            const float dx = i->x - rx, dy = i->y - ry;
            return dx * dx + dy * dy;
        };
        // Squared distance sorts the same way as true distance, so no square root is needed: from
        // (0, 0), a position at (3, 4) gives 25 and one at (0, 6) gives 36, so the first comes
        // first. The measure uses x and y, not the collision shape, so an instance whose edge is
        // closer can still sort later.
        std::stable_sort(found.begin(), found.end(),
                         [&](const CInstance* a, const CInstance* b) { return distance(a) < distance(b); });
    }
    // Nothing is cleared here, so entries already in the list stay ahead of the new ones, and
    // running the same query twice on one list adds its matches twice.
    for (const CInstance* instance : found) {
        // The script receives a reference built from the id, so no raw CInstance pointer ends up
        // in the list.
        const RValue ref = Instance_RefValue(instance->id);
        list->Add(&ref);
    }
}

// Runs a list query: the list is checked before the query (a bad index reports and leaves the result
// as it was), then the count of matches is the result.
template <typename Query>
void ListQuery(RValue* result, int32_t listIndex, float rx, float ry, bool ordered, Query&& query) {
    CDS_List* list = DsList_Get(listIndex);
    if (list == nullptr) return;
    // Matches gather in a local vector first, so ordering rearranges only this query's finds and
    // never the entries the list already held.
    std::vector<CInstance*> found;
    query(&found);
    AppendToList(list, found, rx, ry, ordered);
    // The answer counts this query's matches, not the size of the list: a list of 3 entries that
    // gains 2 answers 2, and no match answers 0.
    SetReal(result, double(found.size()));
}

// Self and other named by their ids, for the built-ins that take them; other targets as given.
int32_t SelfOrOtherAsId(int32_t target, ZKObjectBase* self, ZKObjectBase* other) {
    // The id replaces the keyword only when the object really is an instance; otherwise the
    // keyword itself is passed on for the query to deal with.
    if (target == TARGET_SELF && Instance_FromObject(self) != nullptr) return Instance_GetId(self);
    if (target == TARGET_OTHER && Instance_FromObject(other) != nullptr) return Instance_GetId(other);
    return target;
}

// The calling instance, for the built-ins that measure from it; anything else is reported.
CInstance* CallerInstance(ZKObjectBase* self) {
    // Null means the error has already been reported, so the handlers that call this simply return
    // and leave their result untouched.
    CInstance* caller = Instance_FromObject(self);
    if (caller == nullptr) Error_Report("%s", "current self is not an instance");
    return caller;
}

// ---- instance_* and position_* ----

// self and other count themselves when live; every other target is counted by the queries.
double NumberOf(int32_t target, ZKObjectBase* self, ZKObjectBase* other) {
    // These two keywords name one object at most, so the count is 1 or 0 and the general count is
    // skipped.
    if (target == TARGET_SELF || target == TARGET_OTHER)
        return Instance_IsActive(Instance_FromObject(target == TARGET_SELF ? self : other)) ? 1 : 0;
    return Instance_Number(target);
}

// Shares NumberOf with Instance_NumberDirect, so both routes to the count agree on self and other.
QN_BUILTIN_HANDLER(F_InstanceNumber) { SetReal(result, NumberOf(ReadInt32(args, 0), self, other)); }

QN_BUILTIN_HANDLER(F_InstancePosition) {
    // The null last argument asks for a single match; the list form passes a vector there to
    // collect them all.
    SetInstance(result, Instance_Position(ReadFloat(args, 0), ReadFloat(args, 1), ReadInt32(args, 2), nullptr));
}

QN_BUILTIN_HANDLER(F_InstancePositionList) {
    // The point is read once and serves both as the place tested and as the reference point for
    // ordering.
    const float x = ReadFloat(args, 0), y = ReadFloat(args, 1);
    const int32_t target = ReadInt32(args, 2);
    // Capturing by reference is fine because ListQuery runs the query before it returns, while
    // these locals still exist.
    ListQuery(result, ReadInt32(args, 3), x, y, ReadBool(args, 4),
              [&](std::vector<CInstance*>* found) { Instance_Position(x, y, target, found); });
}

QN_BUILTIN_HANDLER(F_InstanceNearest) {
    // The calling instance is not handed to this query, so the search is measured purely from the
    // point given.
    SetInstance(result, Instance_Nearest(ReadFloat(args, 0), ReadFloat(args, 1), ReadInt32(args, 2)));
}

QN_BUILTIN_HANDLER(F_InstanceFurthest) {
    SetInstance(result, Instance_Furthest(ReadFloat(args, 0), ReadFloat(args, 1), ReadInt32(args, 2)));
}

QN_BUILTIN_HANDLER(F_InstancePlace) {
    // self goes along because its own shape is what gets tried at the given position.
    SetInstance(result, Instance_Place(self, ReadFloat(args, 0), ReadFloat(args, 1), ReadInt32(args, 2), nullptr));
}

QN_BUILTIN_HANDLER(F_InstancePlaceList) {
    const float x = ReadFloat(args, 0), y = ReadFloat(args, 1);
    const int32_t target = ReadInt32(args, 2);
    // Ordering is measured from the tried position (x, y), not from where self currently stands.
    ListQuery(result, ReadInt32(args, 3), x, y, ReadBool(args, 4),
              [&](std::vector<CInstance*>* found) { Instance_Place(self, x, y, target, found); });
}

QN_BUILTIN_HANDLER(F_PositionEmpty) {
    // TARGET_ALL puts no limit on the object, and a null match is what makes the position empty,
    // hence the comparison with nullptr.
    SetTruth(result, Instance_Position(ReadFloat(args, 0), ReadFloat(args, 1), TARGET_ALL, nullptr) == nullptr);
}

QN_BUILTIN_HANDLER(F_PositionMeeting) {
    const float x = ReadFloat(args, 0), y = ReadFloat(args, 1);
    // self and other become plain ids first, since the query below receives neither object and
    // could not tell whom the keywords mean.
    const int32_t target = SelfOrOtherAsId(ReadInt32(args, 2), self, other);
    SetBool(result, Instance_PositionMeeting(x, y, target));
}

// ---- collision_* ----

struct ShapeArgs {
    // Corners are kept as the script gave them; nothing here swaps them so that x1 is the smaller.
    float x1, y1, x2, y2;
    int32_t target;
    bool precise, notme;
};
// Four coordinates, then obj, prec and notme.
ShapeArgs ReadShape(const RValue* args) {
    // The values fill the struct in declaration order, so reordering its fields would silently mix
    // them up. Slots 0 to 6 are used here, which is why the list forms built on this find the list
    // in slot 7 and the ordered flag in slot 8.
    return {ReadFloat(args, 0), ReadFloat(args, 1), ReadFloat(args, 2), ReadFloat(args, 3),
            ReadInt32(args, 4), ReadBool(args, 5),  ReadBool(args, 6)};
}
// x, y, r as the square the circle is inscribed in, then obj, prec and notme.
ShapeArgs ReadCircle(const RValue* args) {
    // A circle has three leading numbers instead of four, so every later argument sits one slot
    // lower than in ReadShape, and the list form reads its list from slot 6.
    const float x = ReadFloat(args, 0), y = ReadFloat(args, 1), r = ReadFloat(args, 2);
    // For x 10, y 20 and r 5 the square runs from (5, 15) to (15, 25).
    return {x - r, y - r, x + r, y + r, ReadInt32(args, 3), ReadBool(args, 4), ReadBool(args, 5)};
}

QN_BUILTIN_HANDLER(F_CollisionPoint) {
    SetInstance(result, Instance_CollisionPoint(self, ReadFloat(args, 0), ReadFloat(args, 1), ReadInt32(args, 2),
                                                ReadBool(args, 3), ReadBool(args, 4), nullptr));
}

QN_BUILTIN_HANDLER(F_CollisionPointList) {
    const float x = ReadFloat(args, 0), y = ReadFloat(args, 1);
    const int32_t target = ReadInt32(args, 2);
    const bool precise = ReadBool(args, 3), notme = ReadBool(args, 4);
    // The list and the ordered flag follow the arguments of the single form, in slots 5 and 6.
    ListQuery(result, ReadInt32(args, 5), x, y, ReadBool(args, 6), [&](std::vector<CInstance*>* found) {
        Instance_CollisionPoint(self, x, y, target, precise, notme, found);
    });
}

QN_BUILTIN_HANDLER(F_CollisionRectangle) {
    const ShapeArgs s = ReadShape(args);
    SetInstance(result,
                Instance_CollisionRectangle(self, s.x1, s.y1, s.x2, s.y2, s.target, s.precise, s.notme, nullptr));
}

QN_BUILTIN_HANDLER(F_CollisionRectangleList) {
    const ShapeArgs s = ReadShape(args);
    // Order is measured from the rectangle's centre, which comes out the same whichever corners
    // are given first: 10 and 30 give 20 either way.
    ListQuery(result, ReadInt32(args, 7), (s.x1 + s.x2) / 2, (s.y1 + s.y2) / 2, ReadBool(args, 8),
              [&](std::vector<CInstance*>* found) {
                  Instance_CollisionRectangle(self, s.x1, s.y1, s.x2, s.y2, s.target, s.precise, s.notme, found);
              });
}

QN_BUILTIN_HANDLER(F_CollisionCircle) {
    const ShapeArgs s = ReadCircle(args);
    // A circle is simply the ellipse that fills a square, so there is no separate circle query.
    SetInstance(result, Instance_CollisionEllipse(self, s.x1, s.y1, s.x2, s.y2, s.target, s.precise, s.notme, nullptr));
}

QN_BUILTIN_HANDLER(F_CollisionCircleList) {
    const ShapeArgs s = ReadCircle(args);
    // The centre is read again because ShapeArgs keeps only the square; taking it straight from
    // the arguments also avoids the rounding of recovering it from x - r and x + r.
    const float x = ReadFloat(args, 0), y = ReadFloat(args, 1);
    ListQuery(result, ReadInt32(args, 6), x, y, ReadBool(args, 7), [&](std::vector<CInstance*>* found) {
        Instance_CollisionEllipse(self, s.x1, s.y1, s.x2, s.y2, s.target, s.precise, s.notme, found);
    });
}

QN_BUILTIN_HANDLER(F_CollisionEllipse) {
    const ShapeArgs s = ReadShape(args);
    SetInstance(result, Instance_CollisionEllipse(self, s.x1, s.y1, s.x2, s.y2, s.target, s.precise, s.notme, nullptr));
}

QN_BUILTIN_HANDLER(F_CollisionEllipseList) {
    const ShapeArgs s = ReadShape(args);
    // The centre of the bounding rectangle is also the centre of the ellipse, so ordered matches
    // start from the middle of the shape.
    ListQuery(result, ReadInt32(args, 7), (s.x1 + s.x2) / 2, (s.y1 + s.y2) / 2, ReadBool(args, 8),
              [&](std::vector<CInstance*>* found) {
                  Instance_CollisionEllipse(self, s.x1, s.y1, s.x2, s.y2, s.target, s.precise, s.notme, found);
              });
}

QN_BUILTIN_HANDLER(F_CollisionLine) {
    const ShapeArgs s = ReadShape(args);
    SetInstance(result, Instance_CollisionLine(self, s.x1, s.y1, s.x2, s.y2, s.target, s.precise, s.notme, nullptr));
}

QN_BUILTIN_HANDLER(F_CollisionLineList) {
    const ShapeArgs s = ReadShape(args);
    // Unlike the area shapes, a line orders from its first end, so swapping the two ends can
    // reverse the order of the list.
    ListQuery(result, ReadInt32(args, 7), s.x1, s.y1, ReadBool(args, 8), [&](std::vector<CInstance*>* found) {
        Instance_CollisionLine(self, s.x1, s.y1, s.x2, s.y2, s.target, s.precise, s.notme, found);
    });
}

// ---- place_* ----

QN_BUILTIN_HANDLER(F_PlaceFree) { SetTruth(result, Instance_PlaceFree(self, ReadFloat(args, 0), ReadFloat(args, 1))); }

// The object is read only when a third argument is given; otherwise every instance counts.
QN_BUILTIN_HANDLER(F_PlaceEmpty) {
    const float x = ReadFloat(args, 0), y = ReadFloat(args, 1);
    // With two arguments slot 2 was not supplied, so the count must be checked before reading it.
    const int32_t target = argc == 3 ? ReadInt32(args, 2) : TARGET_ALL;
    SetTruth(result, Instance_PlaceEmpty(self, x, y, target));
}

QN_BUILTIN_HANDLER(F_PlaceMeeting) {
    // The 0 is stored up front so that the early return for noone still leaves a proper answer.
    SetReal(result, 0);
    const float x = ReadFloat(args, 0), y = ReadFloat(args, 1);
    const int32_t target = SelfOrOtherAsId(ReadInt32(args, 2), self, other);
    // noone can match nothing, so the query is not run at all.
    if (target == TARGET_NOONE) return;
    SetTruth(result, Instance_PlaceMeeting(self, target, x, y));
}

QN_BUILTIN_HANDLER(F_PlaceSnapped) {
    const double hsnap = ReadReal(args, 0), vsnap = ReadReal(args, 1);
    const CInstance* caller = CallerInstance(self);
    // The error is already reported; the result stays as it was rather than becoming 0.
    if (caller == nullptr) return;
    // An axis is on the grid when the position is within a thousandth of a pixel of a multiple.
    auto onGrid = [](double at, double snap) {
        // Written as a negation so that NaN is caught along with zero and negative sizes. Such an
        // axis counts as on the grid, which also keeps zero out of the division below.
        if (!(snap > 0)) return true;
        // With a snap of 16, position 48.0005 divides to just over 3, rounds to 3 and lies 0.0005
        // from 48, so it is on the grid; position 50 also rounds to 3 but lies 2 away, so it is
        // not.
        return std::fabs(at - std::nearbyint(at / snap) * snap) < 0.001;
    };
    // Both axes must pass; a size of 0 for one axis therefore tests the other alone.
    SetTruth(result, onGrid(caller->x, hsnap) && onGrid(caller->y, vsnap));
}

// ---- distances ----

void RefreshBox(CInstance* instance) {
    // The box is recomputed only when flagged stale, so this has to run before any bbox field is
    // read, or the distances would use an old position or shape.
    if ((instance->m_instanceFlags & INSTANCE_BBOX_STALE) != 0) instance->ComputeBoundingBox(true);
}

QN_BUILTIN_HANDLER(F_DistanceToPoint) {
    const double x = ReadReal(args, 0), y = ReadReal(args, 1);
    CInstance* caller = CallerInstance(self);
    if (caller == nullptr) return;
    RefreshBox(caller);
    // Gives a signed overshoot past the nearer side, and 0 from low to high inclusive. With a box
    // from 10 to 20 across and 30 to 40 down, the point (26, 22) gives 6 and -8; squaring drops
    // the sign and the distance is 10. A point inside the box gives 0.
    auto outside = [](double at, float low, float high) { return at < low ? at - low : at > high ? at - high : 0.0; };
    const double dx = outside(x, caller->bbox_left, caller->bbox_right);
    const double dy = outside(y, caller->bbox_top, caller->bbox_bottom);
    SetReal(result, std::sqrt(dx * dx + dy * dy));
}

// The gap between two spans along one axis, truncated to whole pixels; 0 when they overlap.
int32_t SpanGap(float callerMin, float callerMax, float otherMin, float otherMax) {
    // The sign tells the side: negative when the other span lies before the caller's, positive
    // when after. A caller at 30 to 40 and another at 10 to 24.5 give -5.5, which truncates toward
    // zero to -5. Spans that just touch give 0.
    float gap = 0;
    if (callerMin > otherMax)
        gap = otherMax - callerMin;
    else if (otherMin - callerMax > 0)
        gap = otherMin - callerMax;
    // Converting a float that does not fit an int32_t is undefined in C++, so infinite or huge
    // gaps become INT32_MAX instead. The float constant rounds up to 2147483648, and the strict
    // comparison keeps that value out of the cast.
    return std::isfinite(gap) && std::fabs(gap) < 2147483647.0f ? int32_t(gap) : INT32_MAX;
}

QN_BUILTIN_HANDLER(F_DistanceToObject) {
    const int32_t target = ReadInt32(args, 0);
    CInstance* caller = CallerInstance(self);
    if (caller == nullptr) return;
    // This start value is also the answer when no other instance is found, and a ceiling:
    // instances farther away than this still give 1000000.
    float nearest = 1000000.0f;
    InstanceIterator it;
    InstanceIterator_Begin(&it, target, self, other);
    // The step sits in the loop header so that the continue below still advances the iterator.
    for (ZKObjectBase* o; (o = InstanceIterator_Get(&it)) != nullptr; InstanceIterator_Next(&it)) {
        CInstance* q = Instance_FromObject(o);
        // The caller skips itself, so asking for its own object finds the nearest other one
        // instead of always answering 0.
        if (q == caller || !Instance_IsActive(q)) continue;
        // After the first pass this is normally just a flag test, and a caller with no candidates
        // never has its box computed here.
        RefreshBox(caller);
        RefreshBox(q);
        // Each axis is truncated before the two are combined: gaps of 3.9 and 4.9 become 3 and 4
        // and give 5, not about 6.26. Switching to untruncated gaps would change the distances
        // scripts see.
        const float gx = float(SpanGap(caller->bbox_left, caller->bbox_right, q->bbox_left, q->bbox_right));
        const float gy = float(SpanGap(caller->bbox_top, caller->bbox_bottom, q->bbox_top, q->bbox_bottom));
        // Even a gap of INT32_MAX on both axes squares to a value a float can hold, and the
        // distance is then too large to replace the starting value.
        const float d = std::sqrt(gx * gx + gy * gy);
        if (d < nearest) nearest = d;
    }
    SetReal(result, nearest);
}

// ---- plain geometry (single precision) ----

bool Geometry_PointInRectangle(float px, float py, float x1, float y1, float x2, float y2) {
    // All four edges count as inside. The corners are not sorted, so x1 must not exceed x2 nor y1
    // exceed y2 for any point to match.
    return x1 <= px && px <= x2 && y1 <= py && py <= y2;
}

// Barycentric: the edges meeting at the first vertex count as inside, the edge between the second
// and third vertices as outside; a degenerate triangle holds nothing.
bool Geometry_PointInTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3) {
    // Everything is taken relative to the first vertex: a and b are the edges to the second and
    // third vertices, q the vector to the point. The code solves q = u * a + v * b using dot
    // products.
    const float ax = x2 - x1, ay = y2 - y1, bx = x3 - x1, by = y3 - y1, qx = px - x1, qy = py - y1;
    const float aa = ax * ax + ay * ay, ab = ax * bx + ay * by, bb = bx * bx + by * by;
    const float ap = ax * qx + ay * qy, bp = bx * qx + by * qy;
    const float det = aa * bb - ab * ab;
    // The determinant is 0 when the vertices lie on one line, and this test keeps the division
    // below from dividing by zero.
    if (det == 0) return false;
    const float inv = 1.0f / det;
    // v is the share along the edge to the third vertex. For (0, 0), (10, 0), (0, 10) and the
    // point (2, 3), aa and bb are 100, ab is 0, ap is 20 and bp is 30, so v is 0.3 and u is 0.2:
    // inside.
    const float v = (aa * bp - ab * ap) * inv;
    if (v < 0) return false;
    const float u = (bb * ap - ab * bp) * inv;
    // The strict comparison is what leaves out the far edge: in the same triangle (5, 5) gives u
    // and v of 0.5, a sum of exactly 1, and is outside.
    return u >= 0 && u + v < 1;
}

// The rim counts as inside: an offset of (3, 4) with radius 5 is a hit. A radius of 0 matches only
// the centre, and a negative one matches nothing.
bool Geometry_PointInCircle(float px, float py, float cx, float cy, float r) {
    const float dx = px - cx, dy = py - cy;
    const float squared = dx * dx + dy * dy;
    // The root is taken in double and narrowed back to float before the comparison, so a point on
    // the rim is judged at the same precision as r.
    return float(std::sqrt(double(squared))) <= r;
}

// 0 apart, 1 the source wholly inside, 2 overlapping.
int32_t Geometry_RectangleInRectangle(float sx1, float sy1, float sx2, float sy2, float dx1, float dy1, float dx2,
                                      float dy2) {
    // Both rectangles are put in order first, so scripts may pass either pair of opposite corners.
    const float sl = std::min(sx1, sx2), sr = std::max(sx1, sx2), st = std::min(sy1, sy2), sb = std::max(sy1, sy2);
    const float dl = std::min(dx1, dx2), dr = std::max(dx1, dx2), dt = std::min(dy1, dy2), db = std::max(dy1, dy2);
    auto inS = [&](float x, float y) { return sl <= x && x <= sr && st <= y && y <= sb; };
    auto inD = [&](float x, float y) { return dl <= x && x <= dr && dt <= y && y <= db; };
    const int32_t corners = int32_t(inD(sl, st)) + inD(sr, st) + inD(sr, sb) + inD(sl, sb);
    // Edges are inclusive, so two identical rectangles answer 1.
    if (corners == 4) return 1;
    if (corners > 0) return 2;
    // Reached only when no source corner is inside the destination. A destination lying wholly
    // within the source is caught here and answers 2, so the result is not symmetric: 1 is kept
    // for the source being inside.
    if (inS(dl, dt) || inS(dr, dt) || inS(dr, db) || inS(dl, db)) return 2;
    // Two rectangles crossing like a plus sign hold none of each other's corners.
    const float crossing[8][2] = {{dl, st}, {dr, st}, {dr, sb}, {dl, sb}, {sl, dt}, {sr, dt}, {sr, db}, {sl, db}};
    // These are the points where the side lines of one rectangle meet those of the other; one
    // lying in both proves an overlap. A source of (0, 4) to (10, 6) and a destination of (4, 0)
    // to (6, 10) share (4, 4).
    for (const auto& p : crossing)
        if (inS(p[0], p[1]) && inD(p[0], p[1])) return 2;
    return 0;
}

// Counts the rectangle's corners inside the triangle, then falls back on separating axes when
// there are none. The corners can be given in either order, because only the set of four matters.
int32_t Geometry_RectangleInTriangle(float sx1, float sy1, float sx2, float sy2, float x1, float y1, float x2,
                                     float y2, float x3, float y3) {
    const float corners[4][2] = {{sx1, sy1}, {sx2, sy1}, {sx2, sy2}, {sx1, sy2}};
    int32_t inside = 0;
    // This inherits the edge rule of the point test: a corner lying on the edge between the second
    // and third vertices is not counted, which turns an otherwise full fit into 2.
    for (const auto& c : corners) inside += Geometry_PointInTriangle(c[0], c[1], x1, y1, x2, y2, x3, y3) ? 1 : 0;
    if (inside == 4) return 1;
    if (inside > 0) return 2;
    // Separating axes: the two box axes and the triangle's edge normals; touching separates.
    const float vertices[3][2] = {{x1, y1}, {x2, y2}, {x3, y3}};
    // The normals are not scaled to unit length; that does no harm because both shapes are
    // projected on the same axis and only compared with each other. These five directions suffice
    // since both shapes are convex and the box's opposite sides share a normal.
    const float axes[5][2] = {{0, 1}, {1, 0}, {y1 - y2, x2 - x1}, {y2 - y3, x3 - x2}, {y3 - y1, x1 - x3}};
    for (const auto& axis : axes) {
        auto project = [&](const float(&p)[2]) { return p[0] * axis[0] + p[1] * axis[1]; };
        float tMin = project(vertices[0]), tMax = tMin;
        for (const auto& v : vertices) tMin = std::min(tMin, project(v)), tMax = std::max(tMax, project(v));
        float rMin = project(corners[0]), rMax = rMin;
        for (const auto& c : corners) rMin = std::min(rMin, project(c)), rMax = std::max(rMax, project(c));
        // One axis with a gap proves the shapes apart. Spans of 0 to 4 and 4 to 9 fail the strict
        // test, so contact alone answers 0, unlike the rectangle test above. Two equal vertices
        // give a zero axis on which everything projects to 0, so that case answers 0 too.
        if (!(tMin < rMax) || !(rMin < tMax)) return 0;
    }
    // No axis separates the shapes, so they overlap with no corner inside, as when the triangle
    // lies within the rectangle or pokes through one side.
    return 2;
}

int32_t Geometry_RectangleInCircle(float sx1, float sy1, float sx2, float sy2, float cx, float cy, float r) {
    const float r2 = r * r;
    // Clamping the centre to the rectangle gives its closest point, provided sx1 is at most sx2
    // and sy1 at most sy2. For a box from (0, 0) to (10, 10) and a centre of (13, 4) that is (10,
    // 4), at squared distance 9.
    const float nx = std::min(sx2, std::max(sx1, cx)), ny = std::min(sy2, std::max(sy1, cy));
    auto squared = [&](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy); };
    // Contact counts as overlap: in that example a radius of 3 gives 9 against 9, which is not
    // apart.
    if (squared(nx, ny) > r2) return 0;
    // A circle is convex, so four corners within it mean the whole rectangle is; the corners may
    // lie on the rim.
    const bool whole = squared(sx1, sy1) <= r2 && squared(sx2, sy1) <= r2 && squared(sx2, sy2) <= r2 &&
                       squared(sx1, sy2) <= r2;
    return whole ? 1 : 2;
}

// The built-in over a geometry test of N single-precision arguments.
template <int N, auto TEST>
QN_BUILTIN_HANDLER(F_Geometry) {
    // N fixes both the buffer size and how many arguments are read, so it must equal the number of
    // parameters of TEST; a mismatch fails to compile.
    float v[N];
    for (int i = 0; i < N; ++i) v[i] = ReadFloat(args, i);
    // The index sequence spreads the array into separate arguments, v[0] to v[N - 1]. The cast to
    // double lets one handler serve tests that return bool and tests that return 0, 1 or 2.
    auto call = [&]<size_t... I>(std::index_sequence<I...>) { return double(TEST(v[I]...)); };
    SetReal(result, call(std::make_index_sequence<N>()));
}

// The number in each row equals the count of required arguments in its signature text, so
// place_empty has 2 despite its optional third. Keep it in step with the slots the handler reads;
// the geometry rows state it twice, once for the row and once for the template.
constexpr BuiltinRow COLLISION_ROWS[] = {
    Guarded<1, F_InstanceNumber>("instance_number", "object -> real", "how many instances of an object exist"),
    Guarded<3, F_InstancePosition>("instance_position", "x, y, object -> ref|real",
        "an instance of the object whose shape covers the point, or noone"),
    Guarded<5, F_InstancePositionList>("instance_position_list", "x, y, object, list, ordered -> real",
        "adds the instances whose shape covers the point to a list; answers how many"),
    Guarded<3, F_InstanceNearest>("instance_nearest", "x, y, object -> ref|real",
        "the instance of the object nearest the point, or noone"),
    Guarded<3, F_InstanceFurthest>("instance_furthest", "x, y, object -> ref|real",
        "the instance of the object furthest from the point, or noone"),
    Guarded<3, F_InstancePlace>("instance_place", "x, y, object -> ref|real",
        "an instance of the object self would touch standing at (x, y), or noone"),
    Guarded<5, F_InstancePlaceList>("instance_place_list", "x, y, object, list, ordered -> real",
        "adds the instances self would touch at (x, y) to a list; answers how many"),
    Guarded<2, F_PositionEmpty>("position_empty", "x, y -> real",
        "1 when no instance's shape covers the point, else 0"),
    Guarded<3, F_PositionMeeting>("position_meeting", "x, y, object -> bool",
        "true when an instance of the object covers the point"),
    Guarded<5, F_CollisionPoint>("collision_point", "x, y, object, precise, not_me -> ref|real",
        "an instance of the object that covers the point, or noone"),
    Guarded<7, F_CollisionPointList>("collision_point_list", "x, y, object, precise, not_me, list, ordered -> real",
        "adds the instances covering the point to a list; answers how many"),
    Guarded<7, F_CollisionRectangle>("collision_rectangle", "x1, y1, x2, y2, object, precise, not_me -> ref|real",
        "an instance of the object touching the rectangle, or noone"),
    Guarded<9, F_CollisionRectangleList>("collision_rectangle_list", "x1, y1, x2, y2, object, precise, not_me, list, ordered -> real",
        "adds the instances touching the rectangle to a list; answers how many"),
    Guarded<6, F_CollisionCircle>("collision_circle", "x, y, radius, object, precise, not_me -> ref|real",
        "an instance of the object touching the circle, or noone"),
    Guarded<8, F_CollisionCircleList>("collision_circle_list", "x, y, radius, object, precise, not_me, list, ordered -> real",
        "adds the instances touching the circle to a list; answers how many"),
    Guarded<7, F_CollisionEllipse>("collision_ellipse", "x1, y1, x2, y2, object, precise, not_me -> ref|real",
        "an instance of the object touching the ellipse in the rectangle, or noone"),
    Guarded<9, F_CollisionEllipseList>("collision_ellipse_list", "x1, y1, x2, y2, object, precise, not_me, list, ordered -> real",
        "adds the instances touching the ellipse to a list; answers how many"),
    Guarded<7, F_CollisionLine>("collision_line", "x1, y1, x2, y2, object, precise, not_me -> ref|real",
        "an instance of the object the line crosses, or noone"),
    Guarded<9, F_CollisionLineList>("collision_line_list", "x1, y1, x2, y2, object, precise, not_me, list, ordered -> real",
        "adds the instances the line crosses to a list; answers how many"),
    Guarded<2, F_PlaceFree>("place_free", "x, y -> real",
        "1 when self standing at (x, y) touches no solid instance, else 0"),
    Guarded<2, F_PlaceEmpty>("place_empty", "x, y, [object] -> real",
        "1 when self standing at (x, y) touches no instance (of the object), else 0"),
    Guarded<3, F_PlaceMeeting>("place_meeting", "x, y, object -> real",
        "1 when self standing at (x, y) touches an instance of the object, else 0"),
    Guarded<2, F_PlaceSnapped>("place_snapped", "hsnap, vsnap -> real",
        "1 when self stands on the grid of those cell sizes, else 0"),
    Guarded<2, F_DistanceToPoint>("distance_to_point", "x, y -> real", "the distance from self's box to the point"),
    Guarded<1, F_DistanceToObject>("distance_to_object", "object -> real",
        "the distance from self's box to the nearest instance's box of the object"),
    Guarded<6, F_Geometry<6, Geometry_PointInRectangle>>("point_in_rectangle", "px, py, x1, y1, x2, y2 -> real",
        "1 when the point is in the rectangle, else 0"),
    Guarded<8, F_Geometry<8, Geometry_PointInTriangle>>("point_in_triangle", "px, py, x1, y1, x2, y2, x3, y3 -> real",
        "1 when the point is in the triangle, else 0"),
    Guarded<5, F_Geometry<5, Geometry_PointInCircle>>("point_in_circle", "px, py, cx, cy, radius -> real",
        "1 when the point is in the circle, else 0"),
    Guarded<8, F_Geometry<8, Geometry_RectangleInRectangle>>("rectangle_in_rectangle", "sx1, sy1, sx2, sy2, x1, y1, x2, y2 -> real",
        "0 apart, 1 when the first rectangle is inside the second, 2 when they overlap"),
    Guarded<10, F_Geometry<10, Geometry_RectangleInTriangle>>("rectangle_in_triangle", "sx1, sy1, sx2, sy2, x1, y1, x2, y2, x3, y3 -> real",
        "0 apart, 1 when the rectangle is inside the triangle, 2 when they overlap"),
    Guarded<7, F_Geometry<7, Geometry_RectangleInCircle>>("rectangle_in_circle", "sx1, sy1, sx2, sy2, cx, cy, radius -> real",
        "0 apart, 1 when the rectangle is inside the circle, 2 when they overlap"),
};

}  // namespace

// The handlers and the table sit in an unnamed namespace, so other source files cannot name them
// and scripts reach them through this registration.
void Collision_RegisterBuiltins() { RegisterBuiltins(COLLISION_ROWS); }

// Gives C++ callers the count as a plain double, with no result slot or argument array; id points
// to the single value naming the target.
double Instance_NumberDirect(ZKObjectBase* self, ZKObjectBase* other, const RValue* id) {
    return NumberOf(RValue_ToInt32(id), self, other);
}
