/*
 * Checks how script values compare under loose equality, strict equality and less-than. Two
 * helpers turn the out value and the status of a comparison into one small integer, so that the
 * tests can run tables of operand pairs against plain expected numbers. The tables cover mixed
 * numeric kinds, strings, booleans, null, undefined, NaN and object identity. Separate tests take
 * struct operands through conversion to a primitive, and pin the error text when a struct has
 * none.
 */
#include <gtest/gtest.h>

#include <limits>

#include "tests/runtime/ErrorCapture.h"
#include "tests/runtime/JS_TestSupport.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Serves as a struct's valueOf method: it ignores self and the arguments, so a struct that carries
// it compares as the number 1.
void ReturnOne(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t, RValue*) { *result = RValue_MakeReal(1); }

// Answers the == result as 1, 0, or -1 for a failed comparison.
int LooseEquals(const RValue& x, const RValue& y) {
    // Starts as undefined so that a comparison which reports JS_OK without writing an answer fails
    // the kind check below.
    RValue out = RValue_MakeUndefined();
    if (JS_LooseEquals(&out, &x, &y) != JS_OK) return -1;
    EXPECT_EQ(RValue_Kind(&out), VALUE_REAL);
    return static_cast<int>(out.val);
}

// Answers the < result as 1, 0, or -1 for undefined.
int LessThan(const RValue& x, const RValue& y) {
    // Starts as null, not undefined, because undefined is a real answer here: an out value left
    // untouched must not pass for -1.
    RValue out = RValue_MakeNull();
    EXPECT_EQ(JS_LessThan(&out, &x, &y, true), JS_OK);
    if (RValue_Kind(&out) == VALUE_UNDEFINED) return -1;
    EXPECT_EQ(RValue_Kind(&out), VALUE_REAL);
    return static_cast<int>(out.val);
}

using ScriptObjectEquality = ScriptLayerFixture;

