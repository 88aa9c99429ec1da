// The colour built-ins as scripts call them, and the draw-state built-ins that hold colour and
// alpha: channels, HSV both ways on 0-255 scales, packing that spills, merging with ties to even.
#include <gtest/gtest.h>

#include <cmath>

#include "runner/graphics/Colour.h"
#include "runner/graphics/state/Draw_State.h"
#include "runner/graphics/Function_Draw.h"
#include "tests/runtime/Script_Object_TestSupport.h"

namespace {

// Fixture that drives the draw built-ins by script name through Call and reads back one number.
// The draw state belongs to the process and outlives a test, so TearDown puts colour and alpha
// back, while tests that change the circle precision or the corner ids restore those themselves as
// their last step.
class ColourBuiltins : public ScriptObjectTest {
protected:
    void SetUp() override {
        ScriptObjectTest::SetUp();
        Draw_RegisterBuiltins();
    }
    void TearDown() override {
        // The reset colour is set first because Draw_ResetState copies it into the current colour;
        // the other way round, a green left by a test would stay current for the next one.
        Draw_SetResetColour(0xFFFFFFFFu);
        Draw_ResetState();
        ScriptObjectTest::TearDown();
    }
    // Wraps each argument as a real and returns the real result. Any other kind of result becomes
    // -12345, which no test here expects, so it fails a comparison instead of passing as 0.
    // Setters are called for their effect and their result is ignored.
    static double Real(const char* name, std::vector<double> arguments) {
        std::vector<RValue> values;
        for (double d : arguments) values.push_back(RValue_MakeReal(d));
        RValue result = RValue_MakeUndefined();
        Call(name, &result, values);
        return RValue_Kind(&result) == VALUE_REAL ? result.val : -12345.0;
    }
};

// Needs at least one argument, since the trace message reads arguments[0].
struct Case {
    const char* builtin;
    std::vector<double> arguments;
    double expected;
};

// Red is the lowest byte, so 0x123456 has red 0x56 and blue 0x12. Hue maps 360 degrees onto 255:
// magenta gives 300 / 360 * 255 = 212.5. Packing adds unmasked components, so red 300 (0x12C)
// leaves 0x2C in red and 1 in green. Merging 0x0000FF with 0xFF0000 at 0.25 gives red 191.25,
// rounded to 0xBF, and blue 63.75, rounded to 0x40.
TEST_F(ColourBuiltins, ChannelsHsvPackingAndMerging) {
    const Case cases[] = {
        {"colour_get_red", {0x123456}, 0x56},
        {"color_get_green", {0x123456}, 0x34},
        {"colour_get_blue", {0x123456}, 0x12},
        {"colour_get_blue", {-1}, 255},                 // bits of the int32 argument
        {"colour_get_hue", {0xFF0000}, 170},            // pure blue: 240 degrees
        {"colour_get_hue", {0x0000FF}, 0},              // pure red
        {"colour_get_hue", {0x00FF00}, 85},             // pure green: 120 degrees
        {"colour_get_hue", {0x808080}, 0},
        {"colour_get_saturation", {0x808080}, 0},
        {"colour_get_value", {0x808080}, 128},
        {"colour_get_hue", {0xFF00FF}, 212.5},          // magenta: 300 degrees, fractional
        {"colour_get_saturation", {0x80FF00}, 255},
        {"make_colour_hsv", {0, 0, 128}, 0x808080},
        {"make_colour_hsv", {255, 255, 255}, 0x0000FF}, // hue 255 is 360, which is 0
        {"make_colour_hsv", {170, 255, 255}, 0xFF0000},
        {"make_color_hsv", {-10, 300, 255}, 0x0000FF},  // components clamped to 0..255
        {"make_colour_rgb", {300, 0, 0}, 300},          // red spills into green
        {"make_colour_rgb", {1, 2, 3}, 0x030201},
        {"make_colour_rgb", {0, 0, -1}, -65536},
        {"merge_colour", {0, 0xFFFFFF, 0.5}, 0x808080}, // 127.5 rounds to the even 128
        {"merge_colour", {0x0000FF, 0xFF0000, 0.25}, 0x4000BF},
        {"merge_colour", {0, 0xFFFFFF, 2}, 0xFEFEFE},   // 510 modulo 256
        {"merge_color", {0x102030, 0x102030, -1}, 0x102030},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.builtin) + " " + std::to_string(c.arguments[0]));
        EXPECT_DOUBLE_EQ(Real(c.builtin, c.arguments), c.expected);
    }
    // Out-of-range components and amounts are accepted quietly: none of the calls above may report
    // a script error.
    EXPECT_TRUE(CollectedReports().empty());
}

