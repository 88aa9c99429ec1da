// With nothing above the runtime, every hook answers visibly neutral: names say which index they
// stand for, no target names an instance, and a fatal error ends nothing it cannot reach.
#include <gtest/gtest.h>

#include <string>

#include "runner/runtime/kit/Script_Kit_Constants.h"
#include "runner/runtime/values/Array_Access.h"
#include "runner/runtime/variables/Variable_Access.h"
#include "runner/runtime/variables/Variable_With.h"
#include "tests/runtime/Error_TestSupport.h"
#include "tests/runtime/Object_TestSupport.h"

namespace {

TEST_F(ErrorReportingTest, WithoutHooksTheErrorHeaderNamesNumbersNotGuesses) {
    Runtime_Settings().noErrors = true;
    // The hook hands over numbers only, and with no name hooks above it the header shows them in
    // angle brackets: 7 and 4 come out as <event 7,4>, and 3 as <object 3>.
    Runtime_Hooks().currentEvent = [] { return ErrorEventContext{7, 4, 3}; };
    testing::internal::CaptureStdout();
    Error_Report("bad");
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(Error_LastText(), "ERROR in\naction number 1\nof <event 7,4>\nfor object <object 3>:\n\n\nbad\n");

    // Both halves compare the whole of Error_LastText(), so the first report is cleared away
    // before the second one is made.
    Error_ResetForTest();
    // For a timeline moment the second number is the step and the third the timeline, so 30 and 2
    // give "step30" and <timeline 2>. The exact match includes the missing space before 30.
    Runtime_Hooks().currentEvent = [] { return ErrorEventContext{ERROR_EVENT_TIMELINE_MOMENT, 30, 2}; };
    testing::internal::CaptureStdout();
    Error_Report("late");
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(Error_LastText(), "ERROR in\naction number 1\nat time step30\nof time line <timeline 2>:\n\n\nlate\n");
}

TEST_F(ErrorReportingTest, WithoutTheInstanceSubsystemNoTargetNamesAnInstance) {
    RValue result = RValue_MakeUnset();
    constexpr int32_t ALL = int32_t(qn::all);
    constexpr int32_t OBJECT_INDEX = 2;
    constexpr int32_t INSTANCE_ID = 100001;
    EXPECT_FALSE(Variable_GetOnIdFirst(ALL, 0, ARRAY_INDEX_WHOLE, &result));
    EXPECT_FALSE(Variable_GetOnIdFirst(OBJECT_INDEX, 0, ARRAY_INDEX_WHOLE, &result));
    EXPECT_FALSE(Variable_GetOnIdFirst(INSTANCE_ID, 0, ARRAY_INDEX_WHOLE, &result));
    // Asked once, after the last of the three failed reads.
    EXPECT_TRUE(Variable_NotFound());
    EXPECT_EQ(Runtime_InstanceId(nullptr), RUNTIME_INSTANCE_ID_NOONE);

    ZKObjectBase* self = nullptr;
    ZKObjectBase* other = nullptr;
    for (int32_t target : {ALL, OBJECT_INDEX, INSTANCE_ID}) {
        WithRecord with;
        const RValue number = RValue_MakeReal(target);
        EXPECT_EQ(With_Begin(&with, &self, &other, &number), 0) << target;
        // With_End is paired with With_Begin even when that answered 0 targets.
        With_End(&with, &self, &other);
    }
    RValue_Free(&result);
}

using RuntimeObjects = ObjectFixture;

// The object is requested with OBJECT_KIND_INSTANCE, yet its ObjectKind() answers struct. It
// therefore has no instance id and does not count as a dead instance either.
TEST_F(RuntimeObjects, OnlyTheInstanceClassCarriesTheInstanceKind) {
    ZKObjectBase* object = ZKObjectBase_New(0, MEMBER_KIND_UNSET, OBJECT_KIND_INSTANCE, false);
    EXPECT_EQ(object->ObjectKind(), OBJECT_KIND_STRUCT);
    EXPECT_EQ(Runtime_InstanceId(object), RUNTIME_INSTANCE_ID_NOONE);
    EXPECT_FALSE(Runtime_IsDeadInstance(object));
}

}  // namespace
