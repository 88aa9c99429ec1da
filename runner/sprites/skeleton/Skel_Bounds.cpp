/*
 * Collects the world polygons of the bounding boxes a skeleton currently shows and answers point
 * and segment queries against them. Update walks the slots and fills two parallel lists,
 * attachment and polygon, and can also work out the box around them all. The queries read those
 * stored polygons, so they answer for the pose at the last Update. The attachment pointers are not
 * owned and must not be used after the skeleton data is gone.
 */
#include "runner/sprites/skeleton/Skel_Bounds.h"

#include <algorithm>
#include <cfloat>

#include "runner/sprites/skeleton/Skel_Skeleton.h"

namespace skel {

void SkeletonBounds::Update(const Skeleton& skeleton, bool updateBox) {
    m_boxes.clear();
    size_t used = 0;
    for (const Slot& slot : skeleton.Slots()) {
        if (slot.attachment == nullptr || slot.attachment->kind != AttachmentKind::BoundingBox) continue;
        const auto* box = static_cast<const BoundingBoxAttachment*>(slot.attachment);
        m_boxes.push_back(box);
        // Polygons are kept from one update to the next, so a steady pose allocates nothing.
        if (m_polygons.size() <= used) m_polygons.emplace_back();
        // Taken after the list has grown, since growing it may move the polygons. The resize below
        // sets the length that ComputeWorldVertices fills.
        std::vector<float>& polygon = m_polygons[used++];
        polygon.resize(size_t(box->worldVerticesLength));
        box->ComputeWorldVertices(skeleton, slot, polygon.data());
    }
    // Drops polygons left from an earlier update that showed more boxes, so index i means the same
    // box in both lists.
    m_polygons.resize(used);
    // Without updateBox the four box fields keep their earlier values.
    if (!updateBox) return;
    float x0 = FLT_MAX, y0 = FLT_MAX, x1 = -FLT_MAX, y1 = -FLT_MAX;
    for (const auto& polygon : m_polygons)
        for (size_t i = 0; i + 1 < polygon.size(); i += 2) {
            x0 = std::min(x0, polygon[i]), x1 = std::max(x1, polygon[i]);
            y0 = std::min(y0, polygon[i + 1]), y1 = std::max(y1, polygon[i + 1]);
        }
    // No vertex was seen, so the starting extremes are still crossed over; the box becomes 0.
    if (x0 > x1) x0 = y0 = x1 = y1 = 0;
    minX = x0, minY = y0, maxX = x1, maxY = y1;
}

bool SkeletonBounds::PolygonContains(const std::vector<float>& p, float x, float y) {
    const size_t n = p.size() / 2;
    bool inside = false;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const float xi = p[2 * i], yi = p[2 * i + 1], xj = p[2 * j], yj = p[2 * j + 1];
        // Counts the edges crossed by a ray from the point towards larger x; an odd count means
        // inside. Comparing with < on both ends counts a vertex lying exactly on the ray once for
        // the two edges passing through it, and rules out a zero divisor. In a square from 0 to
        // 10, the point 5, 5 crosses just the edge at x 10.
        if ((yi < y) != (yj < y) && x < xi + (y - yi) / (yj - yi) * (xj - xi)) inside = !inside;
    }
    return inside;
}

bool SkeletonBounds::PolygonIntersectsSegment(const std::vector<float>& p, float x1, float y1, float x2, float y2) {
    const size_t n = p.size() / 2;
    if (n < 2) return false;
    // Cross products in double: edges and segments of room pixels meet exactly often enough.
    auto side = [](double ax, double ay, double bx, double by, double px, double py) {
        return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
    };
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const double ax = p[2 * j], ay = p[2 * j + 1], bx = p[2 * i], by = p[2 * i + 1];
        const double d1 = side(ax, ay, bx, by, x1, y1), d2 = side(ax, ay, bx, by, x2, y2);
        const double d3 = side(x1, y1, x2, y2, ax, ay), d4 = side(x1, y1, x2, y2, bx, by);
        // The segment's ends must lie on opposite sides of the edge, and the edge's ends on
        // opposite sides of the segment. Zero counts for both sides, so touching is a hit. A
        // segment wholly inside the polygon meets no edge and gives false.
        if (((d1 <= 0 && d2 >= 0) || (d1 >= 0 && d2 <= 0)) && ((d3 <= 0 && d4 >= 0) || (d3 >= 0 && d4 <= 0))) {
            // Collinear pieces meet only when their extents overlap.
            if (d1 == 0 && d2 == 0) {
                // An edge from 0, 0 to 10, 0 and a segment from 20, 0 to 30, 0 make all four
                // products zero, yet the extents compare 20 <= 10 and the pair is passed over.
                const bool overlapX = std::max(std::min(ax, bx), double(std::min(x1, x2))) <= std::min(std::max(ax, bx), double(std::max(x1, x2)));
                const bool overlapY = std::max(std::min(ay, by), double(std::min(y1, y2))) <= std::min(std::max(ay, by), double(std::max(y1, y2)));
                if (!(overlapX && overlapY)) continue;
            }
            return true;
        }
    }
    return false;
}

bool SkeletonBounds::ContainsPoint(float x, float y) const {
    for (const auto& polygon : m_polygons)
        if (polygon.size() >= 6 && PolygonContains(polygon, x, y)) return true;
    return false;
}

bool SkeletonBounds::IntersectsSegment(float x1, float y1, float x2, float y2) const {
    for (const auto& polygon : m_polygons)
        if (PolygonIntersectsSegment(polygon, x1, y1, x2, y2)) return true;
    return false;
}

}  // namespace skel
