// Linking compiled code at load: link entries, registered functions, the code table, and what
// happens to names that do not resolve. Entries that name something missing are scoped to their
// test, so later links in this binary do not list them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>

#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/support/Profiler.h"
#include "runner/runtime/values/Math_Real.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/runtime/Kit_TestSupport.h"

namespace kit_link_test {

namespace {

void AddReals(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t argc, RValue* args) {
    double sum = 0;
    for (int32_t i = 0; i < argc; ++i) sum += RValue_ToReal(&args[i]);
    *result = RValue_MakeReal(sum);
}

void DoublesFirst(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t argc, RValue* args) {
    *result = RValue_MakeReal(argc > 0 ? RValue_ToReal(&args[0]) * 2 : -1);
}

std::string g_nameSeen;

void NotesItsName(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t, RValue*) {
    g_nameSeen = Builtin_CurrentName();
    *result = RValue_MakeReal(1);
}

// Halves, noting the built-in that is running: "" when compiled code called it straight.
std::string g_halfRanUnder;
double NotedHalf(double x) {
    g_halfRanUnder = Builtin_CurrentName();
    return x / 2;
}

// Notes the count of its string argument while it runs; with a second argument it then reports.
int32_t g_countSeen;
void NotesTheCount(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t argc, RValue* args) {
    g_countSeen = argc > 0 && RValue_Kind(&args[0]) == VALUE_STRING ? args[0].pRefString->count : -1;
    *result = RValue_MakeReal(argc);
}
void NotesTheCountAndFails(RValue* result, ZKObjectBase* self, ZKObjectBase* other, int32_t argc, RValue* args) {
    NotesTheCount(result, self, other, argc, args);
    Error_Report("kit link fails");
}

bool ReadSeven(ZKObjectBase*, int32_t, RValue* result) {
    *result = RValue_MakeReal(7);
    return true;
}

RValue* qnl_Script_kitLinkHalf(ZKObjectBase*, ZKObjectBase*, RValue* result, int32_t argc, RValue** args) {
    *result = RValue_MakeReal(argc > 0 ? RValue_ToReal(args[0]) / 2 : -1);
    return result;
}
QN_REGISTER(qnl_Script_kitLinkHalf);

// Writes a counted result, then fails with its argument.
RValue* qnl_Script_kitLinkFails(ZKObjectBase* self, ZKObjectBase*, RValue* result, int32_t argc, RValue** args) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    RValue_SetString(result, "partial");
    qn::Throw(arg[0]);
}
QN_REGISTER(qnl_Script_kitLinkFails);

// a + b: joins two strings.
RValue* qnl_Script_kitLinkJoin(ZKObjectBase* self, ZKObjectBase*, RValue* result, int32_t argc, RValue** args) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    return qn::Return(result, qn::Add(arg[0], arg[1]));
}
QN_REGISTER(qnl_Script_kitLinkJoin);

// a + b, its every way out a value; with a true third argument it fails with the first instead.
QN_VALUE_SCRIPT_FUNCTION(kitLinkJoinValue) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    if (qn::Truth(arg[2])) qn::Throw(arg[0]);
    return qn::Add(arg[0], arg[1]);
}

// Functions a script leaves anonymous, named here as the code binds them; each notes the name its
// frame carries.
std::string g_frameName;
QN_NAMED_SCRIPT_FUNCTION(kitLinkTwice, anon_kitLinkThing_Create_0_1200_kitLinkThing_Create_0) {
    qn::Frame frame(__func__, self);
    g_frameName = frame.Name();
    qn::Args arg(argc, args);
    return qn::Return(result, qn::Mul(arg[0], 2.0));
}
QN_NAMED_VALUE_SCRIPT_FUNCTION(kitLinkThrice, anon_kitLinkThing_Create_0_3400_kitLinkThing_Create_0) {
    qn::Frame frame(__func__, self);
    g_frameName = frame.Name();
    qn::Args arg(argc, args);
    return qn::Mul(arg[0], 3.0);
}

// The plain form, which writes its result before its last read of an argument: 100 first, then
// arg[0] + 100 read back from the result. Its third argument picks another way out: "fail" fails
// with the first argument once the result is written (a counted one), "none" leaves with no value.
QN_SCRIPT_FUNCTION(kitLinkWritesFirst) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    qn::Return(result, 100.0);
    const std::string_view way = qn::StringText(arg[1]);
    if (way == "none") {
        *result = RValue_MakeUndefined();  // a real: nothing to release
        return result;
    }
    if (way == "fail") {
        RValue_SetString(result, "partial");
        qn::Throw(arg[0]);
    }
    qn::Value sum = qn::Add(arg[0], *result);
    *result = RValue_MakeUndefined();
    return qn::Return(result, std::move(sum));
}

// Marked as writing its result by hand, so a test sees where the call put it: the argument count.
RValue* g_whereResultWent = nullptr;
RValue* qnl_Script_kitLinkWhere(ZKObjectBase*, ZKObjectBase*, RValue* result, int32_t argc, RValue**) {
    g_whereResultWent = result;
    *result = RValue_MakeReal(argc);
    return result;
}
const qn::CompiledFunction registered_where{"qnl_Script_kitLinkWhere", qnl_Script_kitLinkWhere,
                                            qn::CompiledFunction::WRITES_RESULT};

void qnl_Object_kitLinkThing_Step_0(ZKObjectBase*, ZKObjectBase*) {}
QN_REGISTER(qnl_Object_kitLinkThing_Step_0);

qn::BuiltinLink g_add{"kit_link_add"};
qn::ScriptLink g_half{"qnl_Script_kitLinkHalf"};
qn::VariableLink g_member{"kit_link_member"};
qn::GlobalLink g_global{"kit_link_global"};
qn::BuiltInVariableLink g_seven{"kit_link_seven"};

