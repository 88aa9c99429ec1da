// The gesture settings' built-ins: start values, seconds to whole microseconds and back, the tap
// counting truth value, wrong argument types, and settings changing what the recognisers do,
// those already running included.
#include <gtest/gtest.h>

#include "tests/input/Gesture_TestSupport.h"
#include "tests/runtime/ErrorCapture.h"

namespace {

using KindList = std::vector<int32_t>;

class GestureBuiltins : public GestureFixture {};

TEST_F(GestureBuiltins, GettersStartAtTheDefaultsAndSettersStoreWhatTheyAreGiven) {
    const struct {
        const char *setter, *getter;
        double start, value, stored;
    } cases[] = {
        {"gesture_drag_time", "gesture_get_drag_time", 0.16, 0.0000015, 0.000001},  // whole microseconds
        {"gesture_drag_distance", "gesture_get_drag_distance", double(0.1f), 0.25, 0.25},
        {"gesture_flick_speed", "gesture_get_flick_speed", 2, 3.5, 3.5},
        {"gesture_double_tap_time", "gesture_get_double_tap_time", 0.1, -0.25, -0.25},  // no range check
        {"gesture_double_tap_distance", "gesture_get_double_tap_distance", double(0.1f), 0.5, 0.5},
        {"gesture_pinch_distance", "gesture_get_pinch_distance", double(0.1f), 1.5, 1.5},
        {"gesture_pinch_angle_towards", "gesture_get_pinch_angle_towards", 45, 30, 30},
        {"gesture_pinch_angle_away", "gesture_get_pinch_angle_away", 45, 60, 60},
        {"gesture_rotate_time", "gesture_get_rotate_time", 0.16, 0.3333339, 0.333333},
        {"gesture_rotate_angle", "gesture_get_rotate_angle", 5, 12.5, 12.5},
        {"gesture_tap_count", "gesture_get_tap_count", 1, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(Num(c.getter), c.start) << c.getter;
        const RValue set = Call(c.setter, {RValue_MakeReal(c.value)});
        EXPECT_EQ(RValue_Kind(&set), VALUE_UNDEFINED) << c.setter;  // setters answer nothing
        EXPECT_DOUBLE_EQ(Num(c.getter), c.stored) << c.getter;
    }
    // Any value that reads as true turns tap counting back on.
    Call("gesture_tap_count", {RValue_MakeReal(0.6)});
    EXPECT_EQ(Num("gesture_get_tap_count"), 1);
    Call("gesture_tap_count", {RValue_MakeBool(false)});
    EXPECT_EQ(Num("gesture_get_tap_count"), 0);
}

TEST_F(GestureBuiltins, AnArgumentOfTheWrongTypeIsReported) {
    const std::string report = ReportedBy([&] { Call("gesture_flick_speed", {S("fast")}); });
    EXPECT_NE(report.find("incorrect type"), std::string::npos) << report;
    EXPECT_EQ(Num("gesture_get_flick_speed"), 2);
}

TEST_F(GestureBuiltins, SettingsChangeWhatTheRecognisersDoAtTheirNextUpdate) {
    // A shorter drag time turns a press already held into a drag at the next step.
    MouseDown(100, 100);
    Step();
    Step();
    Call("gesture_drag_time", {RValue_MakeReal(0.01)});
    EXPECT_EQ(Kinds(Step()), KindList{GESTURE_DRAG_START});
    MouseUp(100, 100);
    Step();
    Call("gesture_drag_time", {RValue_MakeReal(0.16)});

    // A longer double tap time lets a slower second click count.
    Call("gesture_double_tap_time", {RValue_MakeReal(0.3)});
    MouseDown(200, 200);
    Step();
    MouseUp(200, 200);
    Step();
    StepFor(140000);  // past the usual 0.1 s
    MouseDown(200, 200);
    Step();
    MouseUp(200, 200);
    EXPECT_EQ(Kinds(Step()), (KindList{GESTURE_TAP, GESTURE_DOUBLE_TAP}));
    StepFor(400000);

    // A larger drag distance lets a press move further and still be a tap.
    Call("gesture_drag_distance", {RValue_MakeReal(0.5)});
    MouseDown(300, 300);
    Step();
    MouseMove(330, 300);  // 0.31 inch
    EXPECT_TRUE(Step().empty());
    MouseUp(330, 300);
    EXPECT_EQ(Kinds(Step()), KindList{GESTURE_TAP});
}

}  // namespace
