/*
 * Checks the text form of values and the parts that build it: the growing text buffer, the append
 * that works on a caller's block, the quote and call depths, and the set of visited arrays that
 * stops recursion. Most tests go through TextForm, which converts one value in a buffer of its
 * own. The depths and the visited set outlive a single conversion, so tests also check that they
 * return to zero, even after a report unwinds. The last tests drive the set directly, under a
 * fixture that requires it to end empty.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/values/RValue_Text.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/runtime/RValue_TestSupport.h"

namespace {

// Converts one value of each kind at top level. Kinds without a text of their own, unknown kinds
// among them, give an empty text rather than a report.
TEST(RValueText, ScalarForms) {
    const double inf = std::numeric_limits<double>::infinity();
    ZKObjectBase object(OBJECT_KIND_STRUCT);
    RValue objectValue = WithKind(VALUE_OBJECT);
    objectValue.pObj = &object;
    RValue nullObject = WithKind(VALUE_OBJECT);
    RValue falseBool = RValue_MakeBool(false);
    RValue twoBool = RValue_MakeBool(true);
    // Set by hand to get a boolean whose number is neither 0 nor 1: the text shows its truth, "1",
    // not the stored 2.
    twoBool.val = 2;
    RValue marked = RValue_MakeInt32(5);
    marked.kind |= 0x80000000u;  // container marks do not change the text

    struct Case {
        RValue v;
        const char* expected;
    };
    // A real prints as an integer when it is whole and fits in an int64, otherwise with two
    // decimals. Hence -2^63 has no decimals, while 2^63, one past the largest int64, and 1e20 end
    // in ".00".
    std::vector<Case> cases = {
        {RValue_MakeReal(3.0), "3"},
        {RValue_MakeReal(-0.0), "0"},
        {RValue_MakeReal(2.5), "2.50"},
        {RValue_MakeReal(-2.5), "-2.50"},
        {RValue_MakeReal(0.001), "0.00"},
        {RValue_MakeReal(1e15), "1000000000000000"},
        {RValue_MakeReal(1e20), "100000000000000000000.00"},
        {RValue_MakeReal(-9223372036854775808.0), "-9223372036854775808"},
        {RValue_MakeReal(9223372036854775808.0), "9223372036854775808.00"},
        {RValue_MakeReal(inf), "inf"},
        {RValue_MakeReal(-inf), "-inf"},
        {RValue_MakeReal(std::numeric_limits<double>::quiet_NaN()), "NaN"},
        {RValue_MakeInt32(-5), "-5"},
        {marked, "5"},
        {RValue_MakeInt64(INT64_MIN), "-9223372036854775808"},
        {falseBool, "0"},
        {twoBool, "1"},
        {RValue_MakeUndefined(), "undefined"},
        {RValue_MakePtr(nullptr), "null"},
        {RValue_MakePtr(reinterpret_cast<void*>(uintptr_t{0xABC})), "0000000000000ABC"},
        {Ref(7), "ref 7"},
        {nullObject, "null"},
        {objectValue, ""},  // no toString member
        {WithKind(VALUE_VEC3), ""},
        {WithKind(VALUE_VEC4), ""},
        {WithKind(VALUE_VEC44), ""},
        {WithKind(VALUE_ACCESSOR), ""},
        {RValue_MakeNull(), ""},
        {WithKind(VALUE_ITERATOR), ""},
        {WithKind(99), ""},
    };
    // Rows carry no label, so a failure prints the kind to help find the row.
    for (const Case& c : cases) EXPECT_EQ(TextForm(c.v), c.expected) << "kind " << RValue_Kind(&c.v);
    // The largest double has 309 digits before the point; with ".00" that makes 312 characters,
    // which the conversion must hold without cutting.
    std::string largest = TextForm(RValue_MakeReal(std::numeric_limits<double>::max()));
    EXPECT_EQ(largest.size(), 312u);
    EXPECT_EQ(largest.substr(largest.size() - 3), ".00");
}

TEST(RValueText, StringsAreQuotedOnlyInsideContainers) {
    HeldValue a(MakeString("a"));
    EXPECT_EQ(TextForm(a.value), "a");
    HeldValue missing(MakeNullString());
    EXPECT_EQ(TextForm(missing.value), "");

    // The string without a text adds nothing, not even quotes, which leaves two commas side by
    // side.
    TestArray array({MakeString("a"), RValue_MakeReal(1), MakeNullString(), RValue_MakeUndefined()});
    EXPECT_EQ(TextForm(array.Value()), "[ \"a\",1,,undefined ]");
    // A depth left above zero would make later top-level strings come out quoted.
    EXPECT_EQ(TextForm_QuoteDepth(), 0);
}

TEST(RValueText, NestedAndRepeatedArrays) {
    // Declared before the outer array so that it is destroyed after it: the outer array releases
    // its counts while this one still exists.
    TestArray inner({RValue_MakeReal(1), MakeString("b")});
    TestArray outer({inner.CountedValue(), inner.CountedValue(), MakeString("c")});
    // The same array twice side by side is no recursion: both show in full.
    EXPECT_EQ(TextForm(outer.Value()), "[ [ 1,\"b\" ],[ 1,\"b\" ],\"c\" ]");
    TestArray empty({});
    // The opening and closing brackets each bring their own space, so an empty array shows two.
    EXPECT_EQ(TextForm(empty.Value()), "[  ]");
}

TEST(RValueText, RecursiveArraysShowAWarning) {
    TestArray self({RValue_MakeUndefined()});
    // The old item is undefined and owns nothing, so it can be overwritten without being freed.
    self.Get()->elements[0] = self.CountedValue();
    EXPECT_EQ(TextForm(self.Value()), "[ \"Warning: recursive array found\" ]");

    TestArray a({RValue_MakeUndefined()});
    TestArray b({a.CountedValue()});
    a.Get()->elements[0] = b.CountedValue();
    // The path is a, then b, then a again: two brackets open before the repeat is found, and the
    // warning stands in place of the inner a.
    EXPECT_EQ(TextForm(a.Value()), "[ [ \"Warning: recursive array found\" ] ]");
    a.Get()->elements[0] = RValue_MakeUndefined();  // b goes first: break the cycle

    // An array value with a null record gives the same warning text, and must leave nothing in the
    // visited set.
    RValue noRecord = WithKind(VALUE_ARRAY);
    EXPECT_EQ(TextForm(noRecord), "\"Warning: recursive array found\"");
    EXPECT_EQ(VisitedSet_Count(), 0);
}

TEST(RValueText, UnsetReportsAndAppendsNothing) {
    EXPECT_EQ(ReportedBy([] { TextForm(RValue_MakeUnset()); }), "STRING argument is unset");

    // The report unwinds from inside an array: depths and the visited set are left as they were.
    TestArray array({MakeString("x"), RValue_MakeUnset()});
    // The report comes after "x" has been appended, while the array is still being converted, so
    // the cleanup has to happen during unwinding.
    EXPECT_EQ(ReportedBy([&] { TextForm(array.Value()); }), "STRING argument is unset");
    EXPECT_EQ(TextForm_CallDepth(), 0);
    EXPECT_EQ(TextForm_QuoteDepth(), 0);
    EXPECT_EQ(VisitedSet_Count(), 0);

    // From here to the end of the test reports return instead of throwing. The conversion goes on:
    // the comma is written, and nothing follows it for the unset item.
    SuppressedReports suppressed;
    EXPECT_EQ(TextForm(array.Value()), "[ \"x\", ]");
    EXPECT_TRUE(suppressed.Reported());
}

// Growth first tries half as much again as the old capacity; if that cannot hold the text and its
// terminator, it takes one and a half times the size needed. All divisions round down: 9 * 3 / 2 =
// 13 is less than 49, so the last step gives 49 * 3 / 2 = 73.
TEST(RValueText, TextBufferGrowsByHalfAgain) {
    ScopedTextBuffer buffer;
    HeldValue abc(MakeString("abc"));
    TextBuffer_AppendValue(buffer.Get(), &abc.value);
    EXPECT_EQ(buffer.Get()->capacity, 6);  // (3 + 1) * 3 / 2
    EXPECT_EQ(buffer.Get()->length, 3);

    HeldValue defgh(MakeString("defgh"));
    TextBuffer_AppendValue(buffer.Get(), &defgh.value);
    EXPECT_EQ(buffer.Get()->capacity, 9);  // 6 * 3 / 2 holds 3 + 5 + 1
    EXPECT_EQ(buffer.Get()->length, 8);

    std::string longText(40, 'z');
    HeldValue longValue(MakeString(longText.c_str()));
    TextBuffer_AppendValue(buffer.Get(), &longValue.value);
    EXPECT_EQ(buffer.Get()->capacity, 73);  // 9 * 3 / 2 is too small: (8 + 40 + 1) * 3 / 2
    EXPECT_EQ(buffer.Get()->length, 48);
    EXPECT_EQ(std::string(buffer.Text()), "abcdefgh" + longText);

    TextBuffer_AppendValue(buffer.Get(), &abc.value);  // fits: no growth
    EXPECT_EQ(buffer.Get()->capacity, 73);

    // Freeing also resets the fields, so none of them still describes the released block.
    StringBuffer_Free(buffer.Get());
    EXPECT_EQ(buffer.Get()->text, nullptr);
    EXPECT_EQ(buffer.Get()->capacity, 0);
    EXPECT_EQ(buffer.Get()->length, 0);
}

// The cursor, block and capacity are passed by address because growth may move the block. The
// cursor must then keep its distance from the new start, which is the length written so far.
TEST(RValueText, AppendTextGrowsItsBlockAndKeepsTheCursorOffset) {
    int32_t capacity = 4;
    char* base = static_cast<char*>(QN_ALLOC(capacity));
    // The new block holds no text or terminator yet; a cursor at its start marks it as empty.
    char* cursor = base;
    HeldValue hello(MakeString("hello world"));
    RValue_AppendText(&cursor, &base, &capacity, &hello.value);
    EXPECT_EQ(capacity, 13);  // larger of 2 * 4 and 11 + 1 + 1
    EXPECT_EQ(cursor - base, 11);
    RValue seven = RValue_MakeInt32(7);
    RValue_AppendText(&cursor, &base, &capacity, &seven);
    EXPECT_EQ(capacity, 13);  // 11 + 1 + 1 still fits
    RValue_AppendText(&cursor, &base, &capacity, &seven);
    EXPECT_EQ(capacity, 26);  // twice 13 beats 13 + 1 + 1
    EXPECT_STREQ(base, "hello world77");
    EXPECT_EQ(cursor - base, 13);
    QN_FREE(base);

    // A null block with no capacity is a valid start: the append allocates one, which the caller
    // then frees with QN_FREE.
    char* none = nullptr;
    char* at = nullptr;
    int32_t noCapacity = 0;
    RValue_AppendText(&at, &none, &noCapacity, &seven);
    EXPECT_STREQ(none, "7");
    QN_FREE(none);
}

class VisitedSetTest : public ::testing::Test {
protected:
    // The set is shared by all tests, so an entry left behind fails the test that left it.
    void TearDown() override { EXPECT_EQ(VisitedSet_Count(), 0); }
};

TEST_F(VisitedSetTest, KeepsEntriesSortedByAddressAcrossGrowth) {
    // All addresses come from one vector, so comparing them with < is well defined and their order
    // is that of the indexes.
    std::vector<char> objects(40);
    std::vector<int> order(objects.size());
    std::iota(order.begin(), order.end(), 0);
    // The fixed seed repeats the same insertion order on each run, so a failure can be reproduced.
    std::shuffle(order.begin(), order.end(), std::mt19937(1234));

    std::vector<int32_t> positions;
    std::vector<const void*> inserted;
    for (int i : order) {
        const void* object = &objects[i];
        int32_t position = VisitedSet_Insert(object);
        // The sorted position equals the number of earlier entries with a lower address. With
        // entries at indexes 10 and 30, inserting index 20 gives position 1.
        int32_t expected = static_cast<int32_t>(
            std::count_if(inserted.begin(), inserted.end(), [&](const void* p) { return p < object; }));
        EXPECT_EQ(position, expected);
        positions.push_back(position);
        inserted.push_back(object);
        EXPECT_TRUE(VisitedSet_Contains(object));
    }
    EXPECT_EQ(VisitedSet_Count(), 40);
    char outside = 0;
    EXPECT_FALSE(VisitedSet_Contains(&outside));

    // Positions of later insertions may move earlier entries; removal in reverse order of insertion
    // finds each where it was put.
    for (size_t k = inserted.size(); k-- > 0;) {
        VisitedSet_Remove(positions[k], inserted[k]);
        EXPECT_FALSE(VisitedSet_Contains(inserted[k]));
    }
}

TEST_F(VisitedSetTest, RemovingTheWrongEntryIsLoggedAndIgnored) {
    char a = 0, b = 0;
    int32_t position = VisitedSet_Insert(&a);
    testing::internal::CaptureStdout();
    // The first call has a valid position but the wrong address, the second the right address but
    // a position past the single entry. Each is logged, and the entry stays.
    VisitedSet_Remove(position, &b);
    VisitedSet_Remove(5, &a);
    std::string logged = testing::internal::GetCapturedStdout();
    EXPECT_EQ(logged, "This should not happen\nThis should not happen\n");
    EXPECT_TRUE(VisitedSet_Contains(&a));
    VisitedSet_Remove(position, &a);
}

TEST_F(VisitedSetTest, OutermostConversionStartsWithAnEmptySet) {
    TestArray array({RValue_MakeReal(1)});
    // Not removed by the test: the conversion below clears the set as it starts, since no other
    // one is running.
    VisitedSet_Insert(array.Get());  // left behind by an earlier, broken conversion
    EXPECT_EQ(TextForm(array.Value()), "[ 1 ]");

    // Conversions inside one call-depth scope share the set, so the stale entry counts there.
    {
        // Raises the call depth, so the conversion below does not count as the outermost and keeps
        // the entry.
        TextCallDepthScope scope;
        VisitedSet_Insert(array.Get());
        EXPECT_EQ(TextForm(array.Value()), "\"Warning: recursive array found\"");
        // The inner conversion leaves an entry it did not add, so it is taken out by hand; as the
        // only one, it sits at position 0.
        VisitedSet_Remove(0, array.Get());
    }
}

}  // namespace
