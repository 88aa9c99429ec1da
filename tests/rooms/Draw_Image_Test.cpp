// A whole frame on the GL off-screen device, read back and compared with a reference worked out
// here pixel by pixel: a tiled background layer scrolled by its speed, an asset layer with a
// sprite, an instance layer with an instance drawn by its sprite, seen through two views side by
// side, all through the application surface.
#include <string>
#include <vector>

#include "platform/gpu/Gpu_Threaded.h"
#include "runner/graphics/textures/Device_Texture.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/Display_View.h"
#include "runner/graphics/textures/Surface_Stack.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/input/IO_Main.h"
#include "runner/library/game_state/Score_State.h"
#include "runner/rooms/Room_Switch.h"
#include "runner/rooms/drawing/Draw_Room.h"
#include "runner/sprites/Sprite_Main.h"
#include "tests/graphics/Graphics_TestSupport.h"
#include "tests/instances/Object_Game_TestSupport.h"
#include "tests/rooms/Room_Reset_TestSupport.h"

namespace draw_image_test {

namespace {

constexpr uint32_t OPAQUE = 0xFF000000u;
constexpr uint32_t LIGHT = OPAQUE | 0x40C040, DARK = OPAQUE | 0x104010;
constexpr uint32_t BLUE = OPAQUE | 0xFF0000, RED = OPAQUE | 0x0000FF;
constexpr int32_t W = 64, H = 48;
constexpr float SCROLL = 4;  // the background layer's speed per step

struct Rect {
    float x, y, w, h;
    bool Contains(float px, float py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};
constexpr Rect SPRITE_ELEMENT = {20, 20, 8, 8};
constexpr Rect INSTANCE = {70, 10, 4, 4};

struct ViewSpec {
    int32_t x, portX;
};
constexpr ViewSpec VIEWS[2] = {{0, 0}, {60, 32}};

// What the room shows at a room point.
uint32_t Expected(float rx, float ry) {
    if (INSTANCE.Contains(rx, ry)) return RED;
    if (SPRITE_ELEMENT.Contains(rx, ry)) return BLUE;
    const int32_t cell = int32_t(std::floor((rx - SCROLL) / 8)) + int32_t(std::floor(ry / 8));
    return (cell & 1) == 0 ? LIGHT : DARK;
}

DataFileDesc Game() {
    DataFileDesc d;
    DataFileObject object;
    object.name = "objShown";
    object.sprite = 2;
    d.objects = {object};
    DataFileRoom room;
    room.name = "rm_image";
    room.width = 128, room.height = 96;
    DataFileLayer background, assets, instances;
    background.name = "Background", background.kind = 1, background.depth = 100, background.sprite = 0;
    background.hspeed = SCROLL;
    assets.name = "Assets", assets.kind = 3, assets.depth = 50;
    assets.sprites = {{"spr_element", 1, int32_t(SPRITE_ELEMENT.x), int32_t(SPRITE_ELEMENT.y)}};
    instances.name = "Instances", instances.kind = 2, instances.depth = 0;
    room.layers = {instances, assets, background};
    DataFileInstance shown;
    shown.object = "objShown", shown.x = int32_t(INSTANCE.x), shown.y = int32_t(INSTANCE.y), shown.layer = "Instances";
    room.instances = {shown};
    room.viewsEnabled = true;
    for (const ViewSpec& spec : VIEWS) {
        DataFileView v;
        v.x = spec.x, v.width = W / 2, v.height = H;
        v.portX = spec.portX, v.portWidth = W / 2, v.portHeight = H;
        room.views.push_back(v);
    }
    d.rooms = {room};
    return d;
}

class DrawImageTest : public ObjectGameFixture {
protected:
    void TearDown() override {
        Surface_FreeAll();
        DrawRoom_ResetState();
        FreeRoomsAndLayers();
        Texture_FreeAll();
        Sprite_FreeAll();
        Display_Shutdown();
        RValue none = RValue_MakeReal(-1);
        Common_SetCursorSprite(nullptr, 0, &none);
        ObjectGameFixture::TearDown();
    }

    // The room of Game() on the GL off-screen device, its sprites made; false without GL.
    bool StartRoom() {
        std::string why;
        if (!graphics_test::GLAvailable(&why)) return false;
        EXPECT_TRUE(Display_Init(
            [](int32_t w, int32_t h, std::string* error) {
                return gpu::CreateThreadedGLDevice(gpu::ContextKind::Offscreen, w, h, nullptr, error);
            },
            W, H, 0));
        EXPECT_TRUE(Load(Game())) << output;
        ObjectLists_Build();
        std::vector<uint32_t> checker(16 * 16);
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 16; ++x) checker[size_t(y * 16 + x)] = ((x / 8 + y / 8) & 1) == 0 ? LIGHT : DARK;
        AddSprite(16, 16, checker);
        AddSprite(8, 8, std::vector<uint32_t>(64, BLUE));
        AddSprite(4, 4, std::vector<uint32_t>(16, RED));
        Run_GameStart();
        EXPECT_NE(Room_Current(), nullptr);
        if (Room_Current() == nullptr) return false;
        Room_Current()->UpdateElements();
        return true;
    }

