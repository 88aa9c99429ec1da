// Malformed blocks and id lists, as they may arrive from outside: each is refused with its reason
// before anything changes, and mutated blocks never read outside their bytes.
#include <gtest/gtest.h>

#include <random>

#include "runner/instances/Instance_Ref.h"
#include "runner/rollback/state/Rollback_StateFormat.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/sequences/AnimCurve.h"
#include "tests/rollback/Rollback_TestSupport.h"

namespace {

// Refusal tests share one check: save the room, try the restore, save again, and require both
// saves to be equal. A restore that fails halfway, after changing something, is caught this way.
class StateRefusal_Test : public RollbackRoomFixture {
protected:
    // A room whose saved state holds every kind of value the format carries.
    SavedState RichState() {
        MakeRichRoom();
        return Save();
    }

    // Restores, expecting a refusal that names the reason and changes nothing.
    void ExpectRefused(const SavedState& state, const std::string& reason, const char* label) {
        const SavedState before = Save();
        // Clears what the setup noted, so any event found after the restore was caused by the
        // restore itself.
        NotedEvents().clear();
        // Starts as true so that the check below fails if the helper leaves it unset.
        bool restored = true;
        const std::string report = RestoreReporting(state, &restored);
        EXPECT_FALSE(restored) << label;
        EXPECT_NE(report.find(reason), std::string::npos) << label << ": " << report;
        EXPECT_TRUE(NotedEvents().empty()) << label;
        const SavedState after = Save();
        EXPECT_EQ(Hex(after.block), Hex(before.block)) << label;
        // The ids are a list apart from the block, so equal blocks alone would not show that the
        // same instances are still there.
        EXPECT_EQ(after.ids, before.ids) << label;
    }
};

TEST_F(StateRefusal_Test, MalformedSingleValuesAreRefusedWithTheirReason) {
    Bytes nested;
    // The loop runs to STATE_MAX_DEPTH inclusive, one array more than the limit: with 1000 levels
    // it writes 1001 arrays, each of length 1. The innermost value is a plain undefined, so depth
    // is the one fault.
    for (int32_t i = 0; i <= STATE_MAX_DEPTH; ++i) nested.U32(VALUE_ARRAY).U8(3).S32(1);
    nested.U32(VALUE_UNDEFINED);
    struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    // The byte after an array's kind, or after an object's kind number, says how it is identified:
    // 0 defines a new number, 1 refers to an earlier one, 2 is the instance itself and 3 carries
    // no number. So U8(0).S32(0).S32(1) is array number 0 with one element, and U8(1).S32(5)
    // refers to number 5.
    const Case cases[] = {
        {"header byte past 3", Bytes().U32(VALUE_ARRAY).U8(7), "Invalid ReferenceKind 7 (malformed input?)."},
        {"a number never defined", Bytes().U32(VALUE_ARRAY).U8(1).S32(5), "RefID 5 has no object (malformed input?)."},
        {"an array's number where an object belongs",
         Bytes().U32(VALUE_ARRAY).U8(0).S32(0).S32(1).U32(VALUE_OBJECT).S32(0).S32(OBJECT_KIND_STRUCT).U8(1).S32(0),
         "RefID 0 names an array where an object belongs"},
        {"self as an array", Bytes().U32(VALUE_ARRAY).U8(2), "Invalid ReferenceKind 2 for an array"},
        {"value kind past the runner's", Bytes().U32(16), "Invalid RValue in deserialisation."},
        {"object kind past the runner's", Bytes().U32(VALUE_OBJECT).S32(0).S32(24), "No idea how to create OBJECT_KIND=24."},
        {"negative object kind", Bytes().U32(VALUE_OBJECT).S32(0).S32(-1), "No idea how to create OBJECT_KIND=-1."},
        {"array longer than the block", Bytes().U32(VALUE_ARRAY).U8(0).S32(0).S32(1000000), "claims 1000000 array elements"},
        {"negative variable count", Bytes().U32(VALUE_OBJECT).S32(0).S32(OBJECT_KIND_STRUCT).U8(0).S32(0).S32(-1),
         "claims -1 variables"},
        {"method bound to a number",
         Bytes().U32(VALUE_OBJECT).S32(0).S32(OBJECT_KIND_METHOD).U8(0).S32(0).S32(0).S32(1).U32(VALUE_REAL).F64(1),
         "Method bound to a value of kind 0"},
        {"method without a number", Bytes().U32(VALUE_OBJECT).S32(0).S32(OBJECT_KIND_METHOD).U8(3),
         "Invalid ReferenceKind 3 for a method"},
        {"curve channels past the block",
         Bytes().U32(VALUE_OBJECT).S32(0).S32(OBJECT_KIND_ANIMCURVE).U8(0).S32(0).Text("").S32(50).S32(0),
         "claims 50 curve channels"},
        {"text without its end", Bytes().U32(VALUE_STRING).U8('a').U8('b'), "ends early"},
        {"nothing at all", {}, "ends early"},
        {"bytes after the value", Bytes().U32(VALUE_UNDEFINED).U8(0), "followed by 1 bytes"},
        {"arrays nested past the limit", nested, "nests values deeper than 1000 levels"},
    };
    for (const Case& c : cases) {
        // Starts as a real, so finding undefined afterwards proves that a failed read resets the
        // result and leaves no half-read value in it.
        RValue result = RValue_MakeReal(1);
        std::string error;
        // For the empty case the size is 0 and data() may be null, so the reader has to check the
        // size before it touches the pointer.
        EXPECT_FALSE(RollbackState_ReadSingleValue(c.bytes.data(), c.bytes.size(), &result, &error)) << c.label;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.label << ": " << error;
        EXPECT_EQ(RValue_Kind(&result), uint32_t(VALUE_UNDEFINED)) << c.label;
    }
}

TEST_F(StateRefusal_Test, WhatTheWriterSavesAloneReadsBackAsUndefinedOrEmpty) {
    struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
        uint32_t kind;
    };
    // These are accepted, unlike the malformed values above: the kind cannot be rebuilt, but the
    // bytes are well formed. Refusing them would make a whole state unreadable over one such
    // value.
    const Case cases[] = {
        {"a kind the format cannot carry", Bytes().U32(VALUE_VEC3), VALUE_UNDEFINED},
        {"an object kind the runner cannot make again",
         Bytes().U32(VALUE_OBJECT).S32(0).S32(OBJECT_KIND_WEAKREF).U8(0).S32(0).S32(1).S32(Id("x")).U32(VALUE_REAL).F64(2),
         VALUE_OBJECT},
        {"a method of no function", Bytes().U32(VALUE_OBJECT).S32(0).S32(OBJECT_KIND_METHOD).U8(0).S32(0).S32(-1).S32(0).S32(0),
         VALUE_OBJECT},
    };
    for (const Case& c : cases) {
        RValue result;
        std::string error;
        // Bytes left after a value are refused, so success here also shows that the reader
        // consumed the contents of what it could not make, such as the weak reference's variable
        // "x" with its real 2.
        EXPECT_TRUE(RollbackState_ReadSingleValue(c.bytes.data(), c.bytes.size(), &result, &error)) << c.label << error;
        EXPECT_EQ(RValue_Kind(&result), c.kind) << c.label;
        // pObj has a meaning for an object value alone, so the undefined case is left out. The
        // others stay objects, but with a null pointer.
        if (c.kind == VALUE_OBJECT) {
            EXPECT_EQ(result.pObj, nullptr) << c.label;
        }
    }
}

