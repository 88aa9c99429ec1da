// The GUI size built-ins and device positions in GUI space, over windows of several sizes on the
// recording device: a 960 x 540 GUI stretched over the whole window (no application surface is in
// use, so there is no letterbox).
#include <cmath>
#include <string>

#include "platform/gpu/Gpu_Recording.h"
#include "runner/graphics/Display_Device.h"
#include "runner/input/IO_Main.h"
#include "runner/rooms/drawing/Draw_Room.h"
#include "runner/runtime/values/Array.h"
#include "tests/extensions/Platform_TestSupport.h"
#include "tests/graphics/Graphics_TestSupport.h"

namespace {

// Adds a recording display and hand-placed devices to the platform fixture. A test opens a window,
// sets a GUI size if it wants one, places a device and then asks the built-ins.
class PlatformGui : public PlatformTest {
protected:
    void TearDown() override {
        // The GUI size and scales live in the drawing state, which outlasts a test, so they are
        // reset here along with the display and the input.
        DrawRoom_ResetState();
        Display_Shutdown();
        IO_ResetAll();
        PlatformTest::TearDown();
    }
    // Shuts down the previous display first, so a test can call this once per case with a new
    // size.
    void OpenWindow(int32_t width, int32_t height) {
        Display_Shutdown();
        ASSERT_TRUE(graphics_test::StartRecordingDisplay(width, height));
    }
    // Writes straight into the current input frame, so no input update is needed. The device is
    // used as an index without a check, so callers must keep to 0 to 9.
    static void PutDevice(int32_t device, int32_t x, int32_t y) {
        IO_Frame().mouseX[device] = x;
        IO_Frame().mouseY[device] = y;
    }
};

TEST_F(PlatformGui, DevicePositionsMapIntoA960By540GuiOnEveryWindowSize) {
    struct Case {
        int32_t windowWidth, windowHeight;
        int32_t device, x, y;
        double guiX, guiY;
    };
    // Each axis is position times GUI size over window size, rounded down. Device 4 at 3, 1 in the
    // 1920 x 1080 window gives 1.5 and 0.5, so 1 and 0.
    const Case cases[] = {
        {1920, 1080, 0, 960, 540, 480, 270},
        {1920, 1080, 0, 1919, 1079, 959, 539},  // 959.5 and 539.5 round down
        {1920, 1080, 4, 3, 1, 1, 0},
        {1280, 720, 0, 640, 360, 480, 270},
        {1280, 720, 9, 1279, 719, 959, 539},    // 959.25, 539.25
        {960, 540, 0, 17, 33, 17, 33},
        {800, 600, 0, 799, 599, 958, 539},      // 958.8, 539.1: each axis its own scale
        {800, 600, 2, 400, 300, 480, 270},
        {640, 360, 0, 1, 1, 1, 1},              // 1.5 rounds down
        {1920, 1080, 0, -10, -4, -5, -2},       // outside the window: down, not towards zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.windowWidth) + "x" + std::to_string(c.windowHeight) + " device " +
                     std::to_string(c.device) + " at " + std::to_string(c.x) + "," + std::to_string(c.y));
        OpenWindow(c.windowWidth, c.windowHeight);
        ASSERT_EQ(Real("display_set_gui_size", {R(960), R(540)}), 0);
        PutDevice(c.device, c.x, c.y);
        EXPECT_EQ(Real("device_mouse_x_to_gui", {R(c.device)}), c.guiX);
        EXPECT_EQ(Real("device_mouse_y_to_gui", {R(c.device)}), c.guiY);
        // The raw position stays the window's.
        EXPECT_EQ(Real("device_mouse_raw_x", {R(c.device)}), c.x);
        EXPECT_EQ(Real("device_mouse_raw_y", {R(c.device)}), c.y);
        EXPECT_EQ(Real("display_get_gui_width", {}), 960);
        EXPECT_EQ(Real("display_get_gui_height", {}), 540);
    }
}

TEST_F(PlatformGui, DevicesOutsideZeroToNineLeaveGuiPositionsUndefinedAndRawOnesZero) {
    OpenWindow(1920, 1080);
    Real("display_set_gui_size", {R(960), R(540)});
    // -1 and 10 lie just outside the valid range. A raw position of 0 can also be a real one, so
    // only the undefined GUI position tells a script that the device is bad.
    for (const double device : {-1.0, 10.0, 1000.0}) {
        SCOPED_TRACE(device);
        EXPECT_TRUE(IsUndefined("device_mouse_x_to_gui", {R(device)}));
        EXPECT_TRUE(IsUndefined("device_mouse_y_to_gui", {R(device)}));
        EXPECT_EQ(Real("device_mouse_raw_x", {R(device)}), 0);
    }
}

