// The instance block of the built-in variables: getters and setters over the CInstance record.
//
// Every setter reads its value completely before it touches the instance, so a value of the wrong
// kind is reported by the conversion and changes nothing. A self that is not an instance (a struct
// whose method reads `x`) reads nothing and writes nothing; only `id` answers -1 for it.
#include "runner/instances/Instance_Variables.h"

#include <cmath>

#include "runner/instances/Instance_Class.h"
#include "runner/instances/physics/Instance_Physics.h"
#include "runner/instances/Instance_State.h"
#include "runner/instances/Instance_UpHooks.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/instances/Room_InstanceList.h"
#include "runner/instances/step/Run_Queues.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "runner/sprites/Sprite_Main.h"

namespace {

// Bits of m_instanceFlags that the sequence variables test. The in_sequence bit is read-only from
// here; the drawn_by_sequence bit is also written, by SetDrawnBySequenceRow.
constexpr uint32_t INSTANCE_IN_SEQUENCE = 0x20000;
constexpr uint32_t INSTANCE_DRAWN_BY_SEQUENCE = 0x1000000;

// ---- reading the new value ----

// The value as a number: a real as it is, any other kind through the general conversion. False
// when the conversion reported the kind (inside a try block it has thrown instead).
bool ReadNumber(const RValue* value, double* out) {
    // A real needs no conversion and so cannot fail, which lets the common case skip the two reads
    // of the report counter.
    if (RValue_Kind(value) == VALUE_REAL) {
        *out = value->val;
        return true;
    }
    // RValue_ToReal hands back a number whether or not the kind was wrong, so failure shows solely
    // as a change of the report counter. The count has to be taken before the conversion runs.
    const uint32_t reports = Error_ReportCount();
    const double number = RValue_ToReal(value);
    // On failure out keeps what the caller put there. Callers must test the result before using
    // the number, as NumberSetter does.
    if (Error_ReportCount() != reports) return false;
    *out = number;
    return true;
}

// Nearest whole number, ties to even, as the setters that store integers round.
double RoundEven(double d) { return std::nearbyint(d); }
// With the default rounding mode 2.5 gives 2 and 3.5 gives 4. It differs from RoundFloatToInt32
// close to a tie: 0.5000000001 gives 1 here, but narrowed to a float it is exactly 0.5 and gives
// 0. Swapping the two helpers therefore changes results.
int32_t RoundToInt32(double d) { return Real_TruncateToInt32(RoundEven(d)); }
// Narrowed to a float first, then rounded.
int32_t RoundFloatToInt32(double d) { return Real_TruncateToInt32(std::nearbyint(double(float(d)))); }

// Calls a reader of the argument kit (which reports wrong kinds itself) and tells whether it did.
template <typename T, typename Reader>
bool ReadWithKit(const RValue* value, Reader reader, T* out) {
    // Detects failure the way ReadNumber does, by comparing report counts around the call, because
    // the reader's return value alone does not tell a wrong kind from a real answer.
    const uint32_t reports = Error_ReportCount();
    // The kit's readers take an argument array and a position. A setter has a single value, so its
    // pointer serves as an array of one and the position is 0.
    const T read = reader(value, 0);
    if (Error_ReportCount() != reports) return false;
    *out = read;
    return true;
}

// The clamping of the array variables: anything outside 0..last (no index, negatives) selects 0.
int32_t ClampIndex(int32_t index, int32_t count) { return uint32_t(index) < uint32_t(count) ? index : 0; }

// Flags read as the reals 1 and 0, not as a boolean kind; the mask test also keeps the bit's own
// value, such as 0x20000, from leaking out to the game.
RValue MakeFlag(uint32_t flags, uint32_t flag) { return RValue_MakeReal((flags & flag) != 0 ? 1.0 : 0.0); }

// ---- row builders ----

// Instance_FromObject without the call: every row starts with it.
inline CInstance* RowInstance(ZKObjectBase* self) {
    // The null test has to come before the kind test, and the kind test is what makes the
    // static_cast valid: a struct can be self here too.
    return self != nullptr && self->ObjectKind() == OBJECT_KIND_INSTANCE ? static_cast<CInstance*>(self) : nullptr;
}

// A getter or setter over an instance; a self that is not an instance gives nothing.
template <auto Read>
bool InstanceGetter(ZKObjectBase* self, int32_t index, RValue* result) {
    // Read is a template argument, so each getter becomes a separate plain function with the
    // signature the table's getter column needs, and no extra data has to travel with the pointer.
    CInstance* instance = RowInstance(self);
    // False tells the caller that nothing was read; result is left as it was.
    if (instance == nullptr) return false;
    *result = Read(instance, index);
    return true;
}

// A setter that takes a number; the number is read before anything is written.
template <auto Write>
bool NumberSetter(ZKObjectBase* self, int32_t index, RValue* value) {
    // The index is passed through for array variables such as alarm; the setters of single values
    // leave it unnamed and ignore it.
    CInstance* instance = RowInstance(self);
    double number = 0;
    // The instance test comes first, so for a self that is not an instance the value is not even
    // converted and a wrong kind raises no report.
    if (instance == nullptr || !ReadNumber(value, &number)) return false;
    // Write returns nothing, so the row answers true even where the write had no effect, for
    // example SetDepth with the depth the instance already has or SetLayer with no room.
    Write(instance, index, number);
    return true;
}

// ---- position and motion ----

RValue GetX(CInstance* i, int32_t) { return RValue_MakeReal(i->x); }
RValue GetY(CInstance* i, int32_t) { return RValue_MakeReal(i->y); }
RValue GetXPrevious(CInstance* i, int32_t) { return RValue_MakeReal(i->xprevious); }
RValue GetYPrevious(CInstance* i, int32_t) { return RValue_MakeReal(i->yprevious); }
RValue GetXStart(CInstance* i, int32_t) { return RValue_MakeReal(i->xstart); }
RValue GetYStart(CInstance* i, int32_t) { return RValue_MakeReal(i->ystart); }
RValue GetHSpeed(CInstance* i, int32_t) { return RValue_MakeReal(i->hspeed); }
RValue GetVSpeed(CInstance* i, int32_t) { return RValue_MakeReal(i->vspeed); }
RValue GetDirection(CInstance* i, int32_t) { return RValue_MakeReal(i->direction); }
RValue GetSpeed(CInstance* i, int32_t) { return RValue_MakeReal(i->speed); }
RValue GetFriction(CInstance* i, int32_t) { return RValue_MakeReal(i->friction); }
RValue GetGravity(CInstance* i, int32_t) { return RValue_MakeReal(i->gravity); }
RValue GetGravityDirection(CInstance* i, int32_t) { return RValue_MakeReal(i->gravity_direction); }

// Each coordinate is written through SetPosition, with the other one passed back unchanged, and
// not straight into the field. The number is narrowed to a float first, so a written 0.1 is handed
// on as about 0.10000000149.
void SetX(CInstance* i, int32_t, double v) { i->SetPosition(float(v), i->y); }
void SetY(CInstance* i, int32_t, double v) { i->SetPosition(i->x, float(v)); }
// The previous and start coordinates are plain records: writing them does not go through
// SetPosition and so does not move the instance.
void SetXPrevious(CInstance* i, int32_t, double v) { i->xprevious = float(v); }
void SetYPrevious(CInstance* i, int32_t, double v) { i->yprevious = float(v); }
void SetXStart(CInstance* i, int32_t, double v) { i->xstart = float(v); }
void SetYStart(CInstance* i, int32_t, double v) { i->ystart = float(v); }
// hspeed and vspeed describe the same motion as speed and direction, once as two components and
// once as length and angle. Writes to these four go through the instance's methods; storing one
// field directly would leave the other form out of step.
void SetHSpeed(CInstance* i, int32_t, double v) { i->SetHSpeed(float(v)); }
void SetVSpeed(CInstance* i, int32_t, double v) { i->SetVSpeed(float(v)); }
void SetDirection(CInstance* i, int32_t, double v) { i->SetDirection(float(v)); }
void SetSpeed(CInstance* i, int32_t, double v) { i->SetSpeed(float(v)); }
// Friction and gravity are inputs to later motion steps and have no second form to keep in step,
// so a plain store is enough.
void SetFriction(CInstance* i, int32_t, double v) { i->friction = float(v); }
void SetGravity(CInstance* i, int32_t, double v) { i->gravity = float(v); }
void SetGravityDirection(CInstance* i, int32_t, double v) { i->gravity_direction = float(v); }

// ---- identity and flags ----

// A reference value: the id in the low word, the instance tag in the high word.
RValue MakeInstanceRef(int32_t id) {
    // For id 100001 (0x186A1) the value is 0x7FF80000000186A1. The cast to uint32_t matters for
    // negative ids: -1 sign-extended to 64 bits would fill the high word with ones and destroy the
    // tag, while the cast keeps it as 0x7FF80000FFFFFFFF.
    RValue v;
    v.v64 = (uint64_t(0x7FF80000u) << 32) | uint32_t(id);
    v.flags = 0;
    v.kind = VALUE_REF;
    return v;
}

// Written out by hand and not through InstanceGetter because it has three outcomes: no self reads
// nothing, a self of another kind reads the real -1, and an instance reads a reference to itself.
bool GetId(ZKObjectBase* self, int32_t, RValue* result) {
    const CInstance* instance = Instance_FromObject(self);
    if (instance == nullptr) {
        if (self == nullptr) return false;
        *result = RValue_MakeReal(-1);
        return true;
    }
    *result = MakeInstanceRef(instance->id);
    return true;
}

// Unlike id, the object index is given as a plain real and not as a reference.
RValue GetObjectIndex(CInstance* i, int32_t) { return RValue_MakeReal(i->object_index); }
RValue GetInCollisionTree(CInstance* i, int32_t) { return MakeFlag(i->m_instanceFlags, INSTANCE_IN_COLLISION_TREE); }
RValue GetManaged(CInstance* i, int32_t) { return MakeFlag(i->m_instanceFlags, INSTANCE_MANAGED); }
RValue GetVisible(CInstance* i, int32_t) { return MakeFlag(i->m_instanceFlags, INSTANCE_VISIBLE); }
RValue GetPersistent(CInstance* i, int32_t) { return MakeFlag(i->m_instanceFlags, INSTANCE_PERSISTENT); }
RValue GetSolid(CInstance* i, int32_t) { return MakeFlag(i->m_instanceFlags, INSTANCE_SOLID); }

// -0.7 rounds to -1, which is not zero: the flag is set.
void SetVisible(CInstance* i, int32_t, double v) {
    // Exactly 0.5 rounds to the even 0 and hides the instance, while 0.6 rounds to 1 and shows it.
    Instance_SetFlag(i->m_instanceFlags, INSTANCE_VISIBLE, RoundFloatToInt32(v) != 0);
}
// Uses the rounding of SetVisible, so a negative such as -1 makes the instance persistent as well;
// the timeline flags further down treat negatives the other way.
void SetPersistent(CInstance* i, int32_t, double v) {
    Instance_SetFlag(i->m_instanceFlags, INSTANCE_PERSISTENT, RoundFloatToInt32(v) != 0);
}

// A solid instance always takes part in collisions; one that stops being solid leaves the tree
// unless something else keeps it there.
void SetSolid(CInstance* i, int32_t, double v) {
    // The same test as for the other flags: what rounds to a non-zero whole number makes the
    // instance solid.
    if (RoundFloatToInt32(v) != 0) {
        // The stale bit is set together with the solid bit, so the next bbox read computes the box
        // again and does not trust edges worked out before the change.
        i->m_instanceFlags |= INSTANCE_SOLID | INSTANCE_BBOX_STALE;
        i->MarkCollisionDirty();
        return;
    }
    // This path also runs when the instance was not solid to begin with; clearing the bit is then
    // harmless, and the test for leaving the tree is made all the same.
    i->m_instanceFlags &= ~INSTANCE_SOLID;
    // The lookup can give null for an index with no object. Such an instance has no object that
    // asks for collisions, so it counts as not colliding.
    const CObject* object = Object_FindByIndex(i->object_index);
    // One of the two object flags is enough to keep the instance in the tree.
    const bool collides = object != nullptr && (object->flags & (OBJECT_COLLISIONS | OBJECT_TREE_REQUESTED)) != 0;
    // Two things hold the instance in the tree: the setting that keeps every instance, and its
    // object's flags. Removing it while either holds would lose it for collision tests that still
    // expect to find it.
    if (!CollisionTree_KeepsAllInstances() && !collides) i->RemoveFromCollisionTree();
}

// The index is clamped before the call, so GetAlarm receives a valid slot. With twelve alarms,
// index 12 reads alarm 0, and so does -1, which as unsigned is 4294967295 and fails the same
// single comparison.
RValue GetAlarm(CInstance* i, int32_t index) {
    return RValue_MakeReal(i->GetAlarm(ClampIndex(index, INSTANCE_ALARM_COUNT)));
}
// The count is truncated, not rounded as the flags are: 2.9 sets 2 steps and -0.5 sets 0. An index
// out of range writes alarm 0.
void SetAlarm(CInstance* i, int32_t index, double v) {
    i->SetAlarm(ClampIndex(index, INSTANCE_ALARM_COUNT), Real_TruncateToInt32(v));
}

// ---- depth and layer ----

RValue GetDepth(CInstance* i, int32_t) { return RValue_MakeReal(i->depth); }
// A NaN differs from every depth, itself included, so it is always recorded.
void SetDepth(CInstance* i, int32_t, double v) {
    // Narrowed before the comparison so that writing 0.1 twice counts as no change the second
    // time. The double 0.1 differs from its float form, and comparing it unnarrowed would queue
    // the instance on each write.
    const float depth = float(v);
    if (depth == i->depth) return;
    i->depth = depth;
    // The new depth is stored before the instance is queued, so whoever works through the queue
    // finds it in the record; the queue call itself carries the instance and no depth.
    Run_QueueDepthChange(i);
}

// Layers the room made for depths are not the game's: an instance on one reads no layer.
RValue GetLayer(CInstance* i, int32_t) {
    // Reads -1 in each case where the game has no layer to see: the instance is on none, there is
    // no room, the layer is not found, or the room made it for a depth.
    CRoom* room = Room_Current();
    // The room test belongs before the hooks, which are promised a room that is not null.
    if ((i->m_instanceFlags & INSTANCE_ON_LAYER) == 0 || room == nullptr) return RValue_MakeReal(-1);
    const InstanceUpHooks& hooks = Instance_UpHooks();
    const RoomLayer* layer = hooks.findLayerById(room, i->layer);
    // The null test must stay first, because layerIsManaged is handed the layer itself. With the
    // default hooks no layer is found and the variable reads -1.
    if (layer == nullptr || hooks.layerIsManaged(layer)) return RValue_MakeReal(-1);
    return RValue_MakeReal(i->layer);
}
void SetLayer(CInstance* i, int32_t, double v) {
    CRoom* room = Room_Current();
    // The value has been converted by now, so a wrong kind is reported even with no room; a good
    // value is then dropped without changing the instance.
    if (room == nullptr) return;
    const InstanceUpHooks& hooks = Instance_UpHooks();
    // The hook is given the instance but no layer, so it runs while i->layer still holds the old
    // id. Storing the new id first would hide which layer is being left.
    hooks.removeFromLayer(room, i);
    // The id is truncated, so 3.9 selects layer 3.
    i->layer = Real_TruncateToInt32(v);
    // When no layer has this id, the instance is off its old layer and joins none, while i->layer
    // keeps the id that was written. Reading the variable then gives -1.
    if (RoomLayer* layer = hooks.findLayerById(room, i->layer)) hooks.addToLayer(room, layer, i);
}

// ---- sprite and image ----

RValue GetSpriteIndex(CInstance* i, int32_t) { return RValue_MakeReal(i->sprite_index); }
// The value goes to an int32 through RValue_ToInt32 directly and not through a double and one of
// the rounding helpers, so this row needs its own setter in place of NumberSetter.
bool SetSpriteIndexRow(ZKObjectBase* self, int32_t, RValue* value) {
    CInstance* instance = Instance_FromObject(self);
    int32_t sprite = -1;
    // The lambda exists to fit RValue_ToInt32, which takes no position, to the two-argument form
    // ReadWithKit calls. The starting -1 in sprite is not used when the read fails.
    if (instance == nullptr || !ReadWithKit(value, [](const RValue* v, int) { return RValue_ToInt32(v); }, &sprite))
        return false;
    instance->SetSpriteIndex(sprite);
    return true;
}

// Reads through the instance's method, whereas SetImageIndex stores straight into the field. Code
// that needs the value the game sees should call the method too.
RValue GetImageIndex(CInstance* i, int32_t) { return RValue_MakeReal(i->GetImageIndex()); }
void SetImageIndex(CInstance* i, int32_t, double v) { i->image_index = float(v); }
// Packs two variables into one: any non-zero image_speed reads as -1, and a standing image reads
// as its frame.
RValue GetImageSingle(CInstance* i, int32_t) {
    return RValue_MakeReal(i->image_speed != 0 ? -1.0 : double(i->GetImageIndex()));
}
// The inverse of GetImageSingle. Writing 3 stores frame 3 with speed 0, and the image stands;
// writing -1 sets the speed to 1 and leaves the frame alone, so the animation goes on from where
// it was. The sign is tested without rounding, so -0.2 also starts it.
void SetImageSingle(CInstance* i, int32_t, double v) {
    if (v < 0) {
        i->image_speed = 1;
        return;
    }
    i->image_index = float(v);
    i->image_speed = 0;
}
RValue GetImageNumber(CInstance* i, int32_t) { return RValue_MakeReal(i->GetImageNumber()); }
RValue GetImageSpeed(CInstance* i, int32_t) { return RValue_MakeReal(i->image_speed); }
void SetImageSpeed(CInstance* i, int32_t, double v) { i->image_speed = float(v); }
RValue GetImageXScale(CInstance* i, int32_t) { return RValue_MakeReal(i->image_xscale); }
RValue GetImageYScale(CInstance* i, int32_t) { return RValue_MakeReal(i->image_yscale); }
RValue GetImageAngle(CInstance* i, int32_t) { return RValue_MakeReal(i->image_angle); }
// The scales and the angle go through the instance's methods, unlike image_alpha and image_blend,
// whose setters store the field and refresh the draw flag themselves.
void SetImageXScale(CInstance* i, int32_t, double v) { i->SetImageXScale(float(v)); }
void SetImageYScale(CInstance* i, int32_t, double v) { i->SetImageYScale(float(v)); }
void SetImageAngle(CInstance* i, int32_t, double v) { i->SetImageAngle(float(v)); }
RValue GetImageAlpha(CInstance* i, int32_t) { return RValue_MakeReal(i->image_alpha); }
void SetImageAlpha(CInstance* i, int32_t, double v) {
    i->image_alpha = float(v);
    // The method takes no argument and works from the record, so it has to follow the store;
    // called earlier it would judge the old alpha.
    i->UpdateSimpleDrawFlag();
}
RValue GetImageBlend(CInstance* i, int32_t) { return RValue_MakeReal(i->image_blend); }
// The colour is read as a 32-bit unsigned integer and not narrowed to a float as most numbers here
// are. A float has 24 bits of precision: 16777217 (0x1000001) would come back as 16777216 and lose
// its lowest bit.
bool SetImageBlendRow(ZKObjectBase* self, int32_t, RValue* value) {
    CInstance* instance = Instance_FromObject(self);
    uint32_t colour = 0;
    if (instance == nullptr || !ReadWithKit(value, ZKGetUint32, &colour)) return false;
    instance->image_blend = colour;
    // As with alpha, the flag is refreshed after the new colour is in the record.
    instance->UpdateSimpleDrawFlag();
    return true;
}
RValue GetMaskIndex(CInstance* i, int32_t) { return RValue_MakeReal(i->mask_index); }
// Rounded to the nearest whole index with ties to even, so 2.5 selects sprite 2 and 3.5 selects
// sprite 4.
void SetMaskIndex(CInstance* i, int32_t, double v) { i->SetMaskIndex(RoundFloatToInt32(v)); }

// Sizes and origins of the sprite as drawn: scaled; 0 without a sprite.
RValue GetSpriteWidth(CInstance* i, int32_t) {
    // Sprite_Exists guards the lookup, so an index without a sprite, such as -1, gives a null
    // pointer here and a size of 0 below.
    const CSprite* s = Sprite_Exists(i->sprite_index) ? Sprite_Get(i->sprite_index) : nullptr;
    // The sign of the scale is kept: a sprite 32 wide at image_xscale -2 reads as -64. The image
    // angle plays no part.
    return RValue_MakeReal(s != nullptr ? double(s->width * i->image_xscale) : 0.0);
}
RValue GetSpriteHeight(CInstance* i, int32_t) {
    const CSprite* s = Sprite_Exists(i->sprite_index) ? Sprite_Get(i->sprite_index) : nullptr;
    return RValue_MakeReal(s != nullptr ? double(s->height * i->image_yscale) : 0.0);
}
// The origin scales like the size: an origin of 16 at image_xscale 0.5 reads as 8, and a mirrored
// sprite gives a negative offset.
RValue GetSpriteXOffset(CInstance* i, int32_t) {
    const CSprite* s = Sprite_Exists(i->sprite_index) ? Sprite_Get(i->sprite_index) : nullptr;
    return RValue_MakeReal(s != nullptr ? double(s->originX * i->image_xscale) : 0.0);
}
RValue GetSpriteYOffset(CInstance* i, int32_t) {
    const CSprite* s = Sprite_Exists(i->sprite_index) ? Sprite_Get(i->sprite_index) : nullptr;
    return RValue_MakeReal(s != nullptr ? double(s->originY * i->image_yscale) : 0.0);
}

// ---- bounding box ----

CInstance* WithFreshBox(CInstance* i) {
    // The box is worked out on demand. A change such as the one in SetSolid merely sets the stale
    // bit, and the cost of computing falls on the next read of an edge, not on each change.
    if ((i->m_instanceFlags & INSTANCE_BBOX_STALE) != 0) i->ComputeBoundingBox(true);
    // Handing the instance back lets each edge getter refresh and read in one expression.
    return i;
}
// A getter that read its bbox field directly could return an edge from before the last change, so
// the four edges all go through WithFreshBox.
RValue GetBBoxLeft(CInstance* i, int32_t) { return RValue_MakeReal(WithFreshBox(i)->bbox_left); }
RValue GetBBoxRight(CInstance* i, int32_t) { return RValue_MakeReal(WithFreshBox(i)->bbox_right); }
RValue GetBBoxTop(CInstance* i, int32_t) { return RValue_MakeReal(WithFreshBox(i)->bbox_top); }
RValue GetBBoxBottom(CInstance* i, int32_t) { return RValue_MakeReal(WithFreshBox(i)->bbox_bottom); }

// ---- path and timeline: reading never makes the block ----

const InstancePathTimeline* Block(const CInstance* i) { return i->m_pPathTimeline; }
// Without a block the index is -1, which is no path, since 0 is a usable index. The other path
// variables, from position to end action, read 0 in that case.
RValue GetPathIndex(CInstance* i, int32_t) { return RValue_MakeReal(Block(i) ? Block(i)->path_index : -1); }
RValue GetPathPosition(CInstance* i, int32_t) { return RValue_MakeReal(Block(i) ? Block(i)->path_position : 0); }
RValue GetPathPositionPrevious(CInstance* i, int32_t) {
    return RValue_MakeReal(Block(i) ? Block(i)->path_positionprevious : 0);
}
RValue GetPathSpeed(CInstance* i, int32_t) { return RValue_MakeReal(Block(i) ? Block(i)->path_speed : 0); }
RValue GetPathScale(CInstance* i, int32_t) { return RValue_MakeReal(Block(i) ? Block(i)->path_scale : 0); }
RValue GetPathOrientation(CInstance* i, int32_t) { return RValue_MakeReal(Block(i) ? Block(i)->path_orientation : 0); }
RValue GetPathEndAction(CInstance* i, int32_t) { return RValue_MakeReal(Block(i) ? Block(i)->path_endaction : 0); }
// The three timeline values fall back to -1, speed included. A timeline_speed of -1 can therefore
// mean either that speed or simply that the instance has no block.
RValue GetTimelineIndex(CInstance* i, int32_t) { return RValue_MakeReal(Block(i) ? Block(i)->timeline_index : -1); }
RValue GetTimelinePosition(CInstance* i, int32_t) {
    return RValue_MakeReal(Block(i) ? Block(i)->timeline_position : -1);
}
RValue GetTimelineSpeed(CInstance* i, int32_t) { return RValue_MakeReal(Block(i) ? Block(i)->timeline_speed : -1); }
// Running and looping are bits of the instance's own flags and not part of the block, so they can
// be read and written without one.
RValue GetTimelineRunning(CInstance* i, int32_t) { return MakeFlag(i->m_instanceFlags, INSTANCE_TIMELINE_RUNNING); }
RValue GetTimelineLoop(CInstance* i, int32_t) { return MakeFlag(i->m_instanceFlags, INSTANCE_TIMELINE_LOOPS); }

// The setters call methods of the instance and do not write through m_pPathTimeline, which can be
// null. Whatever a write needs from the block is left to those methods.
void SetPathPosition(CInstance* i, int32_t, double v) { i->SetPathPosition(float(v)); }
void SetPathPositionPrevious(CInstance* i, int32_t, double v) { i->SetPathPositionPrevious(float(v)); }
void SetPathSpeed(CInstance* i, int32_t, double v) { i->SetPathSpeed(float(v)); }
void SetPathScale(CInstance* i, int32_t, double v) { i->SetPathScale(float(v)); }
void SetPathOrientation(CInstance* i, int32_t, double v) { i->SetPathOrientation(float(v)); }
// The end action is a whole number, rounded like the mask index, while the path values around it
// stay floats.
void SetPathEndAction(CInstance* i, int32_t, double v) { i->SetPathEndAction(RoundFloatToInt32(v)); }
// Only the index changes: the timeline is not restarted.
void SetTimelineIndex(CInstance* i, int32_t, double v) { i->SetTimelineIndex(RoundFloatToInt32(v)); }
// The position is stored with its fraction and is not rounded, unlike the timeline index.
void SetTimelinePosition(CInstance* i, int32_t, double v) { i->SetTimelinePosition(float(v)); }
void SetTimelineSpeed(CInstance* i, int32_t, double v) { i->SetTimelineSpeed(float(v)); }
// 0.6 rounds to 1 and sets the flag; -1 clears it.
void SetTimelineRunning(CInstance* i, int32_t, double v) {
    // The test is for at least 1, where SetVisible tests for anything but 0: writing -1 shows an
    // instance but stops its time line. Exactly 0.5 rounds to 0 and stops it as well.
    Instance_SetFlag(i->m_instanceFlags, INSTANCE_TIMELINE_RUNNING, RoundToInt32(v) >= 1);
}
// Follows the rule of timeline_running: 1.5 rounds to 2 and turns looping on, -3 turns it off.
void SetTimelineLoop(CInstance* i, int32_t, double v) {
    Instance_SetFlag(i->m_instanceFlags, INSTANCE_TIMELINE_LOOPS, RoundToInt32(v) >= 1);
}

// ---- sequences ----

RValue GetInSequence(CInstance* i, int32_t) { return MakeFlag(i->m_instanceFlags, INSTANCE_IN_SEQUENCE); }
// With no sequence the answer is undefined and not -1, because the variable holds an object when
// there is one.
RValue GetSequenceInstance(CInstance* i, int32_t) {
    return i->m_pSequenceInstance != nullptr ? RValue_MakeObject(i->m_pSequenceInstance) : RValue_MakeUndefined();
}
RValue GetDrawnBySequence(CInstance* i, int32_t) { return MakeFlag(i->m_instanceFlags, INSTANCE_DRAWN_BY_SEQUENCE); }
// Truth is decided by the kit's boolean reader and not by the rounding rules of the other flags,
// so this row cannot share NumberSetter.
bool SetDrawnBySequenceRow(ZKObjectBase* self, int32_t, RValue* value) {
    CInstance* instance = Instance_FromObject(self);
    bool drawn = false;
    if (instance == nullptr || !ReadWithKit(value, ZKGetBool, &drawn)) return false;
    // Reached only after a successful read, so a value of the wrong kind leaves the bit as it was.
    Instance_SetFlag(instance->m_instanceFlags, INSTANCE_DRAWN_BY_SEQUENCE, drawn);
    return true;
}

// ---- registered here, read program-wide ----

bool GetWebGLEnabled(ZKObjectBase*, int32_t, RValue* result) {
    *result = RValue_MakeReal(1);
    return true;
}

// One built-in variable. A null setter marks it as read-only. The name and summary are string
// literals in the table below, so their pointers stay valid for the whole run.
struct InstanceRow {
    const char* name;
    const char* summary;  // what it holds, for the built-in reference
    BuiltInGetter getter;
    BuiltInSetter setter;
};

// A new variable needs just a row here, since registration walks the whole table. Most rows wrap a
// small function in InstanceGetter or NumberSetter; rows that need another conversion or another
// answer name a full function instead. The phy_ rows go to the physics code, picked by their PV_
// constant, and do not pass through the instance checks above.
constexpr InstanceRow kRows[] = {
    {"x", "the instance's x in the room", InstanceGetter<GetX>, NumberSetter<SetX>},
    {"y", "the instance's y in the room", InstanceGetter<GetY>, NumberSetter<SetY>},
    {"xprevious", "the instance's x at the start of this step",
     InstanceGetter<GetXPrevious>, NumberSetter<SetXPrevious>},
    {"yprevious", "the instance's y at the start of this step",
     InstanceGetter<GetYPrevious>, NumberSetter<SetYPrevious>},
    {"xstart", "the x the instance was made at", InstanceGetter<GetXStart>, NumberSetter<SetXStart>},
    {"ystart", "the y the instance was made at", InstanceGetter<GetYStart>, NumberSetter<SetYStart>},
    {"hspeed", "how far the instance moves across each step", InstanceGetter<GetHSpeed>, NumberSetter<SetHSpeed>},
    {"vspeed", "how far the instance moves down each step", InstanceGetter<GetVSpeed>, NumberSetter<SetVSpeed>},
    {"direction", "the direction the instance moves in, in degrees",
     InstanceGetter<GetDirection>, NumberSetter<SetDirection>},
    {"speed", "how far the instance moves each step", InstanceGetter<GetSpeed>, NumberSetter<SetSpeed>},
    {"friction", "how much the instance's speed drops each step",
     InstanceGetter<GetFriction>, NumberSetter<SetFriction>},
    {"gravity", "how much the instance's speed grows each step in the gravity direction",
     InstanceGetter<GetGravity>, NumberSetter<SetGravity>},
    {"gravity_direction", "the direction gravity pulls the instance in, in degrees",
     InstanceGetter<GetGravityDirection>, NumberSetter<SetGravityDirection>},
    {"in_collision_tree", "whether the instance is in the room's collision tree",
     InstanceGetter<GetInCollisionTree>, nullptr},
    {"object_index", "the instance's object", InstanceGetter<GetObjectIndex>, nullptr},
    {"id", "the instance's id", GetId, nullptr},
    {"alarm", "the instance's twelve alarms, steps left or -1 (an array variable)",
     InstanceGetter<GetAlarm>, NumberSetter<SetAlarm>},
    {"solid", "whether the instance is solid", InstanceGetter<GetSolid>, NumberSetter<SetSolid>},
    {"visible", "whether the instance is drawn", InstanceGetter<GetVisible>, NumberSetter<SetVisible>},
    {"managed", "whether the runner manages the instance (always true for instances)",
     InstanceGetter<GetManaged>, nullptr},
    {"persistent", "whether the instance outlives its room",
     InstanceGetter<GetPersistent>, NumberSetter<SetPersistent>},
    {"depth", "the depth the instance draws at (lower in front)", InstanceGetter<GetDepth>, NumberSetter<SetDepth>},
    {"bbox_left", "the left edge of the instance's collision box", InstanceGetter<GetBBoxLeft>, nullptr},
    {"bbox_right", "the right edge of the instance's collision box", InstanceGetter<GetBBoxRight>, nullptr},
    {"bbox_top", "the top edge of the instance's collision box", InstanceGetter<GetBBoxTop>, nullptr},
    {"bbox_bottom", "the bottom edge of the instance's collision box", InstanceGetter<GetBBoxBottom>, nullptr},
    {"sprite_index", "the instance's sprite (-1 when none)", InstanceGetter<GetSpriteIndex>, SetSpriteIndexRow},
    {"image_index", "the frame of its sprite the instance shows, with a fraction",
     InstanceGetter<GetImageIndex>, NumberSetter<SetImageIndex>},
    {"image_single", "the frame shown without animating, or -1 (older name)",
     InstanceGetter<GetImageSingle>, NumberSetter<SetImageSingle>},
    {"image_number", "the number of frames of the instance's sprite", InstanceGetter<GetImageNumber>, nullptr},
    {"sprite_width", "the width of the instance's sprite, scaled", InstanceGetter<GetSpriteWidth>, nullptr},
    {"sprite_height", "the height of the instance's sprite, scaled", InstanceGetter<GetSpriteHeight>, nullptr},
    {"sprite_xoffset", "the x of the instance's sprite's origin, scaled", InstanceGetter<GetSpriteXOffset>, nullptr},
    {"sprite_yoffset", "the y of the instance's sprite's origin, scaled", InstanceGetter<GetSpriteYOffset>, nullptr},
    {"image_xscale", "how much the instance's sprite is stretched across",
     InstanceGetter<GetImageXScale>, NumberSetter<SetImageXScale>},
    {"image_yscale", "how much the instance's sprite is stretched down",
     InstanceGetter<GetImageYScale>, NumberSetter<SetImageYScale>},
    {"image_angle", "the angle the instance's sprite is drawn at, in degrees",
     InstanceGetter<GetImageAngle>, NumberSetter<SetImageAngle>},
    {"image_alpha", "how opaque the instance's sprite is drawn, 0 to 1",
     InstanceGetter<GetImageAlpha>, NumberSetter<SetImageAlpha>},
    {"image_blend", "the colour the instance's sprite is blended with",
     InstanceGetter<GetImageBlend>, SetImageBlendRow},
    {"image_speed", "how many frames the instance's sprite moves on each step",
     InstanceGetter<GetImageSpeed>, NumberSetter<SetImageSpeed>},
    {"mask_index", "the sprite the instance collides with (-1: its own)",
     InstanceGetter<GetMaskIndex>, NumberSetter<SetMaskIndex>},
    {"path_index", "the path the instance follows (-1 when none)", InstanceGetter<GetPathIndex>, nullptr},
    {"path_position", "how far along its path the instance is, 0 to 1",
     InstanceGetter<GetPathPosition>, NumberSetter<SetPathPosition>},
    {"path_positionprevious", "how far along its path the instance was the step before",
     InstanceGetter<GetPathPositionPrevious>, NumberSetter<SetPathPositionPrevious>},
    {"path_speed", "how fast the instance follows its path, in pixels a step",
     InstanceGetter<GetPathSpeed>, NumberSetter<SetPathSpeed>},
    {"path_scale", "how much the instance's path is scaled", InstanceGetter<GetPathScale>, NumberSetter<SetPathScale>},
    {"path_orientation", "the angle the instance's path is turned by",
     InstanceGetter<GetPathOrientation>, NumberSetter<SetPathOrientation>},
    {"path_endaction", "what the instance does at its path's end (path_action_*)",
     InstanceGetter<GetPathEndAction>, NumberSetter<SetPathEndAction>},
    {"timeline_index", "the time line the instance runs (-1 when none)",
     InstanceGetter<GetTimelineIndex>, NumberSetter<SetTimelineIndex>},
    {"timeline_position", "the step the instance's time line is at",
     InstanceGetter<GetTimelinePosition>, NumberSetter<SetTimelinePosition>},
    {"timeline_speed", "how many steps the instance's time line moves on each step",
     InstanceGetter<GetTimelineSpeed>, NumberSetter<SetTimelineSpeed>},
    {"timeline_running", "whether the instance's time line runs",
     InstanceGetter<GetTimelineRunning>, NumberSetter<SetTimelineRunning>},
    {"timeline_loop", "whether the instance's time line starts again at its end",
     InstanceGetter<GetTimelineLoop>, NumberSetter<SetTimelineLoop>},
    {"phy_rotation", "the angle of the instance's body, in degrees",
     PhysicsVariable_Get<PV_ROTATION>, PhysicsVariable_Set<PV_ROTATION>},
    {"phy_position_x", "the x of the instance's body",
     PhysicsVariable_Get<PV_POSITION_X>, PhysicsVariable_Set<PV_POSITION_X>},
    {"phy_position_y", "the y of the instance's body",
     PhysicsVariable_Get<PV_POSITION_Y>, PhysicsVariable_Set<PV_POSITION_Y>},
    {"phy_angular_velocity", "how fast the instance's body turns",
     PhysicsVariable_Get<PV_ANGULAR_VELOCITY>, PhysicsVariable_Set<PV_ANGULAR_VELOCITY>},
    {"phy_linear_velocity_x", "how fast the instance's body moves across, in pixels a second",
     PhysicsVariable_Get<PV_LINEAR_VELOCITY_X>, PhysicsVariable_Set<PV_LINEAR_VELOCITY_X>},
    {"phy_linear_velocity_y", "how fast the instance's body moves down, in pixels a second",
     PhysicsVariable_Get<PV_LINEAR_VELOCITY_Y>, PhysicsVariable_Set<PV_LINEAR_VELOCITY_Y>},
    {"phy_speed_x", "how far the instance's body moves across each step",
     PhysicsVariable_Get<PV_SPEED_X>, PhysicsVariable_Set<PV_SPEED_X>},
    {"phy_speed_y", "how far the instance's body moves down each step",
     PhysicsVariable_Get<PV_SPEED_Y>, PhysicsVariable_Set<PV_SPEED_Y>},
    {"phy_angular_damping", "how quickly the instance's body stops turning",
     PhysicsVariable_Get<PV_ANGULAR_DAMPING>, PhysicsVariable_Set<PV_ANGULAR_DAMPING>},
    {"phy_linear_damping", "how quickly the instance's body slows down",
     PhysicsVariable_Get<PV_LINEAR_DAMPING>, PhysicsVariable_Set<PV_LINEAR_DAMPING>},
    {"phy_bullet", "whether the instance's body is checked for touches between steps",
     PhysicsVariable_Get<PV_BULLET>, PhysicsVariable_Set<PV_BULLET>},
    {"phy_fixed_rotation", "whether the instance's body never turns",
     PhysicsVariable_Get<PV_FIXED_ROTATION>, PhysicsVariable_Set<PV_FIXED_ROTATION>},
    {"phy_active", "whether the instance's body takes part in the world",
     PhysicsVariable_Get<PV_ACTIVE>, PhysicsVariable_Set<PV_ACTIVE>},
    {"phy_mass", "the mass of the instance's body", PhysicsVariable_Get<PV_MASS>, nullptr},
    {"phy_inertia", "the inertia of the instance's body", PhysicsVariable_Get<PV_INERTIA>, nullptr},
    {"phy_com_x", "the x of the instance's body's centre of mass", PhysicsVariable_Get<PV_COM_X>, nullptr},
    {"phy_com_y", "the y of the instance's body's centre of mass", PhysicsVariable_Get<PV_COM_Y>, nullptr},
    {"phy_speed", "how far the instance's body moves each step", PhysicsVariable_Get<PV_SPEED>, nullptr},
    {"phy_dynamic", "whether the instance's body is moved by forces", PhysicsVariable_Get<PV_DYNAMIC>, nullptr},
    {"phy_kinematic", "whether the instance's body is moved by code only", PhysicsVariable_Get<PV_KINEMATIC>, nullptr},
    {"phy_sleeping", "whether the instance's body is at rest", PhysicsVariable_Get<PV_SLEEPING>, nullptr},
    {"phy_position_xprevious", "the x of the instance's body the step before",
     PhysicsVariable_Get<PV_POSITION_XPREVIOUS>, nullptr},
    {"phy_position_yprevious", "the y of the instance's body the step before",
     PhysicsVariable_Get<PV_POSITION_YPREVIOUS>, nullptr},
    {"phy_collision_points", "in a collision event, how many points the bodies touch at",
     PhysicsVariable_Get<PV_COLLISION_POINTS>, nullptr},
    {"phy_collision_x", "in a collision event, the x of each point the bodies touch at (an array variable)",
     PhysicsVariable_Get<PV_COLLISION_X>, nullptr},
    {"phy_collision_y", "in a collision event, the y of each point the bodies touch at (an array variable)",
     PhysicsVariable_Get<PV_COLLISION_Y>, nullptr},
    {"phy_col_normal_x", "in a collision event, the x of the direction the bodies touch in",
     PhysicsVariable_Get<PV_COL_NORMAL_X>, nullptr},
    {"phy_col_normal_y", "in a collision event, the y of the direction the bodies touch in",
     PhysicsVariable_Get<PV_COL_NORMAL_Y>, nullptr},
    {"webgl_enabled", "whether the game draws through WebGL: false here", GetWebGLEnabled, nullptr},
    {"layer", "the layer the instance is on", InstanceGetter<GetLayer>, NumberSetter<SetLayer>},
    {"in_sequence", "whether the instance is part of a playing sequence", InstanceGetter<GetInSequence>, nullptr},
    {"sequence_instance", "the sequence instance the instance belongs to (undefined when none)",
     InstanceGetter<GetSequenceInstance>, nullptr},
    {"drawn_by_sequence", "whether the instance is drawn by the sequence it belongs to",
     InstanceGetter<GetDrawnBySequence>, SetDrawnBySequenceRow},
};

}  // namespace

// The functions above are private to this unit, so the game can reach them by name only through
// what is registered here. It must run before anything looks these variables up.
void Instance_RegisterBuiltInVariables() {
    // Rows are registered in table order, and a null setter is passed on as it is, so the registry
    // learns from it that the variable cannot be written.
    for (const InstanceRow& row : kRows) Variable_RegisterBuiltIn(row.name, row.summary, row.getter, row.setter);
}