TEST_F(StateRefusal_Test, EveryCutOfAValueIsRefused) {
    // Called for the room it builds; the saved state it returns is not needed here.
    RichState();
    const std::vector<uint8_t> value = RollbackState_WriteSingleValue(Get(Instance_FindById(ManagedIds()[0]), "list"));
    // Runs from no bytes at all to one byte short of the whole. No prefix may pass as a complete
    // value.
    for (size_t cut = 0; cut < value.size(); ++cut) {
        RValue result;
        std::string error;
        EXPECT_FALSE(RollbackState_ReadSingleValue(value.data(), cut, &result, &error)) << cut;
    }
}

TEST_F(StateRefusal_Test, AStateCutAnywhereIsRefusedAndChangesNothing) {
    const SavedState rich = RichState();
    // Moves the room away from the saved state, so a restore that applied even part of the block
    // would show as a difference between the saves before and after it.
    Instance_FindById(ManagedIds()[0])->SetPosition(50, 50);
    Make(CAR);  // made after the save: a restore would destroy it
    // Every cut, the first record's and the second's: a sound first record is not applied either.
    for (size_t cut = 0; cut < rich.block.size(); ++cut) {
        // The id list stays whole, so each refusal has to come from the block. The cuts fail at
        // different points, which is why just the ending common to the messages is looked for.
        SavedState cutState = rich;
        cutState.block.resize(cut);
        ExpectRefused(cutState, "(malformed input?)", ("cut at " + std::to_string(cut)).c_str());
    }
}

