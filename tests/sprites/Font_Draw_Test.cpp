// Text on the GL off-screen device: glyphs of a data-file font and of a TrueType font added at run
// time land where the layout rules put them (alignment, separation, line splitting, kerning), the
// measures agree with the pixels, and a frame with more distinct glyphs than the glyph cache holds
// still shows every one of them.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

#include "runner/graphics/state/RenderState_Manager.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "tests/sprites/Font_TestSupport.h"

using font_test::FontFixture;

namespace {

constexpr uint32_t BLACK = 0xFF000000u;

// The lit pixels' bounding box, or all -1 when nothing is lit.
struct Box {
    int left = -1, top = -1, right = -1, bottom = -1;  // inclusive
    bool operator==(const Box&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Box& b) {
    return out << "(" << b.left << ", " << b.top << ")-(" << b.right << ", " << b.bottom << ")";
}

class FontDrawGL : public FontFixture {
protected:
    bool Start(int32_t w, int32_t h) {
        if (!StartGL(w, h)) return false;
        RenderState().SetInterpolation(false);
        Display_Clear(BLACK, 1, 1);
        return true;
    }
    // Lit pixels (not black) inside the rectangle.
    static Box Lit(const std::vector<uint32_t>& frame, int x0, int y0, int x1, int y1) {
        Box b;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                if (At(frame, x, y) == BLACK) continue;
                if (b.left < 0 || x < b.left) b.left = x;
                if (b.top < 0 || y < b.top) b.top = y;
                b.right = std::max(b.right, x);
                b.bottom = std::max(b.bottom, y);
            }
        return b;
    }
    // Columns of one row that are lit, as runs [first, last].
    static std::vector<std::pair<int, int>> Runs(const std::vector<uint32_t>& frame, int y) {
        std::vector<std::pair<int, int>> runs;
        for (int x = 0; x < Display_GetWidth(); ++x) {
            if (At(frame, x, y) == BLACK) continue;
            if (!runs.empty() && runs.back().second == x - 1) runs.back().second = x;
            else runs.emplace_back(x, x);
        }
        return runs;
    }
    void Clear() { Display_Clear(BLACK, 1, 1); }
    // Loads the font with its glyph sheet (sheetW x sheetH) at the top left of a page of pageW x
    // pageH pixels, the data file's only page and item 0.
    void LoadOnOnePage(DataFileFont& font, const std::vector<uint32_t>& page, int32_t pageW, int32_t pageH,
                       int32_t sheetW, int32_t sheetH) {
        DataFileDesc d;
        DataFileTexturePage p;
        p.width = uint32_t(pageW), p.height = uint32_t(pageH);
        p.data = DataFile_EncodeRaw(page.data(), uint32_t(pageW), uint32_t(pageH));
        d.textures.pages = {p};
        const auto w = int16_t(sheetW), h = int16_t(sheetH);
        d.textures.items = {DataFilePageItem{0, 0, w, h, 0, 0, w, h, w, h, 0}};
        font.item = 0;
        d.fonts = {font};
        Load(d);
    }
};

#define QN_START_GL(w, h)                                                    \
    do {                                                                     \
        if (!Start(w, h)) {                                                  \
            std::string why;                                                 \
            graphics_test::GLAvailable(&why);                                \
            GTEST_SKIP() << "no GL off-screen context can be made: " << why; \
        }                                                                    \
    } while (0)

using RunList = std::vector<std::pair<int, int>>;

TEST_F(FontDrawGL, GlyphsOfADataFileFontLandAtThePenWithOffsetsAndKerning) {
    QN_START_GL(96, 64);
    LoadBlockFont();
    Call("draw_set_font", {R(0)});
    Call("draw_text", {R(10), R(4), S("AB")});   // B follows A: two pixels closer
    Call("draw_text", {R(10), R(20), S("CB")});  // no pair for C
    Call("draw_text", {R(10), R(36), S("A B")}); // a space between: no pair applies
    const auto frame = Frame();
    // A: 4 wide at the pen; pen 16, B's pair -2, offset 1: B at 15..17.
    EXPECT_EQ(Runs(frame, 4), (RunList{{10, 13}, {15, 17}}));
    EXPECT_EQ(Runs(frame, 9), (RunList{{10, 13}, {15, 17}}));
    EXPECT_EQ(Runs(frame, 3), RunList{}) << "nothing above the line";
    EXPECT_EQ(Runs(frame, 10), RunList{}) << "6 rows high";
    // C: 5 wide, pen 17, B's offset 1: 18..20.
    EXPECT_EQ(Runs(frame, 20), (RunList{{10, 14}, {18, 20}}));
    // A, space (4): pen 20, B at 21..23.
    EXPECT_EQ(Runs(frame, 36), (RunList{{10, 13}, {21, 23}}));
}

TEST_F(FontDrawGL, AlignmentMovesEachLineByItsWidthAndTheBlockByItsHeight) {
    QN_START_GL(128, 96);
    LoadBlockFont();
    Call("draw_set_font", {R(0)});
    struct Case { int h, v; const char* fn; Box want; };
    // "CC" is 14 wide (two advances of 7; the second block ends at 12); "M" is 6 high.
    const Case cases[] = {
        {0, 0, "draw_text", {40, 40, 51, 45}},
        {1, 0, "draw_text", {33, 40, 44, 45}},   // -(14 / 2)
        {2, 0, "draw_text", {26, 40, 37, 45}},   // -14
        {0, 1, "draw_text", {40, 37, 51, 42}},   // -(6 / 2)
        {0, 2, "draw_text", {40, 34, 51, 39}},   // -6
        {0, 1, "draw_text_colour", {40, 37, 51, 42}},  // one line: -(1 x 6 / 2)
        {1, 1, "draw_text_transformed", {33, 37, 44, 42}},
    };
    for (const Case& c : cases) {
        Clear();
        Call("draw_set_halign", {R(c.h)});
        Call("draw_set_valign", {R(c.v)});
        const std::string fn = c.fn;
        if (fn == "draw_text") Call("draw_text", {R(40), R(40), S("CC")});
        else if (fn == "draw_text_colour")
            Call("draw_text_colour", {R(40), R(40), S("CC"), R(0xFFFFFF), R(0xFFFFFF), R(0xFFFFFF), R(0xFFFFFF), R(1)});
        else Call("draw_text_transformed", {R(40), R(40), S("CC"), R(1), R(1), R(0)});
        EXPECT_EQ(Lit(Frame(), 0, 0, 127, 95), c.want) << c.fn << " h " << c.h << " v " << c.v;
    }
}

TEST_F(FontDrawGL, LinesAreSplitWrappedAndSeparated) {
    QN_START_GL(128, 96);
    LoadBlockFont();
    Call("draw_set_font", {R(0)});
    // Two lines, separation 10, centred vertically: up by 6 / 2 + (1 x 10) / 2 = 8.
    Call("draw_set_valign", {R(1)});
    Call("draw_text_ext", {R(10), R(40), S("A\nCC"), R(10), R(-1)});
    auto frame = Frame();
    EXPECT_EQ(Lit(frame, 0, 0, 127, 95), (Box{10, 32, 21, 47}));
    EXPECT_EQ(Runs(frame, 32), (RunList{{10, 13}}));
    EXPECT_EQ(Runs(frame, 42), (RunList{{10, 14}, {17, 21}}));
    // draw_text_colour with separation 15: the block moves up by 2 x 15 / 2.
    Clear();
    Call("draw_text_ext_colour", {R(10), R(40), S("A\nCC"), R(15), R(-1), R(0xFFFFFF), R(0xFFFFFF), R(0xFFFFFF),
                                  R(0xFFFFFF), R(1)});
    frame = Frame();
    EXPECT_EQ(Runs(frame, 25), (RunList{{10, 13}}));
    EXPECT_EQ(Runs(frame, 40), (RunList{{10, 14}, {17, 21}}));
    // Wrapped at 12: "A A A" gives three lines of "A", one font height apart.
    Clear();
    Call("draw_set_valign", {R(0)});
    Call("draw_text_ext", {R(10), R(10), S("A A A"), R(-1), R(12)});
    frame = Frame();
    EXPECT_EQ(Lit(frame, 0, 0, 127, 95), (Box{10, 10, 13, 27}));
    for (int y : {10, 16, 22}) EXPECT_EQ(Runs(frame, y), (RunList{{10, 13}})) << y;
    // Width 0: nothing fits, nothing is drawn.
    Clear();
    Call("draw_text_ext", {R(10), R(10), S("AB"), R(-1), R(0)});
    EXPECT_EQ(Lit(Frame(), 0, 0, 127, 95), Box{});
}

TEST_F(FontDrawGL, ScaledTextScalesGlyphsAndAdvances) {
    QN_START_GL(128, 64);
    LoadBlockFont();
    Call("draw_set_font", {R(0)});
    Call("draw_text_transformed", {R(10), R(10), S("AC"), R(2), R(3), R(0)});
    const auto frame = Frame();
    // A: about 8 wide and 18 high from the pen; C one advance (6 x 2) on, about 10 wide. The
    // half-texel widening is not scaled, so edges may move by a pixel.
    const RunList runs = Runs(frame, 18);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_NEAR(runs[0].first, 10, 1);
    EXPECT_NEAR(runs[0].second, 17, 1);
    EXPECT_NEAR(runs[1].first, 22, 1);
    EXPECT_NEAR(runs[1].second, 31, 1);
    const Box lit = Lit(frame, 0, 0, 127, 63);
    EXPECT_NEAR(lit.bottom - lit.top + 1, 18, 2);
}

// ---- TrueType ----

// The mono bitmap FreeType gives for one character, where the cache puts it below the pen.
struct Reference {
    int left = 0, top = 0, width = 0, rows = 0;
    std::vector<uint8_t> bits;
};
Reference RenderReference(uint32_t code, int points) {
    Reference ref;
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) != 0) return ref;
    if (FT_New_Face(library, font_test::TTF_PATH, 0, &face) == 0 && FT_Set_Char_Size(face, 0, points * 64, 96, 96) == 0 &&
        FT_Load_Char(face, code, FT_LOAD_DEFAULT) == 0 && FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) == 0) {
        const FT_GlyphSlot g = face->glyph;
        ref.left = int((g->metrics.horiBearingX + 63) >> 6);
        ref.top = std::max(0, int((face->size->metrics.ascender - g->metrics.horiBearingY + 63) >> 6));
        ref.width = int(g->bitmap.width);
        ref.rows = int(g->bitmap.rows);
        for (int y = 0; y < ref.rows; ++y)
            for (int x = 0; x < ref.width; ++x)
                ref.bits.push_back((g->bitmap.buffer[y * g->bitmap.pitch + (x >> 3)] >> (7 - (x & 7))) & 1);
    }
    FT_Done_FreeType(library);
    return ref;
}

