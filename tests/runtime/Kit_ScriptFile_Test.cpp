// A script file written with the kit exactly as the game's script files are: "scrKitVec" holds the
// constructor Vec and the function Foo, and its top-level code makes both global.
//
//   function Vec(x, y) constructor {
//       static made = kit_count_statics();
//       xx = x;
//       yy = y;
//   }
//   function Foo(a, b) {
//       var s = new Vec(a, b);
//       return s.xx + b;
//   }
#include "runner/runtime/kit/Script_Kit.h"

namespace kit_scriptfile_test {

QN_BUILTIN(kit_count_statics);
QN_SCRIPT(Vec);
QN_VARIABLE(xx);
QN_VARIABLE(yy);
QN_VARIABLE(made);
QN_GLOBAL(Vec);
QN_GLOBAL(Foo);

QN_CONSTRUCTOR_FUNCTION(Vec) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    qn::Constructor ctor(self, script_Vec);
    if (ctor.FirstRun()) {
        frame.Line(2);
        qn::Value made;
        qn::Call(builtin_kit_count_statics, self, other, made);
        ctor.SetStatic(var_made, made);
    }
    frame.Line(3);
    qn::SetMember(self, var_xx, arg[0]);
    frame.Line(4);
    qn::SetMember(self, var_yy, arg[1]);
    return result;
}

QN_SCRIPT_FUNCTION(Foo) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(8);
    qn::Value s;
    qn::New(script_Vec, self, other, s, arg[0], arg[1]);
    frame.Line(9);
    return qn::Return(result, qn::Add(qn::Member(s, var_xx), arg[1]));
}

QN_GLOBAL_SCRIPT_FUNCTION(scrKitVec) {
    qn::Frame frame(__func__, self);
    frame.Line(1);
    qn::DefineGlobalFunction(global_Vec, qnl_Script_Vec);
    frame.Line(7);
    qn::DefineGlobalFunction(global_Foo, qnl_Script_Foo);
    return result;
}

}  // namespace kit_scriptfile_test

// ---- the tests ----

#include <gtest/gtest.h>

#include <cstdio>

#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/script_objects/Function_Exception.h"
#include "tests/runtime/Kit_TestSupport.h"

namespace kit_scriptfile_test {

QN_BUILTIN(instanceof);

namespace {

int g_staticsRuns = 0;

void CountStatics(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t, RValue*) {
    ++g_staticsRuns;
    *result = RValue_MakeReal(g_staticsRuns);
}

class KitScriptFile : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        Exception_RegisterBuiltins();
        // The library registers the script's instanceof among its type tests.
        Function_Add("instanceof", F_InstanceOf, 1);
        Function_Add("kit_count_statics", CountStatics, 0);
        g_staticsRuns = 0;
        LoadCode();
    }
    void TearDown() override {
        qn::End();
        KitTest::TearDown();
    }

    // What loading does: the data file's scripts and code entries, linked. The top-level code runs
    // when a test says so.
    static void LoadCode() {
        qn::StartOptions options;
        options.codeEntries = {"qnl_GlobalScript_scrKitVec", "qnl_Script_Vec", "qnl_Script_Foo"};
        options.runGlobalScripts = false;
        qn::Start(options);
    }

    // What start-up does with a script file's top-level code: runs its code entry.
    static void RunGlobalScript() {
        qn::Value ignored;
        Code_Execute(nullptr, nullptr, Code_GetEntry(0), ignored.Ptr());
    }

    static qn::Value CallFoo(double a, double b) {
        qn::Value result;
        qn::CallMethod(qn::Global(global_Foo), nullptr, nullptr, result, a, b);
        return result;
    }
};

}  // namespace

TEST_F(KitScriptFile, CodeEntriesRunTheRegisteredFunctions) {
    ASSERT_EQ(Code_EntryCount(), 3);
    EXPECT_STREQ(Code_GetEntry(0)->m_name, "qnl_GlobalScript_scrKitVec");
    EXPECT_TRUE(Code_GetEntry(0)->IsScript());
    EXPECT_STREQ(Code_GetEntry(2)->m_name, "qnl_Script_Foo");
    EXPECT_EQ(Code_GetEntry(2)->m_compiledRow->function.script, qnl_Script_Foo);
    EXPECT_EQ(Variable_GlobalObject()->FindOwnSlot(global_Foo.Id()), nullptr);
    RunGlobalScript();
    EXPECT_NE(Method_FromValue(qn::Global(global_Foo).Ptr()), nullptr);
}

TEST_F(KitScriptFile, LinksWithoutProblems) {
    for (const char* name : {"Vec", "Foo", "scrKitVec", "kit_count_statics", "xx", "yy", "made"})
        EXPECT_FALSE(LinkProblem(name)) << name;
    EXPECT_TRUE(script_Vec.IsResolved());
    EXPECT_EQ(script_Vec.Function(), qnl_Script_Vec);
    EXPECT_TRUE(builtin_kit_count_statics.IsResolved());
}

TEST_F(KitScriptFile, FooOfThreeAndFourIsSeven) {
    RunGlobalScript();
    EXPECT_EQ(RealOf(CallFoo(3, 4)), 7);
    EXPECT_TRUE(CollectedReports().empty()) << CollectedReports().front();
}

