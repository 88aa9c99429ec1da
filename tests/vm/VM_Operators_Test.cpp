// The interpreter's operators over the type pairs of their tables, with their results and error
// texts, run under both dispatch loops; real arithmetic and comparisons also agree with the
// compiled code's value operators.
#include <gmock/gmock.h>

#include <sstream>

#include "runner/runtime/values/RValue_Compare.h"
#include "tests/vm/VM_TestSupport.h"

namespace {

// One row of the table. The program must leave a single value of type v on the stack, because
// Listing ends it with ret.v; that is why most rows finish with a conversion to v. Rows that
// expect an error can stop at the failing instruction, since nothing after it runs.
struct OperatorCase {
    // The left operand is pushed first, and the suffix names the type on top of the stack before
    // the one below it. In push.s "2.5", push.i 1, conv.i.v, sub.v.s, the v is the 1 on top and
    // the s is the text under it, so the result is 2.5 - 1 = 1.5.
    const char* program;   // instructions separated by '|'; the result is returned as a value
    // An int32 converted straight to v prints as a plain number, so rows that check wraparound go
    // through conv.i.l first: 2147483647 + 1 then shows as l-2147483648.
    const char* expected;  // VMTest::Describe of the result, or "error: <a piece of the message>"
};

// Real results print as numbers, int32 values as i<n>, int64 values as l<n>.
const OperatorCase CASES[] = {
    // add: an int32 and a string on its right parse the text; the other way round is refused
    {"push.i 2|push.s \"3\"|conv.s.v|add.v.i", "i5"},
    {"push.s \"3\"|push.i 2|add.i.s", "error: DoAdd :: Execution Error"},
    {"push.d 1.5|push.s \"2\"|add.s.d|conv.d.v", "3.5"},
    {"push.s \"ab\"|push.s \"cd\"|add.s.s|conv.s.v", "\"abcd\""},
    {"push.i 1|push.l 2|add.l.i|conv.l.v", "l3"},
    {"push.i 2147483647|push.i 1|add.i.i|conv.i.l|conv.l.v", "l-2147483648"},
    {"push.i 2147483647|push.i 2|mul.i.i|conv.i.l|conv.l.v", "l-2"},
    {"push.i -2147483648|push.i 1|sub.i.i|conv.i.l|conv.l.v", "l2147483647"},
    {"push.d 0.5|push.i 2|add.i.d|conv.d.v", "2.5"},
    // sub, mul, div
    {"push.s \"2.5\"|push.i 1|conv.i.v|sub.v.s", "1.5"},
    {"push.s \"x\"|push.i 1|sub.i.s", "error: unable to convert string \"x\" to float"},
    {"push.i 3|push.s \"ab\"|mul.s.i|conv.s.v", "\"ababab\""},
    {"push.i 0|push.s \"ab\"|mul.s.i|conv.s.v", "\"\""},
    {"push.i -1|push.s \"ab\"|mul.s.i|conv.s.v", "\"\""},
    {"push.i 5|push.s \"abc\"|mul.s.i|conv.s.v", "\"abcabcabcabcabc\""},
    {"push.i 1|push.s \"abc\"|mul.s.i|conv.s.v", "\"abc\""},
    {"push.i 4|push.s \"\"|mul.s.i|conv.s.v", "\"\""},
    {"push.s \"ab\"|push.i 3|mul.i.s", "error: DoMul :: Execution Error"},
    {"push.d 1.5|push.i 2|mul.i.d|conv.d.v", "3"},
    {"push.i 7|push.i 2|div.i.i|conv.i.v", "3"},
    {"push.i 1|push.i 0|div.i.i", "error: DoDiv :: Divide by zero"},
    {"push.l 1|push.i 0|div.i.l", "error: DoDiv :: Divide by zero"},
    {"push.d 1|push.d 0|div.d.d|conv.d.v", "inf"},
    // rem: the integer quotient of truncated operands
    {"push.i 7|push.i 2|rem.i.i|conv.i.v", "3"},
    {"push.d 7.9|push.d 2.9|rem.d.d|conv.d.v", "3"},
    {"push.d 1|push.d 0.5|rem.d.d", "error: DoRem :: Divide by zero"},
    {"push.i 7|push.d 4294967296|rem.d.i", "error: DoRem :: Divide by zero"},
    {"push.d 9.5|push.l 2|rem.l.d|conv.l.v", "l4"},
    // mod: the floating remainder with the dividend's sign
    {"push.d -7|push.d 2|mod.d.d|conv.d.v", "-1"},
    {"push.i -7|push.i 2|mod.i.i|conv.i.v", "-1"},
    {"push.d 5|push.d 1e-11|mod.d.d", "error: DoMod :: Divide by zero"},
    {"push.i 5|push.i 0|mod.i.i", "error: DoMod :: Divide by zero"},
    // bitwise
    {"push.i 12|push.i 10|and.i.i|conv.i.v", "8"},
    {"push.d 12|push.d 3|or.d.d|conv.d.v", "15"},
    {"push.b true|push.b false|xor.b.b|conv.b.v", "true"},
    {"push.i 1|push.i 33|shl.i.i|conv.i.v", "2"},
    {"push.l 1|push.i 40|shl.i.l|conv.l.v", "l1099511627776"},
    {"push.i -8|push.i 1|shr.i.i|conv.i.v", "-4"},
    {"push.i -8|push.i 1|shr.i.i field 32768|conv.i.l|conv.l.v", "l2147483644"},
    // neg and not
    {"push.i 5|neg.i|conv.i.v", "-5"},
    {"push.s \"2\"|conv.s.v|neg.v", "-2"},
    {"push.b true|not.b|conv.b.v", "false"},
    {"push.i 5|not.i|conv.i.v", "-6"},
    {"push.d 5|not.d|conv.d.v", "-6"},
    // conv
    {"push.i 5|conv.i.v", "5"},
    {"push.s \"True\"|conv.s.b|conv.b.v", "true"},
    {"push.s \"0.75\"|conv.s.b|conv.b.v", "true"},
    {"push.s \"yes\"|conv.s.b|conv.b.v", "error: unable to convert string \"yes\" to bool"},
    {"push.d 3.9|conv.d.i|conv.i.v", "3"},
    {"push.l 4294967297|conv.l.i|conv.i.v", "1"},
    {"push.d 0.5|conv.d.s|conv.s.v", "\"0.5\""},
    {"push.b true|conv.b.s|conv.s.v", "\"true\""},
    // set: numbers within the math epsilon are equal
    {"push.d 0.1|push.d 0.2|add.d.d|push.d 0.3|set.d.d eq|conv.i.v", "1"},
    {"push.d 1|push.d 1.00002|set.d.d eq|conv.i.v", "0"},
    {"push.d nan|push.d nan|set.d.d eq|conv.i.v", "0"},
    {"push.d nan|push.d nan|set.d.d ne|conv.i.v", "1"},
    {"push.d nan|push.d nan|set.d.d gt|conv.i.v", "1"},
    {"push.d nan|push.d 1|set.d.d ne|conv.i.v", "0"},
    {"push.d inf|push.d inf|set.d.d eq|conv.i.v", "1"},
    {"push.s \"abc\"|push.s \"abd\"|set.s.s lt|conv.i.v", "1"},
    {"push.s \"2\"|push.i 2|set.i.s eq|conv.i.v", "1"},
    {"push.s \"x\"|push.i 2|set.i.s ne|conv.i.v", "1"},
    {"push.l 9223372036854775807|push.l -9223372036854775807|set.l.l gt|conv.i.v", "1"},
    // the generic modes
    {"push.s \"a\"|conv.s.v|push.i 1|conv.i.v|add.v.v mode 1", "\"a1\""},
    {"push.d -7|push.d 2|mod.d.d mode 1", "-1"},
    {"push.i 1|conv.i.v|push.s \"1\"|conv.s.v|set.v.v 12|conv.i.v", "1"},
    {"push.i 1|conv.i.v|push.s \"1\"|conv.s.v|set.v.v 14|conv.i.v", "0"},
    {"push.d 6|push.d 3|and.d.d mode 1", "2"},
};

// Turns a row into listing text, one instruction to a line: "push.i 5|conv.i.v" becomes push.i 5,
// conv.i.v and ret.v. Each bar is replaced, even one inside a quoted string, so a program cannot
// use the character as data.
std::string Listing(const char* program) {
    std::string listing = program;
    for (char& c : listing)
        if (c == '|') c = '\n';
    return listing + "\nret.v\n";
}

// The parameter is the dispatch loop, so the whole table runs once for each loop the suite is
// instantiated with.
class Operators : public VMTest, public ::testing::WithParamInterface<VMLoopChoice> {};

TEST_P(Operators, GiveTheirTablesResultsAndErrors) {
    // Chosen before the entries are loaded and run, so that one loop serves the whole table.
    VM_SetLoopChoice(GetParam());
    std::vector<VMEntry> entries;
    // The entries all carry the same code name and are told apart by position alone: entry i must
    // stay the program of CASES[i].
    for (const OperatorCase& c : CASES) entries.push_back({"qnl_Object_obj_Create_0", Listing(c.program)});
    ASSERT_TRUE(Load(entries));
    for (size_t i = 0; i < std::size(CASES); ++i) {
        const std::string got = RunText(i);
        const std::string expected = CASES[i].expected;
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the row expects an error.
        if (expected.rfind("error: ", 0) == 0) {
            // Skips the seven characters of "error: " and looks for the rest anywhere in the
            // message, which may say more around it.
            EXPECT_THAT(got, ::testing::HasSubstr(expected.substr(7))) << CASES[i].program;
            // Without this second check, a string result that merely contained the expected words
            // would pass as an error.
            EXPECT_EQ(got.rfind("error: ", 0), 0u) << CASES[i].program;
        } else {
            EXPECT_EQ(got, expected) << CASES[i].program;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothLoops, Operators, ::testing::Values(VMLoopChoice::Threaded, VMLoopChoice::Checking));

// Where compiled code has the same operator (reals, and comparisons under the math epsilon), both
// give the same answer.
TEST_F(VMTest, RealOperatorsAgreeWithCompiledOperators) {
    // Besides plain values, the pairs cover a negative operand, fractions with no exact binary
    // form, a product that overflows to infinity (1e300 * 1e300), a zero divisor and negative
    // zero.
    const double pairs[][2] = {{7, 2}, {-7.5, 2}, {0.1, 0.2}, {1e300, 1e300}, {3, 0}, {-0.0, 5}};
    struct Op {
        const char* instruction;
        // Writes its result over the first operand, which is where the test reads it; the returned
        // pointer is not used.
        RValue* (*compiled)(RValue*, const RValue*);
    };
    const Op ops[] = {{"add.v.v", RValue_AddAssign}, {"sub.v.v", RValue_SubAssign}, {"mul.v.v", RValue_MulAssign},
                      {"div.v.v", RValue_DivAssign}};
    std::vector<VMEntry> entries;
    for (const auto& p : pairs) {
        for (const Op& op : ops) {
            std::ostringstream listing;
            // Seventeen significant digits are enough for a double to be read back from text
            // unchanged, so both sides work on the same operands.
            listing.precision(17);
            listing << "push.d " << p[0] << "\nconv.d.v\npush.d " << p[1] << "\nconv.d.v\n" << op.instruction << "\nret.v\n";
            entries.push_back({"qnl_Object_obj_Step_0", listing.str()});
        }
        // Each pair adds seven entries, four arithmetic and then these three, and the checking
        // loop below relies on that order.
        for (const char* kind : {"lt", "eq", "gt"}) {
            std::ostringstream listing;
            listing.precision(17);
            listing << "push.d " << p[0] << "\npush.d " << p[1] << "\nset.d.d " << kind << "\nconv.i.v\nret.v\n";
            entries.push_back({"qnl_Object_obj_Step_0", listing.str()});
        }
    }
    ASSERT_TRUE(Load(entries));
    // Walks the entries in the order they were built, so the second pair starts at 7. Every check
    // must advance it exactly once, or all later results are compared with the wrong program.
    size_t index = 0;
    for (const auto& p : pairs) {
        for (const Op& op : ops) {
            // Made anew for each operator, because the compiled call overwrites it.
            RValue left = RValue_MakeReal(p[0]);
            const RValue right = RValue_MakeReal(p[1]);
            op.compiled(&left, &right);
            EXPECT_EQ(RunText(index++), Describe(left)) << op.instruction << " " << p[0] << ", " << p[1];
        }
        const RValue l = RValue_MakeReal(p[0]), r = RValue_MakeReal(p[1]);
        // One signed order answers all three comparisons: 0.1 against 0.2 is below zero, so lt
        // must give 1 while eq and gt give 0. Passing the math epsilon makes nearly equal numbers
        // count as equal, as the interpreter's set does.
        const int order = RValue_Compare(&l, &r, Math_GetEpsilon(), false);
        EXPECT_EQ(RunText(index++), order < 0 ? "1" : "0") << "lt " << p[0] << ", " << p[1];
        EXPECT_EQ(RunText(index++), order == 0 ? "1" : "0") << "eq " << p[0] << ", " << p[1];
        EXPECT_EQ(RunText(index++), order > 0 ? "1" : "0") << "gt " << p[0] << ", " << p[1];
    }
}

}  // namespace