TEST_F(FontDrawGL, TrueTypeGlyphsAreThePixelsFreeTypeRendersAtTheirBearings) {
    QN_START_GL(96, 64);
    PutTrueType("sans.ttf");
    ASSERT_EQ(Real("font_add", {S("sans.ttf"), R(16), R(0), R(0), R(32), R(127)}), 0);
    Call("draw_set_font", {R(0)});
    for (uint32_t code : {'H', 'g', 'W'}) {
        SCOPED_TRACE(char(code));
        Clear();
        const char text[] = {char(code), 0};
        Call("draw_text", {R(20), R(10), S(text)});
        const auto frame = Frame();
        const Reference ref = RenderReference(code, 16);
        ASSERT_GT(ref.width, 0);
        int mismatches = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 96; ++x) {
                const int bx = x - 20 - ref.left, by = y - 10 - ref.top;
                const bool want = bx >= 0 && by >= 0 && bx < ref.width && by < ref.rows &&
                                  ref.bits[size_t(by * ref.width + bx)] != 0;
                if ((At(frame, x, y) != BLACK) != want) ++mismatches;
            }
        EXPECT_EQ(mismatches, 0);
        const Box lit = Lit(frame, 0, 0, 95, 63);
        EXPECT_LE(lit.right - 20, Real("string_width", {S(text)})) << "the glyph stays inside its advance";
    }
}

