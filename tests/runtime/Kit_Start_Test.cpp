// The runtime started and ended through the kit alone, with a constructor written by the
// definition macros (its name written once) and the collector running between constructions.
//
//   function startCounter() constructor {
//       static made = 0;
//       static tags = [];
//       made += 1;
//       id = made;
//   }
//
// And a script that keeps the link to its own statics in a function-local static, made by its
// first call while its game runs, so the link outlives that game:
//
//   function startOwnLink() { static seen = true; return seen; }
#include "runner/runtime/kit/Script_Kit.h"

namespace kit_start_test {

QN_SCRIPT(startCounter);
QN_VARIABLE(start_made);
QN_VARIABLE(start_tags);
QN_VARIABLE(start_id);

QN_CONSTRUCTOR_FUNCTION(startCounter) {
    qn::Frame frame(__func__, self);
    qn::Constructor ctor(self, script_startCounter);
    if (ctor.FirstRun()) {
        frame.Line(2);
        ctor.SetStatic(var_start_made, qn::Value(0.0));
        frame.Line(3);
        ctor.SetStatic(var_start_tags, qn::NewArray(self, other));
    }
    frame.Line(4);
    ctor.SetStatic(var_start_made, qn::Add(ctor.GetStatic(var_start_made), qn::Value(1.0)));
    frame.Line(5);
    qn::SetMember(self, var_start_id, ctor.GetStatic(var_start_made));
    return result;
}

// The script file's top-level code makes the constructor global; an object's step counts its runs.
QN_GLOBAL(startCounter);
QN_GLOBAL(start_kept);

QN_GLOBAL_SCRIPT_FUNCTION(scrStart) {
    qn::Frame frame(__func__, self);
    frame.Line(1);
    qn::DefineGlobalFunction(global_startCounter, qnl_Script_startCounter);
    return result;
}

int g_stepRuns = 0;

// The script's own link, once made; true when its statics are there.
const qn::ScriptLink* g_ownLink = nullptr;

QN_SCRIPT_FUNCTION(startOwnLink) {
    qn::Frame frame(__func__, self);
    static qn::ScriptLink own(__func__);
    g_ownLink = &own;
    return qn::Return(result, qn::Value::Bool(qn::StaticsOf(own) != nullptr));
}

QN_EVENT_FUNCTION(objStart_Step_0) {
    qn::Frame frame(__func__, self);
    ++g_stepRuns;
}

}  // namespace kit_start_test

// ---- the tests ----

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/runtime/objects/Object_Slots.h"
#include "tests/runtime/Script_Object_TestSupport.h"

namespace kit_start_test {

namespace {

class KitStart : public ObjectFixture {
protected:
    void SetUp() override {
        ObjectFixture::SetUp();
        Function_FreeTable();
        CollectedReports().clear();
        ErrorDialog_SetHandler(CollectReport);
    }
    void TearDown() override {
        qn::End();
        ErrorDialog_SetHandler(nullptr);
        Exception_ResetForTest();
        Function_FreeTable();
        ObjectFixture::TearDown();
    }

    static int32_t StartCounterOnly() {
        qn::StartOptions options;
        options.codeEntries = {"qnl_Script_startCounter"};
        return qn::Start(options);
    }

    static double Real(const RValue& v) { return RValue_Kind(&v) == VALUE_REAL ? v.val : -12345; }

    // The last link's problems that name the text.
    static std::vector<std::string> LinkProblemsNaming(const std::string& text) {
        std::vector<std::string> found;
        for (int32_t i = 0; i < Kit_LinkProblemCount(); ++i)
            if (std::string(Kit_LinkProblem(i)).find(text) != std::string::npos) found.emplace_back(Kit_LinkProblem(i));
        return found;
    }

