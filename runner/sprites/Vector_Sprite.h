// Vector sprites: frames kept as pre-triangulated shapes rather than bitmaps. A list of shape and
// bitmap entries, and a timeline whose frames are display lists of transformed, colour-transformed
// entries, some of them clip masks over the objects above them. The shapes arrive already
// tessellated (fill and line triangles plus the extra vertices and edges of a one-pixel
// anti-alias fringe); drawing only transforms, colours and emits them.
//
// Coordinates are twentieths of a pixel. The body comes from a SPRT entry or a ".zks" file and is
// outside input: every count, offset and index is checked against the bytes and the arrays it
// names before anything is kept, and a body that fails is refused whole with a line saying why;
// nothing is read outside the body. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runner/graphics/Matrix_Math.h"

struct CSprite;

enum VectorEntryKind : int32_t { VECTOR_ENTRY_SHAPE = 1, VECTOR_ENTRY_BITMAP = 2 };
enum VectorFillKind : int32_t { VECTOR_FILL_SOLID = 1, VECTOR_FILL_GRADIENT = 2, VECTOR_FILL_BITMAP = 3 };

struct VectorColour {
    uint8_t r = 0, g = 0, b = 0, a = 0;
};

struct VectorGradientStop {
    int32_t position = 0;  // 0..255 along the ramp
    VectorColour colour;
};

struct VectorFillStyle {
    int32_t kind = 0;  // VectorFillKind; any other kind draws nothing
    VectorColour colour;  // solid
    // Gradient: type 0 linear, 1 radial; the page item of its ramp (-1 none); the ramp made at load.
    int32_t gradientType = 0;
    int32_t itemIndex = -1;
    std::vector<VectorGradientStop> stops;
    int32_t ramp = -1;  // texture page, -1 for none
    // Bitmap: the fill mode, the bitmap's id and the entry holding it (-1 none).
    int32_t fillMode = 0;
    int32_t bitmapId = 0;
    int32_t bitmapEntry = -1;
    // Gradient or bitmap mapping of a shape point: u = a x + b y + tx, v = c x + d y + ty.
    float a = 0, b = 0, tx = 0, c = 0, d = 0, ty = 0;
};

// One tessellated piece of a subshape. Indices are checked at load against the arrays they name.
struct VectorMesh {
    int32_t fillStyle = -1, lineStyle = -1;
    std::vector<float> fillPoints;      // x, y pairs
    std::vector<uint16_t> indexPairs;   // kept only
    std::vector<uint16_t> fillTriangles;
    std::vector<float> linePoints;
    std::vector<uint16_t> lineTriangles;
    std::vector<uint16_t> fillEdges;    // fringe edges, pairs into fillPoints
    std::vector<float> fillFringe;      // dx, dy per fill point
    std::vector<uint16_t> lineEdges;
    std::vector<float> lineFringe;
};

struct VectorSubshape {
    std::vector<VectorFillStyle> fills;
    std::vector<VectorColour> lineColours;
    std::vector<VectorMesh> meshes;
};

struct VectorEntry {
    int32_t kind = 0;  // VectorEntryKind; any other kind is an empty entry
    int32_t id = 0;
    int32_t shapeWords[4] = {};  // kept only
    std::vector<VectorSubshape> subshapes;
    // Bitmap: the image type and size, the page item (format 8 on) or the page decoded at load.
    int32_t imageType = 0;
    int32_t width = 0, height = 0;
    int32_t itemIndex = -1;
    int32_t texture = -1;
};

struct VectorObject {
    int32_t drawn = 0;  // 0: not drawn (a mask is still counted)
    int32_t entry = 0;
    int32_t depth = 0;
    int32_t clipDepth = 0;  // above 0: a clip mask over the objects up to that depth
    // Colour rows (red, green, blue, alpha): multiply (256 = 1.0), add, and the add row of the
    // fringe's outer edge, whose alpha term is 0 so the edge stays transparent.
    int32_t multiply[4] = {256, 256, 256, 256};
    int32_t add[4] = {};
    int32_t fringeAdd[4] = {};
    float bounds[4] = {};  // kept only
    Matrix transform{};    // a, c in row 0; b, d in row 1; tx, ty in row 3
};

struct VectorFrame {
    float bounds[4] = {};  // kept only
    std::vector<VectorObject> objects;
};

struct VectorTimeline {
    int32_t firstWord = 0;  // kept only
    float left = 0, right = 0, top = 0, bottom = 0;  // pixels
    int32_t maskCount = 0;
    int32_t width = 0, height = 0;
    std::vector<VectorFrame> frames;
};

struct VectorSpriteData {
    int32_t version = 4;
    std::vector<VectorEntry> entries;
    VectorTimeline timeline;
};

// Reads a vector body into the sprite with the given origin (its frames, size, box, origin, masks
// and, for a sprite not defined by a SPRT entry, its precise flag). False for null data and for a
// body refused, with the reason in `why`; the sprite is then unchanged.
bool Vector_Load(CSprite& sprite, const uint8_t* data, size_t size, int32_t originX, int32_t originY,
                 std::string* why);
// The same, writing "Vector sprite NAME refused: WHY" on the output console when it fails.
bool Vector_LoadReported(CSprite& sprite, const uint8_t* data, size_t size, int32_t originX, int32_t originY);
// Frees the ramp and bitmap textures the data made (sprite deletion, game end).
void Vector_FreeTextures(VectorSpriteData& data);

// A gradient's colour at ramp position p (clamped to 0..255) as a pixel word (R low, A high).
uint32_t VectorGradient_ColourAt(const std::vector<VectorGradientStop>& stops, int32_t position);
// Run-length mask bytes decoded into a mask of width x height (rows of (width + 7) / 8 bytes).
void VectorMask_Decode(const uint8_t* runs, size_t length, int32_t width, int32_t height, uint8_t* out);

// Draws frame `frame` (wrapped into the frame count) of a vector sprite: origin in pixels,
// position, scales, angle in degrees, blend colour 0xBBGGRR, alpha 0..1.
void Vector_DrawFrame(const CSprite& sprite, int32_t frame, float originX, float originY, float x, float y,
                      float xScale, float yScale, float angle, uint32_t colour, float alpha);
// draw_sprite_tiled of a vector sprite: one frame per tile over the area (left, top, width,
// height) along each tiled axis, from the tile that reaches its start; an axis not tiled draws
// its one tile at the given position. At most VECTOR_MAX_TILES_PER_AXIS tiles an axis; more
// (a tiny scale over a large area) draws nothing.
constexpr int64_t VECTOR_MAX_TILES_PER_AXIS = 4096;
void Vector_DrawTiled(const CSprite& sprite, int32_t frame, float x, float y, float xScale, float yScale,
                      bool tileAcross, bool tileDown, float areaLeft, float areaTop, float areaWidth, float areaHeight,
                      uint32_t colour, float alpha);
