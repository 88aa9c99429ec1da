// The saved-state table's packing, capture and application (Instance_SavedState.h).
#include "runner/instances/Instance_SavedState.h"

#include <cstring>
#include <utility>

// The compiler's half of the table's guard: the test reads CInstance's declaration as text, which a
// function pointer or an alignas member can slip past. Any member added changes the record's size.
static_assert(sizeof(CInstance) == 544,
              "CInstance changed: give each new member a row in INSTANCE_SAVED_FIELDS (Instance_SavedState.h) "
              "or a place in UNSAVED below with its reason and what a copy does with it, then set this size anew");

namespace {

// The unsaved members, each with what a copy does with it (Kept: the target's own stays).
constexpr UnsavedMember UNSAVED[] = {
    {"m_createMotionStep", "bookkeeping of the motion step: the step the instance was made in", UnsavedInCopy::Kept},
    {"m_pObject", "found from object_index when the object is bound", UnsavedInCopy::Bound},
    {"m_pRoomNext", "its place in a room's list, which the load or the restore gives it", UnsavedInCopy::Kept},
    {"m_pRoomPrevious", "its place in a room's list, which the load or the restore gives it", UnsavedInCopy::Kept},
    {"m_pRoomList", "its place in a room's list, which the load or the restore gives it", UnsavedInCopy::Kept},
    {"m_pSequenceInstance", "the sequence instance that drives it, which the sequence holds and sets",
     UnsavedInCopy::Kept},
    {"m_eventStamp", "bookkeeping of event dispatch: the event pass the instance was made in", UnsavedInCopy::Kept},
    {"m_imageSpeedScale", "no save format has a place for it; only a copy of an instance changes it from 1",
     UnsavedInCopy::Carried},
    {"m_destroyStamp", "the frame a deferred destroy was asked in, which a restore judges and keeps",
     UnsavedInCopy::Kept},
    {"m_pPhysicsObject", "its physics body, which the room's physics world owns; no save holds bodies",
     UnsavedInCopy::Kept},
    {"m_pListedInObject", "its place in its object's instance lists, which binding gives it", UnsavedInCopy::Bound},
    {"m_ownPosition", "its place in its object's instance lists, which binding gives it", UnsavedInCopy::Bound},
    {"m_pSkeleton", "the skeleton record, which the sprite setter makes for a skeletal sprite",
     UnsavedInCopy::Carried},
    {"m_link1", "the collision tree's update queue, which a restored or loaded instance enters again",
     UnsavedInCopy::Kept},
    {"m_link2", "the collision pass's check queue, which a restored or loaded instance enters again",
     UnsavedInCopy::Kept},
    {"m_withLink", "the with-block being run, which a loaded or restored instance is in none of",
     UnsavedInCopy::Kept},
    {"m_collisionStamp", "bookkeeping of the collision pass: the pass that last saw it query", UnsavedInCopy::Kept},
    {"m_pCollisionTreeOwner", "its entry in the collision tree, made again under the restored box",
     UnsavedInCopy::Kept},
    {"m_unbound", "set only while the instance is being freed", UnsavedInCopy::Kept},
};

// Lets a table row's byte offset address its field in the record, for reading here and for writing
// in the overload below.
const uint8_t* RecordBytes(const InstanceFields& fields) { return reinterpret_cast<const uint8_t*>(&fields); }
uint8_t* RecordBytes(InstanceFields& fields) { return reinterpret_cast<uint8_t*>(&fields); }

// One item's bytes, with the size a constant so that each copy is one move.
void CopyItem(uint8_t* to, const uint8_t* from, SavedItem item) {
    // S16 is the one two-byte form; every other form is copied as four bytes.
    if (item == SavedItem::S16)
        std::memcpy(to, from, 2);
    else
        std::memcpy(to, from, 4);
}

// A run copies in one piece when it lies in the record as in the bytes, else item by item.
void PackRun(std::span<const SavedFieldEntry> run, bool packed, size_t bytes, const InstanceFields& fields,
             uint8_t* out) {
    // The packed branch reads run[0], which an empty run does not have.
    if (run.empty()) return;
    if (packed) {
        std::memcpy(out, RecordBytes(fields) + SavedField_Row(run[0].field).offset, bytes);
        return;
    }
    for (const SavedFieldEntry& entry : run) {
        const SavedFieldRow& row = SavedField_Row(entry.field);
        CopyItem(out, RecordBytes(fields) + row.offset, row.item);
        // Items follow each other in the bytes without padding, whatever the gaps in the record:
        // an S16 followed by an S32 takes 6 bytes. The pointer is this function's own copy, so the
        // caller has to step past the run itself.
        out += SavedItem_Bytes(row.item);
    }
}

// The member a row holds, as the type of its form. The rows are constants, so once the calls
// below are expanded over the table each access is a fixed offset.
template <SavedItem Item>
auto& MemberOf(CInstance& instance, const SavedMember& member) {
    // Item is a template parameter, so the branches that do not match are discarded and the return
    // type is deduced from the single one left. S16 goes through the unsigned 16-bit member
    // pointer.
    if constexpr (Item == SavedItem::U32) return instance.*member.u32;
    if constexpr (Item == SavedItem::S32) return instance.*member.s32;
    if constexpr (Item == SavedItem::S16) return instance.*member.u16;
    if constexpr (Item == SavedItem::F32) return instance.*member.f32;
}

// Fills one row of the record, with the case chosen at compile time from the row's apply kind.
// Object, sprite and other rows without a case of their own are copied straight from the member.
template <size_t I>
void CaptureRow(const CInstance& instance, InstanceFields& fields, uint32_t unsavedFlags) {
    constexpr const SavedFieldRow& row = INSTANCE_SAVED_FIELDS[I];
    uint8_t* to = RecordBytes(fields) + row.offset;
    if constexpr (row.apply == SavedApply::Flags) {
        // Bits the layout does not save are stored as 0: a word of 0x5 with unsavedFlags 0x4 is
        // recorded as 0x1.
        const uint32_t word = instance.m_instanceFlags & ~unsavedFlags;
        std::memcpy(to, &word, 4);
    } else if constexpr (row.apply == SavedApply::PersistentBit) {
        // Persistence is a bit of the flag word in the instance but a whole integer, 0 or 1, in
        // the record.
        const int32_t bit = (instance.m_instanceFlags & INSTANCE_PERSISTENT) != 0 ? 1 : 0;
        std::memcpy(to, &bit, 4);
    } else if constexpr (row.apply == SavedApply::Nothing) {
        // Such a row has no member to read, so its place in the record is given a fixed value of
        // zero.
        std::memset(to, 0, SavedItem_Bytes(row.item));
    } else {
        // The cast only lets MemberOf serve both directions; the member is read here and never
        // written.
        const auto& member = MemberOf<row.item>(const_cast<CInstance&>(instance), row.access);
        std::memcpy(to, &member, sizeof member);
    }
}

// Step 3: the plain fields the layout holds.
template <size_t I>
void ApplyRow(CInstance* instance, const InstanceFields& fields, uint64_t held) {
    constexpr const SavedFieldRow& row = INSTANCE_SAVED_FIELDS[I];
    if constexpr (row.apply == SavedApply::Member) {
        if ((held >> I & 1) == 0) return;
        auto& member = MemberOf<row.item>(*instance, row.access);
        std::memcpy(&member, RecordBytes(fields) + row.offset, sizeof member);
    }
}

// The comma fold runs the rows one after another in table order.
template <size_t... I>
void CaptureRows(const CInstance& instance, InstanceFields& fields, uint32_t unsavedFlags, std::index_sequence<I...>) {
    (CaptureRow<I>(instance, fields, unsavedFlags), ...);
}
template <size_t... I>
void ApplyRows(CInstance* instance, const InstanceFields& fields, uint64_t held, std::index_sequence<I...>) {
    (ApplyRow<I>(instance, fields, held), ...);
}
using AllRows = std::make_index_sequence<std::size(INSTANCE_SAVED_FIELDS)>;

// The flag word the save gives, against the instance's own word as it stands now.
uint32_t SavedFlagWord(const CInstance& instance, const InstanceFields& fields, const InstanceApplyRules& rules) {
    // Kept bits come from the instance, cleared bits are dropped from the save, and the rest is
    // the save's. With an instance word of 0x6, a saved word of 0x9, kept 0x2 and cleared 0x1, the
    // result is 0x8 | 0x2 = 0xA. Because the instance's current word is read, it matters whether
    // this runs before or after the object is bound.
    const uint32_t kept = instance.m_instanceFlags & rules.keptFlags;
    return (fields.flags & ~(rules.keptFlags | rules.clearedFlags)) | kept;
}

// The values go through the instance's setters in table order, not as a block copy into its path
// record, so this also serves an instance whose m_pPathTimeline is null.
void ApplyPath(CInstance* instance, const InstancePathTimeline& path) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&path);
    for (const SavedPathRow& row : INSTANCE_SAVED_PATH) {
        if (row.item == SavedItem::S32) {
            int32_t value;
            std::memcpy(&value, bytes + row.offset, 4);
            (instance->*row.setS32)(value);
        } else {
            // Every form other than S32 is read as a four-byte float, so a path row of another
            // form would need a branch of its own.
            float value;
            std::memcpy(&value, bytes + row.offset, 4);
            (instance->*row.setF32)(value);
        }
    }
}

}  // namespace

