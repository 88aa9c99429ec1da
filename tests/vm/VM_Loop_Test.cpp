// The dispatch loops: branches and their offsets, the end of a run, arguments, try blocks that
// catch what a built-in throws, stack growth, shared prepared code, and bytecode that is refused
// before it can read or write outside its code or its stack.
#include <gmock/gmock.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <vector>

#include "runner/library/game_state/Globals_Variables.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/errors/StackTrace.h"
#include "runner/runtime/variables/Variable_BuiltInOrder.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/objects/Object_Members.h"
#include "runner/runtime/objects/Object_Slots.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/runtime/script_objects/Script_Ref.h"
#include "runner/runtime/support/Profiler.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/Array_Access.h"
#include "runner/runtime/variables/Variable_Global.h"
#include "runner/runtime/vm/VM_Buffer.h"
#include "tests/runtime/TempFolder.h"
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

// Two built-ins of one real: one whose plain function answers every real as its handler does, and
// one whose function leaves the arguments it has no answer for to its handler (NaN), as sqrt's
// leaves a negative number to the report.
int32_t g_handlerRuns = 0;
double TestHalf(double x) { return x / 2; }
QN_BUILTIN_HANDLER(F_TestHalf) {
    ++g_handlerRuns;
    qn::builtin::SetReal(result, TestHalf(qn::builtin::ReadReal(args, 0)));
}
double TestRootWhereDefined(double x) { return x >= 0 ? std::sqrt(x) + 0.5 : std::nan(""); }
QN_BUILTIN_HANDLER(F_TestRoot) {
    ++g_handlerRuns;
    const double x = qn::builtin::ReadReal(args, 0);
    if (!(x >= 0)) return Error_Report("no test root of %g", x);
    qn::builtin::SetReal(result, TestRootWhereDefined(x));
}

// The interpreter runs the first one's function and the second one's handler, which gives the
// function's answers and reports the rest; profiled, each call is one section of its built-in.
TEST_P(Loops, OnlyABuiltInsFunctionThatAnswersEveryRealRunsWithoutItsHandler) {
    const qn::builtin::BuiltinRow rows[] = {
        {"vm_test_half", F_TestHalf, 1, nullptr, nullptr, TestHalf},
        qn::builtin::PartlyRealRow<F_TestRoot, TestRootWhereDefined>("vm_test_root")};
    qn::builtin::RegisterBuiltins(rows);
    int32_t half = -1, root = -1;
    ASSERT_TRUE(Function_FindId("vm_test_half", &half));
    ASSERT_TRUE(Function_FindId("vm_test_root", &root));
    ASSERT_TRUE(Load({{"qnl_Object_a_Create_0", "push.v -13.#0\ncall.i vm_test_half 1\nret.v\n", 0, 1},
                      {"qnl_Object_b_Create_0", "push.v -13.#0\ncall.i vm_test_root 1\nret.v\n", 0, 1}}));
    TempFolder folder;
    const std::string dump = folder.Path() + "/profile.txt";
    const struct {
        int32_t entry, row;
        double x;
        const char* value;  // the run's result, or empty where it reports
        const char* error;
        int32_t handlerRuns;
    } cases[] = {
        {0, half, 9, "4.5", "", 0},
        {0, half, std::nan(""), "nan", "", 0},
        {1, root, 16, "4.5", "", 1},
        {1, root, 0, "0.5", "", 1},
        {1, root, -4, "", "no test root of -4", 1},
        {1, root, std::nan(""), "", "no test root of nan", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.entry) + " of " + std::to_string(c.x));
        g_handlerRuns = 0;
        Profiler_Init(dump.c_str(), 0, ProfilerGameInfo{"game.win", 6}, false);
        Profiler_StartFrame();
        ASSERT_TRUE(Profiler_FrameActive());
        std::vector<RValue> args = {RValue_MakeReal(c.x)};
        VMRun run = Run(c.entry, args);
        Profiler_EndFrame();
        EXPECT_THAT(run.error, HasSubstr(c.error));
        if (*c.value != '\0') {
            EXPECT_EQ(Describe(*run.value.Ptr()), c.value);
        }
        EXPECT_EQ(g_handlerRuns, c.handlerRuns);
        uint64_t calls = 0;
        for (const ProfilerNode& node : Profiler_Nodes())
            if (node.section == (uint32_t(PROFILE_KIND_BUILTIN) << 28 | uint32_t(c.row))) calls += node.calls;
        EXPECT_EQ(calls, 1u);
        Profiler_Free();
    }
}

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

// A call refused for being too deep has a frame but no locals of its own: popping it once freed
// its caller's locals, which the caller's own pop freed again, so one record stood twice on the
// free list and two later structs shared it.
TEST_P(Loops, ACallRefusedForDepthLeavesItsCallersLocalsFreedOnce) {
    ASSERT_TRUE(Load({
        {"qnl_Object_a_Create_0", TryAround("call.i qnl_Script_vm_down 0\npopz.v\n"), 1},
        {"qnl_Script_vm_down", "push.i 1\npop.v.i local.n\ncall.i qnl_Script_vm_down 0\nret.v\n", 1},
    }));
    for (int round = 0; round < 2; ++round) {
        VMRun run = Run(0);
        ASSERT_EQ(run.error, "");
        ASSERT_EQ(RValue_Kind(run.value.Ptr()), uint32_t(VALUE_OBJECT));
        std::set<ZKObjectBase*> handedOut;
        std::vector<qn::Value> kept;
        // The unwinding frees one locals struct a level: the record freed twice lies below them.
        for (int i = 0; i < qn::SCRIPT_MAX_DEPTH + 100; ++i) {
            kept.push_back(qn::NewStruct());
            ZKObjectBase* record = kept.back().Ptr()->pObj;
            ASSERT_TRUE(handedOut.insert(record).second) << "struct " << i << " got a record already in use";
            ASSERT_EQ(ObjectSlots_Get(record->m_slot), record);
        }
    }
}

// A built-in that runs the second entry again, as script_execute would.
QN_BUILTIN_HANDLER(F_TestRunsAgain) { VM_ExecCode(Code_GetEntry(1), self, other, result, nullptr, 0, nullptr); }