TEST_F(FontDrawGL, MoreDistinctGlyphsInAFrameThanCacheSlotsStillDrawsEveryOne) {
    QN_START_GL(256, 96);
    PutTrueType("sans.ttf");
    const char* text = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // A 64 x 64 cache holds a handful of glyphs; a 1024 one every glyph of the text.
    Font_SetTexturePageSize(64);
    ASSERT_EQ(Real("font_add", {S("sans.ttf"), R(10), R(0), R(0), R(32), R(127)}), 0);
    Font_SetTexturePageSize(1024);
    ASSERT_EQ(Real("font_add", {S("sans.ttf"), R(10), R(0), R(0), R(32), R(127)}), 1);
    const int32_t slots = int32_t(Font_Get(0)->Cache().slots.size());
    ASSERT_LT(slots, 26);
    ASSERT_GE(Font_Get(1)->Cache().slots.size(), 26u);
    Call("draw_set_font", {R(0)});
    Call("draw_text", {R(4), R(10), S(text)});
    Call("draw_set_font", {R(1)});
    Call("draw_text", {R(4), R(50), S(text)});
    const auto frame = Frame();
    int differ = 0, lit = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 256; ++x) {
            lit += At(frame, x, y + 10) != BLACK;
            differ += At(frame, x, y + 10) != At(frame, x, y + 50);
        }
    EXPECT_EQ(differ, 0) << "the small cache's line matches the large one's";
    EXPECT_GT(lit, 26 * 10);
    // The glyphs evicted last frame come back the next.
    VertexBuilder_EndFrame();
    Begin();
    Clear();
    Call("draw_set_font", {R(0)});
    Call("draw_text", {R(4), R(10), S(text)});
    Call("draw_set_font", {R(1)});
    Call("draw_text", {R(4), R(50), S(text)});
    const auto again = Frame();
    differ = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 256; ++x) differ += At(again, x, y + 10) != At(again, x, y + 50);
    EXPECT_EQ(differ, 0);
}

