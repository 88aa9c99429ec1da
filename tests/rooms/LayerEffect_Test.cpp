/*
 * Checks that copying a layer effect's description gives storage of its own, and that freeing the
 * copy resets it. The first test copies one parameter of each known value type plus one of an
 * unknown type, compares contents and addresses, then changes the source to show that the copy
 * does not follow. The second feeds in negative counts and missing arrays, which must come out as
 * empty entries that can still be freed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "runner/rooms/effects/LayerEffect.h"

namespace {

TEST(LayerEffect, CopyIsDeepAndFreeable) {
    float floats[] = {0.5f, -2.0f};
    int32_t ints[] = {7, 8, 9};
    bool bools[] = {true, false, true, true};
    char t0[] = "first", t1[] = "second";
    char* texts[] = {t0, t1, nullptr};
    char n0[] = "g_Amount", n1[] = "g_Steps", n2[] = "g_On", n3[] = "g_Texture", n4[] = "g_Odd";
    // The count must match the array behind it, as the copy reads that many values: the text
    // entry's 3 includes its null pointer. Type 99 has no known storage, so its 5 values are to be
    // dropped.
    LayerEffectParam params[] = {
        {n0, LAYER_EFFECT_PARAM_FLOAT, 2, floats}, {n1, LAYER_EFFECT_PARAM_INT, 3, ints},
        {n2, LAYER_EFFECT_PARAM_BOOL, 4, bools},   {n3, LAYER_EFFECT_PARAM_TEXT, 3, texts},
        {n4, 99, 5, floats},
    };
    char effect[] = "_filter_colourise";
    // Just the address of marker matters. The extra pointer is carried over as it is, in contrast
    // to the names and values.
    int marker;
    LayerEffectInfo source{effect, 5, params, &marker};

    LayerEffectInfo copy;
    LayerEffectInfo_Copy(&copy, &source);
    ASSERT_NE(copy.pEffectName, source.pEffectName);
    EXPECT_STREQ(copy.pEffectName, effect);
    EXPECT_EQ(copy.pExtra, &marker);
    ASSERT_EQ(copy.paramCount, 5);
    ASSERT_NE(copy.pParams, params);
    // The loop stops before the fifth parameter, whose count and values differ from the source on
    // purpose.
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

    // Writing to the source after the copy would show through here if any of this storage were
    // shared.
    t0[0] = 'F';
    floats[0] = 9;
    EXPECT_STREQ(copiedTexts[0], "first");
    EXPECT_EQ(static_cast<float*>(copy.pParams[0].pValues)[0], 0.5f);

    LayerEffectInfo_Free(&copy);
    EXPECT_EQ(copy.pParams, nullptr);
    EXPECT_EQ(copy.paramCount, 0);
}

TEST(LayerEffect, BadCountsGiveNoEntries) {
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
        // Either outcome is accepted: an entry without values, or no entries and a null array. A
        // count without an array behind it would fail.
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
