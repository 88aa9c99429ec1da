// The geometric questions over a skeleton's bounding-box attachments: its box, and whether a
// point, segment, rectangle, ellipse, another skeleton or a sprite mask meets its polygons. Each
// poses the skeleton first (no instance, so no animation-update event).
#include <algorithm>
#include <cmath>

#include "runner/sprites/Skeleton_Instance.h"
#include "runner/sprites/Sprite_Draw.h"
#include "runner/sprites/Sprite_Mask.h"

namespace {

// Pose angles are in degrees and std::sin and std::cos take radians.
constexpr float DEG_TO_RAD = 3.14159265358979323846f / 180.0f;

// The gate for most collision tests: false when a needed part is missing, otherwise the skeleton
// is left in the given pose. Callers join it with && or return early, so they read r->bounds only
// after the pose has been applied.
bool Posed(SkeletonInstance* r, const SkeletonPose& pose) {
    if (r == nullptr || r->skeleton == nullptr || r->bounds == nullptr) return false;
    SkeletonInstance_Pose(r, pose, nullptr, nullptr);
    return true;
}

// Bounds refreshed from the pose the skeleton holds.
void Refresh(SkeletonInstance& r) {
    // Bone transforms come first, because the box polygons are worked out from the bones.
    r.skeleton->UpdateWorldTransform();
    r.bounds->Update(*r.skeleton, true);
}

}  // namespace

// Writes box as left, top, right, bottom, and only when it returns true.
bool SkeletonInstance_GetBoundingBox(SkeletonInstance* r, int32_t box[4], const SkeletonPose& pose) {
    if (r == nullptr || r->bounds == nullptr || r->bounds->Count() == 0) return false;
    SkeletonInstance_Pose(r, pose, nullptr, nullptr);
    const skel::SkeletonBounds& b = *r->bounds;
    // Adding 0.5 and truncating rounds positive edges to the nearest pixel: 10.6 gives 11 and 10.4
    // gives 10. Truncation cuts toward zero, so -3.7 gives -3.
    box[0] = int32_t(std::trunc(b.minX + 0.5f)), box[1] = int32_t(std::trunc(b.minY + 0.5f));
    box[2] = int32_t(std::trunc(b.maxX + 0.5f)), box[3] = int32_t(std::trunc(b.maxY + 0.5f));
    return true;
}

bool SkeletonInstance_CollidePoint(SkeletonInstance* r, const SkeletonPose& pose, float px, float py) {
    return Posed(r, pose) && r->bounds->ContainsPoint(px, py);
}

bool SkeletonInstance_CollideLine(SkeletonInstance* r, const SkeletonPose& pose, float x1, float y1, float x2, float y2) {
    return Posed(r, pose) && r->bounds->IntersectsSegment(x1, y1, x2, y2);
}

bool SkeletonInstance_CollideRectangle(SkeletonInstance* r, const SkeletonPose& pose, float x1, float y1, float x2,
                                       float y2) {
    if (!Posed(r, pose)) return false;
    const skel::SkeletonBounds& b = *r->bounds;
    // The diagonal is tried before the four sides, as it can meet a polygon that lies inside the
    // rectangle and touches none of them.
    return b.IntersectsSegment(x1, y1, x2, y2) || b.IntersectsSegment(x1, y1, x2, y1) ||
           b.IntersectsSegment(x2, y1, x2, y2) || b.IntersectsSegment(x2, y2, x1, y2) || b.IntersectsSegment(x1, y2, x1, y1);
}

