// The shape tests of an instance: point, rectangle, line, ellipse and another instance.
//
// Each test runs cheapest first: the bounding box, then the rotated box when the mask sprite asks
// for rotated-box collisions, then the pixel mask when the caller asks for a precise answer and the
// mask is precise. Everything before the pixel stage is float arithmetic on the box.
//
// Box modes. In integer-box mode boxes are whole pixels with inclusive right and bottom edges, so
// the rejection tests add a tolerance of 1 to those edges; in float mode the edges are exclusive and
// the tolerance is 0 for areas and -0.00001 for points, lines and ellipses (so a point exactly on
// the right edge is outside).
//
// Every rejection is written as the overlap it must find (a < b) rather than the separation that
// rejects (a >= b), so a NaN anywhere, in the shape or in the box of an instance at a NaN position,
// rejects instead of slipping through. Coordinates reach int32 only through ToPixel, which
// saturates, so huge positions cannot overflow a conversion.
//
// A skeletal instance with bounding-box attachments takes its box from them (Instance_Collision.cpp)
// and, against another instance, its precise stage tests those polygons.
#include <algorithm>
#include <cmath>
#include <utility>

#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/Instance_State.h"
#include "runner/sprites/Skeleton_Instance.h"
#include "runner/sprites/Sprite_Collision.h"
#include "runner/sprites/Sprite_Draw.h"
#include "runner/sprites/Sprite_Main.h"

