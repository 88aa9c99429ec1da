// Program-wide built-in variables without a room: constants, transitions, the error flag and text,
// the clock.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <string>

#include "runner/library/game_state/Globals_Variables.h"
#include "runner/library/math/Date_Now.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/values/Array_Access.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "runner/runtime/variables/Variable_BuiltInOrder.h"
#include "tests/library/Library_TestSupport.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/runtime/RValue_TestSupport.h"

namespace {

// Each test gets a newly built table of built-in variables and a cleared error state. Read and
// Write look a row up by name, with no instance and with INT32_MIN as the index for a row used
// without one.
class GlobalsVariables : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        // The rows of this library are registered into the built-in table, so the table is set up
        // first. TearDown frees it before the base fixture is torn down.
        Variable_InitBuiltIns();
        Globals_RegisterBuiltInVariables();
        // The error flag and text outlive a single test, so they are cleared here and again in
        // TearDown; a test that sets error_occurred would otherwise be seen by the next one.
        Error_ResetForTest();
    }
    void TearDown() override {
        Variable_FreeBuiltIns();
        Error_ResetForTest();
        LibraryTest::TearDown();
    }
    // A failed read marks the test as failed under the row's name but still returns, with the
    // unset value. The caller owns the result: a string has to go into a HeldValue, while a real
    // needs no release.
    static RValue Read(const char* name) {
        RValue v = RValue_MakeUnset();
        EXPECT_TRUE(Variable_GetBuiltIn(nullptr, Variable_FindBuiltIn(name), INT32_MIN, &v)) << name;
        return v;
    }
    // Takes over the value and frees it once the row has seen it, so a row that keeps a string
    // must hold it on its own account. Returns whether the row took the write.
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
        // False unless a case says otherwise; transition_steps is the one row here that sets it.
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
        // The raw 64 bits are compared because NaN is unequal to itself, so a comparison of reals
        // would fail for the NaN row even with the right value.
        EXPECT_EQ(v.v64, c.bits);
        EXPECT_EQ(Variable_GetBuiltInRow(Variable_FindBuiltIn(c.name))->canSet, c.settable);
    }
}

TEST_F(GlobalsVariables, TransitionKindStaysZero) {
    // The write is accepted, not refused, and yet has no effect: 5 goes in and 0 is read back.
    EXPECT_TRUE(Write("transition_kind", RValue_MakeReal(5)));
    EXPECT_EQ(Read("transition_kind").val, 0);
}

TEST_F(GlobalsVariables, ErrorOccurredIsSetFromOneHalfUp) {
    // The flag is not a plain test for non-zero: 0.49 and -3 both read back as 0, and whatever
    // passes is stored as exactly 1.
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
    // ReportedBy runs the lambda and hands back the text of the error it raised. The number 3 is
    // refused, not turned into the text "3".
    EXPECT_EQ(ReportedBy([] { Write("error_last", RValue_MakeReal(3)); }),
              "error_last can only be set to a string, not number");
    // The refused write must leave the earlier text in place, neither cleared nor replaced.
    HeldValue kept(Read("error_last"));
    EXPECT_EQ(StringText(kept.value), "engine stalled");
}

TEST_F(GlobalsVariables, AWrongKindLeavesTheErrorFlag) {
    // A string cannot be read as a number, so the write is reported. The flag was reset to 0 in
    // SetUp and has to stay there, which shows that the report itself does not raise it.
    EXPECT_NE(ReportedBy([] { Write("error_occurred", MakeString("yes")); }), "");
    EXPECT_EQ(Read("error_occurred").val, 0);
}

TEST_F(GlobalsVariables, CalendarRowsCountFromOne) {
    const struct tm now = Date_GetNow();
    // The minute may turn between the two reads; the month and year do not in practice, but the
    // comparison allows one step.
    const double month = Read("current_month").val;
    // tm_mon counts from 0, so January is 0 + 1 = 1. The second alternative is the following
    // month: for December, tm_mon is 11 and (11 + 1) % 12 + 1 gives 1.
    EXPECT_TRUE(month == now.tm_mon + 1 || month == (now.tm_mon + 1) % 12 + 1) << month;
    // tm_year counts from 1900. Only a lower bound is checked, so a year that turns between the
    // two reads still passes.
    EXPECT_GE(Read("current_year").val, now.tm_year + 1900);
    const double weekday = Read("current_weekday").val;
    // Unlike the month, the weekday starts at 0, as tm_wday does.
    EXPECT_GE(weekday, 0);
    EXPECT_LE(weekday, 6);
    EXPECT_GE(Read("current_time").val, 0);
}

