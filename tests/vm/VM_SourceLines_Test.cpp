// Source lines of bytecode: the pair of an instruction, the line of a character position under
// "#line" directives, the text of a line, and the line an error inside bytecode reports through
// the error reporter under both dispatch loops.
#include <gmock/gmock.h>

#include "runner/runtime/errors/Error.h"
#include "runner/runtime/vm/VM_Listing.h"
#include "tests/vm/VM_TestSupport.h"

namespace {

using ::testing::HasSubstr;

class SourceLines : public ::testing::Test {
protected:
    void TearDown() override { SourceLines_Reset(); }
};

// Pairs (offset, position) after their word count.
const uint32_t PAIRS[] = {6, 0, 0, 8, 5, 20, 9};

TEST_F(SourceLines, AnInstructionTakesThePairOfTheLastOffsetNotAboveIt) {
    const auto* first = reinterpret_cast<const SourceLinePair*>(PAIRS + 1);
    EXPECT_EQ(SourceLines_FindEntry(PAIRS, 0), first);
    EXPECT_EQ(SourceLines_FindEntry(PAIRS, 12), first + 1);
    EXPECT_EQ(SourceLines_FindEntry(PAIRS, 20), first + 2);
    EXPECT_EQ(SourceLines_FindEntry(PAIRS, 400), first + 2);
    const uint32_t late[] = {2, 8, 0};
    EXPECT_EQ(SourceLines_FindEntry(late, 4), nullptr);
    EXPECT_EQ(SourceLines_FindEntry(nullptr, 4), nullptr);
    EXPECT_EQ(SourceLines_LineOf(nullptr, "text"), -1);
    EXPECT_STREQ(SourceLines_LineText(nullptr, "text"), "<unknown source line>");
}

struct LineCase {
    const char* text;
    int32_t position;  // in characters
    int32_t line;
    const char* file;
    const char* lineText;
};

// "é" is one character of two bytes.
const char* const DIRECTIVE = "a\nb\n #line foo 10\nc\nd";
const LineCase LINE_CASES[] = {
    {"one line only", 0, 1, "", "one line only"},
    {"one line only", 12, 1, "", "one line only"},
    {"one line only", 400, 1, "", "one line only"},
    {"a\nb\nc", 2, 2, "", "b"},
    // a newline is the first character of the line after it, in its number and its text
    {"a\nb\nc", 1, 2, "", "b"},
    {"\nb", 0, 2, "", "b"},
    {"a\nb\n", 90, 3, "", ""},
    // the directive's line takes its number and file; the lines after count on in that file
    {DIRECTIVE, 4, 10, "foo", " #line foo 10"},
    {DIRECTIVE, 18, 11, "foo", "c"},
    {DIRECTIVE, 20, 12, "foo", "d"},
    // past the end: the last line, from the closing entry, which names no file
    {DIRECTIVE, 90, 12, "", "d"},
    // at the very start of a line the directive is not one
    {"a\n#line foo 10\nc", 15, 3, "", "c"},
    // its one leading character may be any character
    {"\xC3\xA9\n\xC3\xA9#line bar 5\nx", 15, 6, "bar", "x"},
    {"\xC3\xA9\n\xC3\xA9#line bar 5\nx", 2, 5, "bar", "\xC3\xA9#line bar 5"},
    // a number near the int32 end does not overflow the count after it
    {"a\n #line big 2147483647\nb\nc", 26, (1 << 30) + 2, "big", "c"},
};

TEST_F(SourceLines, APositionMapsToItsLineFileAndText) {
    for (const LineCase& c : LINE_CASES) {
        const SourceLinePair pair{0, c.position};
        std::string file;
        EXPECT_EQ(SourceLines_LineOf(&pair, c.text, &file), c.line) << c.text << " at " << c.position;
        EXPECT_EQ(file, c.file) << c.text << " at " << c.position;
        EXPECT_STREQ(SourceLines_LineText(&pair, c.text), c.lineText) << c.text << " at " << c.position;
    }
}

TEST_F(SourceLines, ALongLineIsCutAt255Bytes) {
    const std::string text = "short\n" + std::string(300, 'x') + "\nend";
    const SourceLinePair pair{0, 10};
    EXPECT_EQ(SourceLines_LineOf(&pair, text.c_str()), 2);
    EXPECT_EQ(std::string(SourceLines_LineText(&pair, text.c_str())), std::string(255, 'x'));
}

// Errors inside bytecode, under each dispatch loop.
class SourceLineErrors : public VMTest, public ::testing::WithParamInterface<VMLoopChoice> {
protected:
    void SetUp() override {
        VMTest::SetUp();
        VM_SetLoopChoice(GetParam());
    }
    // Runs entry index inside a try block and answers what the reporter threw.
    ScriptException Thrown(size_t index) {
        RValue result = RValue_MakeUndefined();
        try {
            qn::TryGuard guard;
            VM_ExecCode(Code_GetEntry(int32_t(index)), nullptr, nullptr, &result, nullptr, 0, nullptr);
        } catch (const ScriptException& e) {
            RValue_Free(&result);
            return e;
        }
        RValue_Free(&result);
        return ScriptException("nothing was thrown");
    }
};

QN_BUILTIN_HANDLER(F_LinesReports) { Error_Report("the lines test refuses"); }

// Line 1 pushes, line 2 calls, line 3 divides by zero; offsets 0, 8, 16 and 20 start them.
const char* const CALLEE_SOURCE = "a = 1;\nb = 0;\nreturn a div b;\n";
const char* const CALLEE_CODE = "push.i 1\npush.i 0\ndiv.i.i\nconv.i.v\nret.v\n";
const std::vector<uint32_t> CALLEE_LINES = {6, 0, 0, 8, 7, 16, 21};
// Line 1 calls the built-in that reports; line 2 calls the callee.
const char* const CALLER_SOURCE = "refuse();\nreturn callee();\n";
const char* const CALLER_CODE = "call.i vm_lines_reports 0\npopz.v\ncall.i qnl_Script_callee 0\nret.v\n";
const std::vector<uint32_t> CALLER_LINES = {4, 0, 0, 12, 17};

TEST_P(SourceLineErrors, AnErrorNamesTheLineOfItsInstructionAndItsText) {
    Function_Add("vm_lines_reports", F_LinesReports, 0);
    ASSERT_TRUE(Load({
        {"qnl_Script_callee", CALLEE_CODE, 0, 0, CALLEE_LINES, CALLEE_SOURCE},
        {"qnl_Script_refuser", "call.i vm_lines_reports 0\nret.v\n", 0, 0, CALLER_LINES, CALLER_SOURCE},
        {"qnl_Script_caller", "push.i.e 0\npopz.i\npush.i.e 0\npopz.i\ncall.i qnl_Script_callee 0\nret.v\n", 0, 0,
         CALLER_LINES, CALLER_SOURCE},
        {"qnl_Script_unlined", CALLEE_CODE},
    }));
    const ScriptException divided = Thrown(0);
    EXPECT_EQ(divided.Message(), "DoDiv :: Divide by zero");
    EXPECT_THAT(divided.LongMessage(), HasSubstr("\n at qnl_Script_callee (line 3) - return a div b;\n"));
    EXPECT_EQ(divided.Line(), 3);
    EXPECT_THAT(divided.StackTrace(), ::testing::ElementsAre("qnl_Script_callee (line 3)"));

    // A built-in's report names the line of the call that reached it.
    const ScriptException reported = Thrown(1);
    EXPECT_EQ(reported.Message(), "the lines test refuses");
    EXPECT_THAT(reported.LongMessage(), HasSubstr("\n at qnl_Script_refuser (line 1) - refuse();\n"));

    // Each frame of the chain has the line of its own current instruction.
    const ScriptException nested = Thrown(2);
    EXPECT_THAT(nested.LongMessage(), HasSubstr("\n at qnl_Script_callee (line 3) - return a div b;\n"));
    EXPECT_THAT(nested.StackTrace(),
                ::testing::ElementsAre("qnl_Script_callee (line 3)", "qnl_Script_caller (line 2)"));

    // Without line information the entry is named alone.
    const ScriptException unlined = Thrown(3);
    EXPECT_THAT(unlined.LongMessage(), HasSubstr("\nat qnl_Script_unlined\n"));
    EXPECT_THAT(unlined.StackTrace(), ::testing::ElementsAre("qnl_Script_unlined"));
}

// Outside a try block the error is shown, with the same place.
TEST_P(SourceLineErrors, AShownErrorNamesTheLineToo) {
    ASSERT_TRUE(Load({{"qnl_Script_callee", CALLEE_CODE, 0, 0, CALLEE_LINES, CALLEE_SOURCE}}));
    ExpectError("DoDiv :: Divide by zero\n at qnl_Script_callee (line 3) - return a div b;\n");
    RValue result = RValue_MakeUndefined();
    VM_ExecCode(Code_GetEntry(0), nullptr, nullptr, &result, nullptr, 0, nullptr);
    RValue_Free(&result);
    Error_ResetForNewGame();
}

INSTANTIATE_TEST_SUITE_P(BothLoops, SourceLineErrors, ::testing::Values(VMLoopChoice::Threaded, VMLoopChoice::Checking));

}  // namespace
