/*
 * Checks how script values turn into numbers and primitives, and which code points count as white
 * space. Most texts run through one table: NumberOfText builds a string value, converts it and
 * frees it, then ExpectNumber compares the kind first and after it the payload that kind uses.
 * Some outputs start with a known value, so that a conversion that leaves them alone can be told
 * from one that writes them. Error suppression is global state, so the test that turns it on also
 * has to turn it off.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/script_objects/JS_Number.h"
#include "runner/runtime/values/RefString.h"
#include "tests/runtime/ErrorCapture.h"

namespace js_tonumber_test {

namespace {
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Only the payload field that belongs to kind is compared; the other one just holds a filler 0.
struct TextCase {
    const char* text;
    uint32_t kind;
    double real;       // for VALUE_REAL; NaN compares as NaN
    int64_t integer;   // for VALUE_INT64
    bool preferInt64;
};

// The text can be freed before the return because a number result holds no reference to the
// string.
RValue NumberOfText(const char* text, bool preferInt64) {
    RValue v = RValue_MakeUndefined();
    RValue_InitString(&v, text);
    RValue out = RValue_MakeUnset();
    EXPECT_EQ(JS_ToNumber(&out, &v, preferInt64), JS_OK);
    RValue_Free(&v);
    return out;
}

// ASSERT_EQ returns from this helper only, so after a wrong kind the payload is not read and the
// table loop goes on with the next text.
void ExpectNumber(const RValue& out, const TextCase& c) {
    ASSERT_EQ(RValue_Kind(&out), c.kind) << '"' << c.text << '"';
    if (c.kind == VALUE_INT64) {
        EXPECT_EQ(out.v64, c.integer) << '"' << c.text << '"';
    } else if (std::isnan(c.real)) {
        // NaN is unequal to itself, so EXPECT_EQ would fail even on the right answer.
        EXPECT_TRUE(std::isnan(out.val)) << '"' << c.text << "\" gave " << out.val;
    } else {
        EXPECT_EQ(out.val, c.real) << '"' << c.text << '"';
    }
}
}  // namespace

TEST(ScriptToNumber, TextsByTheirRules) {
    // Unsigned hexadecimal gives a real up to 0x7FFFFFFF (2147483647) and an int64 from 0x80000000
    // on, while preferInt64 makes even 0x1f an int64 of 31. White space at both ends is dropped
    // and text with nothing left counts as 0, but leftovers after a number, as in "12 34", give
    // NaN.
    const TextCase cases[] = {
        {"  0x1F  ", VALUE_REAL, 31, 0, false},
        {"0x", VALUE_REAL, NaN, 0, false},
        {"0xg", VALUE_REAL, NaN, 0, false},
        {"0x100000000", VALUE_INT64, 0, 4294967296ll, false},
        {"0x7FFFFFFF", VALUE_REAL, 2147483647.0, 0, false},
        {"0X80000000", VALUE_INT64, 0, 2147483648ll, false},
        {"0x1f", VALUE_INT64, 0, 31, true},
        {"0x1F z", VALUE_REAL, NaN, 0, false},
        {"1X5", VALUE_REAL, NaN, 0, false},
        {"Infinity", VALUE_REAL, Inf, 0, false},
        {" -Infinity ", VALUE_REAL, -Inf, 0, false},
        {"+Infinity", VALUE_REAL, Inf, 0, false},
        {"Infinityx", VALUE_REAL, NaN, 0, false},
        {"infinity", VALUE_REAL, NaN, 0, false},
        {"+inf", VALUE_REAL, Inf, 0, false},  // strtod reads it after a sign
        {"", VALUE_REAL, 0, 0, false},
        {"   ", VALUE_REAL, 0, 0, false},
        {"12", VALUE_REAL, 12, 0, false},
        {" -3.5e2\t\n", VALUE_REAL, -350, 0, false},
        {".5", VALUE_REAL, 0.5, 0, false},
        {"5.", VALUE_REAL, 5, 0, false},
        {"+7", VALUE_REAL, 7, 0, false},
        {"-0x10", VALUE_REAL, -16, 0, false},  // strtod's hexadecimal after a sign
        {"+0x1.8p1", VALUE_REAL, 3, 0, false},
        {"-0x1p99999", VALUE_REAL, -Inf, 0, false},
        {"-0xg", VALUE_REAL, NaN, 0, false},
        {"1e400", VALUE_REAL, Inf, 0, false},
        {"-1e400", VALUE_REAL, -Inf, 0, false},
        {"1e-400", VALUE_REAL, 0, 0, false},
        {".", VALUE_REAL, NaN, 0, false},
        {"+", VALUE_REAL, NaN, 0, false},
        {"+-5", VALUE_REAL, NaN, 0, false},
        {"1e", VALUE_REAL, NaN, 0, false},
        {"12 34", VALUE_REAL, NaN, 0, false},
        {"12abc", VALUE_REAL, NaN, 0, false},
        {"abc", VALUE_REAL, NaN, 0, false},
        {"\xC2\xA0" "7\xE3\x80\x80", VALUE_REAL, 7, 0, false},  // no-break space, ideographic space
        {"7\xE2\x80", VALUE_REAL, NaN, 0, false},                // a sequence cut short
    };
    for (const TextCase& c : cases) ExpectNumber(NumberOfText(c.text, c.preferInt64), c);
}

TEST(ScriptToNumber, TextLengthNotTheTerminatorEndsTheText) {
    // The array has no closing terminator. At length 4 the NUL and the 1 behind it belong to the
    // text and spoil the number; at length 2 only "42" is read. A null pointer with length 0 reads
    // as empty text.
    const char withNul[] = {'4', '2', '\0', '1'};
    RValue out = RValue_MakeUnset();
    JS_TextToNumber(&out, withNul, sizeof withNul, false);
    EXPECT_TRUE(std::isnan(out.val));
    JS_TextToNumber(&out, withNul, 2, false);
    EXPECT_EQ(out.val, 42.0);
    JS_TextToNumber(&out, nullptr, 0, false);
    EXPECT_EQ(out.val, 0.0);
}

TEST(ScriptToNumber, OtherKindsWidenOrStayAsTheyAre) {
    struct Case {
        RValue in;
        double expected;
    };
    // Overwriting the kind leaves the int32 payload in place, so this case expects a VALUE_REF to
    // be read as a signed 32-bit number.
    RValue ref = RValue_MakeInt32(-9);
    ref.kind = VALUE_REF;
    const Case cases[] = {
        {RValue_MakeReal(2.5), 2.5},
        {RValue_MakeBool(true), 1},
        {RValue_MakeInt32(-7), -7},
        {RValue_MakeInt64(int64_t{1} << 53), 9007199254740992.0},
        {RValue_MakeNull(), 0},
        {RValue_MakeUndefined(), 0},
        {ref, -9},
    };
    for (const Case& c : cases) {
        RValue out = RValue_MakeUnset();
        EXPECT_EQ(JS_ToNumber(&out, &c.in, false), JS_OK);
        EXPECT_EQ(RValue_Kind(&out), VALUE_REAL);
        EXPECT_EQ(out.val, c.expected);
    }
    // A pointer is the odd case: the call answers JS_OK yet writes nothing, which the 3 put into
    // out beforehand shows.
    RValue pointer = RValue_MakePtr(nullptr);
    RValue out = RValue_MakeInt32(3);
    EXPECT_EQ(JS_ToNumber(&out, &pointer, false), JS_OK);
    EXPECT_EQ(RValue_Kind(&out), VALUE_INT32);
    EXPECT_EQ(out.v32, 3);
}

TEST(ScriptToNumber, AStructWithoutAPrimitiveFailsToConvert) {
    ZKObjectBase object(OBJECT_KIND_STRUCT);
    // The value only borrows the object on the stack, so it is not released with RValue_Free.
    RValue v = RValue_MakeUndefined();
    v.kind = VALUE_OBJECT;
    v.pObj = &object;
    RValue out = RValue_MakeInt32(3);
    EXPECT_EQ(JS_ToNumber(&out, &v, false), JS_FAILED);
}

TEST(ScriptToPrimitive, PrimitivesAreCopiedAndOtherKindsAreRefused) {
    RValue text = RValue_MakeUndefined();
    RValue_InitString(&text, "kept");
    RValue copy = RValue_MakeUnset();
    // The copy shares the string block instead of duplicating it: the count stands at 2, and each
    // of the two RValue_Free calls below gives back one reference.
    EXPECT_EQ(F_JS_ToPrimitive(&copy, &text, VALUE_REAL), JS_OK);
    EXPECT_EQ(copy.pRefString, text.pRefString);
    EXPECT_EQ(text.pRefString->count, 2);
    RValue_Free(&copy);
    RValue_Free(&text);

    RValue pointer = RValue_MakePtr(nullptr);
    EXPECT_EQ(ReportedBy([&] { F_JS_ToPrimitive(&copy, &pointer, VALUE_REAL); }),
              "unhandled type for F_JS_ToPrimitive (3)");
    // With reports suppressed the call's own result can be checked. Suppression and the error it
    // kept are then reset, so that neither carries over into later tests.
    Error_SetSuppressed(true);
    EXPECT_EQ(F_JS_ToPrimitive(&copy, &pointer, VALUE_REAL), JS_FAILED);
    Error_SetSuppressed(false);
    Error_ClearSuppressedError();
}

TEST(ScriptWhiteSpace, FixedCodePointsThenUnicodeCategories) {
    // U+00AD, the soft hyphen, has category Cf and is no space in Unicode terms, yet it counts
    // here, as do the marked Mc, Cs and Co.
    for (uint32_t cp : {0x20u, 0x09u, 0x0Au, 0x0Du, 0xA0u, 0x2028u, 0x2029u, 0x1680u, 0x3000u, 0xFEFFu, 0xADu,
                        0x0903u /* Mc */, 0xD800u /* Cs */, 0xE000u /* Co */}) {
        EXPECT_TRUE(JS_IsWhiteSpace(cp)) << std::hex << cp;
    }
    // Mn is refused although Mc is accepted. The last two values lie beyond U+10FFFF, the end of
    // Unicode, and must answer false.
    for (uint32_t cp : {0x00u, 0x08u, 0x0Eu, 0x1Fu, 0x85u /* Cc, but not above U+00A0 */, 0x41u, 0x4E00u,
                        0x0301u /* Mn */, 0x110000u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(JS_IsWhiteSpace(cp)) << std::hex << cp;
    }
}

}  // namespace js_tonumber_test