// Code that runs itself through a built-in: the built-in's frame counts towards the depth, so the
// recursion ends in the depth error (the built-in's frame once restarted the count at 1, and the
// recursion went on until the native stack overflowed).
TEST_P(Loops, RecursionThroughABuiltinEndsAtTheDepthLimit) {
    Function_Add("vm_test_runs_again", F_TestRunsAgain, 0);
    ASSERT_TRUE(Load({
        {"qnl_Object_a_Create_0", TryAround("call.i vm_test_runs_again 0\npopz.v\n"), 1},
        {"qnl_Object_b_Create_0", "call.i vm_test_runs_again 0\nret.v\n"},
    }));
    VMRun run = Run(0);
    ASSERT_EQ(run.error, "");
    ASSERT_EQ(RValue_Kind(run.value.Ptr()), uint32_t(VALUE_OBJECT)) << Describe(*run.value.Ptr());
    const RValue* message = run.value.Ptr()->pObj->FindOwnSlot(Variable_GetOrAddId(nullptr, "message"));
    ASSERT_NE(message, nullptr);
    EXPECT_THAT(Describe(*message), HasSubstr("Script call stack too deep"));
}

// The names and depths of the stack trace, innermost first, as text: "name@depth,...".
QN_BUILTIN_HANDLER(F_TestTrace) {
    std::string text;
    for (const StackTraceFrame* f = StackTraceHead; f != nullptr && StackTrace_Depth(f) > 0; f = f->next)
        text += std::string(text.empty() ? "" : ",") + f->name + "@" + std::to_string(StackTrace_Depth(f));
    RValue_SetString(result, text.c_str());
}

// A call the threaded loop makes inline runs its callee with a frame it completes only when
// something looks: whatever looks (a built-in, a nested call, an error, the stack's growth) sees
// every call in its place, at its depth.
TEST_P(Loops, ACallMadeInlineIsAWholeCallToWhatLooksAtIt) {
    Function_Add("vm_test_trace", F_TestTrace, 0);
    std::string pushes;
    for (int i = 0; i < 3000; ++i) pushes += "push.d 1\n";
    std::string adds;
    for (int i = 1; i < 3000; ++i) adds += "add.d.d\n";
    ASSERT_TRUE(Load({
        {"qnl_Object_a_Create_0", "push.d 2\nconv.d.v\ncall.i qnl_Script_vm_outer 1\nret.v\n"},
        // Arguments pushed and calls made inline, then a built-in that reads the trace.
        {"qnl_Script_vm_outer", "push.v -13.#0\ncall.i qnl_Script_vm_inner 1\nret.v\n", 0, 1},
        {"qnl_Script_vm_inner", "push.v -13.#0\npopz.v\ncall.i vm_test_trace 0\nret.v\n", 0, 1},
        // An error in the callee names it, under its caller.
        {"qnl_Object_b_Create_0",
         TryAround("push.s \"x\"\nconv.s.v\npush.d 1\nconv.d.v\ncall.i qnl_Script_vm_fails 2\npopz.v\n"), 1},
        {"qnl_Script_vm_fails", "push.v -13.#0\npush.v -13.#1\nsub.v.v\nret.v\n", 0, 2},
        // 24,000 bytes of numbers pushed inline grow the stack inside the callee.
        {"qnl_Object_c_Create_0", "call.i qnl_Script_vm_deep 0\nret.v\n"},
        {"qnl_Script_vm_deep", pushes + adds + "conv.d.v\nret.v\n"},
    }));
    EXPECT_EQ(RunText(0), "\"vm_test_trace@4,qnl_Script_vm_inner@3,qnl_Script_vm_outer@2,qnl_Object_a_Create_0@1\"");
    VMRun failed = Run(3);
    ASSERT_EQ(RValue_Kind(failed.value.Ptr()), uint32_t(VALUE_OBJECT)) << failed.error;
    const RValue* script = failed.value.Ptr()->pObj->FindOwnSlot(Variable_GetOrAddId(nullptr, "script"));
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(Describe(*script), "\"qnl_Script_vm_fails\"");
    EXPECT_EQ(RunText(5), "3000");
}

// The depth limit counts a caller whose own call the loop made inline: a script that only passes
// its argument on is refused at the same depth as any other.
TEST_P(Loops, ACallFromACallMadeInlineMeetsTheDepthLimitAtItsDepth) {
    ASSERT_TRUE(Load({
        {"qnl_Object_a_Create_0", TryAround("push.d 0\nconv.d.v\ncall.i qnl_Script_vm_down 1\npopz.v\n"), 1},
        {"qnl_Script_vm_down", "push.v -13.#0\ncall.i qnl_Script_vm_down 1\nret.v\n", 0, 1},
    }));
    VMRun run = Run(0);
    ASSERT_EQ(RValue_Kind(run.value.Ptr()), uint32_t(VALUE_OBJECT)) << run.error;
    const RValue* lines = run.value.Ptr()->pObj->FindOwnSlot(Variable_GetOrAddId(nullptr, "stacktrace"));
    ASSERT_NE(lines, nullptr);
    ASSERT_EQ(RValue_Kind(lines), uint32_t(VALUE_ARRAY));
    // The refused call's frame, the deepest allowed under it, and the run at depth 1.
    EXPECT_EQ(lines->pArray->length, qn::SCRIPT_MAX_DEPTH + 1);
}

int g_pumpsLeft = 0;

// A catch that resumes at the start of its own try block loops through it for ever; the window
// pump stops it while it delivers the exception. The next run must not deliver that catch again
// (it once resumed at the stopped run's stack position, outside its own stack).
TEST_P(Loops, ARunStoppedWhileItDeliversLeavesNoCatchBehind) {
    ASSERT_TRUE(Load({
        {"qnl_Object_a_Create_0",
         "push.i -1\nconv.i.v\npush.i 0\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\npush.s \"x\"\nconv.s.v\n"
         "call.i @@throw@@ 1\npopz.v\ncall.i @@try_unhook@@ 0\npopz.v\npop.v.v local.e\npush.v local.e\nret.v\n", 1},
        {"qnl_Object_b_Create_0", TryAround("push.s \"thrown\"\nconv.s.v\ncall.i @@throw@@ 1\npopz.v\n"), 1},
    }));
    void (*const savedPump)() = Runtime_Hooks().pump;
    Runtime_Hooks().pump = [] {
        if (--g_pumpsLeft < 0) VM_Error(VM_CurrentContext(), "the test's budget is spent");
    };
    for (int round = 0; round < 2; ++round) {
        g_pumpsLeft = 1;
        EXPECT_THAT(Run(0).error, HasSubstr("the test's budget is spent"));
        EXPECT_EQ(RunText(1), "\"thrown\"");
    }
    Runtime_Hooks().pump = savedPump;
}

