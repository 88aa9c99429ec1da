// The tile-word, tilemap and layer_tilemap_* built-ins over a writer-made room with a tile layer:
// word arithmetic, cells and masks, the room point to cell rule, resizing, the stored words used
// in place, the per-step animation, count messages and a table of hostile arguments.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "runner/graphics/textures/Draw_TextureSeam.h"
#include "runner/graphics/Draw_Textured.h"
#include "runner/rooms/layers/Background_Main.h"
#include "runner/rooms/Room_Switch.h"
#include "runner/rooms/layers/Tilemap_Main.h"
#include "runner/runtime/values/RefString.h"
#include "runner/sprites/NineSlice.h"
#include "runner/sprites/Sprite_Main.h"
#include "tests/instances/Object_Game_TestSupport.h"
#include "tests/runtime/Builtin_Call_TestSupport.h"
#include "tests/runtime/ErrorCapture.h"
#include "tools/datafile/DataFile_Textures.h"
#include "tests/runtime/RValue_TestSupport.h"
#include "tests/runtime/Script_Object_TestSupport.h"
#include "tests/rooms/Room_Reset_TestSupport.h"
#include "tests/support/Game_Desc.h"

namespace {

RValue TmR(double d) { return RValue_MakeReal(d); }
RValue TmS(const char* text) { return MakeString(text); }

// The 4 x 3 map has 12 cells, filled row by row with i % 4. Because the width is also 4, each row
// starts as 0, 1, 2, 3 and a cell's word equals its column. Changing MAP_W breaks that match and
// the literal words and cell indices the tests expect.
constexpr int32_t MAP_W = 4, MAP_H = 3;
constexpr float LAYER_X = 100, LAYER_Y = 50;

// Starts a game with one room before each test. A tile layer and an empty asset layer give the
// tests a loaded tilemap and a place to create more; m_map holds the loaded tilemap's id.
class TilemapBuiltinsTest : public ObjectGameFixture, protected BuiltinCalls<> {
protected:
    void SetUp() override {
        ObjectGameFixture::SetUp();
        DataFileDesc d;
        DataFileBackground tileset;
        tileset.name = "ts_roads";
        tileset.tileWidth = 16, tileset.tileHeight = 8;
        // tileIds must hold tileCount * frames entries, here 4 * 2 = 8, grouped by tile: tile 0
        // shows images 0 and 0, tile 1 shows 1 and 2, tile 2 shows 3 and 3, tile 3 shows 4 and 5.
        tileset.columns = 4, tileset.frames = 2, tileset.tileCount = 4;
        // The time is in microseconds, so a frame lasts a quarter of a second, or 15 steps at 60
        // steps a second.
        tileset.frameTime = 250000;
        tileset.tileIds = {0, 0, 1, 2, 3, 3, 4, 5};
        d.backgrounds = {tileset};
        DataFileRoom room;
        room.name = "rm_tiles";
        DataFileLayer tiles, assets;
        tiles.name = "Tiles", tiles.kind = 4, tiles.depth = 10, tiles.x = LAYER_X, tiles.y = LAYER_Y;
        // The tileset is given by its index in d.backgrounds. It has four tiles, so the words 0 to
        // 3 written below all pass the index test.
        tiles.tileset = 0, tiles.cellsWide = MAP_W, tiles.cellsHigh = MAP_H;
        for (int32_t i = 0; i < MAP_W * MAP_H; ++i) tiles.cells.push_back(uint32_t(i % 4));
        assets.name = "Assets", assets.kind = 3, assets.depth = 20;
        room.layers = {tiles, assets};
        d.rooms = {room};
        ASSERT_NO_FATAL_FAILURE(LoadAndStart(d));
        // The layer is named "Tiles"; asking for "tiles" also checks that the lookup ignores case.
        // A failed lookup gives -1, which the assertion below catches before a test uses the id.
        m_map = Real("layer_tilemap_get_id", {TmS("tiles")});
        ASSERT_GE(m_map, 0);
    }
    // The rooms and their layers are freed before the backgrounds that their tilemaps refer to by
    // index, and the base fixture goes last, as it was set up first.
    void TearDown() override {
        FreeRoomsAndLayers();
        Background_Reset();
        ObjectGameFixture::TearDown();
    }

    // What the call printed on the console, and its result.
    static std::string Logged(const char* name, std::vector<RValue> values, double* result = nullptr) {
        testing::internal::CaptureStdout();
        const double r = Real(name, std::move(values));
        if (result != nullptr) *result = r;
        return testing::internal::GetCapturedStdout();
    }

    // Looks in the played room whatever target room the built-ins use, and searches again on each
    // call. It returns null once the element has been destroyed, so a kept pointer should not
    // replace it across a destroy.
    RoomLayerElement* Map(double id) { return Layer_FindElementByID(Room_Current(), int32_t(id)); }

