/*
 * Checks single pad records without a device: reads of buttons and axes, the tables that turn
 * constants into raw indices, hat angles, resizing and motor speeds. Records are built by hand,
 * current and previous values included, so that each read depends on the numbers in its row alone.
 * Presses and releases come from comparing the current values with the previous ones, which is why
 * the helper takes both.
 */
#include <gtest/gtest.h>

#include "tests/input/Gamepad_TestSupport.h"

namespace {

// A connected record with the given current and previous values.
CGamepad Pad(std::vector<float> buttons, std::vector<float> axes, std::vector<float> previousButtons = {}) {
    // The constructor sizes the arrays first. Previous axes are left as it made them, at rest, so
    // a row that gives an axis value describes a stick that has just moved.
    CGamepad r(int32_t(buttons.size()), int32_t(axes.size()));
    r.connected = true;
    r.buttons = buttons;
    r.axes = axes;
    // An empty argument keeps the previous buttons the constructor made, so their number still
    // matches the count passed to it.
    if (!previousButtons.empty()) r.previousButtons = previousButtons;
    return r;
}

}  // namespace

// Beyond the dead zone the rest of the range is stretched back to 0 to 1: (|raw| - zone) / (1 -
// zone), with the sign put back. With zone 0.25 and raw 0.5 this is 0.25 / 0.75, a third. A zone
// of 1.0 would divide by zero, so its rows pin the ends: 0.99 reads 0 and 1.0 reads 1.
TEST(GamepadRecord, AxisValueAppliesTheDeadZoneThenTheSign) {
    const struct {
        float deadzone, raw;
        int32_t index;
        float expected;
    } cases[] = {
        {0.25f, 0.5f, 0, 0.5f / 0.75f - 0.25f / 0.75f},  // 0.333...
        {0.25f, 0.25f, 0, 0.0f},
        {0.25f, -0.5f, 0, -(0.25f / 0.75f)},
        {0.25f, 0.1f, 0, 0.0f},
        {0.0f, 0.1f, 0, 0.1f},
        {1.0f, 0.99f, 0, 0.0f},
        {1.0f, 1.0f, 0, 1.0f},
        {1.0f, -1.0f, 0, -1.0f},
        {0.0f, 0.5f, GAMEPAD_INDEX_INVERT | 0, -0.5f},
        {0.0f, 0.5f, GAMEPAD_INDEX_OTHER | 1, 0.75f},  // button 1's value, no dead zone
        {0.0f, 0.5f, 7, 0.0f},                         // no such axis
        {0.0f, 0.5f, -1, 0.0f},
    };
    for (const auto& c : cases) {
        // One axis and two buttons, so axis index 7 lies out of range while GAMEPAD_INDEX_OTHER
        // with 1 finds the value 0.75.
        CGamepad r = Pad({0.0f, 0.75f}, {c.raw});
        r.axisDeadzone = c.deadzone;
        EXPECT_NEAR(Gamepad_AxisValue(&r, c.index), c.expected, 1e-6) << c.deadzone << " " << c.raw << " " << c.index;
    }
    CGamepad r = Pad({}, {0.5f});
    r.axisDeadzone = 0.25f;
    EXPECT_FLOAT_EQ(Gamepad_AxisValue(&r, 0), 1.0f / 3.0f);
}

TEST(GamepadRecord, ButtonReadsUseTheThresholdOnButtonsAndAxisHalves) {
    // With GAMEPAD_INDEX_OTHER a button read goes to an axis and sees one half of it as a positive
    // amount: axis -0.8 reads 0.8 on the negative half and 0 on the positive one.
    const int32_t negativeHalf = GAMEPAD_INDEX_OTHER | GAMEPAD_INDEX_NEGATIVE | 0;
    const int32_t positiveHalf = GAMEPAD_INDEX_OTHER | 0;
    const struct {
        // Pressed means down now and not before, released the reverse. Staying at 0.5 in both is
        // down without being either.
        std::vector<float> now, before;
        float axis;
        int32_t index;
        bool down, pressed, released;
        float value;
    } cases[] = {
        {{1.0f}, {0.0f}, 0, 0, true, true, false, 1.0f},
        {{0.0f}, {1.0f}, 0, 0, false, false, true, 0.0f},
        {{0.5f}, {0.5f}, 0, 0, true, false, false, 0.5f},  // at the threshold is down
        {{0.49f}, {0.0f}, 0, 0, false, false, false, 0.49f},
        {{1.0f}, {0.0f}, 0, 5, false, false, false, 0.0f},  // no such button
        {{1.0f}, {0.0f}, 0, -3, false, false, false, 0.0f},
        {{0.0f}, {0.0f}, -0.8f, negativeHalf, true, true, false, 0.8f},  // the axis rested before
        {{0.0f}, {0.0f}, -0.8f, positiveHalf, false, false, false, 0.0f},
        {{0.0f}, {0.0f}, 0.6f, positiveHalf, true, true, false, 0.6f},
        {{0.0f}, {0.0f}, 0.6f, GAMEPAD_INDEX_OTHER | 3, false, false, false, 0.0f},  // no such axis
    };
    for (const auto& c : cases) {
        CGamepad r = Pad(c.now, {c.axis}, c.before);
        EXPECT_EQ(Gamepad_ButtonDown(&r, c.index), c.down) << c.index << " " << c.now[0];
        EXPECT_EQ(Gamepad_ButtonPressed(&r, c.index), c.pressed) << c.index << " " << c.now[0];
        EXPECT_EQ(Gamepad_ButtonReleased(&r, c.index), c.released) << c.index << " " << c.now[0];
        EXPECT_FLOAT_EQ(Gamepad_ButtonValue(&r, c.index), c.value) << c.index;
    }
}

