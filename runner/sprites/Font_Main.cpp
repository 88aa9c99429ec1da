/*
 * Builds fonts from four sources (game data records, TrueType files, sprite frames and ready-made
 * glyph sheets) and keeps them in one table addressed by index. Each construction path starts with
 * Clear, then fills the glyph list in ascending code order and sets the line height. The add
 * functions build a font first and hand it to Append, which refuses it if construction left valid
 * false. TrueType fonts read the shared antialias and page size settings while being built, so
 * those must be set beforehand. The UTF-8 helpers at the end turn character maps into codes and
 * back.
 */
#include "runner/sprites/Font_Main.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runner/gamedata/GameData_Image.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/library/files/File_Area.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/sprites/Font_SystemFiles.h"
#include "runner/sprites/Sprite_Frames.h"
#include "runner/sprites/Sprite_Main.h"

namespace {

// fonts and names run in parallel: names[i] belongs to fonts[i], so both must grow and shrink
// together. A null font is an empty slot whose index stays reserved. capacity is kept by hand
// because Append grows it in fixed steps.
struct FontTable {
    std::vector<std::unique_ptr<CFontQN>> fonts;
    std::vector<std::string> names;
    size_t capacity = 0;
};
// The local static is built on first use, so the table does not depend on the order in which other
// globals are initialised.
FontTable& Fonts() {
    static FontTable table;
    return table;
}

FT_Library g_freeType = nullptr;
bool g_addAntialias = false;
int32_t g_texturePageSize = 1024;
bool g_inkQuads = true;  // glyph quads shrink to their ink where the state allows

// The library is opened on first need and then shared by all faces. After a failure the handle is
// null again, so the next call tries once more.
FT_Library FreeType() {
    if (g_freeType == nullptr) {
        const FT_Error error = FT_Init_FreeType(&g_freeType);
        if (error != 0) {
            MainConsole->Printf("Error while initialising FreeType %d\n", error);
            g_freeType = nullptr;
        }
    }
    return g_freeType;
}

// 26.6 fixed point rounded up to whole pixels.
int32_t Ceil26(FT_Pos v) { return int32_t((v + 63) >> 6); }
// Glyph fields are 16 bits wide, so larger values saturate instead of wrapping: 40000 becomes
// 32767, where a plain cast would give a negative number.
int16_t Clamp16(int64_t v) { return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

// The stable sort leaves glyphs with the same code in the order they were added.
void SortGlyphs(std::vector<FontGlyph>& glyphs) {
    std::stable_sort(glyphs.begin(), glyphs.end(), [](const FontGlyph& a, const FontGlyph& b) { return a.code < b.code; });
}
// Starts from 0, so an empty list, or one with only negative heights, gives 0.
int32_t TallestGlyph(const std::vector<FontGlyph>& glyphs) {
    int32_t h = 0;
    for (const FontGlyph& g : glyphs) h = std::max<int32_t>(h, g.h);
    return h;
}

// One glyph record of the FONT chunk: eight int16 values and the pairs that follow.
bool ReadGlyph(ImageReader& r, uint64_t at, FontGlyph* g) {
    // The fixed part is checked as 16 single bytes before any field is read.
    if (!r.Fits(at, 16, 1)) return false;
    g->code = r.U16(at);
    g->x = int16_t(r.U16(at + 2));
    g->y = int16_t(r.U16(at + 4));
    g->w = int16_t(r.U16(at + 6));
    g->h = int16_t(r.U16(at + 8));
    g->shift = int16_t(r.U16(at + 10));
    g->offset = int16_t(r.U16(at + 12));
    const int16_t pairs = int16_t(r.U16(at + 14));
    // The pair count is checked for sign and against the image before it sizes the kerning list.
    // Failing at offset 14 points the error at the count itself.
    if (pairs < 0 || !r.Fits(at + 16, uint64_t(pairs), 4)) {
        r.Fail(at + 14);
        return false;
    }
    g->kerning.resize(size_t(pairs));
    for (int16_t k = 0; k < pairs; ++k)
        g->kerning[size_t(k)] = {int16_t(r.U16(at + 16 + 4ull * uint64_t(k))), int16_t(r.U16(at + 18 + 4ull * uint64_t(k)))};
    // Codes are stored signed but compared unsigned, so 0x9000 sorts after 0x0041 rather than
    // before it as a negative number would.
    std::stable_sort(g->kerning.begin(), g->kerning.end(),
                     [](const FontKerning& a, const FontKerning& b) { return uint16_t(a.other) < uint16_t(b.other); });
    return !r.Failed();
}

// The font file: the save area first, then the bundle, then the system fonts.
bool ReadFontFile(const char* name, std::vector<uint8_t>* bytes) {
    int32_t size = 0;
    uint8_t* block = nullptr;
    // A save file that exists but cannot be read leaves block null, so the bundle still gets its
    // turn.
    if (LoadSave_SaveFileExists(name)) block = LoadSave_ReadSaveFile(name, &size);
    if (block == nullptr && LoadSave_BundleFileExists(name)) block = LoadSave_ReadBundleFile(name, &size);
    if (block != nullptr) {
        // The bytes are copied because the loaded block has to go back through QN_FREE. A negative
        // size counts as empty.
        bytes->assign(block, block + std::max(size, 0));
        QN_FREE(block);
        return true;
    }
    return SystemFont_Exists(name) && SystemFont_Load(name, bytes);
}

// Takes ownership of the font and returns its new index, or -1 if it is not valid, in which case
// the font is destroyed here. New fonts go at the end, so slots emptied by Font_Delete are not
// reused. Room grows by five when full: with 5 fonts in 5 places, capacity becomes 10 and the new
// font gets index 5 and the name __newfont5.
int32_t Append(std::unique_ptr<CFontQN> font) {
    FontTable& t = Fonts();
    if (t.fonts.size() == t.capacity) t.capacity += 5;
    t.fonts.reserve(t.capacity);
    t.names.reserve(t.capacity);
    if (!font->valid) return -1;
    const int32_t index = int32_t(t.fonts.size());
    t.fonts.push_back(std::move(font));
    char name[256];
    std::snprintf(name, sizeof name, "__newfont%d", index);
    t.names.emplace_back(name);
    return index;
}

}  // namespace

// ---- the record ----

CFontQN::CFontQN() = default;

CFontQN::~CFontQN() { Clear(); }

// Returns the record to an empty state and gives up the face, the texture and the owned page
// entry. The construction methods call it first, so a record can be built again without leaking.
// It also sets valid to true, which is why a method that fails must set valid to false after this
// call.
void CFontQN::Clear() {
    name.clear();
    fontFile.clear();
    fontFile.shrink_to_fit();
    size = 12;
    xScale = yScale = 1;
    ascenderOffset = ascender = 0;
    first = 32;
    last = 128;
    valid = true;
    sheetInk = SheetInk::Unread;
    sprite = -1;
    if (m_face != nullptr) {
        FT_Done_Face(m_face);
        m_face = nullptr;
    }
    glyphs.clear();
    m_cacheSlots.clear();
    m_cache = GlyphCache{};
    if (texture >= 0) Texture_Free(texture);
    texture = -1;
    textureItem = nullptr;
    ownedItem.reset();
    lineHeight = 0;
}

// Resetting texture to -1 matters as much as the free: the destructor runs Clear, which would
// otherwise free the same texture again.
void CFontQN::ReleaseTexture() {
    if (texture >= 0) Texture_Free(texture);
    texture = -1;
}

// A page entry takes precedence over the font's own texture, and its page number is decoded from
// the entry bytes on each call.
int32_t CFontQN::TexturePage() const {
    if (textureItem != nullptr) return TexturePageEntry_Read(reinterpret_cast<const uint8_t*>(textureItem)).page;
    return texture;
}

// Reads one font record whose start is e. On false the record may be half filled, so the caller
// should discard it, as Font_Load does.
bool CFontQN::LoadFromChunk(const DataImage& image, uint64_t e, int32_t bytecodeVersion) {
    Clear();
    ImageReader r(image, "FONT");
    const bool modern = bytecodeVersion >= 17;
    const char* face = r.Text(r.U32(e + 4));
    // Newer data stores the size as a float whose sign is dropped, so -24 loads as 24. Older data
    // stores a plain integer.
    size = modern ? std::fabs(r.F32(e + 8)) : float(r.I32(e + 8));
    bold = r.I32(e + 12) != 0;
    italic = r.I32(e + 16) != 0;
    // One word packs three values: the low 16 bits are the first character, the next byte the
    // charset and the top byte the antialias level plus one. 0x04010020 gives first 32, charset 1
    // and antialias 3. A zero in either of the upper bytes leaves that member as it was.
    const uint32_t word = r.U32(e + 20);
    first = int32_t(word & 0xFFFF);
    if ((word >> 16 & 0xFF) != 0) charset = int32_t(word >> 16 & 0xFF);
    if ((word >> 24) != 0) antialias = int32_t(word >> 24) - 1;
    last = r.I32(e + 24);
    const uint32_t item = r.U32(e + 28);
    xScale = r.F32(e + 32);
    yScale = r.F32(e + 36);
    // Newer records have two more fields ahead of the glyph count, which moves the count from
    // offset 40 to 48.
    uint64_t countAt = e + 40;
    if (modern) {
        ascenderOffset = r.I32(e + 40);
        ascender = r.I32(e + 44);
        countAt = e + 48;
    }
    const uint32_t count = r.U32(countAt);
    // The count must fit the image as a table of 4-byte offsets before it is used to size the
    // glyph list.
    if (r.Failed() || !r.Fits(countAt + 4, count, 4)) return false;
    if (item != 0) {
        const uint8_t* bytes = r.Bytes(item, PAGE_ENTRY_BYTES);
        if (bytes == nullptr) return false;
        // The font keeps this pointer without owning the bytes, unlike ownedItem, so they must
        // stay in place for as long as textureItem is used.
        textureItem = reinterpret_cast<const TexturePageEntry*>(bytes);
        const TexturePageEntry entry = TexturePageEntry_Read(bytes);
        textureWidth = entry.sourceWidth;
        textureHeight = entry.sourceHeight;
    }
    glyphs.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        if (!ReadGlyph(r, r.U32(countAt + 4 + 4ull * i), &glyphs[i])) return false;
    SortGlyphs(glyphs);
    lineHeight = TallestGlyph(glyphs);
    name = face != nullptr ? face : "";
    return !r.Failed();
}

void CFontQN::ConstructTrueType(const char* fileName, float pointSize, bool isBold, bool isItalic, int32_t firstChar,
                                int32_t lastChar) {
    std::vector<uint8_t> bytes;
    if (fileName == nullptr || !ReadFontFile(fileName, &bytes)) {
        // This path never reaches ConstructTrueTypeFromBytes, so it clears the record itself.
        // valid is set afterwards because Clear turns it on.
        Clear();
        MainConsole->Printf("FreeType :: unable to find font file %s\n", fileName != nullptr ? fileName : "");
        valid = false;
        return;
    }
    ConstructTrueTypeFromBytes(fileName, std::move(bytes), pointSize, isBold, isItalic, firstChar, lastChar);
}

void CFontQN::ConstructTrueTypeFromBytes(const char* fileName, std::vector<uint8_t> bytes, float pointSize,
                                         bool isBold, bool isItalic, int32_t firstChar, int32_t lastChar) {
    Clear();
    name = fileName != nullptr ? fileName : "";
    size = pointSize;
    bold = isBold;
    italic = isItalic;
    // The range is held within 0 to 255. It does not limit which glyphs are listed, only which
    // ones get kerning pairs.
    first = std::max(firstChar, 0);
    last = std::min(lastChar, 255);
    charset = 0;
    antialias = g_addAntialias ? 3 : 0;
    // The bytes must be in fontFile before OpenFreeTypeFace runs, since the face is opened from
    // that member.
    fontFile = std::move(bytes);
    valid = OpenFreeTypeFace(pointSize);
}

// Opens the face, lists its glyphs with their metrics and prepares the cache texture. No glyph is
// drawn or placed here. A failure after the face has opened leaves m_face set, and Clear closes it
// later.
bool CFontQN::OpenFreeTypeFace(float pointSize) {
    FT_Library library = FreeType();
    if (library == nullptr) return false;
    FT_Error error = FT_New_Memory_Face(library, fontFile.data(), FT_Long(fontFile.size()), 0, &m_face);
    if (error != 0) {
        m_face = nullptr;
        MainConsole->Printf("FreeType :: error = %08x(%d) :: Unable to open font file %s\n", unsigned(error), error,
                            name.c_str());
        return false;
    }
    // A size FreeType cannot hold in 26.6 (or no size at all) is refused as the face refuses it.
    const double scaled = double(pointSize) * 64.0;
    // FreeType takes the size in 64ths of a point. At 96 dpi, 12 points become 768 units and 16
    // pixels, since 12 * 96 / 72 = 16. The width of 0 means the same as the height.
    error = std::isfinite(scaled) && scaled >= 1 && scaled < 1e7
                ? FT_Set_Char_Size(m_face, 0, FT_F26Dot6(scaled), 96, 96)
                : FT_Err_Invalid_Pixel_Size;
    if (error != 0) {
        MainConsole->Printf("FreeType :: error = %08x(%d) :: Unable to set font pixel size\n", unsigned(error), error);
        return false;
    }
    error = FT_Select_Charmap(m_face, FT_ENCODING_UNICODE);
    if (error != 0) {
        MainConsole->Printf("FreeType :: error = %08x(%d) :: Unable to select unicode font character map\n",
                            unsigned(error), error);
        return false;
    }
    // The space first, then every character of the map below 65536.
    FontGlyph space;
    space.code = 32;
    // If the face has no usable space, the entry is still listed with its default shift, so code
    // 32 is present either way.
    if (FT_Load_Char(m_face, 32, FT_LOAD_DEFAULT) == 0) space.shift = Clamp16(Ceil26(m_face->glyph->advance.x));
    glyphs.push_back(space);
    FT_UInt index = 0;
    int32_t mapCharacters = 0;
    int32_t maxAdvance = 0;
    for (FT_ULong code = FT_Get_First_Char(m_face, &index); index != 0; code = FT_Get_Next_Char(m_face, code, &index)) {
        // Codes are held in 16 bits, and the map is walked in ascending order, so the first larger
        // code ends the work.
        if (code >= 65536) break;
        ++mapCharacters;
        // The space was added above, and a second entry would duplicate it. It still counts
        // towards mapCharacters.
        if (code == 32) continue;
        FontGlyph g;
        g.code = uint16_t(code);
        g.x = g.y = -1;
        if (FT_Load_Glyph(m_face, index, FT_LOAD_DEFAULT) == 0) {
            const FT_Glyph_Metrics& m = m_face->glyph->metrics;
            g.w = Clamp16(Ceil26(m.width));
            // The height runs from the ascender line down to the bottom of the ink, not just over
            // the ink. With an ascender of 15 pixels, a glyph 14 high that rises 10 above the
            // baseline gets 15 + 14 - 10 = 19.
            g.h = Clamp16(Ceil26(m_face->size->metrics.ascender + m.height - m.horiBearingY));
            g.shift = Clamp16(Ceil26(m.horiAdvance));
            g.offset = Clamp16(Ceil26(m.horiBearingX));
            maxAdvance = std::max<int32_t>(maxAdvance, g.shift);
        }
        glyphs.push_back(std::move(g));
    }
    SortGlyphs(glyphs);
    // Pairs are stored on the right-hand glyph, with other naming the glyph to its left. Keeping
    // both to first..last bounds the lookups to 256 by 256, however large the face is. As the
    // glyphs are already sorted, each pair list comes out in ascending order too.
    if (FT_HAS_KERNING(m_face)) {
        for (FontGlyph& g : glyphs) {
            if (g.code < first || g.code > last) continue;
            const FT_UInt right = FT_Get_Char_Index(m_face, g.code);
            for (const FontGlyph& other : glyphs) {
                if (other.code < first || other.code > last) continue;
                FT_Vector k;
                if (FT_Get_Kerning(m_face, FT_Get_Char_Index(m_face, other.code), right, FT_KERNING_DEFAULT, &k) == 0 &&
                    k.x != 0)
                    g.kerning.push_back({int16_t(other.code), Clamp16(Ceil26(k.x))});
            }
        }
    }
    lineHeight = Ceil26(m_face->size->metrics.height);
    // The cache holds about four times the face's characters at most. A page size past what a
    // texture can be is taken as the largest: the game's number must not size an allocation.
    int32_t side = std::clamp(g_texturePageSize, 16, FONT_MAX_CACHE_SIDE);
    // A cell is the widest advance by the line height, each with 4 extra pixels. The side is
    // halved while more than four cells per character would fit. With 199 characters and 32 by 32
    // cells the limit is 800: side 1024 holds 1024 cells, so it drops to 512, which holds 256.
    const int64_t cell = int64_t(std::max(Ceil26(m_face->size->metrics.max_advance), maxAdvance) + 4) * (lineHeight + 4);
    while (side > 16 && int64_t(side) * side / std::max<int64_t>(cell, 1) > 4 * int64_t(mapCharacters + 1)) side /= 2;
    InitCache(side);
    // One slot per glyph, matched by position, so the glyph list must already be in its final
    // order.
    m_cacheSlots.assign(glyphs.size(), -1);
    texelOffset = 0;
    // Clear left texture at -1, so a value of 0 or more shows that the cache texture was made.
    return texture >= 0;
}

// Maps the characters of the map to the sprite's frames in order. A sprite without usable frames
// makes the font invalid.
void CFontQN::ConstructFromSprite(int32_t spriteIndex, const char* characterMap, bool proportional, int32_t separation) {
    Clear();
    const CSprite* s = Sprite_Get(spriteIndex);
    const bool hasFrames = s != nullptr && s->frameCount > 0 &&
                           ((!s->frameItems.empty() && s->frameItems[0] != nullptr) || !s->frameBitmaps.empty());
    if (!hasFrames) {
        valid = false;
        return;
    }
    name = s->name != nullptr ? s->name : "";
    sprite = spriteIndex;
    std::vector<uint32_t> codes;
    Font_DecodeUtf8(characterMap, &codes);
    // Drops the closing 0 that Font_DecodeUtf8 adds even for null text, so there is always an
    // element to remove.
    codes.pop_back();
    const bool hasSpace = std::find(codes.begin(), codes.end(), 32u) != codes.end();
    // The shorter of the two lists decides: 12 characters on 10 frames keep the first 10. A space
    // is then added if the map had none.
    size_t n = std::min(size_t(s->frameCount), codes.size());
    codes.resize(n);
    if (!hasSpace) {
        codes.push_back(32);
        ++n;
    }
    int16_t widest = 0;
    for (size_t j = 0; j < n; ++j) {
        float left = 0, right = float(s->width);
        // The added space can have an index equal to frameCount, for which there is no frame to
        // measure. It then uses the full sprite width.
        if (proportional && j < size_t(s->frameCount)) {
            const SpriteFrameRect rect = Sprite_GetFrameRect(*s, int32_t(j));
            left = float(rect.left);
            right = float(rect.right);
        }
        FontGlyph g;
        g.code = uint16_t(codes[j]);
        // For sprite fonts w holds the frame number, not a width. It is set before sorting, so
        // each code keeps its frame after the list is reordered.
        g.w = int16_t(j);
        g.h = Clamp16(s->height);
        // The advance is the measured width plus the separation, and the offset cancels the blank
        // left edge. For a frame with left 3, right 11 and separation 2, shift is 10 and offset is
        // -3.
        g.shift = Clamp16(int64_t(right - left + float(separation)));
        g.offset = Clamp16(int64_t(-left));
        if (g.code != 32) widest = std::max(widest, g.shift);
        glyphs.push_back(std::move(g));
    }
    // The added space is still the last element here, so its shift must be set before SortGlyphs
    // moves it. It becomes as wide as the widest other character.
    if (!hasSpace) glyphs.back().shift = widest;
    SortGlyphs(glyphs);
    lineHeight = s->height;
    first = glyphs.empty() ? 0 : glyphs.front().code;
    last = first + int32_t(glyphs.size());
}

// packed holds four bytes per character: x, y, width and height on a 256 by 128 sheet. With
// firstChar 32, code 33 starts at byte 4. The loop already runs in ascending order, so no sort is
// needed.
void CFontQN::ConstructDebug(const uint8_t* packed, int32_t firstChar, int32_t lastChar, int32_t page) {
    Clear();
    name = "debug";
    size = 10;
    antialias = 3;
    first = firstChar;
    last = lastChar;
    for (int32_t code = firstChar; code <= lastChar; ++code) {
        const uint8_t* p = packed + 4 * (code - firstChar);
        FontGlyph g;
        g.code = uint16_t(code);
        g.x = p[0], g.y = p[1], g.w = p[2], g.h = p[3];
        g.shift = g.w;
        glyphs.push_back(std::move(g));
    }
    lineHeight = TallestGlyph(glyphs);
    const int16_t words[TPE_WORD_COUNT] = {0, 0, 256, 128, 0, 0, 256, 128, 256, 128, int16_t(page)};
    ownedItem.reset(new uint8_t[PAGE_ENTRY_BYTES]);
    for (int k = 0; k < TPE_WORD_COUNT; ++k) {
        // The entry is written low byte first: 256 becomes the bytes 0 and 1. Building it this way
        // lets TexturePage treat this font like one with an entry from the game data.
        ownedItem[2 * k] = uint8_t(uint16_t(words[k]));
        ownedItem[2 * k + 1] = uint8_t(uint16_t(words[k]) >> 8);
    }
    textureItem = reinterpret_cast<const TexturePageEntry*>(ownedItem.get());
    textureWidth = 256;
    textureHeight = 128;
    // The page wraps the built-in image for this font alone: it goes when the font does.
    texture = page;
}

// Builds a font from an image and glyph table held in memory. The texture is created first because
// its size and number go into the page entry. Clear frees that texture along with the font.
void CFontQN::ConstructFromDescriptor(const Descriptor& d) {
    Clear();
    texture = Texture_CreateFromImage(d.image, d.imageSize);
    const TextureRecord* record = Texture_GetRecord(texture);
    // Without a texture record the sheet size is taken as 0 by 0.
    const int16_t w = record != nullptr ? record->width : 0, h = record != nullptr ? record->height : 0;
    const int16_t words[TPE_WORD_COUNT] = {0, 0, w, h, 0, 0, w, h, w, h, int16_t(texture)};
    ownedItem.reset(new uint8_t[PAGE_ENTRY_BYTES]);
    for (int k = 0; k < TPE_WORD_COUNT; ++k) {
        ownedItem[2 * k] = uint8_t(uint16_t(words[k]));
        ownedItem[2 * k + 1] = uint8_t(uint16_t(words[k]) >> 8);
    }
    textureItem = reinterpret_cast<const TexturePageEntry*>(ownedItem.get());
    textureWidth = w;
    textureHeight = h;
    size = d.size;
    bold = d.bold;
    italic = d.italic;
    // Packed as in the chunk record: first character, charset, then antialias plus one, with zero
    // leaving the last two unchanged.
    first = int32_t(d.firstWord & 0xFFFF);
    if ((d.firstWord >> 16 & 0xFF) != 0) charset = int32_t(d.firstWord >> 16 & 0xFF);
    if ((d.firstWord >> 24) != 0) antialias = int32_t(d.firstWord >> 24) - 1;
    last = d.last;
    xScale = d.xScale;
    yScale = d.yScale;
    for (int32_t i = 0; i < d.glyphCount; ++i) {
        // Each glyph takes seven values: code, x, y, width, height, shift and offset. Glyph 2
        // therefore starts at value 14.
        const int16_t* v = d.glyphs + 7 * i;
        FontGlyph g;
        g.code = uint16_t(v[0]);
        g.x = v[1], g.y = v[2], g.w = v[3], g.h = v[4], g.shift = v[5], g.offset = v[6];
        glyphs.push_back(std::move(g));
    }
    SortGlyphs(glyphs);
    lineHeight = TallestGlyph(glyphs);
    name = d.faceName;
}

// ---- the table ----

void Font_Init() {
    FreeType();
    g_addAntialias = false;
    g_texturePageSize = 1024;
    g_inkQuads = true;
    FontTable& t = Fonts();
    t.fonts.clear();
    t.names.clear();
    t.capacity = 0;
}

// Textures are released before the records are destroyed, and ReleaseTexture marks them as gone so
// that the destructors do not free them twice.
void Font_FreeAll() {
    FontTable& t = Fonts();
    for (auto& font : t.fonts)
        if (font) font->ReleaseTexture();
    t.fonts.clear();
    t.fonts.shrink_to_fit();
    t.names.clear();
    t.names.shrink_to_fit();
    t.capacity = 0;
}

// Replaces the whole table. The old fonts go first and the new ones are collected in local lists,
// so a failure midway leaves the table empty rather than partly loaded.
bool Font_Load(const DataImage& image, uint64_t data, uint32_t length, int32_t bytecodeVersion) {
    ImageReader r(image, "FONT", data, length);
    FontTable& t = Fonts();
    t.fonts.clear();
    t.names.clear();
    t.capacity = 0;
    if (!r.Fits(data, 4, 1)) return false;
    const uint32_t count = r.U32(data);
    if (!r.Fits(data + 4, count, 4)) return false;
    std::vector<std::unique_ptr<CFontQN>> fonts(count);
    std::vector<std::string> names(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = r.U32(data + 4 + 4ull * i);
        // A zero offset leaves an empty slot, so the fonts after it keep their indices.
        if (entry == 0) continue;
        auto font = std::make_unique<CFontQN>();
        ImageReader names_reader(image, "FONT");
        const char* name = names_reader.Text(names_reader.U32(entry));
        if (names_reader.Failed() || !font->LoadFromChunk(image, entry, bytecodeVersion)) return false;
        names[i] = name != nullptr ? name : "";
        fonts[i] = std::move(font);
    }
    t.fonts = std::move(fonts);
    t.names = std::move(names);
    t.capacity = count;
    return true;
}

// Gives null both for an index out of range and for an empty slot. The table keeps ownership, so
// the pointer is good only until that font is deleted or replaced or the table is cleared.
CFontQN* Font_Get(int32_t index) {
    const FontTable& t = Fonts();
    return index >= 0 && size_t(index) < t.fonts.size() ? t.fonts[size_t(index)].get() : nullptr;
}
bool Font_Exists(int32_t index) { return Font_Get(index) != nullptr; }
int32_t Font_SlotCount() { return int32_t(Fonts().fonts.size()); }
// Counts the fonts held, so it can be lower than Font_SlotCount once slots are empty.
int32_t Font_Count() {
    int32_t held = 0;
    for (int32_t i = 0; i < Font_SlotCount(); ++i) held += Font_Exists(i) ? 1 : 0;
    return held;
}

// The text belongs to the table, so copy it if it has to outlast a change to the table.
const char* Font_GetName(int32_t index) {
    return Font_Exists(index) ? Fonts().names[size_t(index)].c_str() : "<undefined>";
}

// Compares the table's names, not the name inside the font record, with case mattering. The lowest
// matching index wins, and empty slots are skipped.
int32_t Font_FindByName(const char* name) {
    if (name == nullptr) return -1;
    const FontTable& t = Fonts();
    for (size_t i = 0; i < t.fonts.size(); ++i)
        if (t.fonts[i] && t.names[i] == name) return int32_t(i);
    return -1;
}

// Only the contents of the slot go. The slot itself stays, so the indices of other fonts do not
// shift.
bool Font_Delete(int32_t index) {
    if (!Font_Exists(index)) return false;
    FontTable& t = Fonts();
    t.fonts[size_t(index)].reset();
    t.names[size_t(index)].clear();
    return true;
}

int32_t Font_AddTrueType(const char* fileName, float size, bool bold, bool italic, int32_t first, int32_t last) {
    auto font = std::make_unique<CFontQN>();
    font->ConstructTrueType(fileName, size, bold, italic, first, last);
    return Append(std::move(font));
}

int32_t Font_AddSpriteExt(int32_t sprite, const char* characterMap, bool proportional, int32_t separation) {
    auto font = std::make_unique<CFontQN>();
    font->ConstructFromSprite(sprite, characterMap, proportional, separation);
    return Append(std::move(font));
}

// Gives consecutive codes to the frames: first 48 with ten frames makes the map "0123456789". A
// missing sprite gives an empty map, and the result is then -1 because ConstructFromSprite rejects
// it.
int32_t Font_AddSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation) {
    std::string map;
    const CSprite* s = Sprite_Get(sprite);
    for (int32_t k = 0; s != nullptr && k < s->frameCount; ++k) Font_AppendUtf8(uint32_t(first + k), &map);
    return Font_AddSpriteExt(sprite, map.c_str(), proportional, separation);
}

