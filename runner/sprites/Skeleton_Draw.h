// Drawing posed skeletons: every slot, in draw order, that shows a region or mesh becomes textured
// triangles on its atlas page, tinted by skeleton, slot, attachment and draw colours (colour word
// red low, times alpha), clipped by clipping attachments, with the slot's blend mode while the
// slot-blend-modes switch is on (Sprite_DrawSettings) and the slot's dark colour handed to a user
// shader that has the uniform "qn_SpineTintBlackColour".
//
// The entries below pose a skeleton and then render it: the sprite drawing's skeleton case, the
// draw_skeleton family, and the outlines of bounding boxes. Every entry poses with y growing
// downwards. Angles in degrees, colours 0xBBGGRR. Main thread only.
#pragma once

#include <cstdint>

#include "runner/sprites/Skeleton_Instance.h"

class ZKObjectBase;
struct CSprite;
struct SkeletonSprite;
struct SpriteDrawPlacement;
namespace skel {
class Skeleton;
class SkeletonBounds;
}  // namespace skel

void Skeleton_Render(SkeletonSprite& sprite, const skel::Skeleton& skeleton, uint32_t colour, float alpha);

// A skeleton sprite's frame drawn by the sprite drawing: the current skeleton instance's own record
// (posed with the instance, so its animation-update event runs), else a temporary record at the
// sprite's first animation and default skin.
void SkeletonSprite_DrawFrame(const CSprite& sprite, float frame, float x, float y, float xScale, float yScale,
                              float angle, uint32_t colour, float alpha);
// The sprite drawing's frame rule, then SkeletonSprite_DrawFrame. `wrapByGameSpeed`: the extended
// draw, which without an instance wraps the frame into the first animation's length.
void SkeletonSprite_DrawPlaced(const CSprite& sprite, const SpriteDrawPlacement& placement, bool wrapByGameSpeed);

// draw_skeleton: null names keep the first animation and the default skin. With an instance that
// has a record, that record is changed and drawn.
void SkeletonSprite_Draw(const CSprite& sprite, const char* animation, const char* skin, const SkeletonPose& pose,
                         uint32_t colour, float alpha, SkeletonInstance* own);
// draw_skeleton_time: the frame at `seconds` into the animation.
void SkeletonSprite_DrawTime(const CSprite& sprite, const char* animation, const char* skin, float seconds,
                             const SkeletonPose& pose, uint32_t colour, float alpha);
// draw_skeleton_instance: a copy of the instance's record, showing what its slots show.
void SkeletonSprite_DrawInstance(const CSprite& sprite, const SkeletonInstance& source, const char* animation,
                                 const char* skin, const SkeletonPose& pose, uint32_t colour, float alpha);
// draw_skeleton_collision: the outlines of the bounding boxes, in the current drawing colour.
void SkeletonSprite_DrawCollision(const CSprite& sprite, const char* animation, const SkeletonPose& pose);

void SkeletonBounds_DrawOutline(const skel::SkeletonBounds& bounds);
void Skeleton_DrawLine(float x1, float y1, float x2, float y2);
