/*
 * Turns text into positioned runs and draws them later. The layout decodes the text, cuts it into
 * paragraphs, makes one run of each or lets Wrapper break it into lines, and then shifts the
 * finished runs for vertical and horizontal alignment. Runs hold indices into the list's buffer,
 * where 0s written over breaks and spaces end their text, so the buffer must stay unchanged until
 * drawing is done.
 */
#include "runner/sprites/Text_Runs.h"

#include <algorithm>

#include "runner/graphics/state/Draw_State.h"
#include "runner/sprites/Font_Main.h"

namespace {

constexpr uint32_t SPACE = 32;

bool IsParagraphBreak(uint32_t c) { return c == 10 || c == 13; }

struct Paragraph {
    uint32_t start;
    uint32_t length;
};

// Every run of CR and LF ends one paragraph and becomes 0s, so blank lines leave nothing behind; a
// text that starts with breaks has one empty first paragraph.
std::vector<Paragraph> SplitParagraphs(std::vector<uint32_t>& b) {
    std::vector<Paragraph> out;
    // Leaves out the 0 that ends the decoded text. "a", CR, LF, CR, LF, "b" gives the paragraphs
    // {0, 1} and {5, 1}.
    const uint32_t n = uint32_t(b.size() - 1);
    uint32_t start = 0, i = 0;
    while (i < n) {
        if (!IsParagraphBreak(b[i])) {
            ++i;
            continue;
        }
        out.push_back({start, i - start});
        while (i < n && IsParagraphBreak(b[i])) b[i++] = 0;
        start = i;
    }
    if (start < n) out.push_back({start, n - start});
    return out;
}

// Breaks one paragraph at a time into runs, editing the list's buffer in place. Edits stay between
// the paragraph's start and end, so the starts of later paragraphs remain right.
class Wrapper {
public:
    Wrapper(CFontQN& font, const TextRunLayout& layout, TextRunList* list)
        : m_font(font), m_layout(layout), m_list(list), m_b(list->buffer), m_lh(float(font.lineHeight)),
          m_sw(float(font.GetCharWidth(SPACE))) {}

    // Returns the block's y after the paragraph, from y.
    float Paragraph(uint32_t start, uint32_t length, float y, float* widest) {
        const float step = m_lh + m_layout.lineSpacing;
        const float cs = m_layout.characterSpacing;
        const float width = float(m_layout.width);
        uint32_t end = start + length;
        uint32_t pos = start;
        while (pos < end && m_b[pos] == SPACE) ++pos;
        // A paragraph of spaces only makes no run but still takes up a line and the paragraph
        // spacing.
        if (pos >= end) return y + step + m_layout.paragraphSpacing;
        const size_t firstRun = m_list->runs.size();
        uint32_t lineStart = pos;
        float lw = 0;
        int32_t words = 0;
        while (pos < end) {
            uint32_t wordEnd = pos;
            while (wordEnd < end && m_b[wordEnd] != SPACE) ++wordEnd;
            const float ww = m_font.GetTextWidthN(&m_b[pos], int32_t(wordEnd - pos), cs);
            // With width 100, a gap of 5 and words of 40, 30 and 25, the tests see 40, 70 and 100,
            // so all three stay and the line ends up 105 wide.
            if (lw + ww <= width) {
                // The gap joins the line after the fit test: a line may end up wider than the width.
                if (words > 0) lw += m_sw + cs;
                lw += ww;
                ++words;
            } else if (words == 0) {
                // A first word wider than the frame gets a run to itself and is not split. The
                // count stays 0, so the next word starts a fresh line.
                AddRun(lineStart, ww, 1, y, widest);
                if (wordEnd < end) m_b[wordEnd] = 0;
                lineStart = wordEnd + 1;
                lw = 0;
                y += step;
            } else {
                // DropExtraSpaces left exactly one space before this word, so pos - 1 is that
                // space, and the 0 ends the previous line there. The word then opens the new line
                // without a fit test of its own.
                m_b[pos - 1] = 0;
                AddRun(lineStart, lw, words, y, widest);
                lineStart = pos;
                lw = ww;
                words = 1;
                y += step;
            }
            // Has to run before pos moves on: afterwards wordEnd + 1 is the first letter of the
            // next word or the paragraph's end.
            end = DropExtraSpaces(wordEnd, end);
            pos = wordEnd + 1;
        }
        // The rest is measured again from its characters, so a space left at the paragraph's end
        // counts in the width. Nothing remains when the last word already got its own run.
        if (lineStart < end) {
            AddRun(lineStart, m_font.GetTextWidthN(&m_b[lineStart], int32_t(end - lineStart), cs), words, y, widest);
            y += step;
        }
        // Justification skips this run, so a paragraph's last line is not stretched.
        if (m_list->runs.size() > firstRun) m_list->runs.back().lastLine = true;
        return y + m_layout.paragraphSpacing;
    }

private:
    void AddRun(uint32_t start, float width, int32_t words, float y, float* widest) {
        TextRun run;
        run.start = start;
        run.y = y;
        run.width = width;
        run.wordCount = words;
        m_list->runs.push_back(run);
        *widest = std::max(*widest, width);
    }

