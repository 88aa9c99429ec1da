/*
 * Pins the text that Number_ToText gives for finite, zero and non-finite doubles, and which
 * doubles Number_IsNonFinite accepts. The text cases go through TextOf, which also compares the
 * returned length with the text in the buffer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "runner/runtime/script_objects/JS_Number.h"

namespace {
std::string TextOf(double d) {
    char buffer[256];
    const int length = Number_ToText(d, buffer);
    // The returned length leaves out the terminator, so 1.5 must give 3.
    EXPECT_EQ(static_cast<size_t>(length), std::string(buffer).size());
    return buffer;
}
}  // namespace

TEST(NumberText, ShortestDigitsWithPlainOrExponentForm) {
    struct Case {
        double value;
        const char* text;
    };
    // With k digits and the decimal point after digit e, exponent form starts at e > k + 20: 1e21
    // has k = 1 and e = 22 and switches, while 1.5e21 has k = 2 and stays plain. On the small side
    // 0.000001 is still plain and 0.0000001 is not.
    const Case cases[] = {
        {1e20, "100000000000000000000"},
        {1e21, "1e+21"},
        {1.5e21, "1500000000000000000000"},
        {-1e21, "-1e+21"},
        {1.2345e25, "1.2345e+25"},  // e = 26 > k + 20
        {1.23456e25, "12345600000000000000000000"},
        {1.5, "1.5"},
        {100, "100"},
        {123.456, "123.456"},
        {0.1, "0.1"},
        {1.0 / 3, "0.3333333333333333"},
        {0.000001, "0.000001"},
        {0.0000012, "0.0000012"},
        {0.0000001, "1e-7"},
        {1.25e-7, "1.25e-7"},
        {1e100, "1e+100"},
        {-0.5, "-0.5"},
        {123456789012345680000.0, "123456789012345680000"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
    };
    for (const Case& c : cases) EXPECT_EQ(TextOf(c.value), c.text) << c.text;
}

TEST(NumberText, NonFiniteValuesAndZeroHaveTheirNames) {
    EXPECT_EQ(TextOf(std::numeric_limits<double>::quiet_NaN()), "NaN");
    EXPECT_EQ(TextOf(std::numeric_limits<double>::infinity()), "Infinity");
    EXPECT_EQ(TextOf(-std::numeric_limits<double>::infinity()), "-Infinity");
    EXPECT_EQ(TextOf(0.0), "0");
    // The sign of negative zero is dropped.
    EXPECT_EQ(TextOf(-0.0), "0");
}

TEST(NumberText, NonFiniteMeansAllExponentBitsSet) {
    EXPECT_TRUE(Number_IsNonFinite(std::numeric_limits<double>::infinity()));
    EXPECT_TRUE(Number_IsNonFinite(-std::numeric_limits<double>::infinity()));
    EXPECT_TRUE(Number_IsNonFinite(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(Number_IsNonFinite(std::numeric_limits<double>::max()));
    EXPECT_FALSE(Number_IsNonFinite(std::numeric_limits<double>::denorm_min()));
    EXPECT_FALSE(Number_IsNonFinite(-0.0));
}
