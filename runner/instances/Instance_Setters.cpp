// Setters that keep an instance's derived state in step: the bounding box and collision tree
// after geometry changes, the speed components after motion changes, the simple-draw flag.
#include <cmath>

#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_State.h"
#include "runner/sprites/Sprite_Main.h"

namespace {

// Degrees to radians as the runner has always converted them: in single precision.
constexpr float DEGREES_TO_RADIANS = 3.1415927f / 180.0f;

// NaN fails both comparisons and comes back unchanged.
float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

}  // namespace

void CInstance::SetPosition(float newX, float newY) {
    // A skeletal sprite's box follows its animation, so even an unchanged position marks it; the
    // sprite is looked up only when the position did not change.
    if (newX == x && newY == y) {
        const CSprite* sprite = Sprite_Get(sprite_index);
        // With no sprite, or one that is not skeletal, an unchanged position leaves the box and
        // the collision state alone.
        if (sprite == nullptr || sprite->kind != SPRITE_KIND_SKELETAL) return;
    }
    x = newX;
    y = newY;
    // The box is only marked here, not worked out, so several changes in a row cost one
    // computation when a reader such as Serialise finds the mark.
    m_instanceFlags |= INSTANCE_BBOX_STALE;
    MarkCollisionDirty();
}

void CInstance::SetImageAngle(float angle) {
    if (angle == image_angle) return;
    image_angle = angle;
    // Runs after the assignment because it reads the members: turning from 0 to 45 clears the
    // flag, and turning back sets it again if scale, blend and alpha are also plain.
    UpdateSimpleDrawFlag();
    m_instanceFlags |= INSTANCE_BBOX_STALE;
    MarkCollisionDirty();
}

void CInstance::SetImageXScale(float scale) {
    if (scale == image_xscale) return;
    image_xscale = scale;
    UpdateSimpleDrawFlag();
    m_instanceFlags |= INSTANCE_BBOX_STALE;
    MarkCollisionDirty();
}

void CInstance::SetImageYScale(float scale) {
    if (scale == image_yscale) return;
    image_yscale = scale;
    UpdateSimpleDrawFlag();
    m_instanceFlags |= INSTANCE_BBOX_STALE;
    MarkCollisionDirty();
}

void CInstance::SetMaskIndex(int32_t maskIndex) {
    if (maskIndex == mask_index) return;
    // The mask shapes the box but is no part of the simple-draw test, so that flag needs no update
    // here.
    mask_index = maskIndex;
    m_instanceFlags |= INSTANCE_BBOX_STALE;
    MarkCollisionDirty();
}

void CInstance::SetDirection(float newDirection) {
    // Already in [0, 360) the remainder is the value itself; only other values pay for fmod.
    float wrapped = newDirection;
    // Written as a negated range test so that NaN also takes the slow path; it stays NaN through
    // fmod.
    if (!(wrapped >= 0.0f && wrapped < 360.0f)) {
        // fmod keeps the sign of its argument, hence the correction after it: 725 becomes 5, while
        // -90 stays -90 and is then raised to 270.
        wrapped = std::fmod(newDirection, 360.0f);
        if (wrapped < 0) wrapped += 360.0f;
    }
    direction = wrapped;
    // Unlike the other motion setters there is no early return, so the components are worked out
    // again even when the direction is the same.
    SetHVFromSpeed();
}

void CInstance::SetSpeed(float newSpeed) {
    // An unchanged speed leaves hspeed and vspeed exactly as they are, with no fresh rounding from
    // the direction.
    if (newSpeed == speed) return;
    speed = newSpeed;
    SetHVFromSpeed();
}

void CInstance::SetHSpeed(float newHSpeed) {
    if (newHSpeed == hspeed) return;
    hspeed = newHSpeed;
    // The component must be stored first, since speed is derived from both components together.
    SetSpeedFromHV();
}