// The span refers to a constant table with static storage, so it stays valid for the whole run.
std::span<const UnsavedMember> InstanceFields_Unsaved() { return UNSAVED; }

namespace instance_saved_state_detail {
// The inverse of PackRun. Nothing here checks how much input is left: the caller must have the
// run's full byte count at in, and must move its own pointer on afterwards.
void UnpackRun(std::span<const SavedFieldEntry> run, bool packed, size_t bytes, const uint8_t* in,
               InstanceFields* fields) {
    if (run.empty()) return;
    if (packed) {
        std::memcpy(RecordBytes(*fields) + SavedField_Row(run[0].field).offset, in, bytes);
        return;
    }
    // Fields of the record that the run does not name keep the values they had.
    for (const SavedFieldEntry& entry : run) {
        const SavedFieldRow& row = SavedField_Row(entry.field);
        CopyItem(RecordBytes(*fields) + row.offset, in, row.item);
        in += SavedItem_Bytes(row.item);
    }
}
}  // namespace instance_saved_state_detail

// Writes head, alarms, path flag, path and tail in that order. The caller provides the room:
// headBytes, the alarms, 4 bytes for the flag, the path bytes when there is a path, and tailBytes.
void InstanceFields_Pack(const InstanceFieldsLayout& layout, const InstanceFields& fields, uint8_t* out) {
    PackRun(layout.head, layout.headPacked, layout.headBytes, fields, out);
    out += layout.headBytes;
    std::memcpy(out, fields.alarms, INSTANCE_SAVED_ALARMS_BYTES);
    out += INSTANCE_SAVED_ALARMS_BYTES;
    // Any non-zero value is written as exactly 1.
    const int32_t hasPath = fields.hasPath != 0 ? 1 : 0;
    std::memcpy(out, &hasPath, 4);
    out += 4;
    // The path takes up space only when the flag is 1; otherwise the tail starts directly after
    // the flag, so a reader must look at the flag before it can find the tail.
    if (hasPath != 0) {
        std::memcpy(out, &fields.path, INSTANCE_SAVED_PATH_BYTES);
        out += INSTANCE_SAVED_PATH_BYTES;
    }
    PackRun(layout.tail, layout.tailPacked, layout.tailBytes, fields, out);
}

