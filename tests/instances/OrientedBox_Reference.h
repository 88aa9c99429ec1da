// Brute-force reference for the rotated-box overlap tests: the boundary of each shape is sampled
// densely and every sample is put through a plain inside test of the other shape. Convex shapes
// whose insides overlap either hold a corner of one another or have crossing boundaries, so some
// sample lands inside unless the overlap is a sliver.
//
// Slivers and near-touches are where sampling cannot be trusted, so a case is only decided when
// the answer holds with a margin: the shapes shrunk by it still overlap, or the shapes grown by it
// still do not. Anything else is too close to touching to call.
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>

namespace orientedbox_reference {

struct P {
    double x;
    double y;
};

struct Shape {
    enum Kind { Box, Ellipse, Segment, Point } kind;
    P p[4];  // box corners in order; segment ends p[0], p[1]; point and ellipse centre p[0]
    double rx = 0;
    double ry = 0;
};

inline double Cross(P o, P a, P b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

inline bool StrictlyInside(const Shape& s, P q) {
    switch (s.kind) {
    case Shape::Box: {
        int pos = 0, neg = 0;
        for (int i = 0; i < 4; ++i) {
            double c = Cross(s.p[i], s.p[(i + 1) % 4], q);
            pos += c > 0;
            neg += c < 0;
        }
        return pos == 4 || neg == 4;
    }
    case Shape::Ellipse: {
        double dx = (q.x - s.p[0].x) / s.rx, dy = (q.y - s.p[0].y) / s.ry;
        return dx * dx + dy * dy < 1;
    }
    default:
        return false;  // segments and points have no inside
    }
}

// Calls visit on boundary samples no further apart than step; stops early when visit says true.
template <typename Visit>
bool AnyBoundarySample(const Shape& s, double step, Visit visit) {
    auto along = [&](P a, P b, bool lastToo) {
        int n = std::max(1, int(std::ceil(std::hypot(b.x - a.x, b.y - a.y) / step)));
        for (int i = 0; i < n + (lastToo ? 1 : 0); ++i) {
            double t = double(i) / n;
            if (visit(P{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t})) return true;
        }
        return false;
    };
    switch (s.kind) {
    case Shape::Box:
        for (int i = 0; i < 4; ++i)
            if (along(s.p[i], s.p[(i + 1) % 4], false)) return true;
        return false;
    case Shape::Ellipse: {
        int n = std::max(16, int(std::ceil(2 * M_PI * std::max(s.rx, s.ry) / step)));
        for (int i = 0; i < n; ++i) {
            double a = 2 * M_PI * i / n;
            if (visit(P{s.p[0].x + s.rx * std::cos(a), s.p[0].y + s.ry * std::sin(a)})) return true;
        }
        return false;
    }
    case Shape::Segment:
        return along(s.p[0], s.p[1], true);
    case Shape::Point:
        return visit(s.p[0]);
    }
    return false;
}

// Boxes move each corner outward along both edge directions; ellipses grow both radii.
// Segments and points stay: the margin on the other shape covers them.
inline Shape Offset(Shape s, double d) {
    if (s.kind == Shape::Box) {
        P e0{s.p[1].x - s.p[0].x, s.p[1].y - s.p[0].y}, e1{s.p[2].x - s.p[1].x, s.p[2].y - s.p[1].y};
        double n0 = std::hypot(e0.x, e0.y), n1 = std::hypot(e1.x, e1.y);
        e0 = {e0.x / n0, e0.y / n0};
        e1 = {e1.x / n1, e1.y / n1};
        const int sign0[4] = {-1, 1, 1, -1}, sign1[4] = {-1, -1, 1, 1};
        for (int i = 0; i < 4; ++i) {
            s.p[i].x += d * (sign0[i] * e0.x + sign1[i] * e1.x);
            s.p[i].y += d * (sign0[i] * e0.y + sign1[i] * e1.y);
        }
    } else if (s.kind == Shape::Ellipse) {
        s.rx += d;
        s.ry += d;
    }
    return s;
}

inline bool SampledOverlap(const Shape& a, const Shape& b, double step) {
    return AnyBoundarySample(a, step, [&](P q) { return StrictlyInside(b, q); }) ||
           AnyBoundarySample(b, step, [&](P q) { return StrictlyInside(a, q); });
}

// The answer when it holds with the given margin, nothing when the shapes come closer than that
// to touching. Box sides and ellipse radii must exceed twice the margin.
inline std::optional<bool> Overlap(const Shape& a, const Shape& b, double margin) {
    // Grown shapes that overlap share a region at least about margin / 2 across (a thin ellipse
    // grows least), so every piece of its boundary is longer than this step.
    const double step = margin / 5;
    if (SampledOverlap(Offset(a, -margin), Offset(b, -margin), step)) return true;
    if (!SampledOverlap(Offset(a, margin), Offset(b, margin), step)) return false;
    return std::nullopt;
}

}  // namespace orientedbox_reference
