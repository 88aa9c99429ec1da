// Tilemap drawing: on the GL off-screen device every combination of mirror, flip and rotate shows
// the tile's texels where the quarter-turn rule puts them (fast path and per-tile path alike),
// empty and masked cells draw nothing; on the recording device the fast path emits exactly the
// cells of the visible range, a range far larger than one run included.
#include <string>
#include <vector>

#include "runner/graphics/state/Draw_State.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/rooms/layers/Background_Main.h"
#include "runner/rooms/layers/Layer_Class.h"
#include "runner/rooms/layers/Tilemap_Main.h"
#include "tests/graphics/Graphics_TestSupport.h"

namespace {

constexpr uint32_t TM_BLACK = 0xFF000000u;
constexpr int32_t TILE = 4, BORDER = 1, COLUMNS = 2;
constexpr int32_t IMAGE_W = COLUMNS * (TILE + 2 * BORDER), IMAGE_H = TILE + 2 * BORDER;

// Every texel of the tileset image its own colour; borders grey so a stray sample shows.
uint32_t ImageTexel(int32_t x, int32_t y) {
    const bool border = x % (TILE + 2 * BORDER) == 0 || x % (TILE + 2 * BORDER) == TILE + 1 || y == 0 ||
                        y == TILE + 1;
    if (border) return 0xFF808080u;
    return TM_BLACK | uint32_t(x * 20 + 10) | uint32_t(y * 40 + 10) << 8 | uint32_t(x < TILE + 2 ? 0x40 : 0xC0) << 16;
}

// The texel of image tile 1 (column 1) that a word shows at (lx, ly) of its cell: mirror and
// flip reverse the rectangle, rotate turns it a quarter turn clockwise.
uint32_t ExpectedTexel(uint32_t word, int32_t lx, int32_t ly) {
    const bool mirror = (word & TILE_MIRROR) != 0, flip = (word & TILE_FLIP) != 0;
    auto u = [&](int32_t a) { return mirror ? TILE - 1 - a : a; };
    auto v = [&](int32_t b) { return flip ? TILE - 1 - b : b; };
    int32_t tu, tv;
    if ((word & TILE_ROTATE) != 0) {
        tu = u(ly), tv = v(TILE - 1 - lx);
    } else {
        tu = u(lx), tv = v(ly);
    }
    return ImageTexel((TILE + 2 * BORDER) + BORDER + tu, BORDER + tv);
}

class TilemapDrawTest : public graphics_test::DisplayFixture {
protected:
    void TearDown() override {
        if (m_map != nullptr) {
            delete[] m_map->cells;
            m_map->cells = nullptr;
            Layer_ReturnElement(m_map);
        }
        Background_Reset();
        Texture_FreeAll();
        DisplayFixture::TearDown();
    }

    // Where the tileset's image lies: a page of its own; a page entry at (3, 2) of a larger page,
    // uncropped (both take the fast path); or an entry cropped by one column (the per-tile path).
    enum class Placing { OwnPage, Entry, CroppedEntry };

    // A tileset of two image tiles: indices 1 and 4 show image tile 1, index 2 image tile 0
    // (nothing).
    int32_t MakeTileset(Placing placing) {
        const int32_t offX = placing == Placing::Entry ? 3 : 0, offY = placing == Placing::Entry ? 2 : 0;
        const int32_t pageW = IMAGE_W + 2 * offX, pageH = IMAGE_H + 2 * offY;
        std::vector<uint32_t> pixels(size_t(pageW * pageH), 0xFF00FF00u);
        for (int32_t y = 0; y < IMAGE_H; ++y)
            for (int32_t x = 0; x < IMAGE_W; ++x) pixels[size_t((y + offY) * pageW + x + offX)] = ImageTexel(x, y);
        const int32_t page =
            Texture_CreateFromDeviceTexture(DeviceTexture_Create(pageW, pageH, pixels.data()), pageW, pageH);
        CBackground t;
        t.tileWidth = t.tileHeight = TILE;
        t.borderX = t.borderY = BORDER;
        t.columns = COLUMNS, t.frames = 1, t.tileCount = 5;
        t.tileIds = reinterpret_cast<const uint8_t*>(m_tileIds);
        const auto W = int16_t(IMAGE_W), H = int16_t(IMAGE_H);
        switch (placing) {
            case Placing::OwnPage:
                t.texture = page;
                break;
            case Placing::Entry:
                t.hasEntry = true;
                t.entry = TexturePageEntry{int16_t(offX), int16_t(offY), W, H, 0, 0, W, H, W, H, int16_t(page)};
                break;
            case Placing::CroppedEntry:
                // The image's first column is cropped away: the entry starts one pixel in.
                t.hasEntry = true;
                t.entry = TexturePageEntry{1, 0, int16_t(W - 1), H, 1, 0, int16_t(W - 1), H, W, H, int16_t(page)};
                break;
        }
        return Background_Add(t, "ts_test");
    }

    RoomLayerElement* MakeMap(int32_t tileset, int32_t width, int32_t height, uint32_t fill) {
        m_map = LayerElement_New(LAYER_ELEMENT_TILEMAP);
        m_map->tilesetIndex = tileset;
        m_map->cellsWide = width, m_map->cellsHigh = height;
        m_map->cells = new uint32_t[size_t(width) * size_t(height)];
        std::fill_n(m_map->cells, size_t(width) * size_t(height), fill);
        return m_map;
    }

