// One-finger gestures from presses sent through the window layer, 20 ms per step on a fake clock,
// at the display's 96 pixels per inch: taps and tap counts, double taps, drags with their fields,
// flicks either side of the speed threshold, and the targets each event goes to.
#include <gtest/gtest.h>

#include "tests/input/Gesture_TestSupport.h"

namespace {

using KindList = std::vector<int32_t>;

class SingleFingerGestures : public GestureFixture {
protected:
    // Drags right by 30 pixels in a step, then `last` pixels in the next, and lets go.
    std::vector<RecordedGesture> DragAndRelease(int32_t last) {
        MouseDown(100, 100);
        Step();
        MouseMove(130, 100);
        Step();
        MouseMove(130 + last, 100);
        Step();
        MouseUp(130 + last, 100);
        return Step();
    }
};

TEST_F(SingleFingerGestures, AQuickClickIsOneTapInTheStepOfTheRelease) {
    Instances() = {{7, 1090, 2090, 1110, 2110, {GESTURE_TAP}}, {8, 1090, 2090, 1110, 2110, {GESTURE_DRAG_START}}};
    MouseDown(100, 100);
    EXPECT_TRUE(Step().empty());  // an undecided press
    MouseUp(100, 100);
    const std::vector<RecordedGesture> tap = Step();
    ASSERT_EQ(Kinds(tap), KindList{GESTURE_TAP});
    EXPECT_EQ(tap[0].targets, std::vector<int32_t>{7});  // only what has the tap event
    EXPECT_EQ(tap[0].mapSize, 21);                        // the 20 entries and the tap count
    EXPECT_EQ(tap[0]["tapcount"], 1);
    EXPECT_EQ(tap[0]["touch"], 0);
    EXPECT_EQ(tap[0]["rawposX"], 100);
    EXPECT_EQ(tap[0]["rawposY"], 100);
    EXPECT_EQ(tap[0]["posX"], 1100);
    EXPECT_EQ(tap[0]["posY"], 2100);
    EXPECT_EQ(tap[0]["guiposX"], 100);
    EXPECT_EQ(tap[0]["rawstartposX"], 100);
    EXPECT_EQ(tap[0]["viewstartposY"], 2100);
    EXPECT_EQ(tap[0]["rawdiffX"], 0);
    // Nothing more once the double tap time has passed, and the recogniser is gone.
    EXPECT_TRUE(StepFor(200000).empty());
    EXPECT_EQ(Gesture_RecogniserCount(), 0);
}

TEST_F(SingleFingerGestures, QuickClicksCountTapsAndTheSecondIsADoubleTap) {
    std::vector<RecordedGesture> all;
    for (int click = 0; click < 3; ++click) {
        MouseDown(100, 100);
        for (RecordedGesture& g : Step()) all.push_back(g);
        MouseUp(100, 100);
        for (RecordedGesture& g : Step()) all.push_back(g);
    }
    for (RecordedGesture& g : StepFor(200000)) all.push_back(g);
    ASSERT_EQ(Kinds(all), (KindList{GESTURE_TAP, GESTURE_TAP, GESTURE_DOUBLE_TAP, GESTURE_TAP}));
    EXPECT_EQ(all[0]["tapcount"], 1);
    EXPECT_EQ(all[1]["tapcount"], 2);
    EXPECT_EQ(all[3]["tapcount"], 3);
    EXPECT_EQ(all[0]["gesture"], all[1]["gesture"]);  // one Tap counted them all
    EXPECT_NE(all[2]["gesture"], all[1]["gesture"]);
}

TEST_F(SingleFingerGestures, WithTapCountingOffASecondPressReplacesTheTap) {
    Gesture_Settings().tapCounting = false;
    // One click: the tap waits for the first step more than 0.1 s after the release.
    MouseDown(100, 100);
    Step();
    MouseUp(100, 100);
    const int64_t released = m_now + STEP_US;
    std::vector<int64_t> tapTimes;
    for (int i = 0; i < 10; ++i)
        if (!Step().empty()) tapTimes.push_back(m_now);
    ASSERT_EQ(tapTimes.size(), 1u);
    EXPECT_EQ(tapTimes[0], released + 120000);  // 100 ms is not yet more than the double tap time
    // Two quick clicks: one double tap on the second release, no tap.
    MouseDown(200, 200);
    Step();
    MouseUp(200, 200);
    Step();
    MouseDown(200, 200);
    EXPECT_TRUE(Step().empty());
    MouseUp(200, 200);
    EXPECT_EQ(Kinds(Step()), KindList{GESTURE_DOUBLE_TAP});
    EXPECT_TRUE(StepFor(200000).empty());
}

TEST_F(SingleFingerGestures, ADragRaisesStartMovesAndEndWithTheirFields) {
    MouseDown(100, 100);
    Step();
    MouseMove(130, 100);  // 30 pixels between two updates: more than 0.1 inch
    const std::vector<RecordedGesture> start = Step();
    ASSERT_EQ(Kinds(start), KindList{GESTURE_DRAG_START});
    EXPECT_EQ(start[0]["rawposX"], 100);  // the start position, taken as position and previous
    EXPECT_EQ(start[0]["rawdiffX"], 0);
    EXPECT_EQ(start[0]["diffX"], 0);
    MouseMove(160, 110);
    const std::vector<RecordedGesture> moved = Step();
    ASSERT_EQ(Kinds(moved), KindList{GESTURE_DRAGGING});
    EXPECT_EQ(moved[0]["rawposX"], 160);
    EXPECT_EQ(moved[0]["rawposY"], 110);
    EXPECT_EQ(moved[0]["rawdiffX"], 30);
    EXPECT_EQ(moved[0]["rawdiffY"], 10);
    EXPECT_EQ(moved[0]["diffX"], 30);
    EXPECT_EQ(moved[0]["posX"], 1160);
    EXPECT_EQ(moved[0]["rawstartposX"], 100);
    EXPECT_EQ(moved[0]["gesture"], start[0]["gesture"]);
    EXPECT_TRUE(Step().empty());  // held still: no dragging event
    MouseUp(160, 110);
    const std::vector<RecordedGesture> end = Step();
    ASSERT_EQ(Kinds(end), KindList{GESTURE_DRAG_END});
    EXPECT_EQ(end[0]["isflick"], 0);
    EXPECT_EQ(end[0]["rawposX"], 160);
    EXPECT_EQ(end[0].mapSize, 21);
}

TEST_F(SingleFingerGestures, HoldingStillPastTheDragTimeStartsADragNotATap) {
    MouseDown(100, 100);
    std::vector<RecordedGesture> held;
    for (int i = 0; i < 12 && held.empty(); ++i) held = Step();
    ASSERT_EQ(Kinds(held), KindList{GESTURE_DRAG_START});
    // Made at the first step (20 ms); 160 ms later is not yet more than the drag time.
    EXPECT_EQ(m_now, 200000);
    for (const char* diff : {"diffX", "diffY", "rawdiffX", "rawdiffY", "guidiffX", "guidiffY"})
        EXPECT_EQ(held[0][diff], 0) << diff;
    MouseUp(100, 100);
    const std::vector<RecordedGesture> end = Step();
    ASSERT_EQ(Kinds(end), KindList{GESTURE_DRAG_END});
    EXPECT_EQ(end[0]["isflick"], 0);
}

TEST_F(SingleFingerGestures, AFlickNeedsAReleaseFasterThanTheFlickSpeed) {
    // 2 inches per second is 192 pixels per second, 3.84 pixels in one 20 ms step.
    Instances() = {{1, 1090, 2090, 1110, 2110, {GESTURE_DRAG_START, GESTURE_DRAG_END, GESTURE_FLICK}},
                   {2, 1130, 2090, 1140, 2110, {GESTURE_FLICK}},
                   {3, 1130, 2090, 1140, 2110, {GESTURE_DRAG_END}}};
    const std::vector<RecordedGesture> fast = DragAndRelease(4);  // 200 pixels a second
    ASSERT_EQ(Kinds(fast), (KindList{GESTURE_DRAG_END, GESTURE_FLICK}));
    EXPECT_EQ(fast[0]["isflick"], 1);
    // Drag end goes to what the drag started on; the flick also to what has it under the release.
    EXPECT_EQ(fast[0].targets, std::vector<int32_t>{1});
    EXPECT_EQ(fast[1].targets, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(fast[1]["rawposX"], 134);
    EXPECT_EQ(fast[1]["rawdiffX"], 4);

    const std::vector<RecordedGesture> slow = DragAndRelease(3);  // 150 pixels a second
    ASSERT_EQ(Kinds(slow), KindList{GESTURE_DRAG_END});
    EXPECT_EQ(slow[0]["isflick"], 0);

    // A higher flick speed takes effect at once, for drags already running too.
    Gesture_Settings().flickSpeed = 2.5f;
    const std::vector<RecordedGesture> raised = DragAndRelease(4);
    ASSERT_EQ(Kinds(raised), KindList{GESTURE_DRAG_END});
    EXPECT_EQ(raised[0]["isflick"], 0);
}

TEST_F(SingleFingerGestures, TouchPointersAreFingersOfTheirOwn) {
    MouseDown(100, 100);
    TouchDown(42, 300, 300);  // device 0 is held by the mouse, so the touch is device 1
    Step();
    MouseUp(100, 100);
    TouchUp(42, 300, 300);
    const std::vector<RecordedGesture> taps = Step();
    ASSERT_EQ(Kinds(taps), (KindList{GESTURE_TAP, GESTURE_TAP}));
    EXPECT_EQ(taps[0]["touch"], 0);
    EXPECT_EQ(taps[1]["touch"], 1);
    EXPECT_EQ(taps[1]["rawposX"], 300);
}

}  // namespace
