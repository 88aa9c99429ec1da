/*
 * Checks the support layer's path, power-of-two, environment and hash helpers, mostly by running
 * tables of inputs against exact results. The path and environment helpers hand over a block the
 * caller must free, so their non-null results pass through one function that copies the text and
 * releases the block before the comparison. The environment test works on the process's own
 * environment and removes its variable again at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/support/Support_Hash.h"
#include "runner/runtime/support/Support_Various.h"

namespace {

// Takes a text made by the support layer and frees it.
std::string Take(char* text) {
    // A null result becomes a visible text, so it fails a comparison with "" instead of crashing
    // the string constructor.
    std::string s = text ? text : "<null>";
    QN_FREE(text);
    return s;
}

TEST(SupportVarious, DirectoryOfAPath) {
    struct Case {
        const char* path;
        bool keep;
        const char* expected;
    };
    const Case cases[] = {
        {"a/b\\c.txt", true, "a/b\\"},
        {"a/b\\c.txt", false, "a/b"},
        {"c.txt", true, ""},
        {"c.txt", false, ""},
        {"/c.txt", false, ""},
        {"/c.txt", true, "/"},
        {"dir/", false, "dir"},
        {"", true, ""},
        {"caf\xC3\xA9/\xC3\xBC.png", false, "caf\xC3\xA9"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Take(FilePath_GetDirectory(c.path, c.keep)), c.expected) << c.path << " keep " << c.keep;
    EXPECT_EQ(Take(FilePath_GetDirectory(nullptr, true)), "");
}

TEST(SupportVarious, NextPowerOfTwo) {
    // Powers of two stay as they are and other values round up, 9 to 16. Above 0x80000000 the next
    // power is 2^32, which does not fit in 32 bits, so 0 is expected.
    const uint32_t cases[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {5, 8}, {8, 8}, {9, 16},
                                 {1000, 1024}, {0x80000000u, 0x80000000u}, {0x80000001u, 0}};
    for (const auto& c : cases) EXPECT_EQ(Math_NextPowerOfTwo(c[0]), c[1]) << c[0];
}

TEST(SupportVarious, EnvironmentVariables) {
    const char* name = "QN_SUPPORT_TEST_VARIABLE";
    ::unsetenv(name);
    EXPECT_EQ(Env_GetVariable(name), nullptr);
    ::setenv(name, "gr\xC3\xBCn", 1);
    EXPECT_EQ(Take(Env_GetVariable(name)), "gr\xC3\xBCn");
    ::setenv(name, "", 1);
    EXPECT_EQ(Take(Env_GetVariable(name)), "");  // set but empty is not unset
    ::unsetenv(name);
    EXPECT_EQ(Env_GetVariable(nullptr), nullptr);
}

TEST(SupportVarious, VertexBufferCopyBackIsNotSupported) { EXPECT_FALSE(VertexBuffer_CopyBackSupported()); }

TEST(SupportHash, Murmur3KnownVectors) {
    struct Case {
        const char* text;
        uint32_t seed, expected;
    };
    // The lengths cover no bytes, tails of one to three bytes and whole four-byte blocks: "hello"
    // is one block and a one-byte tail.
    const Case cases[] = {
        {"", 0, 0},
        {"", 1, 0x514E28B7u},
        {"", 0xFFFFFFFFu, 0x81F16F39u},
        {"a", 0, 0x3C2569B2u},
        {"ab", 0, 0x9BBFD75Fu},
        {"abc", 0, 0xB3DD93FAu},
        {"abcd", 0, 0x43ED676Au},
        {"hello", 0, 0x248BFA47u},
        {"Hello, world!", 1234, 0xFAF6CDB3u},
        {"The quick brown fox jumps over the lazy dog", 0, 0x2E4FF723u},
        {"\xFF\xFE\xFD", 0, 0xD2BEF2DCu},  // tail bytes above 0x7F must not sign-extend
    };
    for (const Case& c : cases)
        EXPECT_EQ(Hash_Murmur3(c.text, std::strlen(c.text), c.seed), c.expected) << '"' << c.text << "\" seed " << c.seed;
}

}  // namespace
