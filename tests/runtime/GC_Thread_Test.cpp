#include <gtest/gtest.h>

#include "runner/runtime/RefString.h"
#include "runner/runtime/WeakRef.h"
#include "tests/runtime/GC_TestSupport.h"

namespace {

class GCReleaseThread : public GCFixture {
protected:
    void SetUp() override {
        GCFixture::SetUp();
        ASSERT_TRUE(GC_StartThread());
        GC_SetThreadedRelease(true);
    }

    static RValue StringValue(const char* text) {
        RValue v;
        RValue_InitString(&v, text);
        return v;
    }
};

}  // namespace

TEST_F(GCReleaseThread, SweptStructsComeBackAfterTheThreadsBatchIsProcessed) {
    RValue text = StringValue("kept by the test as well");
    RValue array = NewArrayValue(3);
    ZKObjectBase* doomed = NewStruct();
    Store(doomed, "text", text);
    Store(doomed, "array", array);
    RefDynamicArrayOfRValue* held = array.pArray;
    ASSERT_EQ(text.pRefString->count, 2);
    const int32_t freeBefore = ObjectFreeList_Count(OBJECT_KIND_STRUCT);

    GC_Collect(0);
    ASSERT_TRUE(GC_LastStepCompleted());
    EXPECT_FALSE(InTable(doomed));
    EXPECT_FALSE(InTable(held));
    GC_WaitForRelease();
    EXPECT_EQ(text.pRefString->count, 2) << "string counts change on the main thread only";
    EXPECT_EQ(ObjectFreeList_Count(OBJECT_KIND_STRUCT), freeBefore) << "the record waits on the thread's list";

    GC_ProcessDeferred();
    EXPECT_EQ(text.pRefString->count, 1);
    EXPECT_EQ(ObjectFreeList_Count(OBJECT_KIND_STRUCT), freeBefore + 1);
    EXPECT_EQ(NewStruct(), doomed);
    RValue_Free(&text);
}

TEST_F(GCReleaseThread, WithThreadedReleaseOffSweptObjectsAreFreedAtOnce) {
    GC_SetThreadedRelease(false);
    ZKObjectBase* doomed = NewStruct();
    const int32_t freeBefore = ObjectFreeList_Count(OBJECT_KIND_STRUCT);
    GC_Collect(0);
    EXPECT_EQ(ObjectFreeList_Count(OBJECT_KIND_STRUCT), freeBefore + 1);
    EXPECT_EQ(NewStruct(), doomed);
}

TEST_F(GCReleaseThread, AnUnforcedStepWaitsForTheLastBatchWithoutBlocking) {
    RValue text = StringValue("garbage");
    for (int32_t i = 0; i < 500; ++i) Store(NewStruct(), "text", text);
    RValue_Free(&text);
    GC_Collect(0);
    ASSERT_TRUE(GC_LastStepCompleted());
    // While the batch is not done an ordinary step returns at once and tries again next frame;
    // the bound only guards against a thread that never finishes.
    ASSERT_TRUE(FrameUntilCollected(50000000));
    GC_WaitForRelease();
    GC_ProcessDeferred();
    EXPECT_EQ(ObjectFreeList_Count(OBJECT_KIND_STRUCT), 500);
}

TEST_F(GCReleaseThread, StoppingTheThreadFinishesItsBatch) {
    ZKObjectBase* doomed = NewStruct();
    Store(doomed, "array", NewArrayValue(1));
    GC_Collect(0);
    GC_StopThread();
    EXPECT_EQ(ObjectFreeList_Count(OBJECT_KIND_STRUCT), 1);
    // Without a thread the sweep frees on the main thread.
    ZKObjectBase* next = NewStruct();
    GC_Collect(0);
    EXPECT_EQ(ObjectFreeList_Count(OBJECT_KIND_STRUCT), 1);
    EXPECT_EQ(NewStruct(), next);
}