// A with block that jumps back (its skip when it has no instance, or its loop) makes a loop without
// a branch instruction: its jumps back count as branches, so the window pump still stops it (it once
// ran until the stack reached its ceiling).
TEST_P(Loops, WithBlockJumpsBackCountAsBranches) {
    ASSERT_TRUE(Load({{"qnl_Object_a_Create_0", "top:\npush.i.e -4\npushenv top\nexit.i\n"}}));
    void (*const savedPump)() = Runtime_Hooks().pump;
    Runtime_Hooks().pump = [] {
        if (--g_pumpsLeft < 0) VM_Error(VM_CurrentContext(), "the test's budget is spent");
    };
    g_pumpsLeft = 1;
    EXPECT_THAT(Run(0).error, HasSubstr("the test's budget is spent"));
    Runtime_Hooks().pump = savedPump;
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

// Every move to a larger block copies the whole stack: a script that pushes deep must grow it in
// a few large moves, not thousands of small ones (which took a minute to reach the ceiling), and
// pushing without end still stops at the ceiling.
TEST_P(Loops, PushingDeepMovesTheStackAFewTimes) {
    // 60,000 reals (960,000 bytes) pushed by a loop, then added back down to their sum.
    const char* deep = R"(
    push.d 0
    conv.d.v
    pop.v.v local.i
up:
    push.v local.i
    push.d 60000
    set.d.v lt
    bf sum
    push.v local.i
    push.v local.i
    push.i 1
    add.i.v
    pop.v.v local.i
    b up
sum:
    push.d 1
    conv.d.v
    pop.v.v local.i
down:
    push.v local.i
    push.d 60000
    set.d.v lt
    bf done
    add.v.v
    push.v local.i
    push.i 1
    add.i.v
    pop.v.v local.i
    b down
done:
    ret.v
)";
    ASSERT_TRUE(Load({{"qnl_Object_a_Create_0", deep, 1}, {"qnl_Object_b_Create_0", "top:\npush.i 1\nconv.i.v\nb top\n"}}));
    const int32_t before = VM_StackMoves();
    EXPECT_EQ(RunText(0), "1799970000");
    const int32_t deepMoves = VM_StackMoves() - before;
    EXPECT_GT(deepMoves, 0);
    EXPECT_LE(deepMoves, 12);
    EXPECT_THAT(Run(1).error, HasSubstr("Stack overflow detected"));
    EXPECT_LE(VM_StackMoves() - before - deepMoves, 24) << "from 32 KiB to the 64 MiB ceiling";
}

TEST_P(Loops, RunsOfOneBufferShareItsPreparedCode) {
    ASSERT_TRUE(Load({{"qnl_Object_a_Create_0", SUM_LOOP, 2}}));
    const int32_t before = VMBuffer_TrackedCount();
    EXPECT_EQ(RunText(0), "55");
    EXPECT_EQ(VMBuffer_TrackedCount(), before + 1);
    EXPECT_EQ(RunText(0), "55");
    EXPECT_EQ(VMBuffer_TrackedCount(), before + 1);
}

// The threaded loop does the common runs (`c = a op b`, `c = a op K`, `if (a < K)`) inline when
// their locals hold reals; every other case, and a jump into the middle of a run, must give what
// the instructions give one by one, as the checking loop runs them.
TEST_P(Loops, InlineRunsGiveWhatTheirInstructionsGive) {
    struct Case {
        const char* listing;
        const char* expected;
    };
    const Case cases[] = {
        // Reals: every run inline.
        {"push.d 2.5\nconv.d.v\npop.v.v local.a\npush.d 4\nconv.d.v\npop.v.v local.b\n"
         "push.l.v local.a\npush.l.v local.b\nmul.v.v\npop.v.v local.c\n"
         "push.l.v local.c\npush.i 1\nsub.i.v\npop.v.v local.c\npush.l.v local.c\npush.d 2\ndiv.d.v\npop.v.v local.c\n"
         "push.l.v local.c\nret.v\n", "4.5"},
        // int64 locals keep their width: the instructions' own rows.
        {"push.l 7\nconv.l.v\npop.v.v local.a\npush.l 3\nconv.l.v\npop.v.v local.b\n"
         "push.l.v local.a\npush.l.v local.b\nadd.v.v\npop.v.v local.c\npush.l.v local.c\nret.v\n", "l10"},
        // Strings join; a string in the target is released by the store.
        {"push.s \"ab\"\nconv.s.v\npop.v.v local.a\npush.s \"cd\"\nconv.s.v\npop.v.v local.b\n"
         "push.l.v local.a\npush.l.v local.b\nadd.v.v\npop.v.v local.c\n"
         "push.d 3\nconv.d.v\npop.v.v local.a\npush.l.v local.a\npush.l.v local.a\nadd.v.v\npop.v.v local.c\n"
         "push.l.v local.c\nret.v\n", "6"},
        // A local never set: the run's first instruction reports it.
        {"push.d 1\nconv.d.v\npop.v.v local.a\npush.l.v local.z\npush.l.v local.a\nadd.v.v\npop.v.v local.c\n",
         "error: local variable z"},
        // An operand the operator refuses, inside a run.
        {"push.d 1\nconv.d.v\npop.v.v local.a\npush.s \"x\"\nconv.s.v\npop.v.v local.b\n"
         "push.l.v local.a\npush.l.v local.b\nsub.v.v\npop.v.v local.c\n", "error: "},
        // Comparisons against the epsilon: 0.1 + 0.2 equals 0.3 and is not below it.
        {"push.d 0.1\nconv.d.v\npush.d 0.2\nconv.d.v\nadd.v.v\npop.v.v local.a\n"
         "push.l.v local.a\npush.d 0.3\nset.d.v lt\nbt wrong\npush.l.v local.a\npush.d 0.3\nset.d.v eq\nbf wrong\n"
         "push.d 0.3\nconv.d.v\npop.v.v local.b\npush.l.v local.a\npush.l.v local.b\nset.v.v ne\nbt wrong\n"
         "push.i 1\nconv.i.v\nret.v\nwrong:\npush.i 0\nconv.i.v\nret.v\n", "1"},
        // Value slots four bytes off an 8-byte boundary (an int32 below them), stored and added.
        {"push.i.e 7\npush.d 2.5\nconv.d.v\npop.v.v local.a\npush.l.v local.a\npush.l.v local.a\nadd.v.v\n"
         "pop.v.v local.b\npopz.i\npush.l.v local.b\nret.v\n", "5"},
        // A branch into the middle of a run lands on its own instruction.
        {"push.d 1\nconv.d.v\npop.v.v local.a\npush.l.v local.a\nb mid\n"
         "push.l.v local.a\nmid:\npush.d 10\nadd.d.v\npop.v.v local.a\npush.l.v local.a\nret.v\n", "11"},
        // An index computed and converted in one run, as conv.v.i truncates the real: against a
        // constant and against another local; a string operand leaves it to the instructions.
        {"push.d -7.5\nconv.d.v\npop.v.v local.a\npush.l.v local.a\npush.d 3\nmod.d.v\nconv.v.i\nconv.i.v\nret.v\n",
         "-1"},
        {"push.d 10.7\nconv.d.v\npop.v.v local.a\npush.d 2\nconv.d.v\npop.v.v local.b\n"
         "push.l.v local.a\npush.l.v local.b\nadd.v.v\nconv.v.i\nconv.i.v\nret.v\n", "12"},
        {"push.s \"x\"\nconv.s.v\npop.v.v local.a\npush.l.v local.a\npush.d 1\nadd.d.v\nconv.v.i\nconv.i.v\nret.v\n",
         "error: "},
        // A local pushed negated: a real's sign flips (zero's too); an int64 keeps its width.
        {"push.d 2.5\nconv.d.v\npop.v.v local.a\npush.l.v local.a\nneg.v\nret.v\n", "-2.5"},
        {"push.d 0\nconv.d.v\npop.v.v local.a\npush.l.v local.a\nneg.v\nret.v\n", "-0"},
        {"push.l 7\nconv.l.v\npop.v.v local.a\npush.l.v local.a\nneg.v\nret.v\n", "l-7"},
    };
    std::vector<VMEntry> entries;
    for (const Case& k : cases) entries.push_back({"qnl_Object_a_Create_0", k.listing, 4});
    ASSERT_TRUE(Load(entries));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_THAT(RunText(i), ::testing::StartsWith(cases[i].expected)) << cases[i].listing;
}