    // A full collection, as the frame body's step makes one when asked, with the thread's batch
    // handed back.
    static void Collect() {
        GC_Collect(GC_OLDEST_GENERATION);
        GC_ProcessDeferred();
    }
};

}  // namespace

TEST_F(KitStart, AConstructorWithStaticsSurvivesCollectionsBetweenItsCalls) {
    // Other files of this test program name things this one does not register: only ours must link.
    const int32_t problems = StartCounterOnly();
    for (int32_t i = 0; i < problems; ++i) EXPECT_EQ(std::string(Kit_LinkProblem(i)).find("startCounter"), std::string::npos);
    ASSERT_TRUE(qn::IsStarted());
    ZKObjectBase* statics = qn::StaticsOf(script_startCounter);
    ASSERT_NE(statics, nullptr);
    ZKObjectBase* literalPrototype = qn::ObjectOf(qn::NewStruct())->m_prototype;
    ASSERT_NE(literalPrototype, nullptr);

    for (int32_t i = 1; i <= 3; ++i) {
        qn::Value counter;
        qn::New(script_startCounter, nullptr, nullptr, counter);
        ZKObjectBase* made = qn::ObjectOf(counter);
        ASSERT_NE(made, nullptr);
        // A freed statics struct would come back from the free list as the new struct.
        EXPECT_NE(made, statics);
        EXPECT_EQ(made->m_prototype, statics);
        EXPECT_EQ(Real(qn::Member(counter, var_start_id)), i);
        EXPECT_EQ(qn::Member(counter, var_start_tags).Kind(), VALUE_ARRAY);
        // Garbage for the collection to find, so it is known to have run.
        for (int32_t k = 0; k < 10; ++k) qn::NewStruct();
        counter.Clear();
        Collect();
        EXPECT_GT(GC_GetStats().objectsCollected, 0) << "construction " << i;
        // Still in the object table (a collection may have moved it to another slot).
        EXPECT_EQ(ObjectSlots_Get(statics->m_slot), statics) << "construction " << i;
        EXPECT_EQ(ObjectSlots_Get(literalPrototype->m_slot), literalPrototype) << "construction " << i;
    }
    EXPECT_EQ(qn::ObjectOf(qn::NewStruct())->m_prototype, literalPrototype);
    EXPECT_TRUE(CollectedReports().empty()) << CollectedReports().front();
}

TEST_F(KitStart, EndLetsGoAndStartingAgainIsANewGame) {
    StartCounterOnly();
    qn::Value first;
    qn::New(script_startCounter, nullptr, nullptr, first);
    EXPECT_EQ(Real(qn::Member(first, var_start_id)), 1);
    first.Clear();

    qn::End();
    EXPECT_FALSE(qn::IsStarted());
    EXPECT_FALSE(Kit_IsLinked());
    EXPECT_EQ(GC_GetGlobalStruct(), nullptr);
    EXPECT_EQ(ObjectContainer_Get(), nullptr);
    EXPECT_EQ(Script_GetCount(), 0);
    EXPECT_EQ(Code_EntryCount(), 0);
    qn::End();  // a second end does nothing

    // The statics are made afresh: the count starts over.
    StartCounterOnly();
    qn::Value again;
    qn::New(script_startCounter, nullptr, nullptr, again);
    EXPECT_EQ(Real(qn::Member(again, var_start_id)), 1);
}

TEST_F(KitStart, EndFreesWhatTheGameStillHeld) {
    const int32_t liveBefore = ObjectSlots_LiveCount();
    for (int32_t game = 1; game <= 3; ++game) {
        StartCounterOnly();
        // global.start_kept = [{n: 0}, ..., {n: 99}], reachable up to the end.
        qn::Value kept = qn::NewArray(nullptr, nullptr);
        for (int32_t i = 0; i < 100; ++i) qn::SetElement(kept, i, qn::NewStruct({{var_start_id, i}}), nullptr);
        qn::SetGlobal(global_start_kept, kept);
        kept.Clear();
        Collect();
        ASSERT_GE(ObjectSlots_LiveCount(), liveBefore + 102) << "game " << game;
        qn::End();
        // Neither the objects nor their table slots outlive the game, however many games ran.
        EXPECT_EQ(ObjectSlots_LiveCount(), liveBefore) << "game " << game;
    }
}

TEST_F(KitStart, TheDataFileTablesComeFromTheRegisteredFunctions) {
    qn::Start();
    // The constructor's registration makes its script a constructor, and its code entry runs it.
    const int32_t position = Script_FindByName("qnl_Script_startCounter");
    ASSERT_GE(position, 0);
    const CScript* script = Script_GetData(position);
    EXPECT_TRUE(Script_IsConstructor(script));
    ASSERT_NE(script->code, nullptr);
    EXPECT_STREQ(script->code->m_name, "qnl_Script_startCounter");
    EXPECT_TRUE(script->code->IsScript());
    EXPECT_EQ(script_startCounter.Function(), qnl_Script_startCounter);
    // The frame took the compiled name from the definition.
    qn::Value result;
    try {
        qn::TryGuard guard;
        qn::CallScript(script_startCounter, nullptr, nullptr, result);  // no self: the constructor cannot run
    } catch (const ScriptException& e) {
        EXPECT_EQ(e.Script(), "qnl_Script_startCounter");
    }
}

TEST_F(KitStart, EveryKindOfDefinitionRunsThroughItsCodeEntry) {
    qn::StartOptions options;
    options.codeEntries = {"qnl_GlobalScript_scrStart", "qnl_Script_startCounter", "qnl_Object_objStart_Step_0"};
    qn::Start(options);
    // Start ran the file's top-level code: the global is the constructor, unbound.
    qn::Value counter;
    qn::New(qn::Global(global_startCounter), nullptr, nullptr, counter);
    EXPECT_EQ(Real(qn::Member(counter, var_start_id)), 1);
    CScriptRef* method = Method_FromValue(qn::Global(global_startCounter).Ptr());
    ASSERT_NE(method, nullptr);
    EXPECT_NE(method->m_flags & OBJECT_FLAG_CONSTRUCTOR, 0);

    CCode* step = Code_GetEntry(2);
    ASSERT_NE(step, nullptr);
    EXPECT_FALSE(step->IsScript());
    g_stepRuns = 0;
    Code_Execute(nullptr, nullptr, step, nullptr);
    EXPECT_EQ(g_stepRuns, 1);
    EXPECT_TRUE(CollectedReports().empty()) << CollectedReports().front();
}

// A link one game's code made and kept is no problem of a later game whose data file lacks its
// script: that game reports nothing about it and does not find it bound. A link that game's own
// code gives the same name is still reported, whether it stood before the game started or was
// made while it runs; and the first game started again finds its kept link bound once more.
TEST_F(KitStart, ALinkAnEndedGameKeptIsNoProblemOfTheNextGameButTheNextGamesOwnNamesAre) {
    const char* const missing = "Link: no script \"qnl_Script_startOwnLink\": the data file has none of that name (a "
                                "manifest names its scripts on script lines)";
    qn::StartOptions owner, other;
    owner.codeEntries = {"qnl_Script_startOwnLink"};
    other.codeEntries = {"qnl_Script_startCounter"};
    const auto ownScriptId = [] { return FUNCTION_ID_SCRIPT_BASE + Script_FindByName("qnl_Script_startOwnLink"); };

    qn::Start(owner);
    qn::Value seen;
    qnl_Script_startOwnLink(nullptr, nullptr, seen.Ptr(), 0, nullptr);
    EXPECT_TRUE(qn::Truth(seen));
    ASSERT_NE(g_ownLink, nullptr);
    EXPECT_EQ(g_ownLink->Id(), ownScriptId());
    qn::End();
    EXPECT_EQ(g_ownLink->Id(), -1);

    testing::internal::CaptureStdout();
    qn::Start(other);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.find("startOwnLink"), std::string::npos) << printed;
    EXPECT_TRUE(LinkProblemsNaming("startOwnLink").empty());
    EXPECT_EQ(g_ownLink->Id(), -1);
    EXPECT_EQ(g_ownLink->Function(), nullptr);
    qn::End();

