// Program-wide built-in variables without a room: constants, transitions, the error flag and text,
// the clock.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "runner/library/game_state/Globals_Variables.h"
#include "runner/library/math/Date_Now.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "runner/runtime/variables/Variable_BuiltInOrder.h"
#include "tests/library/Library_TestSupport.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/runtime/RValue_TestSupport.h"

namespace {

class GlobalsVariables : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        Variable_InitBuiltIns();
        Globals_RegisterBuiltInVariables();
        Error_ResetForTest();
    }
    void TearDown() override {
        Variable_FreeBuiltIns();
        Error_ResetForTest();
        LibraryTest::TearDown();
    }
    static RValue Read(const char* name) {
        RValue v = RValue_MakeUnset();
        EXPECT_TRUE(Variable_GetBuiltIn(nullptr, Variable_FindBuiltIn(name), INT32_MIN, &v)) << name;
        return v;
    }
    static bool Write(const char* name, RValue value) {
        const bool taken = Variable_SetBuiltIn(nullptr, Variable_FindBuiltIn(name), INT32_MIN, &value);
        RValue_Free(&value);
        return taken;
    }
};

}  // namespace

TEST_F(GlobalsVariables, ConstantsHaveTheirExactValues) {
    struct Case {
        const char* name;
        uint32_t kind;
        uint64_t bits;
        bool settable = false;
    };
    const Case cases[] = {
        {"pointer_null", VALUE_PTR, 0},
        {"pointer_invalid", VALUE_PTR, ~uint64_t(0)},
        {"NaN", VALUE_REAL, 0x7FF8000000000000ull},
        {"infinity", VALUE_REAL, 0x7FF0000000000000ull},
        {"undefined", VALUE_UNDEFINED, 0},
        {"transition_steps", VALUE_REAL, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RValue v = Read(c.name);
        EXPECT_EQ(RValue_Kind(&v), c.kind);
        EXPECT_EQ(v.v64, c.bits);
        EXPECT_EQ(Variable_GetBuiltInRow(Variable_FindBuiltIn(c.name))->canSet, c.settable);
    }
}

TEST_F(GlobalsVariables, TransitionKindStaysZero) {
    EXPECT_TRUE(Write("transition_kind", RValue_MakeReal(5)));
    EXPECT_EQ(Read("transition_kind").val, 0);
}

TEST_F(GlobalsVariables, ErrorOccurredIsSetFromOneHalfUp) {
    const struct {
        double written;
        double read;
    } cases[] = {{0.5, 1}, {0.49, 0}, {1, 1}, {-3, 0}};
    for (const auto& c : cases) {
        ASSERT_TRUE(Write("error_occurred", RValue_MakeReal(c.written)));
        EXPECT_EQ(Read("error_occurred").val, c.read) << c.written;
    }
}

TEST_F(GlobalsVariables, ErrorLastTakesOnlyAString) {
    ASSERT_TRUE(Write("error_last", MakeString("engine stalled")));
    HeldValue text(Read("error_last"));
    EXPECT_EQ(StringText(text.value), "engine stalled");
    EXPECT_EQ(ReportedBy([] { Write("error_last", RValue_MakeReal(3)); }),
              "error_last can only be set to a string, not number");
    HeldValue kept(Read("error_last"));
    EXPECT_EQ(StringText(kept.value), "engine stalled");
}

TEST_F(GlobalsVariables, AWrongKindLeavesTheErrorFlag) {
    EXPECT_NE(ReportedBy([] { Write("error_occurred", MakeString("yes")); }), "");
    EXPECT_EQ(Read("error_occurred").val, 0);
}

TEST_F(GlobalsVariables, CalendarRowsCountFromOne) {
    const struct tm now = Date_GetNow();
    // The minute may turn between the two reads; the month and year do not in practice, but the
    // comparison allows one step.
    const double month = Read("current_month").val;
    EXPECT_TRUE(month == now.tm_mon + 1 || month == (now.tm_mon + 1) % 12 + 1) << month;
    EXPECT_GE(Read("current_year").val, now.tm_year + 1900);
    const double weekday = Read("current_weekday").val;
    EXPECT_GE(weekday, 0);
    EXPECT_LE(weekday, 6);
    EXPECT_GE(Read("current_time").val, 0);
}
