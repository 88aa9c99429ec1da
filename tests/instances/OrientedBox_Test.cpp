/*
 * Tests rotated-box overlap against boxes, ellipses, lines and points, partly with hand-computed
 * answers and partly against a brute-force reference. An Other holds the second shape; Tested
 * passes it to the function under test, while RefBox and RefOther turn the same floats into
 * reference shapes. AgreesWithReference joins the two paths and reports cases too close to call,
 * so that the table can reject them and the random sweep can skip them. The rule checked
 * throughout is that shapes overlap only when they share more than a boundary.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include "runner/instances/collision/OrientedBox.h"
#include "tests/instances/OrientedBox_Reference.h"

namespace {

namespace ref = orientedbox_reference;

// Margin within which the brute-force reference does not call a case (pixels).
constexpr double kMargin = 0.05;

// A box centred at (cx, cy) with half sizes hw, hh, turned by angle degrees.
OrientedBox Box(float cx, float cy, float hw, float hh, float angle = 0) {
    // Placement puts the pivot at the position less one half, so adding the half here cancels it
    // and the symmetric extents land centred on (cx, cy). Box(8, 0, 5, 5), for example, spans x 3
    // to 13 and y -5 to 5.
    return OrientedBox_FromExtents({-hw, -hh, hw, hh}, angle, cx + 0.5f, cy + 0.5f);
}

// The box from (0, 0) to (10, 10) exactly, as an unturned 10x10 mask at (0.5, 0.5) gives it.
OrientedBox Square10() { return OrientedBox_FromRect({0, 0, 9, 9, 0, 0}, 1, 1, 0, 0.5f, 0.5f); }

// The second shape of a case.
struct Other {
    // The order matters: Describe indexes its names by these values, and the random sweep counts
    // from Box up to Point.
    enum Kind { Box, Ellipse, Line, Point } kind;
    // Meaningful only when kind is Box; the other builders leave it empty.
    OrientedBox box;
    float v[4];  // ellipse cx, cy, rx, ry; line x1, y1, x2, y2; point x, y
};

Other WithBox(OrientedBox b) { return {Other::Box, b, {}}; }
Other WithEllipse(float cx, float cy, float rx, float ry) { return {Other::Ellipse, {}, {cx, cy, rx, ry}}; }
Other WithLine(float x1, float y1, float x2, float y2) { return {Other::Line, {}, {x1, y1, x2, y2}}; }
// The two spare values are zeros, so Describe prints a point as four numbers, the last two being
// 0.
Other WithPoint(float x, float y) { return {Other::Point, {}, {x, y, 0, 0}}; }

// The box under test is the first argument in every case, so a check of the opposite order has to
// swap the boxes itself.
bool Tested(const OrientedBox& box, const Other& o) {
    switch (o.kind) {
    case Other::Box: return OrientedBox_Intersects(box, o.box);
    case Other::Ellipse: return OrientedBox_IntersectsEllipse(box, o.v[0], o.v[1], o.v[2], o.v[3]);
    case Other::Line: return OrientedBox_IntersectsLine(box, o.v[0], o.v[1], o.v[2], o.v[3]);
    case Other::Point: return OrientedBox_ContainsPoint(box, o.v[0], o.v[1]);
    }
    return false;
}

// Copies the finished corners, widened to double without loss, so the reference judges the very
// box the tested function received, rounding included. It therefore cannot notice a wrongly built
// box; the OrientedBoxCorners tests cover the construction.
ref::Shape RefBox(const OrientedBox& b) {
    ref::Shape s{ref::Shape::Box, {}};
    for (int i = 0; i < 4; ++i) s.p[i] = {b.corner[i].x, b.corner[i].y};
    return s;
}

ref::Shape RefOther(const Other& o) {
    switch (o.kind) {
    case Other::Box: return RefBox(o.box);
    // The reference needs positive radii because it grows them by adding the margin: a radius of
    // -3 grown by 0.05 would become -2.95, which is a smaller ellipse.
    case Other::Ellipse: return {ref::Shape::Ellipse, {{o.v[0], o.v[1]}}, std::fabs(o.v[2]), std::fabs(o.v[3])};
    case Other::Line: return {ref::Shape::Segment, {{o.v[0], o.v[1]}, {o.v[2], o.v[3]}}};
    case Other::Point: return {ref::Shape::Point, {{o.v[0], o.v[1]}}};
    }
    return {};
}

std::string Describe(const OrientedBox& box, const Other& o) {
    std::ostringstream out;
    // Nine significant digits are enough to restore a float exactly, so a failing case can be
    // rebuilt from its message.
    out.precision(9);
    auto corners = [&](const OrientedBox& b) {
        for (const OrientedBox_Point& c : b.corner) out << " (" << c.x << ", " << c.y << ")";
    };
    out << "box";
    corners(box);
    static const char* const kNames[] = {"box", "ellipse", "line", "point"};
    out << " against " << kNames[o.kind];
    if (o.kind == Other::Box)
        corners(o.box);
    else
        for (float v : o.v) out << ' ' << v;
    return out.str();
}

TEST(OrientedBoxCorners, UnturnedUnitScaleIsTheMaskShiftedByPositionLessOriginAndHalf) {
    // Columns 2..17, rows 3..21, origin (8, 9), at (100, 50).
    OrientedBox b = OrientedBox_FromRect({2, 3, 17, 21, 8, 9}, 1, 1, 0, 100, 50);
    // Left is 100 - 0.5 + (2 - 8) = 93.5. Right is 99.5 + (17 + 1 - 8) = 109.5, the 1 being there
    // because column 17 is included. Top and bottom follow in the same way from 49.5. All are
    // halves that a float holds exactly, so the comparison needs no tolerance.
    const OrientedBox_Point want[4] = {{93.5f, 43.5f}, {109.5f, 43.5f}, {109.5f, 62.5f}, {93.5f, 62.5f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(b.corner[i].x, want[i].x) << i;
        EXPECT_EQ(b.corner[i].y, want[i].y) << i;
    }
    // A mask given with its edges swapped is the same rectangle.
    OrientedBox swapped = OrientedBox_FromRect({17, 21, 2, 3, 8, 9}, 1, 1, 0, 100, 50);
    // The extra pixel has to go on the larger edge. Adding it before putting the edges in order
    // would give 17 and 3, a span of 14 instead of 16.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(swapped.corner[i].x, want[i].x) << i;
        EXPECT_EQ(swapped.corner[i].y, want[i].y) << i;
    }
}

TEST(OrientedBoxCorners, FollowScaleMirrorAndAngle) {
    // Mask columns 0..9, rows 0..19, origin (0, 0), placed so that (x - 0.5, y - 0.5) = (10, 20).
    const OrientedBox_MaskRect mask{0, 0, 9, 19, 0, 0};
    // The mask is 10 wide and 20 high. Corners keep their mask order rather than being sorted:
    // mirroring leaves corner 0 at x 10 and sends corner 1 to x 0, which reverses the winding.
    // With y pointing down, an eighth turn moves the offset (10, 0) to about (7.07, -7.07) and (0,
    // 20) to about (14.14, 14.14); corner 2 is the sum of both.
    struct Row {
        const char* name;
        float xscale, yscale, angle;
        OrientedBox_Point want[4];
    } rows[] = {
        {"scaled", 2, 0.5f, 0, {{10, 20}, {30, 20}, {30, 30}, {10, 30}}},
        {"mirrored", -1, 1, 0, {{10, 20}, {0, 20}, {0, 40}, {10, 40}}},
        // Counter-clockwise on screen: the right side ends up on top.
        {"quarter turn", 1, 1, 90, {{10, 20}, {10, 10}, {30, 10}, {30, 20}}},
        {"half turn", 1, 1, 180, {{10, 20}, {0, 20}, {0, 0}, {10, 0}}},
        {"eighth turn", 1, 1, 45, {{10, 20}, {17.0710678f, 12.9289322f}, {31.2132034f, 27.0710678f},
                                   {24.1421356f, 34.1421356f}}},
    };
    for (const Row& r : rows) {
        OrientedBox b = OrientedBox_FromRect(mask, r.xscale, r.yscale, r.angle, 10.5f, 20.5f);
        for (int i = 0; i < 4; ++i) {
            // Turned corners go through rounded sines and cosines, hence the tolerance.
            EXPECT_NEAR(b.corner[i].x, r.want[i].x, 1e-4) << r.name << " corner " << i;
            EXPECT_NEAR(b.corner[i].y, r.want[i].y, 1e-4) << r.name << " corner " << i;
        }
        // Sprites whose mask gives scaled extents itself go through the same turn.
        OrientedBox direct =
            OrientedBox_FromExtents(OrientedBox_ScaleMask(mask, r.xscale, r.yscale), r.angle, 10.5f, 20.5f);
        // Both routes must give identical floats, so this comparison is exact where the one above
        // is not.
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(direct.corner[i].x, b.corner[i].x) << r.name;
            EXPECT_EQ(direct.corner[i].y, b.corner[i].y) << r.name;
        }
    }
}

TEST(OrientedBoxIntersects, BoxesSharingOnlyAnEdgeOrCornerDoNotIntersect) {
    // 16x16 masks with the origin at the top-left, as instances placed on a 16-pixel grid.
    auto at = [](float x, float y) { return OrientedBox_FromRect({0, 0, 15, 15, 0, 0}, 1, 1, 0, x, y); };
    // The box at 0 spans -0.5 to 15.5 and the one at 16 starts at 15.5. A float holds these values
    // exactly, so the edges truly coincide.
    EXPECT_FALSE(OrientedBox_Intersects(at(0, 0), at(16, 0)));
    EXPECT_FALSE(OrientedBox_Intersects(at(0, 0), at(0, -16)));
    EXPECT_FALSE(OrientedBox_Intersects(at(0, 0), at(16, 16)));
    // The shared edge is only partly common here: the rows are -0.5 to 15.5 against 7.5 to 23.5.
    EXPECT_FALSE(OrientedBox_Intersects(at(0, 0), at(-16, 8)));
    // Moving the neighbour to 15.75 starts it at 15.25, an overlap of a quarter pixel.
    EXPECT_TRUE(OrientedBox_Intersects(at(0, 0), at(15.75f, 0)));
    EXPECT_TRUE(OrientedBox_Intersects(at(0, 0), at(15.75f, 15.75f)));
    // All edges coincide here too, but the insides are the same, so this is an overlap and not a
    // touch.
    EXPECT_TRUE(OrientedBox_Intersects(at(0, 0), at(0, 0)));
}

TEST(OrientedBoxContainsPoint, PointOnAnEdgeOrCornerIsNotInside) {
    const OrientedBox b = Square10();
    const struct {
        float x, y;
        bool inside;
    } rows[] = {
        {5, 0, false}, {10, 5, false}, {5, 10, false}, {0, 5, false}, {0, 0, false}, {10, 10, false},
        {5, 5, true},  {0.001f, 5, true}, {9.999f, 9.999f, true}, {10.001f, 5, false}, {-3, 5, false},
    };
    for (const auto& r : rows) EXPECT_EQ(OrientedBox_ContainsPoint(b, r.x, r.y), r.inside) << r.x << ", " << r.y;
}

// Distance from q to the box, 0 when strictly inside.
double DistanceToBox(const OrientedBox& b, double qx, double qy) {
    ref::Shape s = RefBox(b);
    // A point on the boundary is not strictly inside, yet the edge loop also gives it 0.
    if (ref::StrictlyInside(s, {qx, qy})) return 0;
    double best = INFINITY;
    for (int i = 0; i < 4; ++i) {
        ref::P a = s.p[i], e = s.p[(i + 1) % 4];
        double dx = e.x - a.x, dy = e.y - a.y;
        // Projects q onto the edge and clamps to its ends, so beyond a corner the distance is to
        // the corner itself. For the box 0 to 10 and q (13, 14), the right edge gives 1.4, clamped
        // to 1, and the distance from (10, 10) is 5. The division requires every side to have some
        // length.
        double t = std::clamp(((qx - a.x) * dx + (qy - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        best = std::min(best, std::hypot(a.x + t * dx - qx, a.y + t * dy - qy));
    }
    return best;
}

TEST(OrientedBoxIntersectsEllipse, EqualRadiiBehaveAsACircle) {
    // Circles all round turned boxes, against the exact distance to the box; includes centres off
    // the corners, where the box's own axes alone would report overlap.
    int checked = 0, overlapping = 0;
    for (float angle : {0.0f, 20.0f, 45.0f, 110.0f}) {
        const OrientedBox b = Box(0, 0, 6, 3, angle);
        // The 36 steps of 0.1745 radians, about ten degrees each, go once round the box.
        for (int i = 0; i < 36; ++i)
            for (float dist : {4.0f, 6.5f, 8.0f, 11.0f}) {
                // With half sizes 6 and 3, a centre 4 away lies inside the box along its long axis
                // but 1 outside it across the short one, so each ring mixes different situations.
                const float cx = dist * std::cos(i * 0.1745f), cy = dist * std::sin(i * 0.1745f);
                const double d = DistanceToBox(b, cx, cy);
                for (float r : {0.5f, 1.5f, 3.0f, 5.0f}) {
                    // This close to touching, float rounding in the tested function could tip the
                    // answer either way.
                    if (std::fabs(d - r) < 1e-4) continue;
                    const bool want = d < r;
                    EXPECT_EQ(OrientedBox_IntersectsEllipse(b, cx, cy, r, r), want) << Describe(b, WithEllipse(cx, cy, r, r));
                    // The sign of a radius must not change the result.
                    EXPECT_EQ(OrientedBox_IntersectsEllipse(b, cx, cy, -r, r), want) << "negative x radius";
                    ++checked;
                    overlapping += want;
                }
            }
    }
    // Guards the choice of distances and radii: if nearly every circle hit or missed, agreement
    // would show little.
    EXPECT_GT(overlapping, checked / 5);
    EXPECT_LT(overlapping, checked * 4 / 5);
}

// A circle of radius 4.5 reaches past both edge lines, so the box's own axes find no gap. Only the
// direction from the corner to the centre separates the two.
TEST(OrientedBoxIntersectsEllipse, OffACornerAlongTheDiagonalIsApart) {
    const OrientedBox b = Square10();
    // (13, 14) is 5 from the corner (10, 10) and 3 and 4 from the two edge lines.
    EXPECT_FALSE(OrientedBox_IntersectsEllipse(b, 13, 14, 4.5f, 4.5f));
    EXPECT_FALSE(OrientedBox_IntersectsEllipse(b, 13, 14, 4.999f, 4.999f));
    EXPECT_TRUE(OrientedBox_IntersectsEllipse(b, 13, 14, 5.001f, 5.001f));
    // Squeezed by 1/2 along x, the ellipse is the same circle in the squeezed picture.
    EXPECT_FALSE(OrientedBox_IntersectsEllipse(b, 16, 14, 9.998f, 4.999f));
    // Halving x puts the centre at 8 and the corner at 5, so the offsets are 3 and 4 and the
    // distance is 5 again, against a radius of 5.001.
    EXPECT_TRUE(OrientedBox_IntersectsEllipse(b, 16, 14, 10.002f, 5.001f));
}

TEST(OrientedBoxIntersectsEllipse, TouchingAnEdgeIsApart) {
    const OrientedBox b = Square10();
    // The circle's leftmost point is 13 - 3 = 10, exactly on the edge. The next two cases touch at
    // y 0 and x 10 in the same way.
    EXPECT_FALSE(OrientedBox_IntersectsEllipse(b, 13, 5, 3, 3));
    EXPECT_FALSE(OrientedBox_IntersectsEllipse(b, 5, -2, 3, 2));
    EXPECT_FALSE(OrientedBox_IntersectsEllipse(b, 14, 5, 4, 2));
    EXPECT_TRUE(OrientedBox_IntersectsEllipse(b, 14, 5, 4.01f, 2));
}

TEST(OrientedBoxIntersectsEllipse, FlatEllipseIsItsSegmentAndZeroRadiiAPoint) {
    const OrientedBox b = Square10();
    const struct {
        float cx, cy, rx, ry;
        bool want;
    } rows[] = {
        {5, 14, 0, 5, true},    // reaches down to y 9
        {5, 16, 0, 5, false},   // stops at y 11
        {5, 15, 0, 5, false},   // ends on the edge
        {15, 5, 0, 20, false},  // passes beside
        {-4, 5, 5, 0, true},    // reaches in to x 1
        {-4, 5, 4, 0, false},   // ends on the edge
        {5, 0, 20, 0, false},   // lies along the edge
        {5, 5, 0, 0, true},     // a point inside
        {10, 5, 0, 0, false},   // a point on the edge
        {12, 5, -0.0f, 0, false},
    };
    // A zero radius cannot be used as a divisor to turn the ellipse into a circle, so these rows
    // need an answer by another route. Negative zero compares equal to zero, so the last row is a
    // point too, 2 beyond the edge.
    for (const auto& r : rows) {
        EXPECT_EQ(OrientedBox_IntersectsEllipse(b, r.cx, r.cy, r.rx, r.ry), r.want)
            << r.cx << ", " << r.cy << " radii " << r.rx << ", " << r.ry;
    }
}

TEST(OrientedBoxIntersectsLine, TouchingIsApartAndAZeroLengthLineIsAPoint) {
    const OrientedBox b = Square10();
    EXPECT_FALSE(OrientedBox_IntersectsLine(b, -5, 0, 15, 0));   // along an edge
    EXPECT_FALSE(OrientedBox_IntersectsLine(b, 5, -5, 5, 0));    // ends on an edge
    EXPECT_FALSE(OrientedBox_IntersectsLine(b, -5, 5, 5, -5));   // through a corner only
    EXPECT_TRUE(OrientedBox_IntersectsLine(b, 5, -5, 5, 0.01f));
    EXPECT_TRUE(OrientedBox_IntersectsLine(b, 2, 2, 3, 3));      // wholly inside
    // Neither end is inside, so checking the ends alone would miss this one.
    EXPECT_TRUE(OrientedBox_IntersectsLine(b, -5, -5, 15, 15));  // across, no end inside

    // With equal ends the line has no direction to take a separating axis from. The three cases
    // are a point inside, on the edge and outside.
    EXPECT_TRUE(OrientedBox_IntersectsLine(b, 5, 5, 5, 5));
    EXPECT_FALSE(OrientedBox_IntersectsLine(b, 10, 5, 10, 5));
    EXPECT_FALSE(OrientedBox_IntersectsLine(b, 12, 5, 12, 5));
}

TEST(OrientedBox, CollapsedBoxActsAsItsSegmentOrPoint) {
    // Zero x scale: the segment x = 0, y 0..10. Both scales zero: the point (0, 0).
    const OrientedBox seg = OrientedBox_FromRect({0, 0, 9, 9, 0, 0}, 0, 1, 30, 0.5f, 0.5f);
    const OrientedBox dot = OrientedBox_FromRect({0, 0, 9, 9, 0, 0}, 0, 0, 30, 0.5f, 0.5f);
    // The same segment without the turn. The 30 degree one pivots about (0, 0), which puts its far
    // end near (5, 8.66).
    const OrientedBox upright = OrientedBox_FromRect({0, 0, 9, 9, 0, 0}, 0, 1, 0, 0.5f, 0.5f);

    EXPECT_TRUE(OrientedBox_Intersects(upright, Box(0, 5, 2, 2)));
    // A collapsed box has to work as either argument.
    EXPECT_TRUE(OrientedBox_Intersects(Box(0, 5, 2, 2), upright));
    EXPECT_FALSE(OrientedBox_Intersects(upright, Box(5, 5, 2, 2)));
    EXPECT_FALSE(OrientedBox_Intersects(upright, Box(2, 5, 2, 2)));  // touches the side
    EXPECT_TRUE(OrientedBox_Intersects(seg, Box(0, 0, 1, 1)));
    EXPECT_TRUE(OrientedBox_Intersects(dot, Box(0, 0, 1, 1)));
    EXPECT_FALSE(OrientedBox_Intersects(dot, Box(3, 0, 1, 1)));
    // Two points share no inside, even at the same place.
    EXPECT_FALSE(OrientedBox_Intersects(dot, dot));

    EXPECT_TRUE(OrientedBox_IntersectsEllipse(upright, 0, 5, 1, 2));
    EXPECT_FALSE(OrientedBox_IntersectsEllipse(upright, 3, 5, 1, 2));
    EXPECT_TRUE(OrientedBox_IntersectsEllipse(dot, 0.5f, 0, 1, 1));
    EXPECT_FALSE(OrientedBox_IntersectsEllipse(dot, 2, 0, 1, 1));
    EXPECT_TRUE(OrientedBox_IntersectsLine(upright, -1, 5, 1, 5));
    // The segment ends at y 10, so a line crossing its extension at y 12 misses it.
    EXPECT_FALSE(OrientedBox_IntersectsLine(upright, -1, 12, 1, 12));

    // A collapsed box has no inside, so it contains nothing, not even points lying on it: (0, 0)
    // is on all three and (0, 5) is on the upright one.
    for (const OrientedBox& b : {seg, dot, upright}) {
        EXPECT_FALSE(OrientedBox_ContainsPoint(b, 0, 0));
        EXPECT_FALSE(OrientedBox_ContainsPoint(b, 0, 5));
    }
}

TEST(OrientedBox, NonFiniteInputOverlapsNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const OrientedBox b = Square10();
    const OrientedBox lost = OrientedBox_FromRect({0, 0, 9, 9, 0, 0}, 1, 1, 0, nan, 5);
    const OrientedBox huge = OrientedBox_FromRect({0, 0, 9, 9, 0, 0}, inf, 1, 0, 5, 5);
    // Comparisons with NaN are false, so code that reports a gap only when a comparison succeeds
    // would find none and answer overlap. Several shapes below are centred or start at (5, 5),
    // well inside the square, so finite values there would overlap.
    EXPECT_FALSE(OrientedBox_Intersects(b, lost));
    EXPECT_FALSE(OrientedBox_Intersects(huge, b));
    EXPECT_FALSE(OrientedBox_IntersectsEllipse(b, nan, 5, 1, 1));
    EXPECT_FALSE(OrientedBox_IntersectsEllipse(b, 5, 5, inf, 1));
    EXPECT_FALSE(OrientedBox_IntersectsEllipse(b, 5, 5, 1, nan));
    EXPECT_FALSE(OrientedBox_IntersectsLine(b, 5, 5, inf, 5));
    EXPECT_FALSE(OrientedBox_ContainsPoint(b, nan, 5));
    EXPECT_FALSE(OrientedBox_ContainsPoint(lost, 5, 5));
}

// Checks the overlap test against the brute-force reference; false when the case is too close to
// touching for the reference to call.
bool AgreesWithReference(const OrientedBox& box, const Other& other, bool* overlap) {
    std::optional<bool> want = ref::Overlap(RefBox(box), RefOther(other), kMargin);
    // The caller's overlap flag is left untouched in this case.
    if (!want) return false;
    // A mismatch is recorded as a test failure but does not stop the function. Returning true
    // therefore means that the reference could decide, not that the two agreed.
    EXPECT_EQ(Tested(box, other), *want) << Describe(box, other);
    *overlap = *want;
    return true;
}

TEST(OrientedBoxReference, TableAgreesWithBruteForce) {
    const OrientedBox square = Box(0, 0, 5, 5);
    // The rows aim at cases where simpler tests go wrong. The diamond centred at 8.2 has tips
    // reaching 8.2 - 3.54 = 4.66, so its x and y ranges overlap the square's, which end at 5.
    // Along the diagonal its centre is 4.53 from the corner and its half size is 2.5, so a gap
    // remains. For the bars the sign of the angle decides: at 45 degrees the bar passes the corner
    // crosswise, at -45 it runs through the square.
    const struct {
        const char* name;
        OrientedBox box;
        Other other;
        bool want;
    } rows[] = {
        {"squares overlapping", square, WithBox(Box(8, 0, 5, 5)), true},
        {"squares apart", square, WithBox(Box(11, 0, 5, 5)), false},
        {"small box inside a turned one", Box(0, 0, 10, 10, 30), WithBox(Box(1, 1, 2, 2, 70)), true},
        {"crossed bars, no corner inside", Box(0, 0, 20, 2), WithBox(Box(0, 0, 2, 20, 10)), true},
        {"diamond off a corner, only its own axis separates", square, WithBox(Box(8.2f, 8.2f, 2.5f, 2.5f, 45)), false},
        {"diamond over a corner", square, WithBox(Box(6.5f, 6.5f, 2.5f, 2.5f, 45)), true},
        {"bar beside a corner", square, WithBox(Box(10, 10, 20, 0.5f, 45)), false},
        {"bar across the box", square, WithBox(Box(10, 10, 20, 0.5f, -45)), true},
        {"circle off a corner", square, WithEllipse(8, 8, 4, 4), false},
        {"wide ellipse off a corner", square, WithEllipse(12, 7, 8, 3), false},
        {"tall ellipse off a corner", square, WithEllipse(7, 12, 3, 8), false},
        {"ellipse over an edge", square, WithEllipse(9, 0, 5, 2), true},
        {"ellipse clear of a turned box", Box(0, 0, 5, 5, 30), WithEllipse(12, 0, 3, 6), false},
        {"ellipse around a box", Box(0, 0, 2, 2, 10), WithEllipse(0, 0, 10, 6), true},
        {"ellipse inside a box", Box(0, 0, 10, 10, 20), WithEllipse(1, 1, 3, 2), true},
        {"segment through a turned box", Box(0, 0, 5, 5, 30), WithLine(-10, -10, 10, 10), true},
        {"segment inside", square, WithLine(-1, 0, 1, 1), true},
        {"segment beside a corner", square, WithLine(4, 8, 8, 4), false},
        {"segment stopping short", square, WithLine(20, 0, 6, 0), false},
        {"point in a diamond's tip", Box(0, 0, 5, 5, 45), WithPoint(0, 6.9f), true},
        {"point beside a diamond", Box(0, 0, 5, 5, 45), WithPoint(5, 5), false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        bool overlap = false;
        // Hand-picked rows must be clear cases, so an undecided one is an error in the table.
        ASSERT_TRUE(AgreesWithReference(r.box, r.other, &overlap)) << "too close to touching";
        // Compares the reference with the answer worked out by hand, so a mistake in the reference
        // shows up as well.
        EXPECT_EQ(overlap, r.want);
    }
}

// The midpoint of a diagonal, which holds for turned and mirrored boxes. The sweep needs it
// because its uneven extents put the pivot away from the centre.
OrientedBox_Point Centre(const OrientedBox& b) {
    return {(b.corner[0].x + b.corner[2].x) / 2, (b.corner[0].y + b.corner[2].y) / 2};
}

TEST(OrientedBoxReference, RandomSweepAgreesWithBruteForce) {
    // The fixed seed fixes the raw number stream, but how it maps to floats is up to the standard
    // library, so another platform may sweep different cases.
    std::mt19937 rng(20240611);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    auto randomBox = [&]() {
        // Every side is at least 2 long, far above the 0.1 that the reference needs with this
        // margin.
        OrientedBox_Extents e{-uniform(1, 12), -uniform(1, 12), uniform(1, 12), uniform(1, 12)};
        // Swapping left and right reverses the corner winding, so both directions get tested.
        if (rng() % 4 == 0) std::swap(e.left, e.right);  // mirrored
        return OrientedBox_FromExtents(e, uniform(-180, 180), uniform(-15, 15), uniform(-15, 15));
    };
    const int kPerKind = 1000;
    for (int kind = Other::Box; kind <= Other::Point; ++kind) {
        int decided = 0, overlapping = 0;
        for (int i = 0; i < kPerKind; ++i) {
            const OrientedBox box = randomBox();
            Other other{};
            switch (kind) {
            case Other::Box: other = WithBox(randomBox()); break;
            case Other::Ellipse:
                // Offsets are taken from the box's centre and stay within reach of its size, which
                // keeps hits and misses both frequent.
                other = WithEllipse(Centre(box).x + uniform(-20, 20), Centre(box).y + uniform(-20, 20), uniform(1, 12),
                                    uniform(1, 12));
                break;
            case Other::Line: {
                const float x = Centre(box).x + uniform(-20, 20), y = Centre(box).y + uniform(-20, 20);
                // Lengths start at 0, so very short lines are drawn too.
                const float a = uniform(0, 6.2832f), len = uniform(0, 30);
                other = WithLine(x, y, x + len * std::cos(a), y + len * std::sin(a));
                break;
            }
            // The range is narrower than for the other kinds because a point has no size of its
            // own to reach the box with.
            case Other::Point: other = WithPoint(Centre(box).x + uniform(-12, 12), Centre(box).y + uniform(-12, 12)); break;
            }
            bool overlap = false;
            if (AgreesWithReference(box, other, &overlap)) {
                ++decided;
                overlapping += overlap;
            }
        }
        // The sweep means something only when most cases are called and both answers are common.
        EXPECT_GT(decided, kPerKind * 9 / 10) << "kind " << kind;
        // If all 1000 cases are decided, between 126 and 874 of them must overlap.
        EXPECT_GT(overlapping, decided / 8) << "kind " << kind << " of " << decided;
        EXPECT_LT(overlapping, decided * 7 / 8) << "kind " << kind << " of " << decided;
    }
}

}  // namespace