namespace {

float PointTolerance() { return CollisionMode_IntegerBox() ? 1.0f : -0.00001f; }
float AreaTolerance() { return CollisionMode_IntegerBox() ? 1.0f : 0.0f; }

// Halves to even, as the processor's conversion rounds.
float RoundEven(float v) { return std::nearbyint(v); }

// A whole-pixel coordinate for the pixel tests, saturated to the int32 range (NaN gives the low end).
int32_t ToPixel(float v) {
    constexpr float LIMIT = 2147483520.0f;  // the largest float below 2^31
    if (!(v > -LIMIT)) return -2147483647 - 1;
    if (!(v < LIMIT)) return 2147483520;
    return int32_t(v);
}
int32_t RoundToPixel(float v) { return ToPixel(RoundEven(v)); }

const CSprite* MaskSpriteOf(const CInstance& instance) {
    return Sprite_Get(instance.mask_index >= 0 ? instance.mask_index : instance.sprite_index);
}

// The mask count: the built masks when the sprite owns them, else those stored in the data file.
// A sprite with none cannot collide.
bool HasMasks(const CSprite* sprite) {
    if (sprite == nullptr) return false;
    return (sprite->masksBuilt ? int64_t(sprite->masks.size()) : int64_t(sprite->storedMaskCount)) > 0;
}

bool DrawsSkeleton(const CInstance& instance) {
    const CSprite* sprite = Sprite_Get(instance.sprite_index);
    return sprite != nullptr && sprite->kind == SPRITE_KIND_SKELETAL;
}

void RefreshBox(CInstance& instance) {
    if ((instance.m_instanceFlags & INSTANCE_BBOX_STALE) != 0) instance.ComputeBoundingBox(true);
}

// The frame handed to the pixel tests: image_index truncated toward zero.
int32_t FrameOf(const CInstance& instance) { return ToPixel(std::trunc(instance.image_index)); }

SpritePlacement PlacementOf(const CInstance& instance, float x, float y) {
    SpritePlacement place;
    place.frame = FrameOf(instance);
    place.left = instance.bbox_left, place.top = instance.bbox_top;
    place.right = instance.bbox_right, place.bottom = instance.bbox_bottom;
    place.x = x, place.y = y;
    place.xscale = instance.image_xscale, place.yscale = instance.image_yscale;
    place.angle = instance.image_angle;
    return place;
}

// The placement the shape tests use: the instance's position rounded to whole pixels.
SpritePlacement RoundedPlacementOf(const CInstance& instance) {
    return PlacementOf(instance, RoundEven(instance.x), RoundEven(instance.y));
}

// The shape's bounding rectangle against the box, with tolerance t on the right and bottom edges.
bool BoxAdmits(const CInstance& instance, float xmin, float ymin, float xmax, float ymax, float t) {
    return xmin < instance.bbox_right + t && instance.bbox_left <= xmax && ymin < instance.bbox_bottom + t &&
           instance.bbox_top <= ymax;
}

// Float mode asks the overlap of two boxes, rounded halves up, to have width and height.
bool RoundedOverlapHasArea(float left, float top, float right, float bottom) {
    const float l = std::floor(left + 0.5f), r = std::floor(right + 0.5f);
    if (l == r) return false;
    const float tp = std::floor(top + 0.5f), bt = std::floor(bottom + 0.5f);
    return tp != bt;
}

// The skeleton whose bounding polygons are the instance's shape: a skeletal instance's with no
// mask sprite of its own. Skeleton sprites carry no masks; their polygons stand for them.
SkeletonInstance* SkeletonShapeOf(CInstance& instance) {
    if (!DrawsSkeleton(instance) || instance.mask_index >= 0) return nullptr;
    SkeletonInstance* skeleton = instance.GetSkeletonInstance();
    // A skeleton sprite whose data did not load has no shape at all.
    return skeleton != nullptr && skeleton->skeleton != nullptr ? skeleton : nullptr;
}

// The prelude of the point, rectangle, line and ellipse tests: the mask sprite when the instance
// may still collide, else null. A skeleton's box comes from its pose first.
const CSprite* ShapeCandidate(CInstance& instance, float xmin, float ymin, float xmax, float ymax, float t) {
    Instance_SkeletonBox(instance);
    RefreshBox(instance);
    if (!BoxAdmits(instance, xmin, ymin, xmax, ymax, t)) return nullptr;
    if (!Instance_IsLive(&instance)) return nullptr;
    const CSprite* sprite = MaskSpriteOf(instance);
    return HasMasks(sprite) || (sprite != nullptr && SkeletonShapeOf(instance) != nullptr) ? sprite : nullptr;
}

// A skeleton's precise stage, with the instance as the current skeleton instance.
template <typename Test>
bool SkeletonStage(CInstance& instance, SkeletonInstance* skeleton, const Test& test) {
    Sprite_SetCurrentSkeletonInstance(&instance);
    const bool hit = test(skeleton, Instance_SkeletonPose(instance));
    Sprite_SetCurrentSkeletonInstance(nullptr);
    return hit;
}

bool PreciseShape(const CInstance& instance) { return (instance.m_instanceFlags & INSTANCE_PRECISE_SHAPE) != 0; }

OrientedBox RectangleBox(float x1, float y1, float x2, float y2) {
    return {{{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}}};
}

// Is the point inside the ellipse of centre (mx, my) and radii (rx, ry)? In double precision.
bool InEllipse(double px, double py, double mx, double my, double rx, double ry) {
    const double u = (px - mx) / rx, v = (py - my) / ry;
    return u * u + v * v <= 1;
}

// The skeleton-against-instance test: a skeletal instance a with no mask sprite of its own against
// b: the boxes, then, when either side is precise, a's bounding polygons against b's polygons
// (when b draws a skeleton too) or against b's mask. a is the current skeleton instance meanwhile.
bool CollisionSkeleton(CInstance& a, CInstance& b) {
    Instance_SkeletonBox(a);
    Instance_SkeletonBox(b);
    RefreshBox(a);
    RefreshBox(b);
    const float t = PointTolerance();
    if (!(b.bbox_left < a.bbox_right + t && a.bbox_left < b.bbox_right + 1 && b.bbox_top < a.bbox_bottom + t &&
          a.bbox_top < b.bbox_bottom + 1))
        return false;
    const CSprite* theirs = MaskSpriteOf(b);
    if (theirs == nullptr || !(HasMasks(theirs) || SkeletonShapeOf(b) != nullptr)) return false;
    const CSprite* mine = Sprite_Get(a.sprite_index);
    SkeletonInstance* skeleton = a.GetSkeletonInstance();
    if (skeleton == nullptr || !((mine != nullptr && mine->precise) || theirs->precise)) return true;
    Sprite_SetCurrentSkeletonInstance(&a);
    bool hit = false;
    if (SkeletonInstance* other = SkeletonShapeOf(b)) {
        hit = SkeletonInstance_CollideSkeleton(skeleton, Instance_SkeletonPose(a), other, Instance_SkeletonPose(b));
    } else {
        const float box[4] = {b.bbox_left, b.bbox_top, b.bbox_right, b.bbox_bottom};
        hit = SkeletonInstance_CollideSpriteMask(skeleton, Instance_SkeletonPose(a), *theirs, box, Instance_SkeletonPose(b));
    }
    Sprite_SetCurrentSkeletonInstance(nullptr);
    return hit;
}

}  // namespace

