// The writer's own images: sprites from PNG files of frames side by side, fonts rendered from a
// TrueType file, both placed on texture pages (one image alone on a page when asked), and the
// room views and background colours a manifest gives.
#include <gtest/gtest.h>

#include <fstream>

#include "runner/graphics/images/Image_Png.h"
#include "runner/graphics/images/Image_Qoi.h"
#include "tests/runtime/TempFolder.h"
#include "tools/datafile/DataFile_Textures.h"
#include "tools/datafile/DataFile_Writer.h"

namespace datafile_art_test {

// Pixels are 0xAABBGGRR, so RED has full alpha and full red in its lowest byte. CLEAR has zero
// alpha, which is what a precise mask leaves out.
constexpr uint32_t RED = 0xFF0000FFu, CLEAR = 0;

// The pixels are row by row from the top and must hold w * h values. The stream is a temporary, so
// the file is flushed and closed by the end of the statement and can be read straight afterwards.
void WritePng(const std::string& path, int32_t w, int32_t h, const std::vector<uint32_t>& pixels) {
    const std::vector<uint8_t> png = DataFile_EncodePng(pixels.data(), uint32_t(w), uint32_t(h));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
}

// Puts a small set of known images in a temporary folder before each test, then parses manifests
// that name them. The tests read the placed items, pages and groups from the description and do
// not need a finished data file to do so.
class WriterArt : public ::testing::Test {
protected:
    void SetUp() override {
        // strip.png: three 4 x 2 frames, the middle one clear, a red pixel at (1, 0) in the first.
        std::vector<uint32_t> strip(12 * 2, 0xFF00FF00u);
        // Columns 4 to 7 of both rows are the middle frame. The row stride is the width of the
        // whole strip, 12, not that of a frame.
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 4; x < 8; ++x) strip[size_t(y * 12 + x)] = CLEAR;
        strip[1] = RED;
        WritePng(folder.Path() + "/strip.png", 12, 2, strip);
        // dot.png: 3 x 3, only the centre opaque.
        std::vector<uint32_t> dot(9, CLEAR);
        // Index 4 is row 1, column 1 of a 3-wide image.
        dot[4] = RED;
        WritePng(folder.Path() + "/dot.png", 3, 3, dot);
        WritePng(folder.Path() + "/tread.png", 8, 4, std::vector<uint32_t>(32, 0xFF808080u));
    }
    // Looks for files in the temporary folder only. Tests that need a system font call
    // DataFile_ParseManifest themselves with a second folder.
    bool Parse(const std::string& text, DataFileDesc* d) { return DataFile_ParseManifest(text, d, &error, {folder.Path()}); }

    TempFolder folder;
    // Shared by the checks of a test, so loops over bad manifests clear it first; otherwise a
    // reason left from an earlier row could satisfy the next one.
    std::string error;
};

