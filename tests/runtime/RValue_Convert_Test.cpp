/*
 * Pins how a value of each kind becomes a bool, integer, address or real, which message a value
 * that cannot be converted reports, and what the conversion returns when that report comes back.
 * The tests after these cover the helpers nearby: kind names, parsing the start of a text, reading
 * interpreter stack slots, hashing, the string scratch area, and small number, report and memory
 * functions. Cases sit in tables whose values point at strings held by locals, so those locals
 * come first. ReportedBy runs a call and returns the error text it showed, empty for none.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RefString.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/runtime/RValue_TestSupport.h"

namespace rvalue_convert_test {

namespace {
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
}  // namespace

// A number is true when it is above 0.5, so exactly 0.5 is false and the test is not "non-zero":
// int64 -1 is false too. Text may be true or false in any letter case, or a number under the same
// threshold: "2" is true, "0.2" is false.
TEST(RValueToBool, NumbersStringsAndReferences) {
    HeldValue trueUpper(MakeString("TRUE")), two(MakeString("2")), fifth(MakeString("0.2")),
        falseMixed(MakeString("fAlSe"));
    ZKObjectBase object(OBJECT_KIND_STRUCT);
    // Lends its address alone; a pointer is true when it is not null.
    int marker = 0;
    struct Case {
        RValue v;
        bool expected;
    } cases[] = {
        {RValue_MakeReal(0.5), false},     {RValue_MakeReal(0.5000001), true}, {RValue_MakeBool(true), true},
        {trueUpper.value, true},               {two.value, true},                      {fifth.value, false},
        {falseMixed.value, false},             {RValue_MakeInt32(0), false},       {RValue_MakeInt32(1), true},
        {RValue_MakeInt64(-1), false},     {RValue_MakePtr(&marker), true},    {RValue_MakePtr(nullptr), false},
        {RValue_MakeUndefined(), false},
    };
    for (const Case& c : cases) EXPECT_EQ(RValue_ToBool(&c.v), c.expected) << RValue_KindName(&c.v);
    // An object counts as true by being there, whatever it holds. The null object is checked in
    // ObjectWithoutNumberIsReported.
    RValue obj = WithKind(VALUE_OBJECT);
    obj.pObj = &object;
    EXPECT_TRUE(RValue_ToBool(&obj));
}

// Reals are cut toward zero before the range matters: 2147483647.9 becomes INT32_MAX and
// -2147483648.5 becomes INT32_MIN. Beyond the range a plain C++ cast is undefined, so the result
// is pinned to INT32_MIN for both signs, NaN and infinity. Text follows another rule and clamps to
// the nearer end: "99999999999" gives INT32_MAX where the real 3000000000 gives INT32_MIN.
TEST(RValueToInt32, TruncatesAndSaturatesWithoutFaulting) {
    HeldValue blank(MakeString(" 42abc")), huge(MakeString("99999999999")), negative(MakeString("-7"));
    struct Case {
        RValue v;
        int32_t expected;
    } cases[] = {
        {RValue_MakeReal(-2.9), -2},
        {RValue_MakeReal(2147483647.9), 2147483647},
        {RValue_MakeReal(-2147483648.5), INT32_MIN},
        {RValue_MakeReal(3000000000.0), INT32_MIN},  // out of range gives the lowest value
        {RValue_MakeReal(-3000000000.0), INT32_MIN},
        {RValue_MakeReal(kNaN), INT32_MIN},
        {RValue_MakeReal(kInf), INT32_MIN},
        {RValue_MakeInt64(0x100000005LL), 5},  // low 32 bits
        {RValue_MakeInt32(-9), -9},
        {blank.value, 42},  // leading blank skipped, the rest ignored
        {huge.value, INT32_MAX},
        {negative.value, -7},
    };
    for (const Case& c : cases) EXPECT_EQ(RValue_ToInt32(&c.v), c.expected) << RValue_KindName(&c.v) << " " << c.v.val;
}

// The same split between reals and text as for 32 bits. 1e19 lies above 2^63 (about 9.22e18) and
// gives INT64_MIN, while the text 9223372036854775808, exactly 2^63, clamps to INT64_MAX. The real
// -2^63 is in range and converts exactly.
TEST(RValueToInt64, TruncatesWithoutFaulting) {
    HeldValue big(MakeString("9223372036854775808")), plain(MakeString("-12x"));
    struct Case {
        RValue v;
        int64_t expected;
    } cases[] = {
        {RValue_MakeReal(-1.5), -1},
        {RValue_MakeReal(3000000000.0), 3000000000LL},
        {RValue_MakeReal(1e19), INT64_MIN},
        {RValue_MakeReal(-9223372036854775808.0), INT64_MIN},
        {RValue_MakeReal(kNaN), INT64_MIN},
        {RValue_MakeInt32(-3), -3},
        {big.value, INT64_MAX},
        {plain.value, -12},
    };
    for (const Case& c : cases) EXPECT_EQ(RValue_ToInt64(&c.v), c.expected) << RValue_KindName(&c.v);
}

// Text is read in base 16 with or without a prefix, so "ff" is 255 and "0x10" is 16. Text with no
// hex digit gives 0 without a report, unlike the other conversions, so a caller cannot tell it
// from a real zero.
TEST(RValueToPtr, HexadecimalTextNeverFails) {
    HeldValue ff(MakeString("ff")), prefixed(MakeString("0x10")), bad(MakeString("zz"));
    EXPECT_EQ(RValue_ToPtr(&ff.value), 255);
    EXPECT_EQ(RValue_ToPtr(&prefixed.value), 16);
    EXPECT_EQ(ReportedBy([&] { EXPECT_EQ(RValue_ToPtr(&bad.value), 0); }), "");
    RValue real = RValue_MakeReal(3.7);
    EXPECT_EQ(RValue_ToPtr(&real), 3);
    RValue neg = RValue_MakeInt32(-1);
    EXPECT_EQ(RValue_ToPtr(&neg), -1);  // sign-extended
}

// As with strtod, leading blanks are skipped, a hex prefix is understood and reading stops at the
// first character that does not fit.
TEST(RValueToReal, ParsesLikeStrtod) {
    HeldValue exp(MakeString("1e3")), hex(MakeString("0x10")), spaced(MakeString("  2.5 apples"));
    EXPECT_EQ(RValue_ToReal(&exp.value), 1000.0);
    EXPECT_EQ(RValue_ToReal(&hex.value), 16.0);
    EXPECT_EQ(RValue_ToReal(&spaced.value), 2.5);
    // 2^53 is where doubles stop holding every integer, so the comparison can still be exact; 2^53
    // + 1 would round.
    RValue i64 = RValue_MakeInt64(1LL << 53);
    EXPECT_EQ(RValue_ToReal(&i64), 9007199254740992.0);
}

// A string can lack text in two ways, with no record at all or with a record whose text is null.
// Both convert to zero quietly, whereas text that does not parse is reported.
TEST(RValueConversions, StringWithoutTextIsZeroWithoutReport) {
    RValue noRecord = WithKind(VALUE_STRING);
    HeldValue noText(MakeNullString());
    for (RValue* v : {&noRecord, &noText.value}) {
        EXPECT_EQ(ReportedBy([&] {
                      EXPECT_FALSE(RValue_ToBool(v));
                      EXPECT_EQ(RValue_ToInt32(v), 0);
                      EXPECT_EQ(RValue_ToInt64(v), 0);
                      EXPECT_EQ(RValue_ToPtr(v), 0);
                      EXPECT_EQ(RValue_ToReal(v), 0.0);
                  }),
                  "");
    }
}

TEST(RValueConversions, ReportsUnconvertibleValues) {
    HeldValue yes(MakeString("yes")), abc(MakeString("abc"));
    // For the array and vec3 values the kind alone is set up, since the conversions refuse them by
    // kind.
    RValue array = WithKind(VALUE_ARRAY), undefined = RValue_MakeUndefined(), unset = RValue_MakeUnset(),
           vec3 = WithKind(VALUE_VEC3), ptr = RValue_MakePtr(nullptr);
    // Messages are compared whole, so their uneven wording is part of what is pinned: the int64
    // conversion says INT64 for an array but I64 for undefined and unset. Bool has no undefined
    // row because undefined converts to false without a report.
    struct Case {
        const char* what;
        // Captures the locals above by reference, so a call has to run while they are in scope.
        std::function<void()> call;
        std::string message;
    } cases[] = {
        {"bool string", [&] { RValue_ToBool(&yes.value); }, "unable to convert string \"yes\" to bool"},
        {"bool array", [&] { RValue_ToBool(&array); }, "bool argument is array"},
        {"bool unset", [&] { RValue_ToBool(&unset); }, "bool argument is unset"},
        {"bool vec3", [&] { RValue_ToBool(&vec3); }, "bool argument incorrect type 4"},
        {"i32 string", [&] { RValue_ToInt32(&abc.value); }, "unable to convert string \"abc\" to integer"},
        {"i32 array", [&] { RValue_ToInt32(&array); }, "I32 argument is array"},
        {"i32 undefined", [&] { RValue_ToInt32(&undefined); }, "I32 argument is undefined"},
        {"i32 unset", [&] { RValue_ToInt32(&unset); }, "I32 argument is unset"},
        {"i32 vec3", [&] { RValue_ToInt32(&vec3); }, "I32 argument incorrect type 4"},
        {"i64 string", [&] { RValue_ToInt64(&abc.value); }, "unable to convert string \"abc\" to int64"},
        {"i64 array", [&] { RValue_ToInt64(&array); }, "INT64 argument is array"},
        {"i64 undefined", [&] { RValue_ToInt64(&undefined); }, "I64 argument is undefined"},
        {"i64 unset", [&] { RValue_ToInt64(&unset); }, "I64 argument is unset"},
        {"i64 vec3", [&] { RValue_ToInt64(&vec3); }, "I64 argument incorrect type 4"},
        {"ptr undefined", [&] { RValue_ToPtr(&undefined); }, "PTR argument is undefined"},
        {"ptr unset", [&] { RValue_ToPtr(&unset); }, "PTR argument is unset"},
        {"ptr vec3", [&] { RValue_ToPtr(&vec3); }, "PTR argument incorrect type 4"},
        {"real string", [&] { RValue_ToReal(&abc.value); }, "unable to convert string \"abc\" to number"},
        {"real array", [&] { RValue_ToReal(&array); }, "REAL argument incorrect type array"},
        {"real ptr", [&] { RValue_ToReal(&ptr); }, "REAL argument incorrect type ptr"},
        {"real undefined", [&] { RValue_ToReal(&undefined); }, "REAL argument incorrect type undefined"},
        {"real unset", [&] { RValue_ToReal(&unset); }, "REAL argument is unset"},
        {"real vec3", [&] { RValue_ToReal(&vec3); }, "REAL argument incorrect type vec3"},
    };
    for (const Case& c : cases) EXPECT_EQ(ReportedBy(c.call), c.message) << c.what;
}

TEST(RValueConversions, FallBackAfterAReportThatReturns) {
    HeldValue yes(MakeString("yes"));
    RValue unset = RValue_MakeUnset();
    // While errors are suppressed a report returns to its caller, which makes the fallback values
    // visible: false, 0 and 0.0.
    Error_SetSuppressed(true);
    EXPECT_FALSE(RValue_ToBool(&yes.value));
    EXPECT_EQ(RValue_ToInt32(&unset), 0);
    EXPECT_EQ(RValue_ToReal(&yes.value), 0.0);
    Error_SetSuppressed(false);
    // The record of a suppressed error outlasts the suppression, so it can be read after switching
    // back, and it must be cleared or later code would still find it.
    EXPECT_TRUE(Error_SuppressedErrorOccurred());
    Error_ClearSuppressedError();
}

TEST(RValueConversions, ObjectWithoutNumberIsReported) {
    RValue obj = WithKind(VALUE_OBJECT);
    obj.pObj = nullptr;
    // A missing object has a truth value, false, and a null address, 0 below. It has no number, so
    // the int32, int64 and real conversions report it.
    EXPECT_EQ(ReportedBy([&] { EXPECT_FALSE(RValue_ToBool(&obj)); }), "");
    EXPECT_EQ(ReportedBy([&] { RValue_ToInt32(&obj); }), "I32 argument incorrect type 6");
    EXPECT_EQ(ReportedBy([&] { RValue_ToInt64(&obj); }), "I64 argument incorrect type 6");
    EXPECT_EQ(ReportedBy([&] { RValue_ToReal(&obj); }), "REAL argument incorrect type struct");
    EXPECT_EQ(RValue_ToPtr(&obj), 0);
}

TEST(RValueKindName, NamesEveryKind) {
    ZKObjectBase method(OBJECT_KIND_METHOD), structure(OBJECT_KIND_STRUCT);
    // VALUE_OBJECT is left out because its name depends on the object behind it. Kinds outside the
    // known ones, 99 and unset among them, get "unknown" instead of failing.
    const std::pair<uint32_t, const char*> names[] = {
        {VALUE_REAL, "number"},   {VALUE_STRING, "string"}, {VALUE_ARRAY, "array"},   {VALUE_PTR, "ptr"},
        {VALUE_VEC3, "vec3"},     {VALUE_UNDEFINED, "undefined"}, {VALUE_INT32, "int32"}, {VALUE_VEC4, "vec4"},
        {VALUE_VEC44, "vec44"},   {VALUE_INT64, "int64"},   {VALUE_ACCESSOR, "accessor"}, {VALUE_NULL, "null"},
        {VALUE_BOOL, "bool"},     {VALUE_ITERATOR, "iterator"}, {VALUE_REF, "ref"}, {99, "unknown"},
        {VALUE_UNSET, "unknown"}, {0x40000000u | VALUE_STRING, "string"},  // container marks are ignored
    };
    for (const auto& [kind, name] : names) {
        RValue v = WithKind(kind);
        EXPECT_STREQ(RValue_KindName(&v), name) << kind;
    }
    // The name comes from the object's own kind, so pObj must be set before the name is asked for.
    RValue obj = WithKind(VALUE_OBJECT);
    obj.pObj = &method;
    EXPECT_STREQ(RValue_KindName(&obj), "method");
    obj.pObj = &structure;
    EXPECT_STREQ(RValue_KindName(&obj), "struct");
}

TEST(StringParse, ReadsTheStartOfTheText) {
    double d = -1;
    // Empty and null text both answer false, so a caller need not test for null first.
    EXPECT_FALSE(String_ParseReal("", &d));
    EXPECT_FALSE(String_ParseReal(nullptr, &d));
    EXPECT_TRUE(String_ParseReal("-inf", &d));
    EXPECT_TRUE(std::isinf(d) && d < 0);
    int32_t i = -1;
    // A number beyond the range is still a successful parse: the value is clamped and true is
    // returned.
    EXPECT_TRUE(String_ParseInt32("-99999999999", &i));
    EXPECT_EQ(i, INT32_MIN);
    EXPECT_FALSE(String_ParseInt32("x1", &i));
    // A failed parse writes 0 over the INT32_MIN left by the call before, so the old content of
    // the output does not survive.
    EXPECT_EQ(i, 0);
    bool b = true;
    // The word has to match as a whole; trailing characters are tolerated after numbers, not after
    // true or false.
    EXPECT_FALSE(String_ParseBool("truex", &b));
    EXPECT_TRUE(String_ParseBool("nan", &b));  // a number was read; NaN is not above 0.5
    EXPECT_FALSE(b);
}

TEST(InterpreterStackReadValue, ReadsEachSlotKind) {
    // Slots are packed without padding: a double at 0, a float at 8, an int32 at 12, an int64 at
    // 16, an int32 at 24, a whole 16-byte value at 28 and a pointer at 44, ending at 52.
    uint8_t slots[64];
    // Copies bytes because 28 and 44 are not multiples of 8, so storing through a typed pointer
    // would be misaligned.
    auto put = [&](auto x, size_t at) { std::memcpy(slots + at, &x, sizeof x); };
    // An invented address that is compared and not followed; reading a string slot must not touch
    // the record, or this test would fault.
    RefString* record = reinterpret_cast<RefString*>(0x1234);
    RValue whole = RValue_MakeInt64(77);
    put(2.5, 0);
    put(1.5f, 8);
    put(int32_t{-4}, 12);
    put(int64_t{1} << 40, 16);
    put(int32_t{3}, 24);
    put(whole, 28);
    put(record, 44);
    // Codes 0 to 3 widen their slot to a real. Code 4 makes a bool that keeps the stored 3 as its
    // payload instead of reducing it to 1. The returned pointer is the slot's address plus the
    // bytes consumed.
    struct Case {
        int code;
        size_t at;
        size_t consumed;
        uint32_t kind;
        double val;
    } cases[] = {
        {0, 0, 8, VALUE_REAL, 2.5},         {1, 8, 4, VALUE_REAL, 1.5},  {2, 12, 4, VALUE_REAL, -4.0},
        {3, 16, 8, VALUE_REAL, 1099511627776.0}, {4, 24, 4, VALUE_BOOL, 3.0},
    };
    for (const Case& c : cases) {
        RValue v = RValue_MakeUndefined();
        EXPECT_EQ(VMStack_ReadValue(&v, c.code, slots + c.at), slots + c.at + c.consumed) << c.code;
        EXPECT_EQ(v.kind, c.kind) << c.code;
        EXPECT_EQ(v.val, c.val) << c.code;
    }
    RValue v;
    // Code 5 copies a complete value, so the kind comes from the slot: 28 + 16 = 44.
    EXPECT_EQ(VMStack_ReadValue(&v, 5, slots + 28), slots + 44);
    EXPECT_EQ(v.kind, VALUE_INT64);
    EXPECT_EQ(v.v64, 77);
    EXPECT_EQ(VMStack_ReadValue(&v, 6, slots + 44), slots + 52);
    EXPECT_EQ(v.kind, VALUE_STRING);
    EXPECT_EQ(v.pRefString, record);
    // Code 9 takes nothing from the stack and yields undefined.
    EXPECT_EQ(VMStack_ReadValue(&v, 9, slots), slots);
    EXPECT_EQ(v.kind, VALUE_UNDEFINED);
    RValue untouched = RValue_MakeReal(8);
    // Codes without a slot layout leave both the value and the stack position as they were.
    for (int code : {7, 8, 42}) {
        EXPECT_EQ(VMStack_ReadValue(&untouched, code, slots), slots);
        EXPECT_EQ(untouched.val, 8.0);
    }
}

TEST(RValueHash, HashesByKind) {
    HeldValue abc(MakeString("abc")), noText(MakeNullString());
    RValue noRecord = WithKind(VALUE_STRING);
    EXPECT_EQ(RValue_Hash(&abc.value), 0xCADBBE3Du);  // CRC-32 register, not inverted
    // A null text leaves the register at its starting value, while a string without a record skips
    // the CRC and gives 0.
    EXPECT_EQ(RValue_Hash(&noText.value), 0xFFFFFFFFu);
    EXPECT_EQ(RValue_Hash(&noRecord), 0u);
    RValue real = RValue_MakeReal(-2.7), big = RValue_MakeReal(3e9), undefined = RValue_MakeUndefined(),
           i32 = RValue_MakeInt32(-1), i64 = RValue_MakeInt64(0x1234567887654321LL);
    // Reals hash as their int32 conversion, so -2.7 and -2.1 share a hash and 3e9 gets the bits of
    // INT32_MIN. Equal hashes therefore do not mean equal values.
    EXPECT_EQ(RValue_Hash(&real), static_cast<uint32_t>(-2));
    EXPECT_EQ(RValue_Hash(&big), 0x80000000u);
    EXPECT_EQ(RValue_Hash(&undefined), 1u);
    EXPECT_EQ(RValue_Hash(&i32), 0xFFFFFFFFu);
    // The low 32 bits alone count, so int64 values that differ in the upper half collide.
    EXPECT_EQ(RValue_Hash(&i64), 0x87654321u);

    auto* array = new RefDynamicArrayOfRValue;
    array->elements = static_cast<RValue*>(QN_CALLOC(sizeof(RValue)));
    array->length = 1;
    RValue arrayValue = WithKind(VALUE_ARRAY);
    arrayValue.pArray = array;
    // An array hashes by the address of its elements, not by their contents, so the hash changes
    // when the elements move to another block.
    EXPECT_EQ(RValue_Hash(&arrayValue), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(array->elements)));
    arrayValue.pArray = nullptr;
    EXPECT_EQ(RValue_Hash(&arrayValue), 0u);
    QN_FREE(array->elements);
    // Cleared before the delete so that no pointer to the freed elements is left for it to find.
    array->elements = nullptr;
    array->length = 0;
    delete array;

    RValue unset = RValue_MakeUnset();
    EXPECT_EQ(ReportedBy([&] { RValue_Hash(&unset); }), "HASH argument is unset");
}

TEST(StringScratch, TextsStayInPlaceWhileTheAreaGrows) {
    // The scratch area is shared, so the test starts from a rewound one and rewinds it again at
    // the end.
    Code_ResetStringScratch();
    std::vector<std::pair<char*, std::string>> handedOut;
    // Small and large requests alternate, so 100000 bytes are asked for while earlier texts are
    // still in use. The odd sizes 5, 1 and 17 check that the next address is rounded up to a
    // multiple of 8.
    for (int n : {5, 700, 3000, 1, 100000, 17}) {
        char* p = Code_ReserveStringScratch(n);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
        // Fills the reservation to its last byte, terminator included, with a letter of its own:
        // "aaaa" for 5 bytes, then 699 times 'b'. A neighbour that overlaps would show in the
        // final comparison.
        std::string text(static_cast<size_t>(n) - 1, static_cast<char>('a' + handedOut.size()));
        std::memcpy(p, text.c_str(), static_cast<size_t>(n));
        handedOut.emplace_back(p, text);
    }
    for (const auto& [p, text] : handedOut) EXPECT_EQ(std::string(p), text);  // no text moved or was overwritten
    Code_ResetStringScratch();
    // After the rewind the largest block is reused from its start: a small text fits without growth.
    char* first = Code_ReserveStringScratch(16);
    char* second = Code_ReserveStringScratch(16);
    // 16 is a multiple of 8, so the two reservations touch, with no header or gap between them.
    EXPECT_EQ(second, first + 16);
    Code_ResetStringScratch();
    EXPECT_EQ(Code_ReserveStringScratch(16), first);
    // Asking for nothing still gives a usable position, so null does not stand for an empty
    // request.
    EXPECT_NE(Code_ReserveStringScratch(0), nullptr);
    EXPECT_NE(Code_ReserveStringScratch(-5), nullptr);  // a negative count reserves nothing
    Code_ResetStringScratch();
}

TEST(CodeSupport, IntToTextMatchesItoa) {
    // Only radix 10 shows a sign; other radixes print the 32 bits as unsigned, so -1 is ffffffff
    // in base 16. INT32_MIN has no positive counterpart in 32 bits, so it cannot simply be negated
    // first. A radix outside 2 to 36 gives an empty text.
    struct Case {
        int value;
        int radix;
        const char* expected;
    } cases[] = {
        {0, 10, "0"},           {-123, 10, "-123"},     {INT32_MIN, 10, "-2147483648"}, {255, 16, "ff"},
        {-1, 16, "ffffffff"},   {5, 2, "101"},          {35, 36, "z"},                  {-2, 2, "11111111111111111111111111111110"},
        {10, 1, ""},            {10, 37, ""},
    };
    for (const Case& c : cases) {
        // The longest result is 32 binary digits and a terminator, 33 bytes.
        char buffer[40];
        EXPECT_EQ(Runner_IntToText(c.value, buffer, c.radix), buffer);
        EXPECT_STREQ(buffer, c.expected) << c.value << " radix " << c.radix;
    }
}

TEST(CodeSupport, ReportTextIsNotAFormat) {
    // Used as a format, this text would make %s and %d read arguments that were not passed.
    EXPECT_EQ(ReportedBy([] { Runner_ReportText("100% %s %d"); }), "100% %s %d");
}

TEST(CodeSupport, AllocReAllocFree) {
    auto* p = static_cast<char*>(Code_Alloc(8));
    std::memcpy(p, "abcdefg", 8);
    // The block may move when it grows, so the returned pointer replaces the old one; the first 8
    // bytes, terminator included, must come along.
    p = static_cast<char*>(Code_ReAlloc(p, 4096));
    EXPECT_STREQ(p, "abcdefg");
    Code_FreeMemory(p);
}

}  // namespace rvalue_convert_test
