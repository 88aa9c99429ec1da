// object_set_parent, object_delete and object_event_clear in a writer-made game: the parent rules
// with their reports, the inherited events that follow the parent, and hostile arguments.
#include <limits>
#include <string>
#include <vector>

#include "runner/instances/objects/Object_Class.h"
#include "runner/instances/objects/Object_Lists.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RefString.h"
#include "tests/startup/Startup_TestSupport.h"
#include "tests/runtime/RValue_TestSupport.h"

namespace {

// Named apart from the other resource tests' links, which share a unity batch.
qn::BuiltinLink op_object_set_parent{"object_set_parent"};
qn::BuiltinLink op_object_get_parent{"object_get_parent"};
qn::BuiltinLink op_object_delete{"object_delete"};
qn::BuiltinLink op_object_exists{"object_exists"};
qn::BuiltinLink op_object_event_clear{"object_event_clear"};
qn::BuiltinLink op_object_is_ancestor{"object_is_ancestor"};

// objA (own step), objB child of objA, objC (own step), objD child of objB.
constexpr double OP_A = 0, OP_B = 1, OP_C = 2, OP_D = 3;

void qnl_Object_objParentA_Step(ZKObjectBase*, ZKObjectBase*) {}
QN_REGISTER(qnl_Object_objParentA_Step);
void qnl_Object_objParentC_Step(ZKObjectBase*, ZKObjectBase*) {}
QN_REGISTER(qnl_Object_objParentC_Step);

struct ParentSeen {
    std::vector<std::string> errors;
    std::vector<std::vector<double>> states;  // per step: parent of B, parent of A, step owner of B and D
    std::vector<double> results;
    std::vector<int32_t> stepListed;  // objects in the step list after the last change
};
ParentSeen g_parentSeen;

double StepOwner(int32_t object) {
    const CObject* record = Object_FindByIndex(object);
    const CEvent* step = record != nullptr ? record->GetEvent(EVENT_TYPE_STEP, 0) : nullptr;
    return step != nullptr ? step->owner : -1;
}

RValue Text(const char* text) { return MakeString(text); }

template <typename... Args>
std::string TryCall(qn::BuiltinLink& builtin, ZKObjectBase* self, ZKObjectBase* other, qn::Value& v, Args... args) {
    try {
        ErrorTryScope scope;
        qn::Call(builtin, self, other, v, args...);
        return "";
    } catch (const ScriptException& e) {
        return e.Message();
    }
}

QN_GLOBAL_SCRIPT_FUNCTION(object_parent_probe) {
    qn::Frame frame(__func__, self);
    qn::Value v;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto note = [&](const std::string& error) {
        g_parentSeen.errors.push_back(error);
        g_parentSeen.states.push_back({qn::Call(op_object_get_parent, self, other, v, OP_B).val,
                                       qn::Call(op_object_get_parent, self, other, v, OP_A).val,
                                       StepOwner(int32_t(OP_B)), StepOwner(int32_t(OP_D))});
    };
    // Each change in turn; the state after each is noted.
    note(TryCall(op_object_set_parent, self, other, v, OP_B, OP_B));     // itself: nothing
    note(TryCall(op_object_set_parent, self, other, v, OP_A, OP_B));     // a cycle
    note(TryCall(op_object_set_parent, self, other, v, OP_A, OP_D));     // a longer cycle
    note(TryCall(op_object_set_parent, self, other, v, OP_B, 99.0));     // no such parent
    note(TryCall(op_object_set_parent, self, other, v, OP_B, OP_C));     // to C: C's step
    note(TryCall(op_object_set_parent, self, other, v, OP_B, -1.0));     // none: no step
    note(TryCall(op_object_set_parent, self, other, v, 77.0, OP_A));     // no such object
    note(TryCall(op_object_set_parent, self, other, v, nan, OP_A));      // hostile index
    note(TryCall(op_object_set_parent, self, other, v, 1e300, -1e300));  // hostile index
    note(TryCall(op_object_set_parent, self, other, v, OP_B, OP_A));     // back to A
    g_parentSeen.results.push_back(qn::Call(op_object_is_ancestor, self, other, v, OP_D, OP_A).val);

    // object_event_clear leaves the event in place, own or not.
    note(TryCall(op_object_event_clear, self, other, v, OP_A, double(EVENT_TYPE_STEP), 0.0));
    note(TryCall(op_object_event_clear, self, other, v, OP_B, double(EVENT_TYPE_STEP), 0.0));
    note(TryCall(op_object_event_clear, self, other, v, 55.0, nan, nan));
    const RValue word = Text("not a number");
    note(TryCall(op_object_event_clear, self, other, v, 55.0, word, word));  // not read

    // object_delete: a missing index is reported and gives 0; children keep the index.
    for (double index : {99.0, -1.0, OP_A, OP_A}) {
        std::string error;
        try {
            ErrorTryScope scope;
            g_parentSeen.results.push_back(qn::Call(op_object_delete, self, other, v, index).val);
        } catch (const ScriptException& e) {
            error = e.Message();
        }
        g_parentSeen.errors.push_back(error);
    }
    g_parentSeen.results.push_back(qn::Call(op_object_exists, self, other, v, OP_A).val);
    g_parentSeen.results.push_back(qn::Call(op_object_get_parent, self, other, v, OP_B).val);
    // A parent that is gone is refused as any missing one.
    g_parentSeen.errors.push_back(TryCall(op_object_set_parent, self, other, v, OP_C, OP_A));
    RValue_Free(const_cast<RValue*>(&word));
    const int32_t listed = ObjectLists_Count(EVENT_TYPE_STEP, 0);
    const int32_t* objects = ObjectLists_Objects(EVENT_TYPE_STEP, 0);
    g_parentSeen.stepListed.assign(objects, objects + listed);
    return result;
}

using ObjectParentGame = StartupFixture;

TEST_F(ObjectParentGame, TheParentRulesHoldAndInheritedEventsFollowTheParent) {
    DataFileDesc d;
    d.gameName = "object_parent_game";
    d.objects = {{"objA"}, {"objB", "objA"}, {"objC"}, {"objD", "objB"}};
    d.objects[0].events = {{EVENT_TYPE_STEP, 0, "qnl_Object_objParentA_Step"}};
    d.objects[2].events = {{EVENT_TYPE_STEP, 0, "qnl_Object_objParentC_Step"}};
    d.globalScripts = {"qnl_GlobalScript_object_parent_probe"};
    d.functions = {"object_set_parent", "object_get_parent", "object_delete", "object_exists", "object_event_clear",
                   "object_is_ancestor"};
    d.rooms.push_back(DataFileRoom{});
    d.rooms.back().name = "rm_parent";
    g_parentSeen = {};
    ASSERT_EQ(Run("-game " + Write(d) + " -headless -noaudio"), 0) << output;

    const std::string cycle = "Creating a cycle in the parent relation.";
    const std::string missing = "Setting a non-existing parent.";
    EXPECT_EQ(g_parentSeen.errors,
              (std::vector<std::string>{"", cycle, cycle, missing, "", "", "", "", "", "", "", "", "", "",
                                        "Trying to delete non-existing object.",
                                        "Trying to delete non-existing object.", "",
                                        "Trying to delete non-existing object.", missing}));
    using State = std::vector<double>;
    EXPECT_EQ(g_parentSeen.states, (std::vector<State>{
                                       {0, -1, 0, 0},    // itself
                                       {0, -1, 0, 0},    // cycle: A keeps its parent, B its step
                                       {0, -1, 0, 0},    // cycle through D
                                       {0, -1, 0, 0},    // missing parent: B keeps A
                                       {2, -1, 2, 2},    // under C: B and its child D take C's step
                                       {-1, -1, -1, -1}, // no parent: no inherited step
                                       {-1, -1, -1, -1},
                                       {-1, -1, -1, -1},
                                       {-1, -1, -1, -1},
                                       {0, -1, 0, 0},    // back under A
                                       {0, -1, 0, 0},
                                       {0, -1, 0, 0},
                                       {0, -1, 0, 0},
                                       {0, -1, 0, 0},
                                   }));
    // is_ancestor(D, A); delete 99 and -1 (each reported, no result), A (1), A again (reported);
    // then A is gone and B keeps its index as parent.
    EXPECT_EQ(g_parentSeen.results, (std::vector<double>{1, 1, 0, 0}));
    EXPECT_EQ(g_parentSeen.stepListed, (std::vector<int32_t>{1, 2, 3})) << "A is gone from the step list";
}

}  // namespace
