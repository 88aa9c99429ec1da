// Changing an object's parent or deleting an object while instances exist: the ancestors' instance
// lists follow the new chain, so freeing an instance afterwards leaves no entry behind in any list,
// and an instance off every list (as a deactivated one is) still holds a live record after its
// object is deleted. A rebuild of the per-event lists never frees a list a walk may be reading.
#include <vector>

#include "tests/instances/Object_Game_TestSupport.h"

namespace {

// A <- B <- C <- D, and E alone.
constexpr int32_t REP_A = 0, REP_B = 1, REP_C = 2, REP_D = 3, REP_E = 4;

DataFileDesc ReparentFamily() {
    DataFileDesc d;
    d.objects = {{"objA"}, {"objB", "objA"}, {"objC", "objB"}, {"objD", "objC"}, {"objE"}};
    return d;
}

std::vector<CInstance*> ListedUnder(int32_t objectIndex) { return InstancesVisited(objectIndex); }

using ObjectReparent = ObjectGameFixture;
using Listed = std::vector<CInstance*>;

TEST_F(ObjectReparent, InstancesMoveFromTheOldAncestorsListsToTheNewOnes) {
    ASSERT_TRUE(Load(ReparentFamily())) << output;
    CInstance* c = Make(REP_C);
    CInstance* d = Make(REP_D);
    CInstance* b = Make(REP_B);
    ASSERT_EQ(ListedUnder(REP_A), (Listed{c, d, b}));

    // C (with its child D) moves under E.
    Object_SetParent(Object_FindByIndex(REP_C), REP_E);
    EXPECT_EQ(ListedUnder(REP_A), (Listed{b}));
    EXPECT_EQ(ListedUnder(REP_B), (Listed{b}));
    EXPECT_EQ(ListedUnder(REP_E), (Listed{c, d}));
    EXPECT_EQ(ListedUnder(REP_C), (Listed{c, d}));
    EXPECT_TRUE(Object_FindByIndex(REP_E)->children->Contains(REP_C));
    EXPECT_FALSE(Object_FindByIndex(REP_B)->children->Contains(REP_C));

    // Freed now, D leaves the lists of its new chain; none of the old one holds it either.
    FreeAtOnce(d);
    EXPECT_EQ(ListedUnder(REP_E), (Listed{c}));
    EXPECT_EQ(ListedUnder(REP_A), (Listed{b}));

    // No parent at all, then back under A.
    Object_SetParent(Object_FindByIndex(REP_C), -5);
    EXPECT_EQ(Object_FindByIndex(REP_C)->parentIndex, -1);
    EXPECT_EQ(ListedUnder(REP_E), Listed{});
    Object_SetParent(Object_FindByIndex(REP_C), REP_A);
    EXPECT_EQ(ListedUnder(REP_A), (Listed{b, c}));
    FreeAtOnce(c);
    EXPECT_EQ(ListedUnder(REP_A), (Listed{b}));
    EXPECT_EQ(Object_FindByIndex(REP_A)->instanceCount, 1);
}

TEST_F(ObjectReparent, DeletingAnObjectWithInstancesLeavesNoStaleEntryAndNoFreedRecord) {
    ASSERT_TRUE(Load(ReparentFamily())) << output;
    CInstance* b = Make(REP_B);
    CInstance* d = Make(REP_D);
    CInstance* c = Make(REP_C);
    // Off every list, as a deactivated instance or one in a room put aside is.
    auto* parked = new CInstance(0, 0, m_nextId++, REP_B, false);
    m_made.push_back(parked);

    ASSERT_TRUE(Object_Delete(REP_B));
    EXPECT_FALSE(Object_Exists(REP_B));
    EXPECT_FALSE(Object_Delete(REP_B));
    // C and D no longer descend from A: their chain ends at the missing index.
    EXPECT_EQ(ListedUnder(REP_A), (Listed{b}));
    EXPECT_EQ(ListedUnder(REP_C), (Listed{d, c}));
    EXPECT_EQ(Object_FindByIndex(REP_C)->parentIndex, REP_B) << "children keep the index";

    FreeAtOnce(d);
    FreeAtOnce(c);
    EXPECT_EQ(ListedUnder(REP_C), Listed{});
    // B's own instance still reaches its record and leaves A's list when freed.
    ASSERT_NE(b->m_pObject, nullptr);
    EXPECT_EQ(b->m_pObject->index, REP_B);
    FreeAtOnce(b);
    EXPECT_EQ(ListedUnder(REP_A), Listed{});

    // The parked instance comes back as activation brings it back: onto its record's lists.
    ASSERT_NE(parked->m_pObject, nullptr);
    CObject::AddInstance(parked->m_pObject, parked);
    parked->m_pListedInObject = parked->m_pObject;
    EXPECT_EQ(ListedUnder(REP_A), (Listed{parked}));
    FreeAtOnce(parked);
    EXPECT_EQ(ListedUnder(REP_A), Listed{});
}

// A rebuild from inside an event (object_set_parent in a step event) can outgrow the list the
// running dispatch is reading; that list stays readable.
TEST_F(ObjectReparent, AListOutgrownByARebuildStaysReadableForTheWalkOnIt) {
    ASSERT_TRUE(Load(ReparentFamily())) << output;
    auto* step = new CEvent(REP_A, -1);
    Object_FindByIndex(REP_A)->SetEvent(Event_Key(EVENT_TYPE_STEP, 0), step);
    testing::internal::CaptureStdout();
    ObjectLists_Build();
    const int32_t* walked = ObjectLists_Objects(EVENT_TYPE_STEP, 0);
    ASSERT_EQ(ObjectLists_Count(EVENT_TYPE_STEP, 0), 1);
    // Enough objects gain the event to outgrow the list several times.
    int32_t added = -1;
    for (int32_t i = 0; i < 12; ++i) {
        added = Object_Add();
        Object_FindByIndex(added)->SetEvent(Event_Key(EVENT_TYPE_STEP, 0), step);
    }
    ObjectLists_Build();
    testing::internal::GetCapturedStdout();
    CEvent::Release(step);
    EXPECT_EQ(walked[0], REP_A);
    EXPECT_EQ(ObjectLists_Count(EVENT_TYPE_STEP, 0), 13);
    EXPECT_EQ(ObjectLists_Objects(EVENT_TYPE_STEP, 0)[12], added);
}

}  // namespace
