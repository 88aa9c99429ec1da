// Values, arguments and the operators of the kit.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RefString.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/runtime/Kit_TestSupport.h"

namespace kit_value_test {

// Pins down how the kit's values own their references, how script arguments are read, and how the
// operators convert, compare and report. Ownership cases watch the reference count in a string or
// array record while values are copied, moved, overwritten and returned. Operator cases compare
// results either with written-out numbers or with what the runtime's own functions give for the
// same operands. Errors are caught as text by running a lambda through ReportedBy, while calls
// made outside it return a fallback and leave a collected report. The math epsilon is shared
// state, so the case that changes it sets it back before its last checks.
static_assert(!std::is_copy_constructible_v<qn::Value>, "a value is copied only on purpose");
static_assert(!std::is_copy_assignable_v<qn::Value>);
// With copying ruled out, std::vector has no copy to fall back on when it grows. A move that
// cannot throw keeps its guarantee that a failed growth leaves the elements as they were.
static_assert(std::is_nothrow_move_constructible_v<qn::Value>);
static_assert(std::is_nothrow_move_assignable_v<qn::Value>);

namespace {

// Reads the string member without looking at the kind, so v must hold a string.
int32_t CountOf(const RValue& v) { return v.pRefString->count; }

class KitValue : public KitTest {};

}  // namespace

// Follows one string record through every way of sharing it. The count goes 1, 2 (Copy), 2 (move),
// 3 (Set from a), 2 (d overwritten), then 1 at the end of the scope.
TEST_F(KitValue, CopiesTakeCountsMovesHandThemOnAndScopesReleaseThem) {
    qn::Value a = qn::Value::String("text");
    RefString* record = a.Get().pRefString;
    ASSERT_EQ(record->count, 1);
    {
        qn::Value b = a.Copy();
        EXPECT_EQ(record->count, 2);
        qn::Value c = std::move(b);
        EXPECT_EQ(record->count, 2);
        // The moved-from value must read undefined, or its destructor would release a count that c
        // now owns.
        EXPECT_EQ(b.Kind(), VALUE_UNDEFINED);
        qn::Value d;
        d.Set(a);
        EXPECT_EQ(record->count, 3);
        d.Set(1.0);  // releases the string
        EXPECT_EQ(record->count, 2);
    }
    // By the closing brace only c still held the string, since b was emptied by the move and d by
    // the real, so exactly one count goes.
    EXPECT_EQ(record->count, 1);

    // Moving onto a value releases what it held.
    qn::Value e = a.Copy();
    // e held the second count, and dropping it on assignment brings the record back to 1.
    e = qn::Value(2.0);
    EXPECT_EQ(record->count, 1);
    // Detach hands the count to the caller.
    RValue raw = a.Detach();
    // Once detached, a no longer owns the string. The raw value does, and has to be freed by hand
    // below.
    EXPECT_EQ(a.Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(CountOf(raw), 1);
    RValue_Free(&raw);
}

TEST_F(KitValue, AConstantStringIsMadeOnceAndNeverFreed) {
    // A static lives on after the case ends, as a constant in a script function does between
    // calls.
    static qn::ConstString hello{"hello"};
    const RValue& first = hello;
    RefString* record = first.pRefString;
    {
        // The copy shares the constant's record instead of duplicating the text. When the scope
        // releases that copy, the constant's own count must keep the record alive.
        qn::Value copy = qn::Value::CopyOf(hello);
        EXPECT_EQ(copy.Get().pRefString, record);
    }
    EXPECT_EQ(static_cast<const RValue&>(hello).pRefString, record);
    EXPECT_GE(record->count, 1);
    EXPECT_STREQ(record->text, "hello");
    // It goes wherever a value goes.
    qn::Value joined = qn::Add(hello, hello);
    EXPECT_EQ(TextOf(joined), "hellohello");
    // The temporary array lives until the whole expression is done, so the element read from it is
    // still valid during the comparison.
    EXPECT_TRUE(qn::Equal(qn::Element(qn::NewArray(nullptr, nullptr, hello), 0), hello));
}

TEST_F(KitValue, MissingArgumentsReadUndefined) {
    RValue one = RValue_MakeReal(1);
    RValue undefined = RValue_MakeUndefined();
    RValue* list[] = {&one, &undefined};
    // Two arguments are passed and the second is undefined, so index 1 is given but undefined
    // while index 2 and above are missing. The checks below rely on that difference.
    qn::Args arg(2, list);
    EXPECT_EQ(arg.Count(), 2);
    // Comparing addresses shows that reading an argument gives the caller's own value and not a
    // copy.
    EXPECT_EQ(&arg[0], &one);
    EXPECT_EQ(RValue_Kind(&arg[2]), VALUE_UNDEFINED);
    EXPECT_EQ(RValue_Kind(&arg[-1]), VALUE_UNDEFINED);
    EXPECT_EQ(RValue_Kind(&qn::Args(0, nullptr)[0]), VALUE_UNDEFINED);
    // A null list is not followed even when the count claims three arguments.
    EXPECT_EQ(RValue_Kind(&qn::Args(3, nullptr)[1]), VALUE_UNDEFINED);
    // A count below zero passes none, outside a frame and inside one.
    EXPECT_EQ(qn::Args(-1, list).Count(), 0);
    EXPECT_EQ(RValue_Kind(&qn::Args(-1, list)[0]), VALUE_UNDEFINED);
    {
        qn::Frame frame("qnl_Script_kitValueBelowZero", nullptr);
        qn::Args below(-3, list);
        EXPECT_EQ(below.Count(), 0);
        EXPECT_EQ(RValue_Kind(&below[0]), VALUE_UNDEFINED);
        // The runtime's view of the current arguments must be empty too, not just the wrapper's,
        // so looking up index 0 gives null.
        EXPECT_EQ(ScriptArguments_At(ScriptArguments_Current(), 0), nullptr);
    }

    // A default replaces a missing argument and an undefined one alike, never a given one.
    EXPECT_EQ(RealOf(arg.Default(0, 10.0)), 1);
    // Index 1 was passed as undefined and index 5 lies past the count of 2. Both take the default.
    EXPECT_EQ(RealOf(arg.Default(1, 10.0)), 10);
    EXPECT_EQ(RealOf(arg.Default(5, qn::Value(11.0))), 11);
    EXPECT_FALSE(arg.IsDefaulted(0));
    EXPECT_TRUE(arg.IsDefaulted(1));
    EXPECT_TRUE(arg.IsDefaulted(2));

    // A parameter the function assigns to is its own copy.
    qn::Value a = arg.Copy(0);
    // The addition works on the copy: 1 + 5 gives 6 in a, and the caller's argument stays 1.
    a += RValue_MakeReal(5);
    EXPECT_EQ(one.val, 1);
    EXPECT_EQ(RealOf(a), 6);
}

// Each operand is cut to a 64-bit integer before dividing, and the quotient is cut towards zero.
// So 7.9 div 2.9 is 7 / 2 = 3, where dividing first would give 2.72 and then 2.
TEST_F(KitValue, DivTruncatesBothSidesAndTheQuotient) {
    struct Case {
        RValue a, b;
        double quotient;
    };
    // The signs show truncation and not flooring: 9 div -4 is -2.25, giving -2 where a floor would
    // give -3. The last row has the quotient 2^63, which does not fit a signed 64-bit integer and
    // so must come back as a real.
    const Case cases[] = {
        {RValue_MakeReal(7), RValue_MakeReal(2), 3},
        {RValue_MakeReal(-7), RValue_MakeReal(2), -3},
        {RValue_MakeReal(7.9), RValue_MakeReal(2.9), 3},  // 7 div 2
        {RValue_MakeInt32(9), RValue_MakeInt64(-4), -2},
        {RValue_MakeInt64(INT64_MIN), RValue_MakeReal(-1), 9223372036854775808.0},
    };
    for (const Case& c : cases) {
        qn::Value q = qn::Div(c.a, c.b);
        EXPECT_EQ(q.Kind(), VALUE_REAL);
        EXPECT_EQ(RealOf(q), c.quotient) << c.a.val << " div " << c.b.val;
    }
    // The divisor is not zero as written, but 0.5 is cut to 0 before the division.
    EXPECT_EQ(ReportedBy([] { qn::Div(RValue_MakeReal(3), RValue_MakeReal(0.5)); }), "Divide by zero");
    EXPECT_EQ(ReportedBy([] { qn::Div(RValue_MakeUndefined(), RValue_MakeReal(2)); }), "I64 argument is undefined");
    // Outside a try block the report returns and the quotient is 0.
    EXPECT_EQ(RealOf(qn::Div(RValue_MakeReal(3), RValue_MakeReal(0))), 0);
    EXPECT_TRUE(Reported("Divide by zero"));
}

// A real with no 64-bit integer to truncate to is reported, not divided as the saturated integer.
TEST_F(KitValue, DivReportsARealOutsideTheIntegerRange) {
    // Covers both sides: the first three rows have the bad operand on the left, the last on the
    // right. 9.3e18 is just past the limit of 2^63, about 9.22e18.
    const std::pair<double, double> cases[] = {{1e300, 1}, {-1e19, 3}, {std::nan(""), 2}, {5, 9.3e18}};
    for (const auto& [a, b] : cases) {
        EXPECT_NE(ReportedBy([&] { qn::Div(RValue_MakeReal(a), RValue_MakeReal(b)); })
                      .find("is outside the 64-bit integer range"),
                  std::string::npos)
            << a << " div " << b;
    }
    EXPECT_EQ(RealOf(qn::Div(RValue_MakeReal(1e300), RValue_MakeReal(1))), 0);
    EXPECT_TRUE(Reported("div operand 1e+300 is outside the 64-bit integer range"));
    // -2^63 is the lowest 64-bit integer and exact as a real, so it is still in range. Half of it
    // is -2^62.
    EXPECT_EQ(RealOf(qn::Div(RValue_MakeReal(-9223372036854775808.0), RValue_MakeReal(2))), -4611686018427387904.0);
}

TEST_F(KitValue, RepeatRunsTheTruncatedCount) {
    // The table below borrows this string without taking a count, so four must outlive the loop.
    qn::Value four = qn::Value::String("4");
    // Fractions are cut and not rounded (3.7 runs 3 times, 0.9 not at all), negative counts and
    // NaN run zero times, and a count too large for an integer stops at INT64_MAX.
    const std::pair<RValue, int64_t> cases[] = {
        {RValue_MakeReal(3.7), 3},
        {RValue_MakeReal(1), 1},
        {RValue_MakeReal(0.9), 0},
        {RValue_MakeReal(0), 0},
        {RValue_MakeReal(-2), 0},
        {RValue_MakeReal(std::nan("")), 0},
        {RValue_MakeInt32(5), 5},
        {RValue_MakeReal(1e30), INT64_MAX},
        {four.Get(), 4},
    };
    for (const auto& [count, runs] : cases) EXPECT_EQ(qn::RepeatCount(count), runs) << count.val;
}

TEST_F(KitValue, NullishReplacesOnlyTheAbsentValues) {
    qn::Value empty = qn::Value::String("");
    qn::Value s = qn::NewStruct();
    int marker = 0;
    // Only absence counts: a pointer is nullish when its address is null, while a real 0 and false
    // are values like others and must not be replaced.
    const std::pair<RValue, bool> cases[] = {
        {RValue_MakeUndefined(), true}, {RValue_MakeUnset(), true},      {RValue_MakeNull(), true},
        {RValue_MakePtr(nullptr), true}, {RValue_MakePtr(&marker), false}, {RValue_MakeReal(0), false},
        {RValue_MakeBool(false), false}, {empty.Get(), false},            {s.Get(), false},
    };
    for (const auto& [v, nullish] : cases) EXPECT_EQ(qn::IsNullish(v), nullish) << RValue_Kind(&v);
    EXPECT_EQ(RealOf(qn::Nullish(RValue_MakeUndefined(), RValue_MakeReal(2))), 2);
    EXPECT_EQ(RealOf(qn::Nullish(RValue_MakeReal(0), RValue_MakeReal(2))), 0);
}

TEST_F(KitValue, TruthIsTheRuntimesBoolConversion) {
    qn::Value yes = qn::Value::String("true");
    qn::Value s = qn::NewStruct();
    // The expected answers come from RValue_ToBool itself, so this checks agreement with the
    // runtime and does not state which values are true.
    const RValue cases[] = {RValue_MakeReal(0.5),   RValue_MakeReal(0.51), RValue_MakeBool(true),
                            RValue_MakeInt32(1),    RValue_MakeInt64(0),   RValue_MakeUndefined(),
                            RValue_MakePtr(nullptr), yes.Get(),            s.Get()};
    for (const RValue& v : cases) EXPECT_EQ(qn::Truth(v), RValue_ToBool(&v)) << RValue_Kind(&v);

    // && stops at the first false side, as script's does.
    int evaluated = 0;
    // Counts its calls to show which sides ran. Truth has to give something the built-in &&
    // accepts, because an overloaded && would evaluate both sides.
    auto side = [&](double d) {
        ++evaluated;
        return RValue_MakeReal(d);
    };
    EXPECT_FALSE(qn::Truth(side(0)) && qn::Truth(side(1)));
    EXPECT_EQ(evaluated, 1);
}

TEST_F(KitValue, ComparisonsUseTheMathEpsilonAndKeepUndefinedUnordered) {
    // 0.1 + 0.2 differs from 0.3 in its last bits, far less than the epsilon, so the two are equal
    // and neither is less. 1 and 1.00002 differ by 0.00002, more than 1e-05, and are ordered.
    const RValue sum = RValue_MakeReal(0.1 + 0.2);
    const RValue third = RValue_MakeReal(0.3);
    EXPECT_TRUE(qn::Equal(sum, third));
    EXPECT_FALSE(qn::Less(sum, third));
    EXPECT_TRUE(qn::LessEqual(sum, third));
    EXPECT_TRUE(qn::GreaterEqual(sum, third));
    EXPECT_TRUE(qn::Less(RValue_MakeReal(1), RValue_MakeReal(1.00002)));
    EXPECT_TRUE(qn::Greater(RValue_MakeReal(2), RValue_MakeInt32(1)));

    const RValue undefined = RValue_MakeUndefined();
    const RValue zero = RValue_MakeReal(0);
    EXPECT_FALSE(qn::Equal(undefined, zero));
    EXPECT_TRUE(qn::NotEqual(undefined, zero));
    // All four orderings against undefined are false, so a negated Less cannot stand in for
    // GreaterEqual.
    EXPECT_FALSE(qn::Less(undefined, zero));
    EXPECT_FALSE(qn::LessEqual(undefined, zero));
    EXPECT_FALSE(qn::Greater(undefined, zero));
    EXPECT_FALSE(qn::GreaterEqual(undefined, zero));
    EXPECT_TRUE(qn::Equal(undefined, RValue_MakeUndefined()));

    // Less of other kinds goes the runtime's way and answers as the comparison does.
    struct Case {
        const char* name;
        RValue l, r;
        bool less;
    };
    // In the third row the values differ by 0.000001, which is within the epsilon, so the int64 is
    // not less although its number is smaller.
    const Case cases[] = {
        {"int32 below a real", RValue_MakeInt32(1), RValue_MakeReal(1.5), true},
        {"a real below int64", RValue_MakeReal(-3), RValue_MakeInt64(-2), true},
        {"int64 within epsilon of a real", RValue_MakeInt64(2), RValue_MakeReal(2.000001), false},
        {"equal bools", RValue_MakeBool(true), RValue_MakeBool(true), false},
        {"int32 above int32", RValue_MakeInt32(4), RValue_MakeInt32(3), false},
        {"undefined", RValue_MakeUndefined(), RValue_MakeUndefined(), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qn::Less(c.l, c.r), c.less) << c.name;
        // Holds Less to the general comparison, whose answer for less is exactly -1, so a shortcut
        // in Less cannot drift from it.
        EXPECT_EQ(qn::Less(c.l, c.r), qn::detail::CompareSlow(c.l, c.r) == -1) << c.name;
    }
    EXPECT_TRUE(qn::Less(qn::Value::String("apple"), qn::Value::String("banana")));
    EXPECT_FALSE(qn::Less(qn::Value::String("banana"), qn::Value::String("apple")));
    // Infinities and NaN between reals.
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(qn::Less(RValue_MakeReal(-inf), RValue_MakeReal(inf)));
    EXPECT_FALSE(qn::Less(RValue_MakeReal(inf), RValue_MakeReal(inf)));
    EXPECT_FALSE(qn::Less(RValue_MakeReal(nan), RValue_MakeReal(1)));
    EXPECT_FALSE(qn::Less(RValue_MakeReal(1), RValue_MakeReal(nan)));
}

TEST_F(KitValue, OperatorsAreTheRuntimes) {
    EXPECT_EQ(RealOf(qn::Add(RValue_MakeReal(1.5), RValue_MakeReal(2))), 3.5);
    // Two int32 operands keep their kind, so the sum is read from v32 and not from val.
    EXPECT_EQ(qn::Add(RValue_MakeInt32(2), RValue_MakeInt32(3)).Get().v32, 5);
    EXPECT_EQ(RealOf(qn::Sub(RValue_MakeReal(1), RValue_MakeReal(3))), -2);
    EXPECT_EQ(RealOf(qn::Mul(RValue_MakeReal(1.5), RValue_MakeReal(4))), 6);
    // Divide by zero gives an infinity, unlike Div, which reports it.
    EXPECT_TRUE(std::isinf(qn::Divide(RValue_MakeReal(1), RValue_MakeReal(0)).Get().val));
    // The remainder takes the sign of the left operand: -7 is -3 times 2, with -1 left over.
    EXPECT_EQ(RealOf(qn::Mod(RValue_MakeReal(-7), RValue_MakeReal(2))), -1);

    qn::Value ab = qn::Add(qn::Value::String("a"), qn::Value::String("b"));
    EXPECT_EQ(TextOf(ab), "ab");
    EXPECT_EQ(ReportedBy([] { qn::Add(qn::Value::String("a"), RValue_MakeReal(1)); }),
              "unable to add a number to string");

    qn::Value v(10.0);
    // The steps give 10 - 4 = 6, 6 * 3 = 18, 18 / 4 = 4.5 and 4.5 mod 4 = 0.5.
    v -= RValue_MakeReal(4);
    v *= RValue_MakeReal(3);
    v /= RValue_MakeReal(4);
    v %= RValue_MakeReal(4);
    EXPECT_EQ(RealOf(v), 0.5);
}

// The in-place operators' way through the runtime leaves the value as the operator left it, also
// when the operator reports inside a try block: held once, released once.
TEST_F(KitValue, InPlaceOperatorsOfOtherKindsLeaveWhatTheRuntimeLeaves) {
    qn::Value text = qn::Value::String("a");
    text += qn::Value::String("b");
    EXPECT_EQ(TextOf(text), "ab");
    // A count of 1 means that text alone owns the joined string.
    EXPECT_EQ(text.Get().pRefString->count, 1);

    qn::Value whole = qn::Value::Int64(7);
    // Integer operands keep the int64: 7 - 2 = 5, then 5 * 3 = 15. The real divisor below turns it
    // into the real 7.5.
    whole -= RValue_MakeInt64(2);
    whole *= RValue_MakeInt32(3);
    EXPECT_EQ(whole.Kind(), VALUE_INT64);
    EXPECT_EQ(whole.Get().v64, 15);
    whole /= 2.0;
    EXPECT_EQ(RealOf(whole), 7.5);
    qn::Value counter = qn::Value::Int32(1);
    counter += 1;
    EXPECT_EQ(RealOf(counter), 2) << "int32 + a real is a real";

    qn::Value list = qn::NewArray(nullptr, nullptr, 1.0);
    RefDynamicArrayOfRValue* array = list.Get().pArray;
    ASSERT_EQ(array->refCount, 1);
    EXPECT_NE(ReportedBy([&] { list += 1.0; }), "");
    EXPECT_NE(ReportedBy([&] { list *= RValue_MakeReal(2); }), "");
    // After two failed operators the value must still hold the same array with a single count. A
    // lower count would mean an early release, a higher one a leak.
    EXPECT_EQ(list.Kind(), VALUE_ARRAY);
    EXPECT_EQ(list.Get().pArray, array);
    EXPECT_EQ(array->refCount, 1);
    EXPECT_EQ(ReportedBy([&] { text += 1.0; }), "unable to add a number to string");
    EXPECT_EQ(TextOf(text), "ab");
    EXPECT_EQ(text.Get().pRefString->count, 1);
}

TEST_F(KitValue, ReturnHandsTheValueToTheResult) {
    RValue result = RValue_MakeUndefined();
    qn::Value text = qn::Value::String("kept");
    RefString* record = text.Get().pRefString;
    // Passing a named value shares it, so the local and the result hold one count each.
    qn::Return(&result, text);  // a copy
    EXPECT_EQ(record->count, 2);
    RValue_Free(&result);  // every result arrives undefined
    result = RValue_MakeUndefined();
    // The free above brought the count back to 1. The move passes that count on without adding
    // another and leaves text undefined, so its destructor has nothing to release.
    qn::Return(&result, std::move(text));  // the local itself
    EXPECT_EQ(record->count, 1);
    EXPECT_EQ(result.pRefString, record);
    EXPECT_EQ(text.Kind(), VALUE_UNDEFINED);
    RValue_Free(&result);
    result = RValue_MakeUndefined();
    qn::Return(&result, 4.0);
    EXPECT_EQ(RealOf(result), 4);
}

namespace {

// The same bits, or both NaN (a NaN's sign and payload are the processor's business).
bool SameReal(double a, double b) {
    // NaN is settled first, because the byte comparison below would tell apart two NaNs with
    // different bits.
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    // Comparing bytes tells 0.0 from -0.0, which == would treat as equal.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// What the runtime's in-place operator leaves in a copy of l, and what it reported.
struct Generic {
    // Meaningful only while report is empty, as an operator that threw has no result to compare.
    RValue value;
    std::string report;
};
// The operator writes into g.value, so its returned pointer is not needed. An empty report means
// it finished without an error.
Generic ByRuntime(RValue* (*op)(RValue*, const RValue*), double l, double r) {
    Generic g{RValue_MakeReal(l), ""};
    const RValue right = RValue_MakeReal(r);
    g.report = ReportedBy([&] { op(&g.value, &right); });
    return g;
}

}  // namespace

// The kit does two reals inline; every result, kind and report must be the runtime's own.
TEST_F(KitValue, TwoRealsInlineGiveWhatTheRuntimesOperatorsGive) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Pairs every value with every other, so the edges meet: signed zeros, infinities, NaN, the
    // smallest positive real, huge values whose product overflows, and 1.00001 beside
    // 1.0000100001, which lie close to the 1e-05 tolerance from 1.
    const double values[] = {0.0, -0.0, 1.0, -1.0, 1.00001, 1.0000100001, 0.99999, 0.1 + 0.2, 0.3, 7.5, -7.5,
                             3.0, 1e300, -1e300, 5e-324, inf, -inf, nan, 2.5e-6, -10.0, 4503599627370497.0};
    // Puts three forms of one operator side by side: the runtime's in-place function as the
    // reference, the kit's two-operand function, and the kit's compound assignment. The lambdas
    // capture nothing, so they convert to plain function pointers.
    struct Op {
        const char* name;
        RValue* (*inPlace)(RValue*, const RValue*);
        qn::Value (*kit)(const qn::In&, const qn::In&);
        void (*kitInPlace)(qn::Value&, double);
    };
    const Op ops[] = {
        {"+", RValue_AddAssign, qn::Add, [](qn::Value& v, double r) { v += r; }},
        {"-", RValue_SubAssign, qn::Sub, [](qn::Value& v, double r) { v -= r; }},
        {"*", RValue_MulAssign, qn::Mul, [](qn::Value& v, double r) { v *= r; }},
        {"/", RValue_DivAssign, qn::Divide, [](qn::Value& v, double r) { v /= r; }},
        {"%", RValue_ModAssign, qn::Mod, [](qn::Value& v, double r) { v %= r; }},
    };
    const double epsilons[] = {1e-05, 0.0 /* the smallest tolerance */, 0.5};
    for (double epsilon : epsilons) {
        Math_SetEpsilon(epsilon);
        for (double l : values) {
            for (double r : values) {
                // Prints the epsilon in force, which need not be the one asked for.
                SCOPED_TRACE(testing::Message() << l << " and " << r << " within " << Math_GetEpsilon());
                for (const Op& op : ops) {
                    SCOPED_TRACE(op.name);
                    const Generic expected = ByRuntime(op.inPlace, l, r);
                    qn::Value made;
                    // Reports are compared before results, so an operand pair that fails in the
                    // runtime must fail in the kit with the same text.
                    EXPECT_EQ(ReportedBy([&] { made = op.kit(qn::Value(l), qn::Value(r)); }), expected.report);
                    qn::Value changed(l);
                    EXPECT_EQ(ReportedBy([&] { op.kitInPlace(changed, r); }), expected.report);
                    if (!expected.report.empty()) continue;  // thrown: no result to compare
                    EXPECT_EQ(made.Kind(), RValue_Kind(&expected.value));
                    EXPECT_TRUE(SameReal(made.Get().val, expected.value.val)) << made.Get().val;
                    EXPECT_EQ(changed.Kind(), RValue_Kind(&expected.value));
                    EXPECT_TRUE(SameReal(changed.Get().val, expected.value.val)) << changed.Get().val;
                }
                const RValue a = RValue_MakeReal(l), b = RValue_MakeReal(r);
                // One runtime comparison gives the expected answer for all six kit comparisons.
                const int c = RValue_Compare(&a, &b, Math_GetEpsilon(), true);
                EXPECT_EQ(qn::Equal(a, b), c == 0);
                EXPECT_EQ(qn::NotEqual(a, b), c != 0);
                EXPECT_EQ(qn::Less(a, b), c == -1);
                EXPECT_EQ(qn::LessEqual(a, b), c <= 0);
                EXPECT_EQ(qn::Greater(a, b), c == 1);
                EXPECT_EQ(qn::GreaterEqual(a, b), c >= 0);
            }
        }
    }
    // The epsilon outlives the case, so without this later comparisons would run with a tolerance
    // of 0.5, and the checks below count on 1e-05.
    Math_SetEpsilon(1e-05);
    // The rule itself, written out: NaN equals nothing, two infinities of a sign are equal, a
    // difference within the epsilon is none.
    EXPECT_FALSE(qn::Equal(nan, nan));
    // This differs from plain C++, where every ordering with NaN is false: here NaN on the left
    // counts as greater than 1.0.
    EXPECT_TRUE(qn::Greater(nan, 1.0));
    EXPECT_TRUE(qn::Equal(inf, inf));
    EXPECT_TRUE(qn::Less(-inf, inf));
    // The differences are 0.000009 and 0.000011, on either side of the 0.00001 epsilon.
    EXPECT_TRUE(qn::Equal(1.0, 1.000009));
    EXPECT_TRUE(qn::Less(1.0, 1.000011));
    EXPECT_EQ(ReportedBy([] { qn::Mod(1.0, 0.0); }), "unable to mod by 0");
}

// Plain C++ numbers stand for values wherever a value goes, one meaning each.
TEST_F(KitValue, PlainNumbersGoWhereValuesGo) {
    // The C++ type picks the kind: int and float become reals, bool stays a bool, and int64_t
    // makes an int64. A plain literal therefore never makes an integer value.
    EXPECT_EQ(qn::Value(2).Kind(), VALUE_REAL);
    EXPECT_EQ(qn::Value(2.5f).Kind(), VALUE_REAL);
    EXPECT_EQ(qn::Value(true).Kind(), VALUE_BOOL);
    EXPECT_EQ(qn::Value(int64_t{1} << 40).Kind(), VALUE_INT64);
    EXPECT_EQ(qn::Value(int64_t{1} << 40).Get().v64, int64_t{1} << 40);

    qn::Value x(1.5);
    EXPECT_EQ(RealOf(qn::Add(x, 1)), 2.5);
    EXPECT_EQ(RealOf(qn::Add(2, x)), 3.5);
    EXPECT_EQ(RealOf(qn::Sub(x, 0.5)), 1);
    EXPECT_EQ(RealOf(qn::Mul(x, 2)), 3);
    EXPECT_EQ(RealOf(qn::Divide(3, x)), 2);
    EXPECT_EQ(RealOf(qn::Mod(x, 1)), 0.5);
    // Div cuts the quotient to 3, where Divide would give 3.5.
    EXPECT_EQ(RealOf(qn::Div(7, 2)), 3);
    EXPECT_TRUE(qn::Equal(x, 1.5));
    EXPECT_TRUE(qn::Less(x, 2));
    EXPECT_TRUE(qn::GreaterEqual(2, x));
    EXPECT_TRUE(qn::Equal(qn::Value(true), true));
    EXPECT_TRUE(qn::Equal(qn::Value(int64_t{5}), int64_t{5}));
    // An int64 stays an integer: 2^53 + 1 has no real.
    const int64_t big = (int64_t{1} << 53) + 1;
    qn::Value wide(big);
    // The operand is spelled int64_t because a plain 1 would be a real.
    wide += int64_t{1};
    EXPECT_EQ(wide.Get().v64, big + 1);
    x += 1;
    x *= 2;
    // (1.5 + 1) * 2 is 5.
    EXPECT_EQ(RealOf(x), 5);
    x.Set(true);
    EXPECT_EQ(x.Kind(), VALUE_BOOL);
    EXPECT_EQ(RealOf(qn::Nullish(qn::Value(), 4)), 4);

    RValue result = RValue_MakeUndefined();
    qn::Return(&result, false);
    EXPECT_EQ(RValue_Kind(&result), VALUE_BOOL);
    // The result still holds the bool from the call before. A bool owns no count, so nothing has
    // to be freed first, unlike the string results in the Return case.
    qn::Return(&result, 3);
    EXPECT_EQ(RealOf(result), 3);
}

}  // namespace kit_value_test