// s = f(s, ...) through a call that fails: s stays as it was, plain or counted, and the value
// thrown is s's old one (what the fixtures' functions throw).
template <class Call>
void ExpectAFailureLeavesTheResult(Call call, bool profiled) {
    for (const bool counted : {false, true}) {
        const qn::Value before = counted ? qn::Value::String("kept") : qn::Value(4.0);
        qn::Value kept = before.Copy();
        qn::Value caught;
        try {
            qn::TryGuard guard;
            call(kept);
        } catch (const ScriptException& e) {
            caught = qn::Caught(e);
        }
        EXPECT_TRUE(qn::Equal(caught, before)) << "profiled: " << profiled;
        EXPECT_TRUE(qn::Equal(kept, before)) << "profiled: " << profiled;
    }
}

class KitLink : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        Function_Add("kit_link_add", AddReals, -1);
        Variable_FreeBuiltIns();
        Variable_RegisterBuiltIn("kit_link_seven", ReadSeven, nullptr, false);
    }
    void TearDown() override {
        KitTest::TearDown();
        Variable_FreeBuiltIns();
    }

    static int32_t Link(std::initializer_list<const char*> codeEntries) {
        std::vector<const char*> names(codeEntries);
        return Kit_LinkAll(names.data(), int32_t(names.size()));
    }
};

}  // namespace

TEST_F(KitLink, EveryKindOfEntryGetsItsId) {
    Script_Add("kit_something_else");
    const int32_t half = Script_Add("qnl_Script_kitLinkHalf");
    Link({});

    int32_t row = -1;
    Function_FindId("kit_link_add", &row);
    EXPECT_EQ(g_add.Id(), row);
    EXPECT_EQ(g_half.Id(), FUNCTION_ID_SCRIPT_BASE + half);
    EXPECT_EQ(g_half.Function(), qnl_Script_kitLinkHalf);
    EXPECT_EQ(g_member.Id(), Variable_FindId(nullptr, "kit_link_member"));
    EXPECT_GE(g_member.Id(), VARIABLE_ID_INSTANCE_BASE);
    EXPECT_EQ(g_global.Id(), Variable_FindAllocName("kit_link_global"));
    EXPECT_EQ(g_seven.Id(), Variable_FindBuiltIn("kit_link_seven"));
    // The data file's script now knows its compiled function.
    EXPECT_EQ(Script_GetData(half)->function, qnl_Script_kitLinkHalf);
}

TEST_F(KitLink, AGlobalOfTheDataFileIsAddressedByItsPosition) {
    Variable_AddGlobalName("kit_first_global");
    const int32_t position = Variable_AddGlobalName("kit_link_global");
    Link({});
    EXPECT_EQ(g_global.Id(), position);
    qn::SetGlobal(g_global, qn::Value(3.0));
    EXPECT_EQ(RealOf(qn::Global(g_global)), 3);
}

TEST_F(KitLink, EveryNameThatDoesNotResolveIsListedOnce) {
    qn::BuiltinLink missingBuiltin{"kit_link_no_such_builtin"};
    qn::ScriptLink missingScript{"qnl_Script_kitLinkNoSuchScript"};
    qn::BuiltInVariableLink missingVariable{"kit_link_no_such_variable"};
    Script_Add("qnl_Script_kitLinkUncompiled");
    Script_Add("qnl_Script_kitLinkHalf");

    testing::internal::CaptureStdout();
    const int32_t problems = Link({"qnl_Script_kitLinkHalf", "qnl_Object_kitLinkNothing_Step_0",
                                   "qnl_Object_kitLinkThing_Step_0", "qnl_Script_kitLinkUncompiled"});
    const std::string printed = testing::internal::GetCapturedStdout();

    const char* expected[] = {
        "Link: no built-in function \"kit_link_no_such_builtin\": the runner has none of that name (REFERENCE.md "
        "lists them); fix the name in QN_BUILTIN(kit_link_no_such_builtin)",
        "Link: no script \"qnl_Script_kitLinkNoSuchScript\": the data file has none of that name (a manifest names "
        "its scripts on script lines)",
        "Link: no built-in variable \"kit_link_no_such_variable\": the runner has none of that name (REFERENCE.md "
        "lists them); fix the name in QN_BUILTIN_VARIABLE(kit_link_no_such_variable)",
        "Link: no compiled function for code entry \"qnl_Object_kitLinkNothing_Step_0\"",
        "Link: no compiled function for code entry \"qnl_Script_kitLinkUncompiled\"",
        "Link: no compiled function for script \"qnl_Script_kitLinkUncompiled\"",
    };
    EXPECT_GE(problems, int32_t(std::size(expected)));
    EXPECT_EQ(problems, Kit_LinkProblemCount());
    for (const char* text : expected) {
        EXPECT_TRUE(LinkProblem(text)) << text;
        EXPECT_NE(printed.find(std::string(text) + "\n"), std::string::npos) << text;
        EXPECT_EQ(printed.find(text), printed.rfind(text)) << "listed twice: " << text;
    }
    EXPECT_FALSE(LinkProblem("kitLinkHalf"));
    EXPECT_FALSE(LinkProblem("kitLinkThing"));
    EXPECT_EQ(missingBuiltin.Id(), -1);
    EXPECT_EQ(missingScript.Id(), -1);
    EXPECT_EQ(missingVariable.Id(), -1);
}

