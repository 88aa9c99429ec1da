// Game instances as collected objects (object kind OBJECT_KIND_INSTANCE): the record, its
// construction and release, the setters that keep derived state in step, and its save form.
//
// Positions and sizes are room pixels, angles and directions degrees (counter-clockwise, 0 to the
// right), speeds pixels per step. What instances do in the game (events, motion, collisions,
// paths) belongs to the instance subsystem, which fills many fields of this record.
#pragma once

#include <cstdint>

#include "runner/instances/collision/OrientedBox.h"
#include "runner/runtime/kit/Script_Kit_Constants.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/sprites/Sprite_Draw.h"
#include "runner/sprites/Sprite_Main.h"

class CInstance;
class CObject;
class CPath;
class SaveWriter;
class SaveReader;
struct CPhysicsObject;
struct CRoom;
struct RoomInstanceList;
struct RoomCollisions;
struct CollisionRect;
struct SkeletonInstance;
struct SkeletonPose;

constexpr int32_t INSTANCE_ID_NOONE = int32_t(qn::noone);
constexpr int32_t INSTANCE_ALARM_COUNT = 12;

enum CInstanceFlags : uint32_t {
    INSTANCE_DEACTIVATED = 0x2,
    INSTANCE_BBOX_STALE = 0x8,
    INSTANCE_VISIBLE = 0x10,
    INSTANCE_SOLID = 0x20,
    INSTANCE_PERSISTENT = 0x40,
    INSTANCE_PRECISE_SHAPE = 0x200,  // the box came from a precise mask sprite
    INSTANCE_ON_LAYER = 0x400,
    INSTANCE_TIMELINE_RUNNING = 0x800,
    INSTANCE_TIMELINE_LOOPS = 0x1000,
    INSTANCE_SIMPLE_DRAW = 0x4000,  // scales 1, angle 0, blend white, alpha 1
    INSTANCE_IN_COLLISION_TREE = 0x8000,
    INSTANCE_MANAGED = 0x200000,  // copied from the object's managed flag
    INSTANCE_START_FLAGS = 0x01000000,
};

inline void Instance_SetFlag(uint32_t& flags, uint32_t flag, bool on) {
    if (on)
        flags |= flag;
    else
        flags &= ~flag;
}

// Whether an object change runs the events of the old and the new object.
enum class InstanceChangeEvents : uint8_t { Skip, Run };

// An intrusive list link: {next, previous, owning list} and the instance it belongs to; pointing
// at itself when unlinked.
struct InstanceLink {
    InstanceLink* next;
    InstanceLink* previous;
    void* owner;
    CInstance* instance;
};
void InstanceLink_Init(InstanceLink* link);
bool InstanceLink_IsLinked(const InstanceLink* link);
// Takes the link out of its list (nothing when unlinked) and leaves it pointing at itself.
void InstanceLink_Unlink(InstanceLink* link);

// Path and timeline state, made on first use by any of its setters.
struct InstancePathTimeline {
    int32_t path_index = -1;
    float path_position = 0;
    float path_positionprevious = 0;
    float path_speed = 0;
    float path_scale = 0;
    float path_orientation = 0;
    int32_t path_endaction = 0;
    float path_xstart = 0;
    float path_ystart = 0;
    int32_t timeline_index = -1;
    float timeline_prevposition = 0;
    float timeline_position = 0;
    float timeline_speed = 1.0f;
};

class CInstance : public ZKObjectBase {
public:
    // A new instance of an object at (x, y): takes a table slot, binds the object record (added
    // to the object's instance lists when linkToObject is set) and takes the object's sprite,
    // mask, depth, visibility and persistence.
    CInstance(float x, float y, int32_t id, int32_t objectIndex, bool linkToObject);
    // Unbinds the instance from every runner list and the collision tree, frees its physics,
    // path and skeleton records and releases its table slot.
    ~CInstance() override;
    // Records come from the instance pool (Instance_Pool.h), which keeps its pages for the run.
    static void* operator new(size_t size);
    static void operator delete(void* p);

