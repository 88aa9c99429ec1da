// The sprite table filled from a writer-made SPRT chunk: fields, names, frames and stored masks
// through every header layout, and corrupt chunks refused without reading outside the file.
#include "runner/graphics/textures/Draw_TextureSeam.h"
#include "runner/graphics/textures/Texture_LoadManager.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/sprites/Sprite_Draw.h"
#include "tests/sprites/Sprite_TestSupport.h"
#include "tools/datafile/DataFile_Chunks.h"

using namespace sprite_test;

namespace {

// Sprites described in code are written to a data file image, loaded back and compared field by
// field. Car gives mask m a single solid pixel at (m, 0), so testing one row of bits shows which
// stored mask a frame received. LoadSprites writes and loads in one step; the corruption test
// splits these steps to patch bytes in between. Texture page hooks and the default texture sprite
// are shared state, which the test that changes them puts back at its end.
class SpriteLoad : public SpriteFixture {
protected:
    static DataFileSprite Car(const std::string& name, int32_t frames, int32_t masks) {
        DataFileSprite s;
        s.name = name;
        s.width = 10, s.height = 6;
        s.bboxLeft = 1, s.bboxTop = 2, s.bboxRight = 8, s.bboxBottom = 5;
        s.originX = 5, s.originY = 5;
        // Frames alternate between page items 0 and 1, so a description using Car needs at least
        // two items, as WithPages provides.
        for (int32_t f = 0; f < frames; ++f) s.frames.push_back(f % 2);
        for (int32_t m = 0; m < masks; ++m) {
            // Mask m has only pixel (m, 0) solid.
            std::vector<uint32_t> pixels(60, 0);
            // Row 0 is 10 pixels wide, so up to ten masks can be told apart by their column.
            pixels[size_t(m)] = SOLID;
            s.masks.push_back(DataFile_MaskFromPixels(10, 6, pixels));
        }
        return s;
    }
    // Both page items lie on page 0, so the frames are different entries that share one page.
    static DataFileDesc WithPages() {
        DataFileDesc d;
        d.pages.push_back(DataFilePage{4, 4, {}});
        d.pageItems = {0, 0};
        return d;
    }
};

TEST_F(SpriteLoad, EntriesKeepTheirFieldsNamesFramesAndMasks) {
    DataFileDesc d = WithPages();
    d.sprites = {Car("sprShared", 4, 1), Car("sprEach", 4, 4)};
    // The collision kind is unpacked into flags: 0 leaves precise unset, while 2 sets rotatedBox
    // on the second sprite.
    d.sprites[0].collisionKind = 0;
    d.sprites[1].collisionKind = 2;
    d.sprites[1].speed = 12.5f, d.sprites[1].speedType = 1;
    std::vector<uint8_t> image;
    ASSERT_TRUE(LoadSprites(d, &image));
    ASSERT_EQ(Sprite_Count(), 2);
    EXPECT_EQ(Sprite_FindByName("sprEach"), 1);
    EXPECT_EQ(Sprite_FindByName("sprNone"), -1);
    EXPECT_STREQ(Sprite_GetName(0), "sprShared");
    // Negative and past-the-end indices both give a fixed text, not null, so the result can be
    // printed without a check.
    EXPECT_STREQ(Sprite_GetName(-1), "<undefined>");
    EXPECT_STREQ(Sprite_GetName(2), "<undefined>");

    const CSprite* shared = Sprite_Get(0);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->width, 10);
    EXPECT_EQ(shared->bboxTop, 2.0f);
    EXPECT_EQ(shared->bboxBottom, 5.0f) << "the file keeps left, right, bottom, top";
    EXPECT_EQ(shared->frameCount, 4);
    EXPECT_FALSE(shared->precise);
    EXPECT_FALSE(shared->perFrameMasks) << "one stored mask for four frames serves them all";
    // Only pixel (0, 0) of the single mask is solid, so a hit there for all four frames shows that
    // they share it.
    for (int32_t f = 0; f < 4; ++f) EXPECT_TRUE(Sprite_MaskBitTest(Sprite_GetMask(*shared, f), 0, 0));
    // The frames are the TPAG items in place.
    ASSERT_NE(shared->frameItems[1], nullptr);
    EXPECT_EQ(TexturePageEntry_Word(shared->frameItems[1], TPE_PAGE), 0);
    // The entry is a pointer into the image and not a copy, so the image has to stay in place
    // while the sprite is used.
    EXPECT_TRUE(GameData_ContainsPointer(shared->frameItems[1]));