TEST_F(KitLink, CallsThroughUnresolvedEntriesReportInsteadOfCrashing) {
    qn::BuiltinLink missingBuiltin{"kit_link_no_such_builtin"};
    qn::ScriptLink missingScript{"qnl_Script_kitLinkNoSuchScript"};
    Link({});

    qn::Value result = qn::Value::String("old");
    EXPECT_EQ(ReportedBy([&] { qn::Call(missingBuiltin, nullptr, nullptr, result, 1.0); }),
              "Unable to call kit_link_no_such_builtin: it is not linked");
    EXPECT_EQ(result.Kind(), VALUE_UNDEFINED);

    result = qn::Value::String("old");
    EXPECT_EQ(ReportedBy([&] { qn::CallScript(missingScript, nullptr, nullptr, result, 1.0); }),
              "Unable to call script qnl_Script_kitLinkNoSuchScript: it is not linked");
    EXPECT_EQ(result.Kind(), VALUE_UNDEFINED);

    EXPECT_EQ(ReportedBy([&] { qn::New(missingScript, nullptr, nullptr, result); }),
              "Trying to construct something that isn't a function");
}

TEST_F(KitLink, TheCodeTableFollowsTheCodeEntries) {
    const int32_t half = Script_Add("qnl_Script_kitLinkHalf");
    Link({"qnl_Object_kitLinkThing_Step_0", "qnl_Script_kitLinkHalf", "qnl_Object_kitLinkNothing_Step_0"});

    const CompiledLinkRecord* record = Code_GetLinkRecord();
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->codeEntryCount, 3);
    const CompiledCodeRow* rows = record->codeTable;
    EXPECT_STREQ(rows[0].name, "qnl_Object_kitLinkThing_Step_0");
    EXPECT_EQ(rows[0].function.event, qnl_Object_kitLinkThing_Step_0);
    EXPECT_EQ(rows[0].script, nullptr);
    EXPECT_STREQ(rows[1].name, "qnl_Script_kitLinkHalf");
    EXPECT_EQ(rows[1].function.script, qnl_Script_kitLinkHalf);
    ASSERT_NE(rows[1].script, nullptr);
    EXPECT_EQ(rows[1].script->id, FUNCTION_ID_SCRIPT_BASE + half);
    // A name without a function keeps its row, with no function to run.
    EXPECT_STREQ(rows[2].name, "qnl_Object_kitLinkNothing_Step_0");
    EXPECT_EQ(rows[2].function.event, nullptr);

    // The built-in and script links are the record's function links.
    bool sawAdd = false, sawHalf = false;
    for (CodeLinkEntry** link = record->functionLinks; *link != nullptr; ++link) {
        sawAdd |= *link == &g_add;
        sawHalf |= *link == &g_half;
    }
    EXPECT_TRUE(sawAdd);
    EXPECT_TRUE(sawHalf);
}

TEST_F(KitLink, AFunctionOfTheWrongConventionIsNotBound) {
    RValue* (*scriptShaped)(ZKObjectBase*, ZKObjectBase*, RValue*, int32_t, RValue**) = qnl_Script_kitLinkHalf;
    qn::CompiledFunction eventNamedScript{"qnl_Object_kitLinkWrong_Step_0", scriptShaped};
    Link({"qnl_Object_kitLinkWrong_Step_0"});
    EXPECT_TRUE(LinkProblem("code entry \"qnl_Object_kitLinkWrong_Step_0\" runs as an event but its function is a "
                            "script function"));
    EXPECT_EQ(Code_GetLinkRecord()->codeTable[0].function.event, nullptr);
}

TEST_F(KitLink, TwoFunctionsOfOneNameAreAProblem) {
    qn::CompiledFunction again{"qnl_Script_kitLinkHalf", qnl_Script_kitLinkHalf};
    Link({});
    EXPECT_TRUE(LinkProblem("Link: two compiled functions named \"qnl_Script_kitLinkHalf\""));
}

TEST_F(KitLink, AnEntryMadeAfterLinkingResolvesAtOnce) {
    Script_Add("qnl_Script_kitLinkHalf");
    Link({});
    qn::BuiltinLink late{"kit_link_add"};
    qn::ScriptLink lateScript{"qnl_Script_kitLinkHalf"};
    EXPECT_EQ(late.Id(), g_add.Id());
    EXPECT_EQ(lateScript.Function(), qnl_Script_kitLinkHalf);

    qn::Value result;
    qn::Call(late, nullptr, nullptr, result, 2.0, qn::Value(3.0));
    EXPECT_EQ(RealOf(result), 5);
}

// The two-name forms: the function is the C++ name's, registered, linked and traced under the
// machine name alone, and both forms keep their mark.
TEST_F(KitLink, ANamedFunctionIsKnownByItsMachineNameAndCalledByItsOwn) {
    const struct {
        const char* machine;
        CompiledScriptFunction function;
        bool writesResult;
        double result;
    } cases[] = {
        {"qnl_Script_anon_kitLinkThing_Create_0_1200_kitLinkThing_Create_0", kitLinkTwice, true, 10},
        {"qnl_Script_anon_kitLinkThing_Create_0_3400_kitLinkThing_Create_0", kitLinkThrice, true, 15},
    };
    for (const auto& c : cases) {
        const qn::CompiledFunction* registered = qn::Kit_FindCompiled(c.machine);
        ASSERT_NE(registered, nullptr) << c.machine;
        EXPECT_EQ(registered->Script(), c.function) << c.machine;
        EXPECT_EQ(registered->WritesResult(), c.writesResult) << c.machine;
        Script_Add(c.machine);
    }
    Link({cases[0].machine, cases[1].machine});
    for (const auto& c : cases) {
        qn::ScriptLink script{c.machine};
        EXPECT_EQ(script.Function(), c.function) << c.machine;
        g_frameName.clear();
        qn::Value result;
        qn::CallScript(script, nullptr, nullptr, result, 5.0);
        EXPECT_EQ(RealOf(result), c.result) << c.machine;
        EXPECT_EQ(g_frameName, c.machine) << "the stack trace names the machine name";
    }
}