// mod inline: whole numbers by their integers' remainder, everything else by fmod, the sign the
// dividend's either way (a zero remainder of a negative dividend included).
TEST_P(Loops, InlineModGivesWhatFmodGives) {
    // The int32 range's edges on both sides of the 32-bit way: its smallest value divided by -1 would
    // overflow there.
    const double pairs[][2] = {{-7, 2},
                               {7, -2},
                               {-4, 2},
                               {7.5, 2},
                               {1e300, 7},
                               {9007199254740991.0, 10},
                               {5, 1e-5},
                               {2147483647.0, 10},
                               {-2147483647.0, -2147483647.0},
                               {-2147483648.0, -1},
                               {2147483648.0, 2147483647.0}};
    std::vector<VMEntry> entries;
    std::vector<std::string> expected;
    for (const auto& pair : pairs) {
        char listing[256];
        std::snprintf(listing, sizeof listing,
                      "push.d %.17g\nconv.d.v\npop.v.v local.a\npush.l.v local.a\npush.d %.17g\nmod.d.v\n"
                      "pop.v.v local.c\npush.l.v local.c\nret.v\n",
                      pair[0], pair[1]);
        entries.push_back({"qnl_Object_a_Create_0", listing, 2});
        expected.push_back(Describe(RValue_MakeReal(std::fmod(pair[0], pair[1]))));
    }
    ASSERT_TRUE(Load(entries));
    for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(RunText(i), expected[i]) << entries[i].listing;
}

// A struct literal gives the same members on its first run, which finds its names by their text,
// and on the runs after, which add them by the ids the first one found: numbers copied whole,
// strings and structs held by the new struct, every member with all flags.
TEST_P(Loops, AStructLiteralGivesTheSameMembersEveryRun) {
    ASSERT_TRUE(Load({{"qnl_Object_a_Create_0",
                       "call.i @@NewObject@@ 0\npush.s \"d\"\nconv.s.v\n"
                       "push.s \"text\"\nconv.s.v\npush.s \"c\"\nconv.s.v\n"
                       "push.l 7\nconv.l.v\npush.s \"b\"\nconv.s.v\n"
                       "push.d 2.5\nconv.d.v\npush.s \"a\"\nconv.s.v\n"
                       "call.i @@NewObject@@ 8\nret.v\n"}}));
    for (int round = 0; round < 3; ++round) {
        VMRun run = Run(0);
        ASSERT_EQ(run.error, "");
        ASSERT_EQ(RValue_Kind(run.value.Ptr()), uint32_t(VALUE_OBJECT));
        ZKObjectBase* literal = run.value.Ptr()->pObj;
        const char* names[] = {"a", "b", "c", "d"};
        const char* described[] = {"2.5", "l7", "\"text\"", "kind 6"};
        for (size_t k = 0; k < std::size(names); ++k) {
            const RValue* member = literal->FindOwnSlot(Variable_GetOrAddId(nullptr, names[k]));
            ASSERT_NE(member, nullptr) << names[k];
            EXPECT_EQ(Describe(*member), described[k]) << "round " << round;
            EXPECT_EQ(member->flags, uint32_t(FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE)) << names[k];
        }
    }
}

