// Breakpoints as the interpreter meets them, through the hooks the debugger link fills: when a
// condition is asked for, when the game pauses, and what the profiler counts of a pause.
#include <gmock/gmock.h>

#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/support/Profiler.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/support/Timing.h"
#include "runner/runtime/vm/VM_Buffer.h"
#include "runner/runtime/vm/VM_Debugger.h"
#include "runner/runtime/vm/VM_Format.h"
#include "tests/runtime/TempFolder.h"
#include "tests/vm/VM_TestSupport.h"

namespace {

struct Clock {
    static inline int64_t now = 0;
    static int64_t Now() { return now; }
    static void Wait(int64_t us) { now += us; }
};

// What the hooks saw.
struct Seen {
    static inline int32_t conditions = 0;
    static inline int32_t pauses = 0;
    static inline bool conditionAnswer = false;
};

constexpr int64_t HELD_MICROSECONDS = 5000000;
constexpr int64_t WORK_MICROSECONDS = 1000;

// vm_test_work(): work that takes WORK_MICROSECONDS on the test's clock.
QN_BUILTIN_HANDLER(F_Work) { Clock::now += WORK_MICROSECONDS; }

class Breakpoints : public VMTest {
protected:
    void SetUp() override {
        VMTest::SetUp();
        Seen::conditions = 0;
        Seen::pauses = 0;
        m_savedConnected = Runtime_Hooks().debuggerConnected;
        Runtime_Hooks().debuggerConnected = [] { return true; };
        VMDebuggerState& d = VMDebugger_State();
        d.conditionMet = [](const VMBreakpoint&) {
            ++Seen::conditions;
            return Seen::conditionAnswer;
        };
        // The debugger holds the game a while, then lets it go as its resume does.
        d.pauseLoop = [] {
            ++Seen::pauses;
            Clock::now += HELD_MICROSECONDS;
            Profiler_SetPaused(false);
        };
    }
    void TearDown() override {
        VMDebuggerState& d = VMDebugger_State();
        d.breakpoints = nullptr;
        d.breakpointCount = 0;
        Runtime_Hooks().debuggerConnected = m_savedConnected;
        VMTest::TearDown();
    }

    // Sets a breakpoint on the first instruction of entry i (or the one at offset).
    void BreakAtStart(size_t index, bool hasCondition, int32_t offset = 0) {
        VMBuffer* buffer = Code_GetEntry(int32_t(index))->m_byteCode;
        uint32_t saved = 0;
        std::memcpy(&saved, buffer->m_code + offset, 4);
        m_point = VMBreakpoint{buffer, offset, saved, hasCondition};
        const uint32_t word = vmfmt::BREAKPOINT_WORD;
        std::memcpy(buffer->m_code + offset, &word, 4);
        VMDebugger_State().breakpoints = &m_point;
        VMDebugger_State().breakpointCount = 1;
    }
    uint32_t FirstWord(size_t index) {
        uint32_t word = 0;
        std::memcpy(&word, Code_GetEntry(int32_t(index))->m_byteCode->m_code, 4);
        return word;
    }

    VMBreakpoint m_point{};
    bool (*m_savedConnected)() = nullptr;
};

// A condition runs only while the data file's debug flag is set; without the flag, or without a
// condition, the breakpoint always pauses. Either way the real instruction runs and the
// breakpoint is set again.
TEST_F(Breakpoints, AConditionIsAskedOnlyUnderTheDebugFlag) {
    struct Case {
        bool debugFlag;
        bool hasCondition;
        bool answer;
        int32_t conditions;
        int32_t pauses;
    };
    const Case cases[] = {
        {false, true, false, 0, 1},
        {false, false, false, 0, 1},
        {true, true, false, 1, 0},
        {true, true, true, 1, 1},
        {true, false, false, 0, 1},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Load({{"qnl_Script_stop", "push.i 6\nconv.i.v\nret.v\n"}}));
        SetDebugFlag(c.debugFlag);
        BreakAtStart(0, c.hasCondition);
        Seen::conditions = 0;
        Seen::pauses = 0;
        Seen::conditionAnswer = c.answer;
        const std::string where = std::string("flag ") + (c.debugFlag ? "on" : "off") +
                                  (c.hasCondition ? ", with a condition" : ", without") +
                                  (c.answer ? " that is met" : "");
        EXPECT_EQ(RunText(0), "6") << where;
        EXPECT_EQ(Seen::conditions, c.conditions) << where;
        EXPECT_EQ(Seen::pauses, c.pauses) << where;
        EXPECT_EQ(FirstWord(0), vmfmt::BREAKPOINT_WORD) << where;
    }
}

// A breakpoint in a function that the threaded loop would call without a frame (it returns its two
// arguments combined) pauses there: with a debugger attached its instructions run one by one.
TEST_F(Breakpoints, ABreakpointInAFunctionThatCombinesItsArgumentsPauses) {
    ASSERT_TRUE(Load({{"qnl_Script_add", "push.v -13.#0\npush.v -13.#1\nadd.v.v\nret.v\n", 0, 2},
                      {"qnl_Script_caller", "push.d 1\nconv.d.v\npush.d 2\nconv.d.v\ncall.i qnl_Script_add 2\n"
                                            "push.d 4\nconv.d.v\ncall.i qnl_Script_add 2\nret.v\n"}}));
    BreakAtStart(0, false);
    EXPECT_EQ(RunText(1), "7");
    EXPECT_EQ(Seen::pauses, 2);
    EXPECT_EQ(FirstWord(0), vmfmt::BREAKPOINT_WORD);
}

