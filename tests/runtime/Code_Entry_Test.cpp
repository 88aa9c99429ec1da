/*
 * Runs code entries, the objects that wrap one compiled function each, from creation through
 * execution to release. The fixture builds a four-row table of fake functions, registers it and
 * loads the link tables before each test; the tests then add entries by row number and execute
 * them. The fake functions append what they were given to the shared log g_calls, so a test learns
 * from the log which function ran, with which signature and for which objects. Later tests cover
 * constants, static structs, instruction sizes and the way a thrown value leaves an entry.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "tests/runtime/Object_TestSupport.h"
#include "tests/runtime/RValue_TestSupport.h"

namespace code_entry_test {

namespace {

// What the compiled functions saw.
struct Call {
    // Says which of the two signatures was used: "script" or "event".
    std::string convention;
    ZKObjectBase* self;
    ZKObjectBase* other;
    // The event signature has no argument count, so event calls are logged with -1 to tell them
    // from a script call with 0 arguments.
    int32_t argc;
};
std::vector<Call> g_calls;

RValue* ScriptFunction(ZKObjectBase* self, ZKObjectBase* other, RValue* result, int32_t argc, RValue** args) {
    g_calls.push_back({"script", self, other, argc});
    EXPECT_EQ(args, nullptr);
    // The slot may already hold a value, so it is released before 17 is written over it. The
    // pointer is used without a null check.
    RValue_Free(result);
    *result = RValue_MakeReal(17);
    return result;
}

void EventFunction(ZKObjectBase* self, ZKObjectBase* other) { g_calls.push_back({"event", self, other, -1}); }

// throw 42; with no try block around it.
void ThrowingEvent(ZKObjectBase*, ZKObjectBase*) { qn::Throw(RValue_MakeReal(42)); }

// Gives each test the same rows and an empty log. Rows 0 and 2 hold a function with the script
// signature, rows 1 and 3 one with the event signature.
class CodeEntry : public ObjectFixture {
protected:
    void SetUp() override {
        ObjectFixture::SetUp();
        g_calls.clear();
        m_rows[0].name = "qnl_GlobalScript_scrCar";
        m_rows[0].function.script = ScriptFunction;
        m_rows[1].name = "qnl_Object_objCarPlayer_Step_0";
        m_rows[1].function.event = EventFunction;
        m_rows[2].name = "qnl_Script_scrLap";
        m_rows[2].function.script = ScriptFunction;
        // This name shares its first letters with the script prefix "qnl_Script_" but departs from
        // it at the fifth letter of the word, so a comparison that stops too early would call an
        // event function as a script.
        m_rows[3].name = "qnl_Scrap_notAScript";
        m_rows[3].function.event = EventFunction;
        // The tables must be registered before the link tables are loaded, because loading works
        // on the registered ones.
        Code_SetCompiledTables(&m_tables);
        Code_LoadLinkTables();
    }

    void TearDown() override {
        // Entries go first, then the link tables, then the registration. The registered pointer
        // leads to a member of this fixture and must not outlive it. The settings are put back
        // because tests here change oldExec and noErrors.
        Code_FreeEntries();
        Code_FreeLinkTables();
        Code_SetCompiledTables(nullptr);
        Runtime_Settings() = RuntimeSettings();
        ObjectFixture::TearDown();
    }

    CompiledCodeRow m_rows[4] = {};
    // Points at m_rows instead of copying it, so a test can change a row before it adds an entry
    // for it.
    CompiledCodeTables m_tables{nullptr, 0, nullptr, m_rows, 4};
};

TEST_F(CodeEntry, TheNameChoosesTheCallingConvention) {
    ZKObjectBase* self = NewStruct();
    ZKObjectBase* other = NewStruct();
    struct Case {
        int32_t row;
        const char* convention;
    } cases[] = {{0, "script"}, {1, "event"}, {2, "script"}, {3, "event"}};
    for (const Case& c : cases) {
        // The log is emptied on each pass, so the size check below sees this case alone.
        g_calls.clear();
        CCode* code = Code_GetEntry(Code_AddEntry(c.row, false));
        ASSERT_NE(code, nullptr);
        EXPECT_STREQ(code->m_name, m_rows[c.row].name);
        HeldValue result;
        EXPECT_TRUE(Code_Execute(self, other, code, &result.value));
        ASSERT_EQ(g_calls.size(), 1u) << c.row;
        EXPECT_EQ(g_calls[0].convention, c.convention) << m_rows[c.row].name;
        EXPECT_EQ(g_calls[0].self, self);
        EXPECT_EQ(g_calls[0].other, other);
        // Only script functions get an argument count and fill the result; for an event the log
        // holds -1 and the result is not looked at.
        if (code->IsScript()) {
            EXPECT_EQ(g_calls[0].argc, 0);
            EXPECT_EQ(result.value.val, 17);
        }
    }
    // Code that gives nothing may pass no result.
    EXPECT_TRUE(Code_ExecuteReportingError(self, other, Code_GetEntry(0), nullptr));
    EXPECT_TRUE(Code_ExecuteOrErrorString(self, other, Code_GetEntry(1), nullptr));
    // The last pass of the loop left one call in the log and the two calls above add one each.
    // Entry 0 is a script that writes through its result pointer, so passing null works only
    // because execution provides a slot of its own.
    EXPECT_EQ(g_calls.size(), 3u);
}

TEST_F(CodeEntry, TableSlotsAndTheGlobalList) {
    // The return value is the slot, counted from 0, not the row. The top bit is not part of the
    // row number: 0x80000001 is stored as index 1.
    EXPECT_EQ(Code_AddEntry(int32_t(0x80000001u), true), 0);
    // A row of -1 still uses up slot 1, though a lookup of that slot gives null. Later entries
    // therefore keep the numbers they would have had.
    EXPECT_EQ(Code_AddEntry(-1, false), 1);
    EXPECT_EQ(Code_AddEntry(9, false), 2);  // no such row: an entry without a name
    EXPECT_EQ(Code_EntryCount(), 3);

    CCode* flagged = Code_GetEntry(0);
    ASSERT_NE(flagged, nullptr);
    EXPECT_EQ(flagged->m_index, 1);
    EXPECT_EQ(flagged->m_kind, CODE_KIND_CODE_ALT);
    EXPECT_EQ(Code_GetEntry(1), nullptr);
    EXPECT_EQ(Code_GetEntry(2)->m_name, nullptr);
    // With no row there is no function to call, and execution still answers true.
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, Code_GetEntry(2), nullptr));
    EXPECT_EQ(Code_GetEntry(3), nullptr);
    EXPECT_EQ(Code_GetEntry(-1), nullptr);

    // More entries than the compiled code has rows grow the table.
    for (int i = 0; i < 10; ++i) Code_AddEntry(i % 4, false);
    // Three earlier slots plus ten make 13. Slot 12 came from the pass with i = 9, hence row 9 % 4
    // = 1.
    EXPECT_EQ(Code_EntryCount(), 13);
    EXPECT_EQ(Code_GetEntry(12)->m_name, m_rows[9 % 4].name);

    const int32_t listed = Code_ListCount();
    {
        // An entry built outside the table joins the front of the global list in its constructor
        // and leaves it in its destructor.
        CCode loose(0, false);
        EXPECT_EQ(Code_FirstEntry(), &loose);
        EXPECT_EQ(Code_ListCount(), listed + 1);
    }
    EXPECT_EQ(Code_ListCount(), listed);
    Code_FreeEntries();
    EXPECT_EQ(Code_EntryCount(), 0);
    EXPECT_EQ(Code_FirstEntry(), nullptr);
    EXPECT_EQ(Code_ListCount(), 0);
}

TEST_F(CodeEntry, ConstantEntriesYieldTheirValue) {
    CCode* code = Code_GetEntry(Code_AddEntry(0, false));
    // The entry was made from row 0, whose function would log a call and answer 17. The empty log
    // shows that the kind is looked at before the function.
    code->m_kind = CODE_KIND_CONSTANT;
    HeldValue text(MakeString("lap"));
    RValue_Assign(&code->m_constant, &text.value);
    HeldValue result;
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, code, &result.value));
    EXPECT_EQ(StringText(result.value), "lap");
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(CodeEntry, OldExecRunsNothingAndRunningClearsTheSuppressedError) {
    CCode* code = Code_GetEntry(Code_AddEntry(1, false));
    // Suppression makes the report set a flag instead of being shown, and the flag outlives the
    // suppression.
    Error_SetSuppressed(true);
    Error_Report("earlier");
    Error_SetSuppressed(false);
    ASSERT_TRUE(Error_SuppressedErrorOccurred());
    // With oldExec set, execution answers true before it touches anything: no call is logged and
    // the flag stays. The normal run below clears the flag, so a stale error is not taken for one
    // of the entry's own.
    Runtime_Settings().oldExec = true;
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, code, nullptr));
    EXPECT_TRUE(g_calls.empty());
    EXPECT_TRUE(Error_SuppressedErrorOccurred());
    Runtime_Settings().oldExec = false;
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, code, nullptr));
    EXPECT_EQ(g_calls.size(), 1u);
    EXPECT_FALSE(Error_SuppressedErrorOccurred());
}

TEST_F(CodeEntry, StaticStructIsMadeOnceWithItsShape) {
    CCode* code = Code_GetEntry(Code_AddEntry(0, false));
    ZKObjectBase* statics = code->GetStaticStruct();
    ASSERT_NE(statics, nullptr);
    // The first request creates the struct and later ones return the same pointer, whereas
    // Code_CreateStaticStruct below makes a new one.
    EXPECT_EQ(code->GetStaticStruct(), statics);
    EXPECT_STREQ(statics->m_className, "[[Method]]");
    EXPECT_EQ(statics->m_prototype, nullptr);
    EXPECT_TRUE(statics->CanAddMembers());
    EXPECT_TRUE(statics->HasVariable("toString"));
    EXPECT_NE(Code_CreateStaticStruct(), statics);
}

TEST_F(CodeEntry, InstructionSizeByOperandType) {
    struct Case {
        // Bits 16 to 19 choose the size, and only when 0x40000000 is set: 0 and 3 give 8 bytes, 1,
        // 2 and 4 to 7 give 4, while 8 and 15 give 0. So 0x40030000 is 8 but 0x00030000 is 0, and
        // 0xC5020000 is 4 because it contains that bit.
        uint32_t word;
        int32_t size;
    } cases[] = {
        {0x40000000, 8}, {0x40030000, 8}, {0x40010000, 4}, {0x40020000, 4}, {0x40040000, 4}, {0x40050000, 4},
        {0x40060000, 4}, {0x40070000, 4}, {0x40080000, 0}, {0x400F0000, 0}, {0x00000000, 0}, {0x00030000, 0},
        {0xC5020000, 4},
    };
    for (const Case& c : cases) EXPECT_EQ(Code_InstructionSize(c.word), c.size) << std::hex << c.word;
    Code_ShutdownStub();
}

}  // namespace

// A value thrown with no try block around reaches the unhandled-exception path and its exit code,
// as the runtime's own errors do, instead of escaping as a C++ exception (an abort); the game then
// ends through the runner's shut-down and Code_Execute returns.
TEST_F(CodeEntry, AnUncaughtThrowEndsTheGameThroughTheUnhandledPath) {
    m_rows[3].function.event = ThrowingEvent;
    CCode* code = Code_GetEntry(Code_AddEntry(3, false));
    // Static, so the lambda below can write it without a capture.
    static int32_t exitCode = -1;
    Runtime_Hooks().setExitCode = [](int32_t c) { exitCode = c; };
    Runtime_Settings().noErrors = true;
    ExpectError("42");
    testing::internal::CaptureStdout();
    Code_Execute(nullptr, nullptr, code, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR!!! :: 42\n\n");
    EXPECT_EQ(exitCode, 1);

    // The first exception has already decided how the game ends, so a second is ignored until this
    // reset. The reset also drops the handler, which is why the handler is installed after it.
    Error_ResetForNewGame();
    // The handler's answer becomes the exit code: 42 / 6 = 7.
    Script_SetUnhandledExceptionHandler([](const ScriptException& e) { return RValue_ToInt32(&e.Value()) / 6; });
    Code_Execute(nullptr, nullptr, code, nullptr);
    EXPECT_EQ(exitCode, 7);
    Runtime_ResetHooks();
    Runtime_Settings() = RuntimeSettings();
    Error_ResetForNewGame();

    // Inside a try block the entry's exception goes on to that block.
    bool caught = false;
    try {
        // The guard marks a surrounding try block. With it the entry lets the exception through
        // instead of ending the game.
        qn::TryGuard guard;
        Code_Execute(nullptr, nullptr, code, nullptr);
    } catch (const ScriptException& e) {
        caught = RValue_ToInt32(&e.Value()) == 42;
    }
    EXPECT_TRUE(caught);
}

}  // namespace code_entry_test