// The running function's arguments, as compiled code opens them with qn::Args.
TEST_F(GlobalsVariables, ArgumentRowsSeeTheRunningFunctionsArguments) {
    const int32_t argument = Variable_FindBuiltIn("argument");
    // Reads one index of the "argument" row and throws the value away; what matters to its callers
    // is the report that a bad index raises.
    auto readArgument = [argument](int32_t index) {
        RValue v = RValue_MakeUnset();
        const bool read = Variable_GetBuiltIn(nullptr, argument, index, &v);
        RValue_Free(&v);
        return read;
    };
    const std::string notProvided = "illegal access of argument, argument is not provided to script";
    EXPECT_EQ(ReportedBy([&] { readArgument(0); }), notProvided) << "outside compiled code";
    EXPECT_EQ(Read("argument_count").val, 0);
    // The numbered rows are milder than the indexed one: with no function running, argument0
    // answers undefined, while argument[0] is reported.
    const RValue none = Read("argument0");
    EXPECT_EQ(RValue_Kind(&none), VALUE_UNDEFINED);

    // The list becomes the array [4, 5] through its slot writes. The third value is not passed to
    // the outer function; it is kept for the nested call further down.
    qn::Value first(7.0), second = qn::Value::String("van"), third(-2.0), list;
    const RValue four = RValue_MakeReal(4), five = RValue_MakeReal(5);
    ASSERT_TRUE(Variable_SetSlot(list.Ptr(), &four, nullptr, 0));
    ASSERT_TRUE(Variable_SetSlot(list.Ptr(), &five, nullptr, 1));
    RValue* passed[] = {first.Ptr(), second.Ptr(), list.Ptr()};
    {
        // The frame is opened before its arguments, and both end with this block in reverse order.
        // The checks after the block rely on that to find no arguments and an empty call stack.
        qn::Frame frame("qnl_Script_argumentsTest", nullptr);
        qn::Args args(3, passed);
        struct Case {
            const char* name;
            int32_t index;
            double read;  // NAN: undefined
        };
        // An index on a numbered row goes into the argument itself: argument2 is the list [4, 5],
        // so index 1 reads 5 and index 0 reads 4. With three values passed, argument3 and
        // argument15 are undefined without a report.
        const Case cases[] = {
            {"argument_count", INT32_MIN, 3}, {"argument_relative", INT32_MIN, 0}, {"argument", 0, 7},
            {"argument0", INT32_MIN, 7},      {"argument3", INT32_MIN, NAN},      {"argument15", INT32_MIN, NAN},
            {"argument2", 1, 5},              {"argument2", 0, 4},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.index));
            RValue v = RValue_MakeUnset();
            ASSERT_TRUE(Variable_GetBuiltIn(nullptr, Variable_FindBuiltIn(c.name), c.index, &v));
            // The mark for undefined has to be found with isnan, since NAN compares unequal even
            // to itself.
            if (std::isnan(c.read))
                EXPECT_EQ(RValue_Kind(&v), VALUE_UNDEFINED);
            else
                EXPECT_EQ(RValue_ToReal(&v), c.read);
            RValue_Free(&v);
        }
        HeldValue text(Read("argument1"));
        EXPECT_EQ(StringText(text.value), "van");
        // With three arguments the valid indexes are 0 to 2, so 3 is the first one past the end.
        // INT32_MIN is the row read with no index at all, which is refused too.
        for (int32_t index : {3, -1, INT32_MIN}) EXPECT_EQ(ReportedBy([&] { readArgument(index); }), notProvided) << index;

        // Writes go to the function's own copies: it reads them back, its caller's values stay.
        ASSERT_TRUE(Write("argument0", RValue_MakeReal(9)));
        // args[0] is the function's own slot and shows the 9, while the value the caller passed in
        // still holds 7.
        EXPECT_EQ(RValue_ToReal(&args[0]), 9);
        EXPECT_EQ(first.Ptr()->val, 7);
        const int32_t whole = Variable_FindBuiltIn("argument");
        RValue twenty = RValue_MakeReal(20);
        ASSERT_TRUE(Variable_SetBuiltIn(nullptr, whole, 40, &twenty)) << "past 15 writes argument 0";
        EXPECT_EQ(RValue_ToReal(&args[0]), 20);
        RValue one = RValue_MakeReal(1);
        // Index 3 lies within the 16 numbered rows but not below the count of 3, so it is refused,
        // whereas 40 above was taken as argument 0.
        EXPECT_EQ(ReportedBy([&] { Variable_SetBuiltIn(nullptr, whole, 3, &one); }), notProvided)
            << "only the values passed exist";
        // The refused write must not have added a fourth argument.
        EXPECT_EQ(args.Count(), 3);
        ASSERT_TRUE(Write("argument1", RValue_MakeReal(-1)));
        // argument1 was replaced by a real, yet the caller's string is untouched.
        EXPECT_EQ(StringText(*second.Ptr()), "van");

        {
            qn::Frame callee("qnl_Script_argumentsCallee", nullptr);
            RValue* inner[] = {third.Ptr()};
            // The inner function's arguments hide those of the outer one until this block ends:
            // the count drops from 3 to 1, and argument0 reads -2 in place of 20.
            qn::Args nested(1, inner);
            EXPECT_EQ(Read("argument_count").val, 1);
            EXPECT_EQ(Read("argument0").val, -2);
            // A built-in's frame names the call, not a function body: the arguments stay the
            // function's.
            StackTraceScope builtin("array_length");
            EXPECT_EQ(Read("argument_count").val, 1);
            EXPECT_EQ(Read("argument0").val, -2);
            // A write made under the built-in's frame gives the function copies all the same,
            // which its own exit releases (a leak otherwise, seen by the sanitizer build).
            ASSERT_TRUE(Write("argument0", qn::Value::String("cab").Detach()));
            HeldValue written(Read("argument0"));
            EXPECT_EQ(StringText(written.value), "cab");
            // The write replaced the function's copy, so the value behind the passed pointer is
            // still -2.
            EXPECT_EQ(third.Ptr()->val, -2);
        }
        {
            // A function that takes no arguments sees none, not its caller's.
            qn::Frame callee("qnl_Script_argumentsNone", nullptr);
            EXPECT_EQ(Read("argument_count").val, 0);
            EXPECT_EQ(ReportedBy([&] { readArgument(0); }), notProvided);
        }
        {
            // A count below zero passes none, whatever the list holds; a write finds no slot.
            qn::Frame callee("qnl_Script_argumentsBelowZero", nullptr);
            // The list has three entries, but a count of -2 is taken as 0, so none of them may be
            // reached.
            qn::Args nested(-2, passed);
            EXPECT_EQ(nested.Count(), 0);
            EXPECT_EQ(Read("argument_count").val, 0);
            EXPECT_EQ(ReportedBy([&] { readArgument(0); }), notProvided);
            const RValue none0 = Read("argument0");
            EXPECT_EQ(RValue_Kind(&none0), VALUE_UNDEFINED);
            EXPECT_EQ(ReportedBy([&] { Write("argument0", RValue_MakeReal(1)); }), notProvided);
            // The refused write did not go through the list to the caller's first value.
            EXPECT_EQ(first.Ptr()->val, 7);
        }
        EXPECT_EQ(Read("argument_count").val, 3) << "the caller's arguments again";
        // This is the 20 written before the nested calls, not the 7 passed in: the outer
        // function's copies outlast the calls it makes.
        EXPECT_EQ(Read("argument0").val, 20);
        EXPECT_STREQ(StackTrace_Head()->name, "qnl_Script_argumentsTest") << "the call stack is the caller's again";
    }
    EXPECT_EQ(Read("argument_count").val, 0);
    EXPECT_EQ(StackTrace_Head(), nullptr);
}

