// The dispatch loops: branches and their offsets, the end of a run, arguments, try blocks that
// catch what a built-in throws, stack growth, shared prepared code, and bytecode that is refused
// before it can read or write outside its code or its stack.
#include <gmock/gmock.h>

#include "runner/library/game_state/Globals_Variables.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/errors/StackTrace.h"
#include "runner/runtime/variables/Variable_BuiltInOrder.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/vm/VM_Buffer.h"
#include "tests/vm/VM_TestSupport.h"

namespace {

using ::testing::HasSubstr;

// Sums 1 to 10 with a counting loop in locals.
const char* SUM_LOOP = R"(
    push.i 0
    pop.v.i local.s
    push.i 1
    pop.v.i local.i
loop:
    push.v local.i
    push.i 10
    set.i.v le
    bf done
    push.v local.s
    push.v local.i
    add.v.v
    pop.v.v local.s
    push.v local.i
    push.i 1
    add.i.v
    pop.v.v local.i
    b loop
done:
    push.v local.s
    ret.v
)";

class Loops : public VMTest, public ::testing::WithParamInterface<VMLoopChoice> {
protected:
    void SetUp() override {
        VMTest::SetUp();
        VM_SetLoopChoice(GetParam());
    }
};

// A breakpoint word that nothing replaced is stepped over, with its operand when its type says it
// has one (a data file's code may hold such a word; stepping into the operand left the loop with
// no instruction to run).
TEST_P(Loops, ABreakpointWordIsSteppedOverWithItsOperand) {
    ASSERT_TRUE(Load({
        {"qnl_Object_a_Create_0", "word 0xFFFF0000\npush.i 6\nconv.i.v\nret.v\n"},
        {"qnl_Object_b_Create_0", "word 0xFF520000\nword 0x00805FFF\npush.i 7\nconv.i.v\nret.v\n"},
    }));
    EXPECT_EQ(RunText(0), "6");
    EXPECT_EQ(RunText(1), "7");
}

TEST_P(Loops, BranchesByLabelAndByWordOffset) {
    ASSERT_TRUE(Load({
        {"qnl_Object_a_Create_0", SUM_LOOP, 2},
        // b 2 skips the word after it; bt with a true int32 jumps; bf falls through.
        {"qnl_Object_b_Create_0", "push.i.e 1\nb 2\npush.i.e 2\npush.b true\nbt 2\npush.i.e 3\npush.i.e 5\n"
                                  "push.i.e 0\nbf 2\npush.i.e 4\nadd.i.i\nconv.i.v\nret.v\n"},
        // A branch back by whole instructions: the loop runs its body three times.
        {"qnl_Object_c_Create_0", "push.i.e 3\npop.v.i local.n\nback:\npush.v local.n\npush.i 1\nsub.i.v\n"
                                  "dup.v 0\npop.v.v local.n\npush.i 0\nset.i.v gt\nbt back\npush.v local.n\nret.v\n", 1},
    }));
    EXPECT_EQ(RunText(0), "55");
    // 2, 3 and 4 are jumped over: 1 + 5
    EXPECT_EQ(RunText(1), "6");
    EXPECT_EQ(RunText(2), "0");
    EXPECT_GT(VM_BranchCount(), 10u);
}

TEST_P(Loops, EndOfCodeAndExitLeaveTheRunsResult) {
    ASSERT_TRUE(Load({
        {"qnl_Object_a_Create_0", "push.d 4.5\nconv.d.v\nret.v\npush.d 9\nconv.d.v\n"},
        {"qnl_Object_b_Create_0", "push.d 2\nconv.d.v\nexit.i\n"},
        {"qnl_Object_c_Create_0", "push.i.e 1\npopz.i\n"},
    }));
    EXPECT_EQ(RunText(0), "4.5");
    // exit at depth 0 ends with whatever the top slot holds.
    EXPECT_EQ(RunText(1), "2");
    // Nothing pushed: the result stays as it was.
    EXPECT_EQ(RunText(2), "undefined");
}

TEST_P(Loops, ArgumentsBeyondTheGivenAreUndefinedAndWritesReachTheCaller) {
    ASSERT_TRUE(Load({
        {"qnl_Object_a_Create_0", "push.v -13.#2\nret.v\n", 0, 3},
        {"qnl_Object_b_Create_0", "push.i.e 9\nconv.i.v\npop.v.v -13.#0\npush.v -13.#1\nret.v\n", 0, 1},
    }));
    std::vector<RValue> one = {RValue_MakeReal(1)};
    EXPECT_EQ(Describe(*Run(0, one).value.Ptr()), "undefined");
    std::vector<RValue> two = {RValue_MakeReal(1), RValue_MakeReal(7)};
    EXPECT_EQ(Describe(*Run(1, two).value.Ptr()), "7");
    EXPECT_EQ(Describe(two[0]), "9");
}

// A try block as compiled bytecode lays it out: the hook takes the catch and finally offsets, the
// catch finds the exception value on the stack.
std::string TryAround(const std::string& body) {
    return "push.i -1\nconv.i.v\npush.i catch\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n" + body +
           "call.i @@try_unhook@@ 0\npopz.v\npush.s \"not caught\"\nconv.s.v\nret.v\n"
           "catch:\npop.v.v local.e\ncall.i @@finish_catch@@ 0\npopz.v\npush.v local.e\nret.v\n";
}

