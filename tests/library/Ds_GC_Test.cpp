/*
 * Checks how ds structures keep collected values alive: a structure that holds such a value gets a
 * proxy in the object container, and the collector reaches the value through it. The fixture hangs
 * that container from the global struct, so it is itself reachable. The tests follow a proxy from
 * creation to release, then values through full collections, then the release of structures in the
 * middle of a collection. Whether a value lives is read from the object table, since the local
 * RValues in a test do not keep an array alive.
 */
#include <vector>

#include "runner/library/ds/Ds_Grid.h"
#include "runner/library/ds/Ds_List.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/runtime/objects/Object_Slots.h"
#include "tests/library/Ds_TestSupport.h"
#include "tests/runtime/GC_TestSupport.h"

namespace ds_gc_test {

namespace {
// Structures hold arrays that nothing else holds: only their proxies keep them alive.
class DsCollector : public GCFixture {
protected:
    void SetUp() override {
        Ds_ResetForTest();
        GCFixture::SetUp();
        auto* container = new GCObjectContainer(0);
        ObjectContainer_Set(container);
        // The data-file reader hangs the container from the global struct.
        Store(global, "container", container);
    }
    // The structures go first, while the collector and the container their proxies sit in are
    // still there.
    void TearDown() override {
        Ds_ResetForTest();
        GCFixture::TearDown();
    }
    // Runs a full collection to its end: the oldest generation is collected, then the release is
    // waited for and deferred work is done, so a table lookup straight afterwards sees the final
    // state.
    static bool Collect() {
        GC_Collect(GC_OLDEST_GENERATION);
        GC_WaitForRelease();
        GC_ProcessDeferred();
        return true;
    }
};
}  // namespace

TEST_F(DsCollector, ProxiesAreMadeOnlyForCollectedValuesAndLetGoOnClear) {
    // The test works on the CDS_List itself rather than through the built-ins, so it takes the ds
    // lock on its own.
    DsMutexGuard lock;
    const int32_t handle = DsList_AllocIndex();
    CDS_List* list = DsList_Table().Get(handle);
    const RValue number = RValue_MakeReal(1);
    list->Add(&number);
    EXPECT_EQ(list->Proxy(), nullptr);
    const RValue array = NewArrayValue(2);
    list->Add(&array);
    ASSERT_NE(list->Proxy(), nullptr);
    EXPECT_TRUE(ObjectContainer_Get()->m_objects.Contains(list->Proxy()));
    EXPECT_EQ(list->Proxy()->m_generation, GC_OLDEST_GENERATION);
    // Kept for its address alone. After Clear the proxy has been let go, so the pointer may be
    // looked up in the container but not followed.
    DS_GCProxy* first = list->Proxy();
    list->Clear();
    EXPECT_EQ(list->Proxy(), nullptr);
    EXPECT_FALSE(ObjectContainer_Get()->m_objects.Contains(first));
    list->Add(&array);
    EXPECT_NE(list->Proxy(), nullptr);
}

TEST_F(DsCollector, ValuesHeldOnlyByStructuresSurviveCollections) {
    const RValue listArray = NewArrayValue(1);
    const RValue mapArray = NewArrayValue(1);
    const RValue gridArray = NewArrayValue(1);
    const int32_t l = int32_t(DsList_New());
    DsList_Table().Get(l)->Add(&listArray);
    const int32_t m = DsMap_AllocIndex();
    const RValue key = RValue_MakeReal(1);
    DsMap_Table().Get(m)->Add(&key, &mapArray);
    const int32_t g = DsGrid_Create(2, 2);
    DsGrid_SetDirect(g, 1, 1, &gridArray);
    for (int i = 0; i < 3; ++i) Collect();
    EXPECT_TRUE(InTable(listArray.pArray));
    EXPECT_TRUE(InTable(mapArray.pArray));
    EXPECT_TRUE(InTable(gridArray.pArray));
    DsList_DestroyByIndex(l);
    DsMap_DestroyByIndex(m);
    // Take removes the grid from the table and hands it over, which leaves the deletion to the
    // caller.
    delete DsGrid_Table().Take(g);
    Collect();
    Collect();
    EXPECT_FALSE(InTable(listArray.pArray));
    EXPECT_FALSE(InTable(mapArray.pArray));
    EXPECT_FALSE(InTable(gridArray.pArray));
}

// Lists let go while a collection is still marking (their proxies marked or waiting to be): the
// proxies go at once, the collection finishes, and the next one frees what only the lists held.
TEST_F(DsCollector, StructuresLetGoWhileACollectionMarksTakeTheirProxiesAlong) {
    constexpr int32_t LISTS = 40;
    std::vector<int32_t> lists;
    std::vector<RValue> arrays;
    for (int32_t i = 0; i < LISTS; ++i) {
        arrays.push_back(NewArrayValue(1));
        lists.push_back(int32_t(DsList_New()));
        DsList_Table().Get(lists.back())->Add(&arrays.back());
    }
    // Counted once arrays, lists and proxies all exist. Destroying the 40 lists must lower it by
    // exactly 40: the proxies go, while the arrays keep their slots until a collection frees them.
    const int32_t live = ObjectSlots_LiveCount();
    // A large tick against a frame target of 1 uses up the time allowance early, so one frame
    // leaves the marking unfinished. Without that the lists would be destroyed outside a
    // collection and the test would prove nothing.
    SetTick(1000);
    GC_SetTargetFrameTime(1);
    Frame();
    ASSERT_TRUE(GC_IsCollecting()) << "the collection was to stop part-way through its marking";
    for (int32_t list : lists) DsList_DestroyByIndex(list);
    EXPECT_EQ(ObjectSlots_LiveCount(), live - LISTS) << "each proxy goes with its list";
    ASSERT_TRUE(FrameUntilCollected());
    // The collection just finished may have marked arrays before their lists went, so they can
    // outlive it. The clock and target are eased and a full collection follows to free them.
    SetTick(0);
    GC_SetTargetFrameTime(100);
    Collect();
    for (const RValue& array : arrays) EXPECT_FALSE(InTable(array.pArray));
}

}  // namespace ds_gc_test
