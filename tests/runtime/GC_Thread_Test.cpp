#include <gtest/gtest.h>

#include <string>

#include "runner/runtime/errors/Error.h"
#include "runner/runtime/errors/Error_Internal.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/objects/WeakRef.h"
#include "tests/runtime/GC_TestSupport.h"
#include "tests/runtime/RValue_TestSupport.h"

namespace gc_thread_test {

namespace {

// A class of another subsystem that overrides none of the release operations.
class PlainProxy : public ZKObjectBase {
public:
    static constexpr int32_t KIND = 9;
    explicit PlainProxy(int32_t* deletions) : ZKObjectBase(KIND), m_deletions(deletions) { TakeTableSlot(); }
    ~PlainProxy() override { ++*m_deletions; }

private:
    int32_t* m_deletions;
};

// What a struct's "dispose" method saw of its object.
struct DisposeWitness {
    int32_t calls = 0;
    bool inTable = false;
    bool withMembers = false;
    bool throws = false;
};
DisposeWitness g_witness;

void WitnessDispose(RValue*, ZKObjectBase* self, ZKObjectBase*, int32_t, RValue*) {
    ++g_witness.calls;
    for (int32_t i = 0; i < ObjectSlots_Capacity(); ++i)
        if (ObjectSlots_Get(i) == self) g_witness.inTable = true;
    g_witness.withMembers = self->HasVariable("dispose") && self->HasVariable("tag");
    if (g_witness.throws) Error_Report("dispose failed");
}

class GCReleaseThread : public GCFixture {
protected:
    void SetUp() override {
        GCFixture::SetUp();
        ASSERT_TRUE(GC_StartThread());
        GC_SetThreadedRelease(true);
    }