    double m_map = -1;
};

// One built-in call on plain numbers: args are turned into real values in order, and expected is
// compared exactly, which works because each result is a whole number that a double can hold.
struct WordCase {
    const char* label;
    const char* builtin;
    std::vector<double> args;
    double expected;
};

TEST_F(TilemapBuiltinsTest, TileWordArithmetic) {
    // Carries two flags and a non-zero index, so a built-in that changes one part of the word can
    // be seen to leave the others alone.
    const double mirrorFlip5 = double(TILE_MIRROR | TILE_FLIP | 5);
    // The index takes the low 19 bits, so 0x7FFFF is its largest value and 0x80000 is the first
    // bit above it. Clearing the index of -1, which has all bits set, leaves 0xFFF80000; read as a
    // signed 32-bit number that is -524288, hence the negative result. The flag setters treat a
    // value as true only above 0.5, so both sides of that limit are listed.
    const WordCase cases[] = {
        {"empty of 0", "tile_get_empty", {0}, 1},
        {"flags do not fill a tile", "tile_get_empty", {double(TILE_MIRROR)}, 1},
        {"index 1 is not empty", "tile_get_empty", {1}, 0},
        {"index keeps the flags", "tile_set_index", {mirrorFlip5, 7}, double(TILE_MIRROR | TILE_FLIP | 7)},
        {"an index past 19 bits sets bit 19", "tile_set_index", {0, double(0x80000)}, double(0x80000)},
        {"0.5 is not above 0.5", "tile_set_flip", {double(TILE_FLIP | 3), 0.5}, 3},
        {"0.6 sets flip", "tile_set_flip", {3, 0.6}, double(TILE_FLIP | 3)},
        {"mirror set", "tile_set_mirror", {3, 1}, double(TILE_MIRROR | 3)},
        {"rotate set", "tile_set_rotate", {3, 1}, double(TILE_ROTATE | 3)},
        {"empty keeps the flags", "tile_set_empty", {mirrorFlip5}, double(TILE_MIRROR | TILE_FLIP)},
        {"bit 31 comes back negative", "tile_set_empty", {-1}, double(int32_t(0xFFF80000u))},
        {"index", "tile_get_index", {double(TILE_ROTATE | 0x7FFFF)}, double(0x7FFFF)},
        {"mirror bit", "tile_get_mirror", {mirrorFlip5}, 1},
        {"flip bit", "tile_get_flip", {mirrorFlip5}, 1},
        {"rotate bit", "tile_get_rotate", {mirrorFlip5}, 0},
    };
    for (const WordCase& c : cases) {
        std::vector<RValue> args;
        for (double a : c.args) args.push_back(TmR(a));
        EXPECT_EQ(Real(c.builtin, args), c.expected) << c.label;
    }
}

// The texts are compared whole, so the "tilemap_tile_" prefix of the getters and the line break
// that ends only the tilemap_set text are part of what is checked.
TEST_F(TilemapBuiltinsTest, WrongCountsReportTheBuiltinsOwnTexts) {
    EXPECT_EQ(Reported("tile_get_index", {}), "tilemap_tile_get_index() - wrong number of arguments");
    EXPECT_EQ(Reported("tile_get_rotate", {TmR(1), TmR(2)}), "tilemap_tile_get_rotate() - wrong number of arguments");
    EXPECT_EQ(Reported("tile_set_flip", {TmR(1)}), "tile_set_flip() - wrong number of arguments");
    EXPECT_EQ(Reported("tilemap_set", {TmR(m_map)}), "tilemap_set() - wrong number of arguments\n");
    EXPECT_EQ(Reported("tilemap_get", {TmR(m_map)}), "tilemap_get() - wrong number of arguments");
    // Registered with one argument, but the handler needs two.
    EXPECT_EQ(Reported("tilemap_set_width", {TmR(m_map)}), "tilemap_set_width() - wrong number of arguments");
    // The extra argument is ignored and the call reports nothing.
    EXPECT_EQ(Reported("tilemap_get_global_mask", {TmR(1)}), "") << "no count test";
}

TEST_F(TilemapBuiltinsTest, TheStoredWordsAreReadAndMasksDecideTheIndexTest) {
    EXPECT_EQ(Real("tilemap_get", {TmR(m_map), TmR(3), TmR(1)}), 3);  // cell 7 holds 7 % 4
    // Both masks start with all bits set, so at first the index test sees the whole index of a
    // word.
    EXPECT_EQ(Real("tilemap_get_mask", {TmR(m_map)}), double(TILE_MASK_ALL));
    EXPECT_EQ(Real("tilemap_get_global_mask", {}), double(TILE_MASK_ALL));

    // Index 5 is past the four tiles: refused, and nothing changes.
    double r = 0;
    // The arguments are map, word, column, row. Valid indices are 0 to 3, and the refusal is a
    // console line with a result of -1, not a reported error.
    EXPECT_EQ(Logged("tilemap_set", {TmR(m_map), TmR(5), TmR(0), TmR(0)}, &r),
              "tilemap_set() - tile index outside tile set size\n");
    EXPECT_EQ(r, -1);
    EXPECT_EQ(Real("tilemap_get", {TmR(m_map), TmR(0), TmR(0)}), 0);

    // Masking the index bits away lets the word through; the word is stored unmasked.
    Real("tilemap_set_mask", {TmR(m_map), TmR(double(~TILE_INDEX_MASK & TILE_MASK_ALL))});
    // With the index bits masked away, 5 is tested as 0 and passes. Reading 5 back shows that the
    // mask affects only the test and not the word that is stored.
    EXPECT_EQ(Real("tilemap_set", {TmR(m_map), TmR(5), TmR(0), TmR(0)}), 1);
    EXPECT_EQ(Real("tilemap_get", {TmR(m_map), TmR(0), TmR(0)}), 5);
    // The tilemap's own mask is opened again so that the global mask alone decides the next write.
    Real("tilemap_set_mask", {TmR(m_map), TmR(double(TILE_MASK_ALL))});
    Real("tilemap_set_global_mask", {TmR(3)});
    EXPECT_EQ(Real("tilemap_set", {TmR(m_map), TmR(6), TmR(1), TmR(0)}), 1) << "6 & 3 = 2 fits";
    EXPECT_EQ(Real("tilemap_get", {TmR(m_map), TmR(1), TmR(0)}), 6);

    // Outside the map: -1 and false, nothing written.
    EXPECT_EQ(Real("tilemap_get", {TmR(m_map), TmR(MAP_W), TmR(0)}), -1);
    // Without a check on the row, row -1 would address cell -4, before the start of the words.
    EXPECT_EQ(Real("tilemap_get", {TmR(m_map), TmR(0), TmR(-1)}), -1);
    // Call is used instead of Real because the kind of the result matters here: a cell outside the
    // map gives a boolean false, while a refused index gives -1. Column 4 of row 0 would be cell 4
    // if only the flat index were checked, which is the first cell of row 1.
    RValue outside = Call("tilemap_set", {TmR(m_map), TmR(1), TmR(MAP_W), TmR(0)});
    EXPECT_EQ(RValue_Kind(&outside), VALUE_BOOL);
    EXPECT_EQ(RValue_ToReal(&outside), 0);
    EXPECT_EQ(Real("tilemap_get", {TmR(m_map), TmR(0), TmR(1)}), 0) << "the next row's first cell is untouched";

    // Clearing writes the given word, flags included, to the cells. The check reads the last cell,
    // (3, 2), which held 3 before.
    Real("tilemap_clear", {TmR(m_map), TmR(double(TILE_MIRROR | 2))});
    EXPECT_EQ(Real("tilemap_get", {TmR(m_map), TmR(3), TmR(2)}), double(TILE_MIRROR | 2));
    EXPECT_EQ(Logged("tilemap_get", {TmR(m_map + 100), TmR(0), TmR(0)}),
              "tilemap_get() - couldn't find specified tilemap\n");
}

TEST_F(TilemapBuiltinsTest, RoomPointsFallOnCellsWithTheLayerOffset) {
    // The expected word, column and row for one room point; all three are -1 when the point lies
    // outside the map.
    struct PointCase {
        float x, y;
        double word, column, row;
    };
    // Tiles are 16 x 8; the map's origin is the layer offset (100, 50).
    const PointCase cases[] = {
        {LAYER_X, LAYER_Y, 0, 0, 0},                                // the origin is cell (0, 0)
        {LAYER_X + 16 * 3 + 15.5f, LAYER_Y + 8 * 2 + 7.5f, 3, 3, 2},  // the last cell
        {LAYER_X + 16 * MAP_W, LAYER_Y, -1, -1, -1},                // the right edge is outside
        {LAYER_X, LAYER_Y + 8 * MAP_H, -1, -1, -1},                 // so is the bottom edge
        {LAYER_X - 0.5f, LAYER_Y, -1, -1, -1},
        {LAYER_X + 17, LAYER_Y + 9, 1, 1, 1},                       // cell 5 holds 5 % 4
    };
    // The layer offset is taken off first, then the rest is divided by the tile size. For (163.5,
    // 73.5) that leaves (63.5, 23.5), so column 63.5 / 16 = 3 and row 23.5 / 8 = 2, cell 11, word
    // 11 % 4 = 3. The point half a pixel left of the origin matters because -0.5 / 16 cut towards
    // zero would land in column 0.
    for (const PointCase& c : cases) {
        EXPECT_EQ(Real("tilemap_get_at_pixel", {TmR(m_map), TmR(c.x), TmR(c.y)}), c.word) << c.x << "," << c.y;
        EXPECT_EQ(Real("tilemap_get_cell_x_at_pixel", {TmR(m_map), TmR(c.x), TmR(c.y)}), c.column);
        EXPECT_EQ(Real("tilemap_get_cell_y_at_pixel", {TmR(m_map), TmR(c.x), TmR(c.y)}), c.row);
    }
    // 20 pixels into the layer is column 20 / 16 = 1 in row 0, a cell that held 1, so reading 2
    // afterwards proves the write.
    EXPECT_EQ(Real("tilemap_set_at_pixel", {TmR(m_map), TmR(2), TmR(LAYER_X + 20), TmR(LAYER_Y)}), 1);
    EXPECT_EQ(Real("tilemap_get", {TmR(m_map), TmR(1), TmR(0)}), 2);
    EXPECT_EQ(Real("tilemap_set_at_pixel", {TmR(m_map), TmR(2), TmR(0), TmR(0)}), 0) << "outside: false";
    EXPECT_EQ(Logged("tilemap_set_at_pixel", {TmR(m_map), TmR(9), TmR(LAYER_X), TmR(LAYER_Y)}),
              "tilemap_set_at_pixel() - tile index outside tile set count\n");

    // A tilemap whose tileset is gone: the at-pixel built-ins report it.
    Real("tilemap_tileset", {TmR(m_map), TmR(7)});
    // The map now names tileset 7, which does not exist. The tile size comes from the tileset, so
    // a point can no longer be turned into a cell.
    EXPECT_EQ(Reported("tilemap_get_at_pixel", {TmR(m_map), TmR(LAYER_X), TmR(LAYER_Y)}),
              "tilemap_get_at_pixel() - could not find tileset for this map");
    EXPECT_EQ(Reported("tilemap_set_at_pixel", {TmR(m_map), TmR(1), TmR(LAYER_X), TmR(LAYER_Y)}),
              "tilemap_set_at_pixel() - could not find tileset for this map\n");
    EXPECT_EQ(Reported("tilemap_get_tile_width", {TmR(m_map)}),
              "tilemap_get_tile_width() - could not find tileset for this map");
    // tilemap_set takes a cell directly and needs no tile size, so it still works. With no tile
    // count to compare against, 99 is accepted.
    EXPECT_EQ(Real("tilemap_set", {TmR(m_map), TmR(99), TmR(0), TmR(0)}), 1) << "no tileset: stored unchecked";
}

TEST_F(TilemapBuiltinsTest, ResizingKeepsTheOverlapAndNeverGoesBelowOneCell) {
    // The arguments are layer, x, y, tileset, width and height, so this map is 3 wide and 2 high
    // and uses the four-tile tileset.
    const double made = Real("layer_tilemap_create", {TmS("ASSETS"), TmR(0), TmR(0), TmR(0), TmR(3), TmR(2)});
    ASSERT_GE(made, 0) << "the layer is found by a name that differs in case";
    // The rows become 1, 2, 3 and 2, 3, 1. No word is 0, so kept cells differ from newly added
    // ones, and each stays below 4 to pass the index test.
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x)
            Real("tilemap_set", {TmR(made), TmR(1 + (x + y) % 3), TmR(x), TmR(y)});
    // Shrinking the width must move the rows, not just change the count: the flat words 1, 2, 3,
    // 2, 3, 1 read with a width of 2 would give 3, 2 as the second row instead of 2, 3.
    Real("tilemap_set_width", {TmR(made), TmR(2)});
    Real("tilemap_set_height", {TmR(made), TmR(3)});
    EXPECT_EQ(Real("tilemap_get_width", {TmR(made)}), 2);
    EXPECT_EQ(Real("tilemap_get_height", {TmR(made)}), 3);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 2; ++x)
            EXPECT_EQ(Real("tilemap_get", {TmR(made), TmR(x), TmR(y)}), 1 + (x + y) % 3) << x << "," << y;
    // The row gained by growing the height from 2 to 3 is filled with 0.
    EXPECT_EQ(Real("tilemap_get", {TmR(made), TmR(0), TmR(2)}), 0);
    EXPECT_EQ(Real("tilemap_get", {TmR(made), TmR(1), TmR(2)}), 0);

    // A size of 0 is raised to 1, so the map ends as 1 x 1 and keeps only its top left word, 1.
    Real("tilemap_set_width", {TmR(made), TmR(0)});
    Real("tilemap_set_height", {TmR(made), TmR(0)});
    EXPECT_EQ(Real("tilemap_get_width", {TmR(made)}), 1);
    EXPECT_EQ(Real("tilemap_get_height", {TmR(made)}), 1);
    EXPECT_EQ(Real("tilemap_get", {TmR(made), TmR(0), TmR(0)}), 1);

    // A 0 x 0 map has no cells: corruption for the readers, a log line for tilemap_set.
    const double empty = Real("layer_tilemap_create", {TmS("Assets"), TmR(0), TmR(0), TmR(0), TmR(0), TmR(0)});
    // Creating a 0 x 0 map is allowed, unlike resizing to one. The reader raises an error on it,
    // while the writer only prints a line, hence Reported here and Logged below.
    EXPECT_EQ(Reported("tilemap_get", {TmR(empty), TmR(0), TmR(0)}), "tilemap_get() - tilemap element corrupted");
    EXPECT_EQ(Logged("tilemap_set", {TmR(empty), TmR(1), TmR(0), TmR(0)}),
              "tilemap_set() - tilemap is 0 by 0, not setting anything\n");
    EXPECT_EQ(Reported("layer_tilemap_create", {TmS("nowhere"), TmR(0), TmR(0), TmR(0), TmR(1), TmR(1)}),
              "layer_tilemap_create() - could not find specified layer in current room\n");
}

