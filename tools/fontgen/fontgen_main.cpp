// Makes the runner's built-in default font at build time from a packaged free font: characters 32
// to 127 rendered through FreeType at 11 points, 96 dots per inch, packed 16 to a row into one
// white image with the coverage as alpha, written as a C++ include: the PNG bytes and one record
// of seven values per glyph (code, x, y, w, h, advance, offset).
//
//   qn_fontgen FONT_FILE OUTPUT
#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/common/Tool_CommandLine.h"

namespace {

constexpr int FIRST = 32, LAST = 127, PER_ROW = 16;
constexpr int POINTS = 11;

void AppendPng(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

bool EncodePng(const std::vector<uint32_t>& pixels, int w, int h, std::vector<uint8_t>* out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows(size_t(h), nullptr);
    for (int y = 0; y < h; ++y) rows[size_t(y)] = (png_bytep)(pixels.data() + size_t(y) * size_t(w));
    bool ok = false;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_write_fn(png, out, AppendPng, nullptr);
        png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        png_write_image(png, rows.data());
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const tool::Usage usage{"FONT_FILE OUTPUT",
                            "Renders characters 32 to 127 of the font at 11 points into one image and writes it, with\n"
                            "each glyph's place and advance, to OUTPUT as a C++ include: the runner's built-in font.\n"};
    if (const int answered = tool::AnswerConventions(argc, argv, usage); answered >= 0) return answered;
    const std::vector<std::string> arguments = tool::Arguments(argc, argv);
    if (arguments.size() != 2) return tool::Refuse(argv[0], usage, "a font file and an output file are needed");
    const char* name = tool::Name(argv[0]);
    const char* fontFile = arguments[0].c_str();
    const char* outputFile = arguments[1].c_str();
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, fontFile, 0, &face) != 0 ||
        FT_Set_Char_Size(face, 0, POINTS * 64, 96, 96) != 0) {
        std::fprintf(stderr, "%s: cannot open %s\n", name, fontFile);
        return 1;
    }
    const int ascender = int((face->size->metrics.ascender + 63) >> 6);
    const int lineHeight = int((face->size->metrics.height + 63) >> 6);
    const int advance = int((face->size->metrics.max_advance + 63) >> 6);
    // One texel of clear border around every cell, so filtering never reaches a neighbour.
    const int cellW = advance + 2, cellH = lineHeight + 2;
    const int count = LAST - FIRST + 1;
    const int width = 256, height = ((count + PER_ROW - 1) / PER_ROW) * cellH;
    if (cellW * PER_ROW > width) {
        std::fprintf(stderr, "%s: glyphs too wide for the image\n", name);
        return 1;
    }
    std::vector<uint32_t> pixels(size_t(width) * size_t(height), 0x00FFFFFFu);
    std::vector<int> records;
    for (int code = FIRST; code <= LAST; ++code) {
        const int cx = ((code - FIRST) % PER_ROW) * cellW + 1, cy = ((code - FIRST) / PER_ROW) * cellH + 1;
        int shift = advance;
        if (FT_Load_Char(face, FT_ULong(code), FT_LOAD_RENDER) == 0) {
            const FT_GlyphSlot g = face->glyph;
            shift = int((g->advance.x + 63) >> 6);
            for (int row = 0; row < int(g->bitmap.rows); ++row)
                for (int col = 0; col < int(g->bitmap.width); ++col) {
                    const int x = g->bitmap_left + col, y = ascender - g->bitmap_top + row;
                    if (x < 0 || y < 0 || x >= advance || y >= lineHeight) continue;
                    const uint32_t a = g->bitmap.buffer[row * g->bitmap.pitch + col];
                    pixels[size_t(cy + y) * size_t(width) + size_t(cx + x)] = a << 24 | 0x00FFFFFFu;
                }
        }
        records.insert(records.end(), {code, cx, cy, advance, lineHeight, shift, 0});
    }
    std::vector<uint8_t> png;
    if (!EncodePng(pixels, width, height, &png)) {
        std::fprintf(stderr, "%s: cannot encode the image\n", name);
        return 1;
    }
    FILE* out = std::fopen(outputFile, "w");
    if (out == nullptr) {
        std::fprintf(stderr, "%s: cannot write %s\n", name, outputFile);
        return 1;
    }
    std::fprintf(out, "// Made by qn_fontgen from %s; do not edit.\n", fontFile);
    std::fprintf(out, "constexpr int32_t BUILTIN_FONT_GLYPH_COUNT = %d;\n", count);
    std::fprintf(out, "alignas(4) constexpr uint8_t BUILTIN_FONT_PNG[] = {");
    for (size_t i = 0; i < png.size(); ++i) std::fprintf(out, "%s%u,", i % 24 == 0 ? "\n" : "", png[i]);
    std::fprintf(out, "\n};\nconstexpr int16_t BUILTIN_FONT_GLYPHS[] = {");
    for (size_t i = 0; i < records.size(); ++i) std::fprintf(out, "%s%d,", i % 7 == 0 ? "\n" : "", records[i]);
    std::fprintf(out, "\n};\n");
    const bool ok = std::fclose(out) == 0;
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return ok ? 0 : 1;
}
