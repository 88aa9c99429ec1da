// Backgrounds and tilesets read from a writer-made BGND chunk: empty slots, name look-ups, tile
// settings only for version-2 entries, the geometry of image tiles, a tile table that would run
// past the file, and Math_WrapFloat.
#include <string>
#include <vector>

#include "runner/rooms/layers/Background_Main.h"
#include "tests/instances/Object_Game_TestSupport.h"
#include "tools/datafile/DataFile_Chunks.h"

namespace {

// Loads small written game files holding tilesets and checks what the background table then
// answers. The tileset built here has numbers the first test can compute with: three tiles of two
// frames, four columns, 16-pixel tiles with a border of 2. The second test changes one count in an
// image that loaded well and calls the loader on it directly. The wrapping test at the end needs
// no game.
DataFileBackground Tileset(const char* name) {
    DataFileBackground b;
    b.name = name;
    b.tileWidth = b.tileHeight = 16;
    b.borderX = b.borderY = 2;
    b.columns = 4;
    b.frames = 2;
    b.tileCount = 3;
    b.frameTime = 250000;
    b.tileIds = {0, 0, 5, 6, 7, 0};
    return b;
}

class BackgroundTest : public ObjectGameFixture {
protected:
    void TearDown() override {
        Background_Reset();
        ObjectGameFixture::TearDown();
    }
};

TEST_F(BackgroundTest, SlotsNamesAndTileSettings) {
    DataFileDesc d;
    DataFileBackground empty;
    empty.empty = true;
    DataFileBackground old = Tileset("bg_old");
    old.version = 1;
    // Slot 1 is the empty one, slots 0 and 2 share a name, and slot 3 is written with the same
    // tile numbers but as version 1, so its zeros below come from the version alone.
    d.backgrounds = {Tileset("ts_town"), empty, Tileset("ts_town"), old};
    d.pages = {{4, 4, {}}};
    d.pageItems = {0};
    d.backgrounds[0].item = 0;
    ASSERT_TRUE(Load(d)) << output;

    EXPECT_EQ(Background_Count(), 4);
    EXPECT_FALSE(Background_Exists(1));
    EXPECT_STREQ(Background_GetName(1), "<undefined>");
    EXPECT_STREQ(Background_GetName(7), "<undefined>");
    EXPECT_STREQ(Background_GetName(-1), "<undefined>");
    EXPECT_EQ(Background_FindByName("ts_town"), 0) << "the lower of two equal names";
    EXPECT_EQ(Background_FindByName("TS_TOWN"), -1) << "names compare with case";
    EXPECT_TRUE(Background_Get(0)->hasEntry);
    EXPECT_FALSE(Background_Get(2)->hasEntry);

    const CBackground* tiles = Background_Get(0);
    EXPECT_EQ(tiles->tileCount, 3);
    EXPECT_EQ(tiles->frameTime, 250000);
    // Ids lie tile by tile, two frames each: tile 1, frame 0 is index 1 * 2 + 0 = 2, which holds
    // 5. Tile 3 would start at index 6, just past the six ids.
    EXPECT_EQ(tiles->ImageTile(1, 0), 5u);
    EXPECT_EQ(tiles->ImageTile(2, 1), 0u);
    EXPECT_EQ(tiles->ImageTile(3, 0), 0u) << "past the table";
    int32_t left, top;
    // With four columns tile 5 is column 1, row 1. A cell takes 16 + 2 * 2 = 20 pixels, and the
    // tile begins after its own border: 20 + 2 = 22 both ways.
    tiles->ImageTileOrigin(5, &left, &top);
    EXPECT_EQ(left, 22);
    EXPECT_EQ(top, 22);

    const CBackground* oldEntry = Background_Get(3);
    EXPECT_EQ(oldEntry->tileWidth, 0);
    EXPECT_EQ(oldEntry->frames, 0);
    EXPECT_EQ(oldEntry->tileIds, nullptr);
}

TEST_F(BackgroundTest, ATileTablePastTheEndOfTheFileIsRefused) {
    DataFileDesc d;
    d.backgrounds = {Tileset("ts_big")};
    ASSERT_TRUE(Load(d)) << output;
    // The tile count read at entry offset 48 grows far past the image.
    const std::optional<DataFileChunkAt> chunk = DataFile_FindChunk(m_image, "BGND");
    ASSERT_TRUE(chunk.has_value());
    const size_t bgnd = chunk->data;
    uint32_t entry;
    // The first entry's offset follows the chunk's count and is measured from the start of the
    // image, not of the chunk.
    std::memcpy(&entry, &m_image[bgnd + 4], 4);
    const uint32_t huge = 0x10000000;
    std::memcpy(&m_image[entry + 48], &huge, 4);
    GameData_SetImage(m_image.data(), m_image.size());
    EXPECT_FALSE(Background_Load(GameData_Image(), bgnd, uint32_t(m_image.size() - bgnd)));
}

TEST(MathWrapFloat, WrapsIntoTheRangeAndLeavesANonPositiveRangeAlone) {
    struct Case {
        // An exact multiple wraps to 0, not to the range itself (-4 in 4 gives 0), and a negative
        // value comes back positive (-1 gives 3).
        float a, b, expected;
    } cases[] = {{7, 4, 3}, {-1, 4, 3}, {9, 4, 1}, {-4, 4, 0}, {2.5f, 4, 2.5f}, {5, 0, 5}, {-3, -2, -3}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(Math_WrapFloat(c.a, c.b), c.expected) << c.a << " " << c.b;
}

}  // namespace
