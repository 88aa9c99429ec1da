// Fonts: the font table and the CFontQN record.
//
// A font is a table of glyphs sorted by character code (cell in the font's image, size, advance,
// offset, kerning pairs) and the image they live on. Fonts come from the data file's FONT chunk
// (glyphs pre-rendered on a texture page), from font_add (a TrueType file rasterised through
// FreeType into a glyph cache on first use), from a sprite (one frame per character), and from the
// runner's own built-in fonts. The table is indexed by asset number; an empty slot holds null.
//
// Data-file glyphs are copied out of the file through the checked reader when the chunk is read,
// so no later lookup depends on the file's alignment or bounds. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct DataImage;
struct TexturePageEntry;
typedef struct FT_FaceRec_* FT_Face;

struct FontKerning {
    int16_t other;   // the preceding character
    int16_t amount;  // pixels (times the x scale) moved before this glyph is drawn
};

struct FontGlyph {
    uint16_t code = 0;
    int16_t x = 0, y = 0;  // cell in the font's image; -1, -1 for a TrueType glyph not in the cache
    int16_t w = 0, h = 0;  // cell size (sprite fonts: w is the frame index)
    int16_t shift = 0;     // advance
    int16_t offset = 0;    // added to the pen x when drawn
    int16_t inkTop = 0;    // the clear rows of the cell above the glyph's ink; -1: not known clear
    int16_t inkBottom = -1;  // sheet fonts: the cell row below the glyph's last ink row, once read
    std::vector<FontKerning> kerning;  // sorted by the other character
};

// The glyph cache of a TrueType font: slots in a list, most recently used first.
struct GlyphCacheSlot {
    int32_t next = -1, previous = -1;
    int32_t glyph = -1;  // index into the font's glyphs, -1 when empty
    int32_t x = 0, y = 0;
    uint64_t lastUsedFrame = ~uint64_t{0};
};
struct GlyphCache {
    std::vector<GlyphCacheSlot> slots;
    int32_t head = -1, tail = -1;
    int32_t texture = -1;
    int32_t cellWidth = 0, cellHeight = 0;
    int32_t width = 0, height = 0;
    int32_t gapX = 2, gapY = 2;
};

class CFontQN {
public:
    CFontQN();
    ~CFontQN();
    CFontQN(const CFontQN&) = delete;
    CFontQN& operator=(const CFontQN&) = delete;

    void Clear();
    void ReleaseTexture();
    // Reads a FONT entry at `entry` (image offset); false with the reader's fault recorded.
    bool LoadFromChunk(const DataImage& image, uint64_t entry, int32_t bytecodeVersion);
    // From a TrueType file's bytes already read (the file name is the font's name).
    void ConstructTrueTypeFromBytes(const char* name, std::vector<uint8_t> bytes, float size, bool bold, bool italic,
                                    int32_t first, int32_t last);
    void ConstructTrueType(const char* fileName, float size, bool bold, bool italic, int32_t first, int32_t last);
    void ConstructFromSprite(int32_t sprite, const char* characterMap, bool proportional, int32_t separation);
    // The built-in fonts: a packed table of 4 bytes per glyph (x, y, w, h) on a 256 x 128 page.
    void ConstructDebug(const uint8_t* packed, int32_t first, int32_t last, int32_t texture);
    // A font from a descriptor: an image and full glyph records.
    struct Descriptor {
        const char* faceName;
        float size;
        bool bold, italic;
        uint32_t firstWord;  // first character, charset and antialias + 1 as in a FONT entry
        int32_t last;
        float xScale, yScale;
        const uint8_t* image;
        uint32_t imageSize;
        const int16_t* glyphs;  // 7 values per glyph: code, x, y, w, h, shift, offset
        int32_t glyphCount;
    };
    void ConstructFromDescriptor(const Descriptor& descriptor);

    // ---- glyphs ----
    // The glyph of a code point (U+25AF in its place when missing), caching a TrueType glyph; null
    // when neither is there.
    const FontGlyph* GetGlyph(uint32_t code);
    // The glyph without caching or the U+25AF fallback.
    const FontGlyph* FindGlyph(uint32_t code) const;
    static const FontKerning* FindKerning(uint32_t preceding, const FontGlyph& glyph);
    int32_t GetCharWidth(uint32_t code);