// A glyph's quad is its cell grown by one texel, so the writer keeps a clear texel around every
// cell, the sheet's edges included. The "s" of DejaVu Sans at 20 px began a row at the sheet's left
// edge and drew a column from the far side of its page; here the page's far column and bottom row
// are opaque, as a neighbour image at the page's edge would be.
TEST_F(FontDrawGL, AWriterMadeGlyphShowsNothingFromPastItsCell) {
    QN_START_GL(96, 64);
    DataFileFont font;
    DataFileArt sheet;
    std::string why;
    font.name = "fntSans";
    ASSERT_TRUE(DataFile_RenderFont(font_test::TTF_PATH, 20, 32, 126, &font, &sheet, &why)) << why;
    auto alphaAt = [&](int x, int y) { return sheet.pixels[size_t(y) * size_t(sheet.width) + size_t(x)] >> 24; };
    for (const DataFileGlyph& g : font.glyphs) {
        SCOPED_TRACE(char(g.code));
        const bool inside = g.x >= 1 && g.y >= 1 && g.x + g.w < sheet.width && g.y + g.h < sheet.height;
        EXPECT_TRUE(inside) << "the cell grown by a texel lies on the sheet";
        if (!inside) continue;
        int lit = 0;
        for (int x = g.x - 1; x <= g.x + g.w; ++x) lit += (alphaAt(x, g.y - 1) != 0) + (alphaAt(x, g.y + g.h) != 0);
        for (int y = g.y; y < g.y + g.h; ++y) lit += (alphaAt(g.x - 1, y) != 0) + (alphaAt(g.x + g.w, y) != 0);
        EXPECT_EQ(lit, 0) << "the border of the cell is clear";
    }

    const int32_t pageW = sheet.width + 1, pageH = sheet.height + 1;
    std::vector<uint32_t> page(size_t(pageW) * size_t(pageH), 0xFFFFFFFFu);
    for (int32_t y = 0; y < sheet.height; ++y)
        std::copy_n(&sheet.pixels[size_t(y) * size_t(sheet.width)], sheet.width, &page[size_t(y) * size_t(pageW)]);
    LoadOnOnePage(font, page, pageW, pageH, sheet.width, sheet.height);
    ASSERT_TRUE(font_test::LoadFontChunk(m_image));
    const DataFileGlyph* s = nullptr;
    for (const DataFileGlyph& g : font.glyphs)
        if (g.code == 's') s = &g;
    ASSERT_NE(s, nullptr);

    Call("draw_set_font", {R(0)});
    Call("draw_text", {R(20), R(10), S("s")});
    const auto frame = Frame();
    // Lit exactly where the cell has ink: at the pen plus the glyph's offset, the cell's top at the
    // pen less the ascender offset.
    const int left = 20 + s->offset, top = 10 - Font_Get(0)->ascenderOffset;
    int mismatches = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x) {
            const int cx = x - left, cy = y - top;
            const bool ink = cx >= 0 && cy >= 0 && cx < s->w && cy < s->h && alphaAt(s->x + cx, s->y + cy) != 0;
            if ((At(frame, x, y) != BLACK) != ink) ++mismatches;
        }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(Lit(frame, 0, 0, 95, 63).left, left) << "no column left of the ink";
}

