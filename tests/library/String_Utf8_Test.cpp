#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runner/library/values/String_Utf8.h"
#include "runner/runtime/memory/MemoryManager.h"

namespace {

TEST(String_Utf8, SequenceLengthIsDecidedByTheFirstByte) {
    struct Case {
        const char* text;
        int32_t length;
    } cases[] = {
        {"A", 1},          {"\xC3\xA9", 2},   {"\xE2\x82\xAC", 3}, {"\xF0\x9F\x98\x80", 4},
        {"\x80xx", 2},     {"\x9Fxx", 2},     {"\xA0xx", 3},       {"\xBFxx", 3},
        {"\xF8xxx", 3},    {"\xFFxxx", 3},    {"\xF7xxx", 4},
        // Cut short by the terminator: the bytes that are there.
        {"\xE2\x82", 2},   {"\xF0", 1},       {"\xC3", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(UTF8_SequenceLength(c.text), c.length) << c.text;
}

TEST(String_Utf8, DecodesAndEncodesByTheRule) {
    struct Case {
        const char* bytes;
        uint32_t code;
    } cases[] = {{"A", 0x41}, {"\xC3\xA9", 0xE9}, {"\xE2\x82\xAC", 0x20AC}, {"\xF0\x9F\x98\x80", 0x1F600}};
    for (const Case& c : cases) {
        const char* cursor = c.bytes;
        EXPECT_EQ(UTF8_GetChar(&cursor), c.code);
        EXPECT_EQ(cursor, c.bytes + std::strlen(c.bytes));
        char out[5] = {};
        char* w = out;
        UTF8_PutChar(&w, c.code);
        EXPECT_STREQ(out, c.bytes);
    }
    // Surrogates and values past U+10FFFF are encoded without a check.
    char out[5] = {};
    char* w = out;
    EXPECT_EQ(UTF8_PutChar(&w, 0xD800), 3);
    EXPECT_EQ(std::string(out), "\xED\xA0\x80");
}

TEST(String_Utf8, CutSequenceDecodesWithoutReadingPastTheEnd) {
    // A heap copy of exactly the bytes, so a read past the terminator is caught by the sanitizer.
    char* text = static_cast<char*>(QN_ALLOC(3));
    std::memcpy(text, "\xE2\x82", 3);
    const char* cursor = text;
    EXPECT_EQ(UTF8_GetChar(&cursor), 0x2080u);  // the missing byte carries zero bits
    EXPECT_EQ(cursor, text + 2);
    EXPECT_EQ(UTF8_GetChar(&cursor), 0u);
    EXPECT_EQ(UTF8_Length(text), 1);
    QN_FREE(text);
}

TEST(String_Utf8, LengthCompareAndFind) {
    EXPECT_EQ(UTF8_Length("h\xC3\xA9llo"), 5);
    EXPECT_EQ(UTF8_Length(""), 0);
    EXPECT_EQ(UTF8_Length(nullptr), 0);

    EXPECT_EQ(UTF8_CompareN("abc", "abd", 2), 0);
    EXPECT_EQ(UTF8_CompareN("abc", "abd", 3), 'c' - 'd');
    EXPECT_EQ(UTF8_CompareN("ab", "abc", 3), -'c');  // an ended text gives 0
    EXPECT_EQ(UTF8_CompareN("x", "y", 0), 0);

    EXPECT_EQ(UTF8_CompareNoCase("HeLLo", "hello"), 0);
    EXPECT_EQ(UTF8_CompareNoCase("abc", "ab"), 'c');
    EXPECT_NE(UTF8_CompareNoCase("\xC3\x89", "\xC3\xA9"), 0);  // only A to Z fold

    const char* text = "a/b\\c/d";
    EXPECT_EQ(UTF8_FindLast(text, '/', '\\'), text + 5);
    EXPECT_EQ(UTF8_FindLast(text, 0, 0), text + 7);
    EXPECT_EQ(UTF8_FindLast(text, 'z', 'q'), nullptr);
    const char* euro = "\xE2\x82\xAC" "x\xE2\x82\xAC";
    EXPECT_EQ(UTF8_FindLast(euro, 0x20AC, 0x20AC), euro + 4);
}

// With the byte length known, the count is UTF8_Length's for every text: ASCII of any length
// against the word size, multi-byte and cut sequences, a byte of 0x80 or more at either end, and
// a record's bytes running past a terminator inside them.
TEST(String_Utf8, LengthWithTheBytesKnownIsTheWalksLength) {
    const std::string texts[] = {"",  "a",  "delivery", "deliver",  "delivery!", "sixteen bytes ok", "seventeen bytes!!",
                                 "h\xC3\xA9llo", "\xC3", "abcdefg\xC3\xA9", "\xE2\x82\xAC twenty-one bytes", "abc\xE2"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(UTF8_LengthWithBytes(text.c_str(), uint32_t(text.size())), UTF8_Length(text.c_str()));
    }
    const char withTerminator[] = "twelve\0bytes";
    EXPECT_EQ(UTF8_LengthWithBytes(withTerminator, sizeof withTerminator - 1), 6);
    EXPECT_EQ(UTF8_LengthWithBytes(nullptr, 0), 0);
}

TEST(String_Utf8, DeleteCharsInPlace) {
    struct Case {
        const char* text;
        int64_t i, n;
        const char* expected;
    } cases[] = {
        {"hello", 2, 2, "hlo"},     {"hello", 0, 2, "hello"}, {"hello", 4, 99, "hel"},
        {"hello", 6, 1, "hello"},   {"hello", 2, 0, "hello"}, {"h\xC3\xA9llo", 2, 1, "hllo"},
        {"a\xE2\x82\xAC" "b", 1, 1, "\xE2\x82\xAC" "b"},
    };
    for (const Case& c : cases) {
        std::string buffer(c.text);
        String_DeleteChars(buffer.data(), c.i, c.n);
        EXPECT_STREQ(buffer.c_str(), c.expected) << c.text << " " << c.i << " " << c.n;
    }
    String_DeleteChars(nullptr, 1, 1);
}

TEST(String_Utf8, NarrowFromWideKeepsTheLowBytes) {
    const char16_t wide[] = {u'a', 0x20AC, u'z', 0};
    char* text = String_NarrowFromWide(wide);
    EXPECT_STREQ(text, "a\xAC" "z");
    QN_FREE(text);
}

}  // namespace