// A call runs the handler its link kept when it was linked: a handler replaced afterwards, or a
// table emptied under linked code, must reach the links, or the call runs a stale handler.
TEST_F(KitLink, ACallFollowsTheTableWhenItsHandlersChange) {
    Link({});
    qn::BuiltinLink late{"kit_link_add"};
    qn::Value result;
    for (const qn::BuiltinLink* link : {&g_add, &late}) {
        qn::Call(*link, nullptr, nullptr, result, 2.0, 3.0);
        EXPECT_EQ(RealOf(result), 5) << "before the handler changes";
    }

    Function_ReplaceHandler("kit_link_add", DoublesFirst);
    for (const qn::BuiltinLink* link : {&g_add, &late}) {
        qn::Call(*link, nullptr, nullptr, result, 2.0, 3.0);
        EXPECT_EQ(RealOf(result), 4) << "after the handler was replaced";
    }

    const std::string noRow = "Builtin_CallByIndex :: no built-in function with index " + std::to_string(g_add.Id());
    Function_FreeTable();
    EXPECT_EQ(ReportedBy([&] { qn::Call(g_add, nullptr, nullptr, result, 2.0, 3.0); }), noRow);
    EXPECT_EQ(result.Kind(), VALUE_UNDEFINED);
}

// A built-in call from compiled code runs its handler under the built-in's name, and is no section
// of the profile, whether or not the frame is profiled: only the interpreter's built-in calls are.
TEST_F(KitLink, ABuiltInRunsUnderItsNameAndIsNoProfilerSection) {
    Function_Add("kit_link_named", NotesItsName, 0);
    qn::BuiltinLink named{"kit_link_named"};
    Link({});
    Profiler_Init(nullptr, 0, ProfilerGameInfo{}, false);
    const uint32_t section = PROFILE_KIND_BUILTIN << 28 | uint32_t(named.Id());
    for (const bool profiled : {false, true}) {
        Profiler_SetEnabled(profiled);
        Profiler_StartFrame();
        ASSERT_EQ(Profiler_FrameActive(), profiled);
        g_nameSeen.clear();
        qn::Value result;
        qn::Call(named, nullptr, nullptr, result);
        EXPECT_EQ(RealOf(result), 1);
        EXPECT_EQ(g_nameSeen, "kit_link_named") << "profiled: " << profiled;
        EXPECT_STREQ(Builtin_CurrentName(), "");
        Profiler_EndFrame();
        bool sectionMade = false;
        for (const ProfilerNode& node : Profiler_Nodes()) sectionMade |= node.section == section;
        EXPECT_FALSE(sectionMade) << "profiled: " << profiled;
        EXPECT_EQ(Profiler_FrameCount(), profiled ? 1 : 0);
    }
    Profiler_Free();
}

// A built-in that only computes a function of one real runs that function straight for a real
// argument into a plain result; every other call runs its handler, with the same answer.
TEST_F(KitLink, ARealBuiltInRunsItsFunctionStraightOnlyWhereTheHandlerWouldDoNothingElse) {
    const qn::builtin::BuiltinRow rows[] = {qn::builtin::RealRow<NotedHalf>("kit_link_half")};
    qn::builtin::RegisterBuiltins(rows);
    qn::BuiltinLink half{"kit_link_half"};
    Link({});
    Profiler_Init(nullptr, 0, ProfilerGameInfo{}, false);
    const uint32_t section = PROFILE_KIND_BUILTIN << 28 | uint32_t(half.Id());
    enum class Way { Straight, Handler };
    struct Case {
        const char* name;
        RValue argument;
        bool countedResult;  // the result holds a string before the call
        bool profiled;
        double expected;
        Way way;
    };
    const Case cases[] = {
        {"a real", RValue_MakeReal(5), false, false, 2.5, Way::Straight},
        {"a bool", RValue_MakeBool(true), false, false, 0.5, Way::Handler},
        {"a result to release", RValue_MakeReal(5), true, false, 2.5, Way::Handler},
        {"a profiled frame", RValue_MakeReal(5), false, true, 2.5, Way::Straight},
        {"a bool in a profiled frame", RValue_MakeBool(true), false, true, 0.5, Way::Handler},
    };
    for (const Case& c : cases) {
        Profiler_SetEnabled(c.profiled);
        Profiler_StartFrame();
        qn::Value result;
        if (c.countedResult) result = qn::Value::String("held");
        g_halfRanUnder = "not run";
        qn::Call(half, nullptr, nullptr, result, c.argument);
        EXPECT_EQ(result.Kind(), VALUE_REAL) << c.name;
        EXPECT_EQ(RealOf(result), c.expected) << c.name;
        EXPECT_EQ(g_halfRanUnder, c.way == Way::Straight ? "" : "kit_link_half") << c.name;
        Profiler_EndFrame();
        bool sectionMade = false;
        for (const ProfilerNode& node : Profiler_Nodes()) sectionMade |= node.section == section;
        EXPECT_FALSE(sectionMade) << c.name;
    }
    Profiler_Free();

    // A replaced handler is what runs, for a real argument too.
    Function_ReplaceHandler("kit_link_half", DoublesFirst);
    EXPECT_EQ(half.Real(), nullptr);
    qn::Value result;
    qn::Call(half, nullptr, nullptr, result, 5.0);
    EXPECT_EQ(RealOf(result), 10);
}