TEST_F(ColourBuiltins, HsvRoundTripsEveryPrimaryAndSecondary) {
    // The six hues lie 60 degrees apart, one for each sector of the conversion; white and black
    // add the cases with no saturation, where hue carries nothing.
    for (uint32_t colour : {0x0000FFu, 0x00FF00u, 0xFF0000u, 0x00FFFFu, 0xFFFF00u, 0xFF00FFu, 0xFFFFFFu, 0u}) {
        ColourHSV hsv;
        Colour_RGBToHSV(hsv, colour);
        EXPECT_EQ(ColourHSV_ToRGB(hsv), colour) << std::hex << colour;
    }
    // Each component keeps its low byte: 0x1FF gives red 0xFF, 0x100 gives green 0 and 0x2AB gives
    // blue 0xAB.
    EXPECT_EQ(Colour_MakeRGB(0x1FF, 0x100, 0x2AB), 0xAB00FFu);  // masked, unlike make_colour_rgb
    ColourRGB rgb;
    ColourRGB_Set(rgb, 1, 2, 3);
    EXPECT_EQ(ColourRGB_ToInt(rgb), 0x030201u);
}

// Clamping comes before scaling and the fraction is dropped: 0.5 * 255 = 127.5 is stored as 127,
// and 1.7 counts as 1.
TEST_F(ColourBuiltins, AlphaIsStoredAsATruncatedClampedByte) {
    struct AlphaCase { double alpha; uint32_t byte; };
    for (const AlphaCase& c : {AlphaCase{0.5, 127}, AlphaCase{1.7, 255}, AlphaCase{-3, 0}, AlphaCase{1, 255}}) {
        Real("draw_set_alpha", {c.alpha});
        EXPECT_EQ(Draw_GetAlphaByte(), c.byte) << c.alpha;
        // The getter divides the stored byte, so a script that sets 0.5 reads back 127 / 255,
        // about 0.498.
        EXPECT_FLOAT_EQ(float(Real("draw_get_alpha", {})), float(c.byte) / 255.0f);
        EXPECT_EQ(Draw_GetColour() >> 24, c.byte) << "the colour word carries the alpha";
    }
    Real("draw_set_alpha", {0.5});
    Real("draw_set_colour", {double(0x7F123456)});
    EXPECT_EQ(Draw_GetColour(), 0x7F123456u);
    EXPECT_EQ(Real("draw_get_colour", {}), double(0x123456)) << "the built-in gives the low 24 bits";
}

// Values are rounded down to a multiple of four and held within 4 to 64: 30 becomes 28, 2 becomes
// 4 and 100 becomes 64.
TEST_F(ColourBuiltins, CirclePrecisionIsAMultipleOfFourFromFourToSixtyFour) {
    const std::pair<double, double> cases[] = {{2, 4}, {30, 28}, {64, 64}, {100, 64}, {24, 24}, {-5, 4}};
    for (const auto& [given, stored] : cases) {
        Real("draw_set_circle_precision", {given});
        EXPECT_EQ(Real("draw_get_circle_precision", {}), stored) << given;
    }
    Draw_SetCirclePrecision(8);
    // Entry i stands for the angle 2 * pi * i / 8, so entry 2 is a quarter turn. The cosine there
    // is almost 0, where a float comparison allows very little, so the expected value is worked
    // out in float from the same rounded pi.
    EXPECT_FLOAT_EQ(Draw_CosTable()[2], std::cos(4 * 3.1415927f / 8));
    EXPECT_NEAR(Draw_SinTable()[2], 1.0f, 1e-6f) << "the sine grows with y: a quarter turn is straight down";
    Draw_SetCirclePrecision(24);
}

