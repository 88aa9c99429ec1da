// Variable instructions and the break family at their edges, and what calls leave in the profiler.
#include <gmock/gmock.h>

#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/support/Profiler.h"
#include "tests/runtime/TempFolder.h"
#include "tests/vm/VM_TestSupport.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST_F(VMTest, VariableInstructionsStoreAndRefuseAsTheirTypesSay) {
    struct Case {
        const char* listing;
        const char* result;  // the result's text, or the start of "error: ..."
    };
    const Case cases[] = {
        // Locals and globals read before they are set.
        {"push.l.v local.never\nret.v\n", "error: local variable never("},
        {"push.g.v global.never\nret.v\n", "error: global variable name 'never' index ("},
        // An int32 is stored as a real; an int64 stays one only when the reference parts lie on top.
        {"push.i 7\npop.v.i local.n\npush.v local.n\nret.v\n", "7"},
        {"push.l 5\npop.v.l local.n\npush.v local.n\nret.v\n", "l5"},
        {"push.l 5\npop.i.l local.n\npush.v local.n\nret.v\n", "5"},
        // Array indexes are checked against 0 and 32000.
        {"push.i 31999\nchkindex\nconv.i.v\nret.v\n", "31999"},
        {"push.i 32000\nchkindex\nconv.i.v\nret.v\n", "error: Array index must be < 32000"},
        {"push.i -1\nchkindex\nconv.i.v\nret.v\n", "error: Array index must be positive"},
        // chkindex carries no operand: the instructions after it run.
        {"push.i 4\nchkindex\npopz.i\npush.i 5\nconv.i.v\nret.v\n", "5"},
        {"word 0xFFFFFFF0\n", "error: Unhandled break instruction fffffff0"},
        // with refuses locals, globals and, in its struct form, anything but a struct.
        {"push.i.e -7\npushenv end\nbody:\nend:\npopenv body\n", "error: Cannot use local in with statement"},
        {"push.i.e -5\npushenv end\nbody:\nend:\npopenv body\n", "error: Cannot use global in with statement"},
        {"push.i 3\nconv.i.v\nword 0xBA800001\nbody:\npopenv body\n", "error: FOo"},
        // dup's swap form: int32 slots change places (2 - 1 after the swap), doubles are refused.
        {"push.i 2\npush.i 1\ndup.i 34817\nsub.i.i\nconv.i.v\nret.v\n", "-1"},
        {"push.d 2\npush.d 1\ndup.d 34817\npopz.d\npopz.d\n", "error: Argument type 0 currently unhandled by DoDup swap mode"},
        // Units change places only as whole slots: half of a string is refused (the halves of its
        // pointer used to be swapped, and the run's end released the made-up pointer).
        {"push.s \"ab\"\ndup.i 34817\npopz.s\npush.i 0\nconv.i.v\nret.v\n", "error: Stack slot is not whole"},
        {"push.i 2\npush.i 1\nword 0x452F0001\nsub.i.i\nconv.i.v\nret.v\n", "-1"},
        {"push.s \"ab\"\nword 0x452F0001\npopz.s\npush.i 0\nconv.i.v\nret.v\n", "error: Stack slot is not whole"},
        {"push.i 1\npush.s \"ab\"\npush.i 2\nword 0x452F0001\npopz.i\npopz.s\npopz.i\n", "error: Stack slot is not whole"},
        // A kind taken from the stack and moved to the instance ids would overflow an int.
        {"push.i 1\npush.i 2147483646\nword 0x45250000\nword 0xC0000000\npush.i 0\nconv.i.v\nret.v\n",
         "error: Instance id 2147483646 + 100000 is out of range"},
    };
    std::vector<VMEntry> entries;
    for (const Case& c : cases) entries.push_back({"qnl_Object_a_Create_" + std::to_string(entries.size()), c.listing, 2});
    ASSERT_TRUE(Load(entries));
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_THAT(RunText(i), StartsWith(cases[i].result)) << cases[i].listing;
}

QN_BUILTIN_HANDLER(F_Three) { *result = RValue_MakeReal(3); }

// A call of a script and of a built-in from bytecode each open a profiler section that closes
// when it returns, so the dump names both under the run.
TEST_F(VMTest, CallsOpenProfilerSectionsForTheScriptAndTheBuiltin) {
    Function_Add("vm_test_three", F_Three, 0);
    ASSERT_TRUE(Load({{"qnl_Script_callee", "call.i vm_test_three 0\nret.v\n"},
                      {"qnl_Script_caller", "call.i qnl_Script_callee 0\nret.v\n"}}));
    TempFolder folder;
    const std::string dump = folder.Path() + "/profile.txt";
    Profiler_Init(dump.c_str(), 0, ProfilerGameInfo{"game.win", 6}, false);
    Profiler_StartFrame();
    ASSERT_TRUE(Profiler_FrameActive());
    EXPECT_EQ(RunText(1), "3");
    Profiler_EndFrame();
    Profiler_Dump();
    Profiler_Free();
    const std::string text = ReadWholeFile(dump);
    EXPECT_THAT(text, HasSubstr("qnl_Script_callee"));
    EXPECT_THAT(text, HasSubstr("vm_test_three"));
}

// A function that returns its two arguments combined, called with numbers, runs without a frame of
// its own in the threaded loop; each of its calls is still a section of the script's.
TEST_F(VMTest, EachCallOfAFunctionThatCombinesItsArgumentsIsASection) {
    ASSERT_TRUE(Load({{"qnl_Script_add", "push.v -13.#0\npush.v -13.#1\nadd.v.v\nret.v\n", 0, 2},
                      {"qnl_Script_caller",
                       "push.d 1\nconv.d.v\npush.d 2\nconv.d.v\ncall.i qnl_Script_add 2\n"
                       "push.d 4\nconv.d.v\ncall.i qnl_Script_add 2\n"
                       "push.d 8\nconv.d.v\ncall.i qnl_Script_add 2\nret.v\n"}}));
    TempFolder folder;
    const std::string dump = folder.Path() + "/profile.txt";
    Profiler_Init(dump.c_str(), 0, ProfilerGameInfo{"game.win", 6}, false);
    Profiler_StartFrame();
    ASSERT_TRUE(Profiler_FrameActive());
    EXPECT_EQ(RunText(1), "15");
    Profiler_EndFrame();
    const uint32_t section = uint32_t(PROFILE_KIND_CODE) << 28 | uint32_t(Code_GetEntry(0)->m_index);
    uint64_t calls = 0;
    for (const ProfilerNode& node : Profiler_Nodes())
        if (node.section == section) calls += node.calls;
    Profiler_Free();
    EXPECT_EQ(calls, 3u);
}

}  // namespace
