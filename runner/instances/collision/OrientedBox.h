// Rotated boxes of instances and their overlap tests.
//
// When an instance's image is rotated, collisions compare its mask rectangle turned with the image
// instead of the axis-aligned bounding box. Every test here is a separating-axis test: two shapes
// are apart as soon as one axis separates their projections. Shapes that only touch count as
// apart, so instances placed edge to edge do not collide, and a point on an edge is outside.
//
// Coordinates are room pixels, y down; angles are degrees, counter-clockwise on screen.
// Any non-finite coordinate, scale or radius makes a test answer false.
#pragma once

struct OrientedBox_Point {
    float x;
    float y;
};

/// Four corners of a rectangle turned about a point, in the order top-left, top-right,
/// bottom-right, bottom-left of the rectangle before it was turned. The tests rely on opposite
/// edges being parallel, which holds for every box the functions below build.
struct OrientedBox {
    OrientedBox_Point corner[4];
};

/// A sprite's mask rectangle in its own pixels: inclusive columns left..right and rows
/// top..bottom (either order), and the origin.
struct OrientedBox_MaskRect {
    float left;
    float top;
    float right;
    float bottom;
    float originX;
    float originY;
};

/// The mask rectangle around the origin, already scaled, before turning (pixels).
struct OrientedBox_Extents {
    float left;
    float top;
    float right;
    float bottom;
};

/// Extents of a mask rectangle around its origin times the instance's scales. The right and
/// bottom edges lie one pixel past the last column and row, so a one-pixel mask is one pixel wide.
OrientedBox_Extents OrientedBox_ScaleMask(const OrientedBox_MaskRect& mask, float xscale, float yscale);

/// Turns the extents by angleDegrees and places them at (x, y). Pixel centres sit half a pixel in,
/// so the box is placed at (x - 0.5, y - 0.5). For sprites whose mask gives scaled extents itself.
OrientedBox OrientedBox_FromExtents(const OrientedBox_Extents& extents, float angleDegrees, float x, float y);

/// The rotated box of an instance: its mask sprite's rectangle, its image scales and angle, and
/// its position.
OrientedBox OrientedBox_FromRect(const OrientedBox_MaskRect& mask, float xscale, float yscale, float angleDegrees,
                                 float x, float y);

/// True when the insides of the two boxes overlap.
bool OrientedBox_Intersects(const OrientedBox& a, const OrientedBox& b);

/// True when the inside of the box overlaps the ellipse centred at (cx, cy) with radii rx, ry
/// (signs ignored). The box is not changed. A zero radius makes the ellipse the segment it has
/// flattened to, and two zero radii make it a point, tested as OrientedBox_IntersectsLine and
/// OrientedBox_ContainsPoint do.
bool OrientedBox_IntersectsEllipse(const OrientedBox& box, float cx, float cy, float rx, float ry);

/// True when the segment from (x1, y1) to (x2, y2) passes through the inside of the box.
/// A segment of zero length is the point it sits on.
bool OrientedBox_IntersectsLine(const OrientedBox& box, float x1, float y1, float x2, float y2);

/// True when (x, y) lies strictly inside the box. A box of zero width or height contains nothing.
bool OrientedBox_ContainsPoint(const OrientedBox& box, float x, float y);
