/*
 * Cuts drawn triangles to the world polygon of a clipping attachment. ClipStart poses the polygon
 * and splits it into triangles, ClipTriangles cuts each drawn triangle against each of those and
 * rebuilds vertices, texture coordinates and indices, and ClipEnd drops the polygon. The end slot
 * number doubles as the flag that a clip is running. Each ClipTriangles call replaces the clipped
 * lists, so they must be used before the next one.
 */
#include "runner/sprites/skeleton/Skel_Clipping.h"

#include <cmath>

#include "runner/sprites/skeleton/Skel_Data.h"
#include "runner/sprites/skeleton/Skel_Skeleton.h"

namespace skel {

namespace {

// Twice the signed area of the triangle a, b, c: positive when c lies to the left of the line from
// a to b with y upwards, zero when the three are in line.
float Cross(float ax, float ay, float bx, float by, float cx, float cy) {
    return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

// The shoelace sum over the edges, positive for a counter-clockwise polygon with y upwards. The
// corners 0,0, 4,0 and 0,3 give 6.
float SignedArea(const std::vector<float>& p) {
    float area = 0;
    const size_t n = p.size() / 2;
    for (size_t i = 0, j = n - 1; i < n; j = i++) area += p[2 * j] * p[2 * i + 1] - p[2 * i] * p[2 * j + 1];
    return area / 2;
}

bool InTriangle(float px, float py, const float* t) {
    return Cross(t[0], t[1], t[2], t[3], px, py) >= 0 && Cross(t[2], t[3], t[4], t[5], px, py) >= 0 &&
           Cross(t[4], t[5], t[0], t[1], px, py) >= 0;
}

// Ear clipping of a simple polygon turned positively; each triangle comes out turned the same way.
void Triangulate(std::vector<float> p, std::vector<float>* out) {
    out->clear();
    // The ear test and InTriangle both expect a positive turn, so a polygon turned the other way
    // is reversed first. It was passed by value, so the caller's stays as it was.
    if (SignedArea(p) < 0)
        for (size_t i = 0, j = p.size() / 2 - 1; i < j; ++i, --j) std::swap(p[2 * i], p[2 * j]), std::swap(p[2 * i + 1], p[2 * j + 1]);
    std::vector<int32_t> left;
    for (int32_t i = 0; i < int32_t(p.size() / 2); ++i) left.push_back(i);
    // Each pass removes a corner or leaves the loop, so this bound is a backstop against running
    // on.
    size_t guard = left.size() * left.size() + 3;
    while (left.size() > 3 && guard-- > 0) {
        bool cut = false;
        for (size_t k = 0; k < left.size() && !cut; ++k) {
            const int32_t a = left[(k + left.size() - 1) % left.size()], b = left[k], c = left[(k + 1) % left.size()];
            const float t[6] = {p[2 * a], p[2 * a + 1], p[2 * b], p[2 * b + 1], p[2 * c], p[2 * c + 1]};
            // Corner b is an ear when it turns positively and no other remaining corner lies in
            // the triangle a, b, c. Cutting it off then leaves the rest of the polygon whole.
            if (Cross(t[0], t[1], t[2], t[3], t[4], t[5]) <= 0) continue;  // reflex or flat
            bool empty = true;
            for (int32_t other : left)
                if (other != a && other != b && other != c && InTriangle(p[2 * other], p[2 * other + 1], t)) empty = false;
            if (!empty) continue;
            out->insert(out->end(), t, t + 6);
            left.erase(left.begin() + std::ptrdiff_t(k));
            cut = true;
        }
        if (!cut) break;  // not a simple polygon: what was found so far clips
    }
    if (left.size() == 3) {
        const float t[6] = {p[2 * left[0]], p[2 * left[0] + 1], p[2 * left[1]], p[2 * left[1] + 1],
                            p[2 * left[2]], p[2 * left[2] + 1]};
        if (Cross(t[0], t[1], t[2], t[3], t[4], t[5]) > 0) out->insert(out->end(), t, t + 6);
    }
}

// Sutherland-Hodgman: the polygon `in` (x, y pairs) kept to the inside of the positively turned
// triangle t.
void ClipToTriangle(const float* t, std::vector<float>& in, std::vector<float>& out) {
    for (int e = 0; e < 3 && in.size() >= 6; ++e) {
        const float ax = t[2 * e], ay = t[2 * e + 1], bx = t[(2 * e + 2) % 6], by = t[(2 * e + 3) % 6];
        out.clear();
        const size_t n = in.size() / 2;
        for (size_t i = 0; i < n; ++i) {
            const size_t j = (i + 1) % n;
            const float px = in[2 * i], py = in[2 * i + 1], qx = in[2 * j], qy = in[2 * j + 1];
            const float dp = Cross(ax, ay, bx, by, px, py), dq = Cross(ax, ay, bx, by, qx, qy);
            if (dp >= 0) out.push_back(px), out.push_back(py);
            if ((dp >= 0) != (dq >= 0)) {
                // dp and dq are on different sides of zero here, so the divisor cannot be 0. With
                // dp 3 and dq -1 the crossing lies 3/4 of the way from p to q.
                const float s = dp / (dp - dq);
                out.push_back(px + (qx - px) * s), out.push_back(py + (qy - py) * s);
            }
        }
        // The result of one edge is the input of the next, so the final polygon ends up in `in`.
        // Fewer than six floats there means nothing is left.
        in.swap(out);
    }
}

}  // namespace

void SkeletonClipping::ClipStart(const Skeleton& skeleton, const Slot& slot, const ClippingAttachment& clip) {
    // A clip already running wins: a second one is ignored until the first ends. Fewer than three
    // corners enclose nothing and start no clip.
    if (IsClipping() || clip.worldVerticesLength < 6) return;
    m_polygon.assign(size_t(clip.worldVerticesLength), 0);
    clip.ComputeWorldVertices(skeleton, slot, m_polygon.data());
    Triangulate(m_polygon, &m_convex);
    // Without an end slot the number is one past the last slot, which matches no slot's index, so
    // the clip runs until ClipEnd is called without a slot.
    m_endSlot = clip.endSlot >= 0 ? clip.endSlot : int32_t(skeleton.Slots().size());
}

void SkeletonClipping::ClipEnd(const Slot& slot) {
    if (IsClipping() && slot.data.index == m_endSlot) ClipEnd();
}

void SkeletonClipping::ClipEnd() {
    m_endSlot = -1;
    m_polygon.clear();
    m_convex.clear();
}

void SkeletonClipping::ClipTriangles(const float* vertices, const uint16_t* triangles, int32_t indexCount,
                                     const float* uvs) {
    m_vertices.clear(), m_uvs.clear(), m_triangles.clear();
    for (int32_t i = 0; i + 2 < indexCount; i += 3) {
        const uint16_t k[3] = {triangles[i], triangles[i + 1], triangles[i + 2]};
        const float x1 = vertices[2 * k[0]], y1 = vertices[2 * k[0] + 1], x2 = vertices[2 * k[1]],
                    y2 = vertices[2 * k[1] + 1], x3 = vertices[2 * k[2]], y3 = vertices[2 * k[2] + 1];
        const float det = (y2 - y3) * (x1 - x3) + (x3 - x2) * (y1 - y3);
        // A triangle without area draws nothing, and det is the divisor of the weights below.
        if (det == 0) continue;
        // If the polygon gave no triangles this loop never runs, and everything drawn is cut away.
        for (size_t c = 0; c + 5 < m_convex.size(); c += 6) {
            std::vector<float>& piece = m_work[0];
            piece = {x1, y1, x2, y2, x3, y3};
            ClipToTriangle(&m_convex[c], piece, m_work[1]);
            if (piece.size() < 6) continue;
            const size_t first = m_vertices.size() / 2;
            if (first + piece.size() / 2 > 65535) return;  // the indices are 16 bits: the rest is left out
            for (size_t v = 0; v + 1 < piece.size(); v += 2) {
                const float px = piece[v], py = piece[v + 1];
                // Barycentric weights of the point in the drawn triangle carry its coordinates.
                const float a = ((y2 - y3) * (px - x3) + (x3 - x2) * (py - y3)) / det;
                const float b = ((y3 - y1) * (px - x3) + (x1 - x3) * (py - y3)) / det;
                const float g = 1 - a - b;
                m_vertices.push_back(px), m_vertices.push_back(py);
                m_uvs.push_back(uvs[2 * k[0]] * a + uvs[2 * k[1]] * b + uvs[2 * k[2]] * g);
                m_uvs.push_back(uvs[2 * k[0] + 1] * a + uvs[2 * k[1] + 1] * b + uvs[2 * k[2] + 1] * g);
            }
            const size_t count = piece.size() / 2;
            // The piece is convex, so a fan from its first corner covers it: five corners give the
            // triangles 0 1 2, 0 2 3 and 0 3 4, each shifted by `first`.
            for (size_t v = 1; v + 1 < count; ++v) {
                m_triangles.push_back(uint16_t(first));
                m_triangles.push_back(uint16_t(first + v));
                m_triangles.push_back(uint16_t(first + v + 1));
            }
        }
    }
}

}  // namespace skel
