// Sprites added from image files by game code: PNG, GIF and JPEG files beside the game, cut into
// frames, their sizes read back with the sprite queries, a strip saved, and files that are no
// image, missing or broken refused with -1.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runner/graphics/images/Image_Png.h"
#include "runner/library/files/File_Area.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/values/RefString.h"
#include "runner/sprites/Sprite_Load.h"
#include "tests/graphics/Image_TestSupport.h"
#include "tests/startup/Startup_TestSupport.h"
#include "tools/datafile/DataFile_ImageFiles.h"

namespace {

QN_BUILTIN(sprite_add);
QN_BUILTIN(sprite_get_number);
QN_BUILTIN(sprite_get_width);
QN_BUILTIN(sprite_get_height);
QN_BUILTIN(sprite_get_xoffset);
QN_BUILTIN(sprite_get_name);
QN_BUILTIN(sprite_save_strip);

// The file and frame count go in and the probe fills in the rest. The start value -2 means the
// probe never got there, which sets it apart from -1, the answer for a refused file.
struct AddedSprite {
    const char* file;
    double frames;
    double index = -2, number = -2, width = -2, height = -2, xoffset = -2;
};
// Shared between the test, which fills it before the run and reads it afterwards, and the script
// that the game runs in between.
std::vector<AddedSprite> g_added;

// Adds each listed file and at once asks for its size, so the answers are stored while the game is
// still running. The queries are made for refused files too, with index -1. It needs at least two
// entries, because entry 1 is saved as a strip.
QN_GLOBAL_SCRIPT_FUNCTION(sprite_add_probe) {
    qn::Frame frame(__func__, self);
    qn::Value v;
    for (AddedSprite& a : g_added) {
        RValue name = RValue_MakeUndefined();
        RValue_InitString(&name, a.file);
        // Background removal and smoothing are off, and the origin is (3, 1); the 3 is what the x
        // offset query must give back. The name string belongs to the probe and is freed after the
        // call.
        a.index = qn::Call(builtin_sprite_add, self, other, v, name, a.frames, 0.0, 0.0, 3.0, 1.0).val;
        RValue_Free(&name);
        a.number = qn::Call(builtin_sprite_get_number, self, other, v, a.index).val;
        a.width = qn::Call(builtin_sprite_get_width, self, other, v, a.index).val;
        a.height = qn::Call(builtin_sprite_get_height, self, other, v, a.index).val;
        a.xoffset = qn::Call(builtin_sprite_get_xoffset, self, other, v, a.index).val;
    }
    RValue strip = RValue_MakeUndefined();
    RValue_InitString(&strip, "strips/gif.png");
    qn::Call(builtin_sprite_save_strip, self, other, v, g_added[1].index, strip);
    RValue_Free(&strip);
    return result;
}

// The save area inside the test's folder.
class SpriteAddGame : public StartupFixture {
protected:
    void SetUp() override {
        StartupFixture::SetUp();
        // The flag records that the variable was set at all, so TearDown can tell an empty value
        // from none and unset it in the second case.
        if (const char* old = std::getenv("XDG_DATA_HOME")) m_saved = old, m_hadSaved = true;
        setenv("XDG_DATA_HOME", (folder.Path() + "/data").c_str(), 1);
        // The reset comes after the variable is changed so that the save area is worked out from
        // the new folder. TearDown keeps the same order with the old value.
        FileArea_Reset();
    }
    void TearDown() override {
        if (m_hadSaved)
            setenv("XDG_DATA_HOME", m_saved.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        FileArea_Reset();
        StartupFixture::TearDown();
    }
    std::string m_saved;
    bool m_hadSaved = false;
};

TEST_F(SpriteAddGame, ImageFilesBecomeSpritesCutIntoFrames) {
    std::vector<uint32_t> pixels(100 * 20);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | uint32_t(i);
    WriteBytes(folder.Path() + "/car.png", image_test::MakeRgbaPng(100, 20, pixels));
    std::vector<uint8_t> indices(12 * 4);
    // The row width of 12 is even, so each row starts with palette entry 0 and the columns
    // alternate red, green, red, green.
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint8_t(i % 2);
    // The GIF holds a single picture of 12 x 4. Its two sprite frames come from the frame count
    // passed to sprite_add, not from the file.
    WriteBytes(folder.Path() + "/flag.gif", DataFile_MakeGIF(12, 4, {0xFF0000, 0x00FF00}, {GifFrameDesc{0, 0, 12, 4, indices}}));
    WriteBytes(folder.Path() + "/road.jpg", DataFile_MakeJPEG(64, 32, std::vector<uint32_t>(64 * 32, 0x808080), 3));
    WriteBytes(folder.Path() + "/note.txt", {'h', 'e', 'l', 'l', 'o'});
    std::vector<uint8_t> cut = DataFile_MakeGIF(12, 4, {0xFF0000, 0x00FF00}, {GifFrameDesc{0, 0, 12, 4, indices}});
    // The first half keeps the GIF signature but loses the end of the data, so the file looks like
    // a GIF and fails while being read.
    cut.resize(cut.size() / 2);
    WriteBytes(folder.Path() + "/cut.gif", cut);

    // The checks below go by position: three files that load, three that are refused, then the
    // URL. The strip is saved from entry 1, the GIF.
    g_added = {{"car.png", 3}, {"flag.gif", 2}, {"road.jpg", 0}, {"note.txt", 1}, {"missing.png", 1},
               {"cut.gif", 1}, {"http://127.0.0.1:1/x.png", 1}};
    DataFileDesc d;
    d.gameName = "sprite_add_game";
    // The part after the prefix has to match the name given to the script macro above, or the
    // probe isn't found.
    d.globalScripts = {"qnl_GlobalScript_sprite_add_probe"};
    d.functions = {"sprite_add", "sprite_get_number", "sprite_get_width", "sprite_get_height", "sprite_get_xoffset",
                   "sprite_get_name", "sprite_save_strip"};
    DataFileRoom room;
    room.name = "rm_sprites";
    d.rooms.push_back(room);
    ASSERT_EQ(Run("-game " + Write(d) + " -headless -noaudio"), 0) << output;

    struct Expected {
        double number, width, height;
    };
    // 100 / 3 frames of 33 (the last column unused); 12 / 2 frames of 6; frame count 0 is 1.
    const Expected loaded[] = {{3, 33, 20}, {2, 6, 4}, {1, 64, 32}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_GE(g_added[i].index, 0) << g_added[i].file;
        EXPECT_EQ(g_added[i].number, loaded[i].number) << g_added[i].file;
        EXPECT_EQ(g_added[i].width, loaded[i].width) << g_added[i].file;
        EXPECT_EQ(g_added[i].height, loaded[i].height) << g_added[i].file;
        EXPECT_EQ(g_added[i].xoffset, 3) << g_added[i].file;
    }
    // The bound leaves out the last entry, the URL, which has its own checks.
    for (size_t i = 3; i + 1 < g_added.size(); ++i) {
        EXPECT_EQ(g_added[i].index, -1) << g_added[i].file;
        EXPECT_EQ(g_added[i].number, -1) << g_added[i].file;
    }
    // A URL gives its slot at once, empty until a reply arrives (none does from port 1).
    EXPECT_GE(g_added.back().index, 0);
    // Zero frames in a valid slot, unlike the -1 that a refused file's index gives.
    EXPECT_EQ(g_added.back().number, 0);

    // The strip holds both 6 x 4 frames side by side, colours as read, all opaque.
    std::FILE* f = std::fopen((folder.Path() + "/data/sprite_add_game/strips/gif.png").c_str(), "rb");
    ASSERT_NE(f, nullptr) << "the strip is written into the save area";
    std::vector<uint8_t> png;
    // The character is held as an int so that a byte of 0xFF isn't taken for the end of the file.
    for (int c; (c = std::fgetc(f)) != EOF;) png.push_back(uint8_t(c));
    std::fclose(f);
    PngReader reader(png.data(), png.size());
    ASSERT_TRUE(reader.ReadImage());
    EXPECT_EQ(reader.width, 12);
    EXPECT_EQ(reader.height, 4);
    // Red is in the low byte here, so the palette's 0xFF0000 is read back as 0xFF0000FF with full
    // alpha.
    const auto* strip = reinterpret_cast<const uint32_t*>(reader.pixels);
    EXPECT_EQ(strip[0], 0xFF0000FFu);  // red
    EXPECT_EQ(strip[1], 0xFF00FF00u);  // green
    EXPECT_EQ(strip[6], 0xFF0000FFu);  // the second frame starts red again
}

TEST(SpriteFramePixels, BackgroundRemovalAndSmoothing) {
    struct Case {
        const char* what;
        bool remove, smooth, keep;
        std::vector<uint32_t> in, out;  // 3 x 1 pixels
    };
    // The first pixel gives the key colour. In the last case red is cleared and takes its
    // neighbour's green at alpha 0; the green beside it drops from 0xFF to 0xDF, 32 lower, and the
    // third, which doesn't touch the cleared pixel, stays. With one colour there is no neighbour
    // to take from, so red stays at alpha 0. Keeping alpha overrides both other flags.
    const Case cases[] = {
        {"alpha dropped", false, false, false, {0x00112233, 0x80445566, 0xFF778899}, {0xFF112233, 0xFF445566, 0xFF778899}},
        {"alpha kept", true, true, true, {0x00112233, 0x80445566, 0xFF778899}, {0x00112233, 0x80445566, 0xFF778899}},
        {"key colour cleared and bled", true, false, false, {0xFF0000FF, 0xFF00FF00, 0xFF0000FF}, {0x0000FF00, 0xFF00FF00, 0x0000FF00}},
        {"one colour clears all", true, false, false, {0xFF0000FF, 0xFF0000FF, 0xFF0000FF}, {0x000000FF, 0x000000FF, 0x000000FF}},
        {"smoothing lowers the neighbours", true, true, false, {0xFF0000FF, 0xFF00FF00, 0xFF00FF00}, {0x0000FF00, 0xDF00FF00, 0xFF00FF00}},
    };
    for (const Case& c : cases) {
        SpriteBitmap b;
        b.width = 3, b.height = 1, b.pixels = c.in;
        // Works on the bitmap in place, which is why it is given a copy of the case's input.
        SpriteBitmap_PrepareFromImage(b, c.remove, c.smooth, c.keep);
        EXPECT_EQ(b.pixels, c.out) << c.what;
    }
}

}  // namespace
