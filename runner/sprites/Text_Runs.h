// Sequence text laid out once into positioned runs, then drawn run by run. Unlike the line
// splitter of Text_Draw.h, the layout works in paragraphs and words: it wraps at a frame width
// with letter, line and paragraph spacing, aligns each run horizontally (justification included)
// and, when wrapping, the whole block vertically inside the frame. All sizes are pixels in the
// font's own units. The caller selects the font (Draw_SelectFont) and sets the draw colour and
// alpha before drawing. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

class CFontQN;

// One visual line: its text starts at `start` in the list's buffer and ends at a 0.
struct TextRun {
    uint32_t start = 0;
    float x = 0, y = 0;       // offset from the text's origin
    float wordSpacing = 0;    // extra space per gap (justification)
    float width = 0;
    bool lastLine = false;    // the last run of its paragraph
    int32_t wordCount = 0;
};

struct TextRunList {
    std::vector<uint32_t> buffer;
    std::vector<TextRun> runs;
    const uint32_t* Text(const TextRun& run) const { return buffer.data() + run.start; }
    void Clear() {
        buffer.clear();
        runs.clear();
    }
};

// Alignment word: bits 0-7 horizontal, bits 8 and up vertical.
enum TextRunAlign : int32_t {
    TEXT_RUN_LEFT = 0,
    TEXT_RUN_CENTRE = 1,
    TEXT_RUN_RIGHT = 2,
    TEXT_RUN_JUSTIFY = 3,
    TEXT_RUN_TOP = 0,
    TEXT_RUN_MIDDLE = 1 << 8,
    TEXT_RUN_BOTTOM = 2 << 8,
};

struct TextRunLayout {
    int32_t width = -1;   // wrap and alignment width; -1 when the text has no frame
    int32_t height = -1;  // frame height for the vertical alignment
    int32_t alignment = 0;
    bool wrap = false;
    float characterSpacing = 0;
    float lineSpacing = 0;
    float paragraphSpacing = 0;
};

// Lays UTF-8 text out with the font into the list (its old runs are dropped). A null text leaves
// the list as it was. outWidth gets the widest run, outHeight the block's height (either may be
// null).
void TextLineList_LayoutRuns(const char* text, CFontQN& font, const TextRunLayout& layout, TextRunList* list,
                             float* outWidth, float* outHeight);
// Draws every non-empty run at (x + run x, y + run y) with the draw colour and alpha.
void Draw_TextRuns(float x, float y, CFontQN& font, const TextRunList& list, float characterSpacing);