    {
        const qn::ScriptLink standing{"qnl_Script_startOwnLink"};
        testing::internal::CaptureStdout();
        qn::Start(other);
        printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(LinkProblemsNaming("startOwnLink"), std::vector<std::string>{missing});
        EXPECT_NE(printed.find(std::string(missing) + "\n"), std::string::npos) << printed;
        EXPECT_EQ(printed.find(missing), printed.rfind(missing)) << "reported for both links:\n" << printed;

        testing::internal::CaptureStdout();
        const qn::ScriptLink madeWhileRunning{"qnl_Script_startOwnLink"};
        printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed, std::string(missing) + "\n");
        EXPECT_EQ(madeWhileRunning.Id(), -1);
    }
    qn::End();

    qn::Start(owner);
    EXPECT_EQ(g_ownLink->Id(), ownScriptId());
    EXPECT_EQ(g_ownLink->Function(), qnl_Script_startOwnLink);
    EXPECT_TRUE(LinkProblemsNaming("startOwnLink").empty());
    seen.Clear();
    qnl_Script_startOwnLink(nullptr, nullptr, seen.Ptr(), 0, nullptr);
    EXPECT_TRUE(qn::Truth(seen));
    EXPECT_TRUE(CollectedReports().empty()) << CollectedReports().front();
}

}  // namespace kit_start_test
