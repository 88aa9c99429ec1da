// The skeleton an instance keeps while its sprite is a skeleton sprite: its own posed copy of the
// sprite's skeleton, with animation tracks, mixes, skin and the bounds of its bounding boxes.
//
// The skeleton runs on no clock of its own: the instance's image index is the animation's frame.
// Whenever something needs the pose (collisions, bounds, slot searches, drawing) SkeletonInstance_Pose
// turns the change of frame since the last pose into a time step of the animation state (forwards,
// backwards for a short jump back, forwards across a wrap), applies it and places the skeleton at
// the instance's position, scales and angle. Event keys passed in that step raise the current
// skeleton instance's animation event with a map in event_data.
//
// Frame rates: R (the frame count and the pose) and G (frames and frame positions of scripts) are
// the room's speed in a game without layers, else the game speed; R takes the sprite's own speed
// when that is in frames per second. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runner/sprites/skeleton/Skel_AnimationState.h"
#include "runner/sprites/skeleton/Skel_Bounds.h"
#include "runner/sprites/skeleton/Skel_Skeleton.h"

class ZKObjectBase;
struct CSprite;
struct SkeletonSprite;

struct SkeletonInstance {
    float frame = 0;        // the frame of the last pose
    int32_t direction = 0;  // -1, 0, +1: the direction of the last frame step
    bool drawCollision = false;
    bool dirty = false;     // the next pose steps and rebuilds even when nothing changed
    float xScaleFactor = 1, yScaleFactor = 1;  // the root bone's setup scale
    std::vector<std::shared_ptr<skel::RegionAttachment>> createdAttachments;
    std::vector<std::shared_ptr<skel::Atlas>> createdAtlases;
    std::unique_ptr<skel::Skeleton> skeleton;
    std::unique_ptr<skel::SkeletonBounds> bounds;
    const skel::Animation* currentAnimation = nullptr;
    std::unique_ptr<skel::AnimationStateData> stateData;
    std::unique_ptr<skel::AnimationState> state;  // its user data is this record
    std::shared_ptr<skel::SkeletonData> skeletonData;
};

// What the skeletons read of the floors above: the speeds, the instance's image speed and its
// animation events. The instances fill the table at start (Instances_InstallHooks). Until they
// do there is no room (frame rates are 30), the game runs at 30 frames per second, every image
// speed is 1, an instance's sprite is unknown and no event is performed.
struct SkeletonHooks {
    // The current room's speed in frames per second; 0 without a room.
    float (*roomSpeed)() = nullptr;
    float (*gameSpeed)() = nullptr;
    float (*imageSpeed)(ZKObjectBase* instance) = nullptr;
    // The sprite the instance draws; null for none.
    const CSprite* (*instanceSprite)(ZKObjectBase* instance) = nullptr;
    // Performs the instance's animation-update or animation event.
    void (*animationUpdate)(ZKObjectBase* instance) = nullptr;
    void (*animationEvent)(ZKObjectBase* instance) = nullptr;
};
SkeletonHooks& Skeleton_Hooks();

// A new record for the sprite's skeleton (inert without skeleton data); null for null.
SkeletonInstance* SkeletonInstance_Construct(const CSprite* sprite);
SkeletonInstance* SkeletonInstance_ConstructFrom(const SkeletonSprite* sprite);
// A copy of the source's skeleton, track 0, skin, created attachments, shown attachments, mixes
// and pose.
SkeletonInstance* SkeletonInstance_Copy(const SkeletonInstance& source);
void SkeletonInstance_Destroy(SkeletonInstance* record);

// Track 0 (null name: the first animation). False when not found or when the new entry does not
// mix in (the caller then restarts the frame count).
bool SkeletonInstance_SetAnimation(SkeletonInstance* r, const char* name, bool loop, ZKObjectBase* instance);
// Any track; false for tracks above 0 and as above.
bool SkeletonInstance_SetAnimationExt(SkeletonInstance* r, const char* name, int32_t track, bool loop,
                                      ZKObjectBase* instance);