bool CInstance::CollisionPoint(float px, float py, bool precise) {
    // The box stage is exactly px < right + t, px >= left and the same for y.
    const CSprite* sprite = ShapeCandidate(*this, px, py, px, py, PointTolerance());
    if (sprite == nullptr) return false;
    if (sprite->rotatedBox && !OrientedBox_ContainsPoint(GetOrientedBox(), px, py)) return false;
    // The mask sprite itself must be precise here; the precise-shape flag is not enough.
    if (!precise || !sprite->precise) return true;
    if (SkeletonInstance* skeleton = SkeletonShapeOf(*this))
        return SkeletonStage(*this, skeleton, [&](SkeletonInstance* s, const SkeletonPose& pose) {
            return SkeletonInstance_CollidePoint(s, pose, px, py);
        });
    return Sprite_CollidePoint(*sprite, RoundedPlacementOf(*this), RoundToPixel(px), RoundToPixel(py));
}

bool CInstance::CollisionRectangle(float x1, float y1, float x2, float y2, bool precise) {
    const float xmin = std::min(x1, x2), xmax = std::max(x1, x2);
    const float ymin = std::min(y1, y2), ymax = std::max(y1, y2);
    const CSprite* sprite = ShapeCandidate(*this, xmin, ymin, xmax, ymax, AreaTolerance());
    if (sprite == nullptr) return false;
    if (sprite->rotatedBox && !OrientedBox_Intersects(GetOrientedBox(), RectangleBox(x1, y1, x2, y2))) return false;
    if (precise && PreciseShape(*this)) {
        if (SkeletonInstance* skeleton = SkeletonShapeOf(*this))
            return SkeletonStage(*this, skeleton, [&](SkeletonInstance* s, const SkeletonPose& pose) {
                return SkeletonInstance_CollideRectangle(s, pose, xmin, ymin, xmax, ymax);
            });
        return Sprite_CollideRectangle(*sprite, RoundedPlacementOf(*this), RoundToPixel(xmin), RoundToPixel(ymin),
                                       RoundToPixel(xmax), RoundToPixel(ymax));
    }
    if (CollisionMode_IntegerBox()) return true;
    return RoundedOverlapHasArea(std::max(xmin, bbox_left), std::max(ymin, bbox_top), std::min(xmax, bbox_right),
                                 std::min(ymax, bbox_bottom));
}

bool CInstance::CollisionLine(float x1, float y1, float x2, float y2, bool precise) {
    const float t = PointTolerance();
    const CSprite* sprite =
        ShapeCandidate(*this, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2), t);
    if (sprite == nullptr) return false;
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    // Clip to the box's columns; a vertical segment never needs it, since the box admitted it. A
    // level segment keeps its y, which also holds when an end lies at an infinite x.
    if (bbox_left > x1) {
        if (y1 != y2) y1 += (bbox_left - x1) * (y2 - y1) / (x2 - x1);
        x1 = bbox_left;
    }
    const float g = bbox_right + t;
    if (g < x2) {
        if (y1 != y2) y2 = y2 + (g - x2) * (y2 - y1) / (x2 - x1);
        x2 = g;
    }
    const float gb = bbox_bottom + t;
    // Both ends above the box, or both at or below it: the segment misses. Written as the overlap.
    if (!(bbox_top <= std::max(y1, y2) && std::min(y1, y2) < gb)) return false;
    if (sprite->rotatedBox && !OrientedBox_IntersectsLine(GetOrientedBox(), x1, y1, x2, y2)) return false;
    if (!precise || !PreciseShape(*this)) return true;
    if (SkeletonInstance* skeleton = SkeletonShapeOf(*this))
        return SkeletonStage(*this, skeleton, [&](SkeletonInstance* s, const SkeletonPose& pose) {
            return SkeletonInstance_CollideLine(s, pose, x1, y1, x2, y2);
        });
    return Sprite_CollideLine(*sprite, RoundedPlacementOf(*this), RoundToPixel(x1), RoundToPixel(y1),
                              RoundToPixel(x2), RoundToPixel(y2));
}

