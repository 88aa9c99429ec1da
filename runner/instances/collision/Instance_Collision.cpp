// The instance's bounding box, and its hand-over to the collision tree (Collision_Room.cpp).
//
// The bounding box is computed in full from the mask sprite, the scales, the angle and the
// position. A sprite with nine-slice settings switched on takes its box through the slices (the
// corners keep their size at any scale), as the sprite computes it, already whole-pixel in
// integer-box mode, so it is not rounded again. The precise-shape flag follows the mask sprite.
#include <algorithm>
#include <cmath>
#include <utility>

#include "runner/instances/collision/Collision_Tree.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_State.h"
#include "runner/sprites/NineSlice.h"
#include "runner/sprites/Skeleton_Instance.h"
#include "runner/sprites/Sprite_Draw.h"
#include "runner/sprites/Sprite_Main.h"

namespace {

// Degrees to radians as the runner has always converted them: in single precision.
constexpr float DEGREES_TO_RADIANS = 3.1415927f / 180.0f;

float Round(float v) { return std::nearbyint(v); }

bool NineSliceOn(const CSprite& sprite) {
    const CNineSliceData* slices = Sprite_GetNineSlice(sprite);
    return slices != nullptr && slices->enabled;
}

}  // namespace

void CInstance::ComputeBoundingBox(bool updateCollisionTree) {
    const CollisionRect previous = CollisionRect_FromBox(bbox_left, bbox_top, bbox_right, bbox_bottom);
    if (ComputeBoxOnly() && updateCollisionTree) UpdateCollisionTreeEntry(previous);
}

// A skeleton with bounding-box attachments gives the box itself, posed where the instance stands;
// the instance is the current skeleton instance meanwhile.
bool Instance_SkeletonBox(CInstance& instance) {
    const CSprite* drawn = Sprite_Get(instance.sprite_index);
    if (drawn == nullptr || drawn->kind != SPRITE_KIND_SKELETAL) return false;
    SkeletonInstance* skeleton = instance.GetSkeletonInstance();
    if (skeleton == nullptr) return false;
    int32_t box[4];
    Sprite_SetCurrentSkeletonInstance(&instance);
    const bool found = SkeletonInstance_GetBoundingBox(skeleton, box, Instance_SkeletonPose(instance));
    Sprite_SetCurrentSkeletonInstance(nullptr);
    if (!found) return false;
    instance.bbox_left = float(box[0]), instance.bbox_top = float(box[1]);
    instance.bbox_right = float(box[2]), instance.bbox_bottom = float(box[3]);
    instance.m_instanceFlags &= ~INSTANCE_BBOX_STALE;
    instance.m_instanceFlags |= INSTANCE_PRECISE_SHAPE;
    return true;
}

SkeletonPose Instance_SkeletonPose(const CInstance& instance) {
    return {instance.image_index, instance.x, instance.y, instance.image_xscale, instance.image_yscale, instance.image_angle};
}

bool CInstance::ComputeBoxOnly() {
    if (Instance_SkeletonBox(*this)) return true;
    const CSprite* sprite = Sprite_Get(mask_index >= 0 ? mask_index : sprite_index);
    m_instanceFlags &= ~INSTANCE_BBOX_STALE;
    if (sprite == nullptr) {
        m_instanceFlags &= ~INSTANCE_PRECISE_SHAPE;
        bbox_left = bbox_right = x;
        bbox_top = bbox_bottom = y;
        return false;
    }
    Instance_SetFlag(m_instanceFlags, INSTANCE_PRECISE_SHAPE, sprite->precise);
    const bool integerBox = CollisionMode_IntegerBox();
    const float L = float(sprite->bboxLeft), T = float(sprite->bboxTop);
    const float R = float(sprite->bboxRight), B = float(sprite->bboxBottom);
    const float ox = float(sprite->originX), oy = float(sprite->originY);
    const bool nineSlice = NineSliceOn(*sprite);
    float sliced[4] = {};  // left, top, right, bottom around the origin
    if (nineSlice) Sprite_ComputeBoundingBox(*sprite, image_xscale, image_yscale, integerBox, sliced);
    if (image_angle == 0 && nineSlice) {
        bbox_left = sliced[0] + x;
        bbox_top = sliced[1] + y;
        bbox_right = sliced[2] + x;
        bbox_bottom = sliced[3] + y;
        return true;
    }
    if (image_angle == 0) {
        float left = (L - ox) * image_xscale + x;
        float right = left + (R - L + 1) * image_xscale;
        float top = (T - oy) * image_yscale + y;
        float bottom = top + (B - T + 1) * image_yscale;
        if (integerBox) {
            left = Round(left);
            right = Round(right);
            top = Round(top);
            bottom = Round(bottom);
        }
        if (left > right) std::swap(left, right);
        if (top > bottom) std::swap(top, bottom);
        if (integerBox) {
            right -= 1;
            bottom -= 1;
        }
        bbox_left = left;
        bbox_right = right;
        bbox_top = top;
        bbox_bottom = bottom;
        return true;
    }
    float x0 = (std::min(L, R) - ox) * image_xscale, x1 = (std::max(L, R) - ox + 1) * image_xscale;
    float y0 = (std::min(T, B) - oy) * image_yscale, y1 = (std::max(T, B) - oy + 1) * image_yscale;
    if (nineSlice) {
        // The sliced box is inclusive in integer-box mode; the rotation below wants its far edges.
        const float inclusive = integerBox ? 1.0f : 0.0f;
        x0 = sliced[0], x1 = sliced[2] + inclusive;
        y0 = sliced[1], y1 = sliced[3] + inclusive;
    }
    const float radians = image_angle * DEGREES_TO_RADIANS;
    const float c = std::cos(radians), s = std::sin(radians);
    float left = x + std::min(c * x0, c * x1) + std::min(s * y0, s * y1);
    float right = x + std::max(c * x0, c * x1) + std::max(s * y0, s * y1);
    float top = y + std::min(c * y0, c * y1) - std::max(s * x0, s * x1);
    float bottom = y + std::max(c * y0, c * y1) - std::min(s * x0, s * x1);
    if (integerBox) {
        left = Round(left);
        top = Round(top);
        right = Round(right) - 1;
        bottom = Round(bottom) - 1;
    }
    bbox_left = left;
    bbox_right = right;
    bbox_top = top;
    bbox_bottom = bottom;
    return true;
}