// The link of a plain real built-in compiled code names (abs, floor...) runs the function it knows
// inline only while the link's row holds that same function; with any other row it goes the way
// every link goes, and every way gives the handler's answer.
TEST_F(KitLink, APlainRealBuiltInsLinkRunsItsKnownFunctionOnlyWhileItsRowHoldsIt) {
    using AbsLink = qn::detail::BuiltinLinkOf<qn::detail::InlineRealIndex("abs")>::Type;
    using FloorLink = qn::detail::BuiltinLinkOf<qn::detail::InlineRealIndex("floor")>::Type;
    static_assert(std::is_same_v<AbsLink, qn::InlineRealLink<0>> && AbsLink::EXPECTED == Math_Abs);
    static_assert(FloorLink::EXPECTED == Math_Floor);
    static_assert(std::is_same_v<qn::detail::BuiltinLinkOf<qn::detail::InlineRealIndex("kit_link_half")>::Type,
                                 qn::BuiltinLink>);
    const qn::builtin::BuiltinRow rows[] = {qn::builtin::RealRow<Math_Abs>("abs"),
                                            qn::builtin::RealRow<Math_Floor>("floor")};
    qn::builtin::RegisterBuiltins(rows);
    AbsLink abs{"abs"};
    FloorLink floor{"floor"};
    Link({});
    ASSERT_EQ(abs.Real(), Math_Abs);

    // Through the known function and through the handler (a bool argument), the same answers.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    for (const double x : {-2.5, -0.5, -0.0, 0.0, 0.5, 3.0, 1e300, -infinity, infinity, nan}) {
        qn::Value inlineAbs, inlineFloor, handlerAbs;
        qn::Call(abs, nullptr, nullptr, inlineAbs, x);
        qn::Call(floor, nullptr, nullptr, inlineFloor, qn::Value(x));
        abs.Handler()(handlerAbs.Ptr(), nullptr, nullptr, 1, qn::Value(x).Ptr());
        ASSERT_EQ(inlineAbs.Kind(), VALUE_REAL);
        EXPECT_EQ(std::signbit(RealOf(inlineAbs)), std::signbit(RealOf(handlerAbs))) << x;
        EXPECT_TRUE(RealOf(inlineAbs) == RealOf(handlerAbs) || (std::isnan(x) && std::isnan(RealOf(inlineAbs)))) << x;
        EXPECT_TRUE(RealOf(inlineFloor) == std::floor(x) || (std::isnan(x) && std::isnan(RealOf(inlineFloor)))) << x;
    }
    qn::Value fromBool;
    qn::Call(abs, nullptr, nullptr, fromBool, RValue_MakeBool(true));
    EXPECT_EQ(RealOf(fromBool), 1);

    // A row of that name that computes another function runs that one, straight.
    Kit_UnlinkAll();
    Function_FreeTable();
    Intrinsic_RegisterBuiltins();
    const qn::builtin::BuiltinRow otherRows[] = {qn::builtin::RealRow<NotedHalf>("abs")};
    qn::builtin::RegisterBuiltins(otherRows);
    Link({});
    ASSERT_EQ(abs.Real(), NotedHalf);
    g_halfRanUnder = "not run";
    qn::Value halved;
    qn::Call(abs, nullptr, nullptr, halved, -5.0);
    EXPECT_EQ(RealOf(halved), -2.5);
    EXPECT_EQ(g_halfRanUnder, "");

    // A replaced handler is what runs.
    Function_ReplaceHandler("abs", DoublesFirst);
    qn::Value doubled;
    qn::Call(abs, nullptr, nullptr, doubled, -5.0);
    EXPECT_EQ(RealOf(doubled), -10);
    EXPECT_TRUE(CollectedReports().empty());
}

// A built-in whose row's function answers NaN where its handler reports (sqrt's, for a negative
// number or NaN): every way a link calls it runs the function where it answers and the handler
// for the rest, through the link that runs sqrt's function inline and through a plain one alike.
int32_t g_rootHandlerRuns = 0;
QN_BUILTIN_HANDLER(KitRoot) {
    ++g_rootHandlerRuns;
    const double x = qn::builtin::ReadReal(args, 0);
    if (!(x >= 0)) return Error_Report("no kit root of %g", x);
    qn::builtin::SetReal(result, Math_SqrtWhereDefined(x));
}

TEST_F(KitLink, ABuiltInsFunctionLeavesWhatItAnswersNaNForToTheHandler) {
    using SqrtLink = qn::detail::BuiltinLinkOf<qn::detail::InlineRealIndex("sqrt")>::Type;
    static_assert(SqrtLink::EXPECTED == Math_SqrtWhereDefined);
    const qn::builtin::BuiltinRow rows[] = {
        qn::builtin::PartlyRealRow<KitRoot, Math_SqrtWhereDefined>("sqrt"),
        qn::builtin::PartlyRealRow<KitRoot, Math_SqrtWhereDefined>("kit_link_root")};
    qn::builtin::RegisterBuiltins(rows);
    SqrtLink inlined{"sqrt"};
    qn::BuiltinLink plain{"kit_link_root"};
    Link({});
    ASSERT_EQ(inlined.Real(), Math_SqrtWhereDefined);
    ASSERT_EQ(plain.Real(), Math_SqrtWhereDefined);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const struct {
        double x;
        const char* report;  // empty: the function's answer, without the handler
    } cases[] = {{16, ""}, {-0.0, ""}, {infinity, ""}, {-4, "no kit root of -4"}, {-infinity, "no kit root of -inf"},
                 {nan, "no kit root of nan"}};
    for (const auto& c : cases) {
        for (qn::BuiltinLink* link : {static_cast<qn::BuiltinLink*>(&inlined), &plain}) {
            SCOPED_TRACE(std::to_string(c.x) + " through " + (link == &plain ? "the plain link" : "the inline link"));
            g_rootHandlerRuns = 0;
            qn::Value result;
            const std::string report = ReportedBy([&] {
                if (link == &plain)
                    qn::Call(plain, nullptr, nullptr, result, qn::Value(c.x));
                else
                    qn::Call(inlined, nullptr, nullptr, result, c.x);
            });
            EXPECT_EQ(report, c.report);
            EXPECT_EQ(g_rootHandlerRuns, *c.report == '\0' ? 0 : 1);
            if (*c.report == '\0') {
                ASSERT_EQ(result.Kind(), VALUE_REAL);
                EXPECT_EQ(RealOf(result), std::sqrt(c.x));
                EXPECT_EQ(std::signbit(RealOf(result)), std::signbit(c.x));
            }
        }
    }
}

