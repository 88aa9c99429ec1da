// Images the writer lays out itself: PNG files read, TrueType faces rendered to glyph sheets, and
// both placed on texture pages. The layout depends on nothing but the images and their order, so
// the same sources give the same pages.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <algorithm>
#include <cstring>
#include <numeric>

#include "tools/datafile/DataFile_Writer.h"

namespace {

constexpr int32_t ART_GAP = 2;  // texels between images, so filtering never reaches a neighbour

// Where one image lies. The page counts from the first page made by this call; the number of pages
// already present is added when the item is written.
struct ArtSpot {
    int32_t page = 0, x = 0, y = 0;
};

// A page being filled in shelves: the open shelf starts at shelfY, and cursorX is the left edge of
// the next image on it. The used sizes grow only when an image is placed.
struct SharedPage {
    int32_t shelfY = 0, shelfHeight = 0, cursorX = 0, usedWidth = 0, usedHeight = 0;  // usedWidth: gaps included
};

int32_t PowerOfTwoAtLeast(int32_t v) {
    int32_t p = 1;
    while (p < v) p *= 2;
    return p;
}

}  // namespace

// The checks come first, then the spots, the texel copies with their items, and the encoding last.
// A refusal by the checks has placed nothing; a failed encoding comes after items, sprites and
// fonts were changed, so use the description only after true.
bool DataFile_PlaceArt(DataFileDesc* d, std::string* error) {
    if (d->art.empty()) return true;
    if (!d->pages.empty() || !d->pageItems.empty()) {
        *error = "images cannot be placed beside page and item lines";
        return false;
    }
    d->textures.AddDefaultGroupIfNone();
    const int32_t side = d->artPageSize;
    for (const DataFileArt& a : d->art) {
        // Multiplied as size_t, since two large sides would overflow an int32. The row copies
        // below rely on this check to stay inside the image.
        if (a.width <= 0 || a.height <= 0 || a.pixels.size() != size_t(a.width) * size_t(a.height)) {
            *error = "an image whose pixels do not match its size";
            return false;
        }
        // An alone image gets a page of its own size, so the side does not bind it. The shelf code
        // counts on the others fitting an empty page.
        if (!a.alone && (a.width > side || a.height > side)) {
            *error = "an image of " + std::to_string(a.width) + "x" + std::to_string(a.height) + " is larger than a page";
            return false;
        }
        if ((a.sprite >= 0 && size_t(a.sprite) >= d->sprites.size()) || (a.font >= 0 && size_t(a.font) >= d->fonts.size())) {
            *error = "an image of a sprite or font that does not exist";
            return false;
        }
        if (a.group < 0 || size_t(a.group) >= d->textures.groups.size()) {
            *error = "an image of a texture group that does not exist";
            return false;
        }
    }
    // Each group's images on pages of its own: its shared pages, then its alone ones. Shelves over
    // the shared pages, tallest images first (ties in the order given).
    std::vector<size_t> order(d->art.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // Only indexes are sorted, so items are still written in the order of the art. With the
    // tallest first, the image that opens a shelf sets its height and the later ones fit below it.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return d->art[a].height > d->art[b].height; });
    std::vector<ArtSpot> spots(d->art.size());
    std::vector<std::pair<int32_t, int32_t>> sizes;  // of the pages made here, in order
    std::vector<int32_t> pageGroups;
    for (int32_t g = 0; g < int32_t(d->textures.groups.size()); ++g) {
        std::vector<SharedPage> shared;
        // The group's shared pages join sizes only after the loop below, so their final indexes
        // are counted from here.
        const int32_t firstShared = int32_t(sizes.size());
        for (size_t i : order) {
            const DataFileArt& a = d->art[i];
            if (a.alone || a.group != g) continue;
            if (shared.empty()) shared.emplace_back();
            SharedPage* p = &shared.back();
            // The gap after an image is not part of the test, so an image may end exactly at the
            // side. With side 256 and widths 100, 100 and 60 the cursor stands at 0, 102 and 204;
            // 204 + 60 = 264 is too wide, and the third image opens a shelf.
            if (p->cursorX + a.width > side) {  // the next shelf
                p->shelfY += p->shelfHeight + ART_GAP;
                p->shelfHeight = 0, p->cursorX = 0;
            }
            // The new page starts at 0, 0. The shelf just opened on the old page does not count in
            // its height, as usedHeight follows placed images. The pointer is taken anew because
            // growing the vector may move the pages.
            if (p->shelfY + a.height > side) {  // the next page
                p = &shared.emplace_back();
            }
            spots[i] = {firstShared + int32_t(shared.size() - 1), p->cursorX, p->shelfY};
            p->cursorX += a.width + ART_GAP;
            p->shelfHeight = std::max(p->shelfHeight, a.height);
            p->usedWidth = std::max(p->usedWidth, p->cursorX);
            p->usedHeight = std::max(p->usedHeight, p->shelfY + a.height);
        }
        // A page narrower than a side keeps the gap at its right edge that a full one would have.
        for (const SharedPage& p : shared) {
            // An image 254 wide uses 256 with its gap and gets a page 256 wide; one of 255 uses
            // 257 and gets 512, or the side if that is less. Capping at the side cuts nothing off,
            // since each image ends within it.
            sizes.emplace_back(std::min(side, PowerOfTwoAtLeast(p.usedWidth)), std::min(side, PowerOfTwoAtLeast(p.usedHeight)));
            pageGroups.push_back(g);
        }
        for (size_t i = 0; i < d->art.size(); ++i) {
            if (!d->art[i].alone || d->art[i].group != g) continue;
            // The spot takes the index that the page receives on the next line.
            spots[i] = {int32_t(sizes.size()), 0, 0};
            sizes.emplace_back(d->art[i].width, d->art[i].height);
            pageGroups.push_back(g);
        }
    }
    std::vector<std::vector<uint32_t>> pixels;
    for (const auto& size : sizes) pixels.emplace_back(size_t(size.first) * size_t(size.second), 0u);
    // Read before pages are added. The last loop appends them in the order of sizes, which makes
    // firstPage + s.page the final index.
    const int32_t firstPage = int32_t(d->textures.pages.size());
    for (size_t i = 0; i < d->art.size(); ++i) {
        const DataFileArt& a = d->art[i];
        const ArtSpot& s = spots[i];
        const int32_t pageWidth = sizes[size_t(s.page)].first;
        // Copied row by row, because the page's rows are longer than the image's wherever it
        // shares a page.
        for (int32_t y = 0; y < a.height; ++y)
            std::memcpy(&pixels[size_t(s.page)][size_t(s.y + y) * size_t(pageWidth) + size_t(s.x)],
                        &a.pixels[size_t(y) * size_t(a.width)], size_t(a.width) * 4);
        const int32_t item = int32_t(d->textures.items.size());
        const auto w = int16_t(a.width), h = int16_t(a.height);
        d->textures.items.push_back(
            DataFilePageItem{int16_t(s.x), int16_t(s.y), w, h, 0, 0, w, h, w, h, int16_t(firstPage + s.page)});
        DataFileTextureGroup& group = d->textures.groups[size_t(a.group)];
        if (a.sprite >= 0) {
            DataFileSprite& sprite = d->sprites[size_t(a.sprite)];
            // Frames may arrive in any order: if frame 2 comes first, the list becomes -1, -1,
            // item, and the gaps are filled by later images.
            if (sprite.frames.size() <= size_t(a.frame)) sprite.frames.resize(size_t(a.frame) + 1, -1);
            sprite.frames[size_t(a.frame)] = item;
            if (std::find(group.sprites.begin(), group.sprites.end(), a.sprite) == group.sprites.end())
                group.sprites.push_back(a.sprite);
        }
        if (a.font >= 0) {
            d->fonts[size_t(a.font)].item = item;
            group.fonts.push_back(a.font);
        }
    }
    for (size_t p = 0; p < sizes.size(); ++p) {
        DataFileTexturePage page;
        page.width = uint32_t(sizes[p].first), page.height = uint32_t(sizes[p].second);
        page.data = DataFile_EncodeQoi(pixels[p].data(), page.width, page.height, false);
        if (page.data.empty()) {
            *error = "a texture page could not be encoded";
            return false;
        }
        d->textures.groups[size_t(pageGroups[p])].pages.push_back(int32_t(d->textures.pages.size()));
        d->textures.pages.push_back(std::move(page));
    }
    // With the list empty, a second call returns at once and places nothing twice.
    d->art.clear();
    return true;
}

bool DataFile_ReadPng(const std::string& path, int32_t* width, int32_t* height, std::vector<uint32_t>* pixels,
                      std::string* error) {
    png_image image;
    // libpng's simplified reading wants a zeroed structure with the version set. The header is
    // read first, then the format is chosen, then the texels are decoded.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        *error = "cannot read the image " + path + ": " + image.message;
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    // The limit bounds the buffer to 1 GiB (16384 x 16384 x 4 bytes) and keeps both sides within
    // the 16-bit fields of a page item. Decoding has not run here, so the image is released by
    // hand.
    if (image.width == 0 || image.height == 0 || image.width > 16384 || image.height > 16384) {
        png_image_free(&image);
        *error = "the image " + path + " has an unusable size";
        return false;
    }
    pixels->assign(size_t(image.width) * image.height, 0u);
    if (png_image_finish_read(&image, nullptr, pixels->data(), 0, nullptr) == 0) {
        *error = "cannot read the image " + path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    *width = int32_t(image.width), *height = int32_t(image.height);
    return true;
}

// Fills the glyphs and metrics of the font and the size and texels of the sheet; the sheet's font
// index and group are left to the caller.
bool DataFile_RenderFont(const std::string& fontFile, int32_t pixelHeight, int32_t first, int32_t last,
                         DataFileFont* font, DataFileArt* sheet, std::string* error) {
    if (pixelHeight <= 0 || pixelHeight > 512 || first < 0 || last < first || last > 0xFFFF) {
        *error = "bad size or character range of font " + font->name;
        return false;
    }
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        *error = "FreeType could not start";
        return false;
    }
    // A width of 0 means the same as the height. Closing the library also closes a face that was
    // opened from it.
    if (FT_New_Face(library, fontFile.c_str(), 0, &face) != 0 || FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixelHeight)) != 0) {
        FT_Done_FreeType(library);
        *error = "cannot open the font file " + fontFile;
        return false;
    }
    // FreeType gives these in 64ths of a pixel; adding 63 rounds up, so 640 gives 10 and 641 gives
    // 11.
    const int32_t ascender = int32_t((face->size->metrics.ascender + 63) >> 6);
    const int32_t lineHeight = int32_t((face->size->metrics.height + 63) >> 6);
    // A copy of one rendered glyph, needed because loading the next character overwrites the
    // face's glyph slot.
    struct Ink {
        int32_t code, left, top, width, rows, advance;
        std::vector<uint8_t> coverage;
    };
    std::vector<Ink> inks;
    for (int32_t code = first; code <= last; ++code) {
        if (code >= 127 && code <= 159) continue;
        // Index 0 means the face lacks the character; skipping it keeps the missing-glyph box off
        // the sheet.
        if (FT_Get_Char_Index(face, FT_ULong(code)) == 0) continue;
        if (FT_Load_Char(face, FT_ULong(code), FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot g = face->glyph;
        Ink ink{code, g->bitmap_left, g->bitmap_top, int32_t(g->bitmap.width), int32_t(g->bitmap.rows),
                int32_t((g->advance.x + 63) >> 6), {}};
        // Rows in FreeType's bitmap lie pitch bytes apart, which may exceed the width; the copy is
        // packed without padding.
        for (int32_t row = 0; row < ink.rows; ++row)
            for (int32_t col = 0; col < ink.width; ++col) ink.coverage.push_back(g->bitmap.buffer[row * g->bitmap.pitch + col]);
        inks.push_back(std::move(ink));
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    // Rows of cells on a sheet 512 wide (wider when one glyph needs it). Every cell keeps a clear
    // texel on each side, the sheet's edges included: the runner draws a glyph's cell grown by one
    // texel, which at the edge would show what lies past the sheet on its page.
    constexpr int32_t CELL_PAD = 1;
    int32_t sheetWidth = 512;
    for (const Ink& ink : inks) sheetWidth = std::max(sheetWidth, ink.width + 2 * CELL_PAD);
    int32_t x = CELL_PAD, y = CELL_PAD;
    font->glyphs.clear();
    for (const Ink& ink : inks) {
        // A character without ink, such as the space, still gets a cell one texel wide, so that
        // its advance is kept.
        const int32_t w = std::max(ink.width, 1);
        // With a line height of 20, the rows start at y = 1, 23, 45.
        if (x + w + CELL_PAD > sheetWidth) x = CELL_PAD, y += lineHeight + ART_GAP;
        DataFileGlyph glyph;
        glyph.code = uint16_t(ink.code);
        glyph.x = int16_t(x), glyph.y = int16_t(y), glyph.w = int16_t(w), glyph.h = int16_t(lineHeight);
        glyph.shift = int16_t(ink.advance), glyph.offset = int16_t(ink.left);
        font->glyphs.push_back(glyph);
        x += w + ART_GAP;
    }
    sheet->width = sheetWidth, sheet->height = y + lineHeight + CELL_PAD;
    // Clear texels are white with zero alpha, so filtering at a glyph's edge blends alpha alone
    // and does not darken the colour.
    sheet->pixels.assign(size_t(sheet->width) * size_t(sheet->height), 0x00FFFFFFu);
    for (size_t i = 0; i < inks.size(); ++i) {
        const Ink& ink = inks[i];
        const DataFileGlyph& glyph = font->glyphs[i];
        for (int32_t row = 0; row < ink.rows; ++row) {
            // The baseline lies ascender texels below the cell's top, and ink.top is the height of
            // the first row above it: ascender 15 and top 12 put row 0 at 3.
            const int32_t py = ascender - ink.top + row;
            if (py < 0 || py >= lineHeight) continue;  // ink above or below the line is clipped
            for (int32_t col = 0; col < ink.width; ++col) {
                const uint32_t a = ink.coverage[size_t(row * ink.width + col)];
                sheet->pixels[size_t(glyph.y + py) * size_t(sheet->width) + size_t(glyph.x + col)] = a << 24 | 0x00FFFFFFu;
            }
        }
    }
    font->first = first, font->last = last;
    font->ascender = ascender;
    font->size = float(pixelHeight);
    return true;
}