TEST_F(StateRefusal_Test, MalformedIdListsAndCountsAreRefused) {
    const SavedState rich = RichState();
    const int32_t first = ManagedIds()[0], second = ManagedIds()[1];
    struct Case {
        const char* label;
        std::vector<uint8_t> ids;
        std::string reason;
    };
    // A list is a count followed by that many 4-byte ids: "shorter than its count" claims 2 but
    // holds 8 bytes where 12 are needed. The last case is a sound list by itself and fails against
    // the block's two records.
    const Case cases[] = {
        {"no list", {}, "does not hold the count it claims"},
        {"shorter than its count", Bytes().S32(2).S32(first), "does not hold the count it claims"},
        {"longer than its count", Bytes().S32(1).S32(first).S32(second), "does not hold the count it claims"},
        {"negative count", Bytes().S32(-1), "does not hold the count it claims"},
        {"an id twice", Bytes().S32(2).S32(first).S32(first), "names instance " + std::to_string(first) + " twice"},
        {"no instance id", Bytes().S32(2).S32(first).S32(7), "names instance 7, which is no instance id"},
        {"an id never handed out", Bytes().S32(2).S32(first).S32(0x7FFFFFFF),
         "names instance 2147483647, which was never made"},
        {"fewer ids than records", Bytes().S32(1).S32(first), "holds 2 instances but its instance-id list names 1"},
    };
    for (const Case& c : cases) {
        // The block is left sound, so the replaced list is the one thing that can cause the
        // refusal.
        SavedState broken = rich;
        broken.ids = c.ids;
        ExpectRefused(broken, c.reason, c.label);
    }
}

TEST_F(StateRefusal_Test, AReferencePositionOutsideTheIdListIsRefused) {
    CInstance* holder = Make(CAR);
    CInstance* target = Make(CRATE);
    // A reference is saved as the target's position in the id list, not as its id. The holder is
    // at 0 and the crate at 1, hence the 1 expected below.
    Set(holder, "target", Instance_RefValue(target->id));
    SavedState state = Save();
    // The first record's only variable: count, id, kind word, then the position.
    const size_t position = 8 + 4 + 198 + 4 + 4 + 4;
    int32_t stored;
    // The offset adds up to 222, which is no multiple of 4, so the value is copied out rather than
    // read through an int32_t pointer.
    std::memcpy(&stored, &state.block[position], 4);
    // Guards the hand-computed offset: if the record layout changes, the test stops here and does
    // not overwrite some other field.
    ASSERT_EQ(stored, 1);
    // With two ids the valid positions are 0 and 1, so 2 is the first one outside.
    const int32_t outside = 2;
    std::memcpy(&state.block[position], &outside, 4);
    ExpectRefused(state, "Instance mapping is enabled but we tried to deserialise an out of range index. 2 is not in [0, 2].",
                  "position 2 of 2");
}

