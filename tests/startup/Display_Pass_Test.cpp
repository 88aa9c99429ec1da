// Whole passes that draw: the runner makes the graphics device at start-up (off-screen here, as
// SDL's dummy driver has no display), a recorded drive moves a car that draws itself as a
// rectangle, and each frame's image shows the rectangle where the car is. A device that cannot be
// made ends the game with a failure. A frame drawn straight into the window (the application
// surface lent the back buffer) shows what the copy of the surface shows, and game code that
// reads or draws the application surface finds the room's picture in it.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gpu/Gpu_Recording.h"
#include "runner/graphics/textures/Device_Texture.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/textures/Surface_Stack.h"
#include "runner/input/IO_Main.h"
#include "runner/input/IO_Update.h"
#include "runner/input/Window_Geometry.h"
#include "runner/input/Window_Main.h"
#include "runner/rooms/drawing/Draw_Room.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/support/Timing.h"
#include "runner/startup/Run_Loop.h"
#include "runner/startup/Runner_Display.h"
#include "tests/startup/Startup_TestSupport.h"
#include "tests/support/Game_Desc.h"

namespace display_pass_test {

namespace {

constexpr int32_t VK_RIGHT = int32_t(qn::vk_right), VK_DOWN = int32_t(qn::vk_down);
constexpr int32_t CAR_Y = 100;
constexpr uint32_t ROAD = 0x603010;  // 0xBBGGRR, as the room stores it and the pixels read back
constexpr uint32_t WHITE = uint32_t(qn::c_white);

int32_t g_carX = 0, g_carY = 0;
int32_t g_drawn = 0;
int32_t g_closeAfter = 0;

// What one frame showed around the car: its centre, just inside and just outside each side.
struct Shown {
    int32_t x, y;
    uint32_t centre, insideLeft, insideRight, outsideLeft, outsideRight, insideTop, outsideTop;
    uint32_t start;  // a point inside the rectangle where the car started only
};
std::vector<Shown> g_shown;

QN_BUILTIN(keyboard_check);
QN_BUILTIN(draw_rectangle);
QN_BUILTIN(draw_set_colour);
QN_BUILTIN_VARIABLE(x);
QN_BUILTIN_VARIABLE(y);

double Held(ZKObjectBase* self, int32_t key) {
    qn::Value result;
    return qn::Truth(qn::Call(builtin_keyboard_check, self, self, result, double(key))) ? 1.0 : 0.0;
}

// x += 4 * keyboard_check(vk_right); y += 4 * keyboard_check(vk_down)
QN_EVENT_FUNCTION(obj_drawn_car_Step_0) {
    qn::Frame frame(__func__, self);
    qn::SetBuiltIn(self, bvar_x, qn::Add(qn::BuiltIn(self, bvar_x), 4.0 * Held(self, VK_RIGHT)));
    qn::SetBuiltIn(self, bvar_y, qn::Add(qn::BuiltIn(self, bvar_y), 4.0 * Held(self, VK_DOWN)));
}

// draw_set_colour(c_white); draw_rectangle(x - 16, y - 10, x + 16, y + 10, false)
QN_EVENT_FUNCTION(obj_drawn_car_Draw_0) {
    qn::Frame frame(__func__, self);
    qn::Value px = qn::BuiltIn(self, bvar_x), py = qn::BuiltIn(self, bvar_y), ignored;
    g_carX = int32_t(px.Ptr()->val), g_carY = int32_t(py.Ptr()->val);
    qn::Call(builtin_draw_set_colour, self, other, ignored, double(WHITE));
    qn::Call(builtin_draw_rectangle, self, other, ignored, qn::Sub(px, 16.0), qn::Sub(py, 10.0), qn::Add(px, 16.0),
             qn::Add(py, 10.0), 0.0);
}

uint32_t Rgb(int32_t x, int32_t y) { return Display_GetPixel(x, y) & 0xFFFFFFu; }

// The room's own drawing, then a look at the image that is about to be presented.
void DrawAndLook() {
    Room_DrawFrame();
    const int32_t x = g_carX, y = g_carY;
    g_shown.push_back({x, y, Rgb(x, y), Rgb(x - 14, y), Rgb(x + 14, y), Rgb(x - 19, y), Rgb(x + 19, y),
                       Rgb(x, y - 8), Rgb(x, y - 13), Rgb(88, CAR_Y)});
    if (++g_drawn == g_closeAfter) Window_Inject(window::Event{window::EventKind::Close});
}

DataFileDesc Game() {
    DataFileDesc d;
    d.gameName = "display_pass";
    d.gameSpeed = 60;
    d.functions = {"keyboard_check", "draw_rectangle", "draw_set_colour"};
    DataFileObject car{"obj_drawn_car"};
    car.events = {{3, 0, "qnl_Object_obj_drawn_car_Step_0"}, {8, 0, "qnl_Object_obj_drawn_car_Draw_0"}};
    d.objects = {car};
    DataFileRoom room = RoomWithOne("rm_road", "obj_drawn_car", 100, CAR_Y);
    room.colour = ROAD;
    d.rooms.push_back(room);
    return d;
}

class DisplayPass : public PassFixture {
public:
    int RunGame(const DataFileDesc& game) { return Run("-game " + Write(game)); }
    const std::string& Output() const { return output; }

protected:
    void SetUp() override {
        PassFixture::SetUp();
        g_shown.clear();
        g_drawn = 0;
    }
    void TearDown() override {
        Runner_SetDeviceFactory(nullptr);
        PassFixture::TearDown();
    }
};

}  // namespace

TEST_F(DisplayPass, EachFrameShowsTheRectangleWhereTheCarIs) {
    const std::string recording = Recording({
        [](IOFrameInput&) {},
        [](IOFrameInput& f) { f.keyDown[VK_RIGHT] = f.keyPressed[VK_RIGHT] = 1; },
        [](IOFrameInput& f) { f.keyDown[VK_RIGHT] = 1; },
        [](IOFrameInput& f) {
            f.keyDown[VK_RIGHT] = 1;
            f.keyDown[VK_DOWN] = f.keyPressed[VK_DOWN] = 1;
        },
        [](IOFrameInput& f) {
            f.keyReleased[VK_RIGHT] = f.keyReleased[VK_DOWN] = 1;
        },
    });
    g_closeAfter = 5;
    Run_FrameHooks().draw = DrawAndLook;
    ASSERT_EQ(Run("-game " + Write(Game()) + " -playback " + recording), CLOSED_WINDOW) << output;
    ASSERT_EQ(g_shown.size(), 5u) << output;
    const int32_t expectedX[] = {100, 104, 108, 112, 112};
    const int32_t expectedY[] = {100, 100, 100, 104, 104};
    for (size_t i = 0; i < g_shown.size(); ++i) {
        const Shown& s = g_shown[i];
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        EXPECT_EQ(s.x, expectedX[i]);
        EXPECT_EQ(s.y, expectedY[i]);
        EXPECT_EQ(s.centre, WHITE);
        EXPECT_EQ(s.insideLeft, WHITE);
        EXPECT_EQ(s.insideRight, WHITE);
        EXPECT_EQ(s.insideTop, WHITE);
        EXPECT_EQ(s.outsideLeft, ROAD);
        EXPECT_EQ(s.outsideRight, ROAD);
        EXPECT_EQ(s.outsideTop, ROAD);
    }
    // Where the car first stood is road again once it has moved on: nothing of an earlier frame stays.
    EXPECT_EQ(g_shown.front().start, WHITE);
    EXPECT_EQ(g_shown.back().start, ROAD);
}

// A 320 x 240 room in a 640 x 480 window: the game area and the application surface take the
// room's size, and the surface is shown over the whole window, twice as large: in the frame as the
// game reads it back (draw_getpixel) and in the window once presented.
TEST_F(DisplayPass, ARoomSmallerThanTheWindowIsShownOverTheWholeWindow) {
    static std::vector<uint32_t> window;
    static int32_t windowWidth = 0, windowHeight = 0;
    static std::vector<uint32_t> frameCorners;
    window.clear();
    frameCorners.clear();
    Run_FrameHooks().draw = [] {
        Room_DrawFrame();
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{639, 0}, std::pair{0, 479}, std::pair{639, 479}})
            frameCorners.push_back(Display_GetPixel(x, y));
    };
    Runner_SetPresentObserver([] {
        gpu::Device* device = Display_Gpu();
        windowWidth = device->BackBufferWidth(), windowHeight = device->BackBufferHeight();
        window.assign(size_t(windowWidth) * size_t(windowHeight), 0);
        device->ReadBackBuffer(0, 0, windowWidth, windowHeight, window.data());
        if (++g_drawn == g_closeAfter) Window_Inject(window::Event{window::EventKind::Close});
    });
    DataFileDesc game = Game();
    game.rooms[0].width = 320, game.rooms[0].height = 240;
    g_closeAfter = 2;
    const int code = Run("-game " + Write(game));
    Runner_SetPresentObserver(nullptr);
    ASSERT_EQ(code, CLOSED_WINDOW) << output;
    ASSERT_EQ(std::make_pair(windowWidth, windowHeight), std::make_pair(640, 480));
    EXPECT_EQ(std::make_pair(Display_GetDrawingAreaWidth(), Display_GetDrawingAreaHeight()), std::make_pair(320, 240));
    auto at = [](int32_t x, int32_t y) { return window[size_t(y) * 640 + size_t(x)]; };
    constexpr uint32_t OPAQUE = 0xFF000000u;
    // The car's rectangle (100 +- 16, 100 +- 10 in the room) at twice its size.
    EXPECT_EQ(at(200, 200), OPAQUE | WHITE);
    EXPECT_EQ(at(2 * 84 + 1, 2 * 90 + 1), OPAQUE | WHITE) << "just inside its top-left corner";
    EXPECT_EQ(at(2 * 116 + 2, 200), OPAQUE | ROAD) << "just outside its right side";
    EXPECT_EQ(at(2 * 116 - 2, 200), OPAQUE | WHITE) << "just inside its right side";
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{639, 0}, std::pair{0, 479}, std::pair{639, 479},
                               std::pair{400, 300}}) {
        EXPECT_EQ(at(x, y), OPAQUE | ROAD) << "window pixel (" << x << ", " << y << ")";
    }
    ASSERT_FALSE(frameCorners.empty());
    for (const uint32_t corner : frameCorners) EXPECT_EQ(corner, OPAQUE | ROAD) << "a corner of the frame";
}

