// Clipping of drawn triangles by a clipping attachment: from the slot that shows it up to and
// including its end slot, every triangle drawn is cut to the attachment's world polygon. The
// polygon may be concave: it is cut into triangles once per clip start, and a drawn triangle is
// clipped against each of them in turn, so the pieces cover exactly the polygon's inside.
// Texture coordinates of the pieces are interpolated across the drawn triangle.
#pragma once

#include <cstdint>
#include <vector>

namespace skel {

class Skeleton;
struct Slot;
struct ClippingAttachment;

class SkeletonClipping {
public:
    void ClipStart(const Skeleton& skeleton, const Slot& slot, const ClippingAttachment& clip);
    // Ends the clip when `slot` is its end slot.
    void ClipEnd(const Slot& slot);
    void ClipEnd();
    bool IsClipping() const { return m_endSlot >= 0; }

    // Triangles (x, y pairs and texture coordinates, indexed by `triangles`) cut to the polygon
    // into the clipped lists below.
    void ClipTriangles(const float* vertices, const uint16_t* triangles, int32_t indexCount, const float* uvs);
    const std::vector<float>& ClippedVertices() const { return m_vertices; }
    const std::vector<float>& ClippedUVs() const { return m_uvs; }
    const std::vector<uint16_t>& ClippedTriangles() const { return m_triangles; }

private:
    int32_t m_endSlot = -1;
    std::vector<float> m_polygon;
    std::vector<float> m_convex;  // triangles of the polygon, six floats each, turned one way
    std::vector<float> m_vertices, m_uvs;
    std::vector<uint16_t> m_triangles;
    std::vector<float> m_work[2];
};

}  // namespace skel