void SkeletonInstance_SetMix(SkeletonInstance* r, const char* from, const char* to, float seconds);
void SkeletonInstance_ClearTrack(SkeletonInstance* r, int32_t track);
std::string SkeletonInstance_GetAnimationName(const SkeletonInstance* r, int32_t track);
// Frames of the track's animation at R.
float SkeletonInstance_GetFrameCount(const SkeletonInstance* r, const CSprite* sprite, int32_t track);
float SkeletonInstance_GetFrame(const SkeletonInstance* r, int32_t track);
void SkeletonInstance_SetFrame(SkeletonInstance* r, int32_t track, float frame);
bool SkeletonInstance_IsFinished(const SkeletonInstance* r, int32_t track);
bool SkeletonInstance_IsLooping(const SkeletonInstance* r, int32_t track);
float SkeletonInstance_GetDuration(const SkeletonInstance* r, const char* name);
int32_t SkeletonInstance_GetFrames(const SkeletonInstance* r, const char* name);
// The frames (at G) of the named event's keys in the animation's first event timeline; false,
// after a warning, when there are none.
bool SkeletonInstance_GetEventFrames(const SkeletonInstance* r, const char* animation, const char* event,
                                     std::vector<float>* frames);

// Where a skeleton stands: the frame, position in room pixels, scales and angle in degrees.
struct SkeletonPose {
    float frame = 0, x = 0, y = 0, xScale = 1, yScale = 1, angle = 0;
};
// Steps, applies and places the skeleton (instance and sprite may be null).
void SkeletonInstance_Pose(SkeletonInstance* r, const SkeletonPose& pose, ZKObjectBase* instance, const CSprite* sprite);

// The frame count of a skeleton sprite with no instance at hand: its first animation's, 1 without
// skeleton data.
int32_t SkeletonSprite_FrameCount(const CSprite* sprite);

// ---- skins, attachments and slots ----

// No name: the data's default skin. A name the data lacks leaves the skin.
void SkeletonInstance_SetSkin(SkeletonInstance* r, const char* name);
std::string SkeletonInstance_GetSkinName(const SkeletonInstance* r);
bool SkeletonInstance_FindAttachment(const SkeletonInstance* r, const char* slot, const char* attachment);
// Null attachment: the slot shows nothing.
void SkeletonInstance_SetAttachment(SkeletonInstance* r, const char* slot, const char* attachment);
std::string SkeletonInstance_GetAttachment(const SkeletonInstance* r, const char* slot);
uint32_t SkeletonInstance_GetSlotColour(const SkeletonInstance* r, const char* slot);
float SkeletonInstance_GetSlotAlpha(const SkeletonInstance* r, const char* slot);
void SkeletonInstance_SetSlotColour(SkeletonInstance* r, const char* slot, uint32_t colour);
void SkeletonInstance_SetSlotAlpha(SkeletonInstance* r, const char* slot, float alpha);

// ---- bounds and collisions (each poses first, with no instance) ----

// The box of the bounding boxes, edges rounded; false when the last bounds update found none.
bool SkeletonInstance_GetBoundingBox(SkeletonInstance* r, int32_t box[4], const SkeletonPose& pose);
bool SkeletonInstance_CollidePoint(SkeletonInstance* r, const SkeletonPose& pose, float px, float py);
bool SkeletonInstance_CollideLine(SkeletonInstance* r, const SkeletonPose& pose, float x1, float y1, float x2, float y2);
bool SkeletonInstance_CollideRectangle(SkeletonInstance* r, const SkeletonPose& pose, float x1, float y1, float x2,
                                       float y2);
bool SkeletonInstance_CollideEllipse(SkeletonInstance* r, const SkeletonPose& pose, float x1, float y1, float x2,
                                     float y2);
bool SkeletonInstance_CollideSkeleton(SkeletonInstance* r, const SkeletonPose& pose, SkeletonInstance* other,
                                      const SkeletonPose& otherPose);
// Against a sprite's mask placed at otherPose, over the other's box (left, top, right, bottom).
bool SkeletonInstance_CollideSpriteMask(SkeletonInstance* r, const SkeletonPose& pose, const CSprite& sprite,
                                        const float otherBox[4], const SkeletonPose& otherPose);
bool SkeletonInstance_GetMinMax(SkeletonInstance* r, float out[4]);
int32_t SkeletonInstance_GetNumBounds(SkeletonInstance* r);
// Polygon n's attachment name and its values (x1, y1, ...); false out of range.
bool SkeletonInstance_GetBounds(SkeletonInstance* r, int32_t n, std::string* name, std::vector<float>* values);