// A breakpoint on a loop's test pauses every time the loop comes back to it, not only when it first
// falls into it: the way back and the test run inline as one step everywhere but under a debugger.
TEST_F(Breakpoints, ABreakpointOnALoopsTestPausesEachTimeTheLoopComesBack) {
    // The test begins after the start's three instructions (24 bytes); three rounds, then the test
    // that leaves.
    ASSERT_TRUE(Load({{"qnl_Script_loop",
                       "push.d 0\nconv.d.v\npop.v.v local.i\n"
                       "loop:\npush.l.v local.i\npush.d 3\nset.d.v lt\nbf done\n"
                       "push.l.v local.i\npush.d 1\nadd.d.v\npop.v.v local.i\nb loop\n"
                       "done:\npush.l.v local.i\nret.v\n", 1}}));
    BreakAtStart(0, false, 24);
    EXPECT_EQ(RunText(0), "3");
    EXPECT_EQ(Seen::pauses, 4);
}

// A clock that moves a second at every reading: the service is due whenever its count is.
struct Ticking {
    static inline int64_t now = 0;
    static int64_t Now() { return now += 1000000; }
    static void Wait(int64_t us) { now += us; }
};

// With the debugger attached a long script gives the link's service its turn every 20,000
// instructions, those the checking loop leaves to the inline forms and their deferred calls included.
TEST_F(Breakpoints, ALongScriptGivesTheDebuggersServiceItsTurns) {
    static int32_t services = 0;
    services = 0;
    Timing_SetBackend(TimingBackend{Ticking::Now, Ticking::Wait});
    Timing_Init();
    VMDebuggerState& d = VMDebugger_State();
    d.keepAlive = true;
    d.lastService = 0;
    d.service = [] { ++services; };
    // 50,000 rounds of the test and its branch, i = add(i, 1) and the way back.
    ASSERT_TRUE(Load({{"qnl_Script_add", "push.v -13.#0\npush.v -13.#1\nadd.v.v\nret.v\n", 0, 2},
                      {"qnl_Script_long",
                       "push.d 0\nconv.d.v\npop.v.v local.i\n"
                       "loop:\npush.l.v local.i\npush.d 50000\nset.d.v lt\nbf done\n"
                       "push.d 1\nconv.d.v\npush.l.v local.i\ncall.i qnl_Script_add 2\npop.v.v local.i\nb loop\n"
                       "done:\npush.l.v local.i\nret.v\n", 1}}));
    EXPECT_EQ(RunText(1), "50000");
    d.keepAlive = false;
    d.service = nullptr;
    Timing_SetBackend(Timing_SystemBackend());
    Timing_Init();
    // Each instruction counts once, the callee's four too: fourteen a round, the test
    // that leaves, the start's three and the end's two.
    constexpr int32_t INSTRUCTIONS = 50000 * 14 + 4 + 3 + 2;
    EXPECT_GE(services, INSTRUCTIONS / int32_t(VM_DEBUGGER_SERVICE_INSTRUCTIONS) - 1);
    EXPECT_LE(services, INSTRUCTIONS / int32_t(VM_DEBUGGER_SERVICE_INSTRUCTIONS) + 1);
}

// The script's section holds its work and not the seconds the game sat at the breakpoint inside
// it; the debugger's release leaves the profiler running.
TEST_F(Breakpoints, APauseIsNotCountedInTheSectionsOpenAroundIt) {
    Timing_SetBackend(TimingBackend{Clock::Now, Clock::Wait});
    Clock::now = 0;
    Timing_Init();
    Clock::now = 1000;
    Function_Add("vm_test_work", F_Work, 0);
    ASSERT_TRUE(Load({{"qnl_Script_held", "push.i 0\npopz.i\ncall.i vm_test_work 0\nret.v\n"},
                      {"qnl_Script_caller", "call.i qnl_Script_held 0\nret.v\n"}}));
    BreakAtStart(0, false);
    TempFolder folder;
    const std::string dump = folder.Path() + "/profile.txt";
    Profiler_Init(dump.c_str(), 0, ProfilerGameInfo{"game.win", 6}, false);
    Profiler_StartFrame();
    ASSERT_TRUE(Profiler_FrameActive());
    EXPECT_EQ(RunText(1), "undefined");
    Profiler_EndFrame();
    EXPECT_EQ(Seen::pauses, 1);
    uint64_t held = 0;
    bool found = false;
    for (const ProfilerNode& node : Profiler_Nodes()) {
        if (node.section != (uint32_t(PROFILE_KIND_CODE) << 28 | uint32_t(Code_GetEntry(0)->m_index))) continue;
        held += node.totalMicroseconds;
        found = true;
    }
    // Released, the profiler profiles the next frame.
    Profiler_StartFrame();
    EXPECT_TRUE(Profiler_FrameActive());
    Profiler_EndFrame();
    Profiler_Free();
    Timing_SetBackend(Timing_SystemBackend());
    Timing_Init();
    EXPECT_TRUE(found);
    EXPECT_EQ(held, uint64_t(WORK_MICROSECONDS));
}

}  // namespace