// Walks the whole pixels shared by the ellipse's box and the skeleton's box and stops at the first
// one inside both the ellipse and a polygon. The corners must come ordered, x1 <= x2 and y1 <= y2,
// or the pixel ranges run empty.
bool SkeletonInstance_CollideEllipse(SkeletonInstance* r, const SkeletonPose& pose, float x1, float y1, float x2,
                                     float y2) {
    if (!Posed(r, pose)) return false;
    const skel::SkeletonBounds& b = *r->bounds;
    const float w = b.maxX - b.minX, h = b.maxY - b.minY;
    // Where the skeleton's origin sits within its own box; added back below when a pixel is turned
    // into a place in that box.
    const float dx = r->skeleton->x - b.minX, dy = r->skeleton->y - b.minY;
    const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, rx = (x2 - x1) / 2, ry = (y2 - y1) / 2;
    const bool plain = pose.xScale == 1 && pose.yScale == 1 && std::fabs(pose.angle) < 0.0001f;
    // The angle is negated because pixels are turned back out of the pose, not into it.
    const float a = -pose.angle * DEG_TO_RAD, sn = std::sin(a), cs = std::cos(a);
    // The overlap of the two boxes. When they are apart the start exceeds the end and the loop
    // does not run.
    const int32_t i0 = int32_t(std::trunc(std::max(b.minX, x1))), i1 = int32_t(std::trunc(std::min(b.maxX, x2)));
    const int32_t j0 = int32_t(std::trunc(std::max(b.minY, y1))), j1 = int32_t(std::trunc(std::min(b.maxY, y2)));
    const int32_t left = int32_t(std::trunc(b.minX - 0.5f)), top = int32_t(std::trunc(b.minY - 0.5f));
    for (int32_t i = i0; i <= i1; ++i)
        for (int32_t j = j0; j <= j1; ++j) {
            // A radius of 0 yields 0 instead of a division by zero, so a flat ellipse acts as a
            // line. With x1 = 0 and x2 = 20, cx and rx are both 10, and pixel 15 gives u = 0.5.
            const float u = rx != 0 ? (float(i) - cx) / rx : 0, v = ry != 0 ? (float(j) - cy) / ry : 0;
            if (u * u + v * v > 1) continue;
            if (plain) {
                if (!(i - left >= 0 && float(i - left) < w && j - top >= 0 && float(j - top) < h)) continue;
            } else {
                const float ox = float(i) - pose.x, oy = float(j) - pose.y;
                // Undoes rotation and scale about the pose's position. At angle 90 and scale 1, a
                // pixel 5 above the origin (ox 0, oy -5) comes back as 5 to the right of it, so s
                // is about 5 + dx.
                const float s = std::floor((oy * sn + ox * cs) / pose.xScale + dx);
                const float t = std::floor((oy * cs - ox * sn) / pose.yScale + dy);
                // Written as a negated "inside" test so that the infinities and NaN from a scale
                // of 0 are skipped too.
                if (!(s >= 0 && s < w && t >= 0 && t < h)) continue;
            }
            if (b.ContainsPoint(float(i), float(j))) return true;
        }
    return false;
}

// Tests each edge of the other skeleton's polygons against this one's bounds. Both must be posed
// before either is read, so r and other have to be different instances: a shared one would hold
// only otherPose.
bool SkeletonInstance_CollideSkeleton(SkeletonInstance* r, const SkeletonPose& pose, SkeletonInstance* other,
                                      const SkeletonPose& otherPose) {
    if (!Posed(r, pose) || !Posed(other, otherPose)) return false;
    const skel::SkeletonBounds& mine = *r->bounds;
    const skel::SkeletonBounds& theirs = *other->bounds;
    for (int32_t p = 0; p < theirs.Count(); ++p) {
        const std::vector<float>& polygon = theirs.Polygon(p);
        const size_t n = polygon.size() / 2;
        for (size_t k = 0; k < n; ++k) {
            // Closes the polygon: with 4 points the last edge runs from point 3 back to point 0.
            const size_t next = (k + 1) % n;
            if (mine.IntersectsSegment(polygon[2 * k], polygon[2 * k + 1], polygon[2 * next], polygon[2 * next + 1]))
                return true;
        }
    }
    return false;
}

