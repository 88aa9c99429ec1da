// The saved state's bytes: the value encoding item by item, the instance record's layout, the
// determinism of the block, and how references to instances are written.
#include <gtest/gtest.h>

#include "runner/instances/Instance_Ref.h"
#include "runner/rollback/state/Rollback_StateFormat.h"

#include "tests/instances/Instance_SavedFields_TestSupport.h"
#include "tests/rollback/Rollback_TestSupport.h"

namespace {

class StateWriter_Test : public RollbackRoomFixture {};

// The value of the instance's only variable, as the first record of a block holds it.
std::vector<uint8_t> OnlyVariable(const SavedState& saved) {
    const size_t at = FIRST_RECORD + RECORD_FIXED;
    int32_t count;
    std::memcpy(&count, &saved.block[at], 4);
    EXPECT_EQ(count, 1);
    return std::vector<uint8_t>(saved.block.begin() + std::ptrdiff_t(at + 8), saved.block.end());
}

TEST_F(StateWriter_Test, ValuesAreWrittenItemByItem) {
    ZKObjectBase* shared = NewPlainStruct();
    ZKObjectBase* cycle = NewPlainStruct();
    Set(cycle, "me", RValue_MakeObject(cycle));
    const int32_t me = Id("me");
    RValue text = RValue_MakeUndefined();
    RValue_InitString(&text, "hi");
    RValue emptyArray = RValue_MakeUndefined();
    emptyArray.kind = VALUE_ARRAY;
    emptyArray.pArray = nullptr;
    const RValue twice = NewArray({RValue_MakeObject(shared), RValue_MakeObject(shared)});
    const RValue noObject = RValue_MakeObject(nullptr);

    struct Case {
        const char* label;
        RValue value;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {"real", RValue_MakeReal(2.5), Bytes().U32(VALUE_REAL).F64(2.5)},
        {"bool as its real", RValue_MakeBool(true), Bytes().U32(VALUE_BOOL).F64(1.0)},
        {"string", text, Bytes().U32(VALUE_STRING).Text("hi")},
        {"int32", RValue_MakeInt32(-3), Bytes().U32(VALUE_INT32).S32(-3)},
        {"int64", RValue_MakeInt64(int64_t(1) << 40), Bytes().U32(VALUE_INT64).U64(uint64_t(1) << 40)},
        {"pointer by its bits", RValue_MakePtr(reinterpret_cast<void*>(0x1234)), Bytes().U32(VALUE_PTR).U64(0x1234)},
        {"undefined", RValue_MakeUndefined(), Bytes().U32(VALUE_UNDEFINED)},
        {"null", RValue_MakeNull(), Bytes().U32(VALUE_NULL)},
        {"reference without a list: the id", Instance_RefValue(100042), Bytes().U32(VALUE_REF).S32(100042)},
        {"empty array pointer: unnumbered, length 0", emptyArray, Bytes().U32(VALUE_ARRAY).U8(3).S32(0)},
        {"no object", noObject, Bytes().U32(VALUE_OBJECT).S32(1)},
        {"a struct twice: numbered, then referred to", twice,
         Bytes().U32(VALUE_ARRAY).U8(0).S32(0).S32(2)
             .U32(VALUE_OBJECT).S32(0).S32(OBJECT_KIND_STRUCT).U8(0).S32(1).S32(0)
             .U32(VALUE_OBJECT).S32(0).S32(OBJECT_KIND_STRUCT).U8(1).S32(1)},
        {"a struct that holds itself", RValue_MakeObject(cycle),
         Bytes().U32(VALUE_OBJECT).S32(0).S32(OBJECT_KIND_STRUCT).U8(0).S32(0).S32(1)
             .S32(me).U32(VALUE_OBJECT).S32(0).S32(OBJECT_KIND_STRUCT).U8(1).S32(0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Hex(RollbackState_WriteSingleValue(c.value)), Hex(c.expected)) << c.label;
    RValue_Free(&text);
    RValue twiceCopy = twice;
    RValue_Free(&twiceCopy);
}

// Variables go in ascending id order and unset ones are left out, so the bytes do not depend on the
// order the table was filled in.
TEST_F(StateWriter_Test, TwoSavesOfAnUnchangedGameAreByteIdentical) {
    // Ids in the order they are first named, so "c" has the smallest.
    for (const char* name : {"c", "b", "a"}) Id(name);
    auto build = [&](bool reversed) {
        for (int32_t n = 0; n < 3; ++n) {
            CInstance* car = Make(CAR, 10.0f * float(n), 5);
            const char* names[] = {"a", "b", "c"};
            for (int32_t k = 0; k < 3; ++k) {
                const char* name = names[reversed ? 2 - k : k];
                Set(car, name, RValue_MakeReal(n * 10 + name[0]));
            }
            car->GetVarSlot(Id("never_set"));  // an unset member is neither written nor counted
        }
    };
    Make(SCENERY);  // keeps the depth's layer, whose id the records hold, while the cars are replaced
    build(false);
    const SavedState first = Save();
    EXPECT_EQ(Hex(Save().block), Hex(first.block)) << "saving twice";

    for (CInstance* i : RollbackState_SavedInstances()) Instance_Destroy(i);
    RemoveDead();
    build(true);
    const SavedState again = Save();
    EXPECT_EQ(Hex(again.block), Hex(first.block)) << "the same game with its variables set in another order";
    EXPECT_NE(again.ids, first.ids) << "only the id list knows the new ids";
}

TEST_F(StateWriter_Test, RecordsHaveTheirFixedLayout) {
    CInstance* car = Make(CAR, 12, 34, 5);
    car->alarm[0] = 9;
    const SavedState plain = Save();
    ASSERT_EQ(plain.block.size(), FIRST_RECORD + RECORD_FIXED + 4) << "202 bytes with the empty variable count";
    EXPECT_EQ(Hex(plain.ids), Hex(Bytes().S32(1).S32(car->id)));

    StateCursor in(plain.block.data() + FIRST_RECORD, RECORD_FIXED);
    InstanceFields fields;
    ASSERT_TRUE(StateFields_Read(in, &fields));
    EXPECT_EQ(fields.objectIndex, CAR);
    EXPECT_EQ(fields.x, 12.0f);
    EXPECT_EQ(fields.y, 34.0f);
    EXPECT_EQ(fields.depth, 5.0f);
    EXPECT_EQ(fields.alarms[0], 9);
    EXPECT_EQ(fields.hasPath, 0);
    EXPECT_NE(car->m_instanceFlags & INSTANCE_ON_LAYER, 0u) << "the instance stands on a layer";
    EXPECT_EQ(fields.flags & (INSTANCE_ON_LAYER | INSTANCE_IN_COLLISION_TREE), 0u) << "where it stands is not saved";
    EXPECT_EQ(fields.flags & INSTANCE_MANAGED, INSTANCE_MANAGED);

    car->SetPathSpeed(2);
    const SavedState withPath = Save();
    EXPECT_EQ(withPath.block.size(), plain.block.size() + 52) << "a path record adds its 13 items";
}

// Every field of a record at its place, item by item: the bytes two peers' builds must agree on.
TEST_F(StateWriter_Test, ARecordHoldsEveryFieldInItsOrderByteForByte) {
    CInstance* car = Make(CAR, 0, 0, 5);
    GiveSharedFieldsValues(car);
    car->sprite_index = 7;
    car->m_sequencePosition = 1.5f, car->m_sequenceDirection = -1;
    car->m_sortDepth = 6;
    car->m_stepWord = 0x5;
    car->m_cachedFrameCount = 8;
    car->m_instanceFlags = (car->m_instanceFlags | INSTANCE_PERSISTENT | INSTANCE_TIMELINE_LOOPS) & ~INSTANCE_BBOX_STALE;
    const SavedState saved = Save();

    Bytes expected;
    expected.U32(car->m_instanceFlags & ~(INSTANCE_ON_LAYER | INSTANCE_IN_COLLISION_TREE)).S32(CAR).S32(7);
    ImageItems(expected.F32(1.5f).F32(0).F32(-1)).F32(5).F32(6);
    AlarmAndPathItems(MotionItems(expected).S32(1));
    expected.S32(car->layer).S16(0x5).F32(8).S32(0);
    ASSERT_EQ(saved.block.size(), FIRST_RECORD + expected.Get().size());
    EXPECT_EQ(Hex({saved.block.begin() + std::ptrdiff_t(FIRST_RECORD), saved.block.end()}), Hex(expected));
}

TEST_F(StateWriter_Test, OnlyLiveManagedInstancesAreSavedInListOrder) {
    CInstance* deep = Make(CAR, 0, 0, 50);
    CInstance* shallow = Make(CRATE, 0, 0, -50);
    Make(SCENERY);
    CInstance* destroyed = Make(CAR);
    Instance_Destroy(destroyed);
    CInstance* deactivated = Make(CAR);
    deactivated->SetDeactivated(true);
    CInstance* deferred = Make(CAR);
    deferred->m_instanceFlags |= INSTANCE_DESTROY_DEFERRED;
    EXPECT_EQ(ManagedIds(), (std::vector<int32_t>{shallow->id, deep->id})) << "the room's list runs by depth";
    EXPECT_EQ(Hex(Save().ids), Hex(Bytes().S32(2).S32(shallow->id).S32(deep->id)));
}

TEST_F(StateWriter_Test, ReferencesAreWrittenByPositionOrAsUndefined) {
    CInstance* holder = Make(CAR);
    CInstance* other = Make(CRATE);
    CInstance* scenery = Make(SCENERY);
    struct Case {
        const char* label;
        RValue value;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {"a saved instance: its position", Instance_RefValue(other->id), Bytes().U32(VALUE_REF).S32(1)},
        {"an unmanaged one: undefined", Instance_RefValue(scenery->id), Bytes().U32(VALUE_UNDEFINED)},
        {"one that does not exist: undefined", Instance_RefValue(999999), Bytes().U32(VALUE_UNDEFINED)},
        {"the instance itself as a struct: id -1", RValue_MakeObject(holder),
         Bytes().U32(VALUE_OBJECT).S32(0).S32(OBJECT_KIND_INSTANCE).S32(-1).S32(CAR)},
        {"another instance as a struct: its id", RValue_MakeObject(other),
         Bytes().U32(VALUE_OBJECT).S32(0).S32(OBJECT_KIND_INSTANCE).S32(other->id).S32(CRATE)},
    };
    for (const Case& c : cases) {
        Set(holder, "target", c.value);
        std::vector<uint8_t> written = OnlyVariable(Save());
        written.resize(std::min(written.size(), c.expected.size()));
        EXPECT_EQ(Hex(written), Hex(c.expected)) << c.label;
    }
}

TEST_F(StateWriter_Test, ObjectsSharedBetweenInstancesAreWrittenInTheFirst) {
    ZKObjectBase* shared = NewPlainStruct();
    Set(shared, "hp", RValue_MakeReal(3));
    CInstance* first = Make(CAR);
    CInstance* second = Make(CAR);
    Set(first, "gear", RValue_MakeObject(shared));
    Set(second, "gear", RValue_MakeObject(shared));
    const SavedState saved = Save();
    const std::vector<uint8_t> asFirst = Bytes().U32(VALUE_OBJECT).S32(0).S32(OBJECT_KIND_STRUCT).U8(0).S32(0).S32(1)
                                             .S32(Id("hp")).U32(VALUE_REAL).F64(3);
    const std::vector<uint8_t> asSecond = Bytes().U32(VALUE_OBJECT).S32(0).S32(OBJECT_KIND_STRUCT).U8(1).S32(0);
    const size_t firstValue = FIRST_RECORD + RECORD_FIXED + 8;
    const size_t secondValue = firstValue + asFirst.size() + RECORD_FIXED + 8;
    ASSERT_EQ(saved.block.size(), secondValue + asSecond.size());
    EXPECT_EQ(Hex({saved.block.begin() + std::ptrdiff_t(firstValue), saved.block.begin() + std::ptrdiff_t(firstValue + asFirst.size())}),
              Hex(asFirst));
    EXPECT_EQ(Hex({saved.block.begin() + std::ptrdiff_t(secondValue), saved.block.end()}), Hex(asSecond));
}

TEST_F(StateWriter_Test, AnUnsaveableValueIsReportedAndSavedAsItsKindAlone) {
    ExpectError("Can't serialize RValue with kind=4 (vec3).");
    RValue vec3 = RValue_MakeUndefined();
    vec3.kind = VALUE_VEC3;
    EXPECT_EQ(Hex(RollbackState_WriteSingleValue(vec3)), Hex(Bytes().U32(VALUE_VEC3)));
}

TEST_F(StateWriter_Test, ValuesNestedPastTheLimitAreSavedAsUndefined) {
    ExpectError("Can't serialize values nested deeper than 1000 levels");
    RValue chain = NewArray({});
    for (int32_t i = 0; i < STATE_MAX_DEPTH + 5; ++i) {
        RValue outer = NewArray({chain});
        RValue_Free(&chain);
        chain = outer;
    }
    const std::vector<uint8_t> bytes = RollbackState_WriteSingleValue(chain);
    RValue back;
    std::string error;
    EXPECT_TRUE(RollbackState_ReadSingleValue(bytes.data(), bytes.size(), &back, &error)) << error;
    int32_t depth = 0;
    for (const RValue* v = &back; RValue_Kind(v) == VALUE_ARRAY; v = v->pArray->ElementAt(0)) ++depth;
    EXPECT_EQ(depth, STATE_MAX_DEPTH);
    RValue_Free(&back);
    RValue_Free(&chain);
}

}  // namespace