    bool Mark(uint32_t* bitmap, int32_t bitCount) override;
    void Free(bool keepSmallTable) override;
    bool ThreadFree(GCDeferredContext* context) override;
    // Unbinds as the destructor does (without releasing the record), then detaches weak
    // references.
    void DetachWeakRefs() override;

    // ---- binding ----
    // Leaves the old object's lists; -1 is stored as 0; an unknown index leaves no object record.
    void SetObjectIndex(int32_t objectIndex, bool linkToObject);
    // The same binding with none of the object's defaults (mask, depth, flags, sprite) and nothing
    // queued in the collision tree: the index kept as it stands, for a copy that sets the rest.
    void BindObjectAsItStands(int32_t objectIndex, bool linkToObject);
    void SetSpriteIndex(int32_t spriteIndex);
    // Moves the instance into its own object's lists and, unless deactivated, back into the
    // current room's list at its depth (after entries of equal depth).
    void RelinkToRoom();
    // Moves the instance from the lists of the object that holds it to its own object's lists.
    void RelinkToObject();
    // Rebinds the instance to another object at once: object index, mask, solid, visible and
    // persistent flags, sprite, physics body, stale box; outside a version-2 game also the
    // object's depth, with a depth re-sort queued. The move between the objects' instance lists
    // is queued for the step's next list update (Run_Queues.h); until then the old object's
    // lists still hold it. An index with no object leaves the instance bound to none.
    void ChangeObject(int32_t objectIndex);
    // Turns an instance into one of another object. With events, the old object's Destroy and
    // CleanUp run first (unless its destroy has begun) and the new object's PreCreate and Create
    // after. Reports "Asking to change into non-existing object: <index>" for an index with no
    // object and "not an instance" for anything but an instance; nothing for its own object.
    static void ChangeTo(ZKObjectBase* object, int32_t objectIndex, InstanceChangeEvents events);

    // ---- derived-state setters ----
    void SetPosition(float newX, float newY);
    void SetImageAngle(float angle);
    void SetImageXScale(float scale);
    void SetImageYScale(float scale);
    void SetMaskIndex(int32_t maskIndex);
    // Stored modulo 360 (negative values wrap up); hspeed and vspeed follow.
    void SetDirection(float newDirection);
    void SetSpeed(float newSpeed);
    void SetHSpeed(float newHSpeed);
    void SetVSpeed(float newVSpeed);
    // Adds a motion of speed pixels per step towards a direction in degrees.
    void AddMotion(float motionDirection, float motionSpeed);
    void SetDeactivated(bool deactivated);
    void UpdateSimpleDrawFlag();
    // The step's animation: image_index advances by image_speed (times the sprite's playback
    // speed in a version-2 game) and wraps over the frame count, with Animation End on each wrap.
    void AdvanceAnimation();

    // Path and timeline setters make the record when missing. Positions are clamped to 0..1.
    void SetPathIndex(int32_t index);
    void SetPathPosition(float position);
    void SetPathPositionPrevious(float position);
    void SetPathSpeed(float speed);
    void SetPathScale(float scale);
    void SetPathOrientation(float orientation);
    void SetPathEndAction(int32_t action);
    void SetPathOriginX(float originX);
    void SetPathOriginY(float originY);
    void SetTimelineIndex(int32_t index);
    void SetTimelinePosition(float position);
    void SetTimelinePrevPosition(float position);
    void SetTimelineSpeed(float speed);

