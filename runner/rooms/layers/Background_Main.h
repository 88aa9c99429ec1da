// Backgrounds and tilesets: the BGND chunk's images, each on a texture-page entry, and in a
// version-2 game their tile settings, so that a background serves as a tileset (tile grid, borders,
// animation frames per tile and the table of image tiles per tile index and frame).
//
// Image tile k of a tileset lies at column k mod columns, row k div columns; its pixels start at
// (column * (tile width + 2 * border x) + border x, row * (tile height + 2 * border y) + border y).
// Image tile 0 draws nothing. Records and names live from load to shut-down; the tile table stays
// in the data-file image. Sizes are pixels, the frame time microseconds. Main thread only.
#pragma once

#include <cstdint>

#include "runner/graphics/textures/Texture_Page.h"

struct DataImage;

struct CBackground {
    int32_t width = 0, height = 0;  // the entry's uncropped size; 0 without an entry
    bool transparent = false, smooth = false, preload = false;
    int32_t texture = -1;  // a page of its own; -1 for every background of the data file
    bool hasEntry = false;
    TexturePageEntry entry{};
    // The data file's entry in place, the texture handle scripts are given (its page word is the
    // page index once the pages are made); null for a background made at run time.
    const TexturePageEntry* item = nullptr;
    int32_t tileWidth = 0, tileHeight = 0;
    int32_t borderX = 0, borderY = 0;
    int32_t columns = 0;
    int32_t frames = 0;
    int32_t tileCount = 0;
    int64_t frameTime = 0;
    const uint8_t* tileIds = nullptr;  // tileCount * frames little-endian uint32 in the image

    int32_t GetWidth() const { return width; }
    int32_t GetHeight() const { return height; }
    // The image tile shown for tile index `tile` at `frame`; 0 (nothing) outside the table.
    uint32_t ImageTile(int32_t tile, int32_t frame) const;
    // The pixel rectangle of image tile k: left, top (width and height are the tile size).
    void ImageTileOrigin(uint32_t k, int32_t* left, int32_t* top) const;

    // Draws through the texture-page entry; nothing without one. Angles in degrees.
    void DrawGeneral(float left, float top, float width, float height, float x, float y, float xscale, float yscale,
                     float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) const;
    void DrawPartExt(float left, float top, float width, float height, float x, float y, float xscale, float yscale,
                     uint32_t colour, float alpha) const;
    void DrawTiled(float x, float y, float xscale, float yscale, bool htiled, bool vtiled, float areaLeft,
                   float areaTop, float areaWidth, float areaHeight, uint32_t colour, float alpha) const;
};

// Reads the BGND chunk; false (with the reader's fault) when an entry, its name or its tile table
// lies outside the image.
bool Background_Load(const DataImage& image, uint64_t data, uint32_t length);
void Background_Reset();
// Adds a copy of the record under the name at the next index (a tileset made at run time, or by a
// test); its tile table must outlive it. Answers the index.
int32_t Background_Add(const CBackground& record, const char* name);
void Background_Free();
CBackground* Background_Get(int32_t index);
bool Background_Exists(int32_t index);
// Lowest filled index whose name matches exactly (case-sensitive); -1 when none.
int32_t Background_FindByName(const char* name);
// "<undefined>" for an empty slot or an index out of range.
const char* Background_GetName(int32_t index);
int32_t Background_Count();
// The texture handle of a background: its entry (in place when the data file holds it), else its
// page index; -1 for an index that names no background.
intptr_t Background_GetTPageItem(int32_t index);

// fmod(fmod(a, b) + b, b) for b > 0, a itself otherwise; single precision.
float Math_WrapFloat(float a, float b);