// A literal made at its call from its first name's push gives what the push and the call give: a
// site whose call is also reached with other names (by a branch over the push), a name given twice
// (the last value wins), and a string value the literal holds while the stack lets it go.
TEST_P(Loops, ALiteralMadeFromItsFirstNamesPushGivesWhatThePushAndTheCallGive) {
    // Pairs last first: {b: 1, a: argument0}, or from the branch {c: 1, a: argument0}... which the
    // same call makes with "c" in the place of the first name.
    const char* branching =
        "push.d 1\nconv.d.v\npush.s \"b\"\nconv.s.v\npush.v -13.#0\npush.v -13.#1\nconv.v.b\nbt other\n"
        "push.s \"a\"\nconv.s.v\nb make\n"
        "other:\npush.s \"c\"\nconv.s.v\n"
        "make:\ncall.i @@NewObject@@ 4\nret.v\n";
    const char* twice = "push.d 2\nconv.d.v\npush.s \"a\"\nconv.s.v\npush.d 1\nconv.d.v\npush.s \"a\"\nconv.s.v\n"
                        "call.i @@NewObject@@ 4\nret.v\n";
    ASSERT_TRUE(Load({{"qnl_Object_a_Create_0", branching, 0, 2}, {"qnl_Object_b_Create_0", twice}}));
    const auto member = [](VMRun& run, const char* name) -> std::string {
        if (!run.error.empty() || RValue_Kind(run.value.Ptr()) != VALUE_OBJECT) return "no literal: " + run.error;
        const RValue* slot = run.value.Ptr()->pObj->FindOwnSlot(Variable_GetOrAddId(nullptr, name));
        return slot == nullptr ? "absent" : Describe(*slot);
    };
    // The first name's side alternates, so each run meets the names the other one noted.
    for (int round = 0; round < 6; ++round) {
        const bool other = round % 2 == 1;
        qn::Value text = qn::Value::String(("held " + std::to_string(round)).c_str());
        std::vector<RValue> args = {*text.Ptr(), RValue_MakeBool(other)};
        RefString* record = text.Ptr()->pRefString;
        const int32_t countBefore = record->count;
        VMRun run = Run(0, args);
        EXPECT_EQ(member(run, other ? "c" : "a"), "\"held " + std::to_string(round) + "\"") << "round " << round;
        EXPECT_EQ(member(run, other ? "a" : "c"), "absent") << "round " << round;
        EXPECT_EQ(member(run, "b"), "1") << "round " << round;
        // The caller's value and the literal's member hold the text; the stack holds nothing more.
        EXPECT_EQ(record->count, countBefore + 1) << "round " << round;
    }
    for (int round = 0; round < 3; ++round) {
        VMRun run = Run(1);
        EXPECT_EQ(member(run, "a"), "2") << "round " << round;
    }
}

// A store into an element of a global array reaches the array the global holds at that run: after
// the global struct has grown by many members, and after the global was removed and set anew.
TEST_P(Loops, AGlobalElementStoreReachesTheArrayTheGlobalHoldsNow) {
    ASSERT_TRUE(Load({{"qnl_Object_a_Create_0", "push.v -13.#0\npush.i 1\npop.v.v global.r[]\npush.i 0\nconv.i.v\nret.v\n",
                       0, 1}}));
    const int32_t r = Variable_GetOrAddId(nullptr, "r");
    const auto newArray = [](int32_t global) {
        RValue array = RValue_MakeUndefined();
        array.pArray = Array_Create();
        array.kind = VALUE_ARRAY;
        const RValue nothing = RValue_MakeReal(0);
        RValue_ArraySetElement(&array, &nothing, nullptr, 1);
        EXPECT_TRUE(Variable_SetGlobal(global, ARRAY_INDEX_WHOLE, &array));
        return array;
    };
    const auto element = [](const RValue& array) { return Describe(array.pArray->elements[1]); };
    const auto store = [this](double x) {
        std::vector<RValue> args = {RValue_MakeReal(x)};
        EXPECT_EQ(Run(0, args).error, "");
    };
    RValue first = newArray(r);
    store(1);
    EXPECT_EQ(element(first), "1");
    for (int k = 0; k < 200; ++k) {
        const RValue value = RValue_MakeReal(k);
        Variable_SetGlobal(Variable_GetOrAddId(nullptr, ("grown" + std::to_string(k)).c_str()), ARRAY_INDEX_WHOLE, &value);
    }
    store(2);
    EXPECT_EQ(element(first), "2");
    // Another global's array may take the removed member's place.
    ASSERT_TRUE(Object_RemoveMember(Variable_GlobalObject(), r));
    RValue other = newArray(Variable_GetOrAddId(nullptr, "takes_the_place"));
    RValue second = newArray(r);
    store(3);
    EXPECT_EQ(element(second), "3");
    EXPECT_EQ(element(other), "0");
    EXPECT_EQ(element(first), "2");
    RValue_Free(&first);
    RValue_Free(&other);
    RValue_Free(&second);
}

int g_pumps = 0;

// The inline test-and-branch and the way back count every branch and pump the window on the same
// branches as their handlers do.
TEST_P(Loops, InlineBranchesCountAndPumpAsTheHandlersDo) {
    ASSERT_TRUE(Load({{"qnl_Object_a_Create_0",
                       "push.d 0\nconv.d.v\npop.v.v local.i\npush.d 5000\nconv.d.v\npop.v.v local.n\n"
                       "loop:\npush.l.v local.i\npush.l.v local.n\nset.v.v lt\nbf done\n"
                       "push.l.v local.i\npush.d 1\nadd.d.v\npop.v.v local.i\nb loop\n"
                       "done:\npush.l.v local.i\nret.v\n", 2}}));
    void (*const savedPump)() = Runtime_Hooks().pump;
    Runtime_Hooks().pump = [] { ++g_pumps; };
    g_pumps = 0;
    const uint64_t before = VM_BranchCount();
    EXPECT_EQ(RunText(0), "5000");
    Runtime_Hooks().pump = savedPump;
    // One bf and one b an iteration, and the bf that leaves.
    const uint64_t branches = 2 * 5000 + 1;
    EXPECT_EQ(VM_BranchCount() - before, branches);
    EXPECT_EQ(uint64_t(g_pumps), (before + branches) / 4096 - before / 4096);
}

