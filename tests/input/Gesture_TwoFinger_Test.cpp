// Pinches and rotations of two fingers (the mouse as device 0 and a touch pointer as device 1),
// 20 ms per step on a fake clock at 96 pixels per inch. Expected scales are ratios of the finger
// distances; expected angles come from atan2 of the finger positions, measured as the maps measure
// them (from the downward axis, 0 to 360 degrees).
#include <cmath>

#include <gtest/gtest.h>

#include "tests/input/Gesture_TestSupport.h"

namespace {

using KindList = std::vector<int32_t>;

constexpr int32_t FINGER = 5;  // the touch pointer's id

// The angle the maps use for the line from (x1, y1) to (x2, y2), in degrees.
double LineAngle(double x1, double y1, double x2, double y2) {
    const double a = std::atan2(x2 - x1, y2 - y1) * 180.0 / 3.141592653589793;
    return a < 0 ? a + 360 : a;
}

class TwoFingerGestures : public GestureFixture {
protected:
    std::vector<RecordedGesture> TwoFinger(const std::vector<RecordedGesture>& events) {
        return Only(events, {GESTURE_PINCH_START, GESTURE_PINCH_IN, GESTURE_PINCH_OUT, GESTURE_PINCH_END,
                             GESTURE_ROTATE_START, GESTURE_ROTATING, GESTURE_ROTATE_END});
    }
};

TEST_F(TwoFingerGestures, APinchRaisesStartInOutAndEndWithItsScales) {
    Instances() = {{3, 1180, 2190, 1200, 2210, {GESTURE_PINCH_OUT}}, {4, 1180, 2190, 1200, 2210, {GESTURE_TAP}}};
    MouseDown(100, 200);
    TouchDown(FINGER, 300, 200);
    EXPECT_TRUE(TwoFinger(Step()).empty());
    TouchMove(FINGER, 280, 200);  // towards the other finger, 0.21 inch from where it went down
    EXPECT_TRUE(TwoFinger(Step()).empty());  // detected at the end of this step
    std::vector<RecordedGesture> start = TwoFinger(Step());
    ASSERT_EQ(Kinds(start), KindList{GESTURE_PINCH_START});
    EXPECT_EQ(start[0].mapSize, 23);
    EXPECT_EQ(start[0]["relativescale"], 1);
    EXPECT_EQ(start[0]["absolutescale"], 1);
    EXPECT_EQ(start[0]["touch1"], 0);
    EXPECT_EQ(start[0]["touch2"], 1);
    EXPECT_EQ(start[0]["rawposX1"], 100);
    EXPECT_EQ(start[0]["rawposX2"], 280);
    EXPECT_EQ(start[0]["posX2"], 1280);
    EXPECT_EQ(start[0]["rawmidpointX"], 190);
    EXPECT_EQ(start[0]["rawmidpointY"], 200);
    EXPECT_EQ(start[0]["midpointX"], 1190);
    EXPECT_EQ(start[0].targets, std::vector<int32_t>{3});  // collected at the midpoint, once

    TouchMove(FINGER, 260, 200);
    std::vector<RecordedGesture> in = TwoFinger(Step());
    ASSERT_EQ(Kinds(in), KindList{GESTURE_PINCH_IN});
    EXPECT_NEAR(in[0]["relativescale"], 160.0 / 180.0, 1e-6);
    EXPECT_NEAR(in[0]["absolutescale"], 160.0 / 180.0, 1e-6);
    EXPECT_EQ(in[0]["rawmidpointX"], 190);  // the midpoint stays where the pinch started
    EXPECT_EQ(in[0]["gesture"], start[0]["gesture"]);

    TouchMove(FINGER, 300, 200);
    std::vector<RecordedGesture> out = TwoFinger(Step());
    ASSERT_EQ(Kinds(out), KindList{GESTURE_PINCH_OUT});
    EXPECT_NEAR(out[0]["relativescale"], 200.0 / 160.0, 1e-6);
    EXPECT_NEAR(out[0]["absolutescale"], 200.0 / 180.0, 1e-6);

    EXPECT_TRUE(TwoFinger(Step()).empty());  // neither finger moved
    TouchUp(FINGER, 300, 200);
    std::vector<RecordedGesture> end = TwoFinger(Step());
    ASSERT_EQ(Kinds(end), KindList{GESTURE_PINCH_END});
    EXPECT_EQ(end[0]["relativescale"], 1);
    EXPECT_EQ(end[0]["absolutescale"], 1);
    MouseUp(100, 200);
    StepFor(200000);
    EXPECT_EQ(Gesture_RecogniserCount(), 0);
    EXPECT_EQ(Gesture_TrackCount(), 0);
}

TEST_F(TwoFingerGestures, FingersMovingSidewaysOrNotFarEnoughStartNoPinch) {
    MouseDown(100, 200);
    TouchDown(FINGER, 300, 200);
    Step();
    TouchMove(FINGER, 305, 200);  // 0.05 inch: less than the pinch distance
    Step();
    TouchMove(FINGER, 300, 230);  // 0.31 inch, but at right angles to the other finger
    std::vector<RecordedGesture> all = StepFor(100000);
    EXPECT_TRUE(Only(all, {GESTURE_PINCH_START}).empty());
    // A larger pinch distance keeps a movement that would start one from doing so.
    Gesture_Settings().pinchDistance = 0.5f;
    TouchMove(FINGER, 280, 200);
    all = StepFor(100000);
    EXPECT_TRUE(Only(all, {GESTURE_PINCH_START}).empty());
    TouchMove(FINGER, 240, 200);  // 0.625 inch from where it went down
    all = StepFor(100000);
    EXPECT_EQ(Only(all, {GESTURE_PINCH_START}).size(), 1u);
}

TEST_F(TwoFingerGestures, TurningTheFingersRaisesARotationWithItsAngles) {
    const int32_t ax = 200, ay = 200;
    MouseDown(ax, ay);
    TouchDown(FINGER, ax + 100, ay);
    Step();
    // The second finger circles the first by 2 degrees a step.
    int32_t x = ax + 100, y = ay;
    auto turnTo = [&](double degrees) {
        x = ax + int32_t(std::lround(100 * std::cos(degrees * 3.141592653589793 / 180)));
        y = ay + int32_t(std::lround(100 * std::sin(degrees * 3.141592653589793 / 180)));
        TouchMove(FINGER, x, y);
    };
    double turned = 0;
    std::vector<RecordedGesture> start;
    while (start.empty() && turned < 40) {
        turned += 2;
        turnTo(turned);
        start = Only(Step(), {GESTURE_ROTATE_START});
    }
    ASSERT_EQ(start.size(), 1u);
    // The history must cover the rotate time (0.16 s) and have turned more than 5 degrees: the
    // tracks began at 20 ms, so detection comes at 180 ms and the start one step later.
    EXPECT_EQ(m_now, 200000);
    EXPECT_EQ(start[0].mapSize, 23);
    EXPECT_EQ(start[0]["relativeangle"], 0);
    EXPECT_EQ(start[0]["absoluteangle"], 0);
    EXPECT_EQ(start[0]["rawpivotX"], (ax + x) / 2.0);
    const double startAngle = LineAngle(ax, ay, x, y);

    double previous = startAngle;
    for (int i = 0; i < 3; ++i) {
        turned += 2;
        turnTo(turned);
        std::vector<RecordedGesture> rotating = Only(Step(), {GESTURE_ROTATING, GESTURE_ROTATE_START});
        ASSERT_EQ(Kinds(rotating), KindList{GESTURE_ROTATING});
        const double now = LineAngle(ax, ay, x, y);
        EXPECT_NEAR(rotating[0]["relativeangle"], now - previous, 1e-3);
        EXPECT_NEAR(rotating[0]["absoluteangle"], now - startAngle, 1e-3);
        EXPECT_EQ(rotating[0]["rawpivotX"], start[0]["rawpivotX"]);
        previous = now;
    }
    TouchUp(FINGER, x, y);
    std::vector<RecordedGesture> end = TwoFinger(Step());
    ASSERT_EQ(Kinds(end), KindList{GESTURE_ROTATE_END});
    EXPECT_EQ(end[0]["relativeangle"], 0);
    EXPECT_NEAR(end[0]["absoluteangle"], previous - startAngle, 1e-3);
    // Circling is not pinching.
    EXPECT_TRUE(Only(Recorded(), {GESTURE_PINCH_START}).empty());
}

TEST_F(TwoFingerGestures, ALargerRotateAngleNeedsMoreTurning) {
    Gesture_Settings().rotateAngle = 30;
    MouseDown(200, 200);
    TouchDown(FINGER, 300, 200);
    Step();
    std::vector<RecordedGesture> all;
    for (int step = 1; step <= 10; ++step) {  // 20 degrees over the 0.16 s window
        const double r = step * 2 * 3.141592653589793 / 180;
        TouchMove(FINGER, 200 + int32_t(std::lround(100 * std::cos(r))), 200 + int32_t(std::lround(100 * std::sin(r))));
        for (RecordedGesture& g : Step()) all.push_back(g);
    }
    EXPECT_TRUE(Only(all, {GESTURE_ROTATE_START}).empty());
}

}  // namespace