TEST_F(KitScriptFile, TopLevelCodeBindsFooToTheGlobalScopeAndVecToNone) {
    RunGlobalScript();
    CScriptRef* foo = Method_FromValue(qn::Global(global_Foo).Ptr());
    CScriptRef* vec = Method_FromValue(qn::Global(global_Vec).Ptr());
    ASSERT_NE(foo, nullptr);
    ASSERT_NE(vec, nullptr);
    ASSERT_TRUE(foo->IsBound());
    EXPECT_EQ(foo->m_boundSelf.pObj, Variable_GlobalObject());
    EXPECT_FALSE(vec->IsBound());
    EXPECT_NE(vec->m_flags & OBJECT_FLAG_CONSTRUCTOR, 0);
}

TEST_F(KitScriptFile, TheStructIsAVecWithItsFields) {
    RunGlobalScript();
    qn::Value s;
    qn::New(script_Vec, nullptr, nullptr, s, 1.5, 2.5);
    ZKObjectBase* vec = qn::ObjectOf(s);
    ASSERT_NE(vec, nullptr);
    EXPECT_EQ(RealOf(qn::Member(s, var_xx)), 1.5);
    EXPECT_EQ(RealOf(qn::Member(s, var_yy)), 2.5);

    qn::Value kind;
    qn::Call(builtin_instanceof, nullptr, nullptr, kind, s);
    EXPECT_EQ(TextOf(kind), "Vec");
    // Constructed through the global variable as well.
    qn::Value t;
    qn::New(qn::Global(global_Vec), nullptr, nullptr, t, 0.0, 0.0);
    qn::Call(builtin_instanceof, nullptr, nullptr, kind, t);
    EXPECT_EQ(TextOf(kind), "Vec");
}

TEST_F(KitScriptFile, StaticsAreMadeOnTheFirstConstructionOnly) {
    RunGlobalScript();
    ZKObjectBase* statics = qn::StaticsOf(script_Vec);
    ASSERT_NE(statics, nullptr);
    EXPECT_EQ(CallFoo(3, 4).Get().val, 7);
    EXPECT_EQ(g_staticsRuns, 1);
    EXPECT_EQ(RealOf(qn::Member(statics, var_made)), 1);

    // A later change to a static stays: the second construction does not make them again.
    qn::SetMember(statics, var_made, qn::Value(42.0));
    qn::Value first, second;
    qn::New(script_Vec, nullptr, nullptr, first, 1.0, 2.0);
    qn::New(script_Vec, nullptr, nullptr, second, 5.0, 6.0);
    EXPECT_EQ(g_staticsRuns, 1);
    EXPECT_EQ(RealOf(qn::Member(first, var_made)), 42);
    // Every Vec reads its statics through its prototype.
    EXPECT_EQ(qn::ObjectOf(first)->m_prototype, statics);
    EXPECT_EQ(qn::ObjectOf(second)->m_prototype, statics);
    EXPECT_EQ(RealOf(qn::Member(second, var_xx)), 5);
}

TEST_F(KitScriptFile, LinkingAgainStartsTheStaticsOver) {
    RunGlobalScript();
    CallFoo(1, 2);
    EXPECT_EQ(g_staticsRuns, 1);
    // A new game: the data file is read again and its statics are new.
    LoadCode();
    RunGlobalScript();
    EXPECT_EQ(RealOf(CallFoo(1, 2)), 3);
    EXPECT_EQ(g_staticsRuns, 2);
}

TEST_F(KitScriptFile, AnErrorInsideFooNamesItsFrameAndLine) {
    RunGlobalScript();
    // Foo("a", 4): "a" + 4 is refused by the value operators while Foo's frame is open.
    qn::Value result;
    std::string script;
    int32_t line = -1;
    try {
        qn::TryGuard guard;
        qn::CallMethod(qn::Global(global_Foo), nullptr, nullptr, result, qn::Value::String("a"), 4.0);
    } catch (const ScriptException& e) {
        script = e.Script();
        line = e.Line();
    }
    EXPECT_EQ(script, "qnl_Script_Foo");
    EXPECT_EQ(line, 9);
    EXPECT_EQ(StackTrace_Head(), nullptr);
}

TEST_F(KitScriptFile, AShownErrorNamesTheScriptAndLineAndObjectsByName) {
    RunGlobalScript();
    // Foo("a", 4) outside any try block and outside any event: the text says where in the script.
    ExpectError("unable to add a number to string");
    ExpectError("Unable to get variable zz from object Vec\n");
    qn::Value result;
    qn::CallMethod(qn::Global(global_Foo), nullptr, nullptr, result, qn::Value::String("a"), 4.0);
    ASSERT_NE(Error_LastText(), nullptr);
    const std::string shown = Error_LastText();
    EXPECT_NE(shown.find("\n at qnl_Script_Foo (line 9)\n"), std::string::npos) << shown;

    // A member a Vec lacks: the report names the variable and the struct's constructor, not its
    // address.
    Error_ResetForTest();
    qn::Value vec;
    qn::New(script_Vec, nullptr, nullptr, vec, 1.0, 2.0);
    QN_VARIABLE(zz);
    qn::Member(vec, var_zz);
    ASSERT_NE(Error_LastText(), nullptr);
    EXPECT_NE(std::string(Error_LastText()).find("Unable to get variable zz from object Vec\n"), std::string::npos)
        << Error_LastText();
}

}  // namespace kit_scriptfile_test