TEST_F(DisplayPass, ADeviceThatCannotBeMadeEndsTheGameWithAFailure) {
    Runner_SetDeviceFactory([](int32_t, int32_t, std::string* error) -> std::unique_ptr<gpu::Device> {
        *error = "no GPU on this machine";
        return nullptr;
    });
    Run_FrameHooks().draw = [] { ++g_drawn; };
    EXPECT_EQ(Run("-game " + Write(Game())), 1) << output;
    EXPECT_TRUE(Printed("GPU device could not be created: no GPU on this machine")) << output;
    EXPECT_TRUE(Printed("Failed to initialise graphics")) << output;
    EXPECT_EQ(g_drawn, 0);
    EXPECT_EQ(Display_Gpu(), nullptr);
}

// Without a desktop the GL context is made on a thread from the start; a driver that cannot be
// loaded still ends the game at graphics start with the same lines and a failure. Only a process
// that has not loaded the driver yet can show it: the suite of its own runs alone in its process.
class DisplayPassUnloadedDriver : public DisplayPass {};

TEST_F(DisplayPassUnloadedDriver, AnOffscreenContextThatCannotBeMadeEndsTheGameWithAFailure) {
    setenv("LIBGL_DRIVERS_PATH", "/nonexistent", 1);
    std::string why;
    if (gpu::CreateGLDevice(gpu::ContextKind::Offscreen, 8, 8, nullptr, &why) != nullptr) {
        unsetenv("LIBGL_DRIVERS_PATH");
        GTEST_SKIP() << "the driver was already loaded in this process";
    }
    Run_FrameHooks().draw = [] { ++g_drawn; };
    const int code = Run("-game " + Write(Game()));
    unsetenv("LIBGL_DRIVERS_PATH");
    EXPECT_EQ(code, 1) << output;
    EXPECT_TRUE(Printed("GPU device could not be created: " + why)) << output;
    EXPECT_TRUE(Printed("Failed to initialise graphics")) << output;
    EXPECT_EQ(g_drawn, 0);
}

