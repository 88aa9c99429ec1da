// The collector's release thread with instances: their unbinding belongs on the main thread.
#include <gtest/gtest.h>

#include "runner/instances/Instance_Class.h"
#include "runner/runtime/objects/WeakRef.h"
#include "runner/startup/Startup_Floor.h"
#include "tests/runtime/GC_TestSupport.h"

namespace gc_instance_test {

namespace {

class GCReleaseThread : public GCFixture {
protected:
    void SetUp() override {
        GCFixture::SetUp();
        Instance_ResetSharedPrototypeForTest();
        Runner_InstallHooks();
        ASSERT_TRUE(GC_StartThread());
        // Switched on only once the thread is known to run, since the ASSERT above leaves SetUp
        // when it fails to start.
        GC_SetThreadedRelease(true);
    }
};

}  // namespace

TEST_F(GCReleaseThread, InstancesAndWeakReferencesAreUnboundBeforeTheThreadDeletesThem) {
    auto* instance = new CInstance(0, 0, 100001, 4242, false);
    ZKObjectBase* target = NewStruct();
    CWeakRef* toInstance = WeakRef_Create(instance);
    // Stored under global, the weak reference stays reachable, while the instance it points to is
    // stored nowhere and so can be collected.
    Store(global, "weak", toInstance);
    CWeakRef* orphan = WeakRef_Create(target);  // goes with its target
    (void)orphan;
    Store(global, "prototype", instance->m_prototype);

    GC_Collect(0);
    ASSERT_TRUE(GC_LastStepCompleted());
    EXPECT_EQ(toInstance->m_target, nullptr) << "the pre-free clears it on the main thread";
    EXPECT_FALSE(InTable(instance));
    EXPECT_FALSE(InTable(orphan));
    // The deferred work is run after the thread has finished, so the last check sees the stored
    // weak reference after the whole cycle.
    GC_WaitForRelease();
    GC_ProcessDeferred();
    EXPECT_TRUE(InTable(toInstance));
}

}  // namespace gc_instance_test
