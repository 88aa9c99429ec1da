// Texture pages, groups and the load manager over a writer-made data file: pages inside the file
// and in external files named by their group, the fallback image drawn while a group loads, one
// request however often a page is drawn, cancelled loads, failures, and read-back on GL.
#include "tests/graphics/Texture_TestSupport.h"

#include "runner/instances/step/Step_Requests.h"
#include "runner/startup/Run_Loop.h"

using graphics_test::Pattern;
using graphics_test::TextureFixture;

namespace {

enum Page { FALLBACK, TOWN_A, TOWN_B, LOOSE, FLAT, BROKEN, PAGE_COUNT };
enum Group { FALLBACK_GROUP, TOWN, FLAT_GROUP, BROKEN_GROUP };

DataFileTexturePage External(uint32_t w, uint32_t h, uint32_t fileNumber) {
    DataFileTexturePage p;
    p.width = w, p.height = h, p.fileNumber = fileNumber;
    return p;
}

DataFileTextureGroup MakeGroup(const char* name, const char* directory, const char* extension, int32_t loadType,
                               std::vector<int32_t> pages) {
    DataFileTextureGroup g;
    g.name = name, g.directory = directory, g.extension = extension, g.loadType = loadType;
    g.pages = std::move(pages);
    return g;
}

DataFilePageItem Item(int16_t page, int16_t w, int16_t h) {
    DataFilePageItem e;
    e.sourceWidth = e.targetWidth = e.boundingWidth = w;
    e.sourceHeight = e.targetHeight = e.boundingHeight = h;
    e.page = page;
    return e;
}

class TextureGroups : public TextureFixture {
protected:
    void SetUp() override {
        TextureFixture::SetUp();
        StartRecording();
    }

    // The game's pages: a fallback image inside the file, two town pages in "pages/", a page in no
    // group, one in a group without a directory, and one whose file is missing.
    void LoadGame() {
        DataFileDesc d;
        DataFileTextures& t = d.textures;
        DataFileTexturePage fallback;
        fallback.width = fallback.height = 4;
        fallback.data = DataFile_EncodeQoi(fallbackPixels.data(), 4, 4, false);
        t.pages = {fallback, External(6, 5, 0), External(3, 3, 1), External(2, 2, 0), External(2, 1, 5), External(8, 8, 0)};
        t.groups = {MakeGroup("__ZK__fallback", "", ".zktex", 0, {FALLBACK}),
                    MakeGroup("town", "pages", ".zktex", 1, {TOWN_A, TOWN_B}),
                    MakeGroup("flat", "", ".qoi", 2, {FLAT}),
                    MakeGroup("broken", "", ".zktex", 1, {BROKEN})};
        t.items = {Item(FALLBACK, 4, 4), Item(TOWN_A, 6, 5), Item(99, 1, 1)};
        t.embedded = {{"fallbacktexture", 0}, {"pt_shape_pixel", 1}};
        Load(d);
        WriteBundleFile("pages/town_0.zktex", DataFile_EncodePng(townA.data(), 6, 5));
        WriteBundleFile("pages/town_1.zktex", DataFile_EncodeQoi(townB.data(), 3, 3, true));
        WriteBundleFile("texture_3.zktex", DataFile_EncodePng(loose.data(), 2, 2));
        WriteBundleFile("flat_5.qoi", DataFile_EncodeQoi(flat.data(), 2, 1, false));
    }
    TextureRecord* Draw(int32_t page) { return Texture_Acquire(page, false, false, false, true); }
    bool Owns(int32_t page) {
        const TextureRecord* r = Texture_GetRecord(page);
        return r != nullptr && r->texture != nullptr && !r->placeholder;
    }