void CInstance::SetVSpeed(float newVSpeed) {
    if (newVSpeed == vspeed) return;
    vspeed = newVSpeed;
    SetSpeedFromHV();
}

// Adds a motion vector to the current one. Both components change before the speed is derived
// once; going through SetHSpeed and SetVSpeed would derive it from a half-updated pair in between.
void CInstance::AddMotion(float motionDirection, float motionSpeed) {
    const double radians = double(motionDirection) * double(DEGREES_TO_RADIANS);
    hspeed = float(hspeed + motionSpeed * std::cos(radians));
    // Subtracted because y grows downwards while angles turn anticlockwise: direction 90 with
    // speed 4 lowers vspeed by 4, which is upwards on screen.
    vspeed = float(vspeed - motionSpeed * std::sin(radians));
    SetSpeedFromHV();
}

void CInstance::SetDeactivated(bool deactivated) {
    const bool was = (m_instanceFlags & INSTANCE_DEACTIVATED) != 0;
    // Only waking an instance marks its collision state; putting one to sleep, or repeating the
    // present state, does not.
    if (was && !deactivated) MarkCollisionDirty();
    if (deactivated)
        m_instanceFlags |= INSTANCE_DEACTIVATED;
    else
        m_instanceFlags &= ~INSTANCE_DEACTIVATED;
    // A rebuild is requested only on a real change, so repeated calls with the same value do not
    // cause one.
    if (was != deactivated) InstanceListRebuildRequest_Set();
}

void CInstance::UpdateSimpleDrawFlag() {
    // The comparisons are exact, so a scale of 1.0001 already counts as not simple. Code that
    // writes one of these five members directly must call this afterwards to keep the flag true.
    const bool simple = image_xscale == 1.0f && image_yscale == 1.0f && image_angle == 0.0f &&
                        image_blend == 0xFFFFFF && image_alpha == 1.0f;
    if (simple)
        m_instanceFlags |= INSTANCE_SIMPLE_DRAW;
    else
        m_instanceFlags &= ~INSTANCE_SIMPLE_DRAW;
}

// ---- path and timeline ----

InstancePathTimeline* CInstance::PathTimeline() {
    // The record is made on first use, with its default values, so any setter below gives the
    // instance one, even when it stores a default.
    if (m_pPathTimeline == nullptr) m_pPathTimeline = new InstancePathTimeline;
    return m_pPathTimeline;
}

void CInstance::SetPathIndex(int32_t index) { PathTimeline()->path_index = index; }
// Path positions are fractions of the path, so 1.5 is stored as 1 and -0.25 as 0.
void CInstance::SetPathPosition(float position) { PathTimeline()->path_position = Clamp01(position); }
void CInstance::SetPathPositionPrevious(float position) { PathTimeline()->path_positionprevious = Clamp01(position); }
void CInstance::SetPathSpeed(float pathSpeed) { PathTimeline()->path_speed = pathSpeed; }
void CInstance::SetPathScale(float scale) { PathTimeline()->path_scale = scale; }
void CInstance::SetPathOrientation(float orientation) { PathTimeline()->path_orientation = orientation; }
void CInstance::SetPathEndAction(int32_t action) { PathTimeline()->path_endaction = action; }
void CInstance::SetPathOriginX(float originX) { PathTimeline()->path_xstart = originX; }
void CInstance::SetPathOriginY(float originY) { PathTimeline()->path_ystart = originY; }
void CInstance::SetTimelineIndex(int32_t index) { PathTimeline()->timeline_index = index; }
// Stored as given, without the clamp the path positions get.
void CInstance::SetTimelinePosition(float position) { PathTimeline()->timeline_position = position; }
void CInstance::SetTimelinePrevPosition(float position) { PathTimeline()->timeline_prevposition = position; }
void CInstance::SetTimelineSpeed(float timelineSpeed) { PathTimeline()->timeline_speed = timelineSpeed; }