    // ---- readers ----
    // image_index, rescaled first when the sprite's frame count changed since the last read.
    float GetImageIndex();
    // The sprite's frame count (a skeletal sprite's skeleton answers), 0 without a sprite.
    float GetImageNumber();
    // The same for a caller that holds the instance's sprite (Sprite_Get(sprite_index)) already.
    // Inline while the frame count is the one last seen: every default draw reads it.
    float GetImageIndexOf(const CSprite* sprite) {
        if (sprite == nullptr || float(sprite->frameCount) == m_cachedFrameCount) [[likely]]
            return image_index;
        return RescaleImageIndexFor(sprite);
    }
    float GetImageNumberOf(const CSprite* sprite);
    // The depth of an instance; for any other object the current drawing depth.
    static float GetDrawDepth(ZKObjectBase* object);
    // -1 for an index outside 0..11.
    int32_t GetAlarm(int32_t index) const;
    // Ignored for an index outside 0..11.
    void SetAlarm(int32_t index, int32_t steps);
    // Made on first use when the sprite is skeletal; null otherwise.
    SkeletonInstance* GetSkeletonInstance();
    // The rotated box of the mask sprite (mask_index, else sprite_index) around the position;
    // all four corners at (x - 0.5, y - 0.5) without a sprite.
    OrientedBox GetOrientedBox() const;

    // ---- physics ----
    // Destroys the body in the room's world and builds a new one when the object uses physics.
    void RebuildPhysicsBody(CRoom* room);
    void CreatePhysicsFixture(CRoom* room);
    void DestroyPhysicsBody();

    // Writes the save form (the bounding box is recomputed first when stale).
    void Serialise(SaveWriter* writer);
    // Reads the save form back (Instance_Save.h): the whole record is read and checked first, so
    // a record that is cut short or corrupt changes nothing and answers false (the reader says
    // why). The saved flags replace the instance's, except the on-layer flag; the object is bound
    // and, with relink set and unless deactivated, the instance enters its object's lists.
    bool Deserialise(SaveReader* reader, bool relink);
    // Takes on the source's whole state: every field of the saved-state table (id, object, sprite
    // and image fields, mask, depths, motion, box, flags, layer, mouse-over, alarms, path and
    // timeline, a path it has and the source has not going), the image speed scale and skeleton,
    // and the member variables (references shared). The object's lists are entered with relink,
    // unless the flag word, less clearedFlags, is deactivated. This record's own bookkeeping (its
    // place in lists, queues and the collision tree, its body) stays.
    void CopyFrom(const CInstance* source, bool relink, uint32_t clearedFlags = 0);

    // ---- instance subsystem services ----
    // The collision tree side (Collision_Room.h): queues the instance for the tree update when it
    // takes part in collisions (its object's flags, or solid), then for the collision check.
    void MarkCollisionDirty();
    // Queues the instance to query the tree in the next pass when its object has collision events.
    void MarkCollisionCheck();
    // Moves the entry from the previous box to the current one (inserting it when the instance may
    // enter the tree and has none); a box the tree refuses leaves the instance without an entry.
    void UpdateCollisionTreeEntry(const CollisionRect& previous);
    // Takes the entry out of the tree that holds it and the instance off both queues.
    void RemoveFromCollisionTree();
    // hspeed and vspeed from speed and direction, or speed and direction from hspeed and vspeed;
    // results within 0.0001 of a whole number are snapped to it.
    void SetHVFromSpeed();
    void SetSpeedFromHV();
    // One step of friction (slowing towards 0, never past it) and gravity (added to hspeed and
    // vspeed towards gravity_direction); the other side of the velocity follows each change.
    void ApplyFrictionAndGravity();

    // ---- paths (Instance_Motion.cpp) ----
    // Starts following a path at speed pixels per step (negative runs from the far end), scaled
    // and turned by orientation degrees about its first point. Relative anchors the path at the
    // instance's position; otherwise the instance jumps onto the path. A negative index ends path
    // following; a missing path, one of no length or a negative scale leave path index -1.
    void StartPath(int32_t pathIndex, float pathSpeed, float scale, float orientation, bool relative,
                   int32_t endAction);
    // One step along the path, placing the instance on it with speed 0 and the direction of its
    // move; true when an end was reached while moving (the end action applies there).
    bool AdvancePath();

