// The math built-ins as scripts call them: rounding, snapping, single- against double-precision
// results, directions, aggregates, the epsilon, the class tests and the reports of bad arguments.
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "runner/library/math/Math_Direct.h"
#include "runner/runtime/code/Function_Table.h"
#include "tests/library/Library_TestSupport.h"

namespace {

// Drives the math built-ins by name and compares what comes back. Most cases are table rows:
// ExpectAll turns a row's doubles into real values, calls the built-in through Real and compares
// exactly. What a plain number comparison can't show, such as the sign of a zero, a copied kind or
// a report's text, is asserted separately. Some assertions go to the direct entries, to pin where
// they match the built-ins or differ. The epsilon is shared state that some tests change, so the
// fixture sets it again around each test.
struct Case {
    const char* builtin;
    std::vector<double> arguments;
    double expected;
};

std::vector<RValue> Reals(const std::vector<double>& values) {
    std::vector<RValue> out;
    for (double d : values) out.push_back(RValue_MakeReal(d));
    return out;
}

class MathBuiltinsTest : public LibraryTest {
protected:
    // A result that is not a real arrives as NOT_A_REAL and so fails as a wrong number. Since -0.0
    // equals 0 in this comparison, a row can't pin the sign of a zero; tests that care use
    // signbit.
    void ExpectAll(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.builtin);
            const double got = Real(c.builtin, Reals(c.arguments));
            // NaN never equals itself, so an expected NaN needs its own branch.
            if (std::isnan(c.expected))
                EXPECT_TRUE(std::isnan(got)) << got;
            else
                EXPECT_EQ(got, c.expected) << "arguments[0] = " << (c.arguments.empty() ? 0 : c.arguments[0]);
        }
        // Checked once after all the rows, so a single row that reports an error fails the table
        // even if its number was right.
        EXPECT_TRUE(CollectedReports().empty()) << CollectedReports().front();
    }
};

TEST_F(MathBuiltinsTest, RoundingGoesHalfToEvenAndSignTreatsNanAsNegative) {
    // The signed 64-bit limit is about 9.22e18, so 1e19 doesn't fit; round is expected to give 0
    // for it, as for NaN and infinity.
    const double big = 1e19;  // outside the 64-bit range
    ExpectAll({
        {"round", {0.5}, 0},   {"round", {1.5}, 2},   {"round", {2.5}, 2},   {"round", {-0.5}, 0},
        {"round", {-1.5}, -2}, {"round", {-2.5}, -2}, {"round", {2.6}, 3},   {"round", {Nan()}, 0},
        {"round", {Inf()}, 0}, {"round", {big}, 0},   {"sign", {Nan()}, -1}, {"sign", {-0.0}, 0},
        {"sign", {-3}, -1},    {"sign", {0.001}, 1},  {"floor", {-1.5}, -2}, {"ceil", {-1.5}, -1},
        {"frac", {-1.25}, -0.25}, {"frac", {Nan()}, Nan()}, {"abs", {-7}, 7}, {"abs", {Nan()}, Nan()},
    });
    // The zeros keep their signs where the rules say so.
    EXPECT_FALSE(std::signbit(Real("round", {R(-0.4)})));
    EXPECT_FALSE(std::signbit(Real("abs", {R(-0.0)})));
    EXPECT_TRUE(std::signbit(Real("frac", {R(-Inf())})));
    EXPECT_TRUE(std::signbit(Real("sqrt", {R(-0.0)})));
}

// Some rows fix the order of steps. For clamp {5, 10, 0} the lower bound lifts 5 to 10 and the
// upper bound, applied last, brings it to 0. The median of {3, 1, 2, 4} is 3, the upper of the two
// middle values, not their average. The lerp amount is not limited to 1: 10 + (20 - 10) * 1.5 =
// 25.
TEST_F(MathBuiltinsTest, ElementaryFunctionsFollowTheLibraryWithoutDomainChecks) {
    ExpectAll({
        {"sqrt", {16}, 4},       {"sqr", {-3}, 9},       {"power", {2, 10}, 1024}, {"exp", {0}, 1},
        {"ln", {1}, 0},          {"ln", {0}, -Inf()},    {"ln", {-1}, Nan()},      {"log2", {8}, 3},
        {"log10", {1000}, 3},    {"logn", {2, 8}, 3},    {"degtorad", {180}, 3.141592653589793},
        {"radtodeg", {3.141592653589793}, 180}, {"lerp", {10, 20, 1.5}, 25}, {"clamp", {5, 10, 0}, 0},
        {"clamp", {-1, 0, 10}, 0}, {"clamp", {Nan(), 0, 10}, Nan()}, {"mean", {1, 2, 6}, 3}, {"mean", {}, 0},
        {"median", {5}, 5},      {"median", {3, 1, 2, 4}, 3}, {"median", {}, 0}, {"median", {Nan(), 1, 2}, 2},
    });
}

