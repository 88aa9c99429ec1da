#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "runner/runtime/collector/GC.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/objects/Object_Slots.h"

namespace object_slots_test {

namespace {

// Bare objects owned by the test; the table only records them.
class ObjectSlots : public ::testing::Test {
protected:
    void SetUp() override {
        ObjectSlots_ResetForTest();
        GC_ResetForTest();
    }
    void TearDown() override {
        for (auto& object : m_objects) ObjectSlots_Release(object.get());
        ObjectSlots_ResetForTest();
        GC_ResetForTest();
    }

    ZKObjectBase* Take() {
        m_objects.push_back(std::make_unique<ZKObjectBase>(OBJECT_KIND_STRUCT));
        ObjectSlots_Alloc(m_objects.back().get());
        return m_objects.back().get();
    }

    std::vector<std::unique_ptr<ZKObjectBase>> m_objects;
};

}  // namespace

TEST_F(ObjectSlots, SlotsAreHandedOutLowestFirst) {
    EXPECT_EQ(ObjectSlots_Capacity(), 128);
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(Take()->m_slot, i);
    EXPECT_EQ(ObjectSlots_LiveCount(), 5);
    EXPECT_EQ(ObjectSlots_Get(3), m_objects[3].get());
    EXPECT_EQ(ObjectSlots_Get(5), nullptr);
    EXPECT_EQ(ObjectSlots_Get(-1), nullptr);
    EXPECT_EQ(ObjectSlots_Get(100000), nullptr);
}

TEST_F(ObjectSlots, AFullTableGrowsByHalf) {
    for (int32_t i = 0; i < 128; ++i) Take();
    ASSERT_EQ(ObjectSlots_Capacity(), 128);
    EXPECT_EQ(Take()->m_slot, 128);
    EXPECT_EQ(ObjectSlots_Capacity(), 192);
    // The new indices come off the free stack lowest first.
    EXPECT_EQ(Take()->m_slot, 129);
    EXPECT_EQ(ObjectSlots_FreeStackCount(), 62);
}

TEST_F(ObjectSlots, FreedSlotsAreHandedOutAgain) {
    for (int32_t i = 0; i < 10; ++i) Take();
    ObjectSlots_Release(m_objects[4].get());
    EXPECT_EQ(m_objects[4]->m_slot, -1);
    EXPECT_EQ(ObjectSlots_Get(4), nullptr);
    EXPECT_EQ(ObjectSlots_LiveCount(), 9);
    EXPECT_EQ(Take()->m_slot, 4) << "from the free stack";

    // Without the free stack (after compaction) the scan starts at the hint, which a release
    // moves down to the released slot.
    ObjectSlots_Release(m_objects[7].get());
    ObjectSlots_Release(m_objects[2].get());
    ObjectSlots_ClearFreeStack();
    EXPECT_EQ(Take()->m_slot, 2);
    EXPECT_EQ(Take()->m_slot, 7);
    EXPECT_EQ(Take()->m_slot, 10);

    // Releasing twice, or an object that holds no slot, changes nothing.
    ZKObjectBase stray(OBJECT_KIND_STRUCT);
    ObjectSlots_Release(&stray);
    ObjectSlots_Release(m_objects[7].get());
    ObjectSlots_Release(m_objects[7].get());
    EXPECT_EQ(ObjectSlots_LiveCount(), 11);
}

TEST_F(ObjectSlots, NoSlotInsideTheRangeBeingCollected) {
    GC_SetCollectingRange(40, 90);
    for (int32_t i = 0; i < 150; ++i) {
        const int32_t slot = Take()->m_slot;
        ASSERT_FALSE(slot >= 40 && slot < 90) << "object " << i << " got slot " << slot;
    }
    // The range does not count as room: the table grew past 128 + 50.
    EXPECT_GE(ObjectSlots_Capacity(), 200);

    // Once the collection is over, the range is free to use again.
    GC_SetCollectingRange(0, 0);
    ObjectSlots_ClearFreeStack();
    ObjectSlots_Release(m_objects[0].get());
    ObjectSlots_Release(m_objects[0].get());
    EXPECT_EQ(Take()->m_slot, 0);
    bool inRange = false;
    for (int32_t i = 0; i < 50; ++i) {
        const int32_t slot = Take()->m_slot;
        inRange = inRange || (slot >= 40 && slot < 90);
    }
    EXPECT_TRUE(inRange);
}

TEST_F(ObjectSlots, ScanSkipsTheRangeBeingCollected) {
    for (int32_t i = 0; i < 100; ++i) Take();
    ObjectSlots_ClearFreeStack();
    for (int32_t slot : {80, 40, 10}) ObjectSlots_Release(m_objects[size_t(slot)].get());
    ObjectSlots_ClearFreeStack();
    GC_SetCollectingRange(35, 60);
    // The scan runs from the hint (10) up to the range, then on above the range; 40 stays free.
    EXPECT_EQ(Take()->m_slot, 10);
    EXPECT_EQ(Take()->m_slot, 80);
    EXPECT_EQ(Take()->m_slot, 100);
    EXPECT_EQ(ObjectSlots_Capacity(), 128);
    EXPECT_EQ(ObjectSlots_Get(40), nullptr);
}

// A run of taken slots the scan is told of is stepped over only when the hint lies inside it; a
// hint below it still finds the free slots below first.
TEST_F(ObjectSlots, ATakenRunMovesOnlyAHintInsideIt) {
    for (int32_t i = 0; i < 30; ++i) Take();
    ObjectSlots_Release(m_objects[5].get());
    ObjectSlots_Release(m_objects[20].get());
    ObjectSlots_ClearFreeStack();
    // The hint is 5: a run above it leaves it there.
    ObjectSlots_SkipTakenRun(10, 20);
    EXPECT_EQ(Take()->m_slot, 5);
    // The hint is 5 again (just taken): a run from 5 to 20 holds only taken slots now.
    ObjectSlots_SkipTakenRun(5, 20);
    EXPECT_EQ(Take()->m_slot, 20);
    EXPECT_EQ(Take()->m_slot, 30);
}

}  // namespace object_slots_test