// The slot keeps its index and its name in the table, while the font it held is destroyed. An
// invalid replacement is refused and leaves the old font in place.
bool Font_Replace(int32_t index, std::unique_ptr<CFontQN> font) {
    FontTable& t = Fonts();
    if (index < 0 || size_t(index) >= t.fonts.size() || !font || !font->valid) return false;
    t.fonts[size_t(index)] = std::move(font);
    return true;
}

void Font_SetAddAntialias(bool on) { g_addAntialias = on; }
bool Font_GetAddAntialias() { return g_addAntialias; }
// Takes effect on TrueType fonts opened afterwards. The value is stored as given and brought into
// range when a cache is sized.
void Font_SetTexturePageSize(int32_t size) { g_texturePageSize = size; }
int32_t Font_GetTexturePageSize() { return g_texturePageSize; }
void Font_SetInkQuads(bool on) { g_inkQuads = on; }
bool Font_InkQuads() { return g_inkQuads; }

// ---- UTF-8 ----

void Font_DecodeUtf8(const char* text, std::vector<uint32_t>* codes) {
    codes->clear();
    if (text == nullptr) {
        // Null text still yields the closing 0, so the list is never empty.
        codes->push_back(0);
        return;
    }
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    // At most FONT_MAX_TEXT_BYTES are read. A sequence cut by that limit is treated like any other
    // incomplete one.
    const size_t n = strnlen(text, FONT_MAX_TEXT_BYTES);
    codes->reserve(n + 1);
    size_t i = 0;
    while (i < n) {
        const uint8_t b = p[i];
        // The defaults cover a bad sequence: one U+FFFD is emitted and reading resumes at the next
        // byte. The cut-off pair E2 82 therefore gives two replacement characters.
        uint32_t code = 0xFFFD;
        size_t length = 1;
        if (b < 0x80) {
            code = b;
        } else {
            const size_t need = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
            if (need > 0 && i + need <= n) {
                // The mask keeps the payload bits of the lead byte, and each following byte adds
                // six. For E2 82 AC the value goes from 2 to 0x82 to 0x20AC.
                uint32_t c = b & (0x7F >> need);
                bool ok = true;
                for (size_t k = 1; k < need; ++k) {
                    if ((p[i + k] & 0xC0) != 0x80) ok = false;
                    c = c << 6 | (p[i + k] & 0x3F);
                }
                // Overlong forms, surrogates and code points past U+10FFFF are not characters.
                const uint32_t smallest = need == 3 ? 0x800 : need == 4 ? 0x10000 : 0x80;
                if (ok && c >= smallest && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF)) {
                    code = c;
                    length = need;
                }
            }
        }
        codes->push_back(code);
        i += length;
    }
    codes->push_back(0);
}

// Picks the shortest form for the value: 0xE9 is written as C3 A9. Surrogates and values past
// U+10FFFF are not rejected here, though Font_DecodeUtf8 does not accept them.
void Font_AppendUtf8(uint32_t c, std::string* out) {
    if (c < 0x80) {
        out->push_back(char(c));
    } else if (c < 0x800) {
        out->push_back(char(0xC0 | c >> 6));
        out->push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(char(0xE0 | c >> 12));
        out->push_back(char(0x80 | (c >> 6 & 0x3F)));
        out->push_back(char(0x80 | (c & 0x3F)));
    } else {
        out->push_back(char(0xF0 | (c >> 18 & 0x07)));
        out->push_back(char(0x80 | (c >> 12 & 0x3F)));
        out->push_back(char(0x80 | (c >> 6 & 0x3F)));
        out->push_back(char(0x80 | (c & 0x3F)));
    }
}