TEST_F(TilemapBuiltinsTest, TheIdByNameTakesTheFirstSameNamedElementOnly) {
    RoomLayer* layer = Layer_FindByName(Room_Current(), "Tiles");
    ASSERT_NE(layer, nullptr);
    // The id has to belong to an element on the named layer: the same id is found through "Tiles"
    // but not through "Assets".
    EXPECT_EQ(Real("layer_tilemap_exists", {TmS("Tiles"), TmR(m_map)}), 1);
    EXPECT_EQ(Real("layer_tilemap_exists", {TmS("Assets"), TmR(m_map)}), 0);
    EXPECT_EQ(Logged("layer_tilemap_exists", {TmS("none"), TmR(m_map)}),
              "layer_tilemap_exists() - specified tilemap not found\n");
    // A background of the layer's name, placed first, hides the tilemap behind it.
    RoomLayerElement* background = LayerElement_New(LAYER_ELEMENT_BACKGROUND);
    background->name = layer->name;
    ASSERT_GE(Layer_AddElement(Room_Current(), layer, background, LayerPrepare::No), 0);
    // The order within the layer decides the result. The search stops at the first element with
    // the name, and since that is now a background it gives -1 instead of going on to the tilemap.
    Layer_MoveElement(layer, background, ElementPlace::Front);
    EXPECT_EQ(Real("layer_tilemap_get_id", {TmS("Tiles")}), -1);
}

