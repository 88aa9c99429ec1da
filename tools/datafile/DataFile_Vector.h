// Vector sprite bodies: the shapes, bitmaps, timeline and masks a vector sprite is read from, in
// the layout the runner's reader takes (a ".zks" file holds one body as it stands; a SPRT entry
// of kind 1 holds its format version, its page items and then the body). Coordinates are
// twentieths of a pixel. The writer writes what it is given, counts and indices included, so
// tests can also make bodies the reader must refuse.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

using DataFileRGBA = std::array<uint8_t, 4>;  // red, green, blue, alpha

struct DataFileVectorFill {
    int32_t kind = 1;  // 1 solid, 2 gradient, 3 bitmap
    DataFileRGBA colour = {0, 0, 0, 255};
    int32_t gradientType = 0;  // 0 linear, 1 radial
    int32_t item = -1;         // the ramp's page item (format 8 on)
    std::vector<std::pair<int32_t, DataFileRGBA>> stops;
    int32_t fillMode = 0;
    int32_t bitmapId = 0;
    // u = a x + b y + tx, v = c x + d y + ty
    float a = 0, b = 0, tx = 0, c = 0, d = 0, ty = 0;
};

struct DataFileVectorMesh {
    int32_t fillStyle = -1, lineStyle = -1;
    std::vector<float> fillPoints;  // x, y pairs
    std::vector<int32_t> pairs;     // index pairs
    std::vector<int32_t> fillTriangles;
    std::vector<float> linePoints;
    std::vector<int32_t> lineTriangles;
    std::vector<int32_t> fillEdges;  // fringe edges
    std::vector<float> fillFringe;   // dx, dy per fill point
    std::vector<int32_t> lineEdges;
    std::vector<float> lineFringe;
};

struct DataFileVectorSubshape {
    std::vector<DataFileVectorFill> fills;
    std::vector<DataFileRGBA> lineColours;
    std::vector<DataFileVectorMesh> meshes;
};

struct DataFileVectorEntry {
    int32_t kind = 1;  // 1 shape, 2 bitmap, others empty
    int32_t id = 0;
    std::vector<DataFileVectorSubshape> subshapes;
    // Bitmap: image type, size, page item (format 8 on) or the data blocks.
    int32_t imageType = 9;
    int32_t width = 0, height = 0;
    int32_t item = -1;
    std::vector<uint8_t> image, alpha, palette;
};

struct DataFileVectorObject {
    int32_t drawn = 1, entry = 0, depth = 1, clipDepth = 0;
    std::array<int32_t, 4> multiply = {256, 256, 256, 256};  // red, green, blue, alpha
    std::array<int32_t, 4> add = {0, 0, 0, 0};
    std::array<float, 4> bounds = {0, 0, 0, 0};
    float a = 1, b = 0, tx = 0, c = 0, d = 1, ty = 0;
};

struct DataFileVectorFrame {
    std::array<float, 4> bounds = {0, 0, 0, 0};
    std::vector<DataFileVectorObject> objects;
};

struct DataFileVectorBody {
    int32_t version = 8;
    std::vector<uint8_t> jpegTables;
    std::vector<DataFileVectorEntry> entries;
    float left = 0, right = 0, top = 0, bottom = 0;  // twentieths of a pixel
    int32_t width = 0, height = 0;                  // the masks' size
    std::vector<std::vector<uint8_t>> masks;        // run-length mask data
    std::vector<DataFileVectorFrame> frames;
};

// The body's bytes (a ".zks" file's whole content).
std::vector<uint8_t> DataFile_VectorBody(const DataFileVectorBody& body);
// A convex polygon (x, y pairs, twentieths of a pixel, in order around it) filled with style
// `fillStyle`: a fan of triangles and, with `fringe`, an edge per side and an outward offset of
// unit length per point.
DataFileVectorMesh DataFile_VectorPolygon(const std::vector<float>& points, int32_t fillStyle, bool fringe);
// Run-length mask data of width x height pixels, one byte per pixel, non-zero solid.
std::vector<uint8_t> DataFile_VectorMaskRuns(const std::vector<uint8_t>& pixels);
// The format version a body states (4 for a body without a version word); 0 when it is too short.
int32_t DataFile_VectorBodyVersion(const std::vector<uint8_t>& body);
