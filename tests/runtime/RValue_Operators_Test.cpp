/*
 * Runs the arithmetic, increment, comparison and index operators of RValue against tables of left
 * value, operation and expected outcome. A typical row passes through ReportedBy, which yields the
 * text of a report or an empty string, and then SameValue compares what the operator left behind.
 * Rows that expect a report run twice, first with the report unwinding out of the operator and
 * then under SuppressedReports, where the operator carries on and its leftover left value can be
 * checked. String counts and the array's refCount are checked along the way to show that
 * conversions, failures and copies leave no reference behind.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "runner/runtime/errors/Error.h"
#include "runner/runtime/values/RValue.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/runtime/RValue_TestSupport.h"

namespace rvalue_operators_test {

namespace {

using AssignOperator = RValue* (*)(RValue*, const RValue*);

// NaN is unequal to itself under ==, so rows that expect it depend on SameValue rather than on a
// plain comparison.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

RValue Real(double d) { return RValue_MakeReal(d); }
RValue I32(int32_t i) { return RValue_MakeInt32(i); }
RValue I64(int64_t i) { return RValue_MakeInt64(i); }
// A bool value carries a double in val, and arithmetic keeps the bool kind. Overwriting val allows
// expected results such as Bool(0.5) or Bool(2), which a true or false argument could not express.
RValue Bool(double d) {
    RValue v = RValue_MakeBool(true);
    v.val = d;
    return v;
}

// One in-place operation: op changes l and returns it. The row owns l and r, which the loop frees;
// the expected values in this table are all numbers and need no release.
struct OperatorCase {
    const char* label;
    RValue l;
    AssignOperator op;
    RValue r;
    RValue expected;
};

// The left kind mostly decides the result. Bool and real keep theirs, int32 and int64 become real
// when the right side is real, and a string left side is converted to real for -, / and %. An
// int64 right side is treated unevenly: int32 + int64 stays int32, while *, / and % widen to
// int64. For example, 1 + (2^32 + 5) keeps only the low 32 bits of the right side, 5, and gives 6,
// but 3 * 5000000000 gives the full 15000000000.
TEST(RValueOperators, KindTableOfValueOperators) {
    std::vector<OperatorCase> cases = {
        {"int32 7 / int32 2", I32(7), RValue_DivAssign, I32(2), I32(3)},
        {"int32 -7 / int32 2 truncates", I32(-7), RValue_DivAssign, I32(2), I32(-3)},
        {"int32 -7 % int32 2 keeps the dividend's sign", I32(-7), RValue_ModAssign, I32(2), I32(-1)},
        {"int32 7 % int32 -2", I32(7), RValue_ModAssign, I32(-2), I32(1)},
        {"real 7.5 % 2", Real(7.5), RValue_ModAssign, Real(2), Real(1.5)},
        {"real -7.5 % 2", Real(-7.5), RValue_ModAssign, Real(2), Real(-1.5)},
        {"bool true + 1 stays bool", Bool(1), RValue_AddAssign, Real(1), Bool(2)},
        {"bool true * 3 stays bool", Bool(1), RValue_MulAssign, Real(3), Bool(3)},
        {"bool / 2 stays bool", Bool(1), RValue_DivAssign, Real(2), Bool(0.5)},
        {"real + numeric string", Real(2), RValue_AddAssign, MakeString("3"), Real(5)},
        {"int32 + real becomes real", I32(1), RValue_AddAssign, Real(0.5), Real(1.5)},
        {"int32 + int64 truncates the int64", I32(1), RValue_AddAssign, I64((int64_t{1} << 32) + 5), I32(6)},
        {"int32 + int32 wraps", I32(INT32_MAX), RValue_AddAssign, I32(1), I32(INT32_MIN)},
        {"int32 - bool", I32(5), RValue_SubAssign, Bool(1), I32(4)},
        {"int64 - real becomes real", I64(5), RValue_SubAssign, Real(0.5), Real(4.5)},
        {"int64 + numeric string", I64(5), RValue_AddAssign, MakeString("3"), I64(8)},
        {"int32 * int64 becomes int64", I32(3), RValue_MulAssign, I64(5000000000), I64(15000000000)},
        {"int32 * int32 wraps in 32 bits", I32(65536), RValue_MulAssign, I32(65536), I32(0)},
        {"int32 * real becomes real", I32(3), RValue_MulAssign, Real(0.5), Real(1.5)},
        {"int64 * int32 widens", I64(10), RValue_MulAssign, I32(-3), I64(-30)},
        {"int64 / int32", I64(7), RValue_DivAssign, I32(2), I64(3)},
        {"int32 / int64 becomes int64", I32(7), RValue_DivAssign, I64(2), I64(3)},
        {"int32 / real becomes real", I32(7), RValue_DivAssign, Real(2), Real(3.5)},
        {"int64 % int32", I64(-7), RValue_ModAssign, I32(2), I64(-1)},
        {"int32 % int64 becomes int64", I32(7), RValue_ModAssign, I64(4), I64(3)},
        {"int32 % real becomes real", I32(7), RValue_ModAssign, Real(2.5), Real(2)},
        {"real / 0 is IEEE", Real(1), RValue_DivAssign, Real(0), Real(kInf)},
        {"string - number", MakeString("12"), RValue_SubAssign, I32(2), Real(10)},
        {"string / number", MakeString("12"), RValue_DivAssign, Real(4), Real(3)},
        {"string % number", MakeString("7"), RValue_ModAssign, Real(4), Real(3)},
    };
    for (OperatorCase& c : cases) {
        // The inner check holds the operator to returning its left pointer, which is what lets
        // calls be chained.
        std::string reported = ReportedBy([&] { EXPECT_EQ(c.op(&c.l, &c.r), &c.l) << c.label; });
        EXPECT_EQ(reported, "") << c.label;
        EXPECT_TRUE(SameValue(c.l, c.expected)) << c.label;
        // For the string rows the left side is a number by now, its text having been released by
        // the conversion. The right side still holds its own count and has to be freed here.
        RValue_Free(&c.l);
        RValue_Free(&c.r);
    }
}

// The right side here is a plain C++ integer or real, not an RValue, so op wraps a whole call and
// each row can pick its own function and operand.
struct ScalarCase {
    const char* label;
    RValue l;
    std::function<void(RValue*)> op;
    RValue expected;
};

TEST(RValueOperators, KindTableOfIntegerAndRealRightSides) {
    // The |= rows work on integers and store the result in the left kind: 5.7 truncates to 5, and
    // 5 | 2 gives 7 as a real. NaN has no integer value, so the row pins the result to -2^63. A
    // negative n must be sign-extended for int64: 0 | -1 is -1, whereas zero extension would give
    // 4294967295.
    std::vector<ScalarCase> cases = {
        {"bool += 1 stays bool", Bool(1), [](RValue* l) { RValue_AddAssignInt(l, 1); }, Bool(2)},
        {"int32 += n wraps", I32(INT32_MAX), [](RValue* l) { RValue_AddAssignInt(l, 1); }, I32(INT32_MIN)},
        {"int64 += n widens", I64(5), [](RValue* l) { RValue_AddAssignInt(l, -6); }, I64(-1)},
        {"real += x", Real(1), [](RValue* l) { RValue_AddAssignReal(l, 0.25); }, Real(1.25)},
        {"int32 += x becomes real", I32(1), [](RValue* l) { RValue_AddAssignReal(l, 0.5); }, Real(1.5)},
        {"int64 += x becomes real", I64(1), [](RValue* l) { RValue_AddAssignReal(l, 0.5); }, Real(1.5)},
        {"real |= n truncates", Real(5.7), [](RValue* l) { RValue_OrAssignInt(l, 2); }, Real(7)},
        {"bool |= n stays bool", Bool(1), [](RValue* l) { RValue_OrAssignInt(l, 2); }, Bool(3)},
        {"NaN |= 0 truncates as the processor does", Real(kNaN), [](RValue* l) { RValue_OrAssignInt(l, 0); },
         Real(-9223372036854775808.0)},
        {"int32 |= n", I32(4), [](RValue* l) { RValue_OrAssignInt(l, 1); }, I32(5)},
        {"int64 |= n", I64(int64_t{1} << 40), [](RValue* l) { RValue_OrAssignInt(l, 1); }, I64((int64_t{1} << 40) | 1)},
        {"int64 |= negative n widens", I64(0), [](RValue* l) { RValue_OrAssignInt(l, -1); }, I64(-1)},
    };
    for (ScalarCase& c : cases) {
        EXPECT_EQ(ReportedBy([&] { c.op(&c.l); }), "") << c.label;
        EXPECT_TRUE(SameValue(c.l, c.expected)) << c.label;
    }
}

// Increment does not follow += 1 for every kind: a bool turns into a real here but stays a bool
// there, and a string is converted to a number instead of being refused.
TEST(RValueOperators, PostIncrementKeepsTheOldValueAndChangesKindsAsTabled) {
    struct Case {
        const char* label;
        RValue l;
        RValue expectedOld;
        RValue expectedNew;
    };
    std::vector<Case> cases = {
        {"bool becomes real", Bool(1), Bool(1), Real(2)},
        {"real", Real(1.5), Real(1.5), Real(2.5)},
        {"int32 wraps", I32(INT32_MAX), I32(INT32_MAX), I32(INT32_MIN)},
        {"int64", I64(-1), I64(-1), I64(0)},
        {"string becomes real", MakeString("4"), MakeString("4"), Real(5)},
    };
    // The string row ends with a real in c.l, so only old and expectedOld still hold text to
    // release.
    for (Case& c : cases) {
        RValue old = RValue_MakeUnset();
        EXPECT_EQ(ReportedBy([&] { RValue_PostIncrement(&c.l, &old); }), "") << c.label;
        EXPECT_TRUE(SameValue(old, c.expectedOld)) << c.label;
        EXPECT_TRUE(SameValue(c.l, c.expectedNew)) << c.label;
        // The old text passes to old as its only holder. A count of 2 would mean that the left
        // side became a number without giving up its reference.
        if (RValue_Kind(&old) == VALUE_STRING) {
            EXPECT_EQ(old.pRefString->count, 1) << c.label;
        }
        RValue_Free(&old);
        RValue_Free(&c.expectedOld);
    }
}

// With a number on the left and a string on the right, *= turns the left value into a string.
// Counts of zero or below give an empty string, not a report, and a null text repeats as an empty
// one.
TEST(RValueOperators, NumberTimesStringRepeatsTheText) {
    struct Case {
        const char* label;
        RValue l;
        const char* text;
        const char* expected;
    };
    std::vector<Case> cases = {
        {"real 3", Real(3), "ab", "ababab"},
        {"int32 2", I32(2), "ab", "abab"},
        {"int64 1", I64(1), "ab", "ab"},
        {"bool true", Bool(1), "ab", "ab"},
        {"zero", Real(0), "ab", ""},
        {"negative", I32(-2), "ab", ""},
        {"empty text", I32(3), "", ""},
        {"missing text", Real(3), nullptr, ""},
    };
    for (Case& c : cases) {
        HeldValue right(MakeString(c.text));
        // Set before the call so that the flags check below can show that replacing the number by
        // a string leaves the flags alone.
        c.l.flags = FLAG_WRITABLE;
        EXPECT_EQ(ReportedBy([&] { RValue_MulAssign(&c.l, &right.value); }), "") << c.label;
        // Stops the test on a wrong kind, since the following lines read pRefString, which means
        // something only for a string.
        ASSERT_EQ(RValue_Kind(&c.l), VALUE_STRING) << c.label;
        EXPECT_EQ(StringText(c.l), c.expected) << c.label;
        // The result has a text of its own even when it is repeated once. Sharing the right side's
        // text would show a count of 2, because right still holds it.
        EXPECT_EQ(c.l.pRefString->count, 1) << c.label;
        EXPECT_EQ(c.l.flags, FLAG_WRITABLE) << c.label;
        RValue_Free(&c.l);
    }
}

// Concatenation builds a new text and drops the left side's count on the old one. Appending in
// place would change what other holders of that text see.
TEST(RValueOperators, StringPlusStringConcatenatesAndDropsTheOldText) {
    HeldValue l(MakeString("ab"));
    HeldValue keeper;
    RValue_InitCopy(&keeper.value, &l.value);  // a second holder, to see the count drop
    HeldValue r(MakeString("cd"));
    EXPECT_EQ(ReportedBy([&] { RValue_AddAssign(&l.value, &r.value); }), "");
    EXPECT_EQ(StringText(l.value), "abcd");
    // The count went from 1 to 2 with the copy above and is back at 1, so l has let go of "ab" and
    // keeper alone still reads it unchanged.
    EXPECT_EQ(keeper.value.pRefString->count, 1);
    EXPECT_EQ(StringText(keeper.value), "ab");

    // The right text has to be read before the left one is released, because here they are the
    // same record and l is its only holder.
    RValue_AddAssign(&l.value, &l.value);  // both sides the same storage
    EXPECT_EQ(StringText(l.value), "abcdabcd");

    struct Case {
        RValue l, r;
        const char* expected;
    };
    // A string value with a null record counts as empty on either side, and the result is still a
    // readable string when both are null.
    std::vector<Case> missing = {
        {MakeNullString(), MakeString("x"), "x"},
        {MakeString("x"), MakeNullString(), "x"},
        {MakeNullString(), MakeNullString(), ""},
    };
    for (Case& c : missing) {
        RValue_AddAssign(&c.l, &c.r);
        EXPECT_EQ(StringText(c.l), c.expected);
        RValue_Free(&c.l);
        RValue_Free(&c.r);
    }
}

// The message shows both operands as text with their kind numbers. Integer right sides are
// reported as type 0, the real kind, even when they came in as a plain n, and 2.5 is printed as
// 2.50. Adding a number to a string has a shorter text of its own. The repetition row asks for
// 2147483647 * 2 = 4294967294 bytes, which is past the signed 32-bit range, so the length has to
// be worked out in a wider type before it is refused.
TEST(RValueOperators, RefusedOperationsReportExactTexts) {
    struct Case {
        const char* label;
        // A factory rather than a value, so the array row takes its count only when the loop
        // reaches it and the HeldValue there gives it back.
        std::function<RValue()> makeLeft;
        std::function<void(RValue*)> op;
        const char* message;
    };
    TestArray array({Real(1)});
    auto string_ab = [] { return MakeString("ab"); };
    auto undefined = [] { return RValue_MakeUndefined(); };
    std::vector<Case> cases = {
        {"string *= 3", string_ab, [](RValue* l) { RValue r = Real(3); RValue_MulAssign(l, &r); },
         "invalid type for *= lhs=ab (type=1), rhs=3 (type=0)"},
        {"string * string", string_ab, [](RValue* l) { HeldValue r(MakeString("c")); RValue_MulAssign(l, &r.value); },
         "invalid type for *= lhs=ab (type=1), rhs=c (type=1)"},
        {"undefined += 1", undefined, [](RValue* l) { RValue r = Real(1); RValue_AddAssign(l, &r); },
         "invalid type for += lhs=undefined (type=5), rhs=1 (type=0)"},
        {"undefined += n", undefined, [](RValue* l) { RValue_AddAssignInt(l, 2); },
         "invalid type for += lhs=undefined (type=5), rhs=2 (type=0)"},
        {"undefined += x", undefined, [](RValue* l) { RValue_AddAssignReal(l, 2.5); },
         "invalid type for += lhs=undefined (type=5), rhs=2.50 (type=0)"},
        {"real /= ptr", [] { return Real(1); }, [](RValue* l) { RValue r = RValue_MakePtr(nullptr); RValue_DivAssign(l, &r); },
         "invalid type for /= lhs=1 (type=0), rhs=null (type=3)"},
        {"int64 %= ptr", [] { return I64(1); }, [](RValue* l) { RValue r = RValue_MakePtr(nullptr); RValue_ModAssign(l, &r); },
         "invalid type for %= lhs=1 (type=10), rhs=null (type=3)"},
        {"array -= 1", [&] { return array.CountedValue(); }, [](RValue* l) { RValue r = Real(1); RValue_SubAssign(l, &r); },
         "invalid type for -= lhs=[ 1 ] (type=2), rhs=1 (type=0)"},
        {"null *= 2", [] { return RValue_MakeNull(); }, [](RValue* l) { RValue r = Real(2); RValue_MulAssign(l, &r); },
         "invalid type for *= lhs= (type=12), rhs=2 (type=0)"},
        {"string |= 3", string_ab, [](RValue* l) { RValue_OrAssignInt(l, 3); },
         "invalid type for |= lhs=ab (type=1), rhs=3 (type=0)"},
        {"undefined ++", undefined, [](RValue* l) { RValue old; RValue_PostIncrement(l, &old); },
         "invalid type for ++ lhs=undefined (type=5), rhs=undefined (type=5)"},
        {"repetition past the longest string", [] { return I32(INT32_MAX); },
         [](RValue* l) { HeldValue r(MakeString("ab")); RValue_MulAssign(l, &r.value); },
         "*= :: resulting string too long (4294967294 bytes)"},
        {"string += 1", string_ab, [](RValue* l) { RValue r = Real(1); RValue_AddAssign(l, &r); },
         "unable to add a number to string"},
        {"string += n", string_ab, [](RValue* l) { RValue_AddAssignInt(l, 1); }, "unable to add a number to string"},
        {"string += x", string_ab, [](RValue* l) { RValue_AddAssignReal(l, 1); }, "unable to add a number to string"},
    };
    for (Case& c : cases) {
        HeldValue l(c.makeLeft());
        // First run: the report unwinds out of the operator, and l must still be a value that can
        // be copied and used again below.
        EXPECT_EQ(ReportedBy([&] { c.op(&l.value); }), c.message) << c.label;
        // Without a throw the refused operation leaves L as it was.
        HeldValue before;
        RValue_InitCopy(&before.value, &l.value);
        // Created only after the throwing run and inside the loop body, since reports return
        // instead of unwinding while it is in force and the next row needs them to unwind again.
        SuppressedReports suppressed;
        c.op(&l.value);
        EXPECT_TRUE(suppressed.Reported()) << c.label;
        EXPECT_TRUE(SameValue(l.value, before.value)) << c.label;
    }
    // Only the test array's own count remains, so neither the unwinding run nor the suppressed one
    // left a reference behind.
    EXPECT_EQ(array.Get()->refCount, 1);
}

// Integer division by zero reports and keeps the left value and its kind. Integer modulo by zero
// keeps them too but says nothing. Once a real is involved, modulo by zero reports and leaves NaN.
// The minimum divided by -1 has no result in its own width and is undefined in C++, so the
// operators need a case for it: division wraps back to the minimum and modulo gives 0. With an
// int64 divisor the int32 minimum is widened first, and 2147483648 fits.
TEST(RValueOperators, ZeroDivisorsReportWhereTabledAndNeverFault) {
    struct Case {
        const char* label;
        RValue l;
        AssignOperator op;
        RValue r;
        const char* message;
        RValue after;  // L once a report has returned instead of throwing
    };
    std::vector<Case> cases = {
        {"int32 / int32 0", I32(7), RValue_DivAssign, I32(0), "divide by zero", I32(7)},
        {"int32 / int64 0", I32(7), RValue_DivAssign, I64(0), "divide by zero", I32(7)},
        {"int64 / int32 0", I64(7), RValue_DivAssign, I32(0), "divide by zero", I64(7)},
        {"int64 / int64 0", I64(7), RValue_DivAssign, I64(0), "divide by zero", I64(7)},
        {"int32 % int32 0", I32(7), RValue_ModAssign, I32(0), "", I32(7)},
        {"int32 % int64 0", I32(7), RValue_ModAssign, I64(0), "", I32(7)},
        {"int64 % int32 0", I64(7), RValue_ModAssign, I32(0), "", I64(7)},
        {"int64 % int64 0", I64(7), RValue_ModAssign, I64(0), "", I64(7)},
        {"int32 min / -1 wraps", I32(INT32_MIN), RValue_DivAssign, I32(-1), "", I32(INT32_MIN)},
        {"int32 min % -1", I32(INT32_MIN), RValue_ModAssign, I32(-1), "", I32(0)},
        {"int32 min / int64 -1 widens first", I32(INT32_MIN), RValue_DivAssign, I64(-1), "", I64(int64_t{1} << 31)},
        {"int64 min / -1 wraps", I64(INT64_MIN), RValue_DivAssign, I64(-1), "", I64(INT64_MIN)},
        {"int64 min % int32 -1", I64(INT64_MIN), RValue_ModAssign, I32(-1), "", I64(0)},
        {"real % 0", Real(5), RValue_ModAssign, Real(0), "unable to mod by 0", Real(kNaN)},
        {"bool % 0", Bool(1), RValue_ModAssign, Real(0), "unable to mod by 0", Bool(kNaN)},
        {"int32 % real 0", I32(5), RValue_ModAssign, Real(0), "unable to mod by 0", Real(kNaN)},
        {"int64 % real 0", I64(5), RValue_ModAssign, Real(0), "unable to mod by 0", Real(kNaN)},
        {"string % 0", MakeString("5"), RValue_ModAssign, Real(0), "unable to mod by 0", Real(kNaN)},
    };
    for (Case& c : cases) {
        // The throwing run works on a copy, which keeps c.l unchanged for the suppressed run. The
        // copy is counted, so the string row needs the free that follows.
        RValue thrown;
        RValue_InitCopy(&thrown, &c.l);
        EXPECT_EQ(ReportedBy([&] { c.op(&thrown, &c.r); }), c.message) << c.label;
        RValue_Free(&thrown);

        SuppressedReports suppressed;
        c.op(&c.l, &c.r);
        // An empty message in the table means that no report may be raised at all, not that its
        // text is unimportant.
        EXPECT_EQ(suppressed.Reported(), c.message[0] != '\0') << c.label;
        EXPECT_TRUE(SameValue(c.l, c.after)) << c.label;
        RValue_Free(&c.l);
    }
}

// "x" is not a number, so the conversion reports before the subtraction can happen. The left text
// may be released only once the conversion has succeeded, or l would be left pointing at a freed
// record.
TEST(RValueOperators, FailedStringConversionLeavesTheStringInPlace) {
    HeldValue l(MakeString("x"));
    RValue one = Real(1);
    // Only the fact of a report is checked here, not its wording.
    EXPECT_NE(ReportedBy([&] { RValue_SubAssign(&l.value, &one); }), "");
    ASSERT_EQ(RValue_Kind(&l.value), VALUE_STRING);
    EXPECT_EQ(StringText(l.value), "x");
    EXPECT_EQ(l.value.pRefString->count, 1);
}

// These operators copy the left value into res and apply the right side as a real, so integer
// operands give real results. int32 7 - 2 is Real(5) here, while -= with an int32 right side would
// stay int32, and 7 % 3 is the real remainder 1.
TEST(RValueOperators, ResultOperatorsWorkOnACopyWithARealRightSide) {
    struct Case {
        const char* label;
        RValue l;
        std::function<RValue*(RValue*, const RValue*)> op;
        RValue expected;
    };
    std::vector<Case> cases = {
        {"int32 - n gives a real", I32(7), [](RValue* res, const RValue* l) { return RValue_SubInt(res, l, 2); }, Real(5)},
        {"real * n", Real(3), [](RValue* res, const RValue* l) { return RValue_MulInt(res, l, 4); }, Real(12)},
        {"int64 * x", I64(2), [](RValue* res, const RValue* l) { return RValue_MulReal(res, l, 1.5); }, Real(3)},
        {"int32 / x", I32(7), [](RValue* res, const RValue* l) { return RValue_DivReal(res, l, 2); }, Real(3.5)},
        {"int32 % n is a real fmod", I32(7), [](RValue* res, const RValue* l) { return RValue_ModuloInt(res, l, 3); }, Real(1)},
        {"string - n", MakeString("12"), [](RValue* res, const RValue* l) { return RValue_SubInt(res, l, 2); }, Real(10)},
    };
    for (Case& c : cases) {
        // A second counted copy of the left value, used to show that the operator changed only its
        // result.
        HeldValue before;
        RValue_InitCopy(&before.value, &c.l);
        RValue result;
        EXPECT_EQ(ReportedBy([&] { EXPECT_EQ(c.op(&result, &c.l), &result); }), "") << c.label;
        EXPECT_TRUE(SameValue(result, c.expected)) << c.label;
        EXPECT_TRUE(SameValue(c.l, before.value)) << c.label;
        RValue_Free(&result);
        if (RValue_Kind(&c.l) == VALUE_STRING) {
            // The two counts belong to c.l and before. The operator took a third for its working
            // copy and must have returned it when that copy became a number.
            EXPECT_EQ(c.l.pRefString->count, 2) << c.label;
        }
        RValue_Free(&c.l);
    }
}

// The working copy in res raises the count of "ab" to 2 before the multiplication is refused. When
// the report unwinds, the operator has to give that count back and leave res as a value that holds
// no reference, or a caller that frees res would release the text once too often.
TEST(RValueOperators, ResultOperatorReleasesItsCopyWhenAReportUnwinds) {
    HeldValue l(MakeString("ab"));
    RValue result = RValue_MakeUnset();
    EXPECT_EQ(ReportedBy([&] { RValue_MulInt(&result, &l.value, 3); }),
              "invalid type for *= lhs=ab (type=1), rhs=3 (type=0)");
    // Result went in as unset, so undefined shows that the operator itself reset it on the way
    // out.
    EXPECT_EQ(RValue_Kind(&result), VALUE_UNDEFINED);
    EXPECT_EQ(l.value.pRefString->count, 1);

    RValue seven = I32(7);
    // The right side 0 is applied as a real, so this reports, unlike %= between two integers,
    // which stays silent on zero.
    EXPECT_EQ(ReportedBy([&] { RValue_ModuloInt(&result, &seven, 0); }), "unable to mod by 0");
}

// Comparisons allow a small tolerance: 1.000001 counts as equal to 1, so it passes <= 1 although
// it is slightly larger. Undefined answers false to all three, so a false "less than" does not
// imply "greater or equal".
TEST(RValueOperators, ComparisonsAgainstIntegersAndReals) {
    struct Case {
        const char* label;
        RValue l;
        bool lessThanOne, lessEqualOne, lessThanOnePointFive;
    };
    std::vector<Case> cases = {
        {"undefined cannot be compared", RValue_MakeUndefined(), false, false, false},
        {"int32 0", I32(0), true, true, true},
        {"real 1", Real(1), false, true, true},
        {"real within epsilon of 1", Real(1.000001), false, true, true},
        {"int64 -5", I64(-5), true, true, true},
        {"real 1.5", Real(1.5), false, false, false},
        {"bool true", Bool(1), false, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RValue_LessThanInt(&c.l, 1), c.lessThanOne) << c.label;
        EXPECT_EQ(RValue_LessEqualInt(&c.l, 1), c.lessEqualOne) << c.label;
        EXPECT_EQ(RValue_LessThanReal(&c.l, 1.5), c.lessThanOnePointFive) << c.label;
    }
}

// Indexing for read returns a pointer to the element inside the array's own storage, not a copy.
// It also writes to the array: one without an owner takes CurrentArrayOwner, and a later read
// under another owner does not change that.
TEST(RValueOperators, IndexingForRead) {
    TestArray array({Real(10), Real(20)});
    HeldValue value(array.CountedValue());
    int owner = 0, otherOwner = 0;
    CurrentArrayOwner = &owner;
    EXPECT_EQ(RValue_IndexArray(&value.value, 1), &array.Get()->elements[1]);
    EXPECT_EQ(array.Get()->owner, &owner);
    CurrentArrayOwner = &otherOwner;
    EXPECT_EQ(RValue_IndexArray(&value.value, 0), &array.Get()->elements[0]);
    EXPECT_EQ(array.Get()->owner, &owner);  // the first owner stays
    // CurrentArrayOwner outlives this test while the two ints do not, so the pointer is cleared
    // before they go out of scope.
    CurrentArrayOwner = nullptr;

    struct Case {
        const char* label;
        RValue l;
        int32_t index;
        const char* message;
        bool answersLeftValue;
    };
    // An array kind with a null record must be caught before its length is read, and it reports
    // the same text as a value that is no array.
    RValue noRecord = array.Value();
    noRecord.pArray = nullptr;
    // Value() takes no count, unlike CountedValue(), so these rows need no release. Index 2 is the
    // first one outside the two elements.
    std::vector<Case> cases = {
        {"past the end", array.Value(), 2, "index out of bounds request 2 maximum size is 2", false},
        {"negative", array.Value(), -1, "index out of bounds request -1 maximum size is 2", false},
        {"a real", Real(3), 0, "trying to index variable that is not an array", true},
        {"an array value without a record", noRecord, 0, "trying to index variable that is not an array", true},
    };
    for (Case& c : cases) {
        EXPECT_EQ(ReportedBy([&] { RValue_IndexArray(&c.l, c.index); }), c.message) << c.label;
        SuppressedReports suppressed;
        // When the report returns, the two failures answer differently: a bad index gives null,
        // which a caller must test for, while a value that is not an array is handed back itself,
        // so Real(3) at index 0 yields that same real.
        EXPECT_EQ(RValue_IndexArray(&c.l, c.index), c.answersLeftValue ? &c.l : nullptr) << c.label;
    }
}

}  // namespace

}  // namespace rvalue_operators_test