// A function that returns two of its arguments combined: the threaded loop runs its call inline,
// deferred, when they are plain numbers. Every call gives what the checking loop gives: numbers, strings, fewer arguments than it names, more (a string among them), the same
// argument twice, an operation that refuses its operands, a call past the depth limit.
TEST_P(Loops, ACallOfAFunctionThatCombinesTwoArgumentsGivesWhatItsInstructionsGive) {
    const auto combine = [](const char* first, const char* second, const char* op) {
        return std::string("push.v -13.#") + first + "\npush.v -13.#" + second + "\n" + op + ".v.v\nret.v\n";
    };
    const auto call = [](const char* script, const char* pushes, int argc) {
        return std::string(pushes) + "call.i " + script + " " + std::to_string(argc) + "\nret.v\n";
    };
    const std::string deep = TryAround("push.d 1\nconv.d.v\ncall.i qnl_Script_vm_down 1\npopz.v\n");
    ASSERT_TRUE(Load({
        {"qnl_Script_vm_add", combine("0", "1", "add"), 0, 2},
        {"qnl_Script_vm_mod", combine("0", "1", "mod"), 0, 2},
        {"qnl_Script_vm_twice", combine("1", "1", "mul"), 0, 2},
        // Each call goes one deeper, until the limit refuses one; the last allowed calls vm_add.
        {"qnl_Script_vm_down", "push.v -13.#0\npush.d 1\nadd.d.v\npush.v -13.#0\n"
                               "call.i qnl_Script_vm_add 2\ncall.i qnl_Script_vm_down 1\nret.v\n", 0, 1},
        {"qnl_Object_a_Create_0", call("qnl_Script_vm_add", "push.d 4\nconv.d.v\npush.d 2.5\nconv.d.v\n", 2)},
        {"qnl_Object_a_Create_0", call("qnl_Script_vm_add", "push.s \"b\"\nconv.s.v\npush.s \"a\"\nconv.s.v\n", 2)},
        {"qnl_Object_a_Create_0", call("qnl_Script_vm_add", "push.d 1\nconv.d.v\n", 1)},
        {"qnl_Object_a_Create_0",
         call("qnl_Script_vm_add", "push.s \"x\"\nconv.s.v\npush.d 2\nconv.d.v\npush.d 1\nconv.d.v\n", 3)},
        {"qnl_Object_a_Create_0", call("qnl_Script_vm_twice", "push.d 3\nconv.d.v\npush.d 5\nconv.d.v\n", 2)},
        {"qnl_Object_a_Create_0", call("qnl_Script_vm_mod", "push.d 4\nconv.d.v\npush.d -7\nconv.d.v\n", 2)},
        {"qnl_Object_a_Create_0", call("qnl_Script_vm_mod", "push.d 0\nconv.d.v\npush.d 5\nconv.d.v\n", 2)},
        {"qnl_Object_a_Create_0", deep, 1},
    }));
    // A caught exception as its message and the length of its stack trace.
    const auto outcome = [this](size_t i) {
        VMRun run = Run(i);
        if (!run.error.empty()) return "error: " + run.error;
        const RValue* v = run.value.Ptr();
        if (RValue_Kind(v) != VALUE_OBJECT) return Describe(*v);
        const RValue* message = v->pObj->FindOwnSlot(Variable_GetOrAddId(nullptr, "message"));
        const RValue* lines = v->pObj->FindOwnSlot(Variable_GetOrAddId(nullptr, "stacktrace"));
        return "caught " + (message != nullptr ? Describe(*message) : std::string("?")) + " over " +
               (lines != nullptr && RValue_Kind(lines) == VALUE_ARRAY ? std::to_string(lines->pArray->length) : "?") +
               " lines";
    };
    const size_t first = 4;
    const auto count = size_t(Code_EntryCount());
    std::vector<std::string> checked;
    VM_SetLoopChoice(VMLoopChoice::Checking);
    for (size_t i = first; i < count; ++i) checked.push_back(outcome(i));
    VM_SetLoopChoice(GetParam());
    for (size_t i = first; i < count; ++i) EXPECT_EQ(outcome(i), checked[i - first]) << "entry " << i;
    EXPECT_EQ(checked[0], "6.5");
    EXPECT_EQ(checked[1], "\"ab\"");
    EXPECT_EQ(checked[3], "3");
    EXPECT_EQ(checked[4], "9");
    EXPECT_EQ(checked[5], "-3");
    EXPECT_THAT(checked[6], HasSubstr("DoMod :: Divide by zero"));
    // The deepest vm_down's call of vm_add is the one past the limit.
    EXPECT_EQ(checked[7], "caught \"Script call stack too deep: more than 3000 nested calls\" over 3001 lines");
}

// vm_test_bind(struct, name): a method over the script of that name, bound to the struct.
QN_BUILTIN_HANDLER(F_TestBind) {
    int32_t id = -1;
    if (argc < 2 || RValue_Kind(&args[0]) != VALUE_OBJECT || RValue_Kind(&args[1]) != VALUE_STRING ||
        !Function_FindId(args[1].pRefString->text, &id) || !Method_CreateFromId(result, id))
        return;
    *result = RValue_MakeObject(Method_CopyBoundTo(Method_FromValue(result), args[0].pObj));
}

// The callees of the shapes games write, each as a compiler lays it out.
const char* const SHAPE_CALLEES[][2] = {
    {"qnl_Script_vm_sum", "push.v -13.#0\npush.v -13.#1\nadd.v.v\nret.v\n"},
    {"qnl_Script_vm_local", "push.v -13.#0\npush.v -13.#1\nadd.v.v\npop.v.v local.t\npush.l.v local.t\nret.v\n"},
    {"qnl_Script_vm_larger", "push.v -13.#0\npush.v -13.#1\nset.v.v gt\nbf second\npush.v -13.#0\nret.v\n"
                             "second:\npush.v -13.#1\nret.v\n"},
    {"qnl_Script_vm_three", "push.v -13.#0\npush.d 1\nadd.d.v\npop.v.v local.x\npush.v -13.#1\npush.d 2\nmul.d.v\n"
                            "pop.v.v local.y\npush.v -13.#2\npush.d 1\nsub.d.v\npop.v.v local.z\npush.l.v local.x\n"
                            "push.l.v local.y\nadd.v.v\npush.l.v local.z\nadd.v.v\nret.v\n"},
    {"qnl_Script_vm_member", "push.v self.k\npush.v -13.#0\nadd.v.v\nret.v\n"},
    {"qnl_Script_vm_fib", "push.v -13.#0\npush.i.e 2\nset.i.v lt\nbf recurse\npush.v -13.#0\nret.v\nrecurse:\n"
                          "push.v -13.#0\npush.i.e 1\nsub.i.v\ncall.i qnl_Script_vm_fib 1\npush.v -13.#0\npush.i.e 2\n"
                          "sub.i.v\ncall.i qnl_Script_vm_fib 1\nadd.v.v\nret.v\n"},
    {"qnl_Script_vm_short_loop", "push.v -13.#1\npop.v.v local.t\npush.i.e 0\npop.v.i local.j\nagain:\n"
                                 "push.l.v local.j\npush.i.e 4\nset.i.v lt\nbf out\npush.l.v local.t\npush.v -13.#0\n"
                                 "add.v.v\npop.v.v local.t\npush.l.v local.j\npush.i.e 1\nadd.i.v\npop.v.v local.j\n"
                                 "b again\nout:\npush.l.v local.t\nret.v\n"},
    {"qnl_Script_vm_two_locals", "push.v -13.#0\npush.v -13.#1\nsub.v.v\npop.v.v local.d\npush.l.v local.d\n"
                                 "push.i.e 2\nmul.i.v\npop.v.v local.e\npush.l.v local.e\npush.v -13.#1\nadd.v.v\nret.v\n"},
    {"qnl_Script_vm_if_else", "push.v -13.#0\npush.d 1000\nset.d.v lt\nbf otherwise\npush.v -13.#0\npush.v -13.#1\n"
                              "add.v.v\nret.v\notherwise:\npush.v -13.#1\npush.v -13.#0\nsub.v.v\nret.v\n"},
    // Calls whose last argument is computed, over arguments and over a local, another below it.
    {"qnl_Script_vm_pass_on", "push.v -13.#0\npush.i.e 1\nsub.i.v\npush.v -13.#1\npush.v -13.#0\nmul.v.v\n"
                              "call.i qnl_Script_vm_sum 2\npop.v.v local.t\npush.v -13.#1\npush.l.v local.t\n"
                              "push.d 0.5\nmul.d.v\ncall.i qnl_Script_vm_sum 2\nret.v\n"},
    // Each call one deeper until the last reads a local never set, or asks the stack trace.
    {"qnl_Script_vm_down_unset", "push.v -13.#0\npush.i.e 1\nset.i.v lt\nbf deeper\npush.l.v local.u\nret.v\n"
                                 "deeper:\npush.v -13.#0\npush.i.e 1\nsub.i.v\ncall.i qnl_Script_vm_down_unset 1\nret.v\n"},
    {"qnl_Script_vm_member_trace", "push.v self.k\npopz.v\ncall.i vm_test_trace 0\nret.v\n"},
};