QN_BUILTIN_HANDLER(F_TestReports) { Error_Report("the test built-in refuses %d", argc); }

TEST_P(Loops, TryBlocksCatchWhatBuiltinsThrow) {
    Function_Add("vm_test_reports", F_TestReports, 0);
    ASSERT_TRUE(Load({
        {"qnl_Object_a_Create_0", TryAround("push.s \"thrown\"\nconv.s.v\ncall.i @@throw@@ 1\npopz.v\n"), 1},
        {"qnl_Object_b_Create_0", TryAround("push.d 1\nconv.d.v\ncall.i vm_test_reports 1\npopz.v\n"), 1},
        {"qnl_Object_c_Create_0", TryAround("push.i 1\npush.i 0\ndiv.i.i\npopz.i\n"), 1},
        {"qnl_Object_d_Create_0", TryAround("push.i 1\npopz.i\n"), 1},
    }));
    EXPECT_EQ(RunText(0), "\"thrown\"");
    // An error reported inside the block becomes the exception struct the catch receives.
    VMRun reported = Run(1);
    EXPECT_EQ(reported.error, "");
    EXPECT_EQ(RValue_Kind(reported.value.Ptr()), uint32_t(VALUE_OBJECT));
    VMRun divided = Run(2);
    EXPECT_EQ(divided.error, "");
    EXPECT_EQ(RValue_Kind(divided.value.Ptr()), uint32_t(VALUE_OBJECT));
    EXPECT_EQ(RunText(3), "\"not caught\"");
}

TEST_P(Loops, TheStackGrowsPastItsFirstBlock) {
    // 3,000 values (48,000 bytes) on a 32 KiB block, then summed back down.
    std::string listing;
    const int count = 3000;
    for (int i = 1; i <= count; ++i) listing += "push.i " + std::to_string(i) + "\nconv.i.v\n";
    for (int i = 1; i < count; ++i) listing += "add.v.v\n";
    listing += "ret.v\n";
    ASSERT_TRUE(Load({{"qnl_Object_a_Create_0", listing}}));
    EXPECT_EQ(RunText(0), std::to_string(count * (count + 1) / 2));
}

TEST_P(Loops, RunsOfOneBufferShareItsPreparedCode) {
    ASSERT_TRUE(Load({{"qnl_Object_a_Create_0", SUM_LOOP, 2}}));
    const int32_t before = VMBuffer_TrackedCount();
    EXPECT_EQ(RunText(0), "55");
    EXPECT_EQ(VMBuffer_TrackedCount(), before + 1);
    EXPECT_EQ(RunText(0), "55");
    EXPECT_EQ(VMBuffer_TrackedCount(), before + 1);
}

INSTANTIATE_TEST_SUITE_P(BothLoops, Loops, ::testing::Values(VMLoopChoice::Threaded, VMLoopChoice::Checking));

// Bytecode is outside input: what would read or write outside the code or the stack is refused.
TEST_F(VMTest, RefusesBytecodeThatWouldLeaveItsCodeOrStack) {
    struct Refused {
        const char* listing;
        const char* error;
    };
    const Refused cases[] = {
        {"word 0x01000000\n", "unknown opcode 0x01"},
        {"push.i.e 1\nword 0xC0000000\n", "runs past the code"},
        {"b 100\n", "leaves its code"},
        {"push.d 1\nb -2\n", "lands inside an instruction"},
        {"add.i.i\n", "Stack underflow"},
        {"push.i 1\nadd.v.i\n", "Stack underflow"},
        {"push.i 1\npush.i 2\npush.i 3\npush.i 4\nadd.v.v\n", "Stack slot is not a value"},
        {"call.i 99999 0\n", "DoCall :: no built-in function of index 99999"},
        {"call.i 199999 0\n", "call to non-existent script"},
        {"word 0x00000001\n", "unknown opcode 0x00"},
    };
    std::vector<VMEntry> entries;
    for (const Refused& r : cases) entries.push_back({"qnl_Object_a_Create_0", r.listing});
    ASSERT_TRUE(Load(entries));
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_THAT(Run(i).error, HasSubstr(cases[i].error)) << cases[i].listing;
}

// Interpreted code reads its own call's arguments through the `argument` rows, and a built-in's
// frame in between leaves them its caller's.
TEST_F(VMTest, ArgumentRowsSeeTheInterpretedCallsArguments) {
    Variable_InitBuiltIns();
    Globals_RegisterBuiltInVariables();
    ASSERT_TRUE(Load({{"qnl_Script_count", "push.v builtin.argument_count\nret.v\n"},
                      {"qnl_Script_second", "push.v builtin.argument1\nret.v\n"}}));
    std::vector<RValue> args{RValue_MakeReal(7), RValue_MakeReal(8), RValue_MakeReal(9)};
    EXPECT_EQ(Describe(*Run(0, args).value.Ptr()), "3");
    EXPECT_EQ(Describe(*Run(1, args).value.Ptr()), "8");
    {
        StackTraceScope builtin("array_length");
        EXPECT_EQ(Describe(*Run(1, args).value.Ptr()), "8") << "a run under a built-in's frame has its own";
    }
    EXPECT_EQ(StackTrace_Head(), nullptr) << "every frame of the runs is gone";
    Variable_FreeBuiltIns();
}

}  // namespace