    static RValue StringValue(const char* text) { return MakeString(text); }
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

// Strings and arrays in a struct's block values and in its pool slots wait for the main thread,
// whether the struct keeps its block (a small table) or the thread frees it (a grown one).
TEST_F(GCReleaseThread, MembersInTheBlockAndInPoolSlotsAreReleasedOnTheMainThread) {
    RValue text = StringValue("held in members");
    RValue array = NewArrayValue(2);
    RefDynamicArrayOfRValue* arrayRecord = array.pArray;
    ZKObjectBase* small = NewStruct();
    Store(small, "text", text);
    Store(small, "array", array);
    Store(small, "pooled", text);
    ZKObjectBase* grown = NewStruct();
    for (int32_t i = 0; i < 12; ++i) Store(grown, ("m" + std::to_string(i)).c_str(), i % 2 == 0 ? text : array);
    ASSERT_GT(grown->m_members->Capacity(), 8);
    // A class that is not recycled is deleted on the thread; its block must outlive the release.
    int32_t deletions = 0;
    Store(new PlainProxy(&deletions), "text", text);
    ASSERT_EQ(text.pRefString->count, 1 + 2 + 6 + 1);
    ASSERT_EQ(arrayRecord->refCount, 1 + 6) << "the members' counts only";

    GC_Collect(0);
    ASSERT_TRUE(GC_LastStepCompleted());
    GC_WaitForRelease();
    EXPECT_EQ(text.pRefString->count, 10) << "string counts change on the main thread only";
    GC_ProcessDeferred();
    EXPECT_EQ(text.pRefString->count, 1);
    EXPECT_EQ(deletions, 1);
    EXPECT_FALSE(InTable(arrayRecord));

    // The small struct comes back with its block; nothing of its old members is left in it.
    ZKObjectBase* again = NewStruct();
    if (again != small) again = NewStruct();
    ASSERT_EQ(again, small);
    EXPECT_EQ(again->m_members->Count(), 0);
    EXPECT_EQ(again->BlockValuesInUse(), 0u);
    Store(again, "text", text);
    EXPECT_EQ(text.pRefString->count, 2);
    RValue_Free(&text);
}

// The main thread drops the swept members' counts a run of one record at a time: runs of one
// string broken by another string and by an array come out at the right counts, and the string
// whose last counts were all in swept members is freed by its run.
TEST_F(GCReleaseThread, SweptStringsAreReleasedInRunsToTheRightCounts) {
    RValue kept = StringValue("kept by the test");
    RValue last = StringValue("held by the swept structs only");
    RValue array = NewArrayValue(1);
    RefDynamicArrayOfRValue* arrayRecord = array.pArray;
    const RValue* pattern[] = {&kept, &kept, &last, &last, &array, &kept, &last, &kept};
    for (const RValue* value : pattern) Store(NewStruct(), "m", *value);
    RefString* lastRecord = last.pRefString;
    ASSERT_EQ(lastRecord->count, 1 + 3);
    RValue_Free(&last);
    RefString_Watch(lastRecord);

    GC_Collect(0);
    ASSERT_TRUE(GC_LastStepCompleted());
    GC_WaitForRelease();
    ASSERT_TRUE(RefString_IsWatched(lastRecord)) << "held until the main thread drops the counts";
    GC_ProcessDeferred();
    EXPECT_EQ(kept.pRefString->count, 1);
    EXPECT_FALSE(RefString_IsWatched(lastRecord)) << "its last drop frees it";
    EXPECT_FALSE(InTable(arrayRecord));
    RValue_Free(&kept);
}

// A struct whose members all sit in its block is released from the block's bits alone: on the
// thread and on the main thread alike, its string and array are released (on the main thread) and
// its record comes back empty.
TEST_F(GCReleaseThread, AStructWithEveryMemberInItsBlockReleasesWhatTheyHold) {
    for (const bool threaded : {true, false}) {
        SCOPED_TRACE(threaded ? "on the thread" : "on the main thread");
        GC_SetThreadedRelease(threaded);
        RValue text = StringValue("held by a block member");
        RValue array = NewArrayValue(2);
        RefDynamicArrayOfRValue* arrayRecord = array.pArray;
        ZKObjectBase* doomed = NewStruct();
        Store(doomed, "text", text);
        Store(doomed, "number", RValue_MakeReal(7));
        Store(doomed, "array", array);
        ASSERT_EQ(doomed->m_members->Count(), 3);
        ASSERT_EQ(BlockBitCount(doomed->BlockValuesInUse()), 3) << "every member in the block";
        ASSERT_EQ(text.pRefString->count, 2);

        GC_Collect(0);
        ASSERT_TRUE(GC_LastStepCompleted());
        GC_WaitForRelease();
        GC_ProcessDeferred();
        EXPECT_EQ(text.pRefString->count, 1);
        EXPECT_FALSE(InTable(arrayRecord));
        ZKObjectBase* again = NewStruct();
        ASSERT_EQ(again, doomed);
        EXPECT_EQ(again->m_members->Count(), 0);
        EXPECT_EQ(again->BlockValuesInUse(), 0u);
        EXPECT_EQ(again->FindOwnSlot(Id("text")), nullptr);
        RValue_Free(&text);
    }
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

// Every class is deleted by the release itself, whether it overrides the free operations or not.
TEST_F(GCReleaseThread, ObjectsOfAnyClassAreDeletedOnceOnEitherPath) {
    int32_t deletions = 0;
    (new PlainProxy(&deletions))->FreeNow(false);
    EXPECT_EQ(deletions, 1) << "main-thread release";

    for (bool threaded : {false, true}) {
        GC_SetThreadedRelease(threaded);
        deletions = 0;
        auto* proxy = new PlainProxy(&deletions);
        GC_Collect(0);
        ASSERT_TRUE(GC_LastStepCompleted());
        EXPECT_FALSE(InTable(proxy));
        GC_WaitForRelease();
        GC_ProcessDeferred();
        EXPECT_EQ(deletions, 1) << (threaded ? "release thread" : "main-thread sweep");
    }
}

// The sweep hands the unreachable objects of a stretch of slots to the release thread together,
// and frees a method among them in its place: each leaves the table once, the live count drops by
// each, a weak reference to one of them reads undefined, and their slots are taken again.
TEST_F(GCReleaseThread, UnreachableObjectsSweptTogetherEachLeaveTheTableOnce) {
    ZKObjectBase* first = NewStruct();
    auto* method = new CScriptRef(0, MEMBER_KIND_UNSET);
    ZKObjectBase* target = NewStruct();
    CWeakRef* weak = WeakRef_Create(target);
    Store(global, "weak", weak);
    ZKObjectBase* last = NewStruct();
    const int32_t live = ObjectSlots_LiveCount();

    GC_Collect(0);
    ASSERT_TRUE(GC_LastStepCompleted());
    EXPECT_EQ(GC_GetStats().objectsCollected, 4);
    EXPECT_EQ(ObjectSlots_LiveCount(), live - 4);
    for (const void* object : {static_cast<const void*>(first), static_cast<const void*>(method),
                               static_cast<const void*>(target), static_cast<const void*>(last)})
        EXPECT_FALSE(InTable(object));
    EXPECT_TRUE(InTable(weak));
    GC_WaitForRelease();
    GC_ProcessDeferred();
    RValue temporary = RValue_MakeUndefined();
    EXPECT_EQ(RValue_Kind(weak->GetVarForRead(Id("ref"), &temporary)), VALUE_UNDEFINED);
    RValue_Free(&temporary);

    const int32_t capacity = ObjectSlots_Capacity();
    for (int32_t i = 0; i < 4; ++i) NewStruct();
    EXPECT_EQ(ObjectSlots_LiveCount(), live);
    EXPECT_EQ(ObjectSlots_Capacity(), capacity) << "the freed slots are found again";
}

// A struct's "dispose" runs before anything of it is freed, in finalisation, the same way with and
// without the release thread; the struct goes in a later collection.
TEST_F(GCReleaseThread, DisposeRunsBeforeTheSweepInBothReleaseModes) {
    for (bool threaded : {false, true}) {
        GC_SetThreadedRelease(threaded);
        g_witness = DisposeWitness();
        ZKObjectBase* doomed = NewStruct();
        Store(doomed, "dispose", Function_CreateNative(&WitnessDispose, 0, false));
        Store(doomed, "tag", RValue_MakeReal(7));

        GC_Collect(0);
        EXPECT_EQ(g_witness.calls, 1) << (threaded ? "threaded" : "unthreaded");
        EXPECT_TRUE(g_witness.inTable && g_witness.withMembers) << "the struct was whole while dispose ran";
        EXPECT_TRUE(GC_LastStepCompleted()) << "the collection ends, keeping what the dispose method ran for";
        EXPECT_TRUE(InTable(doomed));

        GC_Collect(0);
        ASSERT_TRUE(GC_LastStepCompleted());
        EXPECT_FALSE(InTable(doomed));
        GC_WaitForRelease();
        GC_ProcessDeferred();
        EXPECT_EQ(g_witness.calls, 1) << "dispose runs once";
    }
}

// Released directly, a struct runs its "dispose" first: an error it throws reaches the caller's
// try block and leaves the struct whole, for the collector to free without calling it again.
TEST_F(GCReleaseThread, AThrowingDisposeLeavesItsStructWholeForTheCollector) {
    g_witness = DisposeWitness();
    g_witness.throws = true;
    ZKObjectBase* doomed = NewStruct();
    Store(doomed, "dispose", Function_CreateNative(&WitnessDispose, 0, false));
    Store(doomed, "tag", RValue_MakeReal(7));
    std::string caught;
    try {
        ErrorTryScope scope;
        doomed->FreeNow(false);
    } catch (const ScriptException& e) {
        caught = e.Message();
    }
    EXPECT_EQ(caught, "dispose failed");
    EXPECT_TRUE(InTable(doomed));
    EXPECT_TRUE(doomed->HasVariable("tag"));

    GC_Collect(0);
    ASSERT_TRUE(GC_LastStepCompleted());
    EXPECT_FALSE(InTable(doomed));
    EXPECT_EQ(g_witness.calls, 1);
}

// Exit destroys the thread's lock and condition variables; a thread still waiting on them used to
// hang the process in exit. The child re-runs the test, so it has a live release thread.
using GCReleaseThreadDeathTest = GCReleaseThread;

TEST_F(GCReleaseThreadDeathTest, ExitWhileTheThreadRunsEndsWithItsCode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int i = 0; i < 20000; ++i) NewStruct();
    EXPECT_EXIT(
        {
            GC_Collect(0);  // a batch handed over, being released while exit runs
            std::exit(7);
        },
        testing::ExitedWithCode(7), "");
}

}  // namespace gc_thread_test