TEST(GamepadRecord, ThresholdZeroHoldsEveryExistingButtonDownAndNothingEverPressed) {
    CGamepad r(4, 2);  // not connected: all zeros
    // A value of 0 meets a threshold of 0 both now and before, so there is no change to report as
    // a press or release. Index 4 is one past the last button and stays up even so.
    r.buttonThreshold = 0.0f;
    for (int32_t b = 0; b < 4; ++b) {
        EXPECT_TRUE(Gamepad_ButtonDown(&r, b));
        EXPECT_FALSE(Gamepad_ButtonPressed(&r, b));
        EXPECT_FALSE(Gamepad_ButtonReleased(&r, b));
    }
    EXPECT_FALSE(Gamepad_ButtonDown(&r, 4));
    EXPECT_EQ(Gamepad_ButtonCount(&r), 0) << "counts are 0 while not connected";
}

// The first four slots and the later ones number their raw buttons differently, so gp_face1 is raw
// 12 on slot 0 and raw 0 on slot 4. A constant of the wrong sort, such as an axis given as a
// button, becomes 0 on the first slots and passes through unchanged on slot 4. Plain numbers pass
// through on both.
TEST(GamepadRecord, ConstantsMapToTheXInputLayoutOnSlotsZeroToThreeAndTheStandardOneElsewhere) {
    const struct {
        int32_t constant, slot0, slot4;
    } buttons[] = {
        {gp_face1, 12, 0},      {gp_face2, 13, 1},      {gp_face3, 14, 2},  {gp_face4, 15, 3},
        {gp_shoulderl, 8, 4},   {gp_shoulderr, 9, 5},   {gp_shoulderlb, 10, 6}, {gp_shoulderrb, 11, 7},
        {gp_select, 5, 8},      {gp_start, 4, 9},       {gp_stickl, 6, 10}, {gp_stickr, 7, 11},
        {gp_padu, 0, 12},       {gp_padd, 1, 13},       {gp_padl, 2, 14},   {gp_padr, 3, 15},
        {gp_axislh, 0, gp_axislh}, {12, 12, 12},
    };
    for (const auto& c : buttons) {
        EXPECT_EQ(Gamepad_ButtonIndex(0, c.constant), c.slot0) << c.constant;
        // Slots 0 and 3 are the two ends of the first range, and 4 is the first slot after it.
        EXPECT_EQ(Gamepad_ButtonIndex(3, c.constant), c.slot0) << c.constant;
        EXPECT_EQ(Gamepad_ButtonIndex(4, c.constant), c.slot4) << c.constant;
    }
    // The vertical axes carry an extra 0x8000 on slot 0 but are plain 1 and 3 on slot 4.
    const struct {
        int32_t constant, slot0, slot4;
    } axes[] = {{gp_axislh, 0, 0}, {gp_axislv, 0x8001, 1}, {gp_axisrh, 2, 2}, {gp_axisrv, 0x8003, 3},
                {gp_face1, 0, gp_face1}, {1, 1, 1}};
    for (const auto& c : axes) {
        EXPECT_EQ(Gamepad_AxisIndex(0, c.constant), c.slot0) << c.constant;
        EXPECT_EQ(Gamepad_AxisIndex(4, c.constant), c.slot4) << c.constant;
    }
}

TEST(GamepadRecord, PointOfViewValuesTurnIntoHatMasks) {
    // Angles are in hundredths of a degree, clockwise from up, and go to the nearest of eight
    // directions. The mask adds 1 for up, 2 for right, 4 for down and 8 for left, so 4500 gives 1
    // + 2 = 3. The border lies halfway, at 2250, and 35999 wraps round to up. The last three
    // values, whose low 16 bits are all set, give a centred hat.
    const struct {
        uint32_t pov;
        int32_t mask;
    } cases[] = {{0, 1},     {4500, 3},  {9000, 2},   {13500, 6}, {18000, 4}, {22500, 12}, {27000, 8},
                 {31500, 9}, {35999, 1}, {2249, 1},   {2250, 3},  {0xFFFF, 0}, {0xFFFFFFFF, 0}, {0x1FFFF, 0}};
    for (const auto& c : cases) EXPECT_EQ(DInput_HatMask(c.pov), c.mask) << c.pov;
}

TEST(GamepadRecord, ResizeKeepsWhatRemainsAndZeroesWhatIsNew) {
    CGamepad r = Pad({0.25f, 0.5f, 1.0f}, {0.1f});
    // The counts are given as buttons, axes, hats. The third button is dropped and two axes are
    // added at 0.
    Gamepad_Resize(&r, 2, 3, 1);
    EXPECT_EQ(r.buttons, (std::vector<float>{0.25f, 0.5f}));
    EXPECT_EQ(r.axes, (std::vector<float>{0.1f, 0.0f, 0.0f}));
    // The previous values must change size along with the current ones, because the two are
    // compared index by index.
    EXPECT_EQ(r.previousAxes.size(), 3u);
    EXPECT_EQ(r.hats, (std::vector<int32_t>{0}));
    // Motor speeds are held within 0 to 1.
    Gamepad_SetVibration(&r, 1.5f, -0.5f);
    EXPECT_EQ(r.leftMotor, 1.0f);
    EXPECT_EQ(r.rightMotor, 0.0f);
}