    // Keeps the first space after a word and removes the rest of that gap: the paragraph's tail
    // moves left and the freed places become 0. Returns the paragraph's new end.
    uint32_t DropExtraSpaces(uint32_t wordEnd, uint32_t end) {
        // For "ab   cd" with wordEnd 2 and end 7, two spaces go: "cd" moves to 3, places 5 and 6
        // become 0, and the new end is 5. The copy runs towards the front, so the overlap does no
        // harm.
        if (wordEnd + 1 >= end) return end;
        uint32_t next = wordEnd + 1;
        while (next < end && m_b[next] == SPACE) ++next;
        const uint32_t removed = next - (wordEnd + 1);
        if (removed == 0) return end;
        std::copy(m_b.begin() + next, m_b.begin() + end, m_b.begin() + wordEnd + 1);
        std::fill(m_b.begin() + (end - removed), m_b.begin() + end, 0u);
        return end - removed;
    }

    CFontQN& m_font;
    const TextRunLayout& m_layout;
    TextRunList* m_list;
    std::vector<uint32_t>& m_b;
    float m_lh;
    float m_sw;
};

}  // namespace

void TextLineList_LayoutRuns(const char* text, CFontQN& font, const TextRunLayout& layout, TextRunList* list,
                             float* outWidth, float* outHeight) {
    if (text == nullptr) return;
    list->Clear();
    Font_DecodeUtf8(text, &list->buffer);
    const std::vector<Paragraph> paragraphs = SplitParagraphs(list->buffer);
    const float lh = float(font.lineHeight);
    float y = 0, widest = 0;
    if (!layout.wrap) {
        for (size_t i = 0; i < paragraphs.size(); ++i) {
            TextRun run;
            run.start = paragraphs[i].start;
            run.y = y;
            // Measures up to the 0 that SplitParagraphs wrote. The word count stays 0 on this
            // path, so justification changes nothing without wrapping.
            run.width = float(font.GetTextWidth(&list->buffer[run.start], layout.characterSpacing));
            run.lastLine = i + 1 == paragraphs.size();
            widest = std::max(widest, run.width);
            list->runs.push_back(run);
            y += lh + layout.lineSpacing;
        }
        if (!paragraphs.empty()) y += layout.paragraphSpacing;
    } else {
        Wrapper wrapper(font, layout, list);
        for (const Paragraph& p : paragraphs) y = wrapper.Paragraph(p.start, p.length, y, &widest);
    }
    // Takes off the spacing added after the last line. Three unwrapped lines of height 20 with
    // line spacing 5 and paragraph spacing 10 reach y 85, and the total is 70.
    const float total = y - layout.lineSpacing - layout.paragraphSpacing;
    if (layout.wrap) {
        const int32_t vertical = layout.alignment >> 8;
        float d = 0;
        // A block taller than the frame gives a negative shift and sticks out equally at both
        // ends.
        if (vertical == 1) d = (float(layout.height) - total) * 0.5f;
        else if (vertical == 2) d = float(layout.height) - total;
        if (d != 0)
            for (TextRun& run : list->runs) run.y += d;
    }
    const int32_t horizontal = layout.alignment & 0xFF;
    if (horizontal != 0) {
        // Without a frame, runs align against the widest one.
        const float ref = layout.wrap ? float(layout.width) : widest;
        for (TextRun& run : list->runs) {
            if (horizontal == 3) {
                // Shares the free space among the gaps: width 200, a run of 170 and 4 words give
                // 10 per gap. Needing two words also keeps the divisor above zero.
                if (!run.lastLine && run.wordCount > 1) run.wordSpacing = (ref - run.width) / float(run.wordCount - 1);
            } else if (horizontal == 2) {
                run.x = ref - run.width;
            } else if (horizontal == 1) {
                run.x = (ref - run.width) * 0.5f;
            }
        }
    }
    if (outWidth != nullptr) *outWidth = widest;
    if (outHeight != nullptr) *outHeight = total;
}

// Font and character spacing should be those of the layout, since the stored positions and word
// spacing were worked out from them.
void Draw_TextRuns(float x, float y, CFontQN& font, const TextRunList& list, float characterSpacing) {
    const uint32_t colour = Draw_GetColour() & 0xFFFFFFu;
    const float alpha = Draw_GetAlpha();
    for (const TextRun& run : list.runs) {
        const uint32_t* codes = list.Text(run);
        if (*codes == 0) continue;
        font.DrawTextRun(x + run.x, y + run.y, codes, colour, alpha, characterSpacing, run.wordSpacing);
    }
}
