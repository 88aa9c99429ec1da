// An instance's saved built-in state: one table of what a save holds of an instance, in which form,
// and how each field goes back. The game save (Instance_Save.h) and the rollback state
// (runner/rollback/state/) both read it, each keeping its own byte layout through it.
//
// A save's layout names the table's fields in its byte order, in four runs: a head, the 12 alarms
// (s32 each, alarm 0 first), the path record (an s32 1 or 0 and, after 1, the 13 fields of the path
// table) and a tail. Every item is the little-endian bytes of its form, packed with no padding, so
// a layout copies item by item between its bytes and an InstanceFields record. Member variables
// are not here: each save writes them in its own value encoding.
//
// Capturing fills every field of the record from an instance. Applying puts back the fields the
// layout holds, in this order, and leaves the others as the instance has them:
//   1. The object, as the caller binds it: bound first and the saved flag word set in step 4, so
//      the saved word wins (a loaded game); or the saved word set first and then bound, so the
//      object's solid, visible and managed flags win (an instance made again by a restore); or
//      taken as it stands, with none of the object's defaults (a copy); or not at all (an instance
//      restored in place keeps its object). Binding enters the object's instance lists when the
//      caller asks and the saved word, less the caller's cleared bits, does not mark it deactivated.
//   2. The sprite, through its setter: an unchanged sprite is left alone, a skeletal one's skeleton
//      follows (a copy sets the index alone and carries the skeleton itself). The frame count
//      image_index was scaled against is unknown (-1) from here on.
//   3. Every plain field, as it stands (the frame count too, when the layout holds it).
//   4. The flag word, unless set in step 1: of the instance's own word the caller's kept bits stay
//      (where it stands now, the marks that mirror a list it is on), the cleared bits go and the
//      rest come from the save. After the sprite, whose setter marks the box stale.
//   5. The persistent flag, from its own field.
//   6. The alarms, then the path record through the path and timeline setters (which make the
//      record, and clamp the positions to 0..1). A state saved without a path record has none: a
//      record the instance has now goes.
//
// A copy of one live instance onto another (instance_copy, a copied room, a persistent room's kept
// instance taking on the traveller) captures the source through this table and applies it onto
// the target, so a field added here is copied as it is saved and rolled back (Instance_Copy.cpp).
//
// Every member of CInstance and InstancePathTimeline is a row here or stands in the unsaved list
// with its reason and what a copy does with it; tests/instances/Instance_SavedState_Test.cpp holds
// both to the declarations, and a static_assert on the record's size in Instance_SavedState.cpp
// catches a member the text reading cannot see.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>

#include "runner/instances/Instance_Class.h"

// Every single-item field either save holds, in the record's order.
enum class SavedField : uint8_t {
    Id, Flags, ObjectIndex, SpriteIndex, SequencePos, LastSequencePos, SequenceDir,
    ImageIndex, ImageSpeed, ImageXScale, ImageYScale, ImageAngle, ImageAlpha, ImageBlend, MaskIndex,
    Depth, SortDepth, X, Y, XStart, YStart, XPrevious, YPrevious,
    Direction, Speed, Friction, GravityDirection, Gravity, HSpeed, VSpeed,
    BBoxLeft, BBoxRight, BBoxTop, BBoxBottom, Persistent, Layer, MouseOver, LastImageNumber,
    Count
};

// The built-in state of one instance as a save holds it, before it goes back onto an instance.
// The head of a rollback state lies here in its byte order, so that it copies in one piece.
struct InstanceFields {
    int32_t id = 0;
    uint32_t flags = 0;
    int32_t objectIndex = 0, spriteIndex = -1;
    float sequencePos = 0, lastSequencePos = 0, sequenceDir = 1;
    float imageIndex = 0, imageSpeed = 1, imageXScale = 1, imageYScale = 1, imageAngle = 0, imageAlpha = 1;
    uint32_t imageBlend = 0xFFFFFF;
    int32_t maskIndex = -1;
    float depth = 0, currentDepth = 0;
    float x = 0, y = 0, xstart = 0, ystart = 0, xprevious = 0, yprevious = 0;
    float direction = 0, speed = 0, friction = 0, gravityDirection = 270, gravity = 0, hspeed = 0, vspeed = 0;
    float bboxLeft = 0, bboxRight = 0, bboxTop = 0, bboxBottom = 0;
    int32_t persistent = 0;
    int32_t alarms[INSTANCE_ALARM_COUNT] = {};
    int32_t hasPath = 0;
    InstancePathTimeline path;
    int32_t layer = -1;
    int16_t mouseOver = 0;
    float lastImageNumber = -1;
};