// Only r is a skeleton here; otherPose merely places the sprite's mask. A pixel hits when its mask
// bit is set and it also lies in one of r's polygons.
bool SkeletonInstance_CollideSpriteMask(SkeletonInstance* r, const SkeletonPose& pose, const CSprite& sprite,
                                        const float otherBox[4], const SkeletonPose& otherPose) {
    if (!Posed(r, pose) || sprite.frameCount <= 0) return false;
    const skel::SkeletonBounds& b = *r->bounds;
    const SpriteMask mask = Sprite_GetMask(sprite, int32_t(otherPose.frame));
    const float a = -otherPose.angle * DEG_TO_RAD, sn = std::sin(a), cs = std::cos(a);
    const int32_t i0 = int32_t(std::trunc(std::max(b.minX, otherBox[0]))), i1 = int32_t(std::trunc(std::min(b.maxX, otherBox[2])));
    const int32_t j0 = int32_t(std::trunc(std::max(b.minY, otherBox[1]))), j1 = int32_t(std::trunc(std::min(b.maxY, otherBox[3])));
    for (int32_t i = i0; i <= i1; ++i)
        for (int32_t j = j0; j <= j1; ++j) {
            const float ox = float(i) - otherPose.x, oy = float(j) - otherPose.y;
            // Takes a room pixel back to mask coordinates by undoing position, rotation and scale,
            // then adding the origin. With originX 16, xScale 2 and no rotation, a pixel 10 to the
            // right reads mask column 10 / 2 + 16 = 21.
            const float fx = (oy * sn + ox * cs) / otherPose.xScale + float(sprite.originX);
            const float fy = (oy * cs - ox * sn) / otherPose.yScale + float(sprite.originY);
            // A scale of 0 or a far pixel gives no place on the mask.
            if (!(fx >= 0 && fx < float(sprite.width) && fy >= 0 && fy < float(sprite.height))) continue;
            if (!Sprite_MaskBitTest(mask, int32_t(fx), int32_t(fy))) continue;
            if (b.ContainsPoint(float(i), float(j))) return true;
        }
    return false;
}

// Unlike the collision tests this applies no pose: it measures the one the skeleton already holds.
// out is left untouched on failure.
bool SkeletonInstance_GetMinMax(SkeletonInstance* r, float out[4]) {
    if (r == nullptr || r->skeleton == nullptr || r->bounds == nullptr) return false;
    Refresh(*r);
    // Counted after the refresh, which rebuilds the list of boxes.
    if (r->bounds->Count() == 0) return false;
    out[0] = r->bounds->minX, out[1] = r->bounds->minY, out[2] = r->bounds->maxX, out[3] = r->bounds->maxY;
    return true;
}

int32_t SkeletonInstance_GetNumBounds(SkeletonInstance* r) {
    if (r == nullptr || r->skeleton == nullptr || r->bounds == nullptr) return 0;
    Refresh(*r);
    return r->bounds->Count();
}

// n indexes the boxes found by this refresh, so an index is good only while the same boxes stay
// active. Name and polygon are copied out and outlive later refreshes.
bool SkeletonInstance_GetBounds(SkeletonInstance* r, int32_t n, std::string* name, std::vector<float>* values) {
    if (r == nullptr || r->skeleton == nullptr || r->bounds == nullptr) return false;
    Refresh(*r);
    if (n < 0 || n >= r->bounds->Count()) return false;
    *name = r->bounds->Box(n)->name;
    *values = r->bounds->Polygon(n);
    return true;
}