// Without a GUI size the GUI is the window; the maximised GUI follows the surface again.
TEST_F(PlatformGui, TheGuiSizeFollowsTheSurfaceUntilSetAndAgainAfterMaximise) {
    OpenWindow(1280, 720);
    PutDevice(0, 640, 360);
    EXPECT_EQ(Real("display_get_gui_width", {}), 1280);
    EXPECT_EQ(Real("display_get_gui_height", {}), 720);
    // The GUI is as large as the window here, so the position passes through unchanged. Once the
    // GUI is 640 wide, the same device gives 640 * 640 / 1280 = 320.
    EXPECT_EQ(Real("device_mouse_x_to_gui", {R(0)}), 640);
    Real("display_set_gui_size", {R(640), R(360)});
    EXPECT_EQ(Real("display_get_gui_width", {}), 640);
    EXPECT_EQ(Real("device_mouse_x_to_gui", {R(0)}), 320);
    // Called without arguments, this drops the size set above, and the GUI is 1280 x 720 again.
    EXPECT_TRUE(IsUndefined("display_set_gui_maximise", {}));
    EXPECT_EQ(Real("display_get_gui_width", {}), 1280);
    EXPECT_EQ(Real("display_get_gui_height", {}), 720);
}

TEST_F(PlatformGui, MaximiseTakesScalesAndOffsetsByHowManyAreGiven) {
    OpenWindow(1280, 720);
    struct Case {
        std::vector<double> arguments;
        float scaleX, scaleY, offsetX, offsetY;  // offsets of the GUI matrix: given ones less half the window
    };
    // Two scales of -1 mean automatic only when exactly two arguments are given. With a third
    // argument, or with only one of them -1, the value is used as it stands. A missing scale is 1
    // and a missing offset 0, so in a 1280 x 720 window an x offset of 10 ends up as 10 - 640 =
    // -630.
    const Case cases[] = {
        {{}, 1, 1, -640, -360},
        {{-1, -1}, 1, 1, -640, -360},
        {{-1, 2}, -1, 2, -640, -360},
        {{2}, 2, 1, -640, -360},
        {{2, 3, 10, 20}, 2, 3, 10 - 640, 20 - 360},
        {{-1, -1, 10}, -1, -1, 10 - 640, -360},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.arguments.size()) + " arguments");
        std::vector<RValue> values;
        for (const double a : c.arguments) values.push_back(R(a));
        Real("display_set_gui_maximize", values);
        // The built-in only stores its settings, so the test builds the matrix to see their
        // effect.
        const GuiTransform gui = Draw_BuildGUIMatrix();
        EXPECT_FLOAT_EQ(gui.scaleX, c.scaleX);
        EXPECT_FLOAT_EQ(gui.scaleY, c.scaleY);
        EXPECT_FLOAT_EQ(gui.offsetX, c.offsetX);
        EXPECT_FLOAT_EQ(gui.offsetY, c.offsetY);
    }
}

TEST_F(PlatformGui, TheApplicationSurfaceSwitchesAndItsPosition) {
    OpenWindow(800, 600);
    EXPECT_EQ(Real("application_surface_is_enabled", {}), 1);
    EXPECT_TRUE(IsUndefined("application_surface_enable", {R(0)}));
    EXPECT_EQ(Real("application_surface_is_enabled", {}), 0);
    // 0.6 counts as true, so the switch takes fractions and not only 0 and 1.
    Real("application_surface_enable", {R(0.6)});
    EXPECT_EQ(Real("application_surface_is_enabled", {}), 1);
    HeldValue position;
    Call("application_get_position", &position.value, {});
    for (int32_t i = 0; i < 4; ++i) {
        // Without bars the surface covers the whole window, so the four numbers start at 0, 0 and
        // end with the window's 800 and 600.
        const double expected[4] = {0, 0, 800, 600};
        RValue* element = RValue_ArrayElementPtr(&position.value, i);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->val, expected[i]) << i;
    }
}

}  // namespace
