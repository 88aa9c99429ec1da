// Sequence text layout: paragraphs, word wrap at a frame width with spacings, and the horizontal
// and vertical alignments, measured with a font whose every character advances 5 pixels.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runner/sprites/Font_Main.h"
#include "runner/sprites/Text_Runs.h"

namespace {

constexpr float RUN_LH = 15;

std::unique_ptr<CFontQN> RunFont() {
    auto font = std::make_unique<CFontQN>();
    for (uint16_t c = 32; c < 127; ++c) {
        FontGlyph g;
        g.code = c;
        g.w = 5, g.h = 15, g.shift = 5;
        font->glyphs.push_back(g);
    }
    font->lineHeight = int32_t(RUN_LH);
    return font;
}

std::string RunText(const TextRunList& list, const TextRun& run) {
    std::string out;
    for (const uint32_t* c = list.Text(run); *c != 0; ++c) out += char(*c);
    return out;
}

std::vector<std::string> RunTexts(const TextRunList& list) {
    std::vector<std::string> out;
    for (const TextRun& run : list.runs) out.push_back(RunText(list, run));
    return out;
}

struct Laid {
    TextRunList list;
    float width = -1, height = -1;
};

Laid Lay(const char* text, const TextRunLayout& layout) {
    auto font = RunFont();
    Laid out;
    TextLineList_LayoutRuns(text, *font, layout, &out.list, &out.width, &out.height);
    return out;
}

TextRunLayout Wrapped(int32_t width, int32_t alignment = 0) {
    TextRunLayout l;
    l.width = width;
    l.height = 100;
    l.wrap = true;
    l.alignment = alignment;
    return l;
}

}  // namespace

TEST(TextRunsTest, ParagraphsEndAtEachRunOfBreaks) {
    struct Case {
        const char* text;
        std::vector<std::string> runs;
    } cases[] = {
        {"one\n\ntwo", {"one", "two"}},      // a blank line is not a paragraph
        {"one\r\ntwo\n", {"one", "two"}},    // nothing after the last break makes no paragraph
        {"\n\nlead", {"", "lead"}},          // leading breaks give one empty first paragraph
        {"", {}},
    };
    for (const Case& c : cases) {
        const Laid laid = Lay(c.text, TextRunLayout{});
        EXPECT_EQ(RunTexts(laid.list), c.runs) << c.text;
    }
}

TEST(TextRunsTest, WithoutWrappingParagraphSpacingOnlyEntersTheHeightBeforeItIsTakenOff) {
    TextRunLayout l;
    l.lineSpacing = 3;
    l.paragraphSpacing = 40;
    l.alignment = TEXT_RUN_BOTTOM;  // ignored without wrapping
    const Laid laid = Lay("ab\ncdef", l);
    ASSERT_EQ(laid.list.runs.size(), 2u);
    EXPECT_EQ(laid.list.runs[0].y, 0);
    EXPECT_EQ(laid.list.runs[1].y, RUN_LH + 3);
    EXPECT_FALSE(laid.list.runs[0].lastLine);
    EXPECT_TRUE(laid.list.runs[1].lastLine);
    EXPECT_EQ(laid.width, 20);
    EXPECT_EQ(laid.height, 2 * RUN_LH + 3);
}

TEST(TextRunsTest, WrappingBreaksBetweenWordsLeavingTheGapOutOfTheFitTest) {
    struct Case {
        const char* text;
        int32_t width;
        std::vector<std::string> runs;
        std::vector<float> widths;
    } cases[] = {
        {"aa bb cc", 10, {"aa", "bb", "cc"}, {10, 10, 10}},
        // "a b c" measures 25 against a width of 20: the gaps do not count in the test.
        {"a b c d", 20, {"a b c", "d"}, {25, 5}},
        // A word wider than the width on an empty line is a run of its own.
        {"abcdefgh xy", 20, {"abcdefgh", "xy"}, {40, 10}},
        {"xy abcdefgh", 20, {"xy", "abcdefgh"}, {10, 40}},
        // The first space after a word stays; the rest of the gap and the leading spaces go.
        {"   a    b", 100, {"a b"}, {15}},
        {"    ", 100, {}, {}},
    };
    for (const Case& c : cases) {
        const Laid laid = Lay(c.text, Wrapped(c.width));
        EXPECT_EQ(RunTexts(laid.list), c.runs) << c.text;
        std::vector<float> widths;
        for (const TextRun& r : laid.list.runs) widths.push_back(r.width);
        EXPECT_EQ(widths, c.widths) << c.text;
    }
}