TEST_F(TilemapBuiltinsTest, StoredWordsAreUsedInPlaceAndThePlayedCopyOwnsItsOwn) {
    // Room_Get gives the room as loaded, and Room_Current the copy being played. The test means
    // nothing if they are the same object, so that is asserted first.
    CRoom* stored = Room_Get(0);
    ASSERT_NE(stored, nullptr);
    ASSERT_NE(stored, Room_Current());
    // The stored and the played tilemap share one id, so the target room decides which of them a
    // built-in changes.
    RoomLayerElement* storedMap = Layer_FindElementByID(stored, int32_t(m_map));
    ASSERT_NE(storedMap, nullptr);
    // The stored map points straight into the loaded game data, while the played map has words of
    // its own. Only the second kind may be freed with its element.
    EXPECT_TRUE(GameData_ContainsPointer(storedMap->cells));
    EXPECT_FALSE(GameData_ContainsPointer(Map(m_map)->cells));

    // Writes through the stored room change the image itself.
    Real("layer_set_target_room", {TmR(0)});
    // The cell holds 0 in both rooms beforehand, so 3 in the stored room and 0 in the played one
    // shows which was written.
    Real("tilemap_set", {TmR(m_map), TmR(3), TmR(0), TmR(0)});
    EXPECT_EQ(storedMap->cells[0], 3u);
    EXPECT_EQ(Map(m_map)->cells[0], 0u) << "the played copy is a copy";
    // Destroying the stored tilemap leaves the image's words alone (ASan would see a bad free).
    const uint32_t* words = storedMap->cells;
    Real("layer_tilemap_destroy", {TmR(m_map)});
    EXPECT_EQ(Layer_FindElementByID(stored, int32_t(m_map)), nullptr);
    EXPECT_EQ(words[0], 3u);
    // Without this the next destroy would look in the stored room, where the tilemap is already
    // gone, and the played one would stay.
    Real("layer_reset_target_room", {});
    Real("layer_tilemap_destroy", {TmR(m_map)});
    EXPECT_EQ(Map(m_map), nullptr);
}