TEST_F(GlobalsVariables, GameAndSystemRowsAnswerWithoutAGameLoaded) {
    // These values belong to the process and not to the fixture, so they are reset before the
    // checks and again after them, for the sake of the next test.
    Globals_ResetEnvironment();
    struct Case {
        const char* name;
        double read;
    };
    // Only the first entry spells out Case; the element type of the braced list is taken from it,
    // and the other entries are converted to it. None of these rows can be set by a script.
    for (const Case c : {Case{"debug_mode", 1}, {"game_id", 0}, {"os_type", 6}, {"os_device", -1}, {"os_browser", -1}}) {
        EXPECT_EQ(Read(c.name).val, c.read) << c.name;
        EXPECT_FALSE(Variable_GetBuiltInRow(Variable_FindBuiltIn(c.name))->canSet) << c.name;
    }
    EXPECT_GT(Read("os_version").val, 65536) << "the kernel's major version is at least 1";
    HeldValue display(Read("game_display_name")), project(Read("game_project_name"));
    // Without a game the display name falls back to a fixed text, while the project name is empty.
    EXPECT_EQ(StringText(display.value), "Made with Quennet");
    EXPECT_EQ(StringText(project.value), "");
    Globals_ResetEnvironment();
}

// Every folder ends in its separator so that names can be appended; a game file named without a
// folder is in the current one.
TEST_F(GlobalsVariables, DirectoriesEndInASeparator) {
    struct Case {
        const char* gameFile;
        const char* working;
    };
    // The folder is what stands up to and including the last separator, with a backslash counting
    // as one. A file directly in the root must give "/", not an empty text or "./".
    for (const Case c : {Case{"/games/van/data.win", "/games/van/"}, {"data.win", "./"}, {"C:\\games\\data.win", "C:\\games\\"},
                         {"/data.win", "/"}}) {
        // The working directory is taken only once until a reset, so without this line each later
        // case would still read the folder of the first.
        Globals_ResetEnvironment();
        Globals_SetWorkingDirectory(c.gameFile);
        Globals_SetWorkingDirectory("/elsewhere/ignored.win");  // set once
        HeldValue working(Read("working_directory"));
        EXPECT_EQ(StringText(working.value), c.working) << c.gameFile;
    }
    Globals_SetProgramDirectory("/opt/quennet");
    HeldValue program(Read("program_directory"));
    // The folder was given without a closing separator, and one is added.
    EXPECT_EQ(StringText(program.value), "/opt/quennet/");
    // Where these two folders lie depends on the machine, so only the ending is checked. The empty
    // text is ruled out first because back() needs at least one character.
    for (const char* name : {"temp_directory", "game_save_id"}) {
        HeldValue folder(Read(name));
        const std::string text = StringText(folder.value);
        ASSERT_FALSE(text.empty()) << name;
        EXPECT_EQ(text.back(), '/') << name;
    }
    Globals_ResetEnvironment();
}
