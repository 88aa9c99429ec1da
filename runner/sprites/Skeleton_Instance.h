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

class CSkeletonSkin;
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
    // The skin object in use, with one use held (Skeleton_Skin.h); null for a skin of the data.
    CSkeletonSkin* customSkin = nullptr;

    SkeletonInstance() = default;
    SkeletonInstance(const SkeletonInstance&) = delete;
    SkeletonInstance& operator=(const SkeletonInstance&) = delete;
    // Lets go of the skin object first, then of everything owned.
    ~SkeletonInstance();
};

// What the skeletons read of the floors above: the speeds, the instance's image speed and its
// animation events. The instances fill the table at start (Instances_InstallHooks). Until they
// do there is no room (frame rates are 30), the game runs at 30 frames per second, every image
// speed is 1, an instance's sprite and record are unknown and no event is performed.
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
    // The instance's own record (made on first use for a skeleton sprite); null for none.
    SkeletonInstance* (*instanceSkeleton)(ZKObjectBase* instance) = nullptr;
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

// Lets go of any skin object, then: no name means the data's default skin; a name the data lacks
// leaves the skin.
void SkeletonInstance_SetSkin(SkeletonInstance* r, const char* name);
std::string SkeletonInstance_GetSkinName(const SkeletonInstance* r);
bool SkeletonInstance_FindAttachment(const SkeletonInstance* r, const char* slot, const char* attachment);
// Null attachment: the slot shows nothing.
void SkeletonInstance_SetAttachment(SkeletonInstance* r, const char* slot, const char* attachment);
std::string SkeletonInstance_GetAttachment(const SkeletonInstance* r, const char* slot);
// A region attachment over a rectangle of a texture page, owned by the record with its one-page
// atlas, found by name; it belongs to no skin.
struct SkeletonRegionSource {
    std::string name, pageName;
    int32_t texturePage = -1;
    float width = 0, height = 0;       // pixels
    float u = 0, v = 0, u2 = 0, v2 = 0;  // the rectangle on the page
    float x = 0, y = 0, xScale = 1, yScale = 1, rotation = 0;
    skel::Colour colour;
};
bool SkeletonInstance_AddRegionAttachment(SkeletonInstance* r, const SkeletonRegionSource& source);
// Where an attachment made from a sprite frame sits on its bone, and its tint (colour word, alpha).
struct SkeletonAttachmentPlacement {
    float x = 0, y = 0, xScale = 1, yScale = 1, rotation = 0;
    uint32_t colour = 0xFFFFFF;
    float alpha = 1;
};
// From frame (frame mod count) of a bitmap sprite; false, after the console line, for a sprite
// without frame items. A cropped frame is used after a warning.
bool SkeletonInstance_CreateAttachmentFromSprite(SkeletonInstance* r, const char* name, const CSprite& sprite,
                                                 int32_t frame, const SkeletonAttachmentPlacement& placement);
uint32_t SkeletonInstance_GetSlotColour(const SkeletonInstance* r, const char* slot);
float SkeletonInstance_GetSlotAlpha(const SkeletonInstance* r, const char* slot);
void SkeletonInstance_SetSlotColour(SkeletonInstance* r, const char* slot, uint32_t colour);
void SkeletonInstance_SetSlotAlpha(SkeletonInstance* r, const char* slot, float alpha);

// Per slot a new ds_map {"name", "bone", "attachment": what it shows or "(none)"}, appended.
bool SkeletonInstance_ListSlotData(const SkeletonInstance* r, int32_t list);

// ---- bones, through ds_maps (false for a missing bone or map) ----

// Setup values: "length", "x", "y", "angle", "xscale", "yscale", "parent" ("" for the root).
bool SkeletonInstance_GetBoneData(const SkeletonInstance* r, const char* bone, int32_t map);
// Current values: local "x", "y", "angle", "xscale", "yscale"; "worldX", "worldY", "worldAngleX",
// "worldAngleY", "worldScaleX", "worldScaleY", "appliedAngle"; "parent" when it has one.
bool SkeletonInstance_GetBoneState(const SkeletonInstance* r, const char* bone, int32_t map);
// The setup values present in the map replace the bone's, for every instance of the sprite.
bool SkeletonInstance_SetBoneData(SkeletonInstance* r, const char* bone, int32_t map);
// "angle", "xscale", "yscale" replace the current values; a "worldX", "worldY" away from the
// bone's world position moves it there, else "x", "y" replace the local position.
bool SkeletonInstance_SetBoneState(SkeletonInstance* r, const char* bone, int32_t map);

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
// The slots whose region, mesh or bounding box holds the point, topmost first: on the instance's
// own record (given an animation or skin, they are set first) or on a temporary record of the
// sprite (the first animation and the default skin when none is given), posed with the instance.
void SkeletonSprite_FindSlotsAt(const SkeletonSprite* sprite, SkeletonInstance* own, ZKObjectBase* instance,
                                const char* animation, const char* skin, const SkeletonPose& pose, float px, float py,
                                std::vector<std::string>* slots);