TEST_F(FontDrawGL, TheDefaultFontDrawsWithoutAnyFontSet) {
    QN_START_GL(128, 32);
    for (bool layers : {false, true}) {
        Text_Shutdown();
        Game_Header().version2 = layers;
        Clear();
        Call("draw_text", {R(4), R(4), S("Hello")});
        const Box lit = Lit(Frame(), 0, 0, 127, 31);
        EXPECT_GE(lit.left, 4) << layers;
        EXPECT_GT(lit.right, 20) << layers;
        EXPECT_LE(lit.right - 4, Real("string_width", {S("Hello")})) << layers;
        // White glyphs over black: every pixel a grey, whatever its coverage.
        int coloured = 0;
        for (uint32_t p : Frame()) coloured += (p & 0xFF) != (p >> 8 & 0xFF) || (p & 0xFF) != (p >> 16 & 0xFF);
        EXPECT_EQ(coloured, 0) << layers;
    }
    Game_Header().version2 = false;
}

// A TrueType glyph's quad shrinks to its ink only where the clear texels around the ink would
// change no pixel: to the ink alone under nearest sampling, to the ink and a texel around it under
// linear filtering. Each state is drawn with the shrinking on and off over a background of several
// colours and alphas (so a clear texel that is not blended away shows, in colour or in alpha), at
// whole, fractional and scaled positions: the frames must be the same, and the quads must have
// shrunk where the state allows it.
TEST_F(FontDrawGL, GlyphQuadsCutToTheirInkDrawTheSamePixelsAsWholeCells) {
    QN_START_GL(160, 96);
    PutTrueType("sans.ttf");
    ASSERT_EQ(Real("font_add", {S("sans.ttf"), R(16), R(0), R(0), R(32), R(127)}), 0);
    Font_SetAddAntialias(true);
    ASSERT_EQ(Real("font_add", {S("sans.ttf"), R(13), R(0), R(0), R(32), R(127)}), 1);
    RenderStateManager& rs = RenderState();
    struct Case {
        const char* name;
        void (*set)(RenderStateManager&);
        int margin;  // texels kept around the ink; NONE: the whole quad
        bool probeDepth = false;  // then rectangles behind the text show where it wrote depth
    };
    constexpr int NONE = -1;
    const auto linear = [](RenderStateManager& r) { r.SetInterpolation(true); };
    const Case cases[] = {
        {"normal blending", [](RenderStateManager&) {}, 0},
        {"additive", [](RenderStateManager& r) { r.SetBlendMode(int(qn::bm_add)); }, 0},
        {"alpha test, no blending",
         [](RenderStateManager& r) {
             r.SetRenderState(RS_BLENDENABLE, 0);
             r.SetRenderState(RS_ALPHATESTENABLE, 1);
         },
         0},
        {"max", [](RenderStateManager& r) { r.SetBlendMode(int(qn::bm_max)); }, NONE},
        {"subtract", [](RenderStateManager& r) { r.SetBlendMode(int(qn::bm_subtract)); }, NONE},
        {"premultiplied",
         [](RenderStateManager& r) {
             r.SetRenderState(RS_SRCBLEND, 2);
             r.SetRenderState(RS_SRCBLENDALPHA, 2);
         },
         NONE},
        {"the target's alpha replaced", [](RenderStateManager& r) { r.SetRenderState(RS_DESTBLENDALPHA, 1); }, NONE},
        {"no blending", [](RenderStateManager& r) { r.SetRenderState(RS_BLENDENABLE, 0); }, NONE},
        {"depth tested and written", [](RenderStateManager& r) { r.SetRenderState(RS_ZTESTENABLE, 1); }, NONE, true},
        {"linear filtering", linear, 1},
        {"linear, additive",
         [](RenderStateManager& r) {
             r.SetInterpolation(true);
             r.SetBlendMode(int(qn::bm_add));
         },
         1},
        {"linear, alpha test, no blending",
         [](RenderStateManager& r) {
             r.SetInterpolation(true);
             r.SetRenderState(RS_BLENDENABLE, 0);
             r.SetRenderState(RS_ALPHATESTENABLE, 1);
         },
         1},
        {"linear, magnified only", [](RenderStateManager& r) { r.SetSamplerState(0, SS_MAGFILTER, 1); }, 1},
        {"linear, no blending",
         [](RenderStateManager& r) {
             r.SetInterpolation(true);
             r.SetRenderState(RS_BLENDENABLE, 0);
         },
         NONE},
        {"linear, subtract",
         [](RenderStateManager& r) {
             r.SetInterpolation(true);
             r.SetBlendMode(int(qn::bm_subtract));
         },
         NONE},
        {"anisotropic", [](RenderStateManager& r) { r.SetSamplerState(0, SS_MIPFILTER, 2); }, NONE},
    };
    const auto background = [] {
        // Depth too, which the frame target of this fixture does not clear.
        VertexBuilder_Flush();
        const float black[4] = {0, 0, 0, 1};
        Display_Gpu()->Clear(gpu::CLEAR_COLOUR | gpu::CLEAR_DEPTH_STENCIL, black, 1, 0);
        RenderState().SetRenderState(RS_BLENDENABLE, 0);
        const uint32_t stripes[] = {0xFF2040C0u, 0x80C08020u, 0x00FFFFFFu, 0xC0000000u, 0x4010F010u};
        for (int i = 0; i < 5; ++i) FillRect(float(i * 32), 0, float(i * 32 + 32), 96, stripes[i]);
        RenderState().SetRenderState(RS_BLENDENABLE, 1);
    };
    const auto draw = [this] {
        Draw_SetAlpha(1);
        Call("draw_set_font", {R(0)});
        Call("draw_text", {R(2), R(1), S("Hg.,'|_Wq")});
        Call("draw_text", {R(7.25), R(24.75), S("ab:cd")});
        Call("draw_text_transformed", {R(70), R(22.5), S("gj"), R(1.75), R(1.5), R(0)});
        Call("draw_set_font", {R(1)});
        Draw_SetAlpha(0.6f);
        Call("draw_text", {R(3), R(48), S("Soft ~edges")});
        Call("draw_text_colour", {R(4), R(70), S("ABC"), R(0x40C0FF), R(0x40C0FF), R(0x40C0FF), R(0x40C0FF), R(1)});
        Call("draw_text_colour", {R(80), R(70), S("ABC"), R(0xFF0000), R(0x00FF00), R(0x0000FF), R(0xFFFFFF), R(1)});
        Draw_SetAlpha(1);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> frames[2];
        for (bool cut : {true, false}) {
            Font_SetInkQuads(cut);
            background();
            rs.PushState();
            c.set(rs);
            // A lone 'H': its quad is its ink, or its ink and a texel around.
            Call("draw_set_font", {R(0)});
            Call("draw_text", {R(120), R(4), S("H")});
            const auto* corners = reinterpret_cast<const Vertex24*>(g_vertexBatch.memory) + (g_vertexBatch.count - 4);
            const FontGlyph& h = *Font_Get(0)->GetGlyph('H');
            ASSERT_GT(h.inkTop, 1);  // clear rows above the ink, which every cut leaves out
            const bool shrunk = cut && c.margin != NONE;
            EXPECT_EQ(corners[1].x - corners[0].x, shrunk ? h.w + 2 * c.margin : h.w + 2) << (cut ? "cut" : "whole");
            EXPECT_EQ(corners[2].y - corners[1].y, shrunk ? h.h - h.inkTop + 2 * c.margin : h.h + 2)
                << (cut ? "cut" : "whole");
            draw();
            if (c.probeDepth) FillRect(0, 0, 160, 96, 0xFF808080u, 100);
            frames[cut] = Frame();
            rs.PopState();
        }
        int differ = 0;
        for (size_t i = 0; i < frames[0].size(); ++i) differ += frames[0][i] != frames[1][i];
        EXPECT_EQ(differ, 0);
    }
    Font_SetInkQuads(true);
}