    // ---- motion planning (Motion_Planning.cpp) ----
    // target is -3 (all instances: solid ones only unless checkAll) or an object index, whose
    // instances all count. Distances are pixels.
    // One straight step towards the goal when the trial point is free; true when the goal is
    // within the step (whether or not the instance moved there).
    bool LinearStep(float xGoal, float yGoal, float stepSize, int32_t target, bool checkAll);
    // Fills the path with a straight route to the goal; the instance stays where it was.
    bool LinearPath(CPath* path, float xGoal, float yGoal, float stepSize, int32_t target, bool checkAll);
    // One potential-field step towards the goal; true once at the goal.
    bool PotentialStep(float xGoal, float yGoal, float stepSize, int32_t target, bool checkAll);
    // Fills the path with a potential-field route of at most factor times the straight distance.
    bool PotentialPath(CPath* path, float xGoal, float yGoal, float stepSize, float factor, int32_t target,
                       bool checkAll);
    // Recomputes the box from the mask sprite; with updateCollisionTree the tree entry follows
    // (not for an instance without a mask sprite, whose box is its position).
    void ComputeBoundingBox(bool updateCollisionTree);

    // ---- shape tests (Instance_CollisionShapes.cpp) ----
    // Room pixels; corners in any order. Each answers false for a deleted or destroy-pending
    // instance, one without a mask sprite or whose mask sprite has no masks, and for any shape
    // or box that is not finite. precise asks for the pixel stage when the mask is precise.
    bool CollisionPoint(float px, float py, bool precise);
    bool CollisionRectangle(float x1, float y1, float x2, float y2, bool precise);
    bool CollisionLine(float x1, float y1, float x2, float y2, bool precise);
    // The ellipse inscribed in the rectangle (x1, y1)-(x2, y2).
    bool CollisionEllipse(float x1, float y1, float x2, float y2, bool precise);
    // Whether the two instances overlap, pixel-exact wherever a mask sprite is precise; refresh
    // recomputes stale boxes first (other's, then this one's).
    bool Collision_Instance(CInstance* other, bool refresh);

    // ---- the record ----
    // Records are 64-byte aligned: the walk over the room's list and the motion step read only
    // this line and the next (the link to the next instance, the path, flags, position, motion),
    // and so do the animation step and the default draw (sprite, frame, scales, angle, colour).
    int64_t m_createMotionStep;                      // motion step at creation
    CObject* m_pObject = nullptr;                    // the object record, or null
    CInstance* m_pRoomNext = nullptr;
    InstancePathTimeline* m_pPathTimeline = nullptr;
    ZKObjectBase* m_pSequenceInstance = nullptr;     // collected; marked with the instance
    uint32_t m_instanceFlags = INSTANCE_START_FLAGS;
    int32_t id = 0;
    // Beside the flags, so event dispatch reads one cache line of each instance it walks.
    int64_t m_eventStamp = 0;  // the event pass counter when made; a pass skips later stamps
    int32_t object_index = 0;
    int32_t sprite_index = -1;
    float image_alpha = 1.0f;
    uint32_t image_blend = 0xFFFFFF;
    float m_cachedFrameCount = -1.0f;  // the frame count seen when image_index was last read
    float image_index = 0;
    float image_speed = 1.0f;
    float image_xscale = 1.0f;
    float image_yscale = 1.0f;
    float image_angle = 0;
    float x = 0;
    float y = 0;
    float direction = 0;
    float speed = 0;
    float friction = 0;
    float gravity_direction = 270.0f;
    float gravity = 0;
    float hspeed = 0;
    float vspeed = 0;
    float m_sequencePosition = 0;     // frame position inside a sequence-based sprite
    float m_sequenceDirection = 1.0f; // its direction: a ping-pong sequence turns it round
    float m_imageSpeedScale = 1.0f;   // multiplies image_speed for sequence-based sprites
    float xstart = 0;
    float ystart = 0;
    float xprevious = 0;
    float yprevious = 0;
    float bbox_left = 0;
    float bbox_top = 0;
    float bbox_right = 0;
    float bbox_bottom = 0;
    int32_t alarm[INSTANCE_ALARM_COUNT];
    int64_t m_destroyStamp = -1;  // frame stamp when destruction was requested
    CPhysicsObject* m_pPhysicsObject = nullptr;
    CObject* m_pListedInObject = nullptr;  // the object whose instance lists hold the instance
    int32_t m_ownPosition = -1;  // the entry in m_pListedInObject's own list, -1 when not on it
    int32_t layer = -1;
    int32_t mask_index = -1;
    uint16_t m_stepWord = 2;  // the mouse phase's over and not-over bits (Event_Input.h)
    CInstance* m_pRoomPrevious = nullptr;
    SkeletonInstance* m_pSkeleton = nullptr;
    RoomInstanceList* m_pRoomList = nullptr;  // the room list holding the instance, or null
    InstanceLink m_link1;  // the collision tree's update queue
    InstanceLink m_link2;  // the collision pass's check queue
    InstanceLink m_withLink;
    float depth = 0;
    float m_sortDepth = 0;            // the depth under which it sits in the room list
    int32_t m_collisionStamp = -1;  // the collision pass that last saw it query
    RoomCollisions* m_pCollisionTreeOwner = nullptr;  // whose tree holds its entry; null: none

private:
    // GetImageIndexOf for a sprite whose frame count is not the one last seen.
    float RescaleImageIndexFor(const CSprite* sprite);
    // False when there is no mask sprite (the box is then the position).
    bool ComputeBoxOnly();
    InstancePathTimeline* PathTimeline();
    void Unbind();
    void UnlinkFromRoom();
    bool m_unbound = false;
};