// A one-argument built-in given a value just computed holds it while it runs and releases it once
// after, whichever way the call goes, a failing handler's included; a local it is given is only
// borrowed.
TEST_F(KitLink, AOneArgumentBuiltInReleasesAValueJustComputedOnceItIsDone) {
    Function_Add("kit_link_count", NotesTheCount, 1);
    Function_Add("kit_link_count_fails", NotesTheCountAndFails, 1);
    const qn::builtin::BuiltinRow rows[] = {qn::builtin::RealRow<NotedHalf>("kit_link_half")};
    qn::builtin::RegisterBuiltins(rows);
    qn::BuiltinLink counted{"kit_link_count"};
    qn::BuiltinLink fails{"kit_link_count_fails"};
    qn::BuiltinLink half{"kit_link_half"};
    Link({});
    qn::Value held = qn::Value::String("held");
    RefString* record = held.Get().pRefString;
    qn::Value result;

    qn::Call(counted, nullptr, nullptr, result, held.Copy());
    EXPECT_EQ(g_countSeen, 2);
    EXPECT_EQ(record->count, 1);
    qn::Call(counted, nullptr, nullptr, result, held);
    EXPECT_EQ(g_countSeen, 1);
    EXPECT_EQ(record->count, 1);
    EXPECT_EQ(ReportedBy([&] { qn::Call(fails, nullptr, nullptr, result, held.Copy()); }), "kit link fails");
    EXPECT_EQ(g_countSeen, 2);
    EXPECT_EQ(record->count, 1);

    // The built-in of a real: a real just computed runs its function straight, anything else its
    // handler, which reads the string as a number.
    g_halfRanUnder = "not run";
    qn::Call(half, nullptr, nullptr, result, qn::Add(RValue_MakeReal(3), RValue_MakeReal(5)));
    EXPECT_EQ(RealOf(result), 4);
    EXPECT_EQ(g_halfRanUnder, "");
    qn::Value eight = qn::Value::String("8");
    RefString* eightRecord = eight.Get().pRefString;
    qn::Call(half, nullptr, nullptr, result, eight.Copy());
    EXPECT_EQ(RealOf(result), 4);
    EXPECT_EQ(g_halfRanUnder, "kit_link_half");
    EXPECT_EQ(eightRecord->count, 1);
}

TEST_F(KitLink, AnEntryThatEndsWhileLinkedLeavesTheRecordValid) {
    {
        qn::BuiltinLink scoped{"kit_link_add"};
        qn::GlobalLink scopedGlobal{"kit_link_scoped_global"};
        Link({});
    }
    const CompiledLinkRecord* record = Code_GetLinkRecord();
    ASSERT_NE(record, nullptr);
    Code_LinkCompiledCode(record);  // walks every link the record still lists
    for (CodeLinkEntry** link = record->functionLinks; *link != nullptr; ++link)
        EXPECT_NE(std::string((*link)->name), "") << "a link entry that ended is still listed";
}

TEST_F(KitLink, UnlinkingPutsEveryEntryBack) {
    const int32_t half = Script_Add("qnl_Script_kitLinkHalf");
    Link({"qnl_Script_kitLinkHalf"});
    ASSERT_TRUE(g_add.IsResolved());
    Kit_UnlinkAll();

    EXPECT_FALSE(Kit_IsLinked());
    for (const qn::Link* link : std::initializer_list<const qn::Link*>{&g_add, &g_half, &g_member, &g_global, &g_seven})
        EXPECT_EQ(link->Id(), -1) << link->Name();
    EXPECT_EQ(g_half.Function(), nullptr);
    EXPECT_EQ(Script_GetData(half)->function, nullptr);
    ASSERT_NE(Code_GetLinkRecord(), nullptr);
    EXPECT_EQ(Code_GetLinkRecord()->codeTable, nullptr);
    EXPECT_EQ(Code_GetLinkRecord()->codeEntryCount, 0);
}

// s = f(s): the callee must see the argument, not a result slot cleared for it.
TEST_F(KitLink, EveryCallIsSafeWhenTheResultIsAlsoAnArgument) {
    Script_Add("qnl_Script_kitLinkHalf");
    Link({});

    qn::Value s(10.0);
    qn::CallScript(g_half, nullptr, nullptr, s, s);
    EXPECT_EQ(RealOf(s), 5);
    s = qn::Value::String("8");  // a counted argument is released only after the call
    qn::CallScript(g_half, nullptr, nullptr, s, s, 1.0);
    EXPECT_EQ(RealOf(s), 4);

    qn::Call(g_add, nullptr, nullptr, s, s, s);
    EXPECT_EQ(RealOf(s), 8);
    s = qn::Value::String("6");  // a built-in too reads a counted argument that is also its result
    qn::Call(g_add, nullptr, nullptr, s, s, 2.0);
    EXPECT_EQ(RealOf(s), 8);
    qn::Value method = qn::MethodValue(qnl_Script_kitLinkHalf, nullptr);
    qn::CallMethod(method, nullptr, nullptr, s, s);
    EXPECT_EQ(RealOf(s), 4);
}

