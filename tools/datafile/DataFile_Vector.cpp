// Vector sprite bodies in the reader's layout: the header, the shared tables, the entries, the
// timeline and the masks, every word little-endian.
#include "tools/datafile/DataFile_Vector.h"

#include <cmath>
#include <cstring>

namespace {

// Collects the body as little-endian bytes. The data starts empty and everything but Padded adds
// multiples of four bytes, so each field begins on a 4-byte boundary.
class VectorBytes {
public:
    void I32(int32_t v) {
        for (int i = 0; i < 4; ++i) data.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    }
    void F32(float f) {
        // Copies the bit pattern, so the float is stored unchanged and not converted to an
        // integer.
        int32_t v;
        std::memcpy(&v, &f, 4);
        I32(v);
    }
    void Colour(const DataFileRGBA& c) { data.insert(data.end(), c.begin(), c.end()); }
    // Pads the whole body's length, which equals padding the block because blocks start aligned: 5
    // bytes are followed by 3 zeros. Callers write the unpadded size themselves beforehand.
    void Padded(const std::vector<uint8_t>& bytes) {
        data.insert(data.end(), bytes.begin(), bytes.end());
        while (data.size() % 4 != 0) data.push_back(0);
    }
    void Floats(const std::vector<float>& values) {
        for (float f : values) F32(f);
    }
    void Words(const std::vector<int32_t>& values) {
        for (int32_t v : values) I32(v);
    }
    std::vector<uint8_t> data;
};

// The kind decides what follows it; a kind other than 1, 2 or 3 is written as that word alone.
void WriteFill(VectorBytes& b, int32_t version, const DataFileVectorFill& f) {
    b.I32(f.kind);
    // Nine words: the two rows of the mapping, each with its offset last, then three zeros.
    auto mapping = [&] {
        for (float v : {f.a, f.b, f.tx, f.c, f.d, f.ty}) b.F32(v);
        for (int i = 0; i < 3; ++i) b.I32(0);
    };
    if (f.kind == 1) {
        b.Colour(f.colour);
    } else if (f.kind == 2) {
        b.I32(f.gradientType);
        // The ramp's page item exists from version 8 on; writing it for an older version would
        // shift every later word.
        if (version >= 8) b.I32(f.item);
        mapping();
        b.I32(int32_t(f.stops.size()));
        for (const auto& [position, colour] : f.stops) b.I32(position), b.Colour(colour);
    } else if (f.kind == 3) {
        b.I32(f.fillMode);
        b.I32(f.bitmapId);
        mapping();
    }
}

// All counts come first, then the arrays in the same order, so a new array needs its place in both
// halves. Counts are in pairs or triangles: 8 floats of fillPoints are 4 points. The division
// rounds down while the arrays are written whole, so the sizes should be multiples of 2 or 3.
void WriteMesh(VectorBytes& b, int32_t version, const DataFileVectorMesh& m) {
    b.I32(0);
    b.I32(m.fillStyle);
    b.I32(m.lineStyle);
    b.I32(int32_t(m.fillPoints.size() / 2));
    b.I32(int32_t(m.pairs.size() / 2));
    b.I32(int32_t(m.fillTriangles.size() / 3));
    b.I32(int32_t(m.linePoints.size() / 2));
    b.I32(int32_t(m.lineTriangles.size() / 3));
    if (version >= 5) b.I32(int32_t(m.fillEdges.size() / 2)), b.I32(int32_t(m.fillFringe.size() / 2));
    if (version >= 6) b.I32(int32_t(m.lineEdges.size() / 2)), b.I32(int32_t(m.lineFringe.size() / 2));
    b.Floats(m.fillPoints);
    b.Words(m.pairs);
    b.Words(m.fillTriangles);
    b.Floats(m.linePoints);
    b.Words(m.lineTriangles);
    if (version >= 5) b.Words(m.fillEdges), b.Floats(m.fillFringe);
    if (version >= 6) b.Words(m.lineEdges), b.Floats(m.lineFringe);
}

// Kind and id are written for any entry; kinds other than 1 and 2 end there.
void WriteEntry(VectorBytes& b, int32_t version, const DataFileVectorEntry& e) {
    b.I32(e.kind);
    b.I32(e.id);
    if (e.kind == 1) {
        for (int i = 0; i < 4; ++i) b.I32(0);
        b.I32(int32_t(e.subshapes.size()));
        for (const DataFileVectorSubshape& s : e.subshapes) {
            // The three counts stand together ahead of the three lists, so they cannot be moved
            // next to their own loops.
            b.I32(int32_t(s.fills.size()));
            b.I32(int32_t(s.lineColours.size()));
            b.I32(int32_t(s.meshes.size()));
            for (const DataFileVectorFill& f : s.fills) WriteFill(b, version, f);
            for (const DataFileRGBA& c : s.lineColours) b.Colour(c);
            for (const DataFileVectorMesh& m : s.meshes) WriteMesh(b, version, m);
        }
    } else if (e.kind == 2) {
        b.I32(e.imageType);
        b.I32(e.width);
        b.I32(e.height);
        // From version 8 on a bitmap names a page item and carries no data, so the block sizes are
        // left out as well.
        if (version >= 8) {
            b.I32(e.item);
            return;
        }
        b.I32(int32_t(e.image.size()));
        b.I32(int32_t(e.alpha.size()));
        b.I32(int32_t(e.palette.size()));
        // Joined first so that padding comes only after the last block. Blocks of 5, 2 and 0 bytes
        // give 7 bytes and one zero; padding each by itself would break the sizes just written.
        std::vector<uint8_t> all = e.image;
        all.insert(all.end(), e.alpha.begin(), e.alpha.end());
        all.insert(all.end(), e.palette.begin(), e.palette.end());
        b.Padded(all);
    }
}

// An object always takes 25 words: four numbers, eight colour values, four bounds and the
// nine-word mapping.
void WriteObject(VectorBytes& b, const DataFileVectorObject& o) {
    b.I32(o.drawn);
    b.I32(o.entry);
    b.I32(o.depth);
    b.I32(o.clipDepth);
    // Stored blue, green, red, alpha.
    for (const auto& row : {o.multiply, o.add}) b.I32(row[2]), b.I32(row[1]), b.I32(row[0]), b.I32(row[3]);
    for (float v : o.bounds) b.F32(v);
    for (float v : {o.a, o.b, o.tx, o.c, o.d, o.ty}) b.F32(v);
    for (int i = 0; i < 3; ++i) b.I32(0);
}

}  // namespace

