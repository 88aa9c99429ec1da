// The application surface drawn in place, on the recording device: a frame whose copy into the
// window would show nothing new draws the room straight into the window and leaves the copy out;
// any frame where the copy could show something else (a pass that draws into the window around
// the surface, a surface of another size, a room that leaves last frame's pixels, a shader the
// copy would run) keeps the surface's own texture and copies it.
#include <string>
#include <vector>

#include "platform/gpu/Gpu_Recording.h"
#include "runner/graphics/textures/Device_Texture.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/textures/Surface_Stack.h"
#include "runner/rooms/drawing/Draw_Room.h"
#include "runner/rooms/Room_Switch.h"
#include "tests/instances/Object_Game_TestSupport.h"
#include "tests/graphics/Graphics_TestSupport.h"

namespace {

QN_EVENT_FUNCTION(obj_inplace_Nothing) { qn::Frame frame(__func__, self); }

struct InPlaceCase {
    const char* name;
    int32_t drawSub = -1;  // an object with this draw event (and nothing in it) is in the room
    bool showColour = true;
    bool viewsEnabled = false;
    int32_t portWidth = 640;  // of view 0, when views are enabled
    bool clearViewBackground = false;
    int32_t surfaceWidth = 640;
    bool drawn = true;  // application_surface_draw_enable
    bool lent;          // drawn in place
    size_t copies;      // draws of the surface's texture into the window
};

DataFileDesc InPlaceGame(const InPlaceCase& c) {
    DataFileDesc d;
    DataFileObject object{"obj_inplace"};
    if (c.drawSub >= 0) object.events = {{EVENT_TYPE_DRAW, c.drawSub, "qnl_Object_obj_inplace_Nothing"}};
    d.objects = {object};
    DataFileRoom room;
    room.name = "rm_inplace";
    room.width = 640, room.height = 480;
    room.showColour = c.showColour;
    room.viewsEnabled = c.viewsEnabled;
    room.clearViewBackground = c.clearViewBackground;
    DataFileView view;
    view.width = view.portWidth = c.portWidth;
    view.height = view.portHeight = 480;
    DataFileView right = view;
    right.portX = c.portWidth;
    room.views = {view};
    if (c.portWidth < 640) room.views.push_back(right);
    DataFileInstance instance;
    instance.object = "obj_inplace";
    room.instances = {instance};
    d.rooms = {room};
    return d;
}

class AppSurfaceInPlace : public ObjectGameFixture {
protected:
    void TearDown() override {
        Surface_FreeAll();
        DrawRoom_ResetState();
        Display_Shutdown();
        Room_DeleteInstances();
        Room_FreeAll();
        ObjectGameFixture::TearDown();
    }
};

}  // namespace

TEST_F(AppSurfaceInPlace, OnlyACopyThatWouldShowNothingNewIsLeftOut) {
    const InPlaceCase cases[] = {
        {.name = "a room that clears", .lent = true, .copies = 0},
        {.name = "a Draw event", .drawSub = DRAW_NORMAL, .lent = true, .copies = 0},
        {.name = "a GUI event", .drawSub = DRAW_GUI, .lent = true, .copies = 0},
        {.name = "a pre-draw event", .drawSub = DRAW_PRE, .lent = false, .copies = 1},
        {.name = "a post-draw event", .drawSub = DRAW_POST, .lent = false, .copies = 1},
        {.name = "a room that leaves its pixels", .showColour = false, .lent = false, .copies = 1},
        {.name = "a surface of half the window", .surfaceWidth = 320, .lent = false, .copies = 1},
        {.name = "the copy switched off", .drawn = false, .lent = false, .copies = 0},
        {.name = "a view over the whole window", .viewsEnabled = true, .lent = true, .copies = 0},
        {.name = "two views side by side", .viewsEnabled = true, .portWidth = 320, .lent = false, .copies = 1},
        {.name = "two views, background cleared",
         .viewsEnabled = true,
         .portWidth = 320,
         .clearViewBackground = true,
         .lent = true,
         .copies = 0},
    };
    for (const InPlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Load(InPlaceGame(c))) << output;
        ObjectLists_Build();
        Run_GameStart();
        ASSERT_TRUE(graphics_test::StartRecordingDisplay(640, 480));
        Display_BeginFrame();
        if (c.surfaceWidth != 640) AppSurface_RequestResize(c.surfaceWidth, 480);
        AppSurface_SetDrawn(c.drawn);
        auto* recorder = static_cast<gpu::RecordingDevice*>(Display_Gpu());
        for (int frame = 0; frame < 2; ++frame) {
            recorder->draws.clear();
            DrawRoom();
            const bool lent = Surface_ApplicationLent();
            EXPECT_EQ(lent, c.lent) << "frame " << frame;
            // Asked for only when not lent: asking takes it back.
            const gpu::Handle surface = lent ? 0 : Surface_GetTexture(AppSurface_GetId())->texture;
            size_t copies = 0;
            for (const gpu::RecordedDraw& d : recorder->draws)
                copies += d.target == 0 && d.textures[0] != 0 && d.textures[0] == surface ? 1 : 0;
            EXPECT_EQ(copies, c.copies) << "frame " << frame;
        }
        Surface_FreeAll();
        DrawRoom_ResetState();
        Display_Shutdown();
        Room_DeleteInstances();
        Room_FreeAll();
        ObjectGameFixture::CleanTables();
    }
}