TEST_F(ScriptObjectEquality, LooseEqualsOfPrimitivesAndStructs) {
    HeldValue one(MakeString("1"));
    HeldValue a(MakeString("a"));
    HeldValue a2(MakeString("a"));
    HeldValue spaced(MakeString(" 2 "));
    const RValue first = ObjectValue(NewPlainObject());
    const RValue second = ObjectValue(NewPlainObject());
    struct Case {
        const char* what;
        RValue x;
        RValue y;
        int expected;
    };
    // Null and undefined equal each other but neither 0 nor false. Booleans count as numbers, so 2
    // against true compares 2 with 1 and fails, while true against "1" compares 1 with 1. The
    // blanks around " 2 " are skipped when the text is read as a number. Structs are equal by
    // identity, not by content.
    const Case cases[] = {
        {"null, undefined", RValue_MakeNull(), RValue_MakeUndefined(), 1},
        {"undefined, null", RValue_MakeUndefined(), RValue_MakeNull(), 1},
        {"\"1\", 1", one.value, RValue_MakeReal(1), 1},
        {"1, \"1\"", RValue_MakeReal(1), one.value, 1},
        {"2, \" 2 \"", RValue_MakeInt32(2), spaced.value, 1},
        {"int32 1, real 1", RValue_MakeInt32(1), RValue_MakeReal(1), 1},
        {"int64 1, real 1", RValue_MakeInt64(1), RValue_MakeReal(1), 1},
        {"NaN, NaN", RValue_MakeReal(NaN), RValue_MakeReal(NaN), 0},
        {"\"a\", \"a\"", a.value, a2.value, 1},
        {"true, 1", RValue_MakeBool(true), RValue_MakeReal(1), 1},
        {"2, true", RValue_MakeReal(2), RValue_MakeBool(true), 0},
        {"true, \"1\"", RValue_MakeBool(true), one.value, 1},
        {"two empty structs", first, second, 0},
        {"a struct and itself", first, first, 1},
        {"null, 0", RValue_MakeNull(), RValue_MakeReal(0), 0},
        {"undefined, false", RValue_MakeUndefined(), RValue_MakeBool(false), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(LooseEquals(c.x, c.y), c.expected) << c.what;
}

// The struct is tried on both sides, since either operand may be the one that needs converting.
// Its valueOf answers 1, so it equals 1, and 2 against it compares 2 with 1.
TEST_F(ScriptObjectEquality, LooseEqualsConvertsAStructToItsPrimitive) {
    ZKObjectBase* object = NewPlainObject();
    HeldValue valueOf(NativeFunction(ReturnOne));
    SetMember(object, "valueOf", valueOf.value, FLAG_WRITABLE);
    const RValue v = ObjectValue(object);
    EXPECT_EQ(LooseEquals(v, RValue_MakeReal(1)), 1);
    EXPECT_EQ(LooseEquals(RValue_MakeReal(2), v), 0);

    // This struct is given no valueOf or toString, so it has no primitive to compare with. The
    // message has to name the side the struct stands on, hence one check for each order.
    const RValue bare = ObjectValue(NewStruct());
    EXPECT_EQ(ReportedBy([&] { LooseEquals(RValue_MakeReal(1), bare); }),
              "Failed to convert right-hand-side of == to a primitive.");
    EXPECT_EQ(ReportedBy([&] { LooseEquals(bare, RValue_MakeReal(1)); }),
              "Failed to convert left-hand-side of == to a primitive.");
}

TEST_F(ScriptObjectEquality, StrictEquals) {
    HeldValue a(MakeString("a"));
    HeldValue a2(MakeString("a"));
    HeldValue one(MakeString("1"));
    const RValue first = ObjectValue(NewPlainObject());
    const RValue second = ObjectValue(NewPlainObject());
    struct Case {
        const char* what;
        RValue x;
        RValue y;
        bool expected;
    };
    // Numeric kinds mix freely and true equals 1 even here, but a string is not converted to match
    // a number, and null no longer equals undefined. Strings match by content, so two separately
    // made "a" values are equal.
    const Case cases[] = {
        {"true, 1", RValue_MakeBool(true), RValue_MakeReal(1), true},
        {"int32 2, real 2", RValue_MakeInt32(2), RValue_MakeReal(2), true},
        {"\"a\", \"a\"", a.value, a2.value, true},
        {"\"1\", 1", one.value, RValue_MakeReal(1), false},
        {"null, undefined", RValue_MakeNull(), RValue_MakeUndefined(), false},
        {"null, null", RValue_MakeNull(), RValue_MakeNull(), true},
        {"NaN, NaN", RValue_MakeReal(NaN), RValue_MakeReal(NaN), false},
        {"two structs", first, second, false},
        {"a struct and itself", first, first, true},
    };
    for (const Case& c : cases) EXPECT_EQ(JS_StrictEquals(&c.x, &c.y), c.expected) << c.what;
}

TEST_F(ScriptObjectEquality, LessThanOfStringsAndNumbers) {
    HeldValue ab(MakeString("ab"));
    HeldValue abc(MakeString("abc"));
    HeldValue b(MakeString("b"));
    HeldValue accented(MakeString("\xC3\xA9"));  // U+00E9
    HeldValue euro(MakeString("\xE2\x82\xAC"));  // U+20AC
    struct Case {
        const char* what;
        RValue x;
        RValue y;
        int expected;
    };
    // A string that is a prefix of the other is the smaller one; otherwise the first difference
    // decides, so "abc" is below "b" despite its length. A string against a number is compared as
    // numbers: "ab" reads as NaN, which makes the answer undefined (-1), not false. The two zeros
    // are equal, so neither is below the other.
    const Case cases[] = {
        {"\"ab\" < \"abc\"", ab.value, abc.value, 1},
        {"\"abc\" < \"ab\"", abc.value, ab.value, 0},
        {"\"ab\" < \"ab\"", ab.value, ab.value, 0},
        {"\"abc\" < \"b\"", abc.value, b.value, 1},
        {"by code point", accented.value, euro.value, 1},
        {"NaN < 1", RValue_MakeReal(NaN), RValue_MakeReal(1), -1},
        {"1 < NaN", RValue_MakeReal(1), RValue_MakeReal(NaN), -1},
        {"1 < 2", RValue_MakeInt32(1), RValue_MakeReal(2), 1},
        {"-0 < +0", RValue_MakeReal(-0.0), RValue_MakeReal(0), 0},
        {"-Infinity < -1e308", RValue_MakeReal(-INF), RValue_MakeReal(-1e308), 1},
        {"\"ab\" < 1", ab.value, RValue_MakeReal(1), -1},
        {"true < 2", RValue_MakeBool(true), RValue_MakeReal(2), 1},
    };
    for (const Case& c : cases) EXPECT_EQ(LessThan(c.x, c.y), c.expected) << c.what;
}

TEST_F(ScriptObjectEquality, LessThanReportsAnOperandWithoutAPrimitive) {
    const RValue bare = ObjectValue(NewStruct());
    RValue out = RValue_MakeUndefined();
    const RValue one = RValue_MakeReal(1);
    // The struct is the second operand, yet the message calls it the left one: with the last
    // argument false, the operands count as swapped, the way a script's a > b is evaluated as b <
    // a.
    EXPECT_EQ(ReportedBy([&] { JS_LessThan(&out, &one, &bare, false); }),
              "Comparison failed to convert left argument to primitive value.");
}

}  // namespace