// The position is kept as a fraction of a frame and grows by step time over frame time: (1,000,000
// / 60) / 250,000 = 1/15.
TEST_F(TilemapBuiltinsTest, TheFrameAdvancesByTheTilesetsFrameTimeAndWraps) {
    RoomLayerElement* map = Map(m_map);
    ASSERT_NE(map, nullptr);
    // 250,000 us a frame at 60 steps a second: 1/15 of a frame a step, two frames per tile.
    for (int i = 0; i < 15; ++i) Tilemap_Animate(Room_Current(), 60);
    // Fifteen additions of 1/15 in float do not give exactly 1, so the check allows a small error.
    EXPECT_NEAR(Real("tilemap_get_frame", {TmR(m_map)}), 1.0, 1e-4);
    // The total is now 35 steps, or 35/15 = 2.333 frames; taking off the tileset's 2 frames leaves
    // 1/3.
    for (int i = 0; i < 20; ++i) Tilemap_Animate(Room_Current(), 60);
    EXPECT_NEAR(Real("tilemap_get_frame", {TmR(m_map)}), 1.0 / 3.0, 1e-4) << "35/15 wraps into 2 frames";
    const float before = map->animationFrame;
    Tilemap_Animate(Room_Current(), 0);
    EXPECT_EQ(map->animationFrame, before) << "a game speed of 0 leaves the frame";
    // Set directly on the element, an index with no background behind it. There is no frame time
    // or frame count to work with, so the frame must not move.
    map->tilesetIndex = 9;
    Tilemap_Animate(Room_Current(), 60);
    EXPECT_EQ(map->animationFrame, before) << "a missing tileset keeps its frame";
}

