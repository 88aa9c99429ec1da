// An instance's saved built-in state: the game save's record of an instance, byte for byte.
#include <gtest/gtest.h>

#include "runner/instances/Instance_Class.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/runtime/objects/Object_Container.h"
#include "runner/runtime/values/Save_Writer.h"
#include "runner/runtime/variables/Variable_Names.h"
#include "tests/instances/Instance_TestSupport.h"
#include "tests/instances/Instance_SavedFields_TestSupport.h"

namespace instance_saved_state_test {

namespace {

constexpr int32_t CAR_OBJECT = 2;

class InstanceSavedState : public InstanceObjectFixture {
protected:
    void TearDown() override {
        InstanceObjectFixture::TearDown();
        Object_FreeAll();
    }
};

}  // namespace

// Every field of the record at its place, item by item: the bytes of a save file another build
// must still read.
TEST_F(InstanceSavedState, TheGameSaveRecordHoldsEveryFieldInItsOrderByteForByte) {
    Object_Add(CAR_OBJECT)->name = "objCar";
    auto* car = new CInstance(0, 0, 100009, CAR_OBJECT, false);
    ObjectContainer_Add(car);
    GiveSharedFieldsValues(car);
    car->sprite_index = 7;
    car->depth = 5;
    car->layer = 55;
    car->m_instanceFlags = INSTANCE_VISIBLE | INSTANCE_PERSISTENT | INSTANCE_ON_LAYER | INSTANCE_TIMELINE_LOOPS;
    car->AddReal("fuel", 2.5, 0);
    SaveWriter_Memory writer;
    car->Serialise(&writer);

    Bytes expected;
    expected.S32(100009).U32(INSTANCE_VISIBLE | INSTANCE_PERSISTENT | INSTANCE_ON_LAYER | INSTANCE_TIMELINE_LOOPS);
    ImageItems(expected.S32(CAR_OBJECT).S32(7)).F32(5);
    AlarmAndPathItems(MotionItems(expected).S32(1));
    expected.S32(55).S32(1).S32(Variable_FindId(nullptr, "fuel")).U32(VALUE_REAL).F64(2.5);
    EXPECT_EQ(Hex(std::vector<uint8_t>(writer.Data(), writer.Data() + writer.Size())), Hex(expected));
}

}  // namespace instance_saved_state_test