// A script is given a local as the value it holds and the result itself as what it is, on the usual
// way and while a frame is profiled: it reads every local's value, a counted local keeps its count,
// and in s = f(s, t) and s = f(t, s) it still reads s.
TEST_F(KitLink, AScriptReadsEveryLocalArgumentAsTheLocalHoldsIt) {
    Script_Add("qnl_Script_kitLinkJoin");
    Link({});
    qn::ScriptLink join{"qnl_Script_kitLinkJoin"};
    Profiler_Init(nullptr, 0, ProfilerGameInfo{}, false);
    for (const bool profiled : {false, true}) {
        Profiler_SetEnabled(profiled);
        Profiler_StartFrame();
        ASSERT_EQ(Profiler_FrameActive(), profiled);
        qn::Value van = qn::Value::String("van");
        RefString* record = van.Get().pRefString;
        qn::Value joined;
        qn::CallScript(join, nullptr, nullptr, joined, van, van);
        EXPECT_EQ(qn::StringText(joined), "vanvan") << "profiled: " << profiled;
        qn::Value s = qn::Value::String("a ");
        qn::CallScript(join, nullptr, nullptr, s, s, van);
        EXPECT_EQ(qn::StringText(s), "a van") << "profiled: " << profiled;
        qn::CallScript(join, nullptr, nullptr, s, van, s);
        EXPECT_EQ(qn::StringText(s), "vana van") << "profiled: " << profiled;
        EXPECT_EQ(qn::StringText(van), "van");
        EXPECT_EQ(van.Get().pRefString, record);
        EXPECT_EQ(record->count, 1) << "the script borrowed the local; profiled: " << profiled;
        qn::Value n(2.0);
        qn::CallScript(join, nullptr, nullptr, n, n, 3.0);
        EXPECT_EQ(RealOf(n), 5) << "profiled: " << profiled;
        Profiler_EndFrame();
    }
    Profiler_Free();
}

// s = f(s) where f fails after writing its result: s keeps the value it had (its count given back
// once the exception is gone), and what f wrote is released, not leaked.
TEST_F(KitLink, AFailedCallLeavesAnArgumentThatIsAlsoTheResultAsItWas) {
    Script_Add("qnl_Script_kitLinkFails");
    Link({});
    qn::ScriptLink fails{"qnl_Script_kitLinkFails"};
    ASSERT_NE(fails.Function(), nullptr);

    qn::Value s = qn::Value::String("before");
    RefString* record = s.Get().pRefString;
    std::string caught;
    try {
        qn::TryGuard guard;
        qn::CallScript(fails, nullptr, nullptr, s, s);
    } catch (const ScriptException& e) {
        caught = std::string(qn::StringText(qn::Caught(e)));
    }
    EXPECT_EQ(caught, "before");
    ASSERT_EQ(s.Kind(), uint32_t(VALUE_STRING));
    EXPECT_EQ(s.Get().pRefString, record);
    EXPECT_EQ(record->count, 1);
}

// s = f(s, i) runs a function that writes its result straight into s, and inside the function's
// section while a frame is profiled: also through a link made during that frame, and again
// straight once profiling stops.
TEST_F(KitLink, AStraightCallStillRunsInsideItsSectionWhileAFrameIsProfiled) {
    const int32_t script = Script_Add("qnl_Script_kitLinkWhere");
    Link({"qnl_Script_kitLinkWhere"});
    Script_GetData(script)->code = Code_GetEntry(Code_AddEntry(0, false));  // as start-up joins them
    qn::ScriptLink where{"qnl_Script_kitLinkWhere"};
    const int32_t index = qn::detail::ScriptCodeIndex(where);
    ASSERT_GE(index, 0);
    const uint32_t section = PROFILE_KIND_CODE << 28 | uint32_t(index);
    const auto callsInSection = [&] {
        int32_t calls = 0;
        for (const ProfilerNode& node : Profiler_Nodes())
            if (node.section == section) calls += node.calls;
        return calls;
    };
    Profiler_Init(nullptr, 0, ProfilerGameInfo{}, false);
    for (const bool profiled : {false, true, false}) {
        const int32_t before = callsInSection();
        Profiler_SetEnabled(profiled);
        Profiler_StartFrame();
        qn::Value s(2.0);
        qn::CallScript(where, nullptr, nullptr, s, s, 1.0);
        qn::ScriptLink late{"qnl_Script_kitLinkWhere"};
        qn::CallScript(late, nullptr, nullptr, s, s, 1.0, 1.0);
        EXPECT_EQ(g_whereResultWent, s.Ptr()) << "profiled: " << profiled;
        EXPECT_EQ(RealOf(s), 3);
        Profiler_EndFrame();
        EXPECT_EQ(callsInSection() - before, profiled ? 2 : 0) << "profiled: " << profiled;
    }
    Profiler_Free();
}