// The form of an item.
enum class SavedItem : uint8_t { U32, S32, S16, F32 };
constexpr size_t SavedItem_Bytes(SavedItem item) { return item == SavedItem::S16 ? 2 : 4; }

// How a field goes back onto an instance (the order of the steps is above).
enum class SavedApply : uint8_t {
    Member,         // step 3: the member takes the saved value as it stands
    Flags,          // step 1 or 4: the flag word, under the caller's kept and cleared bits
    Object,         // step 1: bound as the caller says
    Sprite,         // step 2: through the sprite setter
    PersistentBit,  // step 5: sets or clears INSTANCE_PERSISTENT
    Nothing,        // saved as 0 and read past: the runner keeps no such state
};

// The instance member a row holds, typed by the row's form (s16 items live in a uint16_t); empty
// for the rows that are not one member's bits as they stand (the persistent bit, nothing).
union SavedMember {
    constexpr SavedMember() : f32(nullptr) {}
    constexpr SavedMember(float CInstance::*member) : f32(member) {}
    constexpr SavedMember(int32_t CInstance::*member) : s32(member) {}
    constexpr SavedMember(uint32_t CInstance::*member) : u32(member) {}
    constexpr SavedMember(uint16_t CInstance::*member) : u16(member) {}
    float CInstance::*f32;
    int32_t CInstance::*s32;
    uint32_t CInstance::*u32;
    uint16_t CInstance::*u16;
};

struct SavedFieldRow {
    SavedField field;
    const char* member;  // the CInstance member it holds, by name; null for none
    SavedItem item;
    SavedApply apply;
    uint16_t offset;  // in InstanceFields
    SavedMember access;
};