TEST_F(WriterArt, FramesOfAStripBecomeItemsAndAnAloneImageFillsItsOwnPage) {
    DataFileDesc d;
    ASSERT_TRUE(Parse("sprite s 4 2 origin=2,1 image=strip.png\n"
                      "sprite t 8 4 image=tread.png alone\n"
                      "sprite u 3 3 image=dot.png precise\n",
                      &d))
        << error;
    ASSERT_EQ(d.sprites.size(), 3u);
    // Items are numbered in manifest order across the sprites: three frames of the strip, then the
    // tread, then the dot. The numbering does not depend on the page an image ends up on.
    EXPECT_EQ(d.sprites[0].frames, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(d.sprites[1].frames, (std::vector<int32_t>{3}));
    EXPECT_EQ(d.sprites[2].frames, (std::vector<int32_t>{4}));
    EXPECT_EQ(d.sprites[0].originX, 2);
    EXPECT_TRUE(d.art.empty()) << "placed";
    ASSERT_EQ(d.textures.pages.size(), 2u);
    ASSERT_EQ(d.textures.items.size(), 5u);

    const DataFilePageItem& alone = d.textures.items[3];
    // The image that asked to be alone comes after the shared page although it stands second in
    // the manifest, and its page is exactly its own 8 x 4.
    EXPECT_EQ(alone.page, 1);
    EXPECT_EQ(std::make_pair(alone.sourceX, alone.sourceY), std::make_pair(int16_t(0), int16_t(0)));
    EXPECT_EQ(std::make_pair(d.textures.pages[1].width, d.textures.pages[1].height), std::make_pair(8u, 4u));
    for (size_t i : {0u, 1u, 2u, 4u}) EXPECT_EQ(d.textures.items[i].page, 0) << i;
    // Shared images do not overlap, and each keeps its pixels: the red texel of frame 0.
    for (size_t i = 0; i < 5; ++i)
        for (size_t k = i + 1; k < 5; ++k) {
            const DataFilePageItem& a = d.textures.items[i];
            const DataFilePageItem& b = d.textures.items[k];
            if (a.page != b.page) continue;
            // Two rectangles are apart when one ends at or before the start of the other on either
            // axis. Edges that merely touch therefore pass.
            const bool apart = a.sourceX + a.sourceWidth <= b.sourceX || b.sourceX + b.sourceWidth <= a.sourceX ||
                               a.sourceY + a.sourceHeight <= b.sourceY || b.sourceY + b.sourceHeight <= a.sourceY;
            EXPECT_TRUE(apart) << i << " and " << k;
        }
    // Pages are stored in the plain QOI form.
    const std::vector<uint8_t>& stored = d.textures.pages[0].data;
    ASSERT_GE(stored.size(), 4u);
    // The four QOI letters, "qoif", are stored in reverse order.
    EXPECT_EQ(std::string(stored.begin(), stored.begin() + 4), "fioq");
    int32_t w = 0, h = 0;
    // The decoder returns a buffer that the caller must give back through PixelData_Free.
    uint32_t* page = QoiImage_Decode(stored.data(), stored.size(), &w, &h);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(std::make_pair(uint32_t(w), uint32_t(h)),
              std::make_pair(d.textures.pages[0].width, d.textures.pages[0].height));
    const DataFilePageItem& first = d.textures.items[0];
    // The red pixel is at (1, 0) of the frame, so it lies one texel right of the item's corner.
    // The stride is the decoded page width.
    EXPECT_EQ(page[size_t((first.sourceY) * w + first.sourceX + 1)], RED);
    PixelData_Free(page);
    // The default group lists the page of the alone image as well as the shared one.
    EXPECT_EQ(d.textures.groups.at(0).pages, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(d.textures.groups.at(0).sprites, (std::vector<int32_t>{0, 1, 2}));

    // The precise sprite's mask and box are its one opaque pixel; the others cover their frame.
    EXPECT_EQ(d.sprites[2].collisionKind, 1);
    // A mask row is one byte here, with the leftmost pixel in the top bit. The centre pixel is x =
    // 1 in the middle row, which gives 0x40 between two empty rows.
    EXPECT_EQ(d.sprites[2].masks, (std::vector<std::vector<uint8_t>>{{0x00, 0x40, 0x00}}));
    // Box edges are inclusive: one opaque pixel gives left and right both 1, and a frame 4 wide
    // ends at 3.
    EXPECT_EQ(std::make_pair(d.sprites[2].bboxLeft, d.sprites[2].bboxRight), std::make_pair(1, 1));
    EXPECT_EQ(d.sprites[0].collisionKind, 0);
    EXPECT_EQ(d.sprites[0].bboxRight, 3);

    // Writing the placed description checks that the writer accepts what the parser and the
    // placement produced.
    std::vector<uint8_t> image = DataFile_Write(d, &error);
    EXPECT_FALSE(image.empty()) << error;
}

TEST_F(WriterArt, ImagesThatCannotBePlacedAreRefusedWithTheReason) {
    // The strip is 12 x 2. Width 5 does not divide 12, and a height of 3 does not match 2 even
    // where the width does, as with 3 x 3. The file dot.png exists, so its row fails on its
    // content and not on a missing file.
    const struct {
        const char* manifest;
        const char* reason;
    } cases[] = {
        {"sprite s 5 2 image=strip.png\n", "not a row of 5x2 frames"},
        {"sprite s 4 3 image=strip.png\n", "not a row of 4x3 frames"},
        {"sprite s 4 2 image=missing.png\n", "cannot read the image"},
        {"sprite s 4 2 precise\n", "no image"},
        {"sprite s 3 3 image=strip.png\n", "not a row"},
        {"page 16 16 0\nitem 0\nsprite s 4 2 image=strip.png\n", "beside page and item lines"},
        {"fontfile f Face missing.ttf 12\n", "cannot open the font file"},
        {"fontfile f Face DejaVuSans.ttf 0\n", "bad size"},
        {"soundfile s dot.png\n", "neither WAV nor Ogg"},
        {"soundfile s nothing.wav\n", "cannot read the sound file"},
    };
    for (const auto& c : cases) {
        DataFileDesc d;
        error.clear();
        // The font folder is searched too, so the row with size 0 gets past opening the font and
        // fails on the size.
        EXPECT_FALSE(DataFile_ParseManifest(c.manifest, &d, &error, {folder.Path(), "/usr/share/fonts/truetype/dejavu"}))
            << c.manifest;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.manifest << ": " << error;
    }
    // An image larger than a shared page.
    DataFileDesc d;
    d.artPageSize = 8;
    d.sprites.resize(1);
    // Built by hand to reach the placement directly. The image is 16 wide on a page of 8, while
    // its height of 2 would fit, so the width alone is enough for a refusal.
    d.art.push_back(DataFileArt{16, 2, std::vector<uint32_t>(32, RED), 0, 0, -1, false});
    EXPECT_FALSE(DataFile_PlaceArt(&d, &error));
    EXPECT_NE(error.find("larger than a page"), std::string::npos) << error;
}

// Images that do not fit on one shared page go on to the next; the layout is the same every time.
TEST_F(WriterArt, ShelvesFillOnePageThenTheNext) {
    auto place = [](DataFileDesc* d) {
        d->artPageSize = 16;
        d->sprites.resize(1);
        // Five squares of 7 texels, numbered 0 to 4 as frames of the one sprite. A page holds
        // four, so the fifth forces a second page.
        for (int32_t i = 0; i < 5; ++i) d->art.push_back(DataFileArt{7, 7, std::vector<uint32_t>(49, RED), 0, i, -1, false});
        std::string why;
        return DataFile_PlaceArt(d, &why);
    };
    DataFileDesc a, b;
    ASSERT_TRUE(place(&a));
    // A second description built from the same input, compared byte for byte with the first
    // further down.
    ASSERT_TRUE(place(&b));
    // Two 7-wide images and a gap fill a 16-wide shelf; two shelves fill a page.
    std::vector<int16_t> pages;
    for (const DataFilePageItem& item : a.textures.items) pages.push_back(item.page);
    EXPECT_EQ(pages, (std::vector<int16_t>{0, 0, 0, 0, 1}));
    // 7 texels plus a gap of 2 puts the second image at 9, where it ends exactly at 16. The third
    // no longer fits beside it and starts a new shelf at y = 9.
    EXPECT_EQ(a.textures.items[1].sourceX, 9);
    EXPECT_EQ(a.textures.items[2].sourceY, 9);
    ASSERT_EQ(a.textures.pages.size(), 2u);
    // The single 7-high image needs 7 rows, which round up to the power of two 8.
    EXPECT_EQ(a.textures.pages[1].height, 8u) << "the last page is cut to what it uses";
    EXPECT_EQ(a.textures.pages[0].data, b.textures.pages[0].data);
    EXPECT_EQ(a.sprites[0].frames, (std::vector<int32_t>{0, 1, 2, 3, 4}));
}

// A texture group's images go on pages of their own after the default group's, its shared page
// before its alone ones, each shared page cut to the powers of two its images use.
TEST_F(WriterArt, ATextureGroupsImagesGoOnPagesOfTheirOwn) {
    DataFileDesc d;
    ASSERT_TRUE(DataFile_ParseManifest("texturegroup menu\n"
                                       "sprite s 4 2 image=strip.png\n"
                                       "sprite t 8 4 image=tread.png group=menu\n"
                                       "sprite u 3 3 image=dot.png alone group=menu\n"
                                       "fontfile f DejaVu-Sans DejaVuSans.ttf 12 group=menu\n",
                                       &d, &error, {folder.Path(), "/usr/share/fonts/truetype/dejavu"}))
        << error;
    // The manifest declares only menu; the default group exists anyway and comes first.
    ASSERT_EQ(d.textures.groups.size(), 2u);
    const DataFileTextureGroup &standard = d.textures.groups[0], &menu = d.textures.groups[1];
    EXPECT_EQ(standard.name, "default");
    EXPECT_EQ(menu.name, "menu");
    EXPECT_EQ(standard.pages, (std::vector<int32_t>{0}));
    EXPECT_EQ(menu.pages, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(standard.sprites, (std::vector<int32_t>{0}));
    EXPECT_EQ(menu.sprites, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(menu.fonts, (std::vector<int32_t>{0}));
    std::vector<int16_t> pages;
    for (const DataFilePageItem& item : d.textures.items) pages.push_back(item.page);
    // In item order: the three frames on the default page, the tread on the shared menu page, the
    // dot on its own page, and the font sheet back on the shared menu page.
    EXPECT_EQ(pages, (std::vector<int16_t>{0, 0, 0, 1, 2, 1}));
    ASSERT_EQ(d.textures.pages.size(), 3u);
    // Three 4-wide frames and their gaps: 18 texels; the tread and the 512-wide glyph sheet: 524.
    const auto size = [&](size_t p) { return std::make_pair(d.textures.pages[p].width, d.textures.pages[p].height); };
    // The width of 18 rounds up to 32, while the height of 2 is already a power of two.
    EXPECT_EQ(size(0), std::make_pair(32u, 2u));
    // 524 rounds up to 1024. Only the width is checked, because the height follows from the
    // rendered glyphs.
    EXPECT_EQ(size(1).first, 1024u);
    // A page for one alone image keeps the exact size of that image and is not rounded to powers
    // of two.
    EXPECT_EQ(size(2), std::make_pair(3u, 3u));
    // The sheet keeps its glyphs: the item of the font covers them on its page.
    const DataFilePageItem& sheet = d.textures.items[5];
    EXPECT_LE(uint32_t(sheet.sourceX + sheet.sourceWidth), size(1).first);
    EXPECT_LE(uint32_t(sheet.sourceY + sheet.sourceHeight), size(1).second);
    std::vector<uint8_t> image = DataFile_Write(d, &error);
    EXPECT_FALSE(image.empty()) << error;

    // A group must be declared before it is used and only once, and default counts as declared
    // from the start. A group on a sprite without an image is refused as well.
    for (const auto& [manifest, reason] :
         {std::make_pair("sprite s 4 2 image=strip.png group=menu\n", "unknown texture group menu"),
          std::make_pair("texturegroup menu\nfontfile f F DejaVuSans.ttf 12 group=title\n", "unknown texture group title"),
          std::make_pair("texturegroup menu\ntexturegroup menu\n", "declared twice"),
          std::make_pair("texturegroup default\n", "declared twice"),
          std::make_pair("texturegroup menu\nsprite s 4 2 group=menu\n", "no image")}) {
        DataFileDesc spoiled;
        error.clear();
        EXPECT_FALSE(DataFile_ParseManifest(manifest, &spoiled, &error, {folder.Path(), "/usr/share/fonts/truetype/dejavu"}))
            << manifest;
        EXPECT_NE(error.find(reason), std::string::npos) << manifest << ": " << error;
    }
}

TEST_F(WriterArt, AFontFileIsRenderedIntoGlyphsOnAPage) {
    DataFileDesc d;
    // The last=255 raises the end of the character range, which is what brings in the accented
    // letter looked up below.
    ASSERT_TRUE(DataFile_ParseManifest("fontfile fnt DejaVu-Sans-Bold DejaVuSans-Bold.ttf 16 bold last=255\n", &d, &error,
                                       {"/usr/share/fonts/truetype/dejavu"}))
        << error;
    ASSERT_EQ(d.fonts.size(), 1u);
    const DataFileFont& f = d.fonts[0];
    EXPECT_TRUE(f.bold);
    EXPECT_EQ(f.item, 0);
    EXPECT_GT(f.ascender, 10);
    // Glyph positions, with -1 for not found. The first two are asserted before use because they
    // index the list; for the control character -1 is the expected outcome.
    int32_t a = -1, space = -1, eAcute = -1, control = -1;
    for (size_t i = 0; i < f.glyphs.size(); ++i) {
        if (f.glyphs[i].code == 'A') a = int32_t(i);
        if (f.glyphs[i].code == ' ') space = int32_t(i);
        if (f.glyphs[i].code == 0xE9) eAcute = int32_t(i);
        if (f.glyphs[i].code == 0x85) control = int32_t(i);
    }
    ASSERT_GE(a, 0);
    ASSERT_GE(space, 0);
    EXPECT_GE(eAcute, 0) << "Latin-1 letters for player names";
    EXPECT_LT(control, 0) << "no control characters";
    const DataFileGlyph& glyphA = f.glyphs[size_t(a)];
    EXPECT_GT(glyphA.w, 5);
    EXPECT_GT(glyphA.shift, 5);
    // A space has nothing to draw but must still move the pen, so only its shift is checked.
    EXPECT_GT(f.glyphs[size_t(space)].shift, 0);
    // Every glyph cell is one line high, so lines and their glyphs line up.
    for (const DataFileGlyph& g : f.glyphs) EXPECT_EQ(g.h, glyphA.h);
    ASSERT_EQ(d.textures.pages.size(), 1u);
}

// A sound file is stored as it stands, its kind from its own bytes.
TEST_F(WriterArt, SoundFilesAreStoredAsTheyStand) {
    const std::vector<uint8_t> wav = DataFile_MakeWAV(440, 0.1f, 22050), ogg = DataFile_MakeOgg(440, 0.1f, 22050, 1);
    // The files have to exist before Parse runs, since the manifest refers to them by name.
    for (const auto& [name, bytes] : {std::make_pair("tone.wav", wav), std::make_pair("tone.ogg", ogg)})
        std::ofstream(folder.Path() + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    DataFileDesc d;
    ASSERT_TRUE(Parse("soundfile a tone.wav volume=0.5\nsoundfile b tone.ogg\nsoundfile c tone.ogg ogg=decoded\n", &d)) << error;
    ASSERT_EQ(d.sounds.size(), 3u);
    // The kind follows from the content and the option: 101 for WAV data, 102 for Ogg, and 103 for
    // the same Ogg file marked as decoded.
    EXPECT_EQ(d.sounds[0].kind, 101);
    EXPECT_EQ(d.sounds[0].volume, 0.5f);
    EXPECT_EQ(d.sounds[0].fileName, "tone.wav");
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing the whole byte lists.
    EXPECT_TRUE(d.sounds[0].wav == wav);
    EXPECT_EQ(d.sounds[1].kind, 102);
    EXPECT_TRUE(d.sounds[1].wav == ogg);
    EXPECT_EQ(d.sounds[2].kind, 103);
    EXPECT_FALSE(Parse("soundfile d tone.wav ogg=decoded\n", &d)) << "only Ogg data is decoded at load";
}

// Needs no image files, so it stands outside the fixture and parses without search folders.
TEST(DataFileManifest, ViewsAndBackgroundColoursOfRooms) {
    DataFileDesc d;
    std::string error;
    ASSERT_TRUE(DataFile_ParseManifest("room r 2000 2000 60\n"
                                       "view r 1 10 20 960 540 0 0 480 270\n"
                                       "layer r Background 200 background colour=4A6E3C\n",
                                       &d, &error))
        << error;
    const DataFileRoom& r = d.rooms[0];
    EXPECT_TRUE(r.viewsEnabled);
    // Giving view 1 alone makes the list long enough to hold index 1, and the gap at index 0 is
    // filled with a view that is not visible.
    ASSERT_EQ(r.views.size(), 2u);
    EXPECT_FALSE(r.views[0].visible) << "a view never given stays off";
    const DataFileView& v = r.views[1];
    EXPECT_TRUE(v.visible);
    // The eight numbers follow the order of the manifest line: the view's position and size, then
    // the port's position and size.
    EXPECT_EQ((std::vector<int32_t>{v.x, v.y, v.width, v.height, v.portX, v.portY, v.portWidth, v.portHeight}),
              (std::vector<int32_t>{10, 20, 960, 540, 0, 0, 480, 270}));
    ASSERT_EQ(r.layers.size(), 1u);
    EXPECT_EQ(r.layers[0].kind, 1);
    // The red byte 4A, written first, ends up lowest and the blue byte 3C moves above the green
    // 6E. Full alpha is added, because the manifest gives none.
    EXPECT_EQ(r.layers[0].colour, 0xFF3C6E4Au) << "RRGGBB written, 0xAABBGGRR stored";
    // In turn: view index 8, a view of zero width, a room that was never declared, an unknown
    // trailing word, a colour of five digits, and a colour with letters that are not hexadecimal.
    for (const char* bad : {"room r 64 64 60\nview r 8 0 0 1 1 0 0 1 1\n", "room r 64 64 60\nview r 0 0 0 0 1 0 0 1 1\n",
                            "view q 0 0 0 1 1 0 0 1 1\n", "room r 64 64 60\nview r 0 0 0 1 1 0 0 1 1 sideways\n",
                            "room r 64 64 60\nlayer r B 1 background colour=12345\n",
                            "room r 64 64 60\nlayer r B 1 background colour=GG0000\n"}) {
        DataFileDesc spoiled;
        EXPECT_FALSE(DataFile_ParseManifest(bad, &spoiled, &error)) << bad;
    }
}

}  // namespace datafile_art_test
