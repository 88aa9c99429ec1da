#include "runner/library/ds/Ds_Grid.h"
#include "runner/library/ds/Ds_List.h"
#include "runner/library/ds/Ds_Map.h"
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
    void TearDown() override {
        Ds_ResetForTest();
        GCFixture::TearDown();
    }
    static bool Collect() {
        GC_Collect(GC_OLDEST_GENERATION);
        GC_WaitForRelease();
        GC_ProcessDeferred();
        return true;
    }
};
}  // namespace

TEST_F(DsCollector, ProxiesAreMadeOnlyForCollectedValuesAndLetGoOnClear) {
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
    delete DsGrid_Table().Take(g);
    Collect();
    Collect();
    EXPECT_FALSE(InTable(listArray.pArray));
    EXPECT_FALSE(InTable(mapArray.pArray));
    EXPECT_FALSE(InTable(gridArray.pArray));
}

}  // namespace ds_gc_test