// A function that writes its result on every way out runs straight into s = f(s, i) when s holds a
// plain value, and into a fresh value when s holds a counted one; either way the call sees s, and a
// failed call leaves s as it was. Other callers get its value as from any function.
TEST_F(KitLink, AFunctionThatWritesItsResultRunsStraightIntoAPlainArgumentThatIsAlsoTheResult) {
    Script_Add("qnl_Script_kitLinkJoinValue");
    Script_Add("qnl_Script_kitLinkWhere");
    Script_Add("qnl_Script_kitLinkJoin");
    Link({});
    qn::ScriptLink joinValue{"qnl_Script_kitLinkJoinValue"};
    qn::ScriptLink where{"qnl_Script_kitLinkWhere"};
    qn::ScriptLink join{"qnl_Script_kitLinkJoin"};
    EXPECT_TRUE(joinValue.WritesResult());
    EXPECT_TRUE(where.WritesResult());
    EXPECT_FALSE(join.WritesResult());
    EXPECT_FALSE(g_half.WritesResult());

    Profiler_Init(nullptr, 0, ProfilerGameInfo{}, false);
    for (const bool profiled : {false, true}) {
        Profiler_SetEnabled(profiled);
        Profiler_StartFrame();
        ASSERT_EQ(Profiler_FrameActive(), profiled);
        qn::Value s(2.0);
        qn::CallScript(where, nullptr, nullptr, s, s, 1.0, 1.0);
        EXPECT_EQ(g_whereResultWent, s.Ptr()) << "profiled: " << profiled;
        EXPECT_EQ(RealOf(s), 3);
        qn::Value other(1.0);
        qn::CallScript(where, nullptr, nullptr, other, s);  // not an argument: the result itself
        EXPECT_EQ(g_whereResultWent, other.Ptr());
        s = qn::Value::String("counted");
        qn::CallScript(where, nullptr, nullptr, s, s);
        EXPECT_NE(g_whereResultWent, s.Ptr()) << "a counted value is released only after the call";
        EXPECT_EQ(RealOf(s), 1);

        qn::Value n(2.0);
        qn::CallScript(joinValue, nullptr, nullptr, n, n, 3.0);
        EXPECT_EQ(RealOf(n), 5) << "profiled: " << profiled;
        qn::CallScript(joinValue, nullptr, nullptr, n, 10.0, n);
        EXPECT_EQ(RealOf(n), 15);
        qn::Value van = qn::Value::String("van");
        RefString* record = van.Get().pRefString;
        qn::Value t = qn::Value::String("a ");
        qn::CallScript(joinValue, nullptr, nullptr, t, t, van);
        EXPECT_EQ(qn::StringText(t), "a van");
        qn::CallScript(joinValue, nullptr, nullptr, t, van, t);
        EXPECT_EQ(qn::StringText(t), "vana van");
        EXPECT_EQ(record->count, 1);

        // A failure leaves s as it was, plain or counted.
        ExpectAFailureLeavesTheResult(
            [&](qn::Value& r) { qn::CallScript(joinValue, nullptr, nullptr, r, r, 1.0, true); }, profiled);
        Profiler_EndFrame();
    }
    Profiler_Free();

    // Through a method value and a code entry's way, the value is the result.
    qn::Value method = qn::MethodValue(qnl_Script_kitLinkJoinValue, nullptr);
    qn::Value m(1.0);
    qn::CallMethod(method, nullptr, nullptr, m, m, 2.0);
    EXPECT_EQ(RealOf(m), 3);

    Kit_UnlinkAll();
    EXPECT_FALSE(joinValue.WritesResult());
}

// The plain form bears the same mark: its body writes a result of its own, which reaches the
// caller's only when the body is done. So s = f(s) sees the old s after the body wrote its result,
// a way out without a value leaves s undefined, and a failure leaves s as it was and releases what
// the body had written; other callers see the same.
TEST_F(KitLink, APlainFormFunctionWritesTheCallersResultOnlyWhenItsBodyIsDone) {
    Script_Add("qnl_Script_kitLinkWritesFirst");
    Link({});
    qn::ScriptLink writesFirst{"qnl_Script_kitLinkWritesFirst"};
    EXPECT_TRUE(writesFirst.WritesResult());
    Profiler_Init(nullptr, 0, ProfilerGameInfo{}, false);
    for (const bool profiled : {false, true}) {
        Profiler_SetEnabled(profiled);
        Profiler_StartFrame();
        ASSERT_EQ(Profiler_FrameActive(), profiled);
        qn::Value s(2.0);
        qn::CallScript(writesFirst, nullptr, nullptr, s, s);
        EXPECT_EQ(RealOf(s), 102) << "profiled: " << profiled;
        qn::Value into;
        qn::CallScript(writesFirst, nullptr, nullptr, into, s);  // not an argument
        EXPECT_EQ(RealOf(into), 202);
        qn::CallScript(writesFirst, nullptr, nullptr, s, s, qn::Value::String("none"));
        EXPECT_EQ(s.Kind(), uint32_t(VALUE_UNDEFINED)) << "profiled: " << profiled;

        ExpectAFailureLeavesTheResult(
            [&](qn::Value& r) { qn::CallScript(writesFirst, nullptr, nullptr, r, r, qn::Value::String("fail")); },
            profiled);
        Profiler_EndFrame();
    }
    Profiler_Free();

    qn::Value method = qn::MethodValue(qnl_Script_kitLinkWritesFirst, nullptr);
    qn::Value m(1.0);
    qn::CallMethod(method, nullptr, nullptr, m, m);
    EXPECT_EQ(RealOf(m), 101);
    Kit_UnlinkAll();
}

// The loader treats every name that begins "qnl_Script" as a script, underscore or not; the linker
// must bind such an entry by the same rule, or the entry runs nothing (or the wrong convention).
TEST_F(KitLink, CodeEntriesAndTheLinkerTellScriptsFromEventsByOneRule) {
    qn::CompiledFunction scriptWithoutUnderscore{"qnl_ScriptkitLinkHalf", qnl_Script_kitLinkHalf};
    qn::CompiledFunction eventNamedAsScript{"qnl_ScriptkitLinkThing", qnl_Object_kitLinkThing_Step_0};
    Link({"qnl_ScriptkitLinkHalf", "qnl_ScriptkitLinkThing"});
    for (int32_t i = 0; i < 2; ++i) Code_AddEntry(i, false);

    ASSERT_TRUE(Code_GetEntry(0)->IsScript());
    EXPECT_FALSE(LinkProblem("qnl_ScriptkitLinkHalf"));
    EXPECT_EQ(Code_GetEntry(0)->m_compiledRow->function.script, qnl_Script_kitLinkHalf);
    // It runs, and as a script: the argument count it reads is the entry's 0.
    qn::Value result;
    Code_Execute(nullptr, nullptr, Code_GetEntry(0), result.Ptr());
    EXPECT_EQ(RealOf(result), -1);

    // An event function under a script's name is refused, never called as a script.
    ASSERT_TRUE(Code_GetEntry(1)->IsScript());
    EXPECT_TRUE(LinkProblem("code entry \"qnl_ScriptkitLinkThing\" runs as a script but its function is an event "
                            "function"));
    EXPECT_EQ(Code_GetEntry(1)->m_compiledRow->function.script, nullptr);
    Code_FreeEntries();
}

}  // namespace kit_link_test
