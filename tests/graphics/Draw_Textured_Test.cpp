// Textured quads as the batch receives them (recording back end): corner placement with origin,
// scale and rotation, the rotation thresholds, each drawer's alpha byte, part clipping, and tiling
// of pages and entries over an area or the view.
#include <cmath>
#include <functional>

#include "runner/graphics/Draw_Depth.h"
#include "runner/graphics/state/Draw_State.h"
#include "runner/graphics/Draw_Textured.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "tests/graphics/Graphics_TestSupport.h"

using graphics_test::DisplayFixture;

namespace {

struct Point {
    float x, y;
};

class DrawTextured : public DisplayFixture {
protected:
    void SetUp() override {
        StartRecording();
        Draw_Init();
        Draw_SetAlpha(1);
        Draw_SetColour(0xFFFFFF);
        Draw_SetCornerIds(false);
        m_page = MakePage(64, 32);
        m_entry = TexturePageEntry{4, 2, 8, 6, 1, 3, 8, 6, 12, 10, int16_t(m_page)};
    }
    void TearDown() override {
        Texture_FreeAll();
        Draw_SetCornerIds(false);
        DisplayFixture::TearDown();
    }
    static int32_t MakePage(int32_t w, int32_t h) {
        std::vector<uint32_t> pixels(size_t(w) * size_t(h), 0xFFFFFFFFu);
        return Texture_CreateFromDeviceTexture(DeviceTexture_Create(w, h, pixels.data()), w, h);
    }
    // The last n vertices reserved in the batch.
    static std::vector<Vertex24> Last(uint32_t n) {
        const VertexBatch& b = g_vertexBatch;
        EXPECT_GE(b.count, n);
        const auto* all = reinterpret_cast<const Vertex24*>(b.memory);
        return std::vector<Vertex24>(all + (b.count - n), all + b.count);
    }
    // Where a corner offset lands from the drawing point.
    static Point Turn(float x, float y, float X, float Y, float a) {
        return Point{x + X * std::cos(a) + Y * std::sin(a), y - X * std::sin(a) + Y * std::cos(a)};
    }
    static void ExpectAt(const Vertex24& v, Point p) {
        EXPECT_NEAR(v.x, p.x, 1e-3);
        EXPECT_NEAR(v.y, p.y, 1e-3);
    }

