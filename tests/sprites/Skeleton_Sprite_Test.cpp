// Skeleton sprites from the data file's skeleton bodies (written by the writer, texts scrambled,
// page images after them) and from sprite_add of a ".json" file with its ".atlas" beside it.
#include <fstream>

#include "platform/gpu/Gpu_Recording.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/images/Image_Decode.h"
#include "runner/graphics/textures/Device_Texture.h"
#include "runner/sprites/Function_SpriteResource.h"
#include "runner/runtime/values/Array.h"
#include "tests/runtime/Builtin_Call_TestSupport.h"

#include "runner/graphics/textures/Texture_Page.h"
#include "runner/library/files/File_Area.h"
#include "runner/sprites/Skeleton_Instance.h"
#include "runner/sprites/Skeleton_Sprite.h"
#include "runner/sprites/Sprite_Load.h"
#include "tests/runtime/Allocation_TestSupport.h"
#include "tests/runtime/TempFolder.h"
#include "tests/sprites/Skeleton_TestData.h"
#include "tests/sprites/Sprite_TestSupport.h"

using namespace sprite_test;

namespace {

// A PNG of width x height opaque pixels.
std::vector<uint8_t> Png(uint32_t width, uint32_t height) {
    // The cast makes the product a size_t before the multiplication. The pixel's top byte is its
    // alpha, 0xFF for opaque, and its colour is pure green, which reads the same whether red or
    // blue comes first.
    const std::vector<uint32_t> pixels(size_t(width) * height, 0xFF00FF00u);
    return DataFile_EncodePng(pixels.data(), width, height);
}

// A blank line ends a page. Only the first page has a size line of its own; the other two go
// straight to their regions, so the widths the first test expects of them (4 and 4) can't come
// from a size in this text.
const char* const THREE_PAGES = "one.png\nsize: 2,2\nbody\n  xy: 0, 0\n  size: 2, 2\n\n"
                                "two.png\nbody_red\n  xy: 0, 0\n  size: 4, 4\n\nthree.png\nspare\n  xy: 0, 0\n  size: 1, 1\n";

class SkeletonSprites : public SpriteFixture {
protected:
    // The pages' records go with the game's end, after the sprites let go of their textures.
    void TearDown() override {
        SpriteFixture::TearDown();
        Texture_FreeAll();
    }
    // Builds the one sprite record these tests vary: the caller picks the body's version, its page
    // images and the atlas text, while the sprite name stays fixed because the error lines quote
    // it. The header version stays 3 even when the body's version is 0 or 4, so the two numbers
    // are independent here.
    static DataFileSprite Skeleton(int32_t version, std::vector<DataFileSkeleton::Page> pages, const char* atlas) {
        DataFileSprite s;
        s.name = "sprHero";
        s.kind = SPRITE_KIND_SKELETAL;
        s.headerVersion = 3;
        s.skeleton.version = version;
        s.skeleton.json = skeleton_test::SKELETON;
        s.skeleton.atlas = atlas;
        s.skeleton.pages = std::move(pages);
        return s;
    }
    // Dereferences the skeleton unchecked, so a test first asserts that the sprite has one.
    static const skel::Atlas& AtlasOf(int32_t sprite) { return *Sprite_Get(sprite)->skeleton->atlas; }
};

TEST_F(SkeletonSprites, ABodyWithTwoImagesGivesATrailingPageTheLastImage) {
    DataFileDesc d;
    // Two images are given for an atlas text that names three pages.
    d.sprites = {Skeleton(3, {{2, 2, Png(2, 2)}, {4, 4, Png(4, 4)}}, THREE_PAGES)};
    std::vector<uint8_t> image;
    ASSERT_TRUE(LoadSprites(d, &image));
    const CSprite* sprite = Sprite_Get(0);
    ASSERT_NE(sprite->skeleton, nullptr) << Sprite_SkeletonErrorText();
    EXPECT_EQ(sprite->frameCount, SPRITE_SKELETON_FRAME_COUNT);
    const skel::Atlas& atlas = AtlasOf(0);
    ASSERT_EQ(atlas.pages.size(), 3u);
    EXPECT_EQ(atlas.pages[1].width, 4);
    EXPECT_EQ(atlas.pages[2].width, 4) << "the third page takes the second image";
    EXPECT_EQ(SkeletonSprite_GetAtlasCount(sprite->skeleton.get()), 3);
    // Index 5 is past the three pages and is answered with the first page's texture. It doesn't
    // wrap round, since 5 modulo 3 would give page 2.
    EXPECT_EQ(SkeletonSprite_GetAtlasTexture(sprite->skeleton.get(), 5), atlas.pages[0].texture);
    EXPECT_EQ(SkeletonSprite_GetAtlasTexture(sprite->skeleton.get(), 2), atlas.pages[2].texture);
    // The stored frameCount checked above is a fixed constant; this count is worked out from the
    // skeleton. The first animation is "bend", whose last key is at time 1, so 1 x 30 = 30.
    EXPECT_EQ(SkeletonSprite_FrameCount(sprite), 30) << "its first animation: one second at 30 frames a second";
}

// sprite_prefetch makes every atlas page's device texture now and sprite_flush lets them go; a page
// without a texture is said and passed over. Both answer -1, and the _multi forms end their walk
// at a skeleton sprite after handling it.
TEST_F(SkeletonSprites, PrefetchAndFlushReachTheAtlasPages) {
    DataFileDesc d;
    d.sprites = {Skeleton(3, {{2, 2, Png(2, 2)}, {4, 4, Png(4, 4)}}, THREE_PAGES)};
    DataFileSprite box;
    // An ordinary sprite with index 1, placed after the skeleton so that the list given to the
    // _multi form has an entry behind it.
    box.name = "sprBox", box.width = 2, box.height = 2, box.frames = {-1};
    d.sprites.push_back(box);
    std::vector<uint8_t> image;
    // The recording device has to exist before prefetch can make textures on it. It outlives the
    // sprites and the pages, which are freed at the end of the test before the display shuts down.
    ASSERT_TRUE(Display_Init([](int32_t w, int32_t h, std::string*) { return gpu::CreateRecordingDevice(w, h); }, 32,
                             32, 0));
    ASSERT_TRUE(LoadSprites(d, &image));
    // The registration outlasts a single test, so it is done only if an earlier one in the same
    // process hasn't done it.
    if (!BuiltinRegistered("sprite_prefetch")) SpriteResource_RegisterBuiltins();
    skel::Atlas& atlas = *Sprite_Get(0)->skeleton->atlas;
    // The texture ids are kept apart from the atlas so that the same two pages can be looked up
    // after each call.
    const int32_t first = atlas.pages[0].texture, second = atlas.pages[1].texture;
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    // From here each prefetch or flush of sprite 0 has one page to complain about, while pages 0
    // and 1 must still be handled.
    atlas.pages[2].texture = -1;  // a page whose image never became a texture
    // A page counts as resident only when its record exists, the record has a texture object and
    // that object holds a non-zero device handle. The tests run in this order so that no null
    // pointer is followed.
    auto resident = [](int32_t page) {
        const TextureRecord* record = Texture_GetRecord(page);
        return record != nullptr && record->texture != nullptr && record->texture->texture != 0;
    };
    // Runs one builtin and returns its answer together with everything it printed. Comparing the
    // whole pair also proves that the line about the page came once and nothing else was printed.
    auto printedBy = [](const char* name, RValue argument) {
        testing::internal::CaptureStdout();
        const double r = BuiltinCalls<>::Real(name, {argument});
        return std::pair<double, std::string>{r, testing::internal::GetCapturedStdout()};
    };
    const std::string notValid = " spine sprite atlas texture not valid (sprite id 0)\n";
    ASSERT_FALSE(resident(first)) << "pages are made on first use";

    // The expected text is "sprite_prefetch: spine sprite atlas texture not valid (sprite id 0)"
    // and a newline: the builtin's own name leads, the rest is shared by all three calls.
    EXPECT_EQ(printedBy("sprite_prefetch", RValue_MakeReal(0)), (std::pair<double, std::string>{-1, "sprite_prefetch:" + notValid}));
    EXPECT_TRUE(resident(first));
    EXPECT_TRUE(resident(second));
    EXPECT_EQ(printedBy("sprite_flush", RValue_MakeReal(0)), (std::pair<double, std::string>{-1, "sprite_flush:" + notValid}));
    EXPECT_FALSE(resident(first));
    EXPECT_FALSE(resident(second));

    RValue list = RValue_MakeUndefined();
    const double ids[] = {0, 1};
    RValue_CreateRealArray(&list, 2, ids);
    EXPECT_EQ(printedBy("sprite_prefetch_multi", list),
              (std::pair<double, std::string>{-1, "sprite_prefetch_multi:" + notValid}));
    EXPECT_TRUE(resident(first)) << "the skeleton's pages are made resident before the walk ends there";

    // Sprites go first because they refer to the pages, then the pages, then the device that holds
    // their textures. The fixture's TearDown frees the textures once more, by then with none left.
    Sprite_FreeAll();
    Texture_FreeAll();
    Display_Shutdown();
    Display_RemoveAllDeviceListeners();
}

// The atlas text says 64,64, so a page of 16 x 8 shows that the text's size isn't the one used.
// Unequal sides would also reveal a swapped width and height.
TEST_F(SkeletonSprites, AVersionZeroBodyGivesItsOnePageTheHeaderSize) {
    DataFileDesc d;
    d.sprites = {Skeleton(0, {{16, 8, Png(16, 8)}}, skeleton_test::ATLAS)};
    std::vector<uint8_t> image;
    ASSERT_TRUE(LoadSprites(d, &image));
    ASSERT_NE(Sprite_Get(0)->skeleton, nullptr) << Sprite_SkeletonErrorText();
    EXPECT_EQ(AtlasOf(0).pages[0].width, 16);
    EXPECT_EQ(AtlasOf(0).pages[0].height, 8);
}

TEST_F(SkeletonSprites, UnreadableBodiesKeepTheSpriteWithoutFramesAfterTheErrorLines) {
    // Each case has a single thing wrong. The first pairs a good skeleton with version 4; the
    // second has version 3 and a bone whose parent "b" is never defined.
    const struct {
        const char* what;
        int32_t version;
        std::string json;
        const char* detail;
    } cases[] = {
        {"a version above 3", 4, skeleton_test::SKELETON, "unknown skeleton body version"},
        {"a parent that is missing", 3, R"({"bones": [{"name": "root"}, {"name": "a", "parent": "b"}]})",
         "bone \"a\": parent \"b\" is missing"},
    };
    for (const auto& c : cases) {
        DataFileDesc d;
        d.sprites = {Skeleton(c.version, {{2, 2, Png(2, 2)}}, skeleton_test::ATLAS)};
        d.sprites[0].skeleton.json = c.json;
        std::vector<uint8_t> image;
        testing::internal::CaptureStdout();
        // The load as a whole still succeeds: a bad skeleton body costs only that sprite its
        // skeleton.
        ASSERT_TRUE(LoadSprites(d, &image)) << c.what;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(Sprite_Get(0)->skeleton, nullptr) << c.what;
        // The frame count is the same constant as for a good skeleton, so it can't tell the two
        // apart; the null skeleton pointer does.
        EXPECT_EQ(Sprite_Get(0)->frameCount, SPRITE_SKELETON_FRAME_COUNT) << c.what;
        EXPECT_EQ(std::string(Sprite_SkeletonErrorText()), std::string("Spine Error Detected: sprHero - ") + c.detail + "\n")
            << c.what;
        EXPECT_NE(out.find("Spine Error Detected: sprHero"), std::string::npos) << c.what;
    }
}

class SkeletonFiles : public SpriteFixture {
protected:
    void SetUp() override {
        SpriteFixture::SetUp();
        // The old prefix is read before it is replaced, and TearDown puts it back so that later
        // tests don't look in this test's folder.
        m_bundle = FileArea_BundlePrefix();
        FileArea_SetBundleFolder(m_folder.Path().c_str());
    }
    void TearDown() override {
        FileArea_SetBundleFolder(m_bundle.c_str());
        SpriteFixture::TearDown();
        Texture_FreeAll();
    }
    void Write(const std::string& name, const std::string& bytes) {
        // Binary mode keeps PNG bytes unchanged. The temporary stream closes at the end of the
        // statement, so the file is complete before the caller goes on to load it.
        std::ofstream(m_folder.Path() + "/" + name, std::ios::binary) << bytes;
    }
    TempFolder m_folder;
    std::string m_bundle;
};

TEST_F(SkeletonFiles, AJsonFileWithItsAtlasBecomesASkeletonSprite) {
    const std::vector<uint8_t> png = Png(64, 64);
    Write("hero.json", skeleton_test::SKELETON);
    Write("hero.atlas", skeleton_test::ATLAS);
    // The name has to be the one in the atlas text. Building the string from a range keeps the
    // zero bytes inside the PNG.
    Write("page.png", std::string(png.begin(), png.end()));
    const int32_t index = Sprite_AddFromFile("hero.json", SpriteLoadOptions{});
    ASSERT_GE(index, 0);
    const CSprite* sprite = Sprite_Get(index);
    EXPECT_EQ(sprite->kind, SPRITE_KIND_SKELETAL);
    EXPECT_EQ(sprite->frameCount, SPRITE_SKELETON_FRAME_COUNT);
    ASSERT_NE(sprite->skeleton, nullptr);
    EXPECT_EQ(sprite->skeleton->atlas->pages[0].width, 64) << "the page is read from its PNG file";
    EXPECT_GE(sprite->skeleton->atlas->pages[0].texture, 0);

    // The extension in capitals: the skeleton is still the file named, its atlas beside it.
    Write("HERO.JSON", skeleton_test::SKELETON);
    // The atlas keeps the capitals of the skeleton's stem, but its own extension is in lower case.
    Write("HERO.atlas", skeleton_test::ATLAS);
    const int32_t upper = Sprite_AddFromFile("HERO.JSON", SpriteLoadOptions{});
    ASSERT_GE(upper, 0);
    EXPECT_EQ(Sprite_Get(upper)->kind, SPRITE_KIND_SKELETAL);
}

TEST_F(SkeletonFiles, AJsonFileWithoutItsAtlasIsTriedAsAnImage) {
    Write("lonely.json", skeleton_test::SKELETON);
    // The atlas isn't there, so the file goes to the image path, where JSON text is no picture and
    // the result is -1.
    EXPECT_EQ(Sprite_AddFromFile("lonely.json", SpriteLoadOptions{}), -1);
}

// The writer's manifest line reads the skeleton, its atlas and its pages from the manifest's
// folders; a skeleton file that cannot be read fails the line.
TEST_F(SkeletonFiles, TheManifestsSkeletonLineReadsTheSkeletonItsAtlasAndItsPages) {
    const std::vector<uint8_t> png = Png(64, 64);
    Write("hero.json", skeleton_test::SKELETON);
    Write("hero.atlas", skeleton_test::ATLAS);
    Write("page.png", std::string(png.begin(), png.end()));
    DataFileDesc game;
    std::string error;
    ASSERT_TRUE(DataFile_ParseManifest("game skel\nskeleton sprHero hero.json\n", &game, &error, {m_folder.Path()}))
        << error;
    ASSERT_EQ(game.sprites.size(), 1u);
    EXPECT_EQ(game.sprites[0].name, "sprHero");
    EXPECT_EQ(game.sprites[0].skeleton.json, skeleton_test::SKELETON);
    EXPECT_EQ(game.sprites[0].skeleton.atlas, skeleton_test::ATLAS);
    ASSERT_EQ(game.sprites[0].skeleton.pages.size(), 1u);
    EXPECT_EQ(game.sprites[0].skeleton.pages[0].width, 64);

    DataFileDesc broken;
    EXPECT_FALSE(DataFile_ParseManifest("game skel\n\nskeleton sprHero missing.json\n", &broken, &error, {m_folder.Path()}));
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // error begins with the line number.
    EXPECT_EQ(error.rfind("line 3: ", 0), 0u) << error;
}

// A skeleton's pages are one load: an atlas naming one 1024 x 1024 page eight times used to decode
// it eight times (its pages 32 MiB together). Under a limit of 24 MiB two pages load (12 MiB each:
// the image, its page and the device's copy) and the rest keep no texture, with the line; the load
// stays within the limit.
TEST_F(SkeletonFiles, AnAtlasPagesTogetherAreHeldToTheDecodeLimit) {
    const std::vector<uint8_t> png = Png(1024, 1024);
    std::string atlas;
    for (int i = 0; i < 8; ++i) {
        atlas += "\npage.png\nsize: 1024,1024\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n";
        // Only the first page carries regions. They are the two names the skeleton's attachments
        // ask for, so it can be built although later pages get no texture.
        if (i == 0) atlas += "body\n  xy: 0, 0\n  size: 16, 16\nbody_red\n  xy: 16, 0\n  size: 16, 16\n";
    }
    Write("hero.json", skeleton_test::SKELETON);
    Write("hero.atlas", atlas);
    Write("page.png", std::string(png.begin(), png.end()));
    // One page is 1024 x 1024 x 4 bytes = 4 MiB, held three times over = 12 MiB, so the second
    // page brings the load to exactly 24 MiB and the third finds 0 left.
    Image_SetDecodeLimit(24u << 20);
    testing::internal::CaptureStdout();
    AllocationPeak counted;
    const int32_t index = Sprite_AddFromFile("hero.json", SpriteLoadOptions{});
    // Counting stops before the captured output is copied, so the peak covers the load alone.
    counted.Stop();
    const std::string out = testing::internal::GetCapturedStdout();
    // The default limit returns before the first assertion, since a failed ASSERT leaves the test
    // at once and would pass the low limit on to later tests.
    Image_SetDecodeLimit(uint64_t(IMAGE_DEFAULT_DECODE_MIB) << 20);
    ASSERT_GE(index, 0);
    const skel::Atlas& atlasRead = *Sprite_Get(index)->skeleton->atlas;
    ASSERT_EQ(atlasRead.pages.size(), 8u);
    // Pages 0 and 1 must have a texture and pages 2 to 7 must have none; either kind of mismatch
    // fails.
    for (size_t i = 0; i < atlasRead.pages.size(); ++i)
        EXPECT_EQ(atlasRead.pages[i].texture >= 0, i < 2) << "page " << i;
    EXPECT_LE(counted.Peak(), int64_t(24) << 20);
    EXPECT_NE(out.find("Image of 1024x1024 would take 12 MiB to load, more than the 0 MiB left of the 24 MiB allowed "
                       "for one load (-imagemaxmib)\n"),
              std::string::npos)
        << out;
}

}  // namespace
