// The debug window's pointer handling in the rig, on the game's own objects: the handle under the
// pointer (edges within 5 units, corners first, the move frame outside the content), drags that
// start only from a handle found before the press, resizing that stops at 50 units and at the GUI's
// edges, moving with the window kept inside the GUI, and wheel scrolling of the active window.
#include <cmath>
#include <string>
#include <vector>

#include "tests/game/DebugTools_Fixture.h"

// The resize listener of the drag test, which counts its calls in rig_resizes, and a content drawer
// that draws nothing.
namespace debug_tools_window_pointer_counter {
// SetUp writes 0.0 here before each test, because the listener reads the old value before adding
// 1.
QN_GLOBAL(rig_resizes);
QN_SCRIPT_FUNCTION(rigDrawNothing) {
    qn::Frame frame(__func__, self);
    return result;
}
QN_SCRIPT_FUNCTION(rigCountResize) {
    qn::Frame frame(__func__, self);
    qn::SetGlobal(global_rig_resizes, qn::Add(qn::Global(global_rig_resizes), 1.0));
    return result;
}
}  // namespace debug_tools_window_pointer_counter

// Named: the game's own sources share this target's unity batches.
namespace debug_tools_window_pointer_test {

using namespace debug_tools_fixture;
using Box = std::array<double, 4>;


// Each test moves the pointer and then steps a frame, so what it checks is the state the window's
// own events left behind. Rectangles are written left, top, right, bottom throughout.
class WindowPointer : public DebugToolsRig {
protected:
    void SetUp() override {
        DebugToolsRig::SetUp();
        StartDebugObjects();
        SetGlobal("rig_resizes", 0.0);
    }
    // A window whose content is the window less a frame of `frame` units (0: the same rectangle).
    double Window(const Box& box, double frame = 0) {
        const double window = rig::Real(Call("gdt_window_create"));
        // The arguments are the four edges and the method that draws the content. An error in the
        // call shows up as a non-empty text here, not later as a wrong rectangle.
        EXPECT_EQ(Method(qn::Value(window), "initialize", box[0], box[1], box[2], box[3],
                         qn::MethodValue(debug_tools_window_pointer_counter::qnl_Script_rigDrawNothing, nullptr))
                      .error,
                  "");
        // With the box {100, 100, 300, 200} and a frame of 20 the content becomes {120, 120, 280,
        // 180}. With 0 there is no strip left between content and window edge, so nothing to move
        // the window by.
        SetContent(window, {box[0] + frame, box[1] + frame, box[2] - frame, box[3] - frame});
        return window;
    }
    // Writes into the rectangle the window already holds instead of giving it another one.
    void SetContent(double window, const Box& box) {
        const qn::Value content = Get(window, "content_bbox");
        Set(content, "x1", box[0]);
        Set(content, "y1", box[1]);
        Set(content, "x2", box[2]);
        Set(content, "y2", box[3]);
    }
    Box WindowBox(double window) { return Edges(Get(window, "window_bbox")); }
    // -1 is no handle, 0 to 7 run clockwise from the top-left corner (even numbers are corners,
    // odd ones edges), and 8 is the move frame.
    double Handle(double window) { return rig::Real(Get(window, "dragged_thing")); }
    // Presses on the point, drags through the others a step each, releases on the last.
    void Drag(int32_t x, int32_t y, const std::vector<std::pair<int32_t, int32_t>>& through) {
        // The pointer gets a step of its own before the press, since a drag takes the handle that
        // was found while the button was still up.
        MouseMove(x, y);
        Step();
        MouseDown(qn::mb_left);
        Step();
        // The button is still down after the last point, so a test can go on with MouseMove and
        // Step in the same drag and has to call Release to finish it.
        for (const auto& p : through) {
            MouseMove(p.first, p.second);
            Step();
        }
    }
    // The step lets the window see the button up before the next Drag moves the pointer; otherwise
    // that move would still belong to the old drag.
    void Release() {
        MouseUp(qn::mb_left);
        Step();
    }
};

TEST_F(WindowPointer, TheHandleUnderThePointer) {
    struct Case {
        const char* label;
        Box box;
        int32_t px, py;
        double handle;
        // An offset is the pointer less the edge being held: at (302, 98) the top-right corner
        // gives 302 - 300 = 2 and 98 - 100 = -2. The move frame measures from the top-left corner,
        // so (110, 150) gives 10 and 50.
        double mx, my;  // the offsets it stores (NAN: not looked at)
    } cases[] = {
        {"top-left corner", {100, 100, 300, 300}, 100, 100, 0, 0, 0},
        {"top edge", {100, 100, 300, 300}, 200, 103, 1, NAN, 3},
        {"top-right corner", {100, 100, 300, 300}, 302, 98, 2, 2, -2},
        {"right edge", {100, 100, 300, 300}, 297, 200, 3, -3, NAN},
        {"bottom-right corner", {100, 100, 300, 300}, 300, 300, 4, 0, 0},
        {"bottom edge", {100, 100, 300, 300}, 200, 304, 5, NAN, 4},
        {"bottom-left corner", {100, 100, 300, 300}, 96, 302, 6, -4, 2},
        {"left edge", {100, 100, 300, 300}, 96, 200, 7, -4, NAN},
        {"the frame moves", {100, 100, 300, 300}, 110, 150, 8, 10, 50},
        {"the content does nothing", {100, 100, 300, 300}, 200, 200, -1, NAN, NAN},
        {"outside", {100, 100, 300, 300}, 50, 50, -1, NAN, NAN},
        {"exactly 5 away is not near", {100, 100, 300, 300}, 95, 200, -1, NAN, NAN},
        {"4.9 away is near", {99.9, 100, 300, 300}, 95, 200, 7, -4.9, NAN},
        {"5 inside is in the frame", {100, 100, 300, 300}, 105, 200, 8, 5, 100},
        {"beyond the corner's reach", {100, 100, 300, 300}, 94, 94, -1, NAN, NAN},
        {"narrow: top and left before top and right", {100, 100, 106, 300}, 103, 100, 0, 3, 0},
        {"low: top and right before bottom and right", {100, 100, 300, 106}, 300, 103, 2, 0, 3},
    };
    for (const Case& c : cases) {
        // A frame of 15 is wider than the 5 units an edge reaches, which leaves a strip that only
        // moves the window. In the 6-unit-wide case the content turns inside out (115 to 91), but
        // there a corner is expected, and corners come first.
        const double window = Window(c.box, 15);
        MouseMove(c.px, c.py);
        Step();
        EXPECT_EQ(Handle(window), c.handle) << c.label;
        // The comparison above works on a double, so the stored kind needs its own check.
        EXPECT_EQ(Get(window, "dragged_thing").Kind(), uint32_t(VALUE_INT64)) << c.label;
        // NAN compares unequal to everything, itself included, so isnan has to decide whether the
        // offset is looked at. The tolerance is for differences such as 95 - 99.9, which binary
        // fractions can't hold exactly.
        if (!std::isnan(c.mx)) {
            EXPECT_NEAR(rig::Real(Get(window, "mx_offset")), c.mx, 1e-9) << c.label;
        }
        if (!std::isnan(c.my)) {
            EXPECT_NEAR(rig::Real(Get(window, "my_offset")), c.my, 1e-9) << c.label;
        }
        // The cases overlap on the screen, so each window goes before the next one is made.
        Builtin("instance_destroy", window);
    }
}

TEST_F(WindowPointer, AnEdgeDragStopsAtTheMinimumWidthAndAtTheGuisEdges) {
    const double window = Window({100, 100, 300, 300});
    const qn::Value resized = Get(window, "content_resize_event");
    ASSERT_EQ(Method(resized, "listen", qn::MethodValue(debug_tools_window_pointer_counter::qnl_Script_rigCountResize, nullptr)).error, "");
    // Pressed exactly on the left edge, so the offset is 0 and the edge would follow to 400; the
    // limit is 300 - 50 = 250.
    Drag(100, 200, {{400, 200}});
    EXPECT_EQ(WindowBox(window), (Box{250, 100, 300, 300})) << "the left edge stops 50 short of the right";
    MouseMove(-100, 200);
    Step();
    EXPECT_EQ(WindowBox(window), (Box{0, 100, 300, 300})) << "and at the GUI's left side";
    // Four steps have run since the listener was added: hover, press and two moves. Only the moves
    // count.
    EXPECT_EQ(rig::Real(Global("rig_resizes")), 2) << "once per frame of the drag";
    Release();

    Drag(300, 200, {{2000, 200}});
    EXPECT_EQ(WindowBox(window), (Box{0, 100, 960, 300})) << "the right edge stops at the GUI's width";
    Release();
    // The pointer would put the bottom at 120, but the top is at 100, so it stops at 150.
    Drag(200, 300, {{200, 120}});
    EXPECT_EQ(WindowBox(window), (Box{0, 100, 960, 150})) << "the bottom edge stops 50 below the top";
    MouseMove(200, 900);
    Step();
    EXPECT_EQ(WindowBox(window), (Box{0, 100, 960, 540})) << "and at the GUI's height";
    Release();
    EXPECT_EQ(Edges(Get(window, "content_bbox")), (Box{100, 100, 300, 300})) << "the content is the owner's";
}

TEST_F(WindowPointer, ThePointerIsTakenInGuiCoordinatesWhereverTheViewIs) {
    // The camera centres view 0 on itself: far from the room's origin, room and GUI disagree.
    Set(GAME_CAMERA_ID, "x", 3000.0);
    Set(GAME_CAMERA_ID, "y", 2000.0);
    const double window = Window({100, 100, 300, 300}, 20);
    // Gives the camera a frame to take the view to its new place before the pointer is used.
    Step();
    Drag(110, 150, {{210, 250}});
    // The press at (110, 150) stored offsets 10 and 50, so the pointer at (210, 250) puts the
    // top-left corner at (200, 200), and the size of 200 by 200 is kept.
    EXPECT_EQ(WindowBox(window), (Box{200, 200, 400, 400}));
    Release();
    Drag(400, 300, {{600, 300}});
    EXPECT_EQ(WindowBox(window), (Box{200, 200, 600, 400}));
    Release();
}

TEST_F(WindowPointer, ADragStartsOnlyFromAHandleFoundBeforeThePress) {
    const double window = Window({100, 100, 300, 300});
    // The pointer is 50 units off at the press and reaches the edge with the button held. If
    // handles were looked for during the hold, the left edge would end at 150.
    Drag(50, 200, {{100, 200}, {150, 200}});
    EXPECT_EQ(WindowBox(window), (Box{100, 100, 300, 300})) << "pressed beside it, then onto the edge";
    EXPECT_FALSE(qn::Truth(Get(window, "dragging_something")));
    Release();
    Drag(200, 200, {{250, 250}});
    EXPECT_EQ(WindowBox(window), (Box{100, 100, 300, 300})) << "content equal to the window: no move handle";
    Release();
    EXPECT_EQ(Handle(window), -1);
}

TEST_F(WindowPointer, AMovedWindowKeepsItsSizeAndStaysInsideTheGui) {
    const double window = Window({100, 100, 300, 200}, 20);
    Drag(110, 150, {{510, 350}});
    EXPECT_EQ(WindowBox(window), (Box{500, 300, 700, 400}));
    // With offsets 10 and 50 the corner would land at (-100, -90). The window is shifted back, not
    // cut, so it is still 200 by 100.
    MouseMove(-90, -40);
    Step();
    EXPECT_EQ(WindowBox(window), (Box{0, 0, 200, 100})) << "shifted back in by the same frame's end step";
    // Here the corner would be at (1890, 950); the shift puts the right and bottom edges on 960
    // and 540.
    MouseMove(1900, 1000);
    Step();
    EXPECT_EQ(WindowBox(window), (Box{760, 440, 960, 540}));
    Release();
    EXPECT_EQ(Edges(Get(window, "content_bbox")), (Box{120, 120, 280, 180})) << "a move leaves the content alone";
}

TEST_F(WindowPointer, TheEndStepKeepsWindowsInsideTheGui) {
    struct Case {
        const char* label;
        double guiWidth, guiHeight;
        // Where the size fits, only the position changes: 900 to 1000 moves by -40 to 860 to 960.
        // In the 50-unit GUI the width of 100 is not cut, yet the right edge is still brought to
        // 50, which puts the left one at -50.
        Box box, kept;
    } cases[] = {
        {"wider than the GUI: narrowed", 960, 540, {-30, 10, 2000, 60}, {0, 10, 960, 60}},
        {"higher than the GUI: as high as it", 960, 540, {10, 20, 60, 900}, {10, 0, 60, 540}},
        {"past the right side: shifted", 960, 540, {900, 500, 1000, 600}, {860, 440, 960, 540}},
        {"a GUI of 50 skips the limit", 50, 50, {0, 0, 100, 30}, {-50, 0, 50, 30}},
    };
    for (const Case& c : cases) {
        Builtin("display_set_gui_size", c.guiWidth, c.guiHeight);
        const double window = Window(c.box);
        // No button is pressed, so any change to the rectangle comes from the step and not from a
        // drag.
        MouseMove(0, 0);
        Step();
        EXPECT_EQ(WindowBox(window), c.kept) << c.label;
        Builtin("instance_destroy", window);
    }
    // The GUI size outlives the game: the next case's GUI follows the window again.
    Builtin("display_set_gui_size", -1.0, -1.0);
}

TEST_F(WindowPointer, WheelNotchesScrollTheActiveHoveredWindowAndStopAtZero) {
    const double window = Window({100, 100, 300, 300}), inactive = Window({500, 100, 700, 300});
    Call("gdt_window_activate", window);
    MouseMove(200, 200);
    Step();  // the end step finds the pointer over the window
    // Three notches give -120, so one notch is worth 40 units.
    for (int i = 0; i < 3; ++i) {
        WheelDown();
        Step();
    }
    EXPECT_EQ(rig::Real(Get(window, "content_offset_y")), -120);
    WheelDown();
    WheelUp();
    Step();
    EXPECT_EQ(rig::Real(Get(window, "content_offset_y")), -120) << "one notch each way";
    // Five notches up from -120 would reach 80, so the last two show the stop at 0.
    for (int i = 0; i < 5; ++i) {
        WheelUp();
        Step();
    }
    EXPECT_EQ(rig::Real(Get(window, "content_offset_y")), 0) << "never above 0";
    // No wheel input in this step: a positive offset is pulled back by the step itself, sideways
    // too.
    Set(window, "content_offset_x", 30.0);
    Step();
    EXPECT_EQ(rig::Real(Get(window, "content_offset_x")), 0);

    MouseMove(600, 200);
    // The hover has to be found by one step before the wheel turns in the next, or the notch would
    // be judged by the old pointer position.
    Step();
    WheelDown();
    Step();
    EXPECT_EQ(rig::Real(Get(inactive, "content_offset_y")), 0) << "hovered but not active";
    EXPECT_TRUE(qn::Truth(Get(inactive, "hovered")));
    EXPECT_FALSE(qn::Truth(Get(window, "hovered")));
}

}  // namespace debug_tools_window_pointer_test