    const std::vector<uint32_t> fallbackPixels = Pattern(4, 4, 7);
    const std::vector<uint32_t> townA = Pattern(6, 5, 1), townB = Pattern(3, 3, 2), loose = Pattern(2, 2, 3),
                                flat = Pattern(2, 1, 4);
};

TEST_F(TextureGroups, TheDataFileGivesPagesGroupsAndEntries) {
    LoadGame();
    ASSERT_EQ(Texture_Count(), PAGE_COUNT);
    const TextureRecord* inside = Texture_GetRecord(FALLBACK);
    ASSERT_NE(inside->texture, nullptr);
    EXPECT_EQ(inside->width, 4);
    const TextureRecord* outside = Texture_GetRecord(TOWN_A);
    EXPECT_EQ(outside->texture, nullptr);
    EXPECT_EQ(outside->width, 6);
    EXPECT_EQ(outside->height, 5);
    EXPECT_FLOAT_EQ(outside->texelWidth, 1.0f / 6);
    EXPECT_EQ(outside->txtrIndex, int32_t(TOWN_A));
    EXPECT_EQ(outside->group, int32_t(TOWN));
    EXPECT_EQ(Texture_GetRecord(LOOSE)->group, -1);
    EXPECT_TRUE(inside->internalGroup);
    EXPECT_FALSE(outside->internalGroup);
    // Group flags start from the load type.
    EXPECT_TRUE(TextureGroup_Get(FALLBACK_GROUP)->loaded);
    EXPECT_FALSE(TextureGroup_Get(TOWN)->loaded);
    EXPECT_EQ(TextureGroup_GetStatus(TOWN), 0);
    EXPECT_EQ(TextureGroup_GetStatus(99), -1);
    int32_t index = -1;
    EXPECT_NE(TextureGroup_Find("flat", &index), nullptr);
    EXPECT_EQ(index, int32_t(FLAT_GROUP));
    EXPECT_EQ(TextureGroup_FindByTexture(TOWN_B), TextureGroup_Get(TOWN));
    // Embedded images: the fallback, and lookups by name or part of it.
    ASSERT_NE(EmbeddedImage_Fallback(), nullptr);
    EXPECT_STREQ(EmbeddedImage_FindByName("pixel", true)->name, "pt_shape_pixel");
    EXPECT_EQ(EmbeddedImage_FindByName("pixel", false), nullptr);
    // Items name page indices now; one naming no TXTR entry kept its number.
    EXPECT_EQ(TexturePageEntry_Read(EmbeddedImage_FindByName("pt_shape_pixel", false)->entry).page, int16_t(TOWN_A));
    EXPECT_NE(DebugText().find("what!!!!\n"), std::string::npos);
    const TexturePageEntry e = TexturePageEntry_Read(EmbeddedImage_Fallback()->entry);
    const TextureUVs uv = TexturePageEntry_UVs(e, *inside);
    EXPECT_FLOAT_EQ(uv.right, 1.0f);
    EXPECT_FLOAT_EQ(uv.bottom, 1.0f);
}

TEST_F(TextureGroups, AGroupOfLoadTypeOneLoadsOnFirstUseWithTheFallbackDrawnMeanwhile) {
    LoadGame();
    DeviceTexture* fallback = Texture_GetRecord(FALLBACK)->texture;
    for (int frame = 0; frame < 3; ++frame) {
        for (int32_t page : {TOWN_A, TOWN_B}) {
            const TextureRecord* r = Draw(page);
            ASSERT_NE(r, nullptr);
            EXPECT_TRUE(r->placeholder);
            EXPECT_EQ(r->texture, fallback);
            EXPECT_EQ(Texture_GetDeviceTexture(page), nullptr);  // borrowed, not its own
        }
    }
    EXPECT_EQ(TextureLoadManager::GroupRequestCount(), 1);
    EXPECT_EQ(TextureGroup_GetStatus(TOWN), 1);
    int frames = 0;
    ASSERT_TRUE(UpdateUntil([&] { return TextureGroup_GetStatus(TOWN) == 3 && TextureLoadManager::GroupRequestCount() == 0; },
                            &frames));
    EXPECT_GE(frames, 3);  // one state a frame, never all at once
    ASSERT_TRUE(Owns(TOWN_A));
    ASSERT_TRUE(Owns(TOWN_B));
    EXPECT_EQ(Draw(TOWN_A)->texture, Texture_GetDeviceTexture(TOWN_A));
    EXPECT_EQ(GpuPixels(Texture_GetRecord(TOWN_A)->texture), townA);
    EXPECT_EQ(GpuPixels(Texture_GetRecord(TOWN_B)->texture), townB);
    EXPECT_NE(Console().find("Loaded texture - pages/town_0.zktex - "), std::string::npos);
    TextureGroupInfoLine lines[8];
    ASSERT_EQ(TextureGroup_InfoLines(lines, 8), 3);  // the internal group is not listed
    EXPECT_STREQ(lines[0].name, "town");
    EXPECT_STREQ(lines[0].status, "Fetched");
    EXPECT_STREQ(lines[1].status, "Unloaded");
}

// The draws' own acquire answers as the full one in each state a page passes through: a group
// still to load (its load asked once, the fallback lent meanwhile), loaded, and a page freed again.
TEST_F(TextureGroups, TheDrawsAcquireAnswersAsTheFullOneWhateverThePageState) {
    LoadGame();
    auto same = [&](const char* when) {
        for (int32_t page : {int32_t(FALLBACK), int32_t(TOWN_A), int32_t(TOWN_B), int32_t(LOOSE), -1, 99}) {
            SCOPED_TRACE(std::string(when) + ", page " + std::to_string(page));
            const TextureRecord* drawn = Texture_AcquireToDraw(page);
            const bool lent = drawn != nullptr && drawn->placeholder;
            const DeviceTexture* texture = drawn != nullptr ? drawn->texture : nullptr;
            const TextureRecord* full = Draw(page);
            EXPECT_EQ(drawn, full);
            if (full == nullptr) continue;
            EXPECT_EQ(full->placeholder, lent);
            EXPECT_EQ(full->texture, texture);
        }
    };
    same("before any load");
    EXPECT_TRUE(Texture_AcquireToDraw(TOWN_A)->placeholder);
    EXPECT_EQ(TextureLoadManager::GroupRequestCount(), 1);
    ASSERT_TRUE(UpdateUntil([&] { return TextureGroup_GetStatus(TOWN) == 3 && TextureLoadManager::GroupRequestCount() == 0; }));
    same("once the group loaded");
    EXPECT_EQ(Texture_AcquireToDraw(TOWN_A)->texture, Texture_GetDeviceTexture(TOWN_A));
    Texture_Free(TOWN_A);
    ASSERT_FALSE(TextureGroup_Get(TOWN)->loaded);
    // The page still owning its texture is drawn, and asks for its group's load again.
    const DeviceTexture* own = Texture_AcquireToDraw(TOWN_B)->texture;
    EXPECT_EQ(TextureLoadManager::GroupRequestCount(), 1);
    EXPECT_EQ(own, Texture_GetDeviceTexture(TOWN_B));
    same("after a page of the group was freed");
}

TEST_F(TextureGroups, ExternalPagesAreNamedByGroupDirectoryAndNumber) {
    LoadGame();
    // A page in no group: texture_<TXTR number>.zktex.
    EXPECT_TRUE(TextureLoadManager::RequestTexture(LOOSE, false, false, true, true));
    EXPECT_EQ(GpuPixels(Texture_GetRecord(LOOSE)->texture), loose);
    // A group without a directory: <group>_<file number><extension>.
    EXPECT_TRUE(TextureLoadManager::LoadGroup(FLAT_GROUP, false, false));
    const size_t bytes = DataFile_EncodeQoi(flat.data(), 2, 1, false).size();
    char line[64];
    std::snprintf(line, sizeof line, "Loaded texture - flat_5.qoi - %zu(%08zx)\n", bytes, bytes);
    EXPECT_NE(Console().find(line), std::string::npos) << Console();
    EXPECT_EQ(TextureGroup_GetStatus(FLAT_GROUP), 2);  // loaded, no GPU part yet
    DeviceTexture_Prefetch(Texture_GetRecord(FLAT)->texture);
    EXPECT_EQ(TextureGroup_GetStatus(FLAT_GROUP), 3);
    EXPECT_EQ(GpuPixels(Texture_GetRecord(FLAT)->texture), flat);
    // A copy in the save area wins over the shipped one.
    const std::vector<uint32_t> saved = Pattern(6, 5, 9);
    const std::vector<uint8_t> png = DataFile_EncodePng(saved.data(), 6, 5);
    ASSERT_TRUE(LoadSave_WriteSaveFile("pages/town_0.zktex", png.data(), int64_t(png.size())));
    EXPECT_TRUE(TextureLoadManager::RequestTexture(TOWN_A, false, false, true, false));
    EXPECT_EQ(GpuPixels(Texture_GetRecord(TOWN_A)->texture), saved);
}

TEST_F(TextureGroups, AMissingFileFailsTheLoadAndMarksTheGroup) {
    LoadGame();
    EXPECT_FALSE(TextureLoadManager::LoadGroup(BROKEN_GROUP, true, false));
    EXPECT_EQ(Texture_GetRecord(BROKEN)->loadError, -1);
    EXPECT_TRUE(TextureGroup_Get(BROKEN_GROUP)->error);
    EXPECT_FALSE(TextureGroup_Get(BROKEN_GROUP)->loaded);
    // Drawing it meanwhile: the fallback, and the asynchronous request ends failed too.
    EXPECT_TRUE(Draw(BROKEN)->placeholder);
    ASSERT_TRUE(UpdateUntil([] { return TextureLoadManager::GroupRequestCount() == 0; }));
    EXPECT_FALSE(Owns(BROKEN));
    EXPECT_FALSE(TextureLoadManager::LoadGroup(42, false, false));
    EXPECT_NE(Console().find("TextureLoadManager::LoadGroup(): Texture group with index 42 not found\n"), std::string::npos);
}

TEST_F(TextureGroups, UnloadingCancelsLoadsInFlightAndRefusesGroupsInTheFile) {
    LoadGame();
    EXPECT_FALSE(TextureLoadManager::LoadGroup(TOWN, true, true));
    EXPECT_EQ(TextureLoadManager::GroupRequestCount(), 1);
    EXPECT_FALSE(TextureLoadManager::LoadGroup(TOWN, true, true));  // already queued: not twice
    EXPECT_EQ(TextureLoadManager::GroupRequestCount(), 1);
    TextureLoadManager::Update();  // the file reads are on their way
    EXPECT_TRUE(TextureLoadManager::UnloadGroup(TOWN));
    ASSERT_TRUE(UpdateUntil([] { return TextureLoadManager::PageRequestCount() == 0 && TextureLoadManager::GroupRequestCount() == 0; }));
    EXPECT_FALSE(Owns(TOWN_A));
    EXPECT_FALSE(Owns(TOWN_B));
    EXPECT_EQ(TextureGroup_GetStatus(TOWN), 0);
    // Loaded, unloaded, then drawn again: the fallback until its own texture is back.
    ASSERT_TRUE(TextureLoadManager::LoadGroup(TOWN, false, false));
    EXPECT_TRUE(TextureLoadManager::UnloadGroup(TOWN));
    EXPECT_TRUE(Draw(TOWN_A)->placeholder);
    ASSERT_TRUE(UpdateUntil([&] { return Owns(TOWN_A); }));
    EXPECT_FALSE(TextureLoadManager::UnloadGroup(FALLBACK_GROUP));
    EXPECT_NE(Console().find("TextureLoadManager::UnloadGroup(): Texture group __ZK__fallback is in WAD and can't be unloaded\n"),
              std::string::npos);
    EXPECT_TRUE(Owns(FALLBACK));
}

TEST_F(TextureGroups, TheFrameLoopAdvancesQueuedLoadsBeforeDrawing) {
    LoadGame();
    Run_ResetFrameHooks();
    RoomTarget = ROOM_TARGET_NONE;
    EXPECT_TRUE(Draw(TOWN_A)->placeholder);
    // Frames alone, with nothing else stepping the manager, bring the page in.
    const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int frames = 0;
    while (!Owns(TOWN_A) && std::chrono::steady_clock::now() < stop) {
        Run_FrameBody();
        ++frames;
        std::this_thread::yield();
    }
    ASSERT_TRUE(Owns(TOWN_A));
    EXPECT_GE(frames, 3);  // one state a frame
    EXPECT_EQ(Draw(TOWN_A)->texture, Texture_GetDeviceTexture(TOWN_A));
}

TEST_F(TextureGroups, WithAutomaticLoadingOffOnlyInternalPagesLoadByThemselves) {
    LoadGame();
    TextureLoadManager::SetAutomaticLoading(false);
    const TextureRecord* r = Draw(TOWN_A);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->placeholder);  // the fallback is requested with force
    EXPECT_EQ(TextureLoadManager::GroupRequestCount(), 0);
    EXPECT_EQ(TextureLoadManager::PageRequestCount(), 0);
    TextureLoadManager::SetDefaultSprite(1234);
    EXPECT_EQ(TextureLoadManager::DefaultSprite(), -1);
    EXPECT_NE(Console().find("texturegroup_mode: Specified sprite 1234 does not exist, switching back to default\n"),
              std::string::npos);
}