#define QN_SAVED_FIELD(field, record, member, item, apply) \
    SavedFieldRow{SavedField::field, #member, SavedItem::item, SavedApply::apply, offsetof(InstanceFields, record), &CInstance::member}

// The table, one row per SavedField in its order.
inline constexpr SavedFieldRow INSTANCE_SAVED_FIELDS[] = {
    QN_SAVED_FIELD(Id, id, id, S32, Member),
    QN_SAVED_FIELD(Flags, flags, m_instanceFlags, U32, Flags),
    QN_SAVED_FIELD(ObjectIndex, objectIndex, object_index, S32, Object),
    QN_SAVED_FIELD(SpriteIndex, spriteIndex, sprite_index, S32, Sprite),
    QN_SAVED_FIELD(SequencePos, sequencePos, m_sequencePosition, F32, Member),
    // The sequence position one update earlier, which the runner does not keep.
    SavedFieldRow{SavedField::LastSequencePos, nullptr, SavedItem::F32, SavedApply::Nothing,
                  offsetof(InstanceFields, lastSequencePos), {}},
    QN_SAVED_FIELD(SequenceDir, sequenceDir, m_sequenceDirection, F32, Member),
    QN_SAVED_FIELD(ImageIndex, imageIndex, image_index, F32, Member),
    QN_SAVED_FIELD(ImageSpeed, imageSpeed, image_speed, F32, Member),
    QN_SAVED_FIELD(ImageXScale, imageXScale, image_xscale, F32, Member),
    QN_SAVED_FIELD(ImageYScale, imageYScale, image_yscale, F32, Member),
    QN_SAVED_FIELD(ImageAngle, imageAngle, image_angle, F32, Member),
    QN_SAVED_FIELD(ImageAlpha, imageAlpha, image_alpha, F32, Member),
    QN_SAVED_FIELD(ImageBlend, imageBlend, image_blend, U32, Member),
    QN_SAVED_FIELD(MaskIndex, maskIndex, mask_index, S32, Member),
    QN_SAVED_FIELD(Depth, depth, depth, F32, Member),
    QN_SAVED_FIELD(SortDepth, currentDepth, m_sortDepth, F32, Member),
    QN_SAVED_FIELD(X, x, x, F32, Member),
    QN_SAVED_FIELD(Y, y, y, F32, Member),
    QN_SAVED_FIELD(XStart, xstart, xstart, F32, Member),
    QN_SAVED_FIELD(YStart, ystart, ystart, F32, Member),
    QN_SAVED_FIELD(XPrevious, xprevious, xprevious, F32, Member),
    QN_SAVED_FIELD(YPrevious, yprevious, yprevious, F32, Member),
    QN_SAVED_FIELD(Direction, direction, direction, F32, Member),
    QN_SAVED_FIELD(Speed, speed, speed, F32, Member),
    QN_SAVED_FIELD(Friction, friction, friction, F32, Member),
    QN_SAVED_FIELD(GravityDirection, gravityDirection, gravity_direction, F32, Member),
    QN_SAVED_FIELD(Gravity, gravity, gravity, F32, Member),
    QN_SAVED_FIELD(HSpeed, hspeed, hspeed, F32, Member),
    QN_SAVED_FIELD(VSpeed, vspeed, vspeed, F32, Member),
    QN_SAVED_FIELD(BBoxLeft, bboxLeft, bbox_left, F32, Member),
    QN_SAVED_FIELD(BBoxRight, bboxRight, bbox_right, F32, Member),
    QN_SAVED_FIELD(BBoxTop, bboxTop, bbox_top, F32, Member),
    QN_SAVED_FIELD(BBoxBottom, bboxBottom, bbox_bottom, F32, Member),
    // The persistent bit of the flag word, saved again as 1 or 0.
    SavedFieldRow{SavedField::Persistent, "m_instanceFlags", SavedItem::S32, SavedApply::PersistentBit,
                  offsetof(InstanceFields, persistent), {}},
    QN_SAVED_FIELD(Layer, layer, layer, S32, Member),
    // The mouse-over bits the mouse enter and leave events test.
    QN_SAVED_FIELD(MouseOver, mouseOver, m_stepWord, S16, Member),
    // The frame count image_index was last scaled against (-1: not known).
    QN_SAVED_FIELD(LastImageNumber, lastImageNumber, m_cachedFrameCount, F32, Member),
};
#undef QN_SAVED_FIELD
static_assert(std::size(INSTANCE_SAVED_FIELDS) == size_t(SavedField::Count) && size_t(SavedField::Count) <= 64);

constexpr const SavedFieldRow& SavedField_Row(SavedField field) { return INSTANCE_SAVED_FIELDS[size_t(field)]; }

// The 12 alarms (member alarm) and the path record (member m_pPathTimeline, the record itself),
// between the head and the tail of every layout.
inline constexpr const char* INSTANCE_SAVED_ALARMS_MEMBER = "alarm";
inline constexpr const char* INSTANCE_SAVED_PATH_MEMBER = "m_pPathTimeline";
constexpr size_t INSTANCE_SAVED_ALARMS_BYTES = 4 * INSTANCE_ALARM_COUNT;

// The path record's fields in their order, each put back through its setter.
struct SavedPathRow {
    const char* member;  // in InstancePathTimeline
    SavedItem item;      // S32 or F32
    uint16_t offset;     // in InstancePathTimeline
    void (CInstance::*setS32)(int32_t);
    void (CInstance::*setF32)(float);
};

#define QN_SAVED_PATH_S32(member, setter) \
    SavedPathRow{#member, SavedItem::S32, offsetof(InstancePathTimeline, member), &CInstance::setter, nullptr}
#define QN_SAVED_PATH_F32(member, setter) \
    SavedPathRow{#member, SavedItem::F32, offsetof(InstancePathTimeline, member), nullptr, &CInstance::setter}
inline constexpr SavedPathRow INSTANCE_SAVED_PATH[] = {
    QN_SAVED_PATH_S32(path_index, SetPathIndex),
    QN_SAVED_PATH_F32(path_position, SetPathPosition),
    QN_SAVED_PATH_F32(path_positionprevious, SetPathPositionPrevious),
    QN_SAVED_PATH_F32(path_speed, SetPathSpeed),
    QN_SAVED_PATH_F32(path_scale, SetPathScale),
    QN_SAVED_PATH_F32(path_orientation, SetPathOrientation),
    QN_SAVED_PATH_S32(path_endaction, SetPathEndAction),
    QN_SAVED_PATH_F32(path_xstart, SetPathOriginX),
    QN_SAVED_PATH_F32(path_ystart, SetPathOriginY),
    QN_SAVED_PATH_S32(timeline_index, SetTimelineIndex),
    QN_SAVED_PATH_F32(timeline_prevposition, SetTimelinePrevPosition),
    QN_SAVED_PATH_F32(timeline_position, SetTimelinePosition),
    QN_SAVED_PATH_F32(timeline_speed, SetTimelineSpeed),
};
#undef QN_SAVED_PATH_S32
#undef QN_SAVED_PATH_F32
constexpr size_t INSTANCE_SAVED_PATH_BYTES = 4 * std::size(INSTANCE_SAVED_PATH);
static_assert(sizeof(InstancePathTimeline) == INSTANCE_SAVED_PATH_BYTES, "the path record is its 13 items");

// What a copy of a live instance does with a member no save holds.
enum class UnsavedInCopy : uint8_t {
    Unstated,  // never right: each member says (the table test holds them to it)
    Kept,      // the target keeps its own: its place in lists and queues, its body, bookkeeping
    Bound,     // the copy's binding to the source's object gives it
    Carried,   // the copy carries the source's by a rule of its own (Instance_Copy.cpp)
};

// A member no save holds, why, and what a copy does with it.
struct UnsavedMember {
    const char* member;
    const char* reason;
    UnsavedInCopy copy;
};
std::span<const UnsavedMember> InstanceFields_Unsaved();

// ---- layouts ----

// One field of a save's layout, and the name that save's reports give it (null: it has none).
struct SavedFieldEntry {
    SavedField field;
    const char* label = nullptr;
};

struct InstanceFieldsLayout {
    std::span<const SavedFieldEntry> head;  // before the alarms
    std::span<const SavedFieldEntry> tail;  // after the path record
    uint32_t unsavedFlags;                  // flag bits the save never holds: captured as 0
    // Worked out by InstanceFields_Layout: the bytes of each run, and whether a run lies in the
    // record as in the bytes (then it copies in one piece).
    size_t headBytes = 0, tailBytes = 0;
    bool headPacked = false, tailPacked = false;
    uint64_t held = 0;  // bit n: the layout holds SavedField n
};

namespace instance_saved_state_detail {
constexpr size_t RunBytes(std::span<const SavedFieldEntry> run) {
    size_t bytes = 0;
    for (const SavedFieldEntry& entry : run) bytes += SavedItem_Bytes(SavedField_Row(entry.field).item);
    return bytes;
}
constexpr uint64_t RunHeld(std::span<const SavedFieldEntry> run) {
    uint64_t held = 0;
    for (const SavedFieldEntry& entry : run) held |= uint64_t(1) << size_t(entry.field);
    return held;
}
constexpr bool RunPacked(std::span<const SavedFieldEntry> run) {
    size_t next = run.empty() ? 0 : SavedField_Row(run[0].field).offset;
    for (const SavedFieldEntry& entry : run) {
        const SavedFieldRow& row = SavedField_Row(entry.field);
        if (row.offset != next) return false;
        next += SavedItem_Bytes(row.item);
    }
    return true;
}
}  // namespace instance_saved_state_detail

constexpr InstanceFieldsLayout InstanceFields_Layout(std::span<const SavedFieldEntry> head,
                                                     std::span<const SavedFieldEntry> tail, uint32_t unsavedFlags) {
    using namespace instance_saved_state_detail;
    return InstanceFieldsLayout{head,           tail,            unsavedFlags,    RunBytes(head),
                                RunBytes(tail), RunPacked(head), RunPacked(tail), RunHeld(head) | RunHeld(tail)};
}

// The bytes of a record's built-in fields in the layout.
constexpr size_t InstanceFields_Bytes(const InstanceFieldsLayout& layout, bool withPath) {
    return layout.headBytes + INSTANCE_SAVED_ALARMS_BYTES + 4 + (withPath ? INSTANCE_SAVED_PATH_BYTES : 0) +
           layout.tailBytes;
}

// Writes the record's InstanceFields_Bytes(layout, fields.hasPath != 0) bytes.
void InstanceFields_Pack(const InstanceFieldsLayout& layout, const InstanceFields& fields, uint8_t* out);

namespace instance_saved_state_detail {
void UnpackRun(std::span<const SavedFieldEntry> run, bool packed, size_t bytes, const uint8_t* in,
               InstanceFields* fields);
}  // namespace instance_saved_state_detail

// Reads the record piece by piece, in the order the bytes hold them: the head, the alarms, the
// path record's 1 or 0, the path record when there is one, the tail. take(count) answers the next
// count bytes, or null when fewer are left; false at the first piece it refuses.
template <typename Take>
bool InstanceFields_Unpack(const InstanceFieldsLayout& layout, InstanceFields* fields, Take&& take) {
    using instance_saved_state_detail::UnpackRun;
    const uint8_t* at = take(layout.headBytes);
    if (at == nullptr) return false;
    UnpackRun(layout.head, layout.headPacked, layout.headBytes, at, fields);
    if ((at = take(INSTANCE_SAVED_ALARMS_BYTES)) == nullptr) return false;
    std::memcpy(fields->alarms, at, INSTANCE_SAVED_ALARMS_BYTES);
    if ((at = take(size_t(4))) == nullptr) return false;
    std::memcpy(&fields->hasPath, at, 4);
    if (fields->hasPath != 0) {
        if ((at = take(INSTANCE_SAVED_PATH_BYTES)) == nullptr) return false;
        std::memcpy(&fields->path, at, INSTANCE_SAVED_PATH_BYTES);
    }
    if ((at = take(layout.tailBytes)) == nullptr) return false;
    UnpackRun(layout.tail, layout.tailPacked, layout.tailBytes, at, fields);
    return true;
}

// ---- capturing and applying ----

// Every field as the instance holds it now; the flag word without the layout's unsaved bits.
InstanceFields InstanceFields_Capture(const CInstance& instance, const InstanceFieldsLayout& layout);

enum class InstanceBinding : uint8_t {
    None,             // the instance keeps its object
    ObjectThenFlags,  // bound to the saved object, then the saved flag word set
    FlagsThenObject,  // the saved flag word set, then bound to the saved object
    // A copy of a live instance: the saved object and sprite taken as they stand, with none of the
    // object's defaults and no setter's side effects (the target may belong to a room that is not
    // running, whose instances the running room's collision queues must not see), then the saved
    // flag word set.
    AsCopied,
};

// How a caller's saved state meets the instance it goes onto (steps 1, 2 and 4 above).
struct InstanceApplyRules {
    InstanceBinding binding = InstanceBinding::None;
    bool linkToObject = false;  // binding enters the object's instance lists
    uint32_t keptFlags = 0;     // bits of the instance's own flag word that stay
    uint32_t clearedFlags = 0;  // bits cleared whatever the save says
};

// Puts the fields the layout holds back onto the instance, in the order above.
void InstanceFields_Apply(CInstance* instance, const InstanceFields& fields, const InstanceFieldsLayout& layout,
                          const InstanceApplyRules& rules);