// In doubles sin(pi) is about 1.2e-16, far below the epsilon of 1e-05, so exactly 0 is expected.
// The epsilon also widens the domain: 1.000001 is past 1 by less than that, and arcsin answers pi
// / 2.
TEST_F(MathBuiltinsTest, TrigonometrySnapsBelowTheEpsilonAndCosIsSinglePrecision) {
    const double pi = 3.141592653589793;
    ExpectAll({
        {"sin", {pi}, 0},         {"dcos", {90}, 0},        {"dsin", {90}, 1},   {"tan", {0}, 0},
        {"arctan2", {1, 1}, std::atan2(1.0, 1.0)},          {"darctan2", {1, 0}, 90},
        {"darctan", {1}, 45},     {"arccos", {1}, 0},       {"darcsin", {1}, 90},
        {"arcsin", {1.000001}, pi / 2},
        // The built-in narrows to single precision and widens back; compiled code's entry does not.
        {"cos", {1}, 0.5403022766113281},
    });
    EXPECT_EQ(Math_Cos(1), 0.5403023058681398);
    EXPECT_EQ(Math_Cos(pi / 2), 0.0);

    HeldValue ignored;
    // With the epsilon at 0.5, sin(0.4), about 0.389, counts as zero, which shows that the snap
    // uses the current setting and not a constant.
    Call("math_set_epsilon", &ignored.value, {R(0.5)});
    EXPECT_EQ(Real("sin", {R(0.4)}), 0);
    EXPECT_EQ(Real("math_get_epsilon", {}), 0.5);
}

TEST_F(MathBuiltinsTest, EpsilonStaysBetweenZeroAndOne) {
    HeldValue result;
    // Each of these leaves the epsilon at 1e-05. 1.0 itself is refused, so the upper end of the
    // range is exclusive.
    for (double ignored : {1.0, -0.1, Nan(), 2.0}) {
        Call("math_set_epsilon", &result.value, {R(ignored)});
        EXPECT_EQ(Real("math_get_epsilon", {}), 1e-05) << ignored;
    }
    EXPECT_EQ(RValue_Kind(&result.value), VALUE_UNDEFINED);
    // Zero is accepted, unlike the values above, but reads back as 1e-11.
    Call("math_set_epsilon", &result.value, {R(0)});
    EXPECT_EQ(Real("math_get_epsilon", {}), 1e-11);
}

// Angles run counter-clockwise on a screen whose y grows downwards, so a target at y = 5 lies at
// 270 and one at y = -5 at 90. angle_difference wraps: 10 - 350 = -340 becomes 20, and a half turn
// comes out as -180. Normalising a zero-length vector gives NaN.
TEST_F(MathBuiltinsTest, DirectionsAndLengthsWorkInSinglePrecision) {
    ExpectAll({
        {"point_direction", {0, 0, 0, 0}, 0},     {"point_direction", {0, 0, 0, 5}, 270},
        {"point_direction", {0, 0, 0, -5}, 90},   {"point_direction", {0, 0, 1, 1}, 315},
        {"point_direction", {0, 0, -1, 0}, 180},  {"point_direction", {0, 0, 1, 0}, 0},
        {"point_distance", {0, 0, 3, 4}, 5},      {"point_distance_3d", {1, 1, 1, 3, 4, 7}, 7},
        {"lengthdir_x", {10, 90}, 0},             {"lengthdir_y", {10, 90}, -10},
        {"lengthdir_x", {10, 0}, 10},             {"lengthdir_x", {10, 180}, -10},
        {"angle_difference", {0, 180}, -180},     {"angle_difference", {90, -270}, 0},
        {"angle_difference", {10, 350}, 20},      {"angle_difference", {350, 10}, -20},
        {"dot_product", {1, 2, 3, 4}, 11},        {"dot_product_3d", {1, 2, 3, 4, 5, 6}, 32},
        {"dot_product_normalised", {2, 0, 0, 3}, 0}, {"dot_product_normalized", {2, 0, 5, 0}, 1},
        {"dot_product_3d_normalised", {0, 0, 2, 0, 0, 9}, 1}, {"dot_product_normalised", {0, 0, 1, 0}, Nan()},
    });
    // The small fraction past a whole number is dropped only on the side away from zero.
    EXPECT_EQ(Math_LengthDirX(3.00001f, 0), 3.0f);
    // 2.99999 falls just short of 3 rather than just past it, so it is kept as it is.
    EXPECT_EQ(Math_LengthDirX(2.99999f, 0), 2.99999f);
    // The zero here is negative; the table row for the same arguments can't show that.
    EXPECT_TRUE(std::signbit(Math_LengthDirX(10, 90)));
    EXPECT_EQ(Math_PointDirection(0, 0, 0, -1), 90.0f);
    EXPECT_EQ(Math_DegToRad(90), 3.141592653589793 / 2);
}

