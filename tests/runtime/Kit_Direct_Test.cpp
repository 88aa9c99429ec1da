// The kit's direct entries with nothing above the runtime: each names nothing to call, says so as a
// call of a built-in that is not linked does, and answers no instance.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "runner/instances/events/Event_Kinds.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/runtime/Kit_TestSupport.h"
#include "tests/runtime/RValue_TestSupport.h"

namespace {

class KitDirect : public KitTest {};

TEST_F(KitDirect, WithoutTheInstanceFloorEachEntrySaysItIsNotLinked) {
    ZKObjectBase* target = NewStruct();
    const struct {
        const char* builtin;
        std::function<void()> call;
    } cases[] = {
        {"instance_destroy", [] { qn::InstanceDestroy(nullptr, nullptr, 100001.0); }},
        {"instance_exists", [] { qn::InstanceExists(nullptr, nullptr, 100001.0); }},
        {"instance_number", [] { qn::InstanceNumber(nullptr, nullptr, 0.0); }},
        {"instance_change", [] { qn::InstanceChange(nullptr, 1.0, true); }},
        {"event_inherited", [] { qn::EventInherited(nullptr, nullptr); }},
        {"event_perform", [] { qn::EventPerform(nullptr, nullptr, double(EVENT_TYPE_STEP), 0.0); }},
        {"variable_struct_set",
         [&] { qn::VariableStructSet(nullptr, nullptr, RValue_MakeObject(target), qn::Value::String("a"), 1.0); }},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReportedBy(c.call), std::string("Unable to call ") + c.builtin + ": it is not linked");
    SuppressedReports suppressed;
    EXPECT_FALSE(qn::InstanceExists(nullptr, nullptr, 100001.0));
    EXPECT_EQ(qn::InstanceNumber(nullptr, nullptr, -3.0), 0);
    EXPECT_TRUE(suppressed.Reported());
    EXPECT_EQ(target->FindVarByName("a"), nullptr) << "nothing was set";
}

}  // namespace