    // ---- lines of code points, zero-terminated ----
    void DrawText(float x, float y, const uint32_t* codes, uint32_t colour, float alpha);
    // One laid-out run of sequence text: as DrawText, lowered by the line box below the ascender,
    // with letter spacing after every code point and word spacing after every space (pixels).
    void DrawTextRun(float x, float y, const uint32_t* codes, uint32_t colour, float alpha, float letterSpacing,
                     float wordSpacing);
    void DrawTextColour(float x, float y, const uint32_t* codes, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                        float alpha);
    void DrawTextTransformed(float x, float y, const uint32_t* codes, float xScale, float yScale, float angle,
                             uint32_t colour, float alpha);
    void DrawTextTransformedColour(float x, float y, const uint32_t* codes, float xScale, float yScale, float angle,
                                   uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
    int32_t GetTextWidth(const uint32_t* codes, float spacing);
    float GetTextWidthN(const uint32_t* codes, int32_t count, float spacing);
    int32_t GetTextHeight(const uint32_t* codes) const;

    // The texture page the glyphs are drawn from (item page or cache), -1 when none.
    int32_t TexturePage() const;
    bool IsTrueType() const { return m_face != nullptr; }
    const GlyphCache& Cache() const { return m_cache; }

    std::string name;
    const TexturePageEntry* textureItem = nullptr;
    std::unique_ptr<uint8_t[]> ownedItem;  // the built-in fonts' 22-byte item
    std::vector<FontGlyph> glyphs;
    std::vector<uint8_t> fontFile;
    float size = 12;
    int32_t ascenderOffset = 0, ascender = 0;
    int32_t charset = 0, antialias = 0;
    int32_t first = 32, last = 128;
    int32_t sprite = -1;
    int32_t textureWidth = 0, textureHeight = 0;
    int32_t lineHeight = 0;
    int32_t texture = -1;
    float xScale = 1, yScale = 1;
    float texelOffset = 0.5f;
    bool bold = false, italic = false;
    bool valid = true;
    // A sheet font's ink rows (inkTop, inkBottom) are read from its page on first use.
    enum class SheetInk : uint8_t { Unread, Read, Unreadable };
    SheetInk sheetInk = SheetInk::Unread;

private:
    bool OpenFreeTypeFace(float size);
    void InitCache(int32_t side);
    void CacheGlyph(int32_t glyphIndex);
    void TouchSlot(int32_t slot);

    FT_Face m_face = nullptr;
    GlyphCache m_cache;
    std::vector<int32_t> m_cacheSlots;  // per glyph: its slot, -1 when not cached
    // Where each low code point's glyph was last found, -1 when not yet: texts look up every
    // character every frame. An entry is checked on use, so a changed glyph table costs a search.
    static constexpr uint32_t LOW_GLYPHS = 256;
    mutable std::array<int32_t, LOW_GLYPHS> m_lowGlyph = FilledWithNone();
    static constexpr std::array<int32_t, LOW_GLYPHS> FilledWithNone() {
        std::array<int32_t, LOW_GLYPHS> none{};
        none.fill(-1);
        return none;
    }
};

// ---- the table ----
void Font_Init();
void Font_FreeAll();
// Reads the FONT chunk; false with the reader's fault recorded (the table is then left empty).
bool Font_Load(const DataImage& image, uint64_t data, uint32_t length, int32_t bytecodeVersion);
CFontQN* Font_Get(int32_t index);
bool Font_Exists(int32_t index);
const char* Font_GetName(int32_t index);
int32_t Font_FindByName(const char* name);
// Number of slots, empty ones included.
int32_t Font_SlotCount();
// Number of slots that hold a font (the resource report counts these).
int32_t Font_Count();
bool Font_Delete(int32_t index);
int32_t Font_AddTrueType(const char* fileName, float size, bool bold, bool italic, int32_t first, int32_t last);
int32_t Font_AddSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation);
int32_t Font_AddSpriteExt(int32_t sprite, const char* characterMap, bool proportional, int32_t separation);
// Puts a valid font into slot `index` (deleting the old one, keeping the name); false otherwise.
bool Font_Replace(int32_t index, std::unique_ptr<CFontQN> font);

// font_add_enable_aa (off at start) and font_texture_page_size (1024 at start; a glyph cache is
// never larger than FONT_MAX_CACHE_SIDE a side). Both start again at each data-file load.
constexpr int32_t FONT_MAX_CACHE_SIDE = 4096;
void Font_SetAddAntialias(bool on);
bool Font_GetAddAntialias();
void Font_SetTexturePageSize(int32_t size);
int32_t Font_GetTexturePageSize();
// TrueType glyphs draw only their ink, and data-file glyphs in one colour only their ink rows,
// where that gives the same pixels (on at start); off, every glyph draws its whole cell, which
// tests compare with.
void Font_SetInkQuads(bool on);
bool Font_InkQuads();

// The largest UTF-8 text the text code decodes; longer text is cut there.
constexpr size_t FONT_MAX_TEXT_BYTES = size_t(1) << 24;
// Decodes UTF-8 into code points plus a terminating 0. An invalid sequence gives U+FFFD for its
// first byte and decoding goes on with the next; a 0 byte ends the text.
void Font_DecodeUtf8(const char* text, std::vector<uint32_t>* codes);
// Appends the UTF-8 form of a code point.
void Font_AppendUtf8(uint32_t code, std::string* out);
