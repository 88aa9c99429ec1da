// Fonts and text without a device: the line splitter, measuring, UTF-8 decoding, the FONT chunk,
// TrueType and sprite fonts added at run time, and the font built-ins' answers.
#include <cmath>

#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "runner/runtime/variables/Variable_Names.h"
#include "runner/sprites/Function_Font.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/runtime/RValue_TestSupport.h"
#include "runner/sprites/Font_SystemFiles.h"
#include "tests/runtime/TempFolder.h"
#include "tests/sprites/Font_TestSupport.h"
#include "tests/sprites/Sprite_TestSupport.h"
#include "tools/datafile/DataFile_Chunks.h"

using font_test::FontFixture;

namespace {

// A font whose every printable character advances 5 pixels and stands 15 high.
std::unique_ptr<CFontQN> FixedFont(int16_t shift = 5) {
    // Codes 32 to 126 go in ascending order, and no texture is attached, so this font serves for
    // splitting and measuring only. Taking w and shift from one value makes each width a plain
    // multiple: "abc" is 3 x 5 = 15.
    auto font = std::make_unique<CFontQN>();
    for (uint16_t c = 32; c < 127; ++c) {
        FontGlyph g;
        g.code = c;
        g.w = shift, g.h = 15, g.shift = shift;
        font->glyphs.push_back(g);
    }
    font->lineHeight = 15;
    return font;
}

// Walks the codes up to the 0 that ends them, so the array must be zero-terminated; a list without
// the 0 would be read past its end.
std::string Utf8(const uint32_t* codes) {
    std::string out;
    for (; *codes != 0; ++codes) Font_AppendUtf8(*codes, &out);
    return out;
}

// Turns each line back into UTF-8 so a whole split compares with a table row in one go. It relies
// on each line in the list ending with a 0 code.
std::vector<std::string> Lines(const TextLineList& list) {
    std::vector<std::string> out;
    for (size_t i = 0; i < list.Count(); ++i) out.push_back(Utf8(list.Line(i)));
    return out;
}

class TextFixture : public FontFixture {};

// The rows that are easy to break: a leading break gives an empty first line, but a trailing one
// adds no empty last line, and empty text gives no lines at all. CR LF CR LF leaves an empty line
// between the words, while CR LF LF and LF CR count as one break.
TEST_F(TextFixture, LinesBreakAtEachCrOrLfButNotAtTheSecondHalfOfAPair) {
    struct Case { const char* text; std::vector<std::string> lines; };
    const Case cases[] = {
        {"a\r\nb", {"a", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\r\n\nb", {"a", "b"}},
        {"a\n", {"a"}},
        {"\na", {"", "a"}},
        {"a\n\rb", {"a", "b"}},
        {"", {}},
        {"   ", {"   "}},
    };
    auto font = FixedFont();
    for (const Case& c : cases) {
        TextLineList list;
        // A width of -1 turns wrapping off, so only the breaks in the text count. The same text is
        // then split at 10,000,000 and has to give identical lines.
        TextLineList_Split(c.text, -1, *font, &list);
        EXPECT_EQ(Lines(list), c.lines) << "text of " << std::strlen(c.text) << " bytes";
        TextLineList wide;
        TextLineList_Split(c.text, 10000000, *font, &wide);
        EXPECT_EQ(Lines(wide), Lines(list)) << "10,000,000 means no wrapping";
    }
}

// Each character is 5 wide, so the rows can be checked by hand. In "ab  cd" at 12, "ab" is 10 and
// fits, but with a space it is 15, so the break falls there; one space goes and the other starts
// the next line. That line, " cd", is 15 wide and stays whole because its only space is the
// leading one. In "  ab cd" at 22, "  ab" takes 20 and the next space would make 25.
TEST_F(TextFixture, WrappingBreaksAtTheLastSpaceKeepsLongWordsWholeAndDropsTrailingSpace) {
    struct Case { const char* text; int32_t width; std::vector<std::string> lines; };
    const Case cases[] = {
        {"abc def", 20, {"abc", "def"}},           // narrower than "abc d" (25), not "abc" (15)
        {"abcdefgh xy", 20, {"abcdefgh", "xy"}},  // a word wider than the width stays whole
        {"ab  cd", 12, {"ab", " cd"}},             // spaces before the break are dropped
        {"   ", 20, {""}},                         // spaces only: one empty line
        {"ab\ncd ef", 14, {"ab", "cd", "ef"}},
        {"  ab cd", 22, {"  ab", "cd"}},           // leading spaces stay in the text
    };
    auto font = FixedFont();
    for (const Case& c : cases) {
        TextLineList list;
        TextLineList_Split(c.text, c.width, *font, &list);
        EXPECT_EQ(Lines(list), c.lines) << c.text << " at " << c.width;
    }
}

// Failing to fit depends on the first character, not the word: "abcdefgh" is accepted at 20 in the
// wrapping test because one 5-pixel character fits, whereas widths 0 and 4 cannot hold even that.
TEST_F(TextFixture, ALineThatCannotFitLogsAndKeepsTheLinesMadeBeforeIt) {
    auto font = FixedFont();
    TextLineList list;
    TextLineList_Split("abc", 0, *font, &list);
    EXPECT_TRUE(list.lines.empty());
    EXPECT_NE(Console().find("string \"abc\" with width 0 - unable to fit\ncallstack - \n"), std::string::npos) << Console();
    TextLineList_Split("ab\nc", 4, *font, &list);  // the first character is wider than the width
    EXPECT_TRUE(list.lines.empty());
    // At 6 one "a" (5) fits but "a" with its space (10) does not, so each letter gets its own line
    // and nothing fails.
    TextLineList_Split("a a", 6, *font, &list);
    EXPECT_EQ(Lines(list), (std::vector<std::string>{"a", "a"}));
}

TEST_F(TextFixture, WidthsTruncateAfterEachGlyphAndMissingGlyphsCountNothing) {
    auto font = FixedFont();
    // The scale makes each advance 5.5, a fraction, which is what shows that the running width is
    // cut to a whole number after each glyph. Rounding only the final sum would give 5.5 + 1 + 5.5
    // = 12 instead of 11.
    font->xScale = 1.1f;
    const uint32_t two[] = {'a', 'b', 0};
    EXPECT_EQ(font->GetTextWidth(two, 1), 11) << "5.5 -> 5, + 1, + 5.5 = 11.5 -> 11";
    font->xScale = 1;
    // This font has no 0x25AF glyph to fall back on, so the two unknown codes add nothing and only
    // 'a' and 'b' count, 5 + 5.
    const uint32_t missing[] = {'a', 0x4E2D, 'b', 0x1F600, 0};
    EXPECT_EQ(font->GetTextWidth(missing, 0), 10);
    EXPECT_EQ(font->GetCharWidth(0x1F600), 0) << "a code past 16 bits aliases no glyph";
    // The limit of 5 is more than the two characters present, so counting stops at the 0. The
    // separation of 2 is added once, between the glyphs: 5 + 2 + 5 = 12.
    EXPECT_FLOAT_EQ(font->GetTextWidthN(two, 5, 2), 12);
}

TEST_F(TextFixture, MissingGlyphsFallBackToTheWhiteRectangleWhenTheFontHasIt) {
    auto font = FixedFont();
    FontGlyph box;
    // Only the advance is set, since measuring adds shift and not w: 'a' gives 5 and the fallback
    // 9, 14 in all. Appending it keeps the codes ascending, as 0x25AF is above 126.
    box.code = 0x25AF, box.shift = 9;
    font->glyphs.push_back(box);
    const uint32_t text[] = {'a', 0x4E2D, 0};
    EXPECT_EQ(font->GetTextWidth(text, 0), 14);
}

// A bad sequence costs one U+FFFD for each byte that cannot be used, and decoding resumes at the
// very next byte. In E4 B8 'x' the lead byte and its lone continuation are each replaced, and 'x'
// survives because it is not swallowed as the missing third byte.
TEST_F(TextFixture, Utf8DecodingReplacesEachBadSequenceAndGoesOn) {
    struct Case { const char* bytes; std::vector<uint32_t> codes; };
    const Case cases[] = {
        {"a\xC3\xA9z", {'a', 0xE9, 'z'}},
        {"\xE4\xB8\xAD", {0x4E2D}},
        {"\xF0\x9F\x98\x80", {0x1F600}},
        {"\xC3", {0xFFFD}},                         // cut short at the end
        {"\xC0\xAFx", {0xFFFD, 0xFFFD, 'x'}},       // overlong
        {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},  // a surrogate
        {"\xE4\xB8x", {0xFFFD, 0xFFFD, 'x'}},       // a continuation missing
        {"\xFF\xFE", {0xFFFD, 0xFFFD}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> codes;
        Font_DecodeUtf8(c.bytes, &codes);
        ASSERT_FALSE(codes.empty());
        // The decoder ends its output with a 0, which Utf8 and the measuring calls depend on. It
        // is checked and then removed so that the rest compares with the expected codes.
        EXPECT_EQ(codes.back(), 0u);
        codes.pop_back();
        EXPECT_EQ(codes, c.codes) << c.bytes;
    }
}

// ---- the data file's fonts, the text state and measuring through the built-ins ----

TEST_F(TextFixture, TheFontChunkGivesEachEntryItsFieldsAndKeepsEmptySlots) {
    // The size is stored as -14.5 and read back positive, and the two names differ: the font's own
    // name field holds the face, "Blocks", while Font_GetName and Font_FindByName use the resource
    // name, "fntBlocks".
    StartRecording();
    LoadBlockFont();
    EXPECT_EQ(Font_SlotCount(), 2);
    EXPECT_EQ(Font_Count(), 1) << "the resource count leaves the empty slot out";
    EXPECT_FALSE(Font_Exists(1));
    const CFontQN* f = Font_Get(0);
    EXPECT_FLOAT_EQ(f->size, 14.5f) << "the absolute value of the stored size";
    EXPECT_EQ(f->name, "Blocks");
    EXPECT_STREQ(Font_GetName(0), "fntBlocks");
    EXPECT_EQ(Font_FindByName("fntBlocks"), 0);
    EXPECT_EQ(f->lineHeight, font_test::BLOCK_H);
    EXPECT_EQ(f->textureWidth, font_test::PAGE);
    const FontGlyph* b = Font_Get(0)->FindGlyph('B');
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->kerning.size(), 2u);
    EXPECT_EQ(b->kerning[0].other, 'A') << "pairs sorted by the other character";
    // A pair is kept on the later glyph and looked up by the character before it: 'B' after 'A'
    // moves by -2. A pair that was not listed gives null, not a zero amount, so callers must test
    // the pointer.
    EXPECT_EQ(CFontQN::FindKerning('A', *b)->amount, -2);
    EXPECT_EQ(CFontQN::FindKerning('C', *b), nullptr);
}

TEST_F(TextFixture, TheManifestDescribesFontsGlyphsAndKerning) {
    StartRecording();
    DataFileDesc d = font_test::BlockFontFile();
    // Only the fonts are dropped. The texture page and item 0 stay, because the manifest's font
    // line refers to that item, and the parser adds to the description it is given.
    d.fonts.clear();
    std::string error;
    // Glyph 49 is declared before 48 so that the sorting by code can be seen. The kerning line
    // names the glyph that holds the pair first and the preceding character second, so 48 49 -1 is
    // found on '0' by looking up '1'.
    ASSERT_TRUE(DataFile_ParseManifest("font fntText Sans -11.5 0 bold first=48 last=57\n"
                                       "glyph fntText 49 2 2 4 6 5 0\n"
                                       "glyph fntText 48 10 2 3 6 4 1\n"
                                       "kerning fntText 48 49 -1\n",
                                       &d, &error))
        << error;
    Load(d);
    ASSERT_TRUE(font_test::LoadFontChunk(m_image));
    const CFontQN* f = Font_Get(Font_FindByName("fntText"));
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->bold);
    EXPECT_FLOAT_EQ(f->size, 11.5f);
    EXPECT_EQ(f->first, 48);
    EXPECT_EQ(f->last, 57);
    ASSERT_EQ(f->glyphs.size(), 2u);
    EXPECT_EQ(f->glyphs[0].code, '0') << "sorted by code";
    EXPECT_EQ(CFontQN::FindKerning('1', f->glyphs[0])->amount, -1);
    // One bad line for each kind of refusal: a glyph for a font that was not declared, an unknown
    // word after the font's fields, a glyph line with too few numbers, and kerning for a glyph the
    // font does not have.
    for (const char* bad : {"glyph fntNone 48 0 0 1 1 1 0\n", "font f Sans 9 0 wide\n", "font f Sans 9 0\nglyph f 1 2\n",
                            "font f Sans 9 0\nkerning f 48 49 1\n"}) {
        DataFileDesc spoiled;
        EXPECT_FALSE(DataFile_ParseManifest(bad, &spoiled, &error)) << bad;
    }
}

TEST_F(TextFixture, TheOlderLayoutReadsAnIntegerSizeAndTheGlyphCountAtForty) {
    StartRecording();
    DataFileDesc d = font_test::BlockFontFile();
    // The version passed to LoadFontChunk below has to agree with this one, because its default of
    // 17 belongs to the newer layout. The size is a whole number here since the older field cannot
    // hold a fraction such as 14.5.
    d.bytecodeVersion = 16;
    d.fonts[0].oldLayout = true;
    d.fonts[0].size = 9;
    d.fonts[0].ascender = 77;  // not written in this layout
    Load(d);
    ASSERT_TRUE(font_test::LoadFontChunk(m_image, 16));
    EXPECT_FLOAT_EQ(Font_Get(0)->size, 9);
    EXPECT_EQ(Font_Get(0)->ascender, 0);
    EXPECT_EQ(Font_Get(0)->glyphs.size(), font_test::Blocks().size());
}

TEST_F(TextFixture, AFontChunkPointingOutsideTheFileIsRefused) {
    StartRecording();
    Load(font_test::BlockFontFile());
    // The first glyph offset of font 0 moved past the end of the file.
    const std::optional<DataFileChunkAt> font = DataFile_FindChunk(m_image, "FONT");
    ASSERT_TRUE(font.has_value());
    uint32_t entry;
    // The chunk's data starts with a four-byte entry count, so the offset of font 0 sits at +4.
    // That offset counts from the start of the file, which is why it is added to the image and not
    // to the chunk. memcpy avoids a misaligned read.
    std::memcpy(&entry, m_image.data() + font->data + 4, 4);
    const uint32_t bad = uint32_t(m_image.size() + 100);
    std::memcpy(m_image.data() + entry + 52, &bad, 4);
    // Cleared just before the load, so a fault seen afterwards can only come from reading the
    // spoiled chunk.
    GameData_ClearFault();
    EXPECT_FALSE(font_test::LoadFontChunk(m_image));
    EXPECT_TRUE(GameData_Fault().set);
    EXPECT_EQ(Font_SlotCount(), 0) << "nothing half-read is kept";
}

// Widths come from the advances alone: "AB" is 6 + 5 = 11, without the -2 kerning of the pair, and
// several lines give the widest, here "CCC" at 21. With a separation, height is the gaps plus one
// line: three lines at 10 give 2 x 10 + 6 = 26, and -1 uses the font's own 6. "A A A" at 12 wraps
// after each letter, since "A A" needs 6 + 4 + 6 = 16, which leaves a width of 6 and a height of
// 18.
TEST_F(TextFixture, StringMeasuresFollowTheCurrentFontAndItsLines) {
    StartRecording();
    LoadBlockFont();
    Call("draw_set_font", {R(0)});
    EXPECT_EQ(Real("draw_get_font", {}), 0);
    struct Case { const char* fn; std::vector<RValue> args; double want; };
    std::vector<Case> cases;
    cases.push_back({"string_width", {S("AB")}, 11});
    cases.push_back({"string_width", {S("AB\nCCC")}, 21});
    cases.push_back({"string_height", {S("")}, 0});
    cases.push_back({"string_height", {S("A\nB")}, 12});
    cases.push_back({"string_height_ext", {S("A\nB"), R(0), R(-1)}, 6});
    cases.push_back({"string_height_ext", {S("A"), R(0), R(-1)}, 6});
    cases.push_back({"string_height_ext", {S("A\nB\nC"), R(10), R(-1)}, 26});
    cases.push_back({"string_width_ext", {S("A A A"), R(-1), R(12)}, 6});
    cases.push_back({"string_height_ext", {S("A A A"), R(-1), R(12)}, 18});
    // The arguments are moved out and freed by the call, so a case can run only once; that is why
    // the loop takes each one by non-const reference.
    for (Case& c : cases) EXPECT_EQ(Real(c.fn, std::move(c.args)), c.want) << c.fn;
}

TEST_F(TextFixture, TextStateSettersStoreOnlyWhatTheyKnow) {
    StartRecording();
    LoadBlockFont();
    // An alignment outside the known values is ignored. The expected 0 is the starting state, so
    // this step has to come before the valid 2 is stored.
    Call("draw_set_halign", {R(5)});
    EXPECT_EQ(Real("draw_get_halign", {}), 0);
    Call("draw_set_halign", {R(2)});
    Call("draw_set_valign", {R(1)});
    EXPECT_EQ(Real("draw_get_halign", {}), 2);
    EXPECT_EQ(Real("draw_get_valign", {}), 1);
    Call("draw_set_font", {R(1)});  // an empty slot: the built-in default font
    EXPECT_EQ(Real("draw_get_font", {}), -1);
    Call("draw_set_font", {R(0)});
    // The font is deleted while it is still the current one, so measuring has to notice that slot
    // 0 no longer holds a font instead of using the old pointer.
    Font_Delete(0);
    EXPECT_GT(Real("string_height", {S("A")}), 0) << "a deleted current font falls back to the default font";
}

TEST_F(TextFixture, TextLongerThanAMegabyteIsMeasuredWhole) {
    StartRecording();
    LoadBlockFont();
    Call("draw_set_font", {R(0)});
    // 3 << 20 is 3,145,728 letters of one byte and 6 pixels each, so the width is 18,874,368. A
    // fixed buffer of a megabyte would cut this to about a third.
    const std::string big(3 << 20, 'A');
    EXPECT_EQ(Real("string_width", {S(big.c_str())}), 6.0 * double(big.size()));
    std::string lines;
    for (int i = 0; i < 200000; ++i) lines += "AB\n";
    // The text ends with a break, which adds no empty line, so the count is exactly 200,000 and
    // not one more.
    EXPECT_EQ(Real("string_height", {S(lines.c_str())}), 6.0 * 200000);
}

// The last glyph quad in the batch as the six vertices of its two triangles (glyphs batch as
// four-corner quads, drawn as the triangles 0-1-2 and 2-3-0).
std::vector<Vertex24> LastQuad() {
    EXPECT_EQ(g_vertexBatch.kind, PRIM_QUADLIST);
    // With no complete quad in the batch, six blank vertices are returned, so callers can index
    // q[0] to q[5] and fail on values instead of reading before the buffer. The vertices are
    // copies and stay valid after further drawing.
    if (g_vertexBatch.count < 4) return std::vector<Vertex24>(6);
    const auto* v = reinterpret_cast<const Vertex24*>(g_vertexBatch.memory) + (g_vertexBatch.count - 4);
    return {v[0], v[1], v[2], v[2], v[3], v[0]};
}

TEST_F(TextFixture, CornerIdsMarkTheLowestBitsOfEachGlyphCorner) {
    StartRecording();
    LoadBlockFont();
    Call("draw_set_font", {R(0)});
    // The bytes of this colour that get marked are even, so a mark shows as exactly one more. The
    // lowest bit of the last byte and the lowest bit of the 0x80 byte together number the corners:
    // none at top-left, the first at top-right, the second at bottom-right, both at bottom-left.
    Draw_SetColour(0x804020);
    Draw_SetCornerIds(true);
    Call("draw_text", {R(10), R(10), S("A")});
    const std::vector<Vertex24> q = LastQuad();
    // Triangles top-left, top-right, bottom-right, then bottom-right, bottom-left, top-left.
    EXPECT_EQ(q[0].colour, 0xFF804020u);
    EXPECT_EQ(q[1].colour, 0xFF804021u);
    EXPECT_EQ(q[2].colour, 0xFF814020u);
    EXPECT_EQ(q[4].colour, 0xFF814021u);
    Draw_SetCornerIds(false);
    Call("draw_text", {R(10), R(10), S("A")});
    for (const Vertex24& v : LastQuad()) EXPECT_EQ(v.colour, 0xFF804020u);
}

TEST_F(TextFixture, TransformedTextTurnsOnlyPastAThousandthOfADegree) {
    StartRecording();
    LoadBlockFont();
    Call("draw_set_font", {R(0)});
    struct Case { double angle; bool turned; };
    for (const Case c : {Case{0, false}, Case{0.0005, false}, Case{0.002, true}, Case{90, true}}) {
        Call("draw_text_transformed", {R(10), R(10), S("A"), R(1), R(1), R(c.angle)});
        const std::vector<Vertex24> q = LastQuad();
        // An unturned quad has its top corners at the very same y and its left corners at the same
        // x, so exact comparison is right here. At 0.002 degrees the 7-pixel top edge differs by
        // about 0.00024 in y, which a float near 10 still shows. A turn of 90 also counts as
        // turned, because the first edge becomes vertical.
        const bool axisAligned = q[0].y == q[1].y && q[0].x == q[4].x;
        EXPECT_EQ(!axisAligned, c.turned) << c.angle;
    }
    // Unturned: the border of one texel plus half a texel around the 4 x 6 cell from the pen.
    Call("draw_text_transformed", {R(10), R(10), S("A"), R(1), R(1), R(0)});
    const std::vector<Vertex24> q = LastQuad();
    // From the pen at 10, the left and top edges are 10 - 1.5 = 8.5, the right one is 10 + 4 + 1.5
    // = 15.5 and the bottom one 10 + 6 + 1.5 = 17.5.
    EXPECT_FLOAT_EQ(q[0].x, 8.5f);
    EXPECT_FLOAT_EQ(q[0].y, 8.5f);
    EXPECT_FLOAT_EQ(q[2].x, 15.5f);
    EXPECT_FLOAT_EQ(q[2].y, 17.5f);
}

// ---- fonts added at run time ----

TEST_F(TextFixture, TrueTypeFontsClampTheirRangeButKeepEveryCharacterOfTheFace) {
    StartRecording();
    PutTrueType("fonts/sans.ttf");
    // The last two arguments ask for characters -10 to 400 and are clamped to 0 and 255. They
    // affect only what the getters report: the glyph table follows the face, so it starts at 32
    // and holds codes above 255.
    const double f = Real("font_add", {S("fonts/sans.ttf"), R(12), R(0), R(1), R(-10), R(400)});
    ASSERT_EQ(f, 0);
    EXPECT_EQ(Real("font_get_first", {R(f)}), 0);
    EXPECT_EQ(Real("font_get_last", {R(f)}), 255);
    EXPECT_EQ(Real("font_get_italic", {R(f)}), 1);
    EXPECT_EQ(Real("font_get_size", {R(f)}), 12);
    RValue name = Call("font_get_name", {R(f)});
    EXPECT_EQ(StringText(name), "__newfont0");
    // Call hands over ownership of its result, so a string answer must be freed here; Real does
    // this itself for numbers.
    RValue_Free(&name);
    CFontQN* font = Font_Get(0);
    EXPECT_NE(font->FindGlyph(0x0100), nullptr) << "characters past 255 are in the table";
    EXPECT_NE(font->FindGlyph(0x0416), nullptr);
    EXPECT_EQ(font->glyphs.front().code, 32);
    EXPECT_GT(font->lineHeight, 10);
    EXPECT_GT(font->GetCharWidth('W'), font->GetCharWidth('i'));
    EXPECT_EQ(font->texelOffset, 0);
}

TEST_F(TextFixture, MissingTruncatedAndMalformedTrueTypeFilesAddNothing) {
    StartRecording();
    const std::vector<uint8_t> ttf = font_test::ReadFile(font_test::TTF_PATH);
    // Needs the packaged face to be installed and longer than 300 bytes. The cut leaves a
    // plausible beginning with its tables missing, unlike the plain text and the empty file.
    WriteBundleFile("cut.ttf", std::vector<uint8_t>(ttf.begin(), ttf.begin() + 300));
    WriteBundleFile("text.ttf", {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'});
    WriteBundleFile("empty.ttf", {});
    struct Case { const char* name; const char* line; };
    const Case cases[] = {
        {"nowhere.ttf", "FreeType :: unable to find font file nowhere.ttf\n"},
        {"../../etc/passwd", "FreeType :: unable to find font file ../../etc/passwd\n"},
        {"cut.ttf", "Unable to open font file cut.ttf\n"},
        {"text.ttf", "Unable to open font file text.ttf\n"},
        {"empty.ttf", "Unable to open font file empty.ttf\n"},
    };
    // Two failures are told apart by their log line: a file that is not found, which includes a
    // path climbing out of the bundle, and one that is found but is no usable font. Each line
    // carries the file name, so output left by an earlier case cannot satisfy a later one.
    for (const Case& c : cases) {
        EXPECT_EQ(Real("font_add", {S(c.name), R(12), R(0), R(0), R(32), R(127)}), -1) << c.name;
        EXPECT_NE(Console().find(c.line), std::string::npos) << c.name << ": " << Console();
        EXPECT_EQ(Font_SlotCount(), 0) << "the table's count is unchanged";
    }
    // Here the file itself is good and the failure comes later, when the size is applied, yet the
    // answer is still -1.
    PutTrueType("good.ttf");
    EXPECT_EQ(Real("font_add", {S("good.ttf"), R(0), R(0), R(0), R(32), R(127)}), -1) << "a size of 0";
    EXPECT_NE(Console().find("Unable to set font pixel size"), std::string::npos);
}

TEST_F(TextFixture, SystemFontsAreFoundByFileNameWithOrWithoutTheirExtension) {
    TempFolder fonts;
    std::filesystem::create_directories(fonts.Path() + "/truetype/family");
    std::ofstream(fonts.Path() + "/truetype/family/Plain.ttf") << "x";
    std::ofstream(fonts.Path() + "/truetype/family/Other.otf") << "y";
    SystemFont_SetFolder(fonts.Path());
    struct Case { const char* name; bool found; };
    // The search goes down into subfolders and matches the bare file name, so a name that includes
    // a folder is not found. Leaving out the extension works for .ttf only: "Plain" is found and
    // "Other" is not. The files hold a single letter, so loading here returns bytes without
    // parsing them.
    const Case cases[] = {{"Plain.ttf", true}, {"Plain", true}, {"Other.otf", true}, {"Other", false},
                          {"family/Plain.ttf", false}, {"..", false}, {"", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(SystemFont_Exists(c.name), c.found) << c.name;
        std::vector<uint8_t> bytes;
        EXPECT_EQ(SystemFont_Load(c.name, &bytes), c.found) << c.name;
    }
    SystemFont_SetFolder("");
}

TEST_F(TextFixture, TheTableGrowsByFiveAndNamesNewFontsByTheirSlot) {
    StartRecording();
    PutTrueType("a.ttf");
    // Six fonts are one more than a growth step of five, so the last one needs the table to grow
    // again while the earlier slots keep their numbers.
    for (int i = 0; i < 6; ++i) ASSERT_EQ(Real("font_add", {S("a.ttf"), R(8), R(0), R(0), R(32), R(127)}), i);
    RValue name = Call("font_get_name", {R(5)});
    EXPECT_EQ(StringText(name), "__newfont5");
    RValue_Free(&name);
    EXPECT_EQ(Real("font_delete", {R(2)}), 1);
    EXPECT_EQ(Real("font_exists", {R(2)}), 0);
    EXPECT_EQ(Real("font_delete", {R(2)}), 0);
    EXPECT_TRUE(Reported("Trying to delete non-existing font."));
    // The getters do not share one answer for a missing font: the size is 0, but the first
    // character is -1.
    EXPECT_EQ(Real("font_get_size", {R(2)}), 0);
    EXPECT_EQ(Real("font_get_first", {R(2)}), -1);
}

TEST_F(TextFixture, AntialiasingAndCacheSizeSwitches) {
    StartRecording();
    EXPECT_EQ(Real("font_add_get_enable_aa", {}), 0);
    // The switch is read when a font is added, so it has to be on before font_add for the new font
    // to carry the antialias value 3 checked below.
    Call("font_add_enable_aa", {R(1)});
    EXPECT_EQ(Real("font_add_get_enable_aa", {}), 1);
    EXPECT_EQ(Real("font_set_cache_size", {R(0), R(99)}), 0);
    PutTrueType("a.ttf");
    ASSERT_EQ(Real("font_add", {S("a.ttf"), R(8), R(0), R(0), R(32), R(127)}), 0);
    EXPECT_EQ(Font_Get(0)->antialias, 3);
    // A page size no texture can have makes the largest cache, not an allocation of its square.
    Font_SetTexturePageSize(1 << 30);
    ASSERT_EQ(Real("font_add", {S("a.ttf"), R(8), R(0), R(0), R(32), R(127)}), 1);
    EXPECT_LE(Font_Get(1)->Cache().width, FONT_MAX_CACHE_SIDE);
    // The other extreme: a negative page size must still give a cache at least 16 wide with some
    // slots, or no glyph could be placed in it.
    Font_SetTexturePageSize(-5);
    ASSERT_EQ(Real("font_add", {S("a.ttf"), R(8), R(0), R(0), R(32), R(127)}), 2);
    EXPECT_GE(Font_Get(2)->Cache().width, 16);
    EXPECT_FALSE(Font_Get(2)->Cache().slots.empty());
}

// Glyph quads take the cell grown by one texel: every glyph the cache holds keeps a clear texel
// on each side inside the texture, at its edges too, whatever the face's size and the cache's side
// (a cache too small for a cell cuts the glyph short of the edge).
TEST_F(TextFixture, EveryCachedGlyphKeepsAClearTexelAround) {
    StartRecording();
    PutTrueType("a.ttf");
    int32_t font = 0, glyphs = 0;
    // 60 points make glyphs wider and taller than a 64 x 64 cache.
    for (int32_t page : {64, 256}) {
        Font_SetTexturePageSize(page);
        for (int32_t points : {7, 12, 25, 60}) {
            // No font is deleted in this test, so the slots run from 0 to 7 and the counter serves
            // both as the expected answer and as the index for the lookup that follows.
            ASSERT_EQ(Real("font_add", {S("a.ttf"), R(points), R(0), R(0), R(32), R(127)}), font);
            CFontQN& f = *Font_Get(font++);
            const GlyphCache& c = f.Cache();
            for (char code = '!'; code <= '~'; ++code) {
                const FontGlyph* g = f.GetGlyph(uint32_t(code));
                ASSERT_NE(g, nullptr);
                ++glyphs;
                // The strict comparison keeps the far side clear: on a side of 64, a glyph at 1
                // with width 62 ends at 63, leaving column 63 empty. The check follows each
                // GetGlyph directly, because a small cache has to reuse its places for later
                // characters.
                EXPECT_TRUE(g->x >= 1 && g->y >= 1 && g->x + g->w < c.width && g->y + g->h < c.height)
                    << code << " at " << points << " points on " << c.width << ": (" << g->x << ", " << g->y << ") "
                    << g->w << " x " << g->h;
            }
        }
    }
    // '!' to '~' is 94 characters, for two page sizes and four point sizes, 752 in all; the total
    // proves that no combination was skipped.
    EXPECT_EQ(glyphs, 2 * 4 * 94);
}

TEST_F(TextFixture, SpriteFontsTakeOneFrameACharacterAndAWidestSpace) {
    StartRecording();
    CSprite three = sprite_test::BitmapSprite({{"##..", "##.."}, {"###.", "###."}, {"#...", "#..."}});
    ASSERT_EQ(Sprite_Add(three), 0);
    struct Case { const char* fn; std::vector<RValue> args; std::vector<std::pair<uint16_t, int16_t>> glyphs; };
    std::vector<Case> cases;
    // Proportional, separation 1: a bitmap frame's rectangle runs from its first to its last solid
    // column, so the advances are the frames' solid widths less one, plus one.
    cases.push_back({"font_add_sprite", {R(0), R('x'), R(1), R(1)}, {{' ', 3}, {'x', 2}, {'y', 3}, {'z', 1}}});
    cases.push_back({"font_add_sprite_ext", {R(0), S("abcde"), R(0), R(0)}, {{' ', 4}, {'a', 4}, {'b', 4}, {'c', 4}}});
    cases.push_back({"font_add_sprite_ext", {R(0), S("a b"), R(0), R(0)}, {{' ', 4}, {'a', 4}, {'b', 4}}});
    for (Case& c : cases) {
        const double f = Real(c.fn, std::move(c.args));
        ASSERT_GE(f, 0) << c.fn;
        const CFontQN* font = Font_Get(int32_t(f));
        std::vector<std::pair<uint16_t, int16_t>> got;
        // The pairs are compared in order, so this also checks that the glyphs stand in ascending
        // code order with the space first.
        for (const FontGlyph& g : font->glyphs) got.emplace_back(g.code, g.shift);
        EXPECT_EQ(got, c.glyphs) << c.fn;
        EXPECT_EQ(font->sprite, 0);
    }
    EXPECT_EQ(Real("font_add_sprite", {R(7), R(48), R(0), R(0)}), -1);
    EXPECT_TRUE(Reported("Trying to create font from non-existing sprite."));
}

TEST_F(TextFixture, ReplacingASpriteFontKeepsTheSlotsName) {
    StartRecording();
    ASSERT_EQ(Sprite_Add(sprite_test::BitmapSprite({{"#"}, {"#"}, {"#"}})), 0);
    ASSERT_EQ(Real("font_add_sprite", {R(0), R('a'), R(0), R(0)}), 0);
    // The three frames now stand for '0', '1' and '2', and the old glyphs are gone, but the font
    // keeps its slot and therefore its name.
    EXPECT_EQ(Real("font_replace_sprite", {R(0), R(0), R('0'), R(0), R(2)}), 1);
    EXPECT_NE(Font_Get(0)->FindGlyph('1'), nullptr);
    EXPECT_EQ(Font_Get(0)->FindGlyph('a'), nullptr);
    EXPECT_STREQ(Font_GetName(0), "__newfont0");
    EXPECT_EQ(Real("font_replace_sprite", {R(0), R(9), R('0'), R(0), R(2)}), 0);
    EXPECT_TRUE(Reported("Trying to replace font from non-existing sprite."));
    EXPECT_NE(Font_Get(0)->FindGlyph('1'), nullptr) << "the font is as it was";
    Error_ResetForTest();  // each report marks the game to end; start afresh
    EXPECT_EQ(Real("font_replace_sprite_ext", {R(4), R(0), S("q"), R(0), R(2)}), 0);
    EXPECT_TRUE(Reported("Trying to replace non-existing font."));
}

TEST_F(TextFixture, FontInfoListsEveryGlyphWithItsKerning) {
    StartRecording();
    LoadBlockFont();
    RValue info = Call("font_get_info", {R(0)});
    ASSERT_EQ(RValue_Kind(&info), VALUE_OBJECT);
    // Gives null when the object has no such member of its own. The pointer it returns lies inside
    // the object, so info must not be freed until the last member has been read.
    auto member = [](ZKObjectBase* o, const char* name) { return o->FindOwnSlot(Variable_FindId(nullptr, name)); };
    EXPECT_EQ(TextForm(*member(info.pObj, "name")), "Blocks");
    EXPECT_EQ(member(info.pObj, "size")->val, 14.5);
    const RValue* glyphs = member(info.pObj, "glyphs");
    ASSERT_NE(glyphs, nullptr);
    const RValue* b = member(glyphs->pObj, "B");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(TextForm(*member(b->pObj, "shift")), "5");
    EXPECT_EQ(TextForm(*member(b->pObj, "x")), "10");
    const RValue* kerning = member(b->pObj, "kerning");
    ASSERT_NE(kerning, nullptr);
    // The pairs are flattened into one list of character code and amount: 65 is 'A' with -2, and
    // 120 is 'x' with 1, in the sorted order of the glyph's pairs.
    EXPECT_EQ(TextForm(*kerning), "[ 65,-2,120,1 ]");
    const RValue* a = member(glyphs->pObj, "A");
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->pObj->HasVariable("kerning")) << "only glyphs with pairs have the member";
    RValue_Free(&info);
}

}  // namespace

TEST_F(TextFixture, ThePageSizeVariableTakesWholeNumbersAndRefusesText) {
    // Registers the variables only when the lookup fails, so the test works alone or after another
    // that has already registered them. The row is looked up afterwards because it may not exist
    // before.
    if (Variable_FindBuiltIn("font_texture_page_size") < 0) Font_RegisterBuiltInVariables();
    const int32_t row = Variable_FindBuiltIn("font_texture_page_size");
    RValue value = RValue_MakeReal(2048.7);
    ASSERT_TRUE(Variable_SetBuiltIn(nullptr, row, INT32_MIN, &value));
    EXPECT_EQ(Font_GetTexturePageSize(), 2048);
    RValue text = MakeString("big");
    // Text must raise a report and leave the setting alone; the read below still gives 2048, the
    // earlier 2048.7 with its fraction dropped.
    EXPECT_NE(ReportedBy([&] { Variable_SetBuiltIn(nullptr, row, INT32_MIN, &text); }), "");
    RValue_Free(&text);
    RValue read = RValue_MakeUnset();
    ASSERT_TRUE(Variable_GetBuiltIn(nullptr, row, INT32_MIN, &read));
    EXPECT_EQ(read.val, 2048);
    Font_SetTexturePageSize(1024);
}