    int32_t m_page = -1;
    TexturePageEntry m_entry{};
};

TEST_F(DrawTextured, ExtendedEntryPlacesItsTargetRectangleAboutTheOrigin) {
    struct Case { float ox, oy, xs, ys, angle; };
    const Case cases[] = {{0, 0, 1, 1, 0}, {5, 4, 2, 3, 0}, {5, 4, -1, 0.5f, 0}, {5, 4, 2, 1, 0.7f}, {0, 6, 1.5f, -2, -2.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ox << "," << c.oy << " scale " << c.xs << "," << c.ys << " angle " << c.angle);
        ASSERT_TRUE(TPageItem_DrawExt(&m_entry, c.ox, c.oy, 20, 30, c.xs, c.ys, c.angle, 0xFFFFFF, 1));
        ASSERT_EQ(g_vertexBatch.kind, PRIM_QUADLIST);
        const auto v = Last(4);
        // Target rectangle (1, 3) 8 x 6 in frame pixels.
        const float left = (1 - c.ox) * c.xs, top = (3 - c.oy) * c.ys;
        const float right = left + 8 * c.xs, bottom = top + 6 * c.ys;
        const Point tl = Turn(20, 30, left, top, c.angle), tr = Turn(20, 30, right, top, c.angle),
                    br = Turn(20, 30, right, bottom, c.angle), bl = Turn(20, 30, left, bottom, c.angle);
        ExpectAt(v[0], tl), ExpectAt(v[1], tr), ExpectAt(v[2], br), ExpectAt(v[3], bl);
        // Source (4, 2) 8 x 6 on a 64 x 32 page.
        EXPECT_FLOAT_EQ(v[0].u, 4.0f / 64);
        EXPECT_FLOAT_EQ(v[0].v, 2.0f / 32);
        EXPECT_FLOAT_EQ(v[2].u, 12.0f / 64);
        EXPECT_FLOAT_EQ(v[2].v, 8.0f / 32);
    }
}

TEST_F(DrawTextured, GeneralDrawersTurnAtSmallerAnglesThanTheOthers) {
    const float angle = 0.0005f;
    ASSERT_TRUE(TPageItem_DrawExt(&m_entry, 0, 0, 100, 100, 20, 20, angle, 0xFFFFFF, 1));
    auto v = Last(4);
    EXPECT_EQ(v[1].y, v[0].y) << "extended: drawn unturned";
    ASSERT_TRUE(TPageItem_DrawGeneral(&m_entry, 1, 3, 8, 6, 100, 100, 20, 20, angle, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
                                      0xFFFFFF, 1));
    v = Last(4);
    EXPECT_NEAR(v[1].y - v[0].y, -160 * std::sin(angle), 1e-3) << "general: turned";
    ASSERT_TRUE(Texture_DrawGeneral(m_page, 0, 0, 8, 8, 100, 100, 20, 20, angle, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
                                    0xFFFFFF, 1));
    v = Last(4);
    EXPECT_LT(v[1].y, v[0].y);
    ASSERT_TRUE(Texture_DrawPartExt(m_page, 0, 0, 8, 8, 100, 100, 20, 20, angle, 0xFFFFFF, 1));
    v = Last(4);
    EXPECT_EQ(v[1].y, v[0].y);
}

TEST_F(DrawTextured, EachDrawerMakesItsOwnAlphaByteAndKeepsTheBlendColour) {
    // 0.5 x 255 = 127.5: truncating drawers give 127, rounding ones 128. Blend red (0x0000FF).
    using Drawer = std::function<void(float alpha)>;
    const TexturePageEntry* e = &m_entry;
    const int32_t p = m_page;
    struct Case { const char* name; Drawer draw; uint32_t vertices, alphaByte; };
    const Case cases[] = {
        {"entry extended", [&](float a) { TPageItem_DrawExt(e, 0, 0, 5, 5, 1, 1, 0, 0x0000FF, a); }, 4, 127},
        {"entry part", [&](float a) { TPageItem_DrawPartExt(e, 1, 3, 4, 4, 5, 5, 1, 1, 0, 0x0000FF, a); }, 4, 127},
        {"entry four corners", [&](float a) { TPageItem_DrawQuad(e, 0, 0, 9, 0, 9, 9, 0, 9, 0x0000FF, a); }, 4, 127},
        {"entry general",
         [&](float a) { TPageItem_DrawGeneral(e, 1, 3, 4, 4, 5, 5, 1, 1, 0, 0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF, a); },
         4, 128},
        {"entry tiled", [&](float a) { TPageItem_DrawTiled(e, 0, 0, 5, 5, 1, 1, true, true, 0, 0, 0, 0, 0x0000FF, a); },
         4, 127},
        {"page extended", [&](float a) { Texture_DrawExt(p, 0, 0, 5, 5, 1, 1, 0, 0x0000FF, a); }, 4, 127},
        {"page part", [&](float a) { Texture_DrawPartExt(p, 0, 0, 4, 4, 5, 5, 1, 1, 0, 0x0000FF, a); }, 4, 127},
        {"page general",
         [&](float a) { Texture_DrawGeneral(p, 0, 0, 4, 4, 5, 5, 1, 1, 0, 0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF, a); },
         4, 127},
        {"page tiled", [&](float a) { Texture_DrawTiled(p, 0, 0, 5, 5, 1, 1, true, true, 0, 0, 64, 64, 0x0000FF, a); },
         4, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.draw(0.5f);
        for (const Vertex24& v : Last(c.vertices)) EXPECT_EQ(v.colour, c.alphaByte << 24 | 0x0000FFu);
        c.draw(7.0f);  // kept to a byte
        for (const Vertex24& v : Last(c.vertices)) EXPECT_EQ(v.colour >> 24, 255u);
    }
}

TEST_F(DrawTextured, GeneralEntryMarksItsCornersWhenCornerIdsAreOn) {
    Draw_SetCornerIds(true);
    ASSERT_TRUE(TPageItem_DrawGeneral(&m_entry, 1, 3, 8, 6, 0, 0, 1, 1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1));
    const auto v = Last(4);
    EXPECT_EQ(v[0].colour, 0xFFFEFFFEu);  // top-left: red and blue low bits clear
    EXPECT_EQ(v[1].colour, 0xFFFEFFFFu);  // top-right: red's set
    EXPECT_EQ(v[2].colour, 0xFFFFFFFEu);  // bottom-right: blue's set
    EXPECT_EQ(v[3].colour, 0xFFFFFFFFu);  // bottom-left: both
}

TEST_F(DrawTextured, PartIsClippedToTheCroppedRectangle) {
    // The part starts 2 left and 1 above the target rectangle (1, 3): cut and moved along, at
    // scale 2 the drawing point moves (2, 4) further.
    ASSERT_TRUE(TPageItem_DrawPartExt(&m_entry, -1, 2, 6, 4, 50, 50, 2, 2, 0, 0xFFFFFF, 1));
    ASSERT_EQ(g_vertexBatch.kind, PRIM_QUADLIST);
    const auto v = Last(4);
    // Other diagonal: a quad from the top-right round, so its triangles are top-right,
    // bottom-right, bottom-left and bottom-left, top-left, top-right.
    // What is left is 4 x 3 frame pixels, 8 x 6 on screen.
    ExpectAt(v[0], {62, 52}), ExpectAt(v[1], {62, 58}), ExpectAt(v[2], {54, 58}), ExpectAt(v[3], {54, 52});
    EXPECT_FLOAT_EQ(v[3].u, 4.0f / 64);
    EXPECT_FLOAT_EQ(v[3].v, 2.0f / 32);
    EXPECT_FLOAT_EQ(v[1].u, 8.0f / 64);
    EXPECT_FLOAT_EQ(v[1].v, 5.0f / 32);

    const uint32_t before = g_vertexBatch.count;
    EXPECT_TRUE(TPageItem_DrawPartExt(&m_entry, 20, 20, 4, 4, 0, 0, 1, 1, 0, 0xFFFFFF, 1)) << "wholly outside";
    EXPECT_TRUE(TPageItem_DrawPartExt(&m_entry, -10, 3, 4, 4, 0, 0, 1, 1, 0, 0xFFFFFF, 1)) << "wholly left of it";
    EXPECT_EQ(g_vertexBatch.count, before);
}

TEST_F(DrawTextured, EmptySizesAreDrawnAtTheirSmallestSize) {
    // A page of 0 x 0 comes out 8 x 8; a target width of 0 comes out 1 pixel wide.
    const int32_t empty = Texture_CreateFromDeviceTexture(DeviceTexture_Create(1, 1, std::vector<uint32_t>(1).data()), 0, 0);
    ASSERT_TRUE(Texture_DrawExt(empty, 0, 0, 10, 10, 1, 1, 0, 0xFFFFFF, 1));
    auto v = Last(4);
    ExpectAt(v[2], {18, 18});
    EXPECT_FLOAT_EQ(v[2].u, 1.0f);
    TexturePageEntry thin = m_entry;
    thin.targetWidth = 0;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(TPageItem_DrawExt(&thin, 0, 0, 10, 10, 1, 1, 0, 0xFFFFFF, 1));
        v = Last(4);
        EXPECT_FLOAT_EQ(v[1].x - v[0].x, 1.0f);
    }
}

TEST_F(DrawTextured, NothingIsDrawnWithoutAPageOrEntry) {
    const uint32_t before = g_vertexBatch.count;
    EXPECT_FALSE(Texture_DrawExt(999, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_FALSE(Texture_DrawSimple(-1, 0, 0));
    EXPECT_FALSE(TPageItem_DrawExt(nullptr, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    TexturePageEntry lost = m_entry;
    lost.page = 999;
    EXPECT_FALSE(TPageItem_DrawSimple(&lost, 0, 0));
    EXPECT_FALSE(TPageItem_DrawTiled(&m_entry, 0, 0, 0, 0, 0.00005f, 1, true, true, 0, 0, 0, 0, 0xFFFFFF, 1));
    EXPECT_EQ(g_vertexBatch.count, before);
}

TEST_F(DrawTextured, EntryTilesCoverTheViewWhateverTheOrigin) {
    // A view 100 wide at 0; tiles 10 wide (bounding width 10) from x = 3: 12 columns from -7.
    Display_SetView2D(0, 0, 100, 40, 0);
    TexturePageEntry tile{0, 0, 10, 8, 0, 0, 10, 8, 10, 8, int16_t(m_page)};
    for (float origin : {0.0f, 16.0f}) {
        SCOPED_TRACE(origin);
        const uint32_t before = g_vertexBatch.count;
        ASSERT_TRUE(TPageItem_DrawTiled(&tile, origin, origin, 3, 5, 1, 1, true, false, 0, 0, 0, 0, 0xFFFFFF, 1));
        ASSERT_EQ(g_vertexBatch.kind, PRIM_QUADLIST);
        ASSERT_EQ(g_vertexBatch.count - before, 12u * 4);
        const auto v = Last(12 * 4);
        // Quads from the bottom-left round: bottom-left, top-left, top-right, bottom-right.
        ExpectAt(v[1], {-7, 5});
        ExpectAt(v[3], {3, 13});
        ExpectAt(v[11 * 4 + 2], {113, 5});
    }
}

TEST_F(DrawTextured, EntryTilesDownAndAcrossInWholeBatches) {
    // 100 x 100 view, 1 x 1 tiles: 102 x 102 tiles, 41,616 vertices, more than one batch holds.
    Display_SetView2D(0, 0, 100, 100, 0);
    TexturePageEntry tile{0, 0, 1, 1, 0, 0, 1, 1, 1, 1, int16_t(m_page)};
    VertexBuilder_Flush();
    Recorder()->draws.clear();
    ASSERT_TRUE(TPageItem_DrawTiled(&tile, 0, 0, 0, 0, 1, 1, true, true, 0, 0, 0, 0, 0xFFFFFF, 1));
    VertexBuilder_Flush();
    const auto& draws = Recorder()->draws;
    EXPECT_GE(draws.size(), 2u);
    uint32_t vertices = 0;
    for (const gpu::RecordedDraw& d : draws) {
        EXPECT_EQ(d.primitive, gpu::Primitive::Quads);
        EXPECT_EQ(d.count % 4, 0u) << "whole quads in every batch";
        vertices += d.count;
    }
    EXPECT_EQ(vertices, 102u * 102 * 4) << "every tile drawn";
}

TEST_F(DrawTextured, WholePageTilesShiftByTheScaledOrigin) {
    // An 8 x 8 page from x = 3 over 0..20: tiles from -5 (3, 11, 19 follow); at scale 2 they are
    // 16 wide from -13 (3, 19 follow). The last tile's corner is its start less the scaled origin.
    const int32_t page = MakePage(8, 8);
    struct Case { float origin, scale; Point last; size_t perSide; };
    for (const Case& c : {Case{0, 1, {19, 19}, 4}, Case{2, 1, {17, 17}, 4}, Case{2, 2, {15, 15}, 3}}) {
        SCOPED_TRACE(testing::Message() << "origin " << c.origin << " scale " << c.scale);
        VertexBuilder_Flush();
        Recorder()->draws.clear();
        ASSERT_TRUE(Texture_DrawTiled(page, c.origin, c.origin, 3, 3, c.scale, c.scale, true, true, 0, 0, 20, 20,
                                      0xFFFFFF, 1));
        const auto v = Last(4);  // every tile is a batch of its own: the last one
        ExpectAt(v[0], c.last);
        VertexBuilder_Flush();
        EXPECT_EQ(Recorder()->draws.size(), c.perSide * c.perSide);
    }
}

}  // namespace
