#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/support/Support_Sanitizers.h"
#include "tests/runtime/RValue_TestSupport.h"

#if defined(QN_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#define QN_TEST_ASAN 1
#endif

namespace {

TEST(RefString, ConstantTextIsBorrowedAndMarked) {
    static const char kText[] = "constant";
    RValue v;
    RValue_InitConstString(&v, kText);
    ASSERT_EQ(RValue_Kind(&v), VALUE_STRING);
    EXPECT_EQ(v.pRefString->text, kText);
    EXPECT_EQ(v.pRefString->count, 1);
    EXPECT_EQ(v.pRefString->length, 8u | REFSTRING_CONSTANT);
    EXPECT_TRUE(v.pRefString->IsConstant());
    EXPECT_EQ(v.pRefString->Length(), 8u);
    RValue_Free(&v);

    RValue none;
    RValue_InitConstString(&none, nullptr);
    EXPECT_EQ(none.pRefString->text, nullptr);
    EXPECT_EQ(none.pRefString->length, 0u);
    RValue_Free(&none);
}

// A heap text handed over as constant must survive the release: the test frees it itself, which
// would be a double free (caught by the sanitizer and by the allocator) had the release freed it.
TEST(RefString, ReleasingAConstantStringNeverFreesItsText) {
    char* text = static_cast<char*>(std::malloc(6));
    std::memcpy(text, "still", 6);
    RValue v;
    RValue_InitConstString(&v, text);
    RValue second;
    RValue_InitCopy(&second, &v);
    RValue_Free(&v);
    RValue_Free(&second);  // the last count
#ifdef QN_TEST_ASAN
    EXPECT_FALSE(__asan_address_is_poisoned(text));
#endif
    EXPECT_STREQ(text, "still");
    std::free(text);
}

TEST(RefString, ReleasingTheLastCountOfACopyFreesItsBlock) {
    for (const char* source : {"", "copied"}) {
        RValue v;
        RValue_InitString(&v, source);
        const char* text = v.pRefString->text;
        ASSERT_NE(text, source);
        EXPECT_EQ(v.pRefString->length, std::strlen(source));
        RValue keeper;
        RValue_InitCopy(&keeper, &v);
        RValue_Free(&v);
#ifdef QN_TEST_ASAN
        EXPECT_FALSE(__asan_address_is_poisoned(text)) << '"' << source << '"';
#endif
        RValue_Free(&keeper);
#ifdef QN_TEST_ASAN
        EXPECT_TRUE(__asan_address_is_poisoned(text)) << '"' << source << '"';
#else
        (void)text;  // the sanitizer build shows the block freed; leak checking covers the rest
#endif
    }
}

TEST(RefString, SetStringCopiesBeforeReleasing) {
    HeldValue v(MakeString("self"));
    v.value.flags = FLAG_WRITABLE;
    RValue_SetString(&v.value, v.value.pRefString->text);  // the text belongs to the record being released
    EXPECT_EQ(StringText(v.value), "self");
    EXPECT_EQ(v.value.pRefString->count, 1);
    EXPECT_EQ(v.value.flags, FLAG_WRITABLE);

    RValue_SetString(&v.value, nullptr);
    EXPECT_EQ(v.value.pRefString->text, nullptr);
    EXPECT_EQ(v.value.pRefString->length, 0u);

    HeldValue number(RValue_MakeReal(1));
    RValue_SetString(&number.value, "n");
    EXPECT_EQ(StringText(number.value), "n");
}

TEST(RefString, SetStringRecordOwnsAnIndependentCopy) {
    char text[] = "a\0bc";  // the record's length, not the first NUL, decides what is copied
    RefString record{text, 1, 4};
    HeldValue v(RValue_MakeUndefined());
    RValue_SetStringRecord(&v.value, &record);
    ASSERT_NE(v.value.pRefString, &record);
    EXPECT_NE(v.value.pRefString->text, text);
    EXPECT_EQ(v.value.pRefString->length, 4u);
    EXPECT_EQ(std::memcmp(v.value.pRefString->text, "a\0bc", 5), 0);
    text[0] = 'z';
    EXPECT_EQ(v.value.pRefString->text[0], 'a');

    RefString constant{"xyz", 1, 3 | REFSTRING_CONSTANT};
    RValue_SetStringRecord(&v.value, &constant);
    EXPECT_EQ(v.value.pRefString->length, 3u);  // the copy is owned, so no mark
    EXPECT_EQ(StringText(v.value), "xyz");

    RValue_SetStringRecord(&v.value, v.value.pRefString);  // from the record the value releases
    EXPECT_EQ(StringText(v.value), "xyz");

    RefString empty{nullptr, 1, 0};
    RValue_SetStringRecord(&v.value, &empty);
    EXPECT_EQ(v.value.pRefString->text, nullptr);
}

TEST(RefString, TextHelpers) {
    char* copy = String_Duplicate("dup");
    EXPECT_STREQ(copy, "dup");
    QN_FREE(copy);
    EXPECT_EQ(String_Duplicate(nullptr), nullptr);

    struct ConcatCase {
        const char *a, *b, *expected;
    };
    for (const ConcatCase& c : std::vector<ConcatCase>{{"ab", "cd", "abcd"}, {"ab", nullptr, "ab"}, {nullptr, "cd", "cd"},
                                                       {"", "", ""}, {nullptr, nullptr, nullptr}}) {
        char* joined = String_Concat(c.a, c.b);
        if (c.expected == nullptr) {
            EXPECT_EQ(joined, nullptr);
        } else {
            EXPECT_STREQ(joined, c.expected);
            EXPECT_NE(joined, c.a);
            EXPECT_NE(joined, c.b);
        }
        QN_FREE(joined);
    }

    struct BoundCase {
        const char* text;
        size_t maximum, expected;
    };
    for (const BoundCase& c : std::vector<BoundCase>{{"abc", 10, 3}, {"abc", 2, 2}, {"abc", 3, 3}, {"", 5, 0},
                                                     {nullptr, 5, 0}}) {
        EXPECT_EQ(String_LengthBounded(c.text, c.maximum), c.expected) << (c.text ? c.text : "null") << " " << c.maximum;
    }
    const char unterminated[4] = {'w', 'x', 'y', 'z'};  // never read past the maximum
    EXPECT_EQ(String_LengthBounded(unterminated, sizeof unterminated), 4u);

    EXPECT_STREQ(String_Empty(), "");
    EXPECT_EQ(String_Empty(), String_Empty());
}

// Counts are taken on one thread and dropped on many: the lock keeps every drop, so the record
// goes exactly when the last count does.
TEST(RefString, ConcurrentReleasesDropEveryCount) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 2000;
    RValue v;
    RValue_InitString(&v, "shared");
    RefString* record = v.pRefString;
    record->count += kThreads * kPerThread;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([record] {
            for (int i = 0; i < kPerThread; ++i) RefString_Release(record);
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(record->count, 1);
    EXPECT_STREQ(record->text, "shared");
    RValue_Free(&v);
}

}  // namespace
