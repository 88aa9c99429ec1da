// Fonts for the font suites: a data file made by the writer with one page of solid glyph blocks
// and a FONT chunk over it, read the way the chunk walk reads it, and a TrueType file from the
// packaged free fonts copied into the bundle folder.
#pragma once

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runner/graphics/state/Draw_State.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/values/RefString.h"
#include "runner/sprites/Font_Main.h"
#include "runner/sprites/Function_Font.h"
#include "runner/sprites/Function_SpriteResource.h"
#include "runner/sprites/Text_Draw.h"
#include "runner/sprites/Sprite_Main.h"
#include "runner/runtime/errors/Error.h"
#include "tests/graphics/Texture_TestSupport.h"
#include "tests/runtime/Builtin_Call_TestSupport.h"
#include "tests/runtime/Script_Object_TestSupport.h"
#include "tools/datafile/DataFile_Chunks.h"

namespace font_test {

constexpr int32_t PAGE = 64;
constexpr const char* TTF_PATH = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One glyph block on the page: a solid white w x h rectangle at (x, y).
struct Block {
    char c;
    int16_t x, w, shift, offset;
};
// Every block is 6 high on row 2; two clear texels between blocks, so the one-texel border of a
// glyph quad never reaches a neighbour. 'B' follows 'A' two pixels closer.
inline const std::vector<Block>& Blocks() {
    static const std::vector<Block> blocks = {
        {'A', 2, 4, 6, 0}, {'B', 10, 3, 5, 1}, {'C', 17, 5, 7, 0}, {' ', 26, 2, 4, 0}, {'M', 32, 5, 6, 0},
        {'x', 41, 2, 3, 0},
    };
    return blocks;
}
constexpr int16_t BLOCK_Y = 2, BLOCK_H = 6;

inline std::vector<uint32_t> BlockPage() {
    std::vector<uint32_t> page(size_t(PAGE) * PAGE, 0x00000000u);
    for (const Block& b : Blocks()) {
        if (b.c == ' ') continue;
        for (int y = BLOCK_Y; y < BLOCK_Y + BLOCK_H; ++y)
            for (int x = b.x; x < b.x + b.w; ++x) page[size_t(y) * PAGE + size_t(x)] = 0xFFFFFFFFu;
    }
    return page;
}

// Font 0 "fntBlocks" over item 0 (the whole page, placed at (0, 0)); slot 1 empty.
inline DataFileDesc BlockFontFile() {
    DataFileDesc d;
    DataFileTexturePage p;
    p.width = p.height = PAGE;
    const std::vector<uint32_t> pixels = BlockPage();
    p.data = DataFile_EncodeRaw(pixels.data(), PAGE, PAGE);
    d.textures.pages = {p};
    d.textures.items.push_back(DataFilePageItem{0, 0, PAGE, PAGE, 0, 0, PAGE, PAGE, PAGE, PAGE, 0});
    DataFileTextureGroup group;
    group.name = "default";
    group.pages = {0};
    group.fonts = {0};
    d.textures.groups = {group};
    DataFileFont f;
    f.name = "fntBlocks";
    f.face = "Blocks";
    f.size = -14.5f;
    f.item = 0;
    for (const Block& b : Blocks()) {
        DataFileGlyph g;
        g.code = uint16_t(b.c);
        g.x = b.x, g.y = BLOCK_Y, g.w = b.w, g.h = BLOCK_H, g.shift = b.shift, g.offset = b.offset;
        if (b.c == 'B') g.kerning = {{'x', 1}, {'A', -2}};
        f.glyphs.push_back(g);
    }
    DataFileFont empty;
    empty.empty = true;
    d.fonts = {f, empty};
    return d;
}

// Reads the FONT chunk of the image as the chunk walk does; false when it is refused.
inline bool LoadFontChunk(const std::vector<uint8_t>& image, int32_t bytecodeVersion = 17) {
    const std::optional<DataFileChunkAt> font = DataFile_FindChunk(image, "FONT");
    return font && Font_Load(GameData_Image(), font->data, font->length, bytecodeVersion);
}

class FontFixture : public graphics_test::TextureFixture {
protected:
    void SetUp() override {
        TextureFixture::SetUp();
        Draw_Init();
        Draw_SetAlpha(1);
        Draw_SetColour(0xFFFFFF);
        Font_Init();
        Font_SetAddAntialias(false);
        Font_SetTexturePageSize(1024);
        Text_RegisterBuiltins();
        Font_RegisterBuiltins();
        SpriteResource_RegisterBuiltins();  // font_set_cache_size registers among the sprite rows
        Error_ResetForTest();
        CollectedReports().clear();
        ErrorDialog_SetHandler(CollectReport);
    }
    void TearDown() override {
        ErrorDialog_SetHandler(nullptr);
        Error_ResetForTest();
        Text_Shutdown();
        Font_FreeAll();
        Sprite_FreeAll();
        Function_FreeTable();
        Texture_FreeAll();
        TextureFixture::TearDown();
    }
    // The block font file, its textures and its FONT chunk read.
    void LoadBlockFont() {
        Load(BlockFontFile());
        ASSERT_TRUE(LoadFontChunk(m_image));
        ASSERT_TRUE(Font_Exists(0));
    }
    // The packaged TrueType file beside the data file, under `name`.
    void PutTrueType(const std::string& name) { WriteBundleFile(name, ReadFile(TTF_PATH)); }

    // Calls a built-in's handler with the arguments, no instance; answers the result (owned).
    static RValue Call(const char* name, std::vector<RValue> args) {
        return CallBuiltinHandlerOwning(name, std::move(args));
    }
    static double Real(const char* name, std::vector<RValue> args) {
        RValue r = Call(name, std::move(args));
        const double d = RValue_Kind(&r) == VALUE_REAL ? r.val : -12345;
        RValue_Free(&r);
        return d;
    }
    // True when an error report holds the text.
    static bool Reported(const char* text) {
        for (const std::string& r : CollectedReports())
            if (r.find(text) != std::string::npos) return true;
        return false;
    }
    static RValue R(double d) { return RValue_MakeReal(d); }
    // A string argument (Call frees it).
    static RValue S(const char* text) {
        RValue v = RValue_MakeUndefined();
        RValue_SetString(&v, text);
        return v;
    }
};

}  // namespace font_test