    // A one-frame sprite on a texture page of its own.
    static void AddSprite(int32_t width, int32_t height, const std::vector<uint32_t>& pixels) {
        CSprite sprite;
        sprite.frameCount = 1;
        sprite.width = width, sprite.height = height;
        sprite.textures = {Texture_CreateFromDeviceTexture(DeviceTexture_Create(width, height, pixels.data()), width,
                                                           height)};
        Sprite_Add(sprite);
    }
};

TEST_F(DrawImageTest, TwoViewsOfAScrolledBackgroundASpriteAndAnInstanceMatchTheReference) {
    std::string why;
    if (!graphics_test::GLAvailable(&why)) GTEST_SKIP() << "no GL context: " << why;
    ASSERT_TRUE(StartRoom());
    ASSERT_EQ(size_t(Room_Current()->active.count), 1u);

    Display_BeginFrame();
    DrawRoom();
    const std::vector<uint32_t> pixels = Display_ReadPixels(0, 0, W, H);
    ASSERT_EQ(pixels.size(), size_t(W * H));
    int32_t wrong = 0;
    for (int32_t py = 0; py < H; ++py) {
        for (int32_t px = 0; px < W; ++px) {
            const ViewSpec& view = VIEWS[px < W / 2 ? 0 : 1];
            const uint32_t expected = Expected(float(view.x + px - view.portX) + 0.5f, float(py) + 0.5f);
            const uint32_t got = pixels[size_t(py * W + px)];
            if (got != expected && ++wrong <= 5)
                ADD_FAILURE() << "pixel (" << px << ", " << py << "): " << std::hex << got << " instead of " << expected;
        }
    }
    EXPECT_EQ(wrong, 0);
}

// The cursor sprite is drawn last, at the mouse in window pixels, over the room and the GUI.
TEST_F(DrawImageTest, TheCursorSpriteIsDrawnAtTheMouse) {
    if (!StartRoom()) GTEST_SKIP() << "no GL context";
    RValue cursor = RValue_MakeReal(2);  // the 4 x 4 red sprite
    Common_SetCursorSprite(nullptr, 0, &cursor);
    IO_OnMouseMove(10, 6);
    IO_LatchFrameInput();
    Display_BeginFrame();
    DrawRoom();
    const std::vector<uint32_t> pixels = Display_ReadPixels(0, 0, W, H);
    ASSERT_EQ(pixels.size(), size_t(W * H));
    for (int32_t py = 4; py < 12; ++py) {
        for (int32_t px = 8; px < 16; ++px) {
            const bool underCursor = px >= 10 && px < 14 && py >= 6 && py < 10;
            const uint32_t expected = underCursor ? RED : Expected(float(px) + 0.5f, float(py) + 0.5f);
            EXPECT_EQ(pixels[size_t(py * W + px)], expected) << "pixel (" << px << ", " << py << ")";
        }
    }
}

// A game area of a quarter of the window: the application surface is made at that size and
// drawn over the whole frame target, which is what the window shows once presented.
TEST_F(DrawImageTest, AGameAreaSmallerThanTheBackBufferIsStretchedOverTheWindow) {
    if (!StartRoom()) GTEST_SKIP() << "no GL context";
    Display_SetDrawingArea(W / 2, H / 2);
    Display_BeginFrame();
    DrawRoom();
    int32_t aw = 0, ah = 0;
    AppSurface_GetSize(&aw, &ah);
    ASSERT_EQ(std::make_pair(aw, ah), std::make_pair(W / 2, H / 2));
    const std::vector<uint32_t> area = DeviceTexture_ReadPixels(Surface_GetTexture(AppSurface_GetId()), 0, 0, aw, ah);
    ASSERT_EQ(area.size(), size_t(W * H / 4));
    const std::vector<uint32_t> frame = Display_ReadPixels(0, 0, W, H);
    Display_Present(true);
    std::vector<uint32_t> window(size_t(W * H));
    ASSERT_EQ(Display_Gpu()->ReadBackBuffer(0, 0, W, H, window.data()), gpu::Status::Ok);
    EXPECT_EQ(window, frame) << "the frame target is what the window shows";
    int32_t wrong = 0;
    for (int32_t py = 0; py < H; ++py) {
        for (int32_t px = 0; px < W; ++px) {
            const uint32_t expected = area[size_t((py / 2) * (W / 2) + px / 2)];
            const uint32_t got = window[size_t(py * W + px)];
            if (got != expected && ++wrong <= 5)
                ADD_FAILURE() << "pixel (" << px << ", " << py << "): " << std::hex << got << " instead of " << expected;
        }
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace

}  // namespace draw_image_test