TEST_F(ColourBuiltins, QuadCornerColoursMarkCornersOnlyWithCornerIds) {
    const uint32_t* plain = Draw_QuadCornerColours(0xFFFFFF, 1.0f);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(plain[i], 0xFFFFFFFFu);
    Real("shader_enable_corner_id", {1});
    const uint32_t* ids = Draw_QuadCornerColours(0xFFFFFF, 1.0f);
    // Corner i puts its low bit in bit 0 (red's lowest) and its high bit in bit 16 (blue's
    // lowest): corner 2 has bit 16 set and bit 0 clear.
    const uint32_t expectedWhite[4] = {0xFFFEFFFEu, 0xFFFEFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ids[i], expectedWhite[i]) << i;
    // The white cache follows the alpha; other colours get the same corner bits.
    const uint32_t* half = Draw_QuadCornerColours(0xFFFFFF, 0.5f);
    EXPECT_EQ(half[3], 0x7FFFFFFFu);
    EXPECT_EQ(half[0], 0x7FFEFFFEu);
    const uint32_t* red = Draw_QuadCornerColours(0x0000FF, 2.0f);
    // The id replaces the colour's own bits: red drops to 0xFE at corners 0 and 2, and blue
    // becomes 1 at corners 2 and 3 although the colour has none. Alpha 2 is clamped to 0xFF.
    const uint32_t expectedRed[4] = {0xFF0000FEu, 0xFF0000FFu, 0xFF0100FEu, 0xFF0100FFu};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(red[i], expectedRed[i]) << i;
    Real("shader_enable_corner_id", {0});
    EXPECT_EQ(Draw_QuadCornerColours(0x0000FF, -1.0f)[1], 0x000000FFu);
}

TEST_F(ColourBuiltins, TheQuadColourWordIsWhatEveryCornerHolds) {
    // In turn, since white keeps its last result: white within 0.0001 of the kept alpha keeps
    // its word (255 for 0.99995, which truncates to 254), further off it is made anew.
    struct Case { uint32_t colour; float alpha; uint32_t word; };
    // The order of the rows matters. 0.99995 keeps 255 only because 1.0 came just before it among
    // the whites. Other colours are worked out afresh: the top byte of 0x1000FF00 gives way to the
    // alpha, and a NaN alpha counts as 0.
    const Case cases[] = {
        {0xFFFFFF, 1.0f, 0xFFFFFFFFu},   {0xFFFFFF, 0.99995f, 0xFFFFFFFFu}, {0xFFFFFF, 0.5f, 0x7FFFFFFFu},
        {0xFFFFFF, 0.50005f, 0x7FFFFFFFu}, {0xFFFFFF, -1.0f, 0x00FFFFFFu}, {0x0000FF, 0.5f, 0x7F0000FFu},
        {0x1000FF00, 2.0f, 0xFF00FF00u},  {0x123456, std::nanf(""), 0x00123456u}, {0xFFFFFF, 1.0f, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.colour << " alpha " << c.alpha);
        uint32_t word = 0;
        ASSERT_TRUE(Draw_QuadColourWord(c.colour, c.alpha, &word));
        EXPECT_EQ(word, c.word);
        const uint32_t* corners = Draw_QuadCornerColours(c.colour, c.alpha);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(corners[i], word) << i;
    }
    Draw_SetCornerIds(true);
    uint32_t word = 0;
    // With corner ids on, no single word can stand for the quad, so the caller is told false and
    // has to use the four corner colours.
    EXPECT_FALSE(Draw_QuadColourWord(0xFFFFFF, 1.0f, &word)) << "the corners differ";
    EXPECT_FALSE(Draw_QuadColourWord(0x0000FF, 1.0f, &word));
    Draw_SetCornerIds(false);
}

TEST_F(ColourBuiltins, ResetRestoresTheResetColourAndFullAlpha) {
    // Colour and alpha are both moved away from their reset values, so a reset that missed either
    // one would show.
    Draw_SetResetColour(0xFF00FF00u);
    Draw_SetAlpha(0.2f);
    Draw_SetColour(0x123456);
    Draw_ResetState();
    EXPECT_EQ(Draw_GetColour(), 0xFF00FF00u);
    EXPECT_EQ(Draw_GetAlphaByte(), 255u);
}

}  // namespace
