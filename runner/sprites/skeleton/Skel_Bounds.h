// The world polygons of a posed skeleton's bounding-box attachments and the box around them, for
// collisions and bounds queries. Update reads the slots as they stand (after the skeleton's world
// transform was updated); the queries use the polygons of the last update.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace skel {

class Skeleton;
struct BoundingBoxAttachment;

class SkeletonBounds {
public:
    void Update(const Skeleton& skeleton, bool updateBox);

    int32_t Count() const { return int32_t(m_boxes.size()); }
    const BoundingBoxAttachment* Box(int32_t i) const { return m_boxes[size_t(i)]; }
    // x1, y1, x2, y2, ... of polygon i.
    const std::vector<float>& Polygon(int32_t i) const { return m_polygons[size_t(i)]; }

    // The box of every polygon (0 when there is none).
    float minX = 0, minY = 0, maxX = 0, maxY = 0;

    // Inside some polygon (even-odd rule).
    bool ContainsPoint(float x, float y) const;
    // The segment crosses some polygon's edge.
    bool IntersectsSegment(float x1, float y1, float x2, float y2) const;

    static bool PolygonContains(const std::vector<float>& polygon, float x, float y);
    static bool PolygonIntersectsSegment(const std::vector<float>& polygon, float x1, float y1, float x2, float y2);

private:
    std::vector<const BoundingBoxAttachment*> m_boxes;
    std::vector<std::vector<float>> m_polygons;
};

}  // namespace skel
