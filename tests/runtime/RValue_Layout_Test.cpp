/*
 * Checks that string, array and object are the only kinds from 0 to 15 that count as reference
 * kinds, marked or not.
 */
#include <gtest/gtest.h>

#include "runner/runtime/values/RValue.h"

TEST(RValueLayout, ReferenceKindsAreStringArrayObject) {
    for (uint32_t k = 0; k < 16; ++k)
        EXPECT_EQ(RValue_IsReferenceKind(k), k == VALUE_STRING || k == VALUE_ARRAY || k == VALUE_OBJECT) << k;
    EXPECT_FALSE(RValue_IsReferenceKind(VALUE_UNSET));
    EXPECT_TRUE(RValue_IsReferenceKind(0x80000000u | VALUE_STRING));  // container marks do not change it
}