// for (i = 0; i < 20; i++) s = <call>; return s, with s and i reals from 0 and o = {k: 3}, m bound to it.
std::string ShapeLoop(const std::string& call) {
    return "push.d 3\nconv.d.v\npush.s \"k\"\nconv.s.v\ncall.i @@NewObject@@ 2\npop.v.v local.o\n"
           "push.s \"qnl_Script_vm_member\"\nconv.s.v\npush.l.v local.o\ncall.i vm_test_bind 2\npush.l.v local.o\n"
           "pop.v.v stack.m\npush.d 0\nconv.d.v\npop.v.v local.s\npush.d 0\nconv.d.v\npop.v.v local.i\n"
           "loop:\npush.l.v local.i\npush.d 20\nset.d.v lt\nbf done\n" +
           call + "pop.v.v local.s\npush.l.v local.i\npush.d 1\nadd.d.v\npop.v.v local.i\nb loop\n"
                  "done:\npush.l.v local.s\nret.v\n";
}
std::string TwoArguments(const char* callee, const char* first, const char* second) {
    return std::string("push.l.v local.") + second + "\npush.l.v local." + first + "\ncall.i " + callee + " 2\n";
}

// Every shape of callee gives the same result, and the same error text and stack trace when it
// fails, whether the threaded loop runs its call inline and deferred, or the checking loop (a
// debugger attached) runs it: numbers as the plain formulas give them, and failures at any depth of
// a recursion whose calls are all deferred, in a method, with arguments missing or of the wrong kind.
TEST_P(Loops, EveryShapeOfCalleeGivesWhatTheCheckingLoopGives) {
    Function_Add("vm_test_trace", F_TestTrace, 0);
    Function_Add("vm_test_bind", F_TestBind, 2);
    std::vector<VMEntry> entries;
    // Each callee declares the arguments it reads, so that its calls take the inline way.
    const int32_t declared[] = {2, 2, 2, 3, 1, 1, 2, 2, 2, 2, 1, 0};
    static_assert(std::size(declared) == std::size(SHAPE_CALLEES));
    for (size_t k = 0; k < std::size(SHAPE_CALLEES); ++k)
        entries.push_back({SHAPE_CALLEES[k][0], SHAPE_CALLEES[k][1], 3, declared[k]});
    const size_t first = entries.size();
    const std::string method = "push.l.v local.s\npush.l.v local.o\ndup.v 0\npush.v stack.m\ncall.v 1\n";
    const std::vector<std::string> calls = {
        TwoArguments("qnl_Script_vm_sum", "s", "i"),
        TwoArguments("qnl_Script_vm_local", "s", "i"),
        TwoArguments("qnl_Script_vm_larger", "s", "i"),
        "push.i.e 1\nconv.i.v\n" + TwoArguments("qnl_Script_vm_three", "s", "i").replace(
                                       TwoArguments("qnl_Script_vm_three", "s", "i").find(" 2\n"), 3, " 3\n"),
        method,
        "push.l.v local.s\npush.l.v local.i\ncall.i qnl_Script_vm_fib 1\nadd.v.v\n",
        TwoArguments("qnl_Script_vm_short_loop", "i", "s"),
        TwoArguments("qnl_Script_vm_two_locals", "i", "s"),
        TwoArguments("qnl_Script_vm_if_else", "s", "i"),
        TwoArguments("qnl_Script_vm_pass_on", "s", "i"),
    };
    for (const std::string& call : calls) entries.push_back({"qnl_Object_a_Create_0", ShapeLoop(call), 4});
    const size_t failures = entries.size();
    const std::vector<std::string> failing = {
        // A string where a number goes, inside the callee.
        "push.s \"x\"\nconv.s.v\npush.d 1\nconv.d.v\ncall.i qnl_Script_vm_local 2\npopz.v\n",
        // Too few arguments: the third reads undefined (the call's general way pads it).
        "push.d 1\nconv.d.v\npush.d 2\nconv.d.v\ncall.i qnl_Script_vm_three 2\npopz.v\n",
        // A local never set, six deferred calls deep.
        "push.d 5\nconv.d.v\ncall.i qnl_Script_vm_down_unset 1\npopz.v\n",
        // A method whose struct has no k.
        "call.i @@NewObject@@ 0\npop.v.v local.o\npush.s \"qnl_Script_vm_member\"\nconv.s.v\npush.l.v local.o\n"
        "call.i vm_test_bind 2\npop.v.v local.m\npush.d 1\nconv.d.v\npush.l.v local.o\npush.l.v local.m\n"
        "call.v 1\npopz.v\n",
    };
    for (const std::string& body : failing) entries.push_back({"qnl_Object_a_Create_0", TryAround(body), 4});
    const size_t traced = entries.size();
    entries.push_back({"qnl_Object_a_Create_0",
                       "push.d 3\nconv.d.v\npush.s \"k\"\nconv.s.v\ncall.i @@NewObject@@ 2\npop.v.v local.o\n"
                       "push.s \"qnl_Script_vm_member_trace\"\nconv.s.v\npush.l.v local.o\ncall.i vm_test_bind 2\n"
                       "pop.v.v local.m\npush.l.v local.o\npush.l.v local.m\ncall.v 0\nret.v\n", 2});
    // A computed argument over a string (the operation's own rules), and with too few arguments.
    entries.push_back({"qnl_Object_a_Create_0",
                       "push.s \"x\"\nconv.s.v\npush.d 2\nconv.d.v\ncall.i qnl_Script_vm_pass_on 2\nret.v\n", 4});
    entries.push_back({"qnl_Object_a_Create_0",
                       "push.d 2\nconv.d.v\ncall.i qnl_Script_vm_pass_on 1\nret.v\n", 4});
    ASSERT_TRUE(Load(entries));

    // A caught exception as its message and its stack trace's lines.
    const auto outcome = [this](size_t i) {
        VMRun run = Run(i);
        if (!run.error.empty()) return "error: " + run.error;
        const RValue* v = run.value.Ptr();
        if (RValue_Kind(v) != VALUE_OBJECT) return Describe(*v);
        const RValue* message = v->pObj->FindOwnSlot(Variable_GetOrAddId(nullptr, "message"));
        const RValue* lines = v->pObj->FindOwnSlot(Variable_GetOrAddId(nullptr, "stacktrace"));
        std::string text = "caught " + (message != nullptr ? Describe(*message) : std::string("?"));
        if (lines != nullptr && RValue_Kind(lines) == VALUE_ARRAY)
            for (int32_t k = 0; k < lines->pArray->length; ++k) text += " | " + Describe(*lines->pArray->ElementAt(k));
        return text;
    };
    std::vector<std::string> checked;
    VM_SetLoopChoice(VMLoopChoice::Checking);
    for (size_t i = first; i < entries.size(); ++i) checked.push_back(outcome(i));
    VM_SetLoopChoice(GetParam());
    for (size_t i = first; i < entries.size(); ++i) EXPECT_EQ(outcome(i), checked[i - first]) << "entry " << i;

    // The plain formulas, in reals as the callees compute them.
    double sum = 0, local = 0, larger = 0, three = 0, member = 0, fib = 0, loop = 0, two = 0, ifElse = 0, passOn = 0;
    const auto Fib = [](int n) {
        double a = 0, b = 1;
        for (int k = 0; k < n; ++k) b = a + b, a = b - a;
        return a;
    };
    for (int k = 0; k < 20; ++k) {
        const double i = k;
        sum = sum + i;
        local = local + i;
        larger = larger > i ? larger : i;
        three = (three + 1) + i * 2 + (1 - 1);
        member = 3 + member;
        fib = fib + Fib(k);
        loop = loop + 4 * i;
        two = (i - two) * 2 + two;
        ifElse = ifElse < 1000 ? ifElse + i : i - ifElse;
        const double t = i * passOn + (passOn - 1);
        passOn = t * 0.5 + i;
    }
    const double expected[] = {sum, local, larger, three, member, fib, loop, two, ifElse, passOn};
    for (size_t k = 0; k < std::size(expected); ++k) {
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", expected[k]);
        EXPECT_EQ(checked[k], text) << "shape " << k;
    }
    for (size_t k = failures - first; k < traced - first; ++k)
        EXPECT_THAT(checked[k], ::testing::StartsWith("caught ")) << "failure " << k;
    EXPECT_THAT(checked[failures - first + 2], HasSubstr("local variable u"));
    EXPECT_THAT(checked[failures - first + 2], HasSubstr("qnl_Script_vm_down_unset"));
    EXPECT_EQ(checked[traced - first],
              "\"vm_test_trace@3,qnl_Script_vm_member_trace@2,qnl_Object_a_Create_0@1\"");
}