// An instance a restore makes again must be one later saves and restores see: a block that would
// make it of an unmanaged object, or under the id of a live unmanaged instance, is refused.
TEST_F(StateRefusal_Test, AStateThatWouldMakeAnInstanceNoRestoreSeesIsRefused) {
    CInstance* car = Make(CAR);
    CInstance* scenery = Make(SCENERY);
    // All three states are saved while the car is alive and the scenery, being unmanaged, is not
    // in them. Each is then damaged in one place: two in the record's object index, the third in
    // its id list.
    SavedState unmanaged = Save();
    // The record's object index follows its flag word.
    const size_t objectAt = 8 + 4 + 4;
    int32_t stored;
    std::memcpy(&stored, &unmanaged.block[objectAt], 4);
    ASSERT_EQ(stored, CAR);
    const int32_t sceneryObject = SCENERY, missingObject = 9999;
    std::memcpy(&unmanaged.block[objectAt], &sceneryObject, 4);
    SavedState nowhere = Save();
    std::memcpy(&nowhere.block[objectAt], &missingObject, 4);
    SavedState taken = Save();
    const int32_t sceneryId = scenery->id;
    // Byte 4 is where the first id starts, after the 4-byte count.
    std::memcpy(&taken.ids[4], &sceneryId, 4);
    const std::string carId = std::to_string(car->id);
    // The car has to be gone before the restores, otherwise they would find it and have nothing to
    // make again. Its id was turned into text beforehand, as the pointer must not be used from
    // here on.
    Instance_Destroy(car);
    RemoveDead();

    ExpectRefused(unmanaged, "would make instance " + carId + " again as object " + std::to_string(SCENERY) +
                                 ", which is no managed object", "an unmanaged object");
    ExpectRefused(nowhere, "would make instance " + carId + " again as object 9999, which is no managed object",
                  "an object that does not exist");
    ExpectRefused(taken, "names instance " + std::to_string(sceneryId) + ", which is not managed",
                  "the id of an unmanaged instance");
}

// Random damage to a sound block: a refused block changes nothing, an accepted one is read without
// leaving its bytes (the sanitizers watch), and the sound block still restores afterwards.
TEST_F(StateRefusal_Test, MutatedStatesAreRefusedOrReadWithinTheirBytes) {
    const SavedState rich = RichState();
    // Shows that the undamaged state is accepted, so later refusals come from the damage.
    ASSERT_TRUE(Restore(rich));
    // A fixed seed gives the same damage on every run, so the round number in a failure message is
    // enough to reproduce it.
    std::mt19937 random(1234);
    int32_t refusedCount = 0;
    for (int32_t round = 0; round < 1500; ++round) {
        SavedState damaged = rich;
        const int32_t flips = 1 + int32_t(random() % 4);
        // The size is tested again before each flip because an earlier one may have shortened the
        // block. It keeps the modulo below from being taken by 0, and the first 8 bytes are left
        // alone.
        for (int32_t f = 0; f < flips && damaged.block.size() > 9; ++f) {
            const size_t at = 8 + random() % (damaged.block.size() - 8);
            switch (random() % 3) {
                // The random byte may equal the old one, so a round can leave the block unchanged
                // and be rightly accepted.
                case 0: damaged.block[at] = uint8_t(random()); break;
                case 1: damaged.block[at] ^= uint8_t(1u << (random() % 8)); break;
                default: damaged.block.resize(at); break;
            }
        }
        const SavedState before = Save();
        if (!RestoreQuietly(damaged)) {
            ++refusedCount;
            ASSERT_EQ(Hex(Save().block), Hex(before.block)) << "round " << round;
            continue;
        }
        // An accepted damaged block has changed the room, so the sound one is put back and the
        // dead removed before the next round.
        ASSERT_TRUE(RestoreQuietly(rich)) << "round " << round;
        RemoveDead();
    }
    // Without at least one refusal the unchanged-room check above would not have run, and the test
    // would pass while proving little.
    EXPECT_GT(refusedCount, 0);
}

}  // namespace