// Once the surface is used as an image (its texture or page asked for, drawn, its pixels read),
// it keeps a texture of its own: it is taken back at once and not lent again, and the frame copies
// it again; a new set of surfaces (a lost device, a game restart) may be lent again.
TEST_F(AppSurfaceInPlace, ASurfaceUsedAsAnImageIsTakenBackForGood) {
    struct Use {
        const char* name;
        void (*use)(int32_t id);
    };
    const Use uses[] = {
        {"its texture", [](int32_t id) { Surface_GetTexture(id); }},
        {"its page", [](int32_t id) { Surface_GetPage(id); }},
        {"drawn", [](int32_t id) { Surface_DrawExt(id, 0, 0, 0.5f, 0.5f, 0, 0xFFFFFF, 1); }},
        {"its pixels read", [](int32_t id) { Surface_GrabBitmap(id, 0, 0, 4, 4); }},
        {"its id named", [](int32_t) { Surface_NoteApplicationNamed(); }},
    };
    ASSERT_TRUE(Load(InPlaceGame({.name = "plain", .lent = true, .copies = 0}))) << output;
    ObjectLists_Build();
    Run_GameStart();
    ASSERT_TRUE(graphics_test::StartRecordingDisplay(640, 480));
    Display_BeginFrame();
    auto* recorder = static_cast<gpu::RecordingDevice*>(Display_Gpu());
    for (const Use& u : uses) {
        SCOPED_TRACE(u.name);
        Surface_FreeAll();
        DrawRoom();
        ASSERT_TRUE(Surface_ApplicationLent());
        u.use(AppSurface_GetId());
        EXPECT_FALSE(Surface_ApplicationLent());
        recorder->draws.clear();
        DrawRoom();
        EXPECT_FALSE(Surface_ApplicationLent());
        const DeviceTexture* texture = Surface_GetTexture(AppSurface_GetId());
        ASSERT_NE(texture, nullptr);
        EXPECT_NE(texture->texture, 0u) << "a texture of its own again";
        ASSERT_FALSE(recorder->draws.empty());
        EXPECT_EQ(recorder->draws.back().textures[0], texture->texture) << "the copy";
    }
    Surface_FreeAll();
    DrawRoom();
    EXPECT_TRUE(Surface_ApplicationLent());
}

// A window made smaller while the surface is lent: it is taken back with what the smaller back
// buffer still holds, and nothing reads outside it.
TEST_F(AppSurfaceInPlace, ASurfaceLentToAShrunkBackBufferIsTakenBackWithoutAFault) {
    ASSERT_TRUE(Load(InPlaceGame({.name = "plain", .lent = true, .copies = 0}))) << output;
    ObjectLists_Build();
    Run_GameStart();
    ASSERT_TRUE(graphics_test::StartRecordingDisplay(640, 480));
    Display_BeginFrame();
    DrawRoom();
    ASSERT_TRUE(Surface_ApplicationLent());
    testing::internal::CaptureStdout();
    ASSERT_TRUE(Display_ResizeBackBuffer(320, 240));
    DrawRoom();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(Surface_ApplicationLent());
    EXPECT_EQ(printed.find("GPU function failed"), std::string::npos) << printed;
}