TEST(TextRunsTest, WrappedRunsStepByLineAndParagraphSpacing) {
    TextRunLayout l = Wrapped(10);
    l.lineSpacing = 2;
    l.paragraphSpacing = 7;
    const Laid laid = Lay("aa bb\ncc", l);
    ASSERT_EQ(laid.list.runs.size(), 3u);
    EXPECT_EQ(laid.list.runs[1].y, RUN_LH + 2);
    EXPECT_EQ(laid.list.runs[2].y, 2 * (RUN_LH + 2) + 7);
    EXPECT_FALSE(laid.list.runs[0].lastLine);
    EXPECT_TRUE(laid.list.runs[1].lastLine);
    EXPECT_TRUE(laid.list.runs[2].lastLine);
    EXPECT_EQ(laid.height, 3 * RUN_LH + 2 * 2 + 7);
}

TEST(TextRunsTest, JustifyingSpreadsEveryLineButTheLastAndOneWordLines) {
    // Width 30: "aa bb" (25), "abcdefgh" alone (40), "c d" the paragraph's last line.
    const Laid laid = Lay("aa bb abcdefgh c d", Wrapped(30, TEXT_RUN_JUSTIFY));
    ASSERT_EQ(RunTexts(laid.list), (std::vector<std::string>{"aa bb", "abcdefgh", "c d"}));
    EXPECT_EQ(laid.list.runs[0].wordSpacing, 5);
    EXPECT_EQ(laid.list.runs[1].wordSpacing, 0);
    EXPECT_EQ(laid.list.runs[2].wordSpacing, 0);
}

TEST(TextRunsTest, RunsAlignAgainstTheFrameWhenWrappingAndTheWidestRunOtherwise) {
    struct Case {
        bool wrap;
        int32_t alignment;
        float x0, x1, y0;
    } cases[] = {
        {true, TEXT_RUN_RIGHT, 40 - 15, 40 - 5, 0},
        {true, TEXT_RUN_CENTRE | TEXT_RUN_MIDDLE, 12.5f, 17.5f, (100 - 2 * RUN_LH) / 2},
        {true, TEXT_RUN_LEFT | TEXT_RUN_BOTTOM, 0, 0, 100 - 2 * RUN_LH},
        {false, TEXT_RUN_RIGHT | TEXT_RUN_BOTTOM, 0, 10, 0},
        {false, TEXT_RUN_CENTRE, 0, 5, 0},
    };
    for (const Case& c : cases) {
        TextRunLayout l = Wrapped(40, c.alignment);
        l.wrap = c.wrap;
        const Laid laid = Lay("abc\nx", l);
        ASSERT_EQ(laid.list.runs.size(), 2u);
        EXPECT_EQ(laid.list.runs[0].x, c.x0) << c.alignment << " wrap " << c.wrap;
        EXPECT_EQ(laid.list.runs[1].x, c.x1) << c.alignment << " wrap " << c.wrap;
        EXPECT_EQ(laid.list.runs[0].y, c.y0) << c.alignment << " wrap " << c.wrap;
    }
}

TEST(TextRunsTest, ANullTextLeavesTheListAsItWas) {
    auto font = RunFont();
    TextRunList list;
    TextLineList_LayoutRuns("keep", *font, TextRunLayout{}, &list, nullptr, nullptr);
    TextLineList_LayoutRuns(nullptr, *font, TextRunLayout{}, &list, nullptr, nullptr);
    EXPECT_EQ(RunTexts(list), std::vector<std::string>{"keep"});
}