TEST_F(MathBuiltinsTest, MinAndMaxCopyTheWinningArgumentWithItsKind) {
    HeldValue result;
    Call("max", &result.value, {S("7"), R(3)});
    EXPECT_EQ(TextOf(result.value), "7");

    RValue two = RValue_MakeInt32(2);
    Call("max", &result.value, {two, R(2.0)});
    EXPECT_EQ(RValue_Kind(&result.value), VALUE_INT32) << "ties keep the earliest";

    // No number compares below NaN, so -5 can't displace it. In the next call NaN comes later and
    // can't win either, so 4 replaces 1.
    Call("min", &result.value, {R(Nan()), R(-5)});
    EXPECT_TRUE(std::isnan(result.value.val)) << "a NaN first argument is never replaced";
    Call("max", &result.value, {R(1), R(Nan()), R(4)});
    EXPECT_EQ(result.value.val, 4);
    // Reals only: still the earliest of equal extremes, whole, its flags and kind word with it.
    RValue marked = R(2.0);
    // The flag and the extra kind bit tell this 2.0 from the plain 2.0 after it, so the test can
    // see which of the two was copied.
    marked.flags = FLAG_WRITABLE;
    marked.kind |= 0x01000000u;
    Call("max", &result.value, {R(-1), marked, R(2.0), R(1)});
    EXPECT_EQ(result.value.val, 2.0);
    EXPECT_EQ(result.value.flags, uint32_t(FLAG_WRITABLE));
    EXPECT_EQ(result.value.kind, marked.kind);
    Call("min", &result.value, {R(3), R(-7), marked, R(-7)});
    EXPECT_EQ(result.value.val, -7);
    // The holder carried FLAG_WRITABLE from the call before; the winner's own flags must replace
    // it.
    EXPECT_EQ(result.value.flags, 0u);
    EXPECT_EQ(Real("min", {}), 0);
    EXPECT_EQ(Real("max", {}), 0);

    // The direct entries take pointers, and the result may be one of them.
    RValue a = R(3);
    RValue b = R(9);
    RValue* values[] = {&a, &b};
    // The result is also the first argument, so the winner must be settled before the result is
    // written.
    Math_Max(&a, 2, values);
    EXPECT_EQ(a.val, 9);
    Math_Min(&result.value, 2, values);
    EXPECT_EQ(result.value.val, 9);  // a now holds 9 as well
    // With a count of 0 the null array must not be read.
    Math_Min(&result.value, 0, nullptr);
    EXPECT_EQ(result.value.val, 0);
}

// The string can't be read as a number, yet is_nan answers 0 and leaves no report. The suppression
// state must also be as before, or later errors would go unnoticed.
TEST_F(MathBuiltinsTest, ClassTestsReadQuietly) {
    EXPECT_EQ(Real("is_nan", {S("abc")}), 0);
    EXPECT_EQ(Real("is_infinity", {R(-Inf())}), 1);
    EXPECT_EQ(Real("is_nan", {R(Nan())}), 1);
    EXPECT_EQ(Real("is_infinity", {R(1e308)}), 0);
    EXPECT_TRUE(CollectedReports().empty());
    EXPECT_FALSE(Error_IsSuppressed());
    EXPECT_FALSE(Error_SuppressedErrorOccurred()) << "the flag is put back as it was";
}

