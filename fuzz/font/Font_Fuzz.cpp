// TrueType files from outside (font_add): opened through FreeType at a size, every glyph of the
// character map measured, the text measured and glyphs rasterised into the glyph cache until it
// cycles. The seeds are fonts this file draws itself: a few box and triangle glyphs with a
// character map, metrics and kerning pairs.
#include <algorithm>
#include <array>
#include <map>

#include "fuzz/support/Fuzz_Support.h"
#include "runner/graphics/state/Draw_State.h"
#include "runner/sprites/Font_Main.h"

// Builds small TrueType files in memory as seeds and loads each input's bytes as a font. MakeFont
// collects tables by tag, taking outlines from GlyphData and the code lookup from CharacterMap,
// then writes a directory and the padded tables into one byte vector. A glyph's position in the
// Glyphs list is its id in the offsets, metrics, character map and kerning pairs, so reordering
// the list changes what the pairs mean. The display, drawing and font state are started once,
// while each run constructs its own font.
void FuzzTarget_SetUp() {
    Fuzz_StartRecordingDisplay();
    Draw_Init();
    Font_Init();
    Font_SetTexturePageSize(128);
}

namespace {

// Big-endian bytes, as every TrueType table is.
struct Bytes {
    std::vector<uint8_t> b;
    void U8(uint32_t v) { b.push_back(uint8_t(v)); }
    // U8 keeps the low byte, so no masks are needed: 0x0416 becomes 04, then 16.
    void U16(uint32_t v) { U8(v >> 8), U8(v); }
    void U32(uint32_t v) { U16(v >> 16), U16(v); }
    // Zeros up to a multiple of four: 6 bytes gain two, 8 gain none.
    void Pad() {
        while (b.size() % 4 != 0) U8(0);
    }
};

struct Glyph {
    uint16_t code;  // 0: none
    std::vector<std::pair<int16_t, int16_t>> points;  // one closed contour, all on the curve
    uint16_t advance;
};

// A glyph without points returns no bytes, so its start and end offsets are equal, which is how
// TrueType marks a glyph with no outline.
Bytes GlyphData(const Glyph& g) {
    Bytes d;
    if (g.points.empty()) return d;
    // Starting from the opposite extremes lets the first point replace all four.
    int16_t xMin = 32767, yMin = 32767, xMax = -32768, yMax = -32768;
    for (auto [x, y] : g.points) {
        xMin = std::min(xMin, x), xMax = std::max(xMax, x);
        yMin = std::min(yMin, y), yMax = std::max(yMax, y);
    }
    d.U16(1);
    d.U16(uint16_t(xMin)), d.U16(uint16_t(yMin)), d.U16(uint16_t(xMax)), d.U16(uint16_t(yMax));
    // The index of the contour's last point, not a count: four points give 3.
    d.U16(uint16_t(g.points.size() - 1));
    d.U16(0);  // no instructions
    // Only the on-curve bit is set, so each coordinate follows as a full 16-bit difference from
    // the previous one.
    for (size_t i = 0; i < g.points.size(); ++i) d.U8(0x01);
    int16_t last = 0;
    for (auto [x, y] : g.points) d.U16(uint16_t(x - last)), last = x;
    // Without this reset the first y would be taken relative to the last x. For 'A' the y values
    // 0, 700, 700, 0 are stored as 0, 700, 0, -700.
    last = 0;
    for (auto [x, y] : g.points) d.U16(uint16_t(y - last)), last = y;
    while (d.b.size() % 2 != 0) d.U8(0);
    return d;
}

// A format 4 character map of the glyphs' codes, one segment per code.
Bytes CharacterMap(const std::vector<Glyph>& glyphs) {
    std::vector<std::pair<uint16_t, uint16_t>> segments;  // code, glyph
    for (size_t i = 0; i < glyphs.size(); ++i)
        if (glyphs[i].code != 0) segments.push_back({glyphs[i].code, uint16_t(i)});
    // Format 4 requires segments in rising order of code, ending with one for 0xFFFF.
    std::sort(segments.begin(), segments.end());
    segments.push_back({0xFFFF, 0});
    const uint16_t count = uint16_t(segments.size());
    Bytes m;
    m.U16(0), m.U16(1);
    m.U16(3), m.U16(1), m.U32(12);
    // 16 fixed bytes and four 2-byte arrays: the five coded glyphs and the closing segment make 6
    // segments and 64 bytes.
    m.U16(4), m.U16(16 + 8u * count), m.U16(0);
    uint16_t power = 1, log = 0;
    while (power * 2 <= count) power *= 2, ++log;
    // Search hints from the largest power of two within the count: 6 segments give 12, 8, 2 and 4.
    m.U16(2u * count), m.U16(2u * power), m.U16(log), m.U16(2u * count - 2u * power);
    for (auto [code, glyph] : segments) m.U16(code);
    m.U16(0);
    for (auto [code, glyph] : segments) m.U16(code);
    // The reader adds this to the code modulo 65536. 'A' is 65 and glyph 1, so 0xFFC0 is stored;
    // the closing 0xFFFF plus 1 wraps to glyph 0.
    for (auto [code, glyph] : segments) m.U16(code == 0xFFFF ? 1 : uint16_t(glyph - code));
    for (size_t i = 0; i < segments.size(); ++i) m.U16(0);
    return m;
}

std::vector<uint8_t> MakeFont(const std::vector<Glyph>& glyphs, bool longOffsets,
                              const std::vector<std::array<int16_t, 3>>& kerning) {
    // Iterates in tag order, which the table directory needs, and references into it stay valid as
    // more tables are added.
    std::map<std::string, Bytes> tables;
    Bytes& glyf = tables["glyf"];
    Bytes& loca = tables["loca"];
    for (const Glyph& g : glyphs) {
        // The short form stores half the offset, so it relies on GlyphData returning an even
        // length: 'B' starts at byte 34 and is stored as 17.
        longOffsets ? loca.U32(uint32_t(glyf.b.size())) : loca.U16(uint32_t(glyf.b.size() / 2));
        const Bytes data = GlyphData(g);
        glyf.b.insert(glyf.b.end(), data.b.begin(), data.b.end());
    }
    // One entry beyond the glyphs marks where the last outline ends.
    longOffsets ? loca.U32(uint32_t(glyf.b.size())) : loca.U16(uint32_t(glyf.b.size() / 2));
    const uint16_t count = uint16_t(glyphs.size());
    Bytes& head = tables["head"];
    head.U32(0x00010000), head.U32(0x00010000), head.U32(0), head.U32(0x5F0F3CF5);
    head.U16(0x000B), head.U16(1000);
    for (int i = 0; i < 4; ++i) head.U32(0);  // created, modified
    head.U16(0), head.U16(uint16_t(-200)), head.U16(1000), head.U16(800);
    // The offset format declared here has to agree with the width used for loca above.
    head.U16(0), head.U16(8), head.U16(2), head.U16(longOffsets ? 1 : 0), head.U16(0);
    Bytes& hhea = tables["hhea"];
    hhea.U32(0x00010000), hhea.U16(800), hhea.U16(uint16_t(-200)), hhea.U16(90), hhea.U16(1000);
    hhea.U16(0), hhea.U16(0), hhea.U16(1000), hhea.U16(1), hhea.U16(0), hhea.U16(0);
    for (int i = 0; i < 4; ++i) hhea.U16(0);
    // Declares one full metric for each glyph, matching the pairs written to hmtx.
    hhea.U16(0), hhea.U16(count);
    Bytes& hmtx = tables["hmtx"];
    for (const Glyph& g : glyphs) hmtx.U16(g.advance), hmtx.U16(0);
    Bytes& maxp = tables["maxp"];
    maxp.U32(0x00010000), maxp.U16(count), maxp.U16(16), maxp.U16(1), maxp.U16(0), maxp.U16(0), maxp.U16(2);
    for (int i = 0; i < 8; ++i) maxp.U16(0);
    tables["cmap"] = CharacterMap(glyphs);
    Bytes& name = tables["name"];
    name.U16(0), name.U16(1), name.U16(18);
    name.U16(3), name.U16(1), name.U16(0x409), name.U16(1), name.U16(4), name.U16(0);
    name.U16('F'), name.U16('z');
    Bytes& post = tables["post"];
    post.U32(0x00030000);
    for (int i = 0; i < 7; ++i) post.U32(0);
    if (!kerning.empty()) {
        Bytes& kern = tables["kern"];
        kern.U16(0), kern.U16(1);
        kern.U16(0), kern.U16(14 + 6 * uint32_t(kerning.size())), kern.U16(1);
        kern.U16(uint32_t(kerning.size())), kern.U16(6), kern.U16(0), kern.U16(6 * uint32_t(kerning.size()) - 6);
        for (const auto& k : kerning) kern.U16(uint16_t(k[0])), kern.U16(uint16_t(k[1])), kern.U16(uint16_t(k[2]));
    }
    Bytes file;
    const uint16_t tableCount = uint16_t(tables.size());
    uint16_t power = 1, log = 0;
    while (power * 2 <= tableCount) power *= 2, ++log;
    file.U32(0x00010000), file.U16(tableCount), file.U16(16u * power), file.U16(log), file.U16(16u * (tableCount - power));
    // Data begins after 12 header bytes and 16 for each table: 10 tables give 172.
    uint32_t offset = 12 + 16u * tableCount;
    for (auto& [tag, table] : tables) {
        uint32_t sum = 0;
        // Padding a copy keeps the true length for the directory, while the sum and the next
        // offset use the padded one.
        Bytes padded = table;
        padded.Pad();
        for (size_t i = 0; i < padded.b.size(); i += 4)
            sum += uint32_t(padded.b[i]) << 24 | uint32_t(padded.b[i + 1]) << 16 | uint32_t(padded.b[i + 2]) << 8 | padded.b[i + 3];
        for (char c : tag) file.U8(uint8_t(c));
        file.U32(sum), file.U32(offset), file.U32(uint32_t(table.b.size()));
        offset += uint32_t(padded.b.size());
    }
    // Same order and padding as the first pass, or the offsets already written would point
    // elsewhere.
    for (auto& [tag, table] : tables) {
        file.b.insert(file.b.end(), table.b.begin(), table.b.end());
        file.Pad();
    }
    return file.b;
}

std::vector<Glyph> Glyphs() {
    return {
        {0, {}, 500},
        {'A', {{50, 0}, {50, 700}, {450, 700}, {450, 0}}, 500},
        {'B', {{0, 0}, {300, 750}, {600, 0}}, 620},
        {' ', {}, 250},
        {0xE9, {{100, -150}, {100, 500}, {400, 500}}, 480},
        {0x416, {{0, 0}, {0, 900}, {900, 900}, {900, 0}, {450, 450}}, 950},
    };
}

}  // namespace

void FuzzTarget_Seeds(FuzzSeeds& seeds) {
    // Pairs name glyph positions, not characters: 1 then 2 is 'A' followed by 'B', drawn 80 units
    // closer.
    seeds.Add("boxes.ttf", MakeFont(Glyphs(), false, {{1, 2, -80}, {2, 1, 40}}));
    seeds.Add("boxes-long-offsets.ttf", MakeFont(Glyphs(), true, {}));
}

void FuzzTarget_Run(const uint8_t* data, size_t size) {
    CFontQN font;
    font.ConstructTrueTypeFromBytes("fuzz.ttf", std::vector<uint8_t>(data, data + size), 11, false, false, 32, 255);
    if (!font.valid) return;
    // Zero ends the text. 'W', 0x25AF and 0x4E2D have no glyph in the seeds, so missing characters
    // are measured too.
    static const uint32_t TEXT[] = {'A', 'B', ' ', 0xE9, 0x416, 'W', 0x25AF, 0x4E2D, 'A', 0};
    font.GetTextWidth(TEXT, 1);
    font.GetTextHeight(TEXT);
    // Steps of 7 ask for 183 codes, from 0 to 1274.
    for (uint32_t code = 0; code < 0x500; code += 7) font.GetGlyph(code);
}