    const CSprite* each = Sprite_Get(1);
    EXPECT_TRUE(each->rotatedBox);
    EXPECT_TRUE(each->perFrameMasks);
    EXPECT_EQ(each->playbackSpeed, 12.5f);
    EXPECT_EQ(each->speedType, 1);
    // Frames 5 and -1 lie outside the four masks and wrap to 1 and 3.
    for (int32_t f : {0, 1, 2, 3, 5, -1}) {
        const SpriteMask mask = Sprite_GetMask(*each, f);
        // In C++ the remainder keeps the sign of the left side: -1 % 4 is -1, adding 4 gives 3,
        // and the last % 4 brings the non-negative cases back into range.
        const int32_t expected = ((f % 4) + 4) % 4;
        for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(Sprite_MaskBitTest(mask, x, 0), x == expected) << f << " " << x;
    }
    // The farthest corners are 5 across and 5 up from the origin: the square root of 50 is about
    // 7.07, rounded up to 8.
    EXPECT_EQ(each->cullRadius, 8) << "origin (5, 5) of 10 x 6";
}

// Frames and masks follow the header, so a body looked for at the wrong offset would give a wrong
// frame count or wrong mask bits. Three frames with three different masks make such a shift
// visible.
TEST_F(SpriteLoad, EveryHeaderLayoutFindsItsBody) {
    struct Case { bool oldLayout; int32_t version; bool usesLayers; };
    for (const Case& c : {Case{true, 0, false}, Case{false, 1, true}, Case{false, 2, true}, Case{false, 3, true},
                          Case{false, 7, true}}) {
        SCOPED_TRACE(testing::Message() << c.oldLayout << " v" << c.version);
        DataFileDesc d = WithPages();
        d.sprites = {Car("spr", 3, 3)};
        d.sprites[0].oldLayout = c.oldLayout;
        d.sprites[0].headerVersion = c.version;
        d.sprites[0].speed = 9;
        std::vector<uint8_t> image;
        ASSERT_TRUE(LoadSprites(d, &image, c.usesLayers));
        const CSprite* s = Sprite_Get(0);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->frameCount, 3);
        EXPECT_EQ(s->kind, SPRITE_KIND_BITMAP);
        // The old layout comes back with a speed of 30 although 9 was set; in the other layouts
        // the written speed survives.
        EXPECT_EQ(s->playbackSpeed, c.oldLayout ? 30.0f : 9.0f);
        // Mask 2 is the last one stored, so finding its pixel shows that the masks before it were
        // stepped over by the right size.
        EXPECT_TRUE(Sprite_MaskBitTest(Sprite_GetMask(*s, 2), 2, 0));
        EXPECT_FALSE(Sprite_MaskBitTest(Sprite_GetMask(*s, 2), 1, 0));
    }
}

TEST_F(SpriteLoad, CullingRadiusIsTheFarthestCornerRoundedUp) {
    // From (0, 0) the far corner is (10, 10): the square root of 200 is about 14.14, rounded up to
    // 15.
    EXPECT_EQ(Sprite_CullRadius(0, 0, 10, 10), 15);
    EXPECT_EQ(Sprite_CullRadius(5, 5, 10, 10), 8);
    // The far corner is 30 across and 10 down: the square root of 1000 is about 31.6, rounded up
    // to 32.
    EXPECT_EQ(Sprite_CullRadius(-20, 0, 10, 10), 32) << "an origin outside the image";
}

TEST_F(SpriteLoad, SkeletonEntriesAnswerThroughTheirSeam) {
    DataFileDesc d = WithPages();
    // The entry has no skeleton data. Loading still succeeds: the sprite stays in the table with
    // the fixed skeleton frame count, and the error is kept as text and printed.
    d.sprites = {Car("sprSpine", 0, 0)};
    d.sprites[0].kind = SPRITE_KIND_SKELETAL;
    std::vector<uint8_t> image;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(LoadSprites(d, &image));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Sprite_Get(0)->frameCount, SPRITE_SKELETON_FRAME_COUNT);
    EXPECT_NE(std::string(Sprite_SkeletonErrorText()).find("Spine Error Detected: sprSpine - "), std::string::npos);
    // The banner is two lines of 77 exclamation marks followed by the error, which names the
    // sprite.
    EXPECT_NE(out.find(std::string(77, '!') + "\n" + std::string(77, '!') + "\nSpine Error Detected: sprSpine"),
              std::string::npos)
        << out;
}

