// Start values of the runner globals that the value model and the core library own, as they are
// before any code runs.
#include <gtest/gtest.h>

#include "runner/library/math/Random.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/objects/Object_Slots.h"
#include "runner/runtime/variables/Variable_Global.h"
#include "runner/runtime/variables/Variable_Names.h"
#include "tests/runtime/Object_TestSupport.h"

namespace {

// Taken while the program starts, before any test draws: the generator is ready before main.
RandomSavedState StateAtStart() {
    RandomSavedState state;
    Random_SaveState(&state);
    return state;
}
const RandomSavedState kRandomAtStart = StateAtStart();

TEST(StartValues, TheGeneratorStartsAsSeedZero) {
    const uint32_t firstWords[] = {38, 162, 567};
    for (int k = 0; k < 3; ++k) EXPECT_EQ(kRandomAtStart.state[k], firstWords[k]);
    EXPECT_EQ(kRandomAtStart.state[15], 2886u);
    EXPECT_EQ(kRandomAtStart.index, 0u);
    EXPECT_EQ(kRandomAtStart.seed, 0u);
}

class StartTables : public ObjectFixture {};

TEST_F(StartTables, ObjectTableAndNameListsStartEmpty) {
    EXPECT_EQ(ObjectSlots_Capacity(), 128);
    EXPECT_EQ(ObjectSlots_FreeStackCount(), 128);
    EXPECT_EQ(ObjectSlots_LiveCount(), 0);
    // The free list hands out the lowest slot first.
    ZKObjectBase* first = NewStruct();
    ZKObjectBase* second = NewStruct();
    EXPECT_EQ(first->m_slot, 0);
    EXPECT_EQ(second->m_slot, 1);
    EXPECT_EQ(Variable_GlobalCount(), 0);
    EXPECT_EQ(Variable_InstanceNameCount(), 0);
    EXPECT_EQ(GC_GENERATION_COUNT, 5);
}

}  // namespace