// A callee that opens with a test of its arguments, which the threaded loop's call site takes itself:
// every kind of comparison, of two arguments (bf) and of an argument and a constant (bt), for
// differences below, within and above the epsilon, gives what the checking loop gives.
TEST_P(Loops, ACalleesOpeningTestOfItsArgumentsGivesWhatTheCheckingLoopGives) {
    const char* const kinds[] = {"lt", "le", "eq", "ne", "ge", "gt"};
    std::vector<VMEntry> entries;
    for (const char* kind : kinds) {
        entries.push_back({std::string("qnl_Script_vm_cmp_") + kind,
                           std::string("push.v -13.#0\npush.v -13.#1\nset.v.v ") + kind +
                               "\nbf no\npush.d 1\nconv.d.v\nret.v\nno:\npush.d 0\nconv.d.v\nret.v\n",
                           0, 2});
        entries.push_back({std::string("qnl_Script_vm_cmpk_") + kind,
                           std::string("push.v -13.#0\npush.d 2\nset.d.v ") + kind +
                               "\nbt yes\npush.d 0\nconv.d.v\nret.v\nyes:\npush.d 1\nconv.d.v\nret.v\n",
                           0, 1});
    }
    const size_t first = entries.size();
    // a against 2: below, within the epsilon either side, above.
    const char* const values[] = {"1", "1.9999999", "2", "2.0000001", "3"};
    for (const char* kind : kinds) {
        for (const char* a : values) {
            entries.push_back({"qnl_Object_a_Create_0", std::string("push.d 2\nconv.d.v\npush.d ") + a +
                                                            "\nconv.d.v\ncall.i qnl_Script_vm_cmp_" + kind + " 2\nret.v\n"});
            entries.push_back({"qnl_Object_a_Create_0", std::string("push.d ") + a +
                                                            "\nconv.d.v\ncall.i qnl_Script_vm_cmpk_" + kind + " 1\nret.v\n"});
        }
    }
    ASSERT_TRUE(Load(entries));
    std::vector<std::string> checked;
    VM_SetLoopChoice(VMLoopChoice::Checking);
    for (size_t i = first; i < entries.size(); ++i) checked.push_back(Describe(*Run(i).value.Ptr()));
    VM_SetLoopChoice(GetParam());
    for (size_t i = first; i < entries.size(); ++i)
        EXPECT_EQ(Describe(*Run(i).value.Ptr()), checked[i - first]) << entries[i].listing;
    // lt: only below is true, by either callee.
    EXPECT_EQ(checked[0], "1");
    EXPECT_EQ(checked[1], "1");
    EXPECT_EQ(checked[4], "0");
    EXPECT_EQ(checked[5], "0");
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
        // push.l whose type carries no operand: nothing after the word is its variable.
        {"word 0xC1080000\n", "Instruction malformed"},
        {"push.i.e 1\nword 0xC2080000\n", "Instruction malformed"},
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
