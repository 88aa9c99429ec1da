// The window side of frame drawing on the recording device: the game area sized to the room, the
// application surface letterboxed and copied with the device states switched off, surfaces after
// a lost device, and window points mapped to the room through the views.
#include <limits>
#include <string>
#include <vector>

#include "platform/gpu/Gpu_Recording.h"
#include "runner/graphics/textures/Device_Texture.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/Draw_Primitives.h"
#include "runner/graphics/state/RenderState_Manager.h"
#include "runner/graphics/textures/Surface_Stack.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/input/IO_Main.h"
#include "runner/rooms/views/Camera_Manager.h"
#include "runner/rooms/drawing/Draw_Room.h"
#include "runner/rooms/Room_Switch.h"
#include "runner/rooms/views/View_Mapping.h"
#include "tests/instances/Object_Game_TestSupport.h"
#include "tests/rooms/Drawn_Room_TestSupport.h"
#include "tests/graphics/Graphics_TestSupport.h"

namespace {

// A room of 1000 x 800; view 0 shows (0, 0, 320, 240) at port (0, 0), view 1 shows (100, 50,
// 320, 240) at port (320, 0): together 640 x 240 of ports.
DataFileDesc Game(bool viewsEnabled) {
    DataFileDesc d;
    DataFileRoom room;
    room.name = "rm_window";
    room.width = 1000, room.height = 800;
    room.viewsEnabled = viewsEnabled;
    DataFileView v0;
    v0.width = 320, v0.height = 240, v0.portWidth = 320, v0.portHeight = 240;
    DataFileView v1 = v0;
    v1.x = 100, v1.y = 50, v1.portX = 320;
    room.views = {v0, v1};
    d.rooms = {room};
    return d;
}

class WindowMappingTest : public ObjectGameFixture {
protected:
    void TearDown() override {
        ReleaseDrawnRoom();
        Game_Header().version2 = true;
        ObjectGameFixture::TearDown();
    }