// Hostile arguments: each is refused or ignored with a message, with memory bounded and nothing
// read or written outside a store (run under ASan).
TEST_F(TilemapBuiltinsTest, HostileArgumentsAreRefusedWithoutHarm) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    // One call with extreme arguments. An empty reported text means the call must raise no error,
    // though it may still print a line.
    struct HostileCase {
        const char* label;
        const char* builtin;
        std::vector<double> args;  // -1000 stands for the tilemap's id, -2000 for its layer's
        std::string reported;      // a prefix of the error, "" for none
    };
    // The sizes need a check on each side and a wide product: -5 * -5 is a harmless looking 25,
    // and 100000 * 100000 = 10,000,000,000 does not fit in 32 bits. The row that sets the tileset
    // to 2147483647 has to stay after the at-pixel rows, which would otherwise report a missing
    // tileset.
    const HostileCase cases[] = {
        {"huge create", "layer_tilemap_create", {-2000, 0, 0, 0, 100000, 100000}, "layer_tilemap_create() - tilemap size"},
        {"negative create", "layer_tilemap_create", {-2000, 0, 0, 0, -5, -5}, "layer_tilemap_create() - tilemap size"},
        {"one negative side", "layer_tilemap_create", {-2000, 0, 0, 0, -1, 8}, "layer_tilemap_create() - tilemap size"},
        {"largest ints", "layer_tilemap_create", {-2000, 0, 0, 0, 2147483647, 2147483647},
         "layer_tilemap_create() - tilemap size"},
        {"huge width", "tilemap_set_width", {-1000, 100000000}, "tilemap_set_width() - tilemap size"},
        {"huge height", "tilemap_set_height", {-1000, 2147483647}, "tilemap_set_height() - tilemap size"},
        {"cell far out", "tilemap_get", {-1000, -2147483648.0, 2147483647}, ""},
        {"set far out", "tilemap_set", {-1000, 1, 1e30, -1e30}, ""},
        {"NaN point", "tilemap_get_at_pixel", {-1000, nan, nan}, ""},
        {"infinite point", "tilemap_set_at_pixel", {-1000, 1, inf, -inf}, ""},
        {"huge point", "tilemap_get_cell_x_at_pixel", {-1000, 3e38, 3e38}, ""},
        {"huge index", "draw_tile", {0, 4294967295.0, -2147483648.0, inf, nan}, ""},
        {"missing tileset", "draw_tile", {-5, 1, 0, 0, 0}, ""},
        {"tileset far out", "tilemap_tileset", {-1000, 2147483647}, ""},
    };
    for (const HostileCase& c : cases) {
        std::vector<RValue> args;
        const double layerId = Layer_FindByName(Room_Current(), "Tiles")->id;
        // The two marker values are swapped for real ids here, so no row can use -1000 or -2000 as
        // a plain number. NaN compares unequal to both and passes through unchanged.
        for (double a : c.args) args.push_back(TmR(a == -1000 ? m_map : a == -2000 ? layerId : a));
        // Some rows print a line instead of raising an error; the capture keeps that text out of
        // the test output and its content is not checked.
        testing::internal::CaptureStdout();
        const std::string reported = Reported(c.builtin, args);
        testing::internal::GetCapturedStdout();
        if (c.reported.empty()) {
            EXPECT_EQ(reported, "") << c.label;
        } else {
            // Only the start of the message is compared, so the table need not repeat the rest. A
            // message shorter than the expected text still fails, since substr then returns less.
            EXPECT_EQ(reported.substr(0, c.reported.size()), c.reported) << c.label << ": " << reported;
        }
    }
    EXPECT_EQ(Real("tilemap_get_width", {TmR(m_map)}), MAP_W) << "refused resizes change nothing";
    EXPECT_EQ(Real("tilemap_get_height", {TmR(m_map)}), MAP_H);
    // A huge frame on a tilemap whose tileset is gone stays as it is.
    Map(m_map)->animationFrame = 3e38f;
    // The last row of the table left the tilemap without a tileset, which is why this step must
    // leave the huge frame untouched.
    Tilemap_Animate(Room_Current(), 60);
    EXPECT_TRUE(std::isfinite(Map(m_map)->animationFrame));
}

}  // namespace

