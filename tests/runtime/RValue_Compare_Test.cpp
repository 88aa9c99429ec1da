/*
 * Pins the results of RValue_Compare for pairs of value kinds, along with the string hashing,
 * string equality and global epsilon helpers. Most comparisons sit in tables of Case rows that
 * ExpectSilent runs with reporting switched on, so a row passes when the result matches and no
 * error was shown. Pairs that do report are called directly inside ReportedBy, which hands back
 * the message text. Strings, arrays and objects are locals declared ahead of the tables, because
 * the rows merely point at them. Tests that change global state, the epsilon or error suppression,
 * put it back themselves.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/support/Support_Hash.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RValue_Compare.h"
#include "runner/runtime/values/RefString.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/runtime/RValue_TestSupport.h"

namespace {
// The same value as the global epsilon's start, but handed to each comparison as an argument.
constexpr double kEps = 1e-05;
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// One pair and its result: 0 for equal, -1 or 1 for an order or a mismatch, or
// COMPARE_NOT_COMPARABLE. Swapping l and r need not flip the sign, so both orders get a row where
// it matters.
struct Case {
    const char* what;
    RValue l;
    RValue r;
    int expected;
};

// Reporting is asked for (the last argument), so an empty message shows that the pair has nothing
// to report, not that a report was held back. No row expects the starting 99, so a comparison that
// never delivers a result also fails.
void ExpectSilent(const Case& c) {
    int result = 99;
    EXPECT_EQ(ReportedBy([&] { result = RValue_Compare(&c.l, &c.r, kEps, true); }), "") << c.what;
    EXPECT_EQ(result, c.expected) << c.what;
}
}  // namespace

// Reals are ordered by their difference against epsilon: 1 - 1.00002 is about -0.00002, beyond
// 0.00001, hence -1. Equal infinities need care, since inf - inf is NaN and NaN counts as a
// difference that gives 1. Integers must not be ordered by a subtraction in their own width:
// INT32_MAX - (-1) would wrap to a negative number and turn the order round.
TEST(RValueCompare, Numbers) {
    // A bool keeps its payload as a double, so it can hold 1.7, which is cut to 1 against an
    // int32. 16777217 has no single-precision form and rounds to 16777216, which makes that row
    // equal. Pairs marked "no rule" give 1 in both orders, even for 5 against 5.
    const Case cases[] = {
        {"0.1 + 0.2 == 0.3", RValue_MakeReal(0.1 + 0.2), RValue_MakeReal(0.3), 0},
        {"1 vs 1.00002", RValue_MakeReal(1), RValue_MakeReal(1.00002), -1},
        {"1.00002 vs 1", RValue_MakeReal(1.00002), RValue_MakeReal(1), 1},
        {"NaN vs 1", RValue_MakeReal(kNaN), RValue_MakeReal(1), 1},
        {"1 vs NaN", RValue_MakeReal(1), RValue_MakeReal(kNaN), 1},
        {"inf vs inf", RValue_MakeReal(kInf), RValue_MakeReal(kInf), 0},
        {"-inf vs -inf", RValue_MakeReal(-kInf), RValue_MakeReal(-kInf), 0},
        {"inf vs -inf", RValue_MakeReal(kInf), RValue_MakeReal(-kInf), 1},
        {"bool vs real", RValue_MakeBool(true), RValue_MakeReal(1), 0},
        {"real vs int64 within eps", RValue_MakeReal(1e-6), RValue_MakeInt64(0), 0},
        {"int64 vs real", RValue_MakeInt64(5), RValue_MakeReal(6), -1},
        {"real vs int32 in single precision", RValue_MakeReal(16777217.0), RValue_MakeInt32(16777216), 0},
        {"int32 vs real", RValue_MakeInt32(0), RValue_MakeReal(0.5), -1},
        {"real vs ref", RValue_MakeReal(3), Ref(2), 1},
        {"bool truncated vs int32", RValue_MakeBool(true), RValue_MakeInt32(1), 0},
        {"int32 vs bool 1.7", RValue_MakeInt32(1), [] { RValue b = RValue_MakeBool(true); b.val = 1.7; return b; }(), 0},
        {"bool vs int64", RValue_MakeBool(false), RValue_MakeInt64(1), -1},
        {"int32 max vs -1: no wrap", RValue_MakeInt32(INT32_MAX), RValue_MakeInt32(-1), 1},
        {"int32 min vs 1", RValue_MakeInt32(INT32_MIN), RValue_MakeInt32(1), -1},
        {"int64 max vs -1: no wrap", RValue_MakeInt64(INT64_MAX), RValue_MakeInt64(-1), 1},
        {"int32 vs int64", RValue_MakeInt32(-1), RValue_MakeInt64(1LL << 40), -1},
        {"int64 vs ref", RValue_MakeInt64(4), Ref(4), 0},
        {"ref vs ref", Ref(3), Ref(7), -1},
        {"int32 5 vs ref 5: no rule", RValue_MakeInt32(5), Ref(5), 1},
        {"ref 5 vs int32 5: no rule", Ref(5), RValue_MakeInt32(5), 1},
    };
    for (const Case& c : cases) ExpectSilent(c);
}

TEST(RValueCompare, EpsilonIsTheCallers) {
    RValue l = RValue_MakeReal(1), r = RValue_MakeReal(1.001), nan = RValue_MakeReal(kNaN);
    // The difference is -0.001: inside 0.01, so equal, but far outside 1e-08 in the next call, so
    // less.
    EXPECT_EQ(RValue_Compare(&l, &r, 0.01, false), 0);
    EXPECT_EQ(RValue_Compare(&l, &r, 1e-08, false), -1);
    EXPECT_EQ(RValue_Compare(&nan, &l, 0, false), 0);  // NaN stands for 2 x epsilon
}

// Against a number or bool the text is parsed first, and two texts are ordered by their bytes. The
// bytes count as unsigned: 0xC3 is 195 and sorts after 'z' (122), where a signed char would make
// it negative and sort it before.
TEST(RValueCompare, Strings) {
    HeldValue a(MakeString("a")), b(MakeString("B")), abc(MakeString("abc")), empty(MakeString("")),
        ten(MakeString("10")), tenHalf(MakeString("10.5")), big(MakeString("4294967297")), huge(MakeString("9999999999")),
        trueText(MakeString("TRUE")), yes(MakeString("yes")), inf(MakeString("inf")), twelve(MakeString("12abc")),
        high(MakeString("\xC3\xA9")), low(MakeString("z"));
    // String kind with no text record behind it. It equals another such value and the empty text,
    // but gives 1 against "a" in either order.
    RValue noRecord = WithKind(VALUE_STRING);
    // Text against a real ignores epsilon: 10.500001 and "10.5" differ by a millionth, less than
    // kEps, and still give 1. Against an int32 the parsed integer is cut to its low 32 bits, so
    // "4294967297", which is 2^32 + 1, equals 1. "TRUE" stands for exactly 1, so a bool holding 2
    // is greater.
    const Case cases[] = {
        {"a vs B: byte order", a.value, b.value, 1},
        {"B vs a", b.value, a.value, -1},
        {"a vs a", a.value, a.value, 0},
        {"bytes are unsigned", high.value, low.value, 1},
        {"missing vs empty", noRecord, empty.value, 0},
        {"missing vs missing", noRecord, noRecord, 0},
        {"missing vs text", noRecord, a.value, 1},
        {"text vs missing", a.value, noRecord, 1},
        {"10 vs int32 10", ten.value, RValue_MakeInt32(10), 0},
        {"10.5 vs int32 10: the integer parse stops", tenHalf.value, RValue_MakeInt32(10), 0},
        {"int32 vs 2^32 + 1 cut to 32 bits", RValue_MakeInt32(1), big.value, 0},
        {"int64 vs 9999999999", RValue_MakeInt64(9999999999LL), huge.value, 0},
        {"real vs 12abc", RValue_MakeReal(12), twelve.value, 0},
        {"real vs 10.5 exactly", RValue_MakeReal(10.500001), tenHalf.value, 1},
        {"10.5 vs real", tenHalf.value, RValue_MakeReal(11), -1},
        {"inf vs inf text", RValue_MakeReal(kInf), inf.value, 0},
        {"bool vs TRUE", RValue_MakeBool(true), trueText.value, 0},
        {"bool 2 vs TRUE", [] { RValue v = RValue_MakeBool(true); v.val = 2; return v; }(), trueText.value, 1},
        {"10 vs bool", ten.value, RValue_MakeBool(false), 1},
        {"string vs undefined: no rule", a.value, RValue_MakeUndefined(), 1},
        {"undefined vs string: no rule", RValue_MakeUndefined(), a.value, 1},
    };
    for (const Case& c : cases) ExpectSilent(c);
}

TEST(RValueCompare, UnparsableStringsReportOnlyWhenReporting) {
    HeldValue abc(MakeString("abc")), yes(MakeString("yes"));
    // The kind on the other side picks the parse and so the wording: real says float, bool says
    // bool, and int32 says int64 just as int64 does.
    struct Failure {
        RValue l;
        RValue r;
        std::string message;
    } failures[] = {
        {abc.value, RValue_MakeReal(0), "unable to convert string \"abc\" to float"},
        {RValue_MakeReal(0), abc.value, "unable to convert string \"abc\" to float"},
        {RValue_MakeInt32(0), abc.value, "unable to convert string \"abc\" to int64"},
        {abc.value, RValue_MakeInt64(0), "unable to convert string \"abc\" to int64"},
        {RValue_MakeBool(true), yes.value, "unable to convert string \"yes\" to bool"},
    };
    for (const Failure& f : failures) {
        // Starts at 0 so that the 1 expected for a failed parse has to come from the call. A quiet
        // failure therefore reads as "not equal".
        int result = 0;
        EXPECT_EQ(ReportedBy([&] { result = RValue_Compare(&f.l, &f.r, kEps, false); }), "") << f.message;
        EXPECT_EQ(result, 1) << f.message;
        EXPECT_EQ(ReportedBy([&] { RValue_Compare(&f.l, &f.r, kEps, true); }), f.message);
    }
}

TEST(RValueCompare, ReferencesAndUndefined) {
    RefDynamicArrayOfRValue first, second;
    ZKObjectBase a(OBJECT_KIND_STRUCT), b(OBJECT_KIND_STRUCT);
    // Objects and pointers are ordered by address, and two locals have no fixed order in memory,
    // so the rows sort them at run time. The lower address counts as the greater value, the
    // reverse of numbers.
    ZKObjectBase* lower = &a < &b ? &a : &b;
    ZKObjectBase* higher = &a < &b ? &b : &a;
    // A null array is not equal to another null array, yet it equals undefined. Undefined against
    // a number or struct is COMPARE_NOT_COMPARABLE, while pairs without a rule still yield 1 or
    // -1, so a caller has to tell the two outcomes apart.
    const Case cases[] = {
        {"same array", ArrayValue(&first), ArrayValue(&first), 0},
        {"other array", ArrayValue(&first), ArrayValue(&second), 1},
        {"null arrays", ArrayValue(nullptr), ArrayValue(nullptr), 1},
        {"null array vs undefined", ArrayValue(nullptr), RValue_MakeUndefined(), 0},
        {"undefined vs array", RValue_MakeUndefined(), ArrayValue(&first), 1},
        {"same object", RValue_MakeObject(&a), RValue_MakeObject(&a), 0},
        {"lower object first gives 1", RValue_MakeObject(lower), RValue_MakeObject(higher), 1},
        {"higher object first gives -1", RValue_MakeObject(higher), RValue_MakeObject(lower), -1},
        {"lower pointer first gives 1", RValue_MakePtr(lower), RValue_MakePtr(higher), 1},
        {"undefined vs undefined", RValue_MakeUndefined(), RValue_MakeUndefined(), 0},
        {"undefined vs 0", RValue_MakeUndefined(), RValue_MakeReal(0), COMPARE_NOT_COMPARABLE},
        {"int64 vs undefined", RValue_MakeInt64(0), RValue_MakeUndefined(), COMPARE_NOT_COMPARABLE},
        {"undefined vs struct", RValue_MakeUndefined(), RValue_MakeObject(&a), COMPARE_NOT_COMPARABLE},
        {"null vs null: no rule", RValue_MakeNull(), RValue_MakeNull(), 1},
        {"real vs struct: no rule", RValue_MakeReal(0), RValue_MakeObject(&a), -1},
        {"struct vs real: no rule", RValue_MakeObject(&a), RValue_MakeReal(0), 1},
        {"real vs ptr: no rule", RValue_MakeReal(0), RValue_MakePtr(nullptr), -1},
        {"undefined vs ptr: no rule", RValue_MakeUndefined(), RValue_MakePtr(nullptr), 1},
    };
    for (const Case& c : cases) ExpectSilent(c);
}

TEST(RValueCompare, ArraysAgainstOtherKinds) {
    RefDynamicArrayOfRValue array;
    ZKObjectBase object(OBJECT_KIND_STRUCT);
    RValue arrayValue = ArrayValue(&array);
    // The side matters: an array on the left gives a plain 1, while an array on the right of these
    // kinds is an illegal use and is reported when reporting is on.
    for (RValue other : {RValue_MakeReal(1), RValue_MakeInt32(1), RValue_MakeInt64(1), RValue_MakeBool(true), Ref(1),
                         RValue_MakeObject(&object)}) {
        int result = 0;
        EXPECT_EQ(ReportedBy([&] { result = RValue_Compare(&arrayValue, &other, kEps, false); }), "");
        EXPECT_EQ(result, 1);
        EXPECT_EQ(ReportedBy([&] { result = RValue_Compare(&other, &arrayValue, kEps, true); }), "Illegal array use");
    }
    HeldValue text(MakeString("x"));
    // Text on the right stays silent even with reporting on.
    EXPECT_EQ(ReportedBy([&] { EXPECT_EQ(RValue_Compare(&arrayValue, &text.value, kEps, true), 1); }), "");
}

TEST(RValueCompare, UnsetIsAlwaysReported) {
    RefDynamicArrayOfRValue array;
    RValue unset = RValue_MakeUnset();
    // No string in this list: unset against text has its own outcome, checked after the loop. The
    // reporting argument is false throughout, and the message must still appear with unset on
    // either side.
    for (RValue other : {RValue_MakeReal(1), ArrayValue(&array), RValue_MakeInt32(1), RValue_MakeInt64(1),
                         RValue_MakeBool(true), Ref(1), RValue_MakeUnset()}) {
        int result = 5;
        EXPECT_EQ(ReportedBy([&] { result = RValue_Compare(&unset, &other, kEps, false); }),
                  "Cannot compare unset variables");
        EXPECT_EQ(ReportedBy([&] { RValue_Compare(&other, &unset, kEps, false); }), "Cannot compare unset variables");
        // Under suppression the report comes back to the comparison, so its fallback can be read:
        // 0, the same as "equal". The suppressed error stays recorded after suppression ends,
        // hence the explicit clear before the next round.
        Error_SetSuppressed(true);
        result = RValue_Compare(&unset, &other, kEps, false);
        Error_SetSuppressed(false);
        Error_ClearSuppressedError();
        EXPECT_EQ(result, 0);
    }
    HeldValue text(MakeString("x"));
    EXPECT_EQ(ReportedBy([&] { EXPECT_EQ(RValue_Compare(&unset, &text.value, kEps, true), 1); }), "");
    EXPECT_EQ(ReportedBy([&] { EXPECT_EQ(RValue_Compare(&unset, &unset, kEps, true), 0); }),
              "Cannot compare unset variables");
}

TEST(RValueCompare, ContainerMarksDoNotChangeTheRule) {
    RValue l = RValue_MakeInt32(3), r = RValue_MakeReal(3);
    // Sets a mark bit on top of the kind number. The comparison has to mask it off, or the value
    // would no longer be recognised as an int32.
    l.kind |= 0x40000000u;
    EXPECT_EQ(RValue_Compare(&l, &r, kEps, false), 0);
}

TEST(StringKeys, HashAndEquality) {
    // A literal value catches a change of algorithm or seed that the next line would miss if both
    // hash functions changed together.
    EXPECT_EQ(String_HashMurmur3("test"), 0xBA6BD213u);
    EXPECT_EQ(String_HashMurmur3("draw_sprite"), Hash_Murmur3("draw_sprite", 11, 0));
    EXPECT_EQ(String_HashMurmur3(""), 0u);
    EXPECT_TRUE(String_Equals("abc", "abc"));
    // A prefix is tried in both orders, because a loop that stops at the end of either text would
    // call them equal.
    EXPECT_FALSE(String_Equals("abc", "ab"));
    EXPECT_FALSE(String_Equals("ab", "abc"));
    EXPECT_FALSE(String_Equals("abc", "ABC"));
}

// The epsilon is global to the process, so the first check relies on earlier tests having left it
// alone, and the last line restores it for later ones.
TEST(MathEpsilon, StartsAt1eMinus5AndStaysBetweenZeroAndOne) {
    double start = Math_GetEpsilon();
    EXPECT_EQ(start, 1e-05);
    Math_SetEpsilon(0.5);
    EXPECT_EQ(Math_GetEpsilon(), 0.5);
    // 1 itself is refused, so the range excludes its upper end. NaN fails every ordered
    // comparison, so the setter has to test for values it accepts; a test for "below 0 or at least
    // 1" would let NaN through.
    for (double refused : {1.0, -0.1, std::numeric_limits<double>::quiet_NaN(), 2.0}) {
        Math_SetEpsilon(refused);
        EXPECT_EQ(Math_GetEpsilon(), 0.5) << refused;
    }
    // 0 is accepted but stored as 1e-11, so the epsilon in force stays above zero.
    Math_SetEpsilon(0);
    EXPECT_EQ(Math_GetEpsilon(), 1e-11);
    Math_SetEpsilon(start);
}

// The one-pass text hash is the byte hash of the text: every tail length, high bytes included.
TEST(StringKeys, TheOnePassHashIsTheByteHashOfTheText) {
    // Holds no zero byte before its end, so a hash that stops at the terminator sees the same
    // length as one that is told it. Start shifts which bytes share a four-byte block, and length
    // runs through tails of 0 to 3 bytes.
    const char bytes[] = "\xff\x80variable_name_\xc3\xa9\x01z";
    for (size_t start = 0; start < 4; ++start) {
        for (size_t length = 0; start + length < sizeof bytes - 1; ++length) {
            const std::string text(bytes + start, length);
            EXPECT_EQ(Hash_Murmur3Text(text.c_str()), Hash_Murmur3(text.data(), text.size(), 0))
                << start << "+" << length;
        }
    }
    // Texts that end at a page's last bytes, followed by an unreadable page.
    const long page = sysconf(_SC_PAGESIZE);
    // Maps two pages and then closes the second to all access, so reading even one byte past the
    // first page faults.
    auto* pages = static_cast<char*>(mmap(nullptr, size_t(page) * 2, PROT_READ | PROT_WRITE,
                                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    ASSERT_EQ(mprotect(pages + page, size_t(page), PROT_NONE), 0);
    for (int length = 0; length < 17; ++length) {
        // Puts the terminator on the page's last byte: a text of length 5 starts 6 bytes before
        // the boundary. Lengths 0 to 16 move the start through every alignment of a 16-byte block,
        // which catches a wide read that runs past the terminator.
        char* text = pages + page - 1 - length;
        std::memset(text, 'k', size_t(length));
        text[length] = '\0';
        EXPECT_EQ(Hash_Murmur3Text(text), Hash_Murmur3(text, size_t(length), 0)) << length;
    }
    munmap(pages, size_t(page) * 2);
}
