// Vector sprite bodies made with the writer for the vector suites, the fuzz target's seeds and
// the benchmark: rectangles of solid colour in pixels, a frame with a colour transform and a
// clip mask, gradient and bitmap fills.
#pragma once

#include <string>
#include <vector>

#include "runner/runtime/errors/Console.h"
#include "tools/datafile/DataFile_Vector.h"

namespace vector_test {

constexpr float TWIPS = 20;

// A rectangle in pixels as a polygon in twentieths of a pixel.
inline std::vector<float> Rect(float x0, float y0, float x1, float y1) {
    return {x0 * TWIPS, y0 * TWIPS, x1 * TWIPS, y0 * TWIPS, x1 * TWIPS, y1 * TWIPS, x0 * TWIPS, y1 * TWIPS};
}

// A shape entry of one subshape filled with one style.
inline DataFileVectorEntry Shape(int32_t id, const std::vector<float>& polygon, const DataFileVectorFill& fill,
                                 bool fringe = true) {
    DataFileVectorEntry e;
    e.kind = 1, e.id = id;
    DataFileVectorSubshape sub;
    sub.fills = {fill};
    sub.meshes = {DataFile_VectorPolygon(polygon, 0, fringe)};
    e.subshapes = {sub};
    return e;
}
inline DataFileVectorFill Solid(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    DataFileVectorFill f;
    f.kind = 1, f.colour = {r, g, b, a};
    return f;
}
inline DataFileVectorObject Object(int32_t entry, int32_t depth, int32_t clipDepth = 0) {
    DataFileVectorObject o;
    o.entry = entry, o.depth = depth, o.clipDepth = clipDepth;
    o.add[3] = 1;  // lifts the alpha of an opaque colour from 254 to 255, so pixels blend to nothing
    return o;
}

// One frame of two shapes and a masked pair: the frame the read-back test draws.
//   entry 0: white-ish red rect (0,0)-(20,10); entry 1: (200,100,50) rect (22,0)-(42,10) under a
//   colour transform; entry 2: the mask (0,12)-(10,22); entry 3: green (0,12)-(20,22) under the
//   mask; entry 4: blue (22,12)-(42,22) after the mask closes.
// Frame 1 holds a white rect (0,0)-(20,10) for the blend colour and the placement.
inline DataFileVectorBody DrawBody(int32_t version = 8) {
    DataFileVectorBody body;
    body.version = version;
    body.entries = {Shape(1, Rect(0, 0, 20, 10), Solid(255, 0, 0)), Shape(2, Rect(22, 0, 42, 10), Solid(200, 100, 50)),
                    Shape(3, Rect(0, 12, 10, 22), Solid(255, 255, 255)), Shape(4, Rect(0, 12, 20, 22), Solid(0, 255, 0)),
                    Shape(5, Rect(22, 12, 42, 22), Solid(0, 0, 255)), Shape(6, Rect(0, 0, 20, 10), Solid(255, 255, 255))};
    DataFileVectorFrame first;
    DataFileVectorObject transformed = Object(1, 2);
    transformed.multiply = {128, 256, 256, 256};
    transformed.add = {0, 30, 0, 1};
    first.objects = {Object(0, 1), transformed, Object(2, 3, 4), Object(3, 4), Object(4, 5)};
    DataFileVectorFrame second;
    second.objects = {Object(5, 1)};
    body.frames = {first, second};
    body.right = 42 * TWIPS, body.bottom = 22 * TWIPS;
    return body;
}

// A body that uses every part of the layout: shared tables, a palette and a 32-bit bitmap, a
// gradient, a line, fringes and a mask.
inline DataFileVectorBody EveryPart() {
    DataFileVectorBody body = DrawBody(7);
    body.jpegTables = {0xFF, 0xD8, 0xFF, 0xD9, 0x01};
    DataFileVectorEntry palette;
    palette.kind = 2, palette.id = 70, palette.imageType = 5, palette.width = 2, palette.height = 2;
    palette.image = {0, 1, 0, 0, 1, 0, 0, 0};
    palette.palette = {0, 0, 255, 255, 0, 255, 0, 255};
    DataFileVectorEntry pixels;
    pixels.kind = 2, pixels.id = 71, pixels.imageType = 9, pixels.width = 1, pixels.height = 1;
    pixels.image = {1, 2, 3, 4};
    DataFileVectorFill gradient;
    gradient.kind = 2;
    gradient.stops = {{0, {0, 0, 0, 255}}, {255, {255, 255, 255, 255}}};
    DataFileVectorFill bitmap;
    bitmap.kind = 3, bitmap.bitmapId = 70;
    DataFileVectorEntry shape = Shape(9, Rect(0, 0, 4, 4), gradient);
    shape.subshapes[0].fills.push_back(bitmap);
    shape.subshapes[0].lineColours = {{1, 2, 3, 255}};
    DataFileVectorMesh second = DataFile_VectorPolygon(Rect(1, 1, 3, 3), 1, true);
    second.lineStyle = 0;
    second.linePoints = Rect(0, 0, 1, 1);
    second.lineTriangles = {0, 1, 2};
    second.lineEdges = {0, 1};
    second.lineFringe = {1, 0, 1, 0};
    shape.subshapes[0].meshes.push_back(second);
    body.entries.insert(body.entries.begin(), {palette, pixels, shape});
    for (DataFileVectorFrame& f : body.frames)
        for (DataFileVectorObject& o : f.objects) o.entry += 3;
    body.width = 4, body.height = 2;
    body.masks = {DataFile_VectorMaskRuns({1, 1, 0, 0, 1, 0, 1, 0})};
    return body;
}

// `frames` frames of `triangles` triangles each, spread over a 64 x 64 pixel square.
inline DataFileVectorBody ManyTriangles(int32_t frames, int32_t triangles) {
    DataFileVectorBody body;
    DataFileVectorEntry e;
    e.kind = 1, e.id = 1;
    DataFileVectorSubshape sub;
    sub.fills = {Solid(30, 160, 220)};
    DataFileVectorMesh mesh;
    mesh.fillStyle = 0;
    for (int32_t t = 0; t < triangles; ++t) {
        const float x = float(t % 8) * 8 * TWIPS, y = float(t / 8) * 8 * TWIPS;
        const int32_t first = int32_t(mesh.fillPoints.size() / 2);
        mesh.fillPoints.insert(mesh.fillPoints.end(), {x, y, x + 6 * TWIPS, y, x, y + 6 * TWIPS});
        mesh.fillTriangles.insert(mesh.fillTriangles.end(), {first, first + 1, first + 2});
    }
    sub.meshes = {mesh};
    e.subshapes = {sub};
    body.entries = {e};
    for (int32_t f = 0; f < frames; ++f) {
        DataFileVectorFrame frame;
        frame.objects = {Object(0, 1)};
        body.frames.push_back(frame);
    }
    body.right = body.bottom = 64 * TWIPS;
    return body;
}

// Takes both consoles over for its life and keeps their text.
class VectorConsoles {
public:
    VectorConsoles() : m_main(MainConsole), m_debug(DebugConsole) { MainConsole = DebugConsole = &m_console; }
    ~VectorConsoles() { MainConsole = m_main, DebugConsole = m_debug; }
    VectorConsoles(const VectorConsoles&) = delete;
    VectorConsoles& operator=(const VectorConsoles&) = delete;
    std::string Text() const { return m_console.Text() != nullptr ? m_console.Text() : ""; }

private:
    TErrStreamConsole m_console;
    tagIConsole* m_main;
    tagIConsole* m_debug;
};

}  // namespace vector_test
