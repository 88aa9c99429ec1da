/*
 * Checks what the gamepad built-ins answer for pads, settings and options, calling them by their
 * script names. One test fetches handlers from the function table and runs them directly; the
 * others go through the fixture's call helpers. Settings are written with a setter and read back
 * with its getter, while the vibration test looks at the pad's own motor values. Refused calls are
 * judged by what they leave behind: the answer, the unchanged setting and the debug text or
 * console.
 */
#include <gtest/gtest.h>

#include "tests/input/Gamepad_TestSupport.h"

using GamepadBuiltins = GamepadFixture;

TEST_F(GamepadBuiltins, APadOutOfRangeAnswersTheStartingResultAndReportsNothing) {
    const struct {
        const char* name;
        std::vector<RValue> args;
        const char* expected;  // "0", a text, or "undefined"
    } cases[] = {
        {"gamepad_is_connected", {R(12)}, "0"},
        {"gamepad_get_description", {R(-1)}, ""},
        {"gamepad_get_button_threshold", {R(40)}, "0"},
        {"gamepad_set_axis_deadzone", {R(40), R(5)}, "0"},
        {"gamepad_button_check", {R(99), R(gp_face1)}, "0"},
        {"gamepad_axis_value", {R(99), R(gp_axislh)}, "0"},
        {"gamepad_hat_value", {R(99), R(0)}, "0"},
        {"gamepad_get_mapping", {R(99)}, "device index out of range"},
        {"gamepad_get_guid", {R(99)}, "device index out of range"},
        {"gamepad_get_option", {R(99), S("x")}, "undefined"},
    };
    for (const auto& c : cases) {
        // The row is looked up and its handler run without the usual call helper, so the result
        // seen is exactly what the handler left in it.
        int32_t id = -1;
        ASSERT_TRUE(Function_FindId(c.name, &id));
        BuiltinHandler handler = nullptr;
        Function_GetRow(id, nullptr, &handler, nullptr);
        // The handler takes a writable argument array, so the constant case table is copied.
        std::vector<RValue> args = c.args;
        HeldValue result;
        handler(&result.value, nullptr, nullptr, int32_t(args.size()), args.data());
        // Brings the three possible kinds to one text form. A number 0 reads as 0 and an empty
        // string as nothing, so the two cannot be mistaken for each other.
        std::string got = RValue_Kind(&result.value) == VALUE_STRING      ? TextOf(result.value)
                          : RValue_Kind(&result.value) == VALUE_UNDEFINED ? "undefined"
                                                                          : std::to_string(int(result.value.val));
        EXPECT_EQ(got, c.expected) << c.name;
    }
    // A pad out of range stays silent even for the option call, unlike pad 2 in the options test
    // below, which gets a message.
    EXPECT_EQ(DebugText().find("option"), std::string::npos) << DebugText();
    EXPECT_EQ(Console(), "");
}

TEST_F(GamepadBuiltins, ThresholdAndDeadZoneOutsideZeroToOneAreScriptErrorsThatChangeNothing) {
    // Both ends of the range are accepted, and the refused values lie just outside it. NAN has its
    // own row because it compares false with everything, so a test for below 0 or above 1 alone
    // would let it through.
    const struct {
        const char* set;
        const char* get;
        double value;
        bool accepted;
    } cases[] = {
        {"gamepad_set_axis_deadzone", "gamepad_get_axis_deadzone", 1.0, true},
        {"gamepad_set_axis_deadzone", "gamepad_get_axis_deadzone", 0.0, true},
        {"gamepad_set_axis_deadzone", "gamepad_get_axis_deadzone", 1.0001, false},
        {"gamepad_set_axis_deadzone", "gamepad_get_axis_deadzone", -0.0001, false},
        {"gamepad_set_button_threshold", "gamepad_get_button_threshold", 0.75, true},
        {"gamepad_set_button_threshold", "gamepad_get_button_threshold", 2.0, false},
        {"gamepad_set_button_threshold", "gamepad_get_button_threshold", NAN, false},
    };
    for (const auto& c : cases) {
        // Every case starts from 0.5, a value no row uses, so a refused setter must still read 0.5
        // and an accepted one must have changed it.
        Call(c.set, {R(0), R(0.5)});
        if (c.accepted) {
            Call(c.set, {R(0), R(c.value)});
            EXPECT_FLOAT_EQ(float(Num(c.get, {R(0)})), float(c.value)) << c.set << " " << c.value;
        } else {
            CallSuppressed(c.set, {R(0), R(c.value)});
            EXPECT_EQ(Num(c.get, {R(0)}), 0.5) << c.set << " " << c.value;
        }
    }
}

TEST_F(GamepadBuiltins, OptionsDoNotExistHereAndSayWhich) {
    RValue set = Call("gamepad_set_option", {R(2), S("rumble"), R(1)});
    EXPECT_EQ(RValue_Kind(&set), VALUE_BOOL);
    EXPECT_EQ(set.val, 0.0);
    // The option name given as a number appears as an empty name in the message.
    RValue get = Call("gamepad_get_option", {R(2), R(7)});
    EXPECT_EQ(RValue_Kind(&get), VALUE_UNDEFINED);
    const std::string debug = DebugText();
    EXPECT_NE(debug.find("Failed to set option 'rumble' for gamepad 2.\n"), std::string::npos) << debug;
    EXPECT_NE(debug.find("Could not get option '' for gamepad 2.\n"), std::string::npos) << debug;
}

TEST_F(GamepadBuiltins, VibrationIsClampedAndColourDoesNothing) {
    // The left motor keeps 0.5, which is in range, and the right one is cut from 3 to 1.
    Call("gamepad_set_vibration", {R(0), R(0.5), R(3)});
    EXPECT_EQ(Gamepad_Get(0)->leftMotor, 0.5f);
    EXPECT_EQ(Gamepad_Get(0)->rightMotor, 1.0f);
    EXPECT_EQ(Num("gamepad_set_colour", {R(0), R(0xFF00FF)}), 0);
    EXPECT_EQ(Num("gamepad_set_color", {R(0), R(0xFF00FF)}), 0);
}