// Of the layout only unsavedFlags is used: all rows are captured, including ones the layout does
// not hold, and leaving those out is the business of packing and applying.
InstanceFields InstanceFields_Capture(const CInstance& instance, const InstanceFieldsLayout& layout) {
    InstanceFields fields;
    CaptureRows(instance, fields, layout.unsavedFlags, AllRows{});
    std::memcpy(fields.alarms, instance.alarm, sizeof fields.alarms);
    fields.hasPath = instance.m_pPathTimeline != nullptr ? 1 : 0;
    // Copied by value, so later changes to the instance's path do not reach the record. Without a
    // path only hasPath tells the two cases apart, and it has to be tested before fields.path is
    // used.
    if (instance.m_pPathTimeline != nullptr) fields.path = *instance.m_pPathTimeline;
    return fields;
}

// The order of the steps decides which value wins: binding and the sprite setter run first, so
// that the plain fields, flags and alarms from the save overwrite whatever they changed.
void InstanceFields_Apply(CInstance* instance, const InstanceFields& fields, const InstanceFieldsLayout& layout,
                          const InstanceApplyRules& rules) {
    // 1. The object, and with it the flag word when the object's flags are to win.
    const bool link = rules.linkToObject && (fields.flags & ~rules.clearedFlags & INSTANCE_DEACTIVATED) == 0;
    // link is false when the saved word marks the instance deactivated, unless clearedFlags drops
    // that bit. In this branch the saved word goes in first, so flags that the binding sets stay,
    // and step 4 must not write the word again. With InstanceBinding::None no branch runs and the
    // object stays as it is.
    if (rules.binding == InstanceBinding::FlagsThenObject) {
        instance->m_instanceFlags = SavedFlagWord(*instance, fields, rules);
        instance->SetObjectIndex(fields.objectIndex, link);
    } else if (rules.binding == InstanceBinding::ObjectThenFlags) {
        // Here the saved word is written after the binding, in step 4, so from the binding's flags
        // only those in keptFlags survive.
        instance->SetObjectIndex(fields.objectIndex, link);
    } else if (rules.binding == InstanceBinding::AsCopied) {
        // A copy avoids SetObjectIndex, and likewise takes sprite_index below without going
        // through SetSpriteIndex.
        instance->BindObjectAsItStands(fields.objectIndex, link);
    }
    // 2. The sprite.
    if (rules.binding == InstanceBinding::AsCopied)
        instance->sprite_index = fields.spriteIndex;
    else
        instance->SetSpriteIndex(fields.spriteIndex);
    // Reset for both branches, since the copied one assigns sprite_index directly and would
    // otherwise keep a count belonging to the former sprite.
    instance->m_cachedFrameCount = -1.0f;
    // 3. The plain fields.
    ApplyRows(instance, fields, layout.held, AllRows{});
    // 4, 5. The flag word and its persistent bit.
    if (rules.binding != InstanceBinding::FlagsThenObject)
        instance->m_instanceFlags = SavedFlagWord(*instance, fields, rules);
    // When the layout holds the persistent field, it overrides the bit in the word just built,
    // even one listed in keptFlags. Without that field the bit stays as the flag word gave it.
    if ((layout.held >> size_t(SavedField::Persistent) & 1) != 0)
        Instance_SetFlag(instance->m_instanceFlags, INSTANCE_PERSISTENT, fields.persistent != 0);
    // 6. The alarms and the path record.
    std::memcpy(instance->alarm, fields.alarms, sizeof fields.alarms);
    // A save without a path removes the one the instance has now, so the instance does not go on
    // along a path begun after the save.
    if (fields.hasPath != 0) {
        ApplyPath(instance, fields.path);
    } else if (instance->m_pPathTimeline != nullptr) {
        delete instance->m_pPathTimeline;
        // Capture and this function both test the pointer to tell whether there is a path, so it
        // must not be left pointing at the freed record.
        instance->m_pPathTimeline = nullptr;
    }
}