TEST_F(DisplayPass, HeadlessRunsMakeNoDevice) {
    bool made = false;
    static bool* seen = &made;
    Runner_SetDeviceFactory([](int32_t w, int32_t h, std::string*) {
        *seen = true;
        return gpu::CreateRecordingDevice(w, h);
    });
    EXPECT_EQ(Run("-game " + Write(Game()) + " -headless"), 0) << output;
    EXPECT_FALSE(made);
}

// The window grows: ten frames later the back buffer takes the new size, and so do the frame
// target and the display's size, so the frame is drawn at the new size: the 640 x 480 room's
// application surface fills the whole 800 x 600 window, the car a quarter further out.
TEST_F(DisplayPass, AWindowSizeChangeReachesTheBackBufferAfterItsCountdown) {
    struct Sizes {
        int32_t backWidth, backHeight, displayWidth, displayHeight, targetWidth, targetHeight;
    };
    static std::vector<Sizes> sizes;
    static uint32_t scaledCentre = 0, farCorner = 0;
    sizes.clear();
    g_closeAfter = 15;
    Run_FrameHooks().draw = [] {
        const gpu::Device* device = Display_Gpu();
        sizes.push_back({device->BackBufferWidth(), device->BackBufferHeight(), Display_GetWidth(), Display_GetHeight(),
                         Display_FrameTarget()->width, Display_FrameTarget()->height});
        // Twice, as the window takes its first size report as no change at all.
        if (g_drawn < 2) Window_Inject(window::Event{window::EventKind::Resized, 0, 800, 600});
        DrawAndLook();
        scaledCentre = Rgb(g_carX * 5 / 4, g_carY * 5 / 4);
        farCorner = Display_GetPixel(799, 599);
    };
    ASSERT_EQ(Run("-game " + Write(Game())), CLOSED_WINDOW) << output;
    ASSERT_EQ(sizes.size(), 15u) << output;
    EXPECT_NE(sizes.front().backWidth, 800);
    const Sizes& last = sizes.back();
    EXPECT_EQ(std::make_pair(last.backWidth, last.backHeight), std::make_pair(800, 600));
    EXPECT_EQ(std::make_pair(last.displayWidth, last.displayHeight), std::make_pair(800, 600));
    EXPECT_EQ(std::make_pair(last.targetWidth, last.targetHeight), std::make_pair(800, 600));
    EXPECT_EQ(scaledCentre, WHITE);
    EXPECT_EQ(farCorner, 0xFF000000u | ROAD) << "the room reaches the window's far corner, opaque";
}

