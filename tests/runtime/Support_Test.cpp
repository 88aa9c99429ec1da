#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "runner/runtime/MemoryManager.h"
#include "runner/runtime/Support_Hash.h"
#include "runner/runtime/Support_LayerEffect.h"
#include "runner/runtime/Support_Various.h"

namespace {

// Takes a text made by the support layer and frees it.
std::string Take(char* text) {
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

TEST(SupportLayerEffect, CopyIsDeepAndFreeable) {
    float floats[] = {0.5f, -2.0f};
    int32_t ints[] = {7, 8, 9};
    bool bools[] = {true, false, true, true};
    char t0[] = "first", t1[] = "second";
    char* texts[] = {t0, t1, nullptr};
    char n0[] = "g_Amount", n1[] = "g_Steps", n2[] = "g_On", n3[] = "g_Texture", n4[] = "g_Odd";
    LayerEffectParam params[] = {
        {n0, LAYER_EFFECT_PARAM_FLOAT, 2, floats}, {n1, LAYER_EFFECT_PARAM_INT, 3, ints},
        {n2, LAYER_EFFECT_PARAM_BOOL, 4, bools},   {n3, LAYER_EFFECT_PARAM_TEXT, 3, texts},
        {n4, 99, 5, floats},
    };
    char effect[] = "_filter_colourise";
    int marker;
    LayerEffectInfo source{effect, 5, params, &marker};

    LayerEffectInfo copy;
    LayerEffectInfo_Copy(&copy, &source);
    ASSERT_NE(copy.pEffectName, source.pEffectName);
    EXPECT_STREQ(copy.pEffectName, effect);
    EXPECT_EQ(copy.pExtra, &marker);
    ASSERT_EQ(copy.paramCount, 5);
    ASSERT_NE(copy.pParams, params);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NE(copy.pParams[i].pName, params[i].pName);
        EXPECT_STREQ(copy.pParams[i].pName, params[i].pName);
        EXPECT_EQ(copy.pParams[i].type, params[i].type);
        EXPECT_EQ(copy.pParams[i].valueCount, params[i].valueCount);
        EXPECT_NE(copy.pParams[i].pValues, params[i].pValues);
    }
    EXPECT_EQ(std::memcmp(copy.pParams[0].pValues, floats, sizeof floats), 0);
    EXPECT_EQ(std::memcmp(copy.pParams[1].pValues, ints, sizeof ints), 0);
    EXPECT_EQ(std::memcmp(copy.pParams[2].pValues, bools, sizeof bools), 0);
    char** copiedTexts = static_cast<char**>(copy.pParams[3].pValues);
    EXPECT_NE(copiedTexts[0], t0);
    EXPECT_STREQ(copiedTexts[0], "first");
    EXPECT_STREQ(copiedTexts[1], "second");
    EXPECT_EQ(copiedTexts[2], nullptr);
    // A type without known storage keeps its name but carries no values.
    EXPECT_STREQ(copy.pParams[4].pName, "g_Odd");
    EXPECT_EQ(copy.pParams[4].pValues, nullptr);
    EXPECT_EQ(copy.pParams[4].valueCount, 0);

    t0[0] = 'F';
    floats[0] = 9;
    EXPECT_STREQ(copiedTexts[0], "first");
    EXPECT_EQ(static_cast<float*>(copy.pParams[0].pValues)[0], 0.5f);

    LayerEffectInfo_Free(&copy);
    EXPECT_EQ(copy.pParams, nullptr);
    EXPECT_EQ(copy.paramCount, 0);
}

TEST(SupportLayerEffect, BadCountsGiveNoEntries) {
    LayerEffectParam param{nullptr, LAYER_EFFECT_PARAM_INT, -4, nullptr};
    const LayerEffectInfo cases[] = {
        {nullptr, -1, &param, nullptr},
        {nullptr, 3, nullptr, nullptr},
        {nullptr, 1, &param, nullptr},  // negative value count, no values
    };
    for (const LayerEffectInfo& source : cases) {
        LayerEffectInfo copy;
        LayerEffectInfo_Copy(&copy, &source);
        EXPECT_EQ(copy.pEffectName, nullptr);
        if (copy.paramCount) {
            EXPECT_EQ(copy.pParams[0].pValues, nullptr);
            EXPECT_EQ(copy.pParams[0].valueCount, 0);
        } else {
            EXPECT_EQ(copy.pParams, nullptr);
        }
        LayerEffectInfo_Free(&copy);
    }
}

}  // namespace