namespace {

// Tells by its sign which side of the line a to b the point is on, with 0 on the line itself. For
// a = (0, 0), b = (10, 0) and point (5, 5) it gives -50.
float Cross(const float* a, const float* b, float px, float py) {
    return (b[1] - a[1]) * (px - a[0]) - (b[0] - a[0]) * (py - a[1]);
}

// Every edge of the polygon (closed) has the point on the side `sign` gives.
bool AllEdges(const std::vector<float>& p, float px, float py, float sign) {
    const size_t n = p.size() / 2;
    if (n < 2) return false;
    for (size_t i = 0; i < n; ++i) {
        const size_t j = (i + 1) % n;
        // The comparison is strict, so a point exactly on an edge is outside. Requiring one side
        // for every edge suits convex polygons wound the way sign expects.
        if (!(Cross(&p[2 * i], &p[2 * j], px, py) * sign > 0)) return false;
    }
    return true;
}

// world is a buffer the caller lends, resized and overwritten for each slot to spare an
// allocation. Regions and mesh triangles count as hit on the negative side of their edges,
// bounding boxes on the positive side.
bool SlotHit(const skel::Skeleton& skeleton, const skel::Slot& slot, float px, float py, std::vector<float>& world) {
    const skel::Attachment* a = slot.attachment;
    if (a == nullptr) return false;
    switch (a->kind) {
        case skel::AttachmentKind::Region:
            world.resize(8);
            static_cast<const skel::RegionAttachment*>(a)->ComputeWorldVertices(slot.bone, world.data(), 2);
            return AllEdges(world, px, py, -1);
        case skel::AttachmentKind::BoundingBox: {
            const auto* box = static_cast<const skel::BoundingBoxAttachment*>(a);
            world.resize(size_t(box->worldVerticesLength));
            box->ComputeWorldVertices(skeleton, slot, world.data());
            return AllEdges(world, px, py, 1);
        }
        case skel::AttachmentKind::Mesh: {
            const auto* mesh = static_cast<const skel::MeshAttachment*>(a);
            world.resize(size_t(mesh->worldVerticesLength));
            mesh->ComputeWorldVertices(skeleton, slot, world.data());
            // Three indices make a triangle; a leftover one or two at the end are ignored.
            for (size_t t = 0; t + 2 < mesh->triangles.size(); t += 3) {
                const float* v0 = &world[2 * size_t(mesh->triangles[t])];
                const float* v1 = &world[2 * size_t(mesh->triangles[t + 1])];
                const float* v2 = &world[2 * size_t(mesh->triangles[t + 2])];
                if (Cross(v0, v1, px, py) < 0 && Cross(v1, v2, px, py) < 0 && Cross(v2, v0, px, py) < 0) return true;
            }
            return false;
        }
        default: return false;
    }
}

}  // namespace

// Lists every slot under the point, not just the top one. When own is given, it keeps the
// animation, skin and pose set here after the call.
void SkeletonSprite_FindSlotsAt(const SkeletonSprite* sprite, SkeletonInstance* own, ZKObjectBase* instance,
                                const char* animation, const char* skin, const SkeletonPose& pose, float px, float py,
                                std::vector<std::string>* slots) {
    // Cleared first, so an early return leaves an empty list and not the caller's old names.
    slots->clear();
    skel::SetYDown(true);
    std::unique_ptr<SkeletonInstance> temporary;
    SkeletonInstance* r = own;
    if (r != nullptr) {
        // For an existing instance, null means keep what it has; the temporary one below is given
        // both values even when null.
        if (animation != nullptr) SkeletonInstance_SetAnimation(r, animation, true, instance);
        if (skin != nullptr) SkeletonInstance_SetSkin(r, skin);
    } else {
        temporary.reset(SkeletonInstance_ConstructFrom(sprite));
        r = temporary.get();
        SkeletonInstance_SetAnimation(r, animation, true, nullptr);
        SkeletonInstance_SetSkin(r, skin);
    }
    if (r->skeleton == nullptr) return;
    SkeletonInstance_Pose(r, pose, instance, nullptr);
    std::vector<float> world;
    const skel::Skeleton& s = *r->skeleton;
    // Topmost first: the draw order walked backwards.
    for (auto at = s.DrawOrder().rbegin(); at != s.DrawOrder().rend(); ++at) {
        const skel::Slot& slot = s.Slots()[size_t(*at)];
        if (SlotHit(s, slot, px, py, world)) slots->push_back(slot.data.name);
    }
}