    void Start(bool viewsEnabled, bool version2, int32_t width, int32_t height, uint32_t flags = 0) {
        ASSERT_TRUE(Load(Game(viewsEnabled))) << output;
        Game_Header().version2 = version2;
        ObjectLists_Build();
        Run_GameStart();
        ASSERT_NE(Room_Current(), nullptr);
        ASSERT_TRUE(graphics_test::StartRecordingDisplay(width, height, flags));
        Display_BeginFrame();
    }
    gpu::RecordingDevice* Recording() { return static_cast<gpu::RecordingDevice*>(Display_Gpu()); }
    static std::pair<int32_t, int32_t> ToRoom(float x, float y) {
        int32_t rx = -1, ry = -1;
        Window_ScreenToRoom(x, y, &rx, &ry);
        return {rx, ry};
    }
};

TEST_F(WindowMappingTest, TheGameAreaFollowsTheRoomAndItsVisiblePorts) {
    Start(false, true, 640, 480);
    CRoom* room = Room_Current();
    struct Case {
        const char* name;
        bool viewsEnabled;
        int32_t roomWidth, roomHeight;
        bool view0, view1;
        int32_t width, height;
    } cases[] = {
        {"views off: the room", false, 320, 200, true, true, 320, 200},
        {"views off: clamped to the back buffer", false, 2000, 300, true, true, 640, 300},
        {"two ports side by side", true, 1000, 800, true, true, 640, 240},
        {"only the first port", true, 1000, 800, true, false, 320, 240},
        {"no visible view: 8 x 8", true, 1000, 800, false, false, 8, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        room->viewsEnabled = c.viewsEnabled;
        room->width = c.roomWidth, room->height = c.roomHeight;
        room->views[0].visible = c.view0, room->views[1].visible = c.view1;
        Room_UpdateWindowSize();
        EXPECT_EQ(Display_GetDrawingAreaWidth(), c.width);
        EXPECT_EQ(Display_GetDrawingAreaHeight(), c.height);
        EXPECT_EQ(Display_GetWidth(), 640) << "the back buffer keeps its size";
    }
}

// A 640 x 480 application surface in a 1280 x 720 window keeps its shape: bars of 160 pixels left
// and right, and the window pixels map into the room through those bars.
TEST_F(WindowMappingTest, KeepingTheAspectRatioLetterboxesTheSurfaceAndTheMouse) {
    Start(false, false, 1280, 720, DISPLAY_KEEP_ASPECT);
    Room_Current()->width = 640, Room_Current()->height = 480;
    AppSurface_RequestResize(640, 480);
    DrawRoom();
    float rect[4];
    AppSurface_GetDrawRect(rect);
    EXPECT_EQ(std::vector<float>(rect, rect + 4), (std::vector<float>{160, 0, 1120, 720}));
    EXPECT_EQ(ToRoom(160, 0), std::make_pair(0, 0));
    EXPECT_EQ(ToRoom(640, 360), std::make_pair(320, 240));
    EXPECT_EQ(ToRoom(1120, 720), std::make_pair(640, 480));

    // Without aspect keeping the surface fills the window.
    Display_SetKeepAspect(false);
    AppSurface_GetDrawRect(rect);
    EXPECT_EQ(std::vector<float>(rect, rect + 4), (std::vector<float>{0, 0, 1280, 720}));
    EXPECT_EQ(ToRoom(640, 360), std::make_pair(320, 240));
}

// The game leaves blending, depth testing and culling on; the copy of the application surface
// into the window has all of them off, and what is drawn after it has them back.
TEST_F(WindowMappingTest, TheApplicationSurfaceIsCopiedWithTheDeviceStatesOff) {
    Start(false, true, 64, 64);
    RenderState().SetRenderState(RS_BLENDENABLE, 1);
    RenderState().SetRenderState(RS_ZTESTENABLE, 1);
    RenderState().SetRenderState(RS_CULLMODE, 2);
    RenderState().Flush();
    DrawRoom();
    const DeviceTexture* app = Surface_GetTexture(AppSurface_GetId());
    ASSERT_NE(app, nullptr);
    Recording()->draws.clear();
    AppSurface_DrawToWindow(AppSurface_GetId(), 0, 0, 64, 64, false, AppSurfaceStates::SwitchOff);
    ASSERT_EQ(Recording()->draws.size(), 1u);
    const gpu::RecordedDraw copy = Recording()->draws[0];
    EXPECT_EQ(copy.textures[0], app->texture);
    EXPECT_FALSE(copy.blend.enable);
    EXPECT_FALSE(copy.depth.depthEnable);
    EXPECT_EQ(copy.raster.cull, gpu::CullMode::None);

    Draw_RectangleColour(0, 0, 8, 8, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, false);
    VertexBuilder_Flush();
    ASSERT_EQ(Recording()->draws.size(), 2u);
    EXPECT_TRUE(Recording()->draws[1].blend.enable);
    EXPECT_TRUE(Recording()->draws[1].depth.depthEnable);
    EXPECT_NE(Recording()->draws[1].raster.cull, gpu::CullMode::None);
}

// A lost device takes every surface with it. A surface the game makes before the next frame must
// not be taken for the application surface, which the next frame makes anew.
TEST_F(WindowMappingTest, SurfacesAreGoneAfterALostDeviceAndTheApplicationSurfaceIsRemade) {
    Start(false, true, 64, 48);
    DrawRoom();
    const int32_t scriptSurface = Surface_Create(8, 8);
    ASSERT_TRUE(Surface_Exists(AppSurface_GetId()));
    Display_Gpu()->InjectPresentFault(gpu::Status::DeviceLost);
    Display_Present(true);
    ASSERT_TRUE(Display_DeviceReady());
    EXPECT_FALSE(Surface_Exists(scriptSurface));
    EXPECT_EQ(AppSurface_GetId(), APP_SURFACE_NONE);

    const int32_t remade = Surface_Create(8, 8);
    Display_BeginFrame();
    DrawRoom();
    EXPECT_NE(AppSurface_GetId(), remade);
    EXPECT_TRUE(Surface_Exists(AppSurface_GetId()));
    EXPECT_EQ(Surface_GetWidth(AppSurface_GetId()), 64);
    EXPECT_EQ(Surface_GetWidth(remade), 8) << "the game's surface is left as it was made";
    EXPECT_EQ(Surface_StackDepth(), 0);
}

// Two side-by-side ports 640 x 240 in all, drawn into a 640 x 480 application surface: port units
// are half the surface's pixels vertically.
TEST_F(WindowMappingTest, WindowPointsMapThroughTheViewUnderThem) {
    for (bool version2 : {false, true}) {
        SCOPED_TRACE(version2 ? "cameras" : "views");
        Start(true, version2, 640, 480);
        DrawRoom();
        EXPECT_EQ(ViewMapping_ActiveCount(), 2);
        struct Case {
            float x, y;
            int32_t view, roomX, roomY;
        } cases[] = {
            {10, 20, 0, 10, 10},
            {330, 20, 1, 110, 60},
            {639, 479, 1, 419, 289},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
            EXPECT_EQ(Window_FindViewAt(c.x, c.y), c.view);
            EXPECT_EQ(ToRoom(c.x, c.y), std::make_pair(c.roomX, c.roomY));
        }
        // The mouse variables read device 0 of the frame input through the same mapping.
        IO_OnMouseMove(330, 20);
        IO_LatchFrameInput();
        EXPECT_EQ(Window_MouseRoomX(0), 110);
        EXPECT_EQ(Window_MouseRoomY(0), 60);
        EXPECT_EQ(Window_ViewMouseX(0), 330) << "through view 0, even outside it";
        EXPECT_EQ(Window_MouseRoomX(10), 0);
        TearDown();
        SetUp();
    }
}

// Overlapping views: the later view wins in the overlap, the earlier one outside it. A view turned
// by 90 degrees turns the point about the view's centre, and back.
TEST_F(WindowMappingTest, OverlapsGoToTheLaterViewAndTurnedViewsTurnThePoint) {
    Start(true, false, 640, 480);
    CRoom* room = Room_Current();
    room->views[1].portX = 160;  // ports 0..320 and 160..480, scaled over 640 pixels
    DrawRoom();
    EXPECT_EQ(Window_FindViewAt(302, 20), 1);
    EXPECT_EQ(ToRoom(302, 20), std::make_pair(166, 60));
    EXPECT_EQ(Window_FindViewAt(102, 20), 0);
    EXPECT_EQ(ToRoom(102, 20), std::make_pair(76, 10));

    room->views[1].visible = false;
    RoomView& turned = room->views[0];
    turned.angle = 90;
    turned.viewWidth = float(turned.portWidth = 640);
    turned.viewHeight = float(turned.portHeight = 480);
    DrawRoom();
    int32_t rx = 0, ry = 0;
    ASSERT_TRUE(ViewMapping_WindowToRoom(0, 320, 0, &rx, &ry));
    EXPECT_EQ(std::make_pair(rx, ry), std::make_pair(560, 240));
    int32_t wx = 0, wy = 0;
    ViewMapping_RoomToWindow(0, 560, 240, &wx, &wy);
    EXPECT_EQ(std::make_pair(wx, wy), std::make_pair(320, 0));
}

// Points no int can hold (NaN from a game's arithmetic, a mouse far off) map to INT32_MIN both ways
// instead of through an undefined conversion.
TEST_F(WindowMappingTest, PointsNoIntCanHoldMapToTheLowestInt) {
    Start(true, false, 640, 480);
    DrawRoom();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float bad : {nan, 1e30f, -1e30f}) {
        int32_t rx = 0, ry = 0;
        ViewMapping_WindowToRoom(0, bad, bad, &rx, &ry);
        EXPECT_EQ(std::make_pair(rx, ry), std::make_pair(INT32_MIN, INT32_MIN)) << bad;
        int32_t wx = 0, wy = 0;
        ViewMapping_RoomToWindow(0, bad, bad, &wx, &wy);
        EXPECT_EQ(std::make_pair(wx, wy), std::make_pair(INT32_MIN, INT32_MIN)) << bad;
        Window_ScreenToRoom(bad, bad, &rx, &ry);
        EXPECT_EQ(rx, INT32_MIN) << bad;
    }
}

}  // namespace

