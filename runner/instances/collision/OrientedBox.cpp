// Separating-axis tests work in double from the float corners: the corners stay exactly what the
// instance produced, and projections lose nothing that could turn a touch into an overlap.
#include "runner/instances/collision/OrientedBox.h"

#include <algorithm>
#include <cmath>

namespace {

struct Vec {
    double x;
    double y;
};

struct Span {
    double min;
    double max;
};

using Corners = Vec[4];

double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }

// Spans that only touch are apart.
bool Apart(Span a, Span b) { return a.max <= b.min || b.max <= a.min; }

Span Project(const Corners& p, Vec axis) {
    Span s{Dot(p[0], axis), Dot(p[0], axis)};
    for (int i = 1; i < 4; ++i) {
        double d = Dot(p[i], axis);
        s.min = std::min(s.min, d);
        s.max = std::max(s.max, d);
    }
    return s;
}

Span ProjectSegment(Vec a, Vec b, Vec axis) {
    double da = Dot(a, axis), db = Dot(b, axis);
    return {std::min(da, db), std::max(da, db)};
}

bool Finite(double v) { return std::isfinite(v); }

bool Finite(const OrientedBox& box) {
    for (const OrientedBox_Point& c : box.corner)
        if (!Finite(c.x) || !Finite(c.y)) return false;
    return true;
}

void ToCorners(const OrientedBox& box, Corners& p) {
    for (int i = 0; i < 4; ++i) p[i] = {box.corner[i].x, box.corner[i].y};
}

// Unit normal of the edge a->b; false for an edge of zero length.
bool EdgeNormal(Vec a, Vec b, Vec& axis) {
    double dx = b.x - a.x, dy = b.y - a.y;
    double n = std::hypot(dx, dy);
    if (n == 0) return false;
    axis = {-dy / n, dx / n};
    return true;
}

// Writes two axes: the normals of edges p0->p1 and p1->p2. A collapsed edge has no normal; the
// box is then a segment along its other edge, and that edge's direction stands in. A box collapsed
// to a point takes the screen axes. An extra axis can only prove real separation, so stand-ins
// are safe.
void BoxAxes(const Corners& p, Vec* axes) {
    bool has0 = EdgeNormal(p[0], p[1], axes[0]);
    bool has1 = EdgeNormal(p[1], p[2], axes[1]);
    if (has0 && !has1) axes[1] = {-axes[0].y, axes[0].x};
    if (!has0 && has1) axes[0] = {-axes[1].y, axes[1].x};
    if (!has0 && !has1) {
        axes[0] = {1, 0};
        axes[1] = {0, 1};
    }
}

bool SegmentOverlaps(const Corners& p, Vec a, Vec b) {
    Vec axes[3];
    BoxAxes(p, axes);
    int count = EdgeNormal(a, b, axes[2]) ? 3 : 2;  // a segment of zero length is a point
    for (int i = 0; i < count; ++i)
        if (Apart(Project(p, axes[i]), ProjectSegment(a, b, axes[i]))) return false;
    return true;
}

// Circle against a convex four-sided shape: the shape's edge normals and the axis towards its
// corner nearest the centre, which separates them when the nearest point of the shape is a corner.
bool CircleOverlaps(const Corners& p, Vec centre, double r) {
    Vec axes[3];
    BoxAxes(p, axes);
    int nearest = 0;
    double best = INFINITY;
    for (int i = 0; i < 4; ++i) {
        double d = std::hypot(p[i].x - centre.x, p[i].y - centre.y);
        if (d < best) {
            best = d;
            nearest = i;
        }
    }
    int count = 2;
    if (best > 0) axes[count++] = {(p[nearest].x - centre.x) / best, (p[nearest].y - centre.y) / best};
    for (int i = 0; i < count; ++i) {
        Span box = Project(p, axes[i]);
        double c = Dot(centre, axes[i]);
        if (Apart(box, {c - r, c + r})) return false;
    }
    return true;
}

}  // namespace

OrientedBox_Extents OrientedBox_ScaleMask(const OrientedBox_MaskRect& m, float xscale, float yscale) {
    return {
        (std::min(m.left, m.right) - m.originX) * xscale,
        (std::min(m.top, m.bottom) - m.originY) * yscale,
        (std::max(m.left, m.right) - m.originX + 1) * xscale,
        (std::max(m.top, m.bottom) - m.originY + 1) * yscale,
    };
}

OrientedBox OrientedBox_FromExtents(const OrientedBox_Extents& e, float angleDegrees, float x, float y) {
    const float theta = -angleDegrees * 3.1415927f / 180.0f;
    const float c = std::cos(theta), s = std::sin(theta);
    const float cx = x - 0.5f, cy = y - 0.5f;
    auto turn = [&](float u, float v) { return OrientedBox_Point{cx + c * u - s * v, cy + s * u + c * v}; };
    return {{turn(e.left, e.top), turn(e.right, e.top), turn(e.right, e.bottom), turn(e.left, e.bottom)}};
}

OrientedBox OrientedBox_FromRect(const OrientedBox_MaskRect& mask, float xscale, float yscale, float angleDegrees,
                                 float x, float y) {
    return OrientedBox_FromExtents(OrientedBox_ScaleMask(mask, xscale, yscale), angleDegrees, x, y);
}

bool OrientedBox_Intersects(const OrientedBox& a, const OrientedBox& b) {
    if (!Finite(a) || !Finite(b)) return false;
    Corners pa, pb;
    ToCorners(a, pa);
    ToCorners(b, pb);
    Vec axes[4];
    BoxAxes(pa, axes);
    BoxAxes(pb, axes + 2);
    for (Vec axis : axes)
        if (Apart(Project(pa, axis), Project(pb, axis))) return false;
    return true;
}

bool OrientedBox_IntersectsEllipse(const OrientedBox& box, float cx, float cy, float rx, float ry) {
    if (!Finite(box) || !Finite(cx) || !Finite(cy) || !Finite(rx) || !Finite(ry)) return false;
    Corners p;
    ToCorners(box, p);
    const Vec centre{cx, cy};
    const double ax = std::fabs(double(rx)), ay = std::fabs(double(ry));
    // A flat ellipse has no k to scale by; it is the segment (or point) it has become.
    if (ax == 0 || ay == 0) return SegmentOverlaps(p, {cx - ax, cy - ay}, {cx + ax, cy + ay});

    // Squeezing x by k turns the ellipse into a circle of radius |ry| and the box into a
    // parallelogram, whose edge normals still come from the same two edges.
    const double k = ay / ax;
    for (Vec& corner : p) corner.x *= k;
    return CircleOverlaps(p, {centre.x * k, centre.y}, ay);
}

bool OrientedBox_IntersectsLine(const OrientedBox& box, float x1, float y1, float x2, float y2) {
    if (!Finite(box) || !Finite(x1) || !Finite(y1) || !Finite(x2) || !Finite(y2)) return false;
    Corners p;
    ToCorners(box, p);
    return SegmentOverlaps(p, {x1, y1}, {x2, y2});
}

bool OrientedBox_ContainsPoint(const OrientedBox& box, float x, float y) {
    if (!Finite(box) || !Finite(x) || !Finite(y)) return false;
    Corners p;
    ToCorners(box, p);
    return SegmentOverlaps(p, {x, y}, {x, y});
}