// ---- the application surface drawn in place ----

namespace {

QN_BUILTIN(draw_surface_ext);
QN_BUILTIN(surface_getpixel);
QN_BUILTIN_VARIABLE(application_surface);

constexpr uint32_t MARK = 0x2020E0;

// draw_set_colour(MARK); draw_rectangle(10, 10, 20, 20, false)
QN_EVENT_FUNCTION(obj_inplace_mark_Draw_64) {
    qn::Frame frame(__func__, self);
    qn::Value ignored;
    qn::Call(builtin_draw_set_colour, self, other, ignored, double(MARK));
    qn::Call(builtin_draw_rectangle, self, other, ignored, 10.0, 10.0, 20.0, 20.0, 0.0);
}

// An empty post-draw event: the frame must then copy the application surface into the window.
QN_EVENT_FUNCTION(obj_inplace_post_Draw_77) { qn::Frame frame(__func__, self); }

// draw_surface_ext(application_surface, 320, 0, 0.5, 0.5, 0, c_white, 1): the room at half size
// in the window's top-right quarter.
QN_EVENT_FUNCTION(obj_inplace_pip_Draw_64) {
    qn::Frame frame(__func__, self);
    qn::Value ignored;
    qn::Call(builtin_draw_surface_ext, self, other, ignored, qn::BuiltIn(self, bvar_application_surface), 320.0, 0.0,
             0.5, 0.5, 0.0, double(WHITE), 1.0);
}

// surface_getpixel(application_surface, 100, 100) after the car's rectangle, then a second
// rectangle: the answers are kept.
std::vector<uint32_t> g_probed;
QN_EVENT_FUNCTION(obj_inplace_probe_Draw_0) {
    qn::Frame frame(__func__, self);
    qn::Value result;
    qn::Call(builtin_surface_getpixel, self, other, result, qn::BuiltIn(self, bvar_application_surface), 100.0,
             double(CAR_Y));
    g_probed.push_back(uint32_t(result.Ptr()->val));
    qn::Call(builtin_draw_set_colour, self, other, result, double(MARK));
    qn::Call(builtin_draw_rectangle, self, other, result, 300.0, 300.0, 310.0, 310.0, 0.0);
}

// The car's game with one more object of the given name and event.
DataFileDesc GameWith(const char* object, int32_t drawSub, int32_t depth) {
    DataFileDesc d = Game();
    for (const char* name : {"draw_surface_ext", "surface_getpixel"}) d.functions.push_back(name);
    DataFileObject extra{object};
    extra.depth = depth;
    extra.events = {{8, drawSub, std::string("qnl_Object_") + object + "_Draw_" + std::to_string(drawSub)}};
    d.objects.push_back(extra);
    DataFileInstance instance;
    instance.object = object;
    d.rooms[0].instances.push_back(instance);
    return d;
}

struct Presented {
    std::vector<uint32_t> window;
    bool lent = false;
};

// Runs the game for three frames and keeps the window and whether the surface was lent, as
// presented in the last one.
Presented RunThreeFrames(DisplayPass* test, const DataFileDesc& game) {
    static Presented* shown = nullptr;
    Presented presented;
    shown = &presented;
    g_drawn = 0;
    Runner_SetPresentObserver([] {
        gpu::Device* device = Display_Gpu();
        shown->window.assign(size_t(device->BackBufferWidth()) * size_t(device->BackBufferHeight()), 0);
        device->ReadBackBuffer(0, 0, device->BackBufferWidth(), device->BackBufferHeight(), shown->window.data());
        shown->lent = Surface_ApplicationLent();
        if (++g_drawn == 3) Window_Inject(window::Event{window::EventKind::Close});
    });
    const int code = test->RunGame(game);
    Runner_SetPresentObserver(nullptr);
    EXPECT_EQ(code, CLOSED_WINDOW) << test->Output();
    return presented;
}

}  // namespace