TEST_F(TextureGroups, RunTimePagesLeaveTheTableAndTheirIndexIsReused) {
    LoadGame();
    const std::vector<uint32_t> pixels = Pattern(2, 2);
    const int32_t page = Texture_CreateFromData(2, 2, reinterpret_cast<const uint8_t*>(pixels.data()), 16);
    EXPECT_EQ(page, int32_t(PAGE_COUNT));
    EXPECT_EQ(GpuPixels(Texture_GetDeviceTexture(page)), pixels);
    Texture_Free(page);
    EXPECT_EQ(Texture_GetRecord(page), nullptr);
    const uint8_t alpha[2] = {0, 200};
    EXPECT_EQ(Texture_CreateFromAlpha8(2, 1, alpha), page);
    EXPECT_EQ(GpuPixels(Texture_GetDeviceTexture(page)), (std::vector<uint32_t>{0x00FFFFFFu, 0xC8FFFFFFu}));
    // A data-file page keeps its slot when freed.
    Texture_Free(FALLBACK);
    EXPECT_NE(Texture_GetRecord(FALLBACK), nullptr);
    EXPECT_EQ(Texture_GetUVWidth(99), 1.0f);
}

TEST(TextureChunks, RefuseVersionsTheyDoNotKnow) {
    const uint8_t tgin[] = {2, 0, 0, 0, 0, 0, 0, 0};
    const uint8_t embi[] = {2, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(TextureGroup_LoadChunk(DataImage{tgin, sizeof tgin}, 0, sizeof tgin));
    EXPECT_FALSE(EmbeddedImage_LoadChunk(DataImage{embi, sizeof embi}, 0, sizeof embi));
    // A group count that the chunk cannot hold is refused before anything is read.
    const uint8_t huge[] = {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x0F};
    EXPECT_FALSE(TextureGroup_LoadChunk(DataImage{huge, sizeof huge}, 0, sizeof huge));
    GameData_ClearFault();
}

class TextureGL : public TextureFixture {};

TEST_F(TextureGL, APageFromAWriterMadeFileReadsBackFromTheGpuAsItsSource) {
    QN_REQUIRE_GL();
    const std::vector<uint32_t> a = Pattern(37, 19, 5), b = Pattern(64, 64, 6);
    DataFileDesc d;
    DataFileTexturePage qoi, png;
    qoi.width = 37, qoi.height = 19, qoi.data = DataFile_EncodeQoi(a.data(), 37, 19, true);
    png.width = 64, png.height = 64, png.data = DataFile_EncodePng(b.data(), 64, 64);
    png.mipLevels = 3;
    d.textures.pages = {qoi, png};
    d.textures.groups = {MakeGroup("default", "", ".zktex", 0, {0, 1})};
    Load(d);
    EXPECT_EQ(GpuPixels(Texture_GetDeviceTexture(0)), a);
    DeviceTexture* mipped = Texture_GetDeviceTexture(1);
    ASSERT_NE(mipped, nullptr);
    EXPECT_TRUE(mipped->flags & DTEX_WANTS_MIPS);
    ASSERT_TRUE(DeviceTexture_Prepare(mipped, true, MIPMODE_ASKED, nullptr, 0, 0));
    EXPECT_EQ(mipped->levels, 4);
    EXPECT_EQ(GpuPixels(mipped), b);
}

}  // namespace
