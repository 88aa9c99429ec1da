// The frame and try guards of compiled functions: what they keep right on every way out, and that
// the frame costs no allocation.
#include <atomic>
#include <cstdlib>

#include <gtest/gtest.h>

#include "runner/runtime/collector/GC.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/script_objects/Exception.h"
#include "tests/runtime/Kit_TestSupport.h"

namespace kit_frame_test {

namespace {

thread_local bool t_counting = false;
std::atomic<int> g_allocations{0};

void* CountingAlloc(size_t bytes) {
    if (t_counting) ++g_allocations;
    return std::malloc(bytes);
}
void CountingRelease(void* p) { std::free(p); }

// Counts the memory manager's allocations made on this thread while it lives. The pools are off
// meanwhile, so every block comes from the system heap, through the counting hook.
class AllocationCounter {
public:
    AllocationCounter() : m_poolsWereOn(MemoryManager_PoolsEnabled()) {
        MemoryManager_DisablePools();
        MemoryManager_SetSystemAllocator(CountingAlloc, CountingRelease);
        g_allocations = 0;
        t_counting = true;
    }
    ~AllocationCounter() {
        t_counting = false;
        MemoryManager_SetSystemAllocator(nullptr, nullptr);
        if (m_poolsWereOn) MemoryManager_EnablePools();
    }
    int Count() const { return g_allocations; }

private:
    bool m_poolsWereOn;
};

ZKObjectBase* const kOuterSelf = reinterpret_cast<ZKObjectBase*>(0x1000);
ZKObjectBase* const kInnerSelf = reinterpret_cast<ZKObjectBase*>(0x2000);

enum class Exit { Return, ReportedError, ThrownValue, ForeignException };

ZKObjectBase* const kStrayOwner = reinterpret_cast<ZKObjectBase*>(0x3000);

// leaveStray: the body ends with another owner current, as @@array_set_owner@@ leaves it (it keeps
// the frame's owner first, as here).
void Inner(Exit exit, ZKObjectBase* self = kInnerSelf, bool leaveStray = false) {
    qn::Frame frame("qnl_Script_kitInner", self);
    frame.Line(12);
    EXPECT_STREQ(StackTrace_Head()->name, "qnl_Script_kitInner");
    EXPECT_EQ(StackTrace_Head()->next->name, std::string("qnl_Script_kitOuter"));
    EXPECT_EQ(CurrentArrayOwner, self);
    if (leaveStray) {
        StackTrace_KeepOwnerForExit(CurrentArrayOwner);
        CurrentArrayOwner = kStrayOwner;
    }
    switch (exit) {
        case Exit::Return: return;
        case Exit::ReportedError: Error_Report("kit frame test"); return;
        case Exit::ThrownValue: qn::Throw(RValue_MakeReal(5));
        case Exit::ForeignException: throw std::runtime_error("not a script exception");
    }
}

class KitFrame : public KitTest {};

}  // namespace

// Inner runs with its own self, and with the outer's self (which the frame leaves in place), and
// either way once more ending with a stray owner current.
TEST_F(KitFrame, EveryExitPutsTheCallersFrameAndOwnerBack) {
    for (int way = 0; way < 16; ++way) {
        const Exit exit = Exit(way % 4);
        ZKObjectBase* const innerSelf = way / 4 % 2 == 0 ? kInnerSelf : kOuterSelf;
        const bool leaveStray = way / 8 == 1;
        SCOPED_TRACE(way);
        StackTraceFrame* before = StackTrace_Head();
        void* ownerBefore = CurrentArrayOwner;
        {
            qn::Frame outer("qnl_Script_kitOuter", kOuterSelf);
            outer.Line(3);
            try {
                qn::TryGuard guard;
                Inner(exit, innerSelf, leaveStray);
            } catch (const ScriptException& e) {
                EXPECT_EQ(e.Script(), exit == Exit::ReportedError ? "qnl_Script_kitInner" : "");
            } catch (const std::runtime_error&) {
            }
            ASSERT_NE(StackTrace_Head(), nullptr);
            EXPECT_STREQ(StackTrace_Head()->name, "qnl_Script_kitOuter");
            EXPECT_EQ(StackTrace_Head()->line, 3);
            EXPECT_EQ(CurrentArrayOwner, kOuterSelf);
        }
        EXPECT_EQ(StackTrace_Head(), before);
        EXPECT_EQ(CurrentArrayOwner, ownerBefore);
    }
}

TEST_F(KitFrame, AReportNamesTheInnermostFrameAndItsLine) {
    qn::Frame outer("qnl_Script_kitOuter", kOuterSelf);
    try {
        qn::TryGuard guard;
        Inner(Exit::ReportedError);
        FAIL() << "the error was not thrown";
    } catch (const ScriptException& e) {
        EXPECT_EQ(e.Script(), "qnl_Script_kitInner");
        EXPECT_EQ(e.Line(), 12);
        ASSERT_GE(e.StackTrace().size(), 2u);
        EXPECT_NE(e.StackTrace()[1].find("qnl_Script_kitOuter"), std::string::npos);
    }
}

// A function that keeps no script lines by hand: its report names the C++ line its frame opened
// on, or, after frame.Line(), the line that stands on (it named "(line 0)" before).
TEST_F(KitFrame, WithoutScriptLinesAReportNamesTheCppLine) {
    int32_t opened = 0, marked = 0;
    const auto reported = [&](bool mark) {
        qn::Frame frame("qnl_Script_kitNoLine", kInnerSelf); opened = __LINE__;
        if (mark) {
            frame.Line(); marked = __LINE__;
        }
        try {
            qn::TryGuard guard;
            Error_Report("kit frame test");
        } catch (const ScriptException& e) {
            return std::pair{e.Line(), e.LongMessage()};
        }
        return std::pair{-1, std::string()};
    };
    const auto [atOpening, openingText] = reported(false);
    EXPECT_EQ(atOpening, opened);
    EXPECT_NE(openingText.find(" at qnl_Script_kitNoLine (line " + std::to_string(opened) + ")\n"), std::string::npos)
        << openingText;
    const auto [atMark, markText] = reported(true);
    EXPECT_EQ(atMark, marked);
    EXPECT_NE(markText.find("(line " + std::to_string(marked) + ")"), std::string::npos) << markText;
}

TEST_F(KitFrame, CostsNoAllocation) {
    static_assert(sizeof(qn::Frame) <= 6 * sizeof(void*), "a frame, with its argument record, is a few words on the stack");
    {
        AllocationCounter counter;
        void* block = QN_ALLOC(64);
        QN_FREE(block);
        EXPECT_GE(counter.Count(), 1) << "the counter sees the manager's allocations";
    }
    AllocationCounter counter;
    for (int i = 0; i < 1000; ++i) {
        qn::Frame outer("qnl_Script_kitOuter", kOuterSelf);
        outer.Line(i);
        qn::Frame inner("qnl_Script_kitInner", kInnerSelf);
        inner.Line(i + 1);
    }
    EXPECT_EQ(counter.Count(), 0);
}

// ---- try blocks ----

TEST_F(KitFrame, TheGuardIsGoneBeforeTheCatchClauseRuns) {
    std::string outerCaught;
    try {
        qn::TryGuard outerGuard;
        try {
            qn::TryGuard guard;
            EXPECT_TRUE(Error_InTryBlock());
            Error_Report("first");
        } catch (const ScriptException& e) {
            EXPECT_EQ(e.Message(), "first");
            // An error in the catch clause goes to the next try block out.
            Error_Report("second");
        }
    } catch (const ScriptException& e) {
        outerCaught = e.Message();
    }
    EXPECT_EQ(outerCaught, "second");
    EXPECT_FALSE(Error_InTryBlock());
}

TEST_F(KitFrame, TemporaryRootsAFailedCallLeftAreDropped) {
    const int32_t depth = GC_TempRootDepth();
    try {
        qn::TryGuard guard;
        GC_PushTempRoot(nullptr);  // a call that pushed a root and did not get to pop it
        Error_Report("failed");
    } catch (const ScriptException&) {
    }
    EXPECT_EQ(GC_TempRootDepth(), depth);
}

TEST_F(KitFrame, CaughtGivesTheExceptionStructOfAReportedError) {
    qn::Value caught;
    try {
        qn::TryGuard guard;
        Error_Report("kit %s", "boom");
    } catch (const ScriptException& e) {
        caught = qn::Caught(e);
    }
    ASSERT_TRUE(ZKQNLException_Is(caught.Ptr()));
    EXPECT_EQ(TextOf(*qn::ObjectOf(caught)->FindVarByName("message")), "kit boom");

    // An error made without its struct still gives the catch clause one.
    qn::Value made = qn::Caught(ScriptException("bare"));
    ASSERT_TRUE(ZKQNLException_Is(made.Ptr()));
    EXPECT_EQ(TextOf(*qn::ObjectOf(made)->FindVarByName("message")), "bare");
}

TEST_F(KitFrame, AThrownValueOutlivesTheThrowersLocals) {
    auto thrower = [] {
        qn::Frame frame("qnl_Script_kitThrower", nullptr);
        qn::Value text = qn::Value::String("thrown text");
        qn::Throw(text);  // text is released while the exception unwinds
    };
    qn::Value caught;
    try {
        qn::TryGuard guard;
        thrower();
    } catch (const ScriptException& e) {
        EXPECT_FALSE(e.IsErrorStruct());
        caught = qn::Caught(e);
    }
    EXPECT_EQ(TextOf(caught), "thrown text");

    // A struct is caught as the same object.
    qn::Value s = qn::NewStruct();
    try {
        qn::TryGuard guard;
        qn::Throw(s);
    } catch (const ScriptException& e) {
        caught = qn::Caught(e);
    }
    EXPECT_EQ(qn::ObjectOf(caught), qn::ObjectOf(s));
}

// A throw inside a catch clause must leave the value that clause caught intact: the clause may
// rethrow it afterwards, as it stands or by value.
TEST_F(KitFrame, ACaughtValueSurvivesANestedThrowAndIsRethrown) {
    auto thrower = [](const char* text) {
        qn::Frame frame("qnl_Script_kitThrower", nullptr);
        qn::Value local = qn::Value::String(text);
        qn::Throw(local);
    };
    for (bool byValue : {false, true}) {
        qn::Value rethrown;
        try {
            qn::TryGuard outerGuard;
            try {
                qn::TryGuard guard;
                thrower("outer");
            } catch (const ScriptException& outer) {
                try {
                    qn::TryGuard innerGuard;
                    thrower("inner");
                } catch (const ScriptException& inner) {
                    EXPECT_EQ(TextOf(qn::Caught(inner)), "inner");
                }
                EXPECT_EQ(TextOf(outer.Value()), "outer");
                if (byValue) qn::Throw(outer.Value());
                throw;
            }
        } catch (const ScriptException& e) {
            rethrown = qn::Caught(e);
        }
        EXPECT_EQ(TextOf(rethrown), "outer") << (byValue ? "thrown again by value" : "rethrown as it stands");
    }
}

}  // namespace kit_frame_test