// The same frame with and without the copy: a GUI mark over the car's room, drawn in place, and
// with an (empty) post-draw event that makes the frame copy the surface.
TEST_F(DisplayPass, AFrameDrawnInPlaceShowsWhatTheCopyShows) {
    const Presented inPlace = RunThreeFrames(this, GameWith("obj_inplace_mark", 64, 0));
    DataFileDesc copied = GameWith("obj_inplace_mark", 64, 0);
    DataFileObject post{"obj_inplace_post"};
    post.events = {{8, 77, "qnl_Object_obj_inplace_post_Draw_77"}};
    copied.objects.push_back(post);
    DataFileInstance instance;
    instance.object = "obj_inplace_post";
    copied.rooms[0].instances.push_back(instance);
    const Presented copy = RunThreeFrames(this, copied);
    EXPECT_TRUE(inPlace.lent);
    EXPECT_FALSE(copy.lent);
    ASSERT_EQ(inPlace.window.size(), copy.window.size());
    ASSERT_FALSE(inPlace.window.empty());
    EXPECT_TRUE(inPlace.window == copy.window) << "the two windows differ";
    const size_t width = 640;
    EXPECT_EQ(inPlace.window[15 * width + 15], 0xFF000000u | MARK);
    EXPECT_EQ(inPlace.window[CAR_Y * width + 100], 0xFF000000u | WHITE);
    EXPECT_EQ(inPlace.window[400 * width + 400], 0xFF000000u | ROAD);
}

