// The delivery game's data file as the build writes it (content/game.manifest with the art of
// qn_gameart and the DejaVu fonts): the runner starts it and goes on to the menu room, the assets
// sit at the indices the game's code relies on, the same sources give the same bytes, and the menu
// room drawn off-screen matches the stored image.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "content/Game_Assets.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/textures/Device_Texture.h"
#include "runner/graphics/images/Image_Png.h"
#include "runner/graphics/images/Image_Qoi.h"
#include "runner/input/Window_Main.h"
#include "runner/rooms/drawing/Draw_Room.h"
#include "runner/rooms/Room_Names.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/support/Timing.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/sequences/AnimCurve.h"
#include "runner/sprites/Font_Main.h"
#include "runner/sprites/Sprite_Main.h"
#include "runner/startup/Run_Loop.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "tests/graphics/Graphics_TestSupport.h"
#include "tests/startup/Startup_TestSupport.h"
#include "tests/game/Content_TestSupport.h"

// Named: the game's own sources share this target's unity batches.
namespace game_data_test {

constexpr const char* MENU_REFERENCE = QN_SOURCE_DIR "/tests/game/reference/menu_room.png";

QN_BUILTIN(asset_get_index);
QN_BUILTIN(display_get_gui_width);
QN_BUILTIN(display_get_gui_height);
QN_GLOBAL(Cam);

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The manifest read as the build reads it: beside itself, then the art, then the fonts.
bool ReadGameManifest(DataFileDesc* desc, std::string* error) {
    return ParseGameManifest(ContentText("game.manifest"), desc, error);
}

int32_t Count(int32_t object) {
    int32_t n = 0;
    InstanceIterator it;
    InstanceIterator_Begin(&it, object, nullptr, nullptr);
    for (; InstanceIterator_Get(&it) != nullptr; InstanceIterator_Next(&it)) ++n;
    return n;
}

CInstance* First(int32_t object) {
    InstanceIterator it;
    InstanceIterator_Begin(&it, object, nullptr, nullptr);
    return Instance_FromObject(InstanceIterator_Get(&it));
}

// What each frame saw after its step.
struct GameFrame {
    int32_t room;
    int32_t cameras, audios, menus;
    bool camNamesTheCamera;  // the global Cam holds the camera instance's id
};
std::vector<GameFrame> g_gameFrames;
std::vector<std::pair<std::string, double>> g_lookups;
double g_guiWidth = -1, g_guiHeight = -1;
std::vector<uint32_t> g_menuPixels;
std::vector<uint32_t> g_firstPixels;  // the first frame's
// Per frame drawn: whether the page of the logo and the page of the player's car have GPU parts.
struct PagesDrawn {
    bool logo, car;
};
std::vector<PagesDrawn> g_pagesDrawn;
int32_t g_closeAfterFrames = 3;
void (*g_runStep)() = nullptr;

void (*g_onFirstFrame)() = nullptr;

void StepAndObserve() {
    g_runStep();
    if (g_gameFrames.empty() && g_onFirstFrame != nullptr) g_onFirstFrame();
    const CInstance* camera = First(asset::objCamera);
    qn::Value cam = qn::Global(global_Cam);
    const bool named = camera != nullptr && RValue_Kind(cam.Ptr()) == VALUE_REF && RValue_ToInt32(cam.Ptr()) == camera->id;
    g_gameFrames.push_back(
        {CurrentRoomIndex, Count(asset::objCamera), Count(asset::objAudio), Count(asset::objMainMenu), named});
    CInstance* menu = First(asset::objMainMenu);
    if (menu != nullptr && g_lookups.empty()) {
        qn::Value v;
        for (const char* name : {"objHome", "objCamera", "objRun", "objInit", "objRookjam", "rmMenu", "sprTrail"}) {
            RValue text = RValue_MakeUndefined();
            RValue_InitString(&text, name);
            g_lookups.emplace_back(name, qn::Call(builtin_asset_get_index, menu, menu, v, text).val);
            RValue_Free(&text);
        }
        g_guiWidth = qn::Call(builtin_display_get_gui_width, menu, menu, v).val;
        g_guiHeight = qn::Call(builtin_display_get_gui_height, menu, menu, v).val;
    }
}

// Frame by frame in the pass loop: the room's own drawing, the menu room read back once it shows.
bool PageOnDevice(int32_t sprite) {
    const CSprite* s = Sprite_Get(sprite);
    const TextureRecord* page = s != nullptr && !s->frameItems.empty() && s->frameItems[0] != nullptr
                                    ? Texture_GetRecord(s->frameItems[0]->page)
                                    : nullptr;
    return page != nullptr && page->texture != nullptr && page->texture->texture != 0;
}

void DrawAndRead() {
    Room_DrawFrame();
    g_pagesDrawn.push_back({PageOnDevice(asset::sprBurgerLogo), PageOnDevice(asset::sprCarPlayer)});
    if (g_firstPixels.empty()) g_firstPixels = Display_ReadPixels(0, 0, Display_GetWidth(), Display_GetHeight());
    if (CurrentRoomIndex == asset::rmMenu && g_menuPixels.empty() && g_gameFrames.size() >= 3)
        g_menuPixels = Display_ReadPixels(0, 0, Display_GetWidth(), Display_GetHeight());
    if (int32_t(g_gameFrames.size()) >= g_closeAfterFrames) Window_Inject(window::Event{window::EventKind::Close});
}

class GameData : public PassFixture {
protected:
    void SetUp() override {
        PassFixture::SetUp();
        g_runStep = Run_FrameHooks().step;
        Run_FrameHooks().step = StepAndObserve;
        Run_FrameHooks().draw = DrawAndRead;
        g_gameFrames.clear();
        g_lookups.clear();
        g_menuPixels.clear();
        g_firstPixels.clear();
        g_pagesDrawn.clear();
        g_guiWidth = g_guiHeight = -1;
        g_closeAfterFrames = 3;
        g_onFirstFrame = nullptr;
    }
    void TearDown() override {
        PassFixture::TearDown();
    }
    // Starts the game of the data file and closes it once the menu room shows: its first frame's
    // pixels, the menu room's and what each frame had on the device stay in the globals.
    void RunToTheMenu(const std::string& file) {
        g_closeAfterFrames = 4;
        g_menuPixels.clear();
        g_firstPixels.clear();
        g_pagesDrawn.clear();
        g_gameFrames.clear();
        g_lookups.clear();
        ASSERT_EQ(Run("-game " + file), CLOSED_WINDOW) << output;
        ASSERT_EQ(g_menuPixels.size(), size_t(960 * 540)) << output;
    }
};

TEST_F(GameData, TheGameStartsInRoomZeroAndShowsTheMenuRoomByFrameTwo) {
    ASSERT_EQ(Run("-game " QN_GAME_DATA), CLOSED_WINDOW) << output;
    // The demo's compiled script shares the executable and is missing here; nothing of the game is.
    EXPECT_FALSE(Printed("Link: no compiled function")) << output;
    EXPECT_FALSE(Printed("Link: no built-in")) << output;
    ASSERT_GE(g_gameFrames.size(), 2u) << output;
    EXPECT_EQ(g_gameFrames[1].room, asset::rmMenu);
    const GameFrame& settled = g_gameFrames.back();
    EXPECT_EQ(settled.room, asset::rmMenu);
    EXPECT_EQ(settled.cameras, 1) << "the camera is made once and kept";
    EXPECT_EQ(settled.audios, 1);
    EXPECT_EQ(settled.menus, 1);
    EXPECT_TRUE(settled.camNamesTheCamera);
    EXPECT_EQ(g_guiWidth, 960);
    EXPECT_EQ(g_guiHeight, 540);

    const std::vector<std::pair<std::string, double>> expected = {
        {"objHome", 42}, {"objCamera", 35}, {"objRun", 6}, {"objInit", 5}, {"objRookjam", 29}, {"rmMenu", 3}, {"sprTrail", 9}};
    EXPECT_EQ(g_lookups, expected);
}

// The assets the game's code addresses by index, as the runner holds them once the file is loaded.
// Checked inside the first frame, while the game holds them.
void CheckAssets() {
    const CSprite* line = Sprite_Get(20);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(std::make_pair(line->width, line->height), std::make_pair(1, 2));
    EXPECT_EQ(std::make_pair(line->originX, line->originY), std::make_pair(0, 1));

    // Stacks: a white footprint, then the slices.
    const struct {
        int32_t sprite, frames, width, height, originX, originY;
    } shapes[] = {
        {0, 1, 434, 11, 0, 0},    {5, 1, 160, 100, 0, 0},  {7, 1, 640, 64, 640, 0},  {14, 9, 32, 4, 0, 2},
        {15, 25, 160, 112, 80, 56}, {16, 1, 438, 15, 2, 2}, {26, 1, 19, 180, 0, 0},  {29, 1, 23, 184, 2, 2},
        {36, 1, 64, 64, 0, 0},    {37, 1, 24, 24, 12, 12},
    };
    for (const auto& s : shapes) {
        const CSprite* sprite = Sprite_Get(s.sprite);
        ASSERT_NE(sprite, nullptr) << s.sprite;
        EXPECT_EQ(sprite->frameCount, s.frames) << s.sprite;
        EXPECT_EQ(std::make_pair(sprite->width, sprite->height), std::make_pair(s.width, s.height)) << s.sprite;
        EXPECT_EQ(std::make_pair(sprite->originX, sprite->originY), std::make_pair(s.originX, s.originY)) << s.sprite;
    }

    // Sprite 9 (the trail's repeating texture) is the only thing on its page.
    const CSprite* trail = Sprite_Get(9);
    ASSERT_NE(trail, nullptr);
    ASSERT_EQ(trail->frameItems.size(), 1u);
    ASSERT_NE(trail->frameItems[0], nullptr);
    const int16_t page = trail->frameItems[0]->page;
    EXPECT_EQ(trail->frameItems[0]->sourceX, 0);
    EXPECT_EQ(trail->frameItems[0]->sourceY, 0);
    for (int32_t i = 0; Sprite_Exists(i) || i < 38; ++i) {
        const CSprite* other = Sprite_Get(i);
        if (other == nullptr || i == 9) continue;
        for (const TexturePageEntry* item : other->frameItems) {
            EXPECT_NE(item != nullptr ? item->page : -1, page) << "sprite " << i;
        }
    }
    for (int32_t i = 0; i < Font_SlotCount(); ++i) {
        const CFontQN* font = Font_Get(i);
        if (font == nullptr || font->textureItem == nullptr) continue;
        EXPECT_NE(font->textureItem->page, page) << "font " << i;
    }
    EXPECT_EQ(Font_Count(), 5);

    // Curves 0 and 3 feed dust clouds, which need all four channels by name.
    for (int32_t index : {0, 1, 3}) {
        CAnimCurve* curve = AnimCurveManager_Get(index);
        ASSERT_NE(curve, nullptr) << index;
        std::vector<std::string> names;
        for (const CAnimCurveChannel* c : curve->channels) names.push_back(c->Name() != nullptr ? c->Name() : "");
        EXPECT_EQ(names, (std::vector<std::string>{"scale", "alpha", "rotationSpeed", "color"})) << "curve " << index;
    }
    ASSERT_NE(AnimCurveManager_Get(2), nullptr);
    EXPECT_EQ(AnimCurveManager_Get(3)->channels.size(), 4u);
}

TEST_F(GameData, TheAssetsSitWhereTheCodeLooksForThem) {
    g_closeAfterFrames = 1;
    g_onFirstFrame = CheckAssets;
    ASSERT_EQ(Run("-game " QN_GAME_DATA), CLOSED_WINDOW) << output;
    EXPECT_EQ(g_gameFrames.size(), 1u);
}

TEST(GameDataFile, TheSameSourcesGiveTheSameBytes) {
    DataFileDesc first, second;
    std::string error;
    ASSERT_TRUE(ReadGameManifest(&first, &error)) << error;
    ASSERT_TRUE(ReadGameManifest(&second, &error)) << error;
    const std::vector<uint8_t> a = DataFile_Write(first, &error);
    ASSERT_FALSE(a.empty()) << error;
    const std::vector<uint8_t> b = DataFile_Write(second, &error);
    EXPECT_TRUE(a == b) << "two writes of one manifest differ";
    EXPECT_TRUE(a == ReadBytes(QN_GAME_DATA)) << "the build's data file differs from the sources' today";
}

// The menu room drawn off-screen: the background colour, the burger logo at (480, 90) and the
// menu's title, sign-in question and controls. Pixels
// may differ a little between GL drivers' filtering, so each channel may be off by a few levels
// and a few pixels (edges) by more. QN_UPDATE_REFERENCE_IMAGES=1 rewrites the stored image.
TEST_F(GameData, TheMenuRoomLooksLikeTheStoredImage) {
    std::string why;
    if (!graphics_test::GLAvailable(&why)) GTEST_SKIP() << "no GL context: " << why;
    g_closeAfterFrames = 4;
    ASSERT_EQ(Run("-game " QN_GAME_DATA), CLOSED_WINDOW) << output;
    ASSERT_EQ(g_menuPixels.size(), size_t(960 * 540)) << output;
    if (std::getenv("QN_UPDATE_REFERENCE_IMAGES") != nullptr) {
        const std::vector<uint8_t> png = DataFile_EncodePng(g_menuPixels.data(), 960, 540);
        std::ofstream(MENU_REFERENCE, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
        GTEST_SKIP() << "wrote " << MENU_REFERENCE;
    }
    int32_t width = 0, height = 0;
    std::vector<uint32_t> reference;
    ASSERT_TRUE(DataFile_ReadPng(MENU_REFERENCE, &width, &height, &reference, &why)) << why;
    ASSERT_EQ(std::make_pair(width, height), std::make_pair(960, 540));
    int32_t off = 0, worst = 0;
    for (size_t i = 0; i < reference.size(); ++i) {
        int32_t d = 0;
        for (int shift = 0; shift < 24; shift += 8)
            d = std::max(d, std::abs(int32_t((g_menuPixels[i] >> shift) & 0xFF) - int32_t((reference[i] >> shift) & 0xFF)));
        worst = std::max(worst, d);
        if (d > 8) ++off;
    }
    EXPECT_LE(off, 960 * 540 / 200) << "pixels off by more than 8 levels (worst " << worst << ")";
    // The logo shows: its buns are not the background.
    const uint32_t centre = g_menuPixels[size_t(90 * 960 + 480)] & 0xFFFFFF, corner = g_menuPixels[0] & 0xFFFFFF;
    EXPECT_NE(centre, corner);
}

// The build stores the texture pages in the QOI form, which start-up uploads as it decodes: the
// first frame and the menu room draw the same pixels as the same game with its pages stored as PNG.
TEST_F(GameData, PagesStoredAsQoiDrawWhatPagesStoredAsPngDraw) {
    std::string why;
    if (!graphics_test::GLAvailable(&why)) GTEST_SKIP() << "no GL context: " << why;
    DataFileDesc desc;
    ASSERT_TRUE(ReadGameManifest(&desc, &why)) << why;
    ASSERT_FALSE(desc.textures.pages.empty());
    for (DataFileTexturePage& page : desc.textures.pages) {
        ASSERT_TRUE(QoiImage_IsQoi(page.data.data(), page.data.size()));
        int32_t w = 0, h = 0;
        uint32_t* pixels = QoiImage_Decode(page.data.data(), page.data.size(), &w, &h);
        ASSERT_NE(pixels, nullptr);
        page.data = DataFile_EncodePng(pixels, uint32_t(w), uint32_t(h));
        PixelData_Free(pixels);
    }
    const std::string png = folder.Path() + "/png_pages.win";
    ASSERT_TRUE(DataFile_WriteFile(desc, png, &why)) << why;
    std::vector<uint32_t> first[2], menu[2];
    for (int qoi : {0, 1}) {
        ASSERT_NO_FATAL_FAILURE(RunToTheMenu(qoi ? std::string(QN_GAME_DATA) : png));
        first[qoi] = g_firstPixels;
        menu[qoi] = g_menuPixels;
    }
    EXPECT_TRUE(first[0] == first[1]) << "the first frames differ";
    EXPECT_TRUE(menu[0] == menu[1]) << "the menu rooms differ";
    // The logo's page is drawn: its buns are not the background.
    EXPECT_NE(menu[1][size_t(90 * 960 + 480)] & 0xFFFFFF, menu[1][0] & 0xFFFFFF);
}

// The menu's art (the logo and the menu font) is a texture group of its own, on a small page: the
// menu's frames hand the driver that page and not the big one the game's other art shares, and
// draw the same pixels as the same game with all its art on one page.
TEST_F(GameData, TheMenuDrawsFromItsOwnPageWhatItDrewFromTheSharedOne) {
    std::string why;
    if (!graphics_test::GLAvailable(&why)) GTEST_SKIP() << "no GL context: " << why;
    std::string text = ContentText("game.manifest");
    ASSERT_NE(text.find("\ntexturegroup menu\n"), std::string::npos);
    text.replace(text.find("\ntexturegroup menu\n"), 19, "\n");
    for (size_t at; (at = text.find(" group=menu")) != std::string::npos;) text.erase(at, 11);
    DataFileDesc desc;
    ASSERT_TRUE(ParseGameManifest(text, &desc, &why)) << why;
    ASSERT_EQ(desc.textures.groups.size(), 1u);
    const std::string shared = folder.Path() + "/one_group.win";
    ASSERT_TRUE(DataFile_WriteFile(desc, shared, &why)) << why;
    std::vector<uint32_t> first[2], menu[2];
    for (int own : {0, 1}) {
        ASSERT_NO_FATAL_FAILURE(RunToTheMenu(own ? std::string(QN_GAME_DATA) : shared));
        first[own] = g_firstPixels;
        menu[own] = g_menuPixels;
        ASSERT_FALSE(g_pagesDrawn.empty());
        EXPECT_TRUE(g_pagesDrawn.back().logo) << "the menu's page is on the device";
        EXPECT_EQ(g_pagesDrawn.back().car, !own) << "the shared page is on the device only when it holds the logo";
        for (const PagesDrawn& frame : g_pagesDrawn) EXPECT_EQ(frame.car, frame.logo && !own);
    }
    EXPECT_TRUE(first[0] == first[1]) << "the first frames differ";
    EXPECT_TRUE(menu[0] == menu[1]) << "the menu rooms differ";
    EXPECT_NE(menu[1][size_t(90 * 960 + 480)] & 0xFFFFFF, menu[1][0] & 0xFFFFFF) << "the logo shows";
}

// The menu's texts are drawn with their glyph quads cut to the ink rows or whole: the same pixels
// either way. Only the breathing logo (its scale follows the clock) is left out of the comparison.
TEST_F(GameData, TheMenuRoomDrawsTheSamePixelsWithGlyphQuadsCutOrWhole) {
    std::string why;
    if (!graphics_test::GLAvailable(&why)) GTEST_SKIP() << "no GL context: " << why;
    std::vector<uint32_t> frames[2];
    for (bool cut : {false, true}) {
        g_closeAfterFrames = 4;
        g_menuPixels.clear();
        g_gameFrames.clear();
        g_lookups.clear();
        // Data-file loading turns the cut on again; the first frame comes after it.
        g_onFirstFrame = nullptr;
        if (!cut) g_onFirstFrame = [] { Font_SetInkQuads(false); };
        ASSERT_EQ(Run("-game " QN_GAME_DATA), CLOSED_WINDOW) << output;
        ASSERT_EQ(g_menuPixels.size(), size_t(960 * 540)) << output;
        frames[cut] = g_menuPixels;
    }
    Font_SetInkQuads(true);
    constexpr int LOGO_LEFT = 320, LOGO_RIGHT = 640, LOGO_BOTTOM = 176;
    int differ = 0, text = 0;
    for (int y = 0; y < 540; ++y)
        for (int x = 0; x < 960; ++x) {
            if (y < LOGO_BOTTOM && x >= LOGO_LEFT && x < LOGO_RIGHT) continue;
            const size_t i = size_t(y) * 960 + size_t(x);
            differ += frames[0][i] != frames[1][i];
            text += frames[1][i] != frames[1][0];
        }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(text, 1000) << "the menu's texts show";
}

}  // namespace game_data_test