// A walk over the room's list that may run events: it holds the next instance, and an instance
// leaving the room's list moves the cursor on, so a walk survives any instance being freed.
struct RoomListCursor {
    explicit RoomListCursor(RoomInstanceList* list);
    ~RoomListCursor();
    RoomListCursor(const RoomListCursor&) = delete;
    RoomListCursor& operator=(const RoomListCursor&) = delete;
    // The next instance (null at the end), stepping past it.
    CInstance* Next();

    CInstance* next;
    RoomListCursor* outer;
};

// Moves every walk that would visit the instance next past it; called as it leaves the room's list.
void RoomListCursor_Leaving(CInstance* instance);

// The instance an object is, or null when it is not an instance.
CInstance* Instance_FromObject(ZKObjectBase* object);
// The id of an instance; INSTANCE_ID_NOONE for any other object.
int32_t Instance_GetId(const ZKObjectBase* object);
// Where the instance's sprite is drawn by default: its image index (GetImageIndex), position,
// scales, angle, blend colour and alpha. Inline: every instance's default draw builds one, with
// the instance's sprite in hand when the caller has looked it up.
inline SpriteDrawPlacement Instance_SpritePlacement(CInstance& instance, const CSprite* sprite) {
    SpriteDrawPlacement p;
    p.frame = instance.GetImageIndexOf(sprite);
    p.x = instance.x, p.y = instance.y;
    p.xScale = instance.image_xscale, p.yScale = instance.image_yscale;
    p.angle = instance.image_angle;
    p.colour = instance.image_blend;
    p.alpha = instance.image_alpha;
    return p;
}
inline SpriteDrawPlacement Instance_SpritePlacement(CInstance& instance) {
    return Instance_SpritePlacement(instance, Sprite_Get(instance.sprite_index));
}
// Where the instance's skeleton stands: image index, position, scales and angle.
SkeletonPose Instance_SkeletonPose(const CInstance& instance);
// An instance drawing a skeleton with bounding-box attachments takes their box, posed where it
// stands, as its own (box-dirty cleared, precise shape set); false, box untouched, otherwise.
bool Instance_SkeletonBox(CInstance& instance);
// The prototype every instance reads through: a struct of class name "[[Instance]]", made once
// and kept in the object container.
ZKObjectBase* Instance_SharedPrototype();
// Forgets the shared prototype (tests reset the object table between cases).
void Instance_ResetSharedPrototypeForTest();