std::vector<uint8_t> DataFile_VectorBody(const DataFileVectorBody& body) {
    VectorBytes b;
    // Version 4 has no version word, so its first word is just the table size. Other versions set
    // that word's top bit and put the version next: version 8 without tables starts 0x80000000, 8.
    // DataFile_VectorBodyVersion relies on this.
    if (body.version == 4) {
        b.I32(int32_t(body.jpegTables.size()));
    } else {
        b.I32(int32_t(0x80000000u | uint32_t(body.jpegTables.size())));
        b.I32(body.version);
    }
    b.Padded(body.jpegTables);
    b.I32(int32_t(body.entries.size()));
    for (const DataFileVectorEntry& e : body.entries) WriteEntry(b, body.version, e);
    b.I32(0);
    b.I32(int32_t(body.frames.size()));
    for (float v : {body.left, body.right, body.top, body.bottom}) b.F32(v);
    // The mask count and size belong to the header, although the masks themselves come after the
    // frames.
    b.I32(int32_t(body.masks.size()));
    b.I32(body.width);
    b.I32(body.height);
    for (const DataFileVectorFrame& f : body.frames) {
        b.I32(int32_t(f.objects.size()));
        for (float v : f.bounds) b.F32(v);
        for (const DataFileVectorObject& o : f.objects) WriteObject(b, o);
    }
    for (const std::vector<uint8_t>& mask : body.masks) {
        // The size of the run data before padding.
        b.I32(int32_t(mask.size()));
        b.Padded(mask);
    }
    // A member of a local is not moved on return by itself; without the move the whole body would
    // be copied.
    return std::move(b.data);
}

DataFileVectorMesh DataFile_VectorPolygon(const std::vector<float>& points, int32_t fillStyle, bool fringe) {
    DataFileVectorMesh m;
    m.fillStyle = fillStyle;
    m.fillPoints = points;
    const int32_t n = int32_t(points.size() / 2);
    // The triangles share corner 0: four points give (0, 1, 2) and (0, 2, 3). Fewer than three
    // points give none.
    for (int32_t i = 1; i + 1 < n; ++i) m.fillTriangles.insert(m.fillTriangles.end(), {0, i, i + 1});
    if (!fringe) return m;
    // The mean of the corners, used as the middle from which the fringe points outwards.
    float cx = 0, cy = 0;
    for (int32_t i = 0; i < n; ++i) cx += points[2 * size_t(i)] / float(n), cy += points[2 * size_t(i) + 1] / float(n);
    for (int32_t i = 0; i < n; ++i) {
        // The modulo closes the outline: with four points the last edge is 3 to 0.
        m.fillEdges.insert(m.fillEdges.end(), {i, (i + 1) % n});
        const float dx = points[2 * size_t(i)] - cx, dy = points[2 * size_t(i) + 1] - cy;
        const float length = std::hypot(dx, dy);
        // Scales the direction to length one: an offset of (3, 4) becomes (0.6, 0.8). A point
        // lying on the middle has no direction and gets 0, 0, which avoids dividing by zero.
        m.fillFringe.push_back(length > 0 ? dx / length : 0);
        m.fillFringe.push_back(length > 0 ? dy / length : 0);
    }
    return m;
}

// Each byte is one run: the top bit says solid, the low seven bits hold the length less one. 130
// solid pixels give 0xFF (128) and 0x81 (2). Runs take no notice of row ends, and empty input
// gives no bytes.
std::vector<uint8_t> DataFile_VectorMaskRuns(const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> runs;
    for (size_t i = 0; i < pixels.size();) {
        const bool solid = pixels[i] != 0;
        size_t n = 1;
        while (n < 128 && i + n < pixels.size() && (pixels[i + n] != 0) == solid) ++n;
        runs.push_back(uint8_t((solid ? 0x80 : 0) | (n - 1)));
        i += n;
    }
    return runs;
}

int32_t DataFile_VectorBodyVersion(const std::vector<uint8_t>& body) {
    // Reads four bytes without a check of its own, so the size must be tested before each call.
    auto word = [&](size_t at) {
        return int32_t(uint32_t(body[at]) | uint32_t(body[at + 1]) << 8 | uint32_t(body[at + 2]) << 16 |
                       uint32_t(body[at + 3]) << 24);
    };
    if (body.size() < 4) return 0;
    // A clear top bit means the word is a plain table size, as version 4 writes it.
    if (word(0) >= 0) return 4;
    return body.size() >= 8 ? word(4) : 0;
}
