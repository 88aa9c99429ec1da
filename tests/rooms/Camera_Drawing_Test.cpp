// Drawing under cameras in a layer-model game on the recording device: a camera turned off the
// axes keeps the sprites its bounds would cull and draws a tiled frame once; a surface set as the
// target is seen through the default camera, and resetting gives the drawing its camera back.
#include <string>
#include <vector>

#include "platform/gpu/Gpu_Recording.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/Display_View.h"
#include "runner/graphics/Matrix_Math.h"
#include "runner/graphics/textures/Surface_Stack.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/rooms/views/Camera_Manager.h"
#include "runner/rooms/drawing/Draw_Room.h"
#include "runner/rooms/Room_Switch.h"
#include "runner/sprites/Sprite_Draw.h"
#include "runner/sprites/Sprite_Main.h"
#include "tests/instances/Object_Game_TestSupport.h"
#include "tests/rooms/Drawn_Room_TestSupport.h"
#include "tools/datafile/DataFile_Textures.h"
#include "tests/graphics/Graphics_TestSupport.h"

namespace {

// Measures what sprite drawing sends out under different cameras by counting vertices, and what
// the view matrix becomes while a surface is the target. The game built here is as small as
// drawing allows: one white 4 x 4 page, one sprite covering it, and an empty room. The fixture
// starts that game on the recording display and makes its own camera the active one, which both
// tests then draw through or return to.
DataFileDesc CameraDrawingGame() {
    DataFileDesc d;
    const std::vector<uint32_t> white(16, 0xFFFFFFFFu);
    DataFileTexturePage page;
    page.width = page.height = 4;
    page.data = DataFile_EncodePng(white.data(), 4, 4);
    d.textures.pages = {page};
    d.textures.items = {{0, 0, 4, 4, 0, 0, 4, 4, 4, 4, 0}};
    DataFileSprite dot;
    dot.name = "sprDot";
    dot.width = dot.height = 4;
    dot.frames = {0};
    d.sprites = {dot};
    DataFileRoom room;
    room.name = "rm_cameras";
    room.width = 1000, room.height = 800;
    d.rooms = {room};
    return d;
}

class CameraDrawing : public ObjectGameFixture {
protected:
    void SetUp() override {
        ObjectGameFixture::SetUp();
        // The game has to be loaded and started before the display is, and the camera comes last
        // because it is made active on a running room.
        ASSERT_TRUE(Load(CameraDrawingGame())) << output;
        ObjectLists_Build();
        Run_GameStart();
        ASSERT_NE(Room_Current(), nullptr);
        ASSERT_TRUE(graphics_test::StartRecordingDisplay(64, 64));
        Display_BeginFrame();
        m_camera = CameraManager_CreateCamera();
        // The camera sees x from 100 to 420 and y from 100 to 340, so a sprite at -5000 is far
        // outside it.
        Camera_SetOrthoView(100, 100, 320, 240, 0, m_camera);
        CameraManager_SetActive(m_camera->id);
    }
    void TearDown() override {
        ReleaseDrawnRoom();
        ObjectGameFixture::TearDown();
    }
    // Vertices handed to the batch so far.
    static uint64_t Queued() { return g_vertexBatch.verticesDrawn + g_vertexBatch.count; }
    // A perspective projection turns the camera off the axes.
    void TurnCamera() {
        Matrix perspective;
        Matrix_BuildPerspective(&perspective, 1.0f, -0.75f, 1.0f, 32000.0f);
        // Setting the projection only changes the camera. It has to be applied to reach the
        // current matrices, and the view marked as changed so that the culling bounds are not
        // those of the earlier view.
        Camera_SetProjMat(m_camera, perspective);
        Camera_ApplyMatrices(m_camera);
        Graphics_MarkViewChanged();
    }
    CCamera* m_camera = nullptr;
};

TEST_F(CameraDrawing, ATurnedCameraKeepsWhatItsBoundsWouldCullAndDrawsATiledFrameOnce) {
    const CSprite& dot = *Sprite_Get(Sprite_FindByName("sprDot"));
    uint64_t before = Queued();
    // A culled sprite still returns true, so the result can't tell whether anything was drawn;
    // only the vertex count can.
    ASSERT_TRUE(Sprite_DrawExt(dot, 0, -5000, -5000, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_EQ(Queued(), before) << "far outside an axis-aligned camera's bounds: culled";
    before = Queued();
    Sprite_DrawTiled(dot, 0, 0, 0, 1, 1, true, true, 0, 0, 0, 0, 0xFFFFFF, 1);
    // A quad is four vertices. Tiles of 4 x 4 over a 320 x 240 view need many of them, but the
    // exact number is left open.
    EXPECT_GT(Queued() - before, 4u) << "tiles over the view: more than one quad";

    TurnCamera();
    before = Queued();
    ASSERT_TRUE(Sprite_DrawExt(dot, 0, -5000, -5000, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_EQ(Queued() - before, 4u) << "a turned camera may still show it";
    before = Queued();
    Sprite_DrawTiled(dot, 0, 0, 0, 1, 1, true, true, 0, 0, 0, 0, 0xFFFFFF, 1);
    EXPECT_EQ(Queued() - before, 4u) << "one quad under a turned camera";
}

TEST_F(CameraDrawing, ASurfaceTargetIsSeenThroughTheDefaultCameraUntilItIsReset) {
    // The camera was set active in the set-up but its matrices are applied here, so that the
    // matrix kept for the comparison at the end is this camera's.
    Camera_ApplyMatrices(m_camera);
    Matrix before;
    Matrix_Get(MATRIX_VIEW, &before);
    const int32_t surface = Surface_Create(32, 16, -1);
    ASSERT_TRUE(Surface_SetTarget(0, surface));
    const CCamera* active = CameraManager_GetActive();
    ASSERT_EQ(active, CameraManager_FindCamera(Camera_GetDefaultID()));
    EXPECT_EQ(active->x, 0);
    EXPECT_EQ(active->y, 0);
    EXPECT_EQ(active->width, 32);
    EXPECT_EQ(active->height, 16);
    Matrix view;
    Matrix_Get(MATRIX_VIEW, &view);
    // The translation is minus half the surface's size: 32 / 2 = 16 and 16 / 2 = 8.
    EXPECT_FLOAT_EQ(view[12], -16) << "looking at the surface's centre";
    EXPECT_FLOAT_EQ(view[13], -8);

    ASSERT_TRUE(Surface_ResetTarget());
    Matrix_Get(MATRIX_VIEW, &view);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(view[i], before[i]) << "element " << i;
}

}  // namespace