namespace {

// The mouse through a turned camera: view 1 (100, 50, 320, 240) turned by 90 degrees, its port
// 320 x 240 port units at (320, 0), drawn over 640 x 480 window pixels (port y is half a window
// pixel). The port's centre is the view's centre, (260, 170); 40 window pixels right of it are 40
// view units along the turned x axis, 40 pixels down are 20 units along the turned y axis.
TEST_F(WindowMappingTest, TheMouseMapsThroughATurnedCameraAboutItsCentre) {
    Start(true, true, 640, 480);
    DrawRoom();
    CRoom* room = Room_Current();
    CCamera* camera = CameraManager_FindCamera(room->views[1].cameraId);
    ASSERT_NE(camera, nullptr);
    camera->angle = 90;
    Camera_RebuildView(camera);
    DrawRoom();
    const struct {
        float x, y;
        int32_t roomX, roomY;
    } cases[] = {
        {480, 240, 260, 170},
        {520, 240, 260, 210},
        {480, 280, 240, 170},
        {10, 20, 10, 10},  // view 0 is not turned
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(ToRoom(c.x, c.y), std::make_pair(c.roomX, c.roomY));
    }
    IO_OnMouseMove(520, 240);
    IO_LatchFrameInput();
    EXPECT_EQ(Window_ViewMouseX(1), 260);
    EXPECT_EQ(Window_ViewMouseY(1), 210);
}

}  // namespace