namespace {

// Tilesets are backgrounds: one whose image is an entry on a 64 x 32 page, one without an image.
class TilesetBuiltinsTest : public ObjectGameFixture, protected BuiltinCalls<> {
protected:
    // The game is loaded with one background that names page entry 0 and one that names none, so
    // both kinds of texture handle can be asked for.
    void SetUp() override {
        ObjectGameFixture::SetUp();
        DataFileDesc d;
        DataFileBackground placed, bare;
        placed.name = "ts_placed", placed.item = 0;
        bare.name = "ts_bare";
        d.backgrounds = {placed, bare};
        DataFileTexturePage page;
        page.width = 64, page.height = 32;
        // The colour plays no part: the tests look only at where the entry lies on the page.
        const std::vector<uint32_t> pixels(64 * 32, 0xFF00FF00u);
        page.data = DataFile_EncodePng(pixels.data(), 64, 32);
        d.textures.pages = {page};
        // Source (8, 4) 16 x 8, placed at (1, 2) in a 32 x 16 frame.
        d.textures.items = {DataFilePageItem{8, 4, 16, 8, 1, 2, 16, 8, 32, 16, 0}};
        d.rooms = {EmptyRoom("rm_tilesets")};
        ASSERT_TRUE(Load(d)) << output;
        Draw_InstallTexturePageHooks();  // as start-up does
    }
    // Puts back an empty set of hooks, so the ones installed in SetUp do not stay in place for
    // later tests.
    void TearDown() override {
        Draw_SetTextureHooks(DrawTextureHooks{});
        Background_Reset();
        ObjectGameFixture::TearDown();
    }
    // Copies the numbers out before freeing the array that holds them. A result that is not an
    // array gives an empty list, so the comparison in the test fails instead of reading a wrong
    // kind of value.
    static std::vector<double> Uvs(const char* name, RValue handle) {
        RValue result = Call(name, {handle});
        std::vector<double> uvs;
        if (RValue_Kind(&result) == VALUE_ARRAY)
            for (int32_t i = 0; i < result.pArray->length; ++i) uvs.push_back(result.pArray->ElementAt(i)->val);
        RValue_Free(&result);
        return uvs;
    }
};

TEST_F(TilesetBuiltinsTest, TheTextureIsTheTilesetsEntryAndItsUVsPlaceItOnThePage) {
    // The handle is a pointer to the page entry itself, not an index, so it can be compared with
    // the background's own item pointer.
    const RValue texture = Call("tileset_get_texture", {TmR(0)});
    ASSERT_EQ(RValue_Kind(&texture), VALUE_PTR);
    EXPECT_EQ(texture.ptr, Background_Get(0)->item) << "the data file's entry in place";
    EXPECT_TRUE(GameData_ContainsPointer(texture.ptr));
    // The first four are the edges on the page: 8/64, 4/32, (8 + 16)/64 and (4 + 8)/32. Then come
    // the offset (1, 2) in the frame and the share of the frame that the entry covers, 16/32 and
    // 8/16. All are exact in binary, so the lists can be compared for equality.
    const std::vector<double> placed = {8.0 / 64, 4.0 / 32, 24.0 / 64, 12.0 / 32, 1, 2, 0.5, 0.5};
    EXPECT_EQ(Uvs("tileset_get_uvs", TmR(0)), placed);
    EXPECT_EQ(Uvs("texture_get_uvs", texture), placed) << "the handle works wherever a texture does";

    // Without an image the handle is the background's page index, which maps nothing.
    const RValue bare = Call("tileset_get_texture", {TmR(1)});
    ASSERT_EQ(RValue_Kind(&bare), VALUE_PTR);
    // Here the pointer holds the number -1 and no address, so it must not be followed.
    EXPECT_EQ(reinterpret_cast<intptr_t>(bare.ptr), -1);
    // The fallback covers a whole page with no offset and no trimming.
    EXPECT_EQ(Uvs("tileset_get_uvs", TmR(1)), (std::vector<double>{0, 0, 1, 1, 0, 0, 1, 1}));

    EXPECT_EQ(Text("tileset_get_name", {TmR(0)}), "ts_placed");
    EXPECT_EQ(Text("tileset_get_name", {TmR(1)}), "ts_bare");
    EXPECT_TRUE(CollectedReports().empty());
}

TEST_F(TilesetBuiltinsTest, AnIndexWithoutABackgroundIsReportedOrNamedUndefined) {
    // With two backgrounds loaded, 2 is the first index past the end and -1 the nearest one before
    // the start.
    for (const char* name : {"tileset_get_texture", "tileset_get_uvs"})
        for (double index : {2.0, -1.0}) {
            EXPECT_EQ(Reported(name, {TmR(index)}), "Trying to get texture from non-existing background.")
                << name << " " << index;
        }
    EXPECT_EQ(Text("tileset_get_name", {TmR(2)}), "<undefined>");
    EXPECT_EQ(Text("tileset_get_name", {TmR(-1)}), "<undefined>");
}

class TilemapManifestTest : public ObjectGameFixture {
protected:
    // Sprites are freed here as well, because the manifest in this fixture's test also defines
    // one.
    void TearDown() override {
        FreeRoomsAndLayers();
        Background_Reset();
        Sprite_FreeAll();
        ObjectGameFixture::TearDown();
    }
};

// A game written from manifest lines: the tile words land in the played room's tilemap, the
// tileset's frames map to image tiles, and a sprite carries its nine-slice settings.
TEST_F(TilemapManifestTest, TilesetsTilemapsAndNineSlicesComeFromTheManifest) {
    DataFileDesc d;
    std::string error;
    ASSERT_TRUE(DataFile_ParseManifest("page 64 64 0\n"
                                       "item 0\n"
                                       "tileset ts_road 0 16 16 4 6 border=1,2 frames=2 frametime=100000\n"
                                       "room rm_town 320 240 60\n"
                                       "tilemap rm_town Ground 100 ts_road 5 3\n"
                                       "tiles rm_town Ground 1 0 3 0x10000002\n"
                                       "sprite spr_panel 32 32\n"
                                       "nineslice spr_panel 8 6 8 6 modes=0,1,0,1,2\n",
                                       &d, &error))
        << error;
    ASSERT_EQ(d.backgrounds.size(), 1u);
    // Six tiles of two frames give 12 entries, grouped by tile. The second frame lies one block of
    // six images further on, so tile 0 uses images 0 and 6, and tile 5 uses 5 and 11.
    EXPECT_EQ(d.backgrounds[0].tileIds, (std::vector<uint32_t>{0, 6, 1, 7, 2, 8, 3, 9, 4, 10, 5, 11}));
    ASSERT_NO_FATAL_FAILURE(LoadAndStart(d));
    RoomLayer* ground = Layer_FindByName(Room_Current(), "Ground");
    ASSERT_NE(ground, nullptr);
    // The checks below take the layer's first element to be the tilemap, so an element placed
    // before it would break them.
    ASSERT_NE(ground->first, nullptr);
    const RoomLayerElement& map = *ground->first;
    EXPECT_EQ(map.cellsWide, 5);
    // The map is 5 wide, so 5 + 1 is column 1 of row 1. The tiles line names row 1 and lists its
    // words from column 0: 0, 3, 0x10000002.
    EXPECT_EQ(map.cells[5 + 1], 3u);
    EXPECT_EQ(map.cells[5 + 2], 0x10000002u);
    // Row 0 has no tiles line, so its cells stay 0.
    EXPECT_EQ(map.cells[0], 0u);
    EXPECT_EQ(Background_Get(0)->borderY, 2);
    const CNineSliceData* slices = Sprite_GetNineSlice(*Sprite_Get(0));
    ASSERT_NE(slices, nullptr);
    EXPECT_EQ(slices->top, 6);
    // The fifth of the modes is the centre's. It is the only 2 in the list, so a mix-up in the
    // order would show.
    EXPECT_EQ(slices->tileModes[NINESLICE_CENTRE], NINESLICE_MIRROR);

    struct BadLine {
        const char* text;
    };
    // The lines before the last in each text set up what it needs, so that the last is the one to
    // be refused. The first asks for 10,000,000,000 cells against a limit of 67,108,864; the two
    // tiles lines give row 2 of a map with rows 0 and 1, and three words for a row of two cells.
    const BadLine bad[] = {
        {"room r 1 1 1\ntileset t 0 16 16 4 6\ntilemap r L 0 t 100000 100000\n"},  // past 2^26 cells
        {"room r 1 1 1\ntilemap r L 0 nowhere 2 2\n"},
        {"room r 1 1 1\ntileset t 0 16 16 4 6\ntilemap r L 0 t 2 2\ntiles r L 2 1\n"},  // row outside
        {"room r 1 1 1\ntileset t 0 16 16 4 6\ntilemap r L 0 t 2 2\ntiles r L 0 1 1 1\n"},  // too many
        {"sprite s 8 8\nnineslice s 1 1 1 1 modes=0,0,9,0,0\n"},
        {"nineslice nobody 1 1 1 1\n"},
    };
    for (const BadLine& b : bad) {
        // Each text gets a fresh description, so names left by a refused one cannot affect the
        // next.
        DataFileDesc refused;
        EXPECT_FALSE(DataFile_ParseManifest(b.text, &refused, &error)) << b.text;
    }
}

}  // namespace
