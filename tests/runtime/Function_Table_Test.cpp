/*
 * Checks the table of built-in functions: rows are appended with a name, a handler and an argument
 * count, looked up by name and called by index. The small handlers near the top tell the tests
 * what they saw, either through their result or through the g_ globals, which are read once the
 * call is over. Scripts take part in the same name lookup, so some tests add script records as
 * well. The table can hold other rows before a test starts, so expected row numbers are mostly
 * derived from Function_Count or from what Add returned.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/code/Script_Main.h"
#include "runner/runtime/values/RefString.h"
#include "tests/runtime/ErrorCapture.h"

namespace function_table_test {

namespace {
// Every runtime suite shares the table: rows here have names no other suite uses, and the table
// is freed afterwards when it was empty before.
class FunctionTable : public ::testing::Test {
protected:
    // Has to be sampled before the test body adds rows: afterwards the count can't tell this
    // test's rows from another suite's.
    void SetUp() override { m_tableWasEmpty = Function_Count() == 0; }
    void TearDown() override {
        // Freed whatever the table held, since the script tests expect positions to start at 0.
        Script_FreeAll();
        if (m_tableWasEmpty) Function_FreeTable();
    }

    // Rows are appended at the end, so the new row's index is the count after adding, less one.
    static int32_t Add(const std::string& name, BuiltinHandler handler, int32_t argumentCount = -1) {
        Function_Add(name.c_str(), handler, argumentCount);
        return Function_Count() - 1;
    }

    // Builtin_CallByIndex takes an array of pointers, while handlers index one contiguous run of
    // values. The pointers refer into the caller's vector, which must not be resized during the
    // call. The argument count comes before the row index in the parameter list.
    static RValue* Call(RValue* result, int32_t index, std::vector<RValue>& arguments) {
        std::vector<RValue*> pointers;
        for (RValue& a : arguments) pointers.push_back(&a);
        return Builtin_CallByIndex(nullptr, nullptr, result, static_cast<int32_t>(pointers.size()), index,
                                   pointers.data());
    }

private:
    bool m_tableWasEmpty = false;
};

std::string g_seenName;
// Must be set before a call to Outer; -1 is no row.
int32_t g_innerRow = -1;
std::string g_nameAfterInner;

// Answers argument 0 times 2 plus the argument count, and notes the name it ran under.
void Doubler(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t argc, RValue* args) {
    // Copied into a string while the handler runs, because the current name changes back when the
    // call ends.
    g_seenName = Builtin_CurrentName();
    *result = RValue_MakeReal(args[0].val * 2 + argc);
}

// The report leaves the handler as a ScriptException, which Outer catches; without Outer it
// reaches ReportedBy in the test.
void Thrower(RValue*, ZKObjectBase*, ZKObjectBase*, int32_t, RValue*) { Error_Report("h6_thrower :: refused"); }

// Calls the row in g_innerRow with its own arguments, then notes the current name.
void Outer(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t argc, RValue* args) {
    std::vector<RValue*> pointers;
    for (int32_t i = 0; i < argc; ++i) pointers.push_back(&args[i]);
    // The inner call writes straight into Outer's own result, so the inner answer is what the test
    // sees, and -1 marks the path where the inner handler threw. The scope object sits inside the
    // try block, so unwinding has ended it before the catch body runs.
    try {
        ErrorTryScope scope;
        Builtin_CallByIndex(nullptr, nullptr, result, argc, g_innerRow, pointers.data());
    } catch (const ScriptException&) {
        *result = RValue_MakeReal(-1);
    }
    // Reached on both paths, so one line checks the restored name after a normal return and after
    // a throw.
    g_nameAfterInner = Builtin_CurrentName();
}

// Answers the sum of all arguments (non-reals count 1000).
void Summer(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t argc, RValue* args) {
    double sum = 0;
    // The 1000 makes an argument that isn't a real number visible in the total.
    for (int32_t i = 0; i < argc; ++i) sum += RValue_Kind(&args[i]) == VALUE_REAL ? args[i].val : 1000;
    *result = RValue_MakeReal(sum);
}

// Answers the length of the text of argument 0.
void TextLength(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t, RValue* args) {
    *result = RValue_MakeReal(static_cast<double>(std::string(args[0].pRefString->text).size()));
}

// Leaves the result alone, so a test sees what the call itself put there.
void Noop(RValue*, ZKObjectBase*, ZKObjectBase*, int32_t, RValue*) {}
void Other(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t, RValue*) { *result = RValue_MakeReal(7); }
}  // namespace

TEST_F(FunctionTable, SixHundredRowsGrowTheTableAndEachIsCalledByIndexUnderItsName) {
    const int32_t first = Function_Count();
    for (int i = 0; i < 600; ++i) Add("h6_row_" + std::to_string(i), Doubler, 1);
    ASSERT_EQ(Function_Count(), first + 600);

    for (int i = 0; i < 600; ++i) {
        const std::string name = "h6_row_" + std::to_string(i);
        // Neither a row nor the -1 of a failed lookup, so a stale value can't pass.
        int32_t id = -2;
        ASSERT_TRUE(Function_FindId(name.c_str(), &id));
        ASSERT_EQ(id, first + i);
        std::vector<RValue> arguments{RValue_MakeReal(i)};
        RValue result = RValue_MakeUndefined();
        EXPECT_EQ(Call(&result, id, arguments), &result);
        // All rows share one handler, so the argument tells the calls apart: row 5 gets 5 and
        // answers 5 * 2 + 1 = 11.
        EXPECT_EQ(result.val, 2.0 * i + 1) << name;
        EXPECT_EQ(g_seenName, name);
    }
    EXPECT_STREQ(Builtin_CurrentName(), "");
}

TEST_F(FunctionTable, NestedCallsRestoreTheCallersNameAlsoWhenTheInnerHandlerThrows) {
    const int32_t outer = Add("h6_outer", Outer);
    std::vector<RValue> arguments{RValue_MakeReal(4)};

    g_innerRow = Add("h6_inner", Doubler);
    RValue result = RValue_MakeUndefined();
    Call(&result, outer, arguments);
    EXPECT_EQ(g_seenName, "h6_inner");
    EXPECT_EQ(g_nameAfterInner, "h6_outer");
    // Doubler got Outer's single argument: 4 * 2 + 1 = 9.
    EXPECT_EQ(result.val, 9.0);

    g_innerRow = Add("h6_thrower", Thrower);
    Call(&result, outer, arguments);
    EXPECT_EQ(result.val, -1.0);
    EXPECT_EQ(g_nameAfterInner, "h6_outer");
    EXPECT_STREQ(Builtin_CurrentName(), "");

    // A throw out of the outermost call restores the empty name too.
    EXPECT_EQ(ReportedBy([&] { Call(&result, g_innerRow, arguments); }), "h6_thrower :: refused");
    EXPECT_STREQ(Builtin_CurrentName(), "");
}

TEST_F(FunctionTable, UnknownNullAndEmptyNamesAreNotFound) {
    for (const char* name : {"h6_never_registered", "", static_cast<const char*>(nullptr)}) {
        // Starts at 12 so that the -1 below proves a failed lookup writes its output.
        int32_t id = 12;
        EXPECT_FALSE(Function_FindId(name, &id));
        EXPECT_EQ(id, -1);
    }
}

TEST_F(FunctionTable, ScriptsShadowBuiltInsAndTheLastScriptOfANameWins) {
    const int32_t row = Add("h6_shadowed", Noop);
    int32_t id = -1;
    ASSERT_TRUE(Function_FindId("h6_shadowed", &id));
    EXPECT_EQ(id, row);

    // Takes position 0, which puts the two scripts named h6_shadowed at 1 and 2; the lookup must
    // answer 2, not 1 or the built-in row.
    Script_Add("h6_other_script");
    Script_Add("h6_shadowed");
    const int32_t last = Script_Add("h6_shadowed");
    ASSERT_TRUE(Function_FindId("h6_shadowed", &id));
    EXPECT_EQ(id, FUNCTION_ID_SCRIPT_BASE + last);
    ASSERT_TRUE(Function_FindId("h6_other_script", &id));
    EXPECT_EQ(id, FUNCTION_ID_SCRIPT_BASE);
    EXPECT_EQ(Script_GetData(last)->index, last);
    // The count is one past the last position, the nearest index that must give null.
    EXPECT_EQ(Script_GetData(Script_GetCount()), nullptr);
    EXPECT_EQ(Script_GetData(-1), nullptr);
}

// Names are found through an index beside the records: freeing the records must take it along,
// or a name would answer a position that a later script of another name now holds.
TEST_F(FunctionTable, FreedScriptsAreNotFoundByNameAndTheirPositionsGoToNewNames) {
    Script_Add("h6_first");
    Script_Add("h6_second");
    ASSERT_EQ(Script_FindByName("h6_second"), 1);
    Script_FreeAll();
    EXPECT_EQ(Script_FindByName("h6_first"), -1);
    EXPECT_EQ(Script_FindByName("h6_second"), -1);
    EXPECT_EQ(Script_Add("h6_third"), 0);
    EXPECT_EQ(Script_FindByName("h6_third"), 0);
    // Position 0 now belongs to h6_third, so a leftover entry for h6_first would answer 0 here.
    EXPECT_EQ(Script_FindByName("h6_first"), -1);
    EXPECT_EQ(Script_FindByName(nullptr), -1);
}

TEST_F(FunctionTable, TheFirstRowOfANameWinsAndReplaceHandlerChangesIt) {
    const int32_t first = Add("h6_twice", Noop, 2);
    const int32_t second = Add("h6_twice", Other, 3);
    int32_t id = -1;
    ASSERT_TRUE(Function_FindId("h6_twice", &id));
    EXPECT_EQ(id, first);
    // Lookup distinguishes upper and lower case.
    EXPECT_FALSE(Function_FindId("H6_TWICE", &id));

    Function_ReplaceHandler("h6_twice", Other);
    // A name without a row must be passed over quietly.
    Function_ReplaceHandler("h6_missing", Noop);
    BuiltinHandler handler = nullptr;
    int32_t argumentCount = 0;
    Function_GetRow(first, nullptr, &handler, &argumentCount);
    EXPECT_EQ(handler, &Other);
    // Still the 2 given to Add: replacing the handler keeps the row's argument count. The null
    // passed for the name shows that an output can be left out.
    EXPECT_EQ(argumentCount, 2);
    Function_GetRow(second, nullptr, &handler, nullptr);
    EXPECT_EQ(handler, &Other);
}

TEST_F(FunctionTable, GetRowLeavesItsOutputsAloneOutsideTheTable) {
    // One index just below the table and one just past its last row.
    for (int32_t index : {-1, Function_Count()}) {
        const char* name = "untouched";
        BuiltinHandler handler = &Noop;
        int32_t argumentCount = 99;
        Function_GetRow(index, &name, &handler, &argumentCount);
        EXPECT_STREQ(name, "untouched");
        EXPECT_EQ(handler, &Noop);
        EXPECT_EQ(argumentCount, 99);
    }
}

TEST_F(FunctionTable, NamesOf64CharactersOrMoreKeepTheirWholeText) {
    const std::string exact63 = "h6_" + std::string(60, 'a');
    const std::string long64 = "h6_" + std::string(61, 'a');
    // Also 64 characters, differing from long64 only in the last one, so a lookup that compared
    // just 63 would confuse the two.
    const std::string long64b = "h6_" + std::string(60, 'a') + "b";
    const std::string long100 = "h6_" + std::string(97, 'c');
    ASSERT_EQ(long64.size(), 64u);
    const int32_t rowExact = Add(exact63, Doubler);
    const int32_t row64 = Add(long64, Doubler);
    const int32_t row64b = Add(long64b, Doubler);
    const int32_t row100 = Add(long100, Doubler);

    // Holds a reference, so the strings above must outlive the list of cases.
    struct Case {
        const std::string& name;
        int32_t row;
    };
    for (const Case& c : {Case{exact63, rowExact}, Case{long64, row64}, Case{long64b, row64b}, Case{long100, row100}}) {
        int32_t id = -1;
        ASSERT_TRUE(Function_FindId(c.name.c_str(), &id)) << c.name;
        EXPECT_EQ(id, c.row);
        const char* name = nullptr;
        Function_GetRow(c.row, &name, nullptr, nullptr);
        EXPECT_EQ(std::string(name), c.name);
        std::vector<RValue> arguments{RValue_MakeReal(1)};
        RValue result = RValue_MakeUndefined();
        Call(&result, c.row, arguments);
        EXPECT_EQ(g_seenName, c.name);
    }
    // The shared first 63 characters alone name none of the long rows.
    int32_t id = -1;
    ASSERT_TRUE(Function_FindId(exact63.c_str(), &id));
    EXPECT_EQ(id, rowExact);
}

TEST_F(FunctionTable, AnIndexThatIsNoRowIsReportedAndLeavesTheResultUndefined) {
    const int32_t row = Add("h6_present", Other);
    // The row was just appended and is the last, so row + 1 is the first index past the end.
    for (int32_t index : {-1, row + 1, 100000}) {
        RValue result = RValue_MakeUndefined();
        // Starts as a string so that undefined afterwards shows the old value was replaced
        // although the call failed.
        RValue_InitString(&result, "released");
        std::vector<RValue> arguments;
        EXPECT_EQ(ReportedBy([&] { Call(&result, index, arguments); }),
                  "Builtin_CallByIndex :: no built-in function with index " + std::to_string(index));
        EXPECT_EQ(RValue_Kind(&result), VALUE_UNDEFINED);
    }
    // A handler that writes nothing leaves undefined.
    Function_ReplaceHandler("h6_present", Noop);
    // Starts as a number, so undefined can only come from the call resetting the slot before Noop
    // runs.
    RValue result = RValue_MakeReal(5);
    std::vector<RValue> none;
    Call(&result, row, none);
    EXPECT_EQ(RValue_Kind(&result), VALUE_UNDEFINED);
}

TEST_F(FunctionTable, LongArgumentListsArriveWholeAndMissingArgumentsReadUndefined) {
    const int32_t row = Add("h6_summer", Summer);
    for (int count : {0, 2, 16, 17, 300}) {
        std::vector<RValue> arguments;
        for (int i = 0; i < count; ++i) arguments.push_back(RValue_MakeReal(i + 1));
        RValue result = RValue_MakeUndefined();
        Call(&result, row, arguments);
        // The arguments are 1 to count, so a lost or repeated one changes the total: 17 arguments
        // give 17 * 18 / 2 = 153, and none give 0.
        EXPECT_EQ(result.val, count * (count + 1) / 2.0) << count;
    }
    RValue one = RValue_MakeReal(1);
    RValue* pointers[] = {&one, nullptr};
    RValue result = RValue_MakeUndefined();
    Builtin_CallByIndex(nullptr, nullptr, &result, 2, row, pointers);
    // The null pointer must reach the handler as a value that is not a real: 1 + 1000.
    EXPECT_EQ(result.val, 1001.0);
}

TEST_F(FunctionTable, ThePreviousResultIsReleasedEvenWhenItIsAlsoAnArgument) {
    const int32_t row = Add("h6_text_length", TextLength);
    RValue kept = RValue_MakeUndefined();
    RValue_InitString(&kept, "four");
    // The plain assignment only copies the bits; RValue_CopyReference then gives result a
    // reference of its own, which the count of 2 confirms.
    RValue result = kept;
    RValue_CopyReference(&result, &kept);
    ASSERT_EQ(kept.pRefString->count, 2);
    RValue argument = RValue_MakeUndefined();
    RValue_InitString(&argument, "abc");
    RValue* pointers[] = {&argument};
    Builtin_CallByIndex(nullptr, nullptr, &result, 1, row, pointers);
    EXPECT_EQ(result.val, 3.0);
    // The call gave up the reference result held, leaving only the one in kept.
    EXPECT_EQ(kept.pRefString->count, 1);
    RValue_Free(&argument);
    RValue_Free(&kept);

    // The result slot passed as its own argument: the handler still reads the text.
    RValue slot = RValue_MakeUndefined();
    RValue_InitString(&slot, "sole owner");
    // This slot holds the text's only reference, so releasing the old result before the handler
    // has read its argument would leave it reading freed text. The expected 10 is the length of
    // "sole owner".
    RValue* self[] = {&slot};
    Builtin_CallByIndex(nullptr, nullptr, &slot, 1, row, self);
    EXPECT_EQ(RValue_Kind(&slot), VALUE_REAL);
    EXPECT_EQ(slot.val, 10.0);
}

TEST_F(FunctionTable, FreeTableEmptiesTheTable) {
    // Freeing here would take away rows that other suites still rely on.
    if (Function_Count() != 0) GTEST_SKIP() << "other suites' rows are in the table";
    Add("h6_freed", Noop);
    Function_FreeTable();
    EXPECT_EQ(Function_Count(), 0);
    int32_t id = 0;
    EXPECT_FALSE(Function_FindId("h6_freed", &id));
    Add("h6_after_free", Noop);
    EXPECT_TRUE(Function_FindId("h6_after_free", &id));
    // Numbering starts again at 0 once the table has been freed.
    EXPECT_EQ(id, 0);
}

}  // namespace function_table_test
