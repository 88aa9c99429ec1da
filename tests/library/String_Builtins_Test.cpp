/*
 * Calls the string built-ins by name with script values and compares the text, number or kind that
 * comes back. Two tables hold the plain cases, each with a builder for its arguments, and Text or
 * Real runs a case and releases what it used. Error cases stand apart, because their reports have
 * to be checked and cleared between calls. The last tests cover damaged UTF-8, results too large
 * to build, and the walk position remembered between calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/library/StringArray_TestSupport.h"

namespace {

class StringBuiltins : public StringArrayTest {};

TEST_F(StringBuiltins, RowsInGroupOrderWithTheirCounts) {
    // The fixture has registered the whole library, so the table is emptied first; otherwise the
    // rows of other groups would be counted too.
    Function_FreeTable();
    String_RegisterBuiltins();
    const char* names[] = {"string", "real", "bool", "int64", "ptr", "chr", "ansi_char", "ord", "string_length",
                           "string_byte_length", "string_char_at", "string_ord_at", "string_byte_at",
                           "string_set_byte_at", "string_copy", "string_delete", "string_insert", "string_pos",
                           "string_pos_ext", "string_last_pos", "string_last_pos_ext", "string_count",
                           "string_replace", "string_replace_all", "string_upper", "string_lower", "string_letters",
                           "string_digits", "string_lettersdigits", "string_repeat", "string_format",
                           "string_hash_to_newline"};
    const int32_t counts[] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 3, 3, 3, 3, 2, 3, 2, 3, 2, 3, 3, 1, 1, 1, 1, 1, 2, 3, 1};
    // A wrong count has to stop the test here, because the loop indexes both arrays by row number.
    ASSERT_EQ(Function_Count(), int32_t(std::size(names)));
    for (int32_t row = 0; row < Function_Count(); ++row) {
        const char* name = nullptr;
        int32_t count = -2;
        Function_GetRow(row, &name, nullptr, &count);
        EXPECT_STREQ(name, names[row]);
        EXPECT_EQ(count, counts[row]) << name;
    }
}

// The arguments come from a function and not a ready vector, so each case makes its strings and
// arrays when it runs, and Run can free them after that one use.
struct TextCase {
    const char* label;
    const char* builtin;
    std::vector<RValue> (*args)();
    const char* expected;
};

// Positions count characters from 1, not bytes. string_char_at and string_copy take 0 as 1, yet
// string_delete at 0 removes nothing. string_insert puts its text before the given character, and
// a position past the end appends.
TEST_F(StringBuiltins, TextResults) {
    // string_format(1.5, 4, 2) means four places before the point and two after, and a minus sign
    // uses one of the places. string_replace_all goes on behind the match it replaced, so "aaa"
    // gives "ba". ansi_char and string_set_byte_at keep the low eight bits: 256 becomes 0, which
    // leaves no text, and 0x144 becomes 0x44, a D. Splitting a literal such as "\xC3\xA9" "bc"
    // keeps the b out of the hex escape.
    const TextCase cases[] = {
        {"char_at 0", "string_char_at", [] { return std::vector{S("abc"), N(0)}; }, "a"},
        {"char_at past", "string_char_at", [] { return std::vector{S("abc"), N(4)}; }, ""},
        {"char_at utf8", "string_char_at", [] { return std::vector{S("h\xC3\xA9llo"), N(2)}; }, "\xC3\xA9"},
        {"char_at NaN", "string_char_at", [] { return std::vector{S("abc"), N(NAN)}; }, "a"},
        {"copy", "string_copy", [] { return std::vector{S("hello"), N(2), N(3)}; }, "ell"},
        {"copy from 0", "string_copy", [] { return std::vector{S("hello"), N(0), N(2)}; }, "he"},
        {"copy to end", "string_copy", [] { return std::vector{S("hello"), N(4), N(10)}; }, "lo"},
        {"copy past", "string_copy", [] { return std::vector{S("hello"), N(9), N(2)}; }, ""},
        {"copy negative n", "string_copy", [] { return std::vector{S("hello"), N(2), N(-3)}; }, ""},
        {"delete", "string_delete", [] { return std::vector{S("hello"), N(2), N(2)}; }, "hlo"},
        {"delete at 0", "string_delete", [] { return std::vector{S("hello"), N(0), N(2)}; }, "hello"},
        {"delete to end", "string_delete", [] { return std::vector{S("hello"), N(4), N(99)}; }, "hel"},
        {"insert front", "string_insert", [] { return std::vector{S("X"), S("abc"), N(0)}; }, "Xabc"},
        {"insert end", "string_insert", [] { return std::vector{S("X"), S("abc"), N(9)}; }, "abcX"},
        {"insert middle", "string_insert", [] { return std::vector{S("X"), S("\xC3\xA9" "bc"), N(2)}; }, "\xC3\xA9X" "bc"},
        {"replace first", "string_replace", [] { return std::vector{S("a-b-c"), S("-"), S("+")}; }, "a+b-c"},
        {"replace all", "string_replace_all", [] { return std::vector{S("aaa"), S("aa"), S("b")}; }, "ba"},
        {"replace empty", "string_replace_all", [] { return std::vector{S("abc"), S(""), S("x")}; }, "abc"},
        {"replace grows", "string_replace_all", [] { return std::vector{S("a.b.c.d"), S("."), S("<==>")}; }, "a<==>b<==>c<==>d"},
        {"digits", "string_digits", [] { return std::vector{S("a1b2\xC3\xA9" "3")}; }, "123"},
        {"letters", "string_letters", [] { return std::vector{S("\xC3\x9Cn\xC3\xAF")}; }, "n"},
        {"lettersdigits", "string_lettersdigits", [] { return std::vector{S("a-1_B!")}; }, "a1B"},
        {"repeat", "string_repeat", [] { return std::vector{S("ab"), N(3)}; }, "ababab"},
        {"repeat 0", "string_repeat", [] { return std::vector{S("ab"), N(-2)}; }, ""},
        {"format", "string_format", [] { return std::vector{N(1.5), N(4), N(2)}; }, "   1.50"},
        {"format 0 0", "string_format", [] { return std::vector{N(3.14159), N(0), N(0)}; }, "3"},
        {"format negative", "string_format", [] { return std::vector{N(-2.5), N(3), N(1)}; }, " -2.5"},
        {"format string", "string_format", [] { return std::vector{S("7"), N(3), N(1)}; }, "7"},
        {"format wide", "string_format", [] { return std::vector{N(12345.678), N(2), N(1)}; }, "12345.7"},
        {"hash", "string_hash_to_newline", [] { return std::vector{S("a#b\\#c")}; }, "a\r\nb\\#c"},
        {"hash number", "string_hash_to_newline", [] { return std::vector{N(12)}; }, "12"},
        {"upper", "string_upper", [] { return std::vector{S("h\xC3\xA9llo \xCF\x80")}; }, "H\xC3\x89LLO \xCE\xA0"},
        {"lower", "string_lower", [] { return std::vector{S("\xC3\x89T\xC3\x89")}; }, "\xC3\xA9t\xC3\xA9"},
        // Deseret: the whole code point maps, not its low 16 bits (which name a Cyrillic letter).
        {"upper astral", "string_upper", [] { return std::vector{S("\xF0\x90\x90\xA8")}; }, "\xF0\x90\x90\x80"},
        {"chr", "chr", [] { return std::vector{N(65)}; }, "A"},
        {"chr euro", "chr", [] { return std::vector{N(0x20AC)}; }, "\xE2\x82\xAC"},
        {"chr negative", "chr", [] { return std::vector{N(-191)}; }, "A"},
        {"chr 0", "chr", [] { return std::vector{N(0)}; }, ""},
        {"ansi_char", "ansi_char", [] { return std::vector{N(200)}; }, "\xC8"},
        {"ansi_char 0", "ansi_char", [] { return std::vector{N(256)}; }, ""},
        {"string of real", "string", [] { return std::vector{N(2.5)}; }, "2.50"},
        {"string of array", "string", [] { return std::vector{NewArray({N(1), S("a")})}; }, "[ 1,\"a\" ]"},
        {"set_byte_at nul", "string_set_byte_at", [] { return std::vector{S("abc"), N(2), N(0)}; }, "a"},
        {"set_byte_at", "string_set_byte_at", [] { return std::vector{S("abc"), N(3), N(0x144)}; }, "abD"},
    };
    for (const TextCase& c : cases) {
        std::vector<RValue> args = c.args();
        EXPECT_EQ(Text(c.builtin, std::move(args)), c.expected) << c.label;
    }
    // Positions out of range and NaN are ordinary input for these calls, so no case may have
    // reported.
    EXPECT_TRUE(CollectedReports().empty());
}

struct RealCase {
    const char* label;
    const char* builtin;
    std::vector<RValue> (*args)();
    double expected;
};

// string_pos_ext skips as many characters as its third argument says: with 2 in "banana" the
// search begins at character 3 and finds the a at 4, counted from the start of the text.
// string_last_pos_ext instead takes the last position where a match may start, so 5 also gives 4.
// Its 0 is a case apart: 0 for a match on the first character, -1 for none.
TEST_F(StringBuiltins, NumberResults) {
    // Counted matches may overlap, so "aa" occurs three times in "aaaa", at 1, 2 and 3.
    // string_byte_at pulls its position into the text, -5 to the first byte and 99 to the last,
    // whereas string_ord_at answers -1 past the end.
    const RealCase cases[] = {
        {"length", "string_length", [] { return std::vector{S("h\xC3\xA9llo")}; }, 5},
        {"byte length", "string_byte_length", [] { return std::vector{S("h\xC3\xA9llo")}; }, 6},
        {"length of number", "string_length", [] { return std::vector{N(1234)}; }, 4},
        {"ord_at past", "string_ord_at", [] { return std::vector{S("abc"), N(4)}; }, -1},
        {"ord_at empty", "string_ord_at", [] { return std::vector{S(""), N(1)}; }, -1},
        {"ord_at utf8", "string_ord_at", [] { return std::vector{S("a\xE2\x82\xAC"), N(2)}; }, 0x20AC},
        {"ord empty", "ord", [] { return std::vector{S("")}; }, 0},
        {"ord", "ord", [] { return std::vector{S("\xC3\xA9!")}; }, 0xE9},
        {"byte_at below", "string_byte_at", [] { return std::vector{S("abc"), N(-5)}; }, 'a'},
        {"byte_at past", "string_byte_at", [] { return std::vector{S("abc"), N(99)}; }, 'c'},
        {"byte_at empty", "string_byte_at", [] { return std::vector{S(""), N(1)}; }, 0},
        {"pos empty sub", "string_pos", [] { return std::vector{S(""), S("abc")}; }, 0},
        {"pos", "string_pos", [] { return std::vector{S("na"), S("banana")}; }, 3},
        {"pos utf8", "string_pos", [] { return std::vector{S("l"), S("h\xC3\xA9llo")}; }, 3},
        {"pos_ext empty sub", "string_pos_ext", [] { return std::vector{S(""), S("abc"), N(0)}; }, 1},
        {"pos_ext empty sub at end", "string_pos_ext", [] { return std::vector{S(""), S("abc"), N(3)}; }, 0},
        {"pos_ext skip", "string_pos_ext", [] { return std::vector{S("a"), S("banana"), N(2)}; }, 4},
        {"pos_ext negative", "string_pos_ext", [] { return std::vector{S("a"), S("banana"), N(-1)}; }, 0},
        {"pos_ext past", "string_pos_ext", [] { return std::vector{S("a"), S("banana"), N(6)}; }, 0},
        {"last_pos", "string_last_pos", [] { return std::vector{S("a"), S("banana")}; }, 6},
        {"last_pos empty sub", "string_last_pos", [] { return std::vector{S(""), S("banana")}; }, 6},
        {"last_pos empty s", "string_last_pos", [] { return std::vector{S("a"), S("")}; }, 0},
        {"last_pos_ext", "string_last_pos_ext", [] { return std::vector{S("a"), S("banana"), N(5)}; }, 4},
        {"last_pos_ext capped", "string_last_pos_ext", [] { return std::vector{S("an"), S("banana"), N(99)}; }, 4},
        {"last_pos_ext 0 match", "string_last_pos_ext", [] { return std::vector{S("b"), S("banana"), N(0)}; }, 0},
        {"last_pos_ext 0 miss", "string_last_pos_ext", [] { return std::vector{S("n"), S("banana"), N(0)}; }, -1},
        {"last_pos_ext negative", "string_last_pos_ext", [] { return std::vector{S("a"), S("banana"), N(-3)}; }, 0},
        {"last_pos_ext too long", "string_last_pos_ext", [] { return std::vector{S("bananas"), S("banana"), N(3)}; }, 0},
        {"count overlapping", "string_count", [] { return std::vector{S("aa"), S("aaaa")}; }, 3},
        {"count empty sub", "string_count", [] { return std::vector{S(""), S("abc")}; }, 3},
        {"count empty s", "string_count", [] { return std::vector{S("a"), S("")}; }, 0},
        {"count utf8", "string_count", [] { return std::vector{S("\xC3\xA9"), S("\xC3\xA9x\xC3\xA9")}; }, 2},
        {"real", "real", [] { return std::vector{S("2.5")}; }, 2.5},
    };
    // Real turns a result of another kind into -12345, which no case expects.
    for (const RealCase& c : cases) EXPECT_EQ(Real(c.builtin, c.args()), c.expected) << c.label;
    EXPECT_TRUE(CollectedReports().empty());
}

// The kind is checked next to the value, since each of the three results is read from a different
// field. 7.9 is cut to 7, not rounded, and the text given to ptr is read as hexadecimal.
TEST_F(StringBuiltins, ConversionsGiveTheirKinds) {
    HeldValue result;
    Run("bool", {S("true")}, &result);
    EXPECT_EQ(result.value.kind, uint32_t(VALUE_BOOL));
    EXPECT_EQ(result.value.val, 1.0);
    Run("int64", {N(7.9)}, &result);
    EXPECT_EQ(result.value.kind, uint32_t(VALUE_INT64));
    EXPECT_EQ(result.value.v64, 7);
    Run("ptr", {S("ff")}, &result);
    EXPECT_EQ(result.value.kind, uint32_t(VALUE_PTR));
    EXPECT_EQ(reinterpret_cast<intptr_t>(result.value.ptr), 0xff);
}

TEST_F(StringBuiltins, SetByteAtOutsideReportsAndGivesTheCopy) {
    // The valid positions of "abc" are 1 to 3. NaN is refused here, although string_char_at reads
    // it as the first character, and the 65 must not reach the text.
    for (double position : {0.0, 4.0, double(NAN)}) {
        NewGame();
        EXPECT_EQ(Text("string_set_byte_at", {S("abc"), N(position), N(65)}), "abc");
        EXPECT_TRUE(OnlyReport("string_set_byte_at : index beyond end of string")) << position;
    }
}

TEST_F(StringBuiltins, BadArgumentsReportWithoutReadingPastTheCall) {
    // Fewer arguments than the row's count: the missing ones read as undefined.
    EXPECT_EQ(Text("string_char_at", {}), "");
    EXPECT_TRUE(Reported("string_char_at argument 1 incorrect type (undefined)"));
    NewGame();
    EXPECT_EQ(Real("string_pos", {S("a")}), 0);
    EXPECT_TRUE(Reported("string_pos argument 2 incorrect type (undefined)"));
    NewGame();
    // An array is not text.
    EXPECT_EQ(Real("string_length", {NewArray({N(1)})}), 0);
    EXPECT_TRUE(Reported("string_length argument 1 incorrect type (array)"));
}

TEST_F(StringBuiltins, InvalidUtf8IsWalkedInsideTheText) {
    // Stray continuation bytes and a sequence cut by the end: every walk stays inside the text.
    const char* bad = "\x80" "a\xFF" "bc\xF0";
    EXPECT_EQ(Real("string_length", {S(bad)}), 3);  // \x80 a, \xFF b c, and the cut \xF0
    EXPECT_EQ(Text("string_char_at", {S(bad), N(3)}), "\xF0");
    // Both sides are the same call: no particular output is fixed, only that the walk ends and
    // gives the same text twice.
    EXPECT_EQ(Text("string_upper", {S(bad)}), Text("string_upper", {S(bad)}));
    // The cut sequence at the end is carried over byte for byte, neither dropped nor completed,
    // here and in the delete below.
    EXPECT_EQ(Text("string_replace_all", {S("x\xE2\x82"), S("x"), S("yy")}), "yy\xE2\x82");
    EXPECT_EQ(Text("string_delete", {S("a\xE2\x82"), N(1), N(1)}), "\xE2\x82");
    // A cut sequence and a longer one that starts with the same byte are different characters.
    EXPECT_EQ(Real("string_count", {S("\xE2"), S("\xE2\xE2")}), 0);
}

TEST_F(StringBuiltins, TooLongResultsAreRefused) {
    // 4 bytes times 2^30 is 2^32, which is 0 in 32 bits, so the length has to be worked out in a
    // wider type before it is compared. The refused call gives no string, which Text shows as a
    // kind.
    EXPECT_EQ(Text("string_repeat", {S("abcd"), N(1 << 30)}), "<kind 5>");
    EXPECT_TRUE(Reported("string_repeat :: resulting string too long (4294967296 bytes)"));
    NewGame();
    EXPECT_EQ(Text("string_format", {N(1), N(2e9), N(2)}), "<kind 5>");
    EXPECT_TRUE(Reported("string_format :: resulting string too long"));
}

TEST_F(StringBuiltins, CharAtFollowsAppendsAndNewStrings) {
    // The remembered walk position must never answer for a changed or different text.
    HeldValue s(S("ab"));
    // Passes a pointer to s itself. Going through Text would make and free a new string for each
    // call, and a remembered position would have no lasting text to apply to.
    auto charAt = [&](double i) {
        HeldValue result;
        RValue position = N(i);
        std::vector<RValue*> args = {&s.value, &position};
        Builtin_CallByIndex(nullptr, nullptr, &result.value, 2, Row("string_char_at"), args.data());
        return StringText(result.value);
    };
    EXPECT_EQ(charAt(2), "b");
    RValue tail = S("\xC3\xA9z");
    // Three appends make eight characters in eleven bytes: a, b, then the two-byte character and z
    // three times. The read above stopped at 2, so the next ones go forward over the joins to 3, 4
    // and 8, and then back to 2.
    for (int k = 0; k < 3; ++k) RValue_AddAssign(&s.value, &tail);
    RValue_Free(&tail);
    EXPECT_EQ(charAt(3), "\xC3\xA9");
    EXPECT_EQ(charAt(4), "z");
    EXPECT_EQ(charAt(8), "z");
    EXPECT_EQ(charAt(2), "b");
    for (int k = 0; k < 50; ++k) {
        // New strings, often at the address a released one had.
        RValue_Free(&s.value);
        // Character 2 starts at byte 2 in the first text and at byte 1 in the second. An offset
        // kept from the round before would give c where b is expected, which is why the two
        // alternate.
        s.value = k % 2 == 0 ? S("\xC3\xA9\xC3\xA9\xC3\xA9") : S("abc");
        EXPECT_EQ(charAt(2), k % 2 == 0 ? "\xC3\xA9" : "b") << k;
    }
}

}  // namespace