// Game code that draws the application surface (here in the GUI pass of the first frame drawn in
// place) draws the room's picture, without the GUI drawn over it.
TEST_F(DisplayPass, TheApplicationSurfaceDrawnByGameCodeHoldsTheRoom) {
    const Presented shown = RunThreeFrames(this, GameWith("obj_inplace_pip", 64, 0));
    ASSERT_FALSE(shown.window.empty());
    EXPECT_FALSE(shown.lent);
    const size_t width = 640;
    auto at = [&](int32_t x, int32_t y) { return shown.window[size_t(y) * width + size_t(x)] & 0xFFFFFFu; };
    // The car moved 0 pixels (no input): at (100, 100), and at half size at (370, 50).
    EXPECT_EQ(at(100, CAR_Y), WHITE);
    EXPECT_EQ(at(320 + 50, CAR_Y / 2), WHITE);
    EXPECT_EQ(at(320 + 150, 150), ROAD);
}

// surface_getpixel of the application surface while the room is drawn into it answers the room's
// pixel, and what is drawn after it still reaches the window.
TEST_F(DisplayPass, ReadingTheApplicationSurfaceWhileDrawingAnswersTheRoomsPixel) {
    g_probed.clear();
    const Presented shown = RunThreeFrames(this, GameWith("obj_inplace_probe", 0, -10));
    ASSERT_EQ(g_probed.size(), 3u) << Output();
    for (const uint32_t pixel : g_probed) EXPECT_EQ(pixel & 0xFFFFFFu, WHITE);
    ASSERT_FALSE(shown.window.empty());
    EXPECT_EQ(shown.window[305 * 640 + 305], 0xFF000000u | MARK);
    EXPECT_EQ(shown.window[CAR_Y * 640 + 100], 0xFF000000u | WHITE);
}

// A size asked for takes the window at once while the countdown runs, and the room draws into
// that much of the back buffer; when the countdown ends the back buffer follows the window and the
// room draws into all of it.
TEST_F(DisplayPass, ASizeAskedForTakesTheWindowAtOnceAndTheBackBufferWhenTheCountdownEnds) {
    Runner_SetDeviceFactory([](int32_t w, int32_t h, std::string*) { return gpu::CreateRecordingDevice(w, h); });
    struct Sizes {
        std::pair<int32_t, int32_t> client, area, back;
    };
    static std::vector<Sizes> frames;
    frames.clear();
    Run_FrameHooks().draw = [] {
        Room_DrawFrame();
        frames.push_back({{Window_GetClientWidth(), Window_GetClientHeight()},
                          {Display_GetDrawingAreaWidth(), Display_GetDrawingAreaHeight()},
                          {Display_GetWidth(), Display_GetHeight()}});
        if (frames.size() == 2) Window_SetSize(400, 300);
        if (frames.size() == 14) Window_Inject(window::Event{window::EventKind::Close});
    };
    ASSERT_EQ(Run("-game " + Write(Game())), CLOSED_WINDOW) << output;
    ASSERT_EQ(frames.size(), 14u) << output;
    const std::pair<int32_t, int32_t> before{640, 480}, asked{400, 300};
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        const Sizes& f = frames[i];
        const bool counting = i >= 2 && i < 11, done = i >= 11;
        EXPECT_EQ(f.client, counting || done ? asked : before);
        EXPECT_EQ(f.area, counting || done ? asked : before);
        EXPECT_EQ(f.back, done ? asked : before);
    }
}

}  // namespace display_pass_test