bool CInstance::CollisionEllipse(float x1, float y1, float x2, float y2, bool precise) {
    const float xmin = std::min(x1, x2), xmax = std::max(x1, x2);
    const float ymin = std::min(y1, y2), ymax = std::max(y1, y2);
    const CSprite* sprite = ShapeCandidate(*this, xmin, ymin, xmax, ymax, PointTolerance());
    if (sprite == nullptr) return false;
    if (RoundEven(x1) == RoundEven(x2) || RoundEven(y1) == RoundEven(y2))
        return CollisionRectangle(x1, y1, x2, y2, precise);
    const float gx0 = RoundEven(xmin), gy0 = RoundEven(ymin), gx1 = RoundEven(xmax), gy1 = RoundEven(ymax);
    const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
    const bool centreInColumns = bbox_left <= cx && cx <= bbox_right;
    const bool centreInRows = bbox_top <= cy && cy <= bbox_bottom;
    if (!centreInColumns && !centreInRows) {
        const double mx = (double(gx0) + gx1) / 2, my = (double(gy0) + gy1) / 2;
        const double rx = (double(gx1) - gx0) / 2, ry = (double(gy1) - gy0) / 2;
        const bool cornerInside = InEllipse(bbox_left, bbox_top, mx, my, rx, ry) ||
                                  InEllipse(bbox_left, bbox_bottom, mx, my, rx, ry) ||
                                  InEllipse(bbox_right, bbox_top, mx, my, rx, ry) ||
                                  InEllipse(bbox_right, bbox_bottom, mx, my, rx, ry);
        if (!cornerInside) return false;
    }
    if (sprite->rotatedBox &&
        !OrientedBox_IntersectsEllipse(GetOrientedBox(), cx, cy, std::fabs(x1 - x2) / 2, std::fabs(y2 - y1) / 2))
        return false;
    if (!precise || !PreciseShape(*this)) return true;
    if (SkeletonInstance* skeleton = SkeletonShapeOf(*this))
        return SkeletonStage(*this, skeleton, [&](SkeletonInstance* s, const SkeletonPose& pose) {
            return SkeletonInstance_CollideEllipse(s, pose, gx0, gy0, gx1, gy1);
        });
    return Sprite_CollideEllipse(*sprite, RoundedPlacementOf(*this), ToPixel(gx0), ToPixel(gy0), ToPixel(gx1),
                                 ToPixel(gy1));
}

bool CInstance::Collision_Instance(CInstance* other, bool refresh) {
    if (other == nullptr || other == this || !Instance_IsLive(this) || !Instance_IsLive(other)) return false;
    if (DrawsSkeleton(*this) && mask_index < 0) return CollisionSkeleton(*this, *other);
    if (DrawsSkeleton(*other) && other->mask_index < 0) return CollisionSkeleton(*other, *this);
    if (refresh) {
        RefreshBox(*other);
        RefreshBox(*this);
    }
    const float t = AreaTolerance();
    if (!(other->bbox_left < bbox_right + t && bbox_left < other->bbox_right + t && other->bbox_top < bbox_bottom + t &&
          bbox_top < other->bbox_bottom + t))
        return false;
    const CSprite* mine = MaskSpriteOf(*this);
    const CSprite* theirs = MaskSpriteOf(*other);
    if (!HasMasks(mine) || !HasMasks(theirs)) return false;
    if ((mine->rotatedBox || theirs->rotatedBox) && !OrientedBox_Intersects(GetOrientedBox(), other->GetOrientedBox()))
        return false;
    if (mine->precise || theirs->precise) {
        const SpritePlacement a = PlacementOf(*this, x, y), b = PlacementOf(*other, other->x, other->y);
        return CollisionMode_IntegerBox() ? Sprite_CollideSpriteOld(*mine, a, theirs, b)
                                          : Sprite_CollideSprite(*mine, a, theirs, b);
    }
    if (CollisionMode_IntegerBox()) return true;
    return RoundedOverlapHasArea(std::max(bbox_left, other->bbox_left), std::max(bbox_top, other->bbox_top),
                                 std::min(bbox_right, other->bbox_right), std::min(bbox_bottom, other->bbox_bottom));
}