// The degree versions report under the radian names, so darcsin's message says arcsin. Argument
// numbers in messages count from 1.
TEST_F(MathBuiltinsTest, BadArgumentsAreReportedWithTheirMessages) {
    EXPECT_EQ(ReportOf("sqrt", {R(-1)}), "Cannot apply sqrt to negative number.");
    EXPECT_EQ(ReportOf("sqrt", {R(Nan())}), "Cannot apply sqrt to NaN");
    EXPECT_EQ(ReportOf("arcsin", {R(1.1)}), "Error in function arcsin().");
    EXPECT_EQ(ReportOf("darcsin", {R(Nan())}), "Error in function arcsin().");
    EXPECT_EQ(ReportOf("arccos", {R(-1.1)}), "Error in function arccos().");
    EXPECT_EQ(ReportOf("darccos", {R(2)}), "Error in function arccos().");
    EXPECT_EQ(ReportOf("abs", {S("abc")}), "abs argument 1 incorrect type (string) expecting a Number (ZKGR)");
    EXPECT_EQ(ReportOf("point_direction", {R(0), R(0), R(1), RValue_MakeUndefined()}),
              "point_direction argument 4 incorrect type (undefined) expecting a Number (ZKGF)");
}

// The built-ins that check their domain keep a plain function for compiled code and the
// interpreter to run straight: wherever it answers (not NaN) it answers what the handler does, bit
// for bit, and wherever it answers NaN the handler reports.
TEST_F(MathBuiltinsTest, ADomainCheckedBuiltInsFunctionAnswersAsItsHandlerOrLeavesTheArgumentToIt) {
    const double epsilon = Math_GetEpsilon();
    // The values straddle the widened domain: with the epsilon at 1e-05, 1.000005 should still be
    // answered and 1.00002 left to the handler.
    const double arguments[] = {0,    -0.0, 0.1,  0.25, 1, -1, 1 + epsilon / 2, -1 - epsilon / 2, 1 + 2 * epsilon,
                                -1 - 2 * epsilon, 1.00000001, 16, 1e300, -4, Inf(), -Inf(), Nan()};
    for (const char* name : {"sqrt", "arcsin", "arccos", "darcsin", "darccos"}) {
        SCOPED_TRACE(name);
        int32_t row = -1;
        BuiltinHandler handler = nullptr;
        ASSERT_TRUE(Function_FindId(name, &row));
        Function_GetRow(row, nullptr, &handler, nullptr);
        // The plain function is found through the handler, so the name is first resolved to its
        // row and the row to its handler.
        const RealFunction function = builtin_table::RealFunctionOf(handler);
        ASSERT_NE(function, nullptr);
        for (const double x : arguments) {
            SCOPED_TRACE(x);
            const double straight = function(x);
            const std::string report = ReportOf(name, {R(x)});
            if (std::isnan(straight)) {
                EXPECT_NE(report, "");
                // NaN means the function declined the argument, so there is no answer to compare.
                continue;
            }
            EXPECT_EQ(report, "");
            const double handled = Real(name, {R(x)});
            // Comparing bytes also tells -0.0 from 0.0, which == would treat as equal.
            EXPECT_EQ(std::memcmp(&straight, &handled, sizeof straight), 0) << straight << " against " << handled;
        }
    }
}

TEST_F(MathBuiltinsTest, ACallWithTooFewArgumentsReadsThemAsUndefined) {
    // A function object for a built-in can be called with any count; nothing is read past it.
    EXPECT_EQ(ReportOf("sqrt", {}), "sqrt argument 1 incorrect type (undefined) expecting a Number (ZKGR)");
    // Arguments 2 and 3 are both missing; the report names the first of them.
    EXPECT_EQ(ReportOf("lerp", {R(1)}), "lerp argument 2 incorrect type (undefined) expecting a Number (ZKGR)");
    EXPECT_EQ(ReportOf("angle_difference", {R(1)}),
              "angle_difference argument 2 incorrect type (undefined) expecting a Number (ZKGF)");
}

}  // namespace
