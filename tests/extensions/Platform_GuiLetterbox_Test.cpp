// A 960 x 540 GUI over an application surface of the same size that keeps its aspect ratio in
// windows of other shapes: device positions in the bars fall outside the GUI, and the GUI scales
// with the letterboxed surface, not with the window.
#include <string>

#include "platform/gpu/Gpu_Recording.h"
#include "runner/extensions/Function_Platform.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/textures/Surface_Stack.h"
#include "runner/input/IO_Main.h"
#include "runner/rooms/drawing/Draw_Room.h"
#include "runner/rooms/Room_Switch.h"
#include "tests/instances/Object_Game_TestSupport.h"
#include "tests/runtime/Builtin_Call_TestSupport.h"
#include "tests/rooms/Drawn_Room_TestSupport.h"
#include "tests/graphics/Graphics_TestSupport.h"

namespace {

// The smallest game that will do: a single room, as large as the GUI and the application surface.
DataFileDesc Game() {
    DataFileDesc d;
    DataFileRoom room;
    room.name = "rm_gui";
    room.width = 960, room.height = 540;
    d.rooms = {room};
    return d;
}

class PlatformGuiLetterbox : public ObjectGameFixture, protected BuiltinCalls<> {
protected:
    void TearDown() override {
        ReleaseDrawnRoom();
        IO_ResetAll();
        ObjectGameFixture::TearDown();
    }
    // Brings up a whole game and draws one frame, because the mapping depends on where the
    // application surface was placed. The surface size is requested before DrawRoom so that this
    // frame already uses it. A failed ASSERT leaves only this helper, not the test that called it.
    void Start(int32_t width, int32_t height) {
        ASSERT_TRUE(Load(Game())) << output;
        Platform_RegisterBuiltins();
        ObjectLists_Build();
        Run_GameStart();
        ASSERT_NE(Room_Current(), nullptr);
        ASSERT_TRUE(graphics_test::StartRecordingDisplay(width, height, DISPLAY_KEEP_ASPECT));
        Display_BeginFrame();
        AppSurface_RequestResize(960, 540);
        DrawRoom();
    }
};

TEST_F(PlatformGuiLetterbox, PositionsMapThroughTheLetterboxedSurface) {
    struct Case {
        const char* label;
        int32_t windowWidth, windowHeight;
        int32_t x, y;
        double guiX, guiY;
    };
    // The scale is the smaller of the two window-to-surface ratios, and the bars share what is
    // left. For 1920 x 1200 it is 2, leaving (1200 - 1080) / 2 = 60 above and below, so 961 / 2 =
    // 480.5 gives 480 and (661 - 60) / 2 = 300.5 gives 300.
    const Case cases[] = {
        {"bars of 20 left and right: the bar's edge", 1000, 540, 20, 0, 0, 0},
        {"bars of 20 left and right: the last column", 1000, 540, 979, 539, 959, 539},
        {"bars of 20 left and right: inside the left bar", 1000, 540, 5, 100, -15, 100},
        {"bars of 30 above and below", 960, 600, 480, 30, 480, 0},
        {"bars of 30 above and below: inside the lower bar", 960, 600, 480, 590, 480, 560},
        {"twice the size with bars of 60", 1920, 1200, 961, 661, 480, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Start(c.windowWidth, c.windowHeight);
        Real("display_set_gui_size", {RValue_MakeReal(960), RValue_MakeReal(540)});
        IO_Frame().mouseX[0] = c.x, IO_Frame().mouseY[0] = c.y;
        EXPECT_EQ(Real("device_mouse_x_to_gui", {RValue_MakeReal(0)}), c.guiX);
        EXPECT_EQ(Real("device_mouse_y_to_gui", {RValue_MakeReal(0)}), c.guiY);
        // Each window starts from a fresh game.
        TearDown();
        // Sets the fixture up again after the manual TearDown, so the next case can load its game
        // and the framework's own TearDown after the last case has something to release.
        ObjectGameFixture::SetUp();
    }
}

}  // namespace