    // Draws a row of every flag combination at (8, 8), then empty, image-0 and masked cells, and
    // compares every pixel of the area.
    void CheckFlagRow(Placing placing) {
        const int32_t tileset = MakeTileset(placing);
        RoomLayerElement* map = MakeMap(tileset, 12, 1, 0);
        for (uint32_t combo = 0; combo < 8; ++combo) map->cells[combo] = 1 | combo << 28;
        map->cells[8] = 0;               // empty
        map->cells[9] = 2;               // its image tile is 0
        map->cells[10] = 4;              // image tile 1, but masked to index 0 below
        map->cells[11] = 1 | 1u << 19;   // bit 19 is not read
        map->tileMask = TILE_MASK_ALL & ~4u;
        Display_Clear(TM_BLACK, 1, 1);
        Tilemap_Draw(CullRect{0, 0, 64, 64}, nullptr, *map, 8, 8, 0);
        VertexBuilder_Flush();
        const std::vector<uint32_t> pixels = Frame();
        int32_t wrong = 0;
        for (int32_t py = 0; py < 20; ++py) {
            for (int32_t px = 0; px < 64; ++px) {
                uint32_t expected = TM_BLACK;
                const int32_t cell = (px - 8) / TILE, lx = (px - 8) % TILE, ly = py - 8;
                if (px >= 8 && cell < 12 && ly >= 0 && ly < TILE) {
                    const uint32_t word = map->cells[cell] & map->tileMask;
                    if ((word & TILE_INDEX_MASK) == 1) expected = ExpectedTexel(word, lx, ly);
                }
                const uint32_t got = At(pixels, px, py);
                if (got != expected && ++wrong <= 6)
                    ADD_FAILURE() << "pixel (" << px << ", " << py << "): " << std::hex << got << " instead of "
                                  << expected;
            }
        }
        EXPECT_EQ(wrong, 0);
    }

    RoomLayerElement* m_map = nullptr;
    const uint32_t m_tileIds[5] = {0, 1, 0, 0, 1};
};

TEST_F(TilemapDrawTest, EveryFlagCombinationShowsTheTurnedTexelsOnTheFastPath) {
    QN_REQUIRE_GL(64, 64);
    CheckFlagRow(Placing::OwnPage);
}

// The entry's corner is the offset; each tile's border is counted once, not again with it.
TEST_F(TilemapDrawTest, AnUncroppedEntryTakesTheFastPathFromItsCorner) {
    QN_REQUIRE_GL(64, 64);
    CheckFlagRow(Placing::Entry);
}

TEST_F(TilemapDrawTest, TheCroppedPerTilePathShowsTheSameTexels) {
    QN_REQUIRE_GL(64, 64);
    CheckFlagRow(Placing::CroppedEntry);
}

TEST_F(TilemapDrawTest, DrawTileUsesTheDrawColourAndWrapsTheFrame) {
    QN_REQUIRE_GL(64, 64);
    const CBackground* t = Background_Get(MakeTileset(Placing::OwnPage));
    Display_Clear(TM_BLACK, 1, 1);
    Draw_SetColour(0x0000FF);  // red only: green and blue multiply to 0
    Tile_DrawSingle(CullRect{0, 0, 64, 64}, *t, TILE_FLIP | 1, -3, 20, 30, 0);
    VertexBuilder_Flush();
    Draw_SetColour(0xFFFFFF);
    const std::vector<uint32_t> pixels = Frame();
    for (int32_t ly = 0; ly < TILE; ++ly)
        for (int32_t lx = 0; lx < TILE; ++lx)
            EXPECT_EQ(At(pixels, 20 + lx, 30 + ly), (ExpectedTexel(TILE_FLIP | 1, lx, ly) & 0xFF0000FFu))
                << lx << "," << ly;
    EXPECT_EQ(At(pixels, 19, 30), TM_BLACK);
    EXPECT_EQ(At(pixels, 24, 30), TM_BLACK);
}

// The cells drawn are those of the range first..end on each axis, and a map far off the view
// draws nothing; the count is read from what the batch sent to the device.
TEST_F(TilemapDrawTest, TheFastPathDrawsExactlyTheVisibleRange) {
    StartRecording(64, 64);
    RoomLayerElement* map = MakeMap(MakeTileset(Placing::OwnPage), 1000, 1000, 1);
    struct RangeCase {
        const char* label;
        CullRect cull;
        float x, y;
        uint64_t cells;
    };
    const RangeCase cases[] = {
        // Columns trunc((0 + 10) / 4) = 2 up to trunc((64 + 10 + 4) / 4) = 19; rows 0 to 13.
        {"scrolled left", {0, 0, 64, 48}, -10.5f, 0, 17 * 13},
        // A 1280 x 720 view: 321 x 181 cells, far past one batch of 16384 vertices.
        {"a large view", {0, 0, 1280, 720}, 0, 0, 321ull * 181},
        {"off to the right", {0, 0, 64, 48}, 5000, 0, 0},
        {"past the map's end", {0, 0, 64, 48}, -4000, -4000, 0},
        {"the last corner", {0, 0, 64, 48}, -3990, -3990, 3 * 3},
    };
    for (const RangeCase& c : cases) {
        VertexBuilder_Flush();
        const uint64_t before = g_vertexBatch.verticesDrawn;
        Tilemap_Draw(c.cull, nullptr, *map, c.x, c.y, 0);
        VertexBuilder_Flush();
        EXPECT_EQ(g_vertexBatch.verticesDrawn - before, c.cells * 6) << c.label;
    }
    // Masked-away or empty cells take no vertices, and the unused reservation is given back.
    map->tileMask = 0;
    const uint64_t before = g_vertexBatch.verticesDrawn;
    Tilemap_Draw(CullRect{0, 0, 64, 48}, nullptr, *map, 0, 0, 0);
    VertexBuilder_Flush();
    EXPECT_EQ(g_vertexBatch.verticesDrawn, before);
}

}  // namespace