// A data-file font's cells keep a whole line's height: text in one colour on every corner (drawn
// without a texel offset) leaves out the clear rows above and below each glyph's ink, read from
// the page once, where that changes no pixel. Texts at whole, half and scaled positions are drawn
// with the cut on and off over stripes of several colours and alphas: the frames must be the same
// under every state, and the quads shorter only where the state allows it. The sheet's last row
// (the border below its last row of cells) is made opaque, so those glyphs have ink around their
// cells and keep their whole quads.
TEST_F(FontDrawGL, SheetGlyphQuadsCutToTheirInkRowsDrawTheSamePixelsAsWholeCells) {
    QN_START_GL(200, 96);
    DataFileFont font;
    DataFileArt sheet;
    std::string why;
    font.name = "fntSheet";
    ASSERT_TRUE(DataFile_RenderFont(font_test::TTF_PATH, 16, 32, 126, &font, &sheet, &why)) << why;
    const int32_t pageW = sheet.width, pageH = sheet.height;
    std::vector<uint32_t> page = sheet.pixels;
    std::fill(page.end() - pageW, page.end(), 0xFFFFFFFFu);
    LoadOnOnePage(font, page, pageW, pageH, sheet.width, sheet.height);
    ASSERT_TRUE(font_test::LoadFontChunk(m_image));
    // The last glyph sits on the sheet's last row of cells, above the opaque row.
    const char lastRow = char(font.glyphs.back().code);

    RenderStateManager& rs = RenderState();
    struct Case {
        const char* name;
        void (*set)(RenderStateManager&);
        bool cut;
    };
    const Case cases[] = {
        {"normal blending", [](RenderStateManager&) {}, true},
        {"additive", [](RenderStateManager& r) { r.SetBlendMode(int(qn::bm_add)); }, true},
        {"premultiplied",
         [](RenderStateManager& r) {
             r.SetRenderState(RS_SRCBLEND, 2);
             r.SetRenderState(RS_SRCBLENDALPHA, 2);
         },
         false},
        {"no blending", [](RenderStateManager& r) { r.SetRenderState(RS_BLENDENABLE, 0); }, false},
        {"linear filtering", [](RenderStateManager& r) { r.SetInterpolation(true); }, false},
    };
    const auto background = [] {
        VertexBuilder_Flush();
        RenderState().SetRenderState(RS_BLENDENABLE, 0);
        const uint32_t stripes[] = {0xFF2040C0u, 0x80C08020u, 0x00FFFFFFu, 0xC0000000u, 0x4010F010u};
        for (int i = 0; i < 5; ++i) FillRect(float(i * 40), 0, float(i * 40 + 40), 96, stripes[i]);
        RenderState().SetRenderState(RS_BLENDENABLE, 1);
    };
    const std::string last(1, lastRow);
    const auto draw = [this, &last] {
        Call("draw_set_font", {R(0)});
        Call("draw_text", {R(2), R(1), S(("Hg.,'|_Wq" + last).c_str())});
        Call("draw_text", {R(7.5), R(20.5), S(("ab:cd" + last).c_str())});
        Call("draw_text_transformed", {R(100), R(20), S(("Sc" + last).c_str()), R(1.5), R(2), R(0)});
        Draw_SetAlpha(0.6f);
        Call("draw_text", {R(3.25), R(44.75), S("Soft ~edges")});
        Draw_SetAlpha(1);
        for (const double dx : {-1.0, 1.0, 0.0})
            Call("draw_text_colour", {R(4 + dx), R(70.5 + dx), S(("Outlined" + last).c_str()), R(0x40C0FF),
                                      R(0x40C0FF), R(0x40C0FF), R(0x40C0FF), R(1)});
        Call("draw_text_colour", {R(95.5), R(80.25), S(("Half" + last).c_str()), R(0xFFFFFF), R(0xFFFFFF),
                                  R(0xFFFFFF), R(0xFFFFFF), R(0.7)});
        Call("draw_text_colour", {R(110), R(70), S("ABC"), R(0xFF0000), R(0x00FF00), R(0x0000FF), R(0xFFFFFF), R(1)});
    };
    // The probe sits on the first row of cells, clear all around.
    const FontGlyph* a = Font_Get(0)->GetGlyph('A');
    ASSERT_NE(a, nullptr);
    ASSERT_LT(a->y, font.glyphs.back().y);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> frames[2];
        for (bool cut : {true, false}) {
            Font_SetInkQuads(cut);
            background();
            rs.PushState();
            c.set(rs);
            Call("draw_set_font", {R(0)});
            Call("draw_text_colour", {R(180), R(4), S("A"), R(0xFFFFFF), R(0xFFFFFF), R(0xFFFFFF), R(0xFFFFFF), R(1)});
            const auto* corners = reinterpret_cast<const Vertex24*>(g_vertexBatch.memory) + (g_vertexBatch.count - 4);
            const float height = corners[2].y - corners[0].y;
            if (cut && c.cut) {
                ASSERT_GE(a->inkTop, 1) << "'A' has clear rows above its ink";
                EXPECT_EQ(height, float(a->inkBottom - a->inkTop)) << "cut to its ink rows";
            } else {
                EXPECT_EQ(height, float(a->h + 2)) << "the whole cell and a texel around";
            }
            draw();
            frames[cut] = Frame();
            rs.PopState();
        }
        int differ = 0;
        for (size_t i = 0; i < frames[0].size(); ++i) differ += frames[0][i] != frames[1][i];
        EXPECT_EQ(differ, 0);
        int drawn = 0;
        for (uint32_t px : frames[1]) drawn += px != frames[1][0];
        EXPECT_GT(drawn, 0);
    }
    const FontGlyph* edge = Font_Get(0)->GetGlyph(uint32_t(uint8_t(lastRow)));
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(edge->inkTop, -1) << "ink in the row below its cell: never cut";
    Font_SetInkQuads(true);
}

#undef QN_START_GL

}  // namespace