// Texture pages stand below the sprites: they ask whether a sprite exists and which page its first
// frame is on through the hooks the sprites fill, and know no sprite before that.
TEST_F(SpriteLoad, TexturePagesKnowSpritesOnlyThroughTheHooksSpritesFill) {
    DataFileDesc d = WithPages();
    d.pages.push_back(DataFilePage{4, 4, {}});
    d.pageItems = {1, 0};  // the first frame's entry is on the second page
    d.sprites = {Car("sprCar", 2, 0), Car("sprBlank", 0, 0)};
    std::vector<uint8_t> image;
    ASSERT_TRUE(LoadSprites(d, &image));
    // Empty hooks make the starting state certain: sprites are loaded, yet the texture side must
    // not see them.
    Texture_SetSpriteHooks({});
    EXPECT_FALSE(Texture_SpriteExists(0));
    EXPECT_EQ(Texture_SpriteFirstFramePage(0), -1);

    // From here the answers come from the sprite table, so index 2, one past the two sprites, does
    // not exist.
    Sprite_InstallTexturePageResolver();
    EXPECT_TRUE(Texture_SpriteExists(0));
    EXPECT_TRUE(Texture_SpriteExists(1));
    EXPECT_FALSE(Texture_SpriteExists(2));
    EXPECT_EQ(Texture_SpriteFirstFramePage(0), 1);
    EXPECT_EQ(Texture_SpriteFirstFramePage(1), -1) << "a sprite without frames lends no page";
    EXPECT_EQ(Texture_SpriteFirstFramePage(2), -1);
    TextureLoadManager::SetDefaultSprite(1);
    EXPECT_EQ(TextureLoadManager::DefaultSprite(), 1) << "an existing sprite is taken, frames or not";
    // The default sprite and the hooks outlive the test, so both are reset.
    TextureLoadManager::SetDefaultSprite(-1);
    Texture_SetSpriteHooks({});
}

// Patches the first sprite entry's word at `offset` from the entry start.
void PatchEntry(std::vector<uint8_t>& image, uint32_t offset, uint32_t value) {
    const std::optional<DataFileChunkAt> sprt = DataFile_FindChunk(image, "SPRT");
    if (!sprt) return;
    uint32_t entry;
    std::memcpy(&entry, image.data() + sprt->data + 4, 4);
    std::memcpy(image.data() + entry + offset, &value, 4);
}

TEST_F(SpriteLoad, CorruptEntriesAreRefusedWithoutReadingOutsideTheFile) {
    struct Case { const char* what; uint32_t offset; uint32_t value; };
    // Extended header version 1 with the flag: the frame count is at 76, frames from 80.
    const Case cases[] = {
        {"mask count past the file", 80 + 4 * 2, 0x7FFFFFFF},
        {"huge size with one mask", 8, 0x40000000},
        {"negative width with a mask", 4, 0xFFFFFFF6},
        {"frame count past the file", 76, 0x10000000},
        {"negative frame count", 76, 0xFFFFFFFE},
        {"frame entry outside the file", 80, 0xFFFFFF00},
        {"name outside the file", 0, 0xFFFFFFF0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataFileDesc d = WithPages();
        d.sprites = {Car("spr", 2, 1)};
        std::vector<uint8_t> image;
        std::string error;
        image = DataFile_Write(d, &error);
        PatchEntry(image, c.offset, c.value);
        Game_Header().version2 = true;
        // The fault record is global, so one left by the previous case would satisfy the checks
        // below.
        GameData_ClearFault();
        GameData_SetImage(image.data(), image.size());
        // Starting from true makes the case fail if the chunk is not found and Sprite_Load never
        // runs.
        bool loaded = true;
        if (const std::optional<DataFileChunkAt> sprt = DataFile_FindChunk(image, "SPRT"))
            loaded = Sprite_Load(GameData_Image(), sprt->data, sprt->length);
        EXPECT_FALSE(loaded);
        EXPECT_TRUE(GameData_Fault().set);
        EXPECT_STREQ(GameData_Fault().chunk, "SPRT");
    }
}

}  // namespace
