// The vector body reader. Every count is checked against the bytes left before anything is
// allocated for it, so a body can never make the reader allocate more than it holds; every index
// is checked against the array it names, so drawing never looks outside one.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "runner/graphics/images/Image_Decode.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/runtime/errors/Console.h"
#include "runner/sprites/Sprite_Main.h"
#include "runner/sprites/Vector_Sprite.h"

namespace {
// A namespace of its own: unity builds put this file beside others with helpers of these names.
namespace vecload {

// Bitmaps embedded in a body are shape fills: larger ones are not decoded.
constexpr int32_t VECTOR_BITMAP_MAX_DIMENSION = 4096;
// The stencil holds 8 bits: more masks open at once could not be told apart.
constexpr int32_t VECTOR_MAX_OPEN_MASKS = 255;
// Masks are zero-filled before their runs are decoded; their size comes from the body's words.
constexpr uint64_t VECTOR_MAX_MASK_BYTES = uint64_t(64) << 20;
// Bounds past this (in pixels) cannot be a sprite's box.
constexpr float VECTOR_MAX_BOUND = 16777216.0f;

// A cursor over the body that refuses to move past its end.
class BodyReader {
public:
    // Keeps the pointer without copying the bytes. Pointers handed out by Bytes() lead into this
    // same memory, so the body must outlive everything decoded from them, up to the end of
    // ApplyToSprite.
    BodyReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    // The reason text doubles as the fault flag. Fail() adds a byte position to it, so even an
    // empty reason counts as a fault.
    bool Failed() const { return !m_why.empty(); }
    const std::string& Why() const { return m_why; }
    size_t Position() const { return m_at; }
    size_t Left() const { return m_size - m_at; }

    // The first fault wins: later calls change nothing, so the message names the original cause
    // and where the cursor stood, not the failures that follow from it. Reads after a fault return
    // zeros, which lets callers read several fields in a row and test Failed() once at the end.
    void Fail(const std::string& why) {
        if (m_why.empty()) m_why = why + " (at byte " + std::to_string(m_at) + ")";
    }
    // True when count items of itemSize bytes are left; else a fault naming what.
    bool Need(uint64_t count, uint64_t itemSize, const char* what) {
        if (Failed()) return false;
        // Divides instead of multiplying, so a huge count cannot wrap round and pass. With 20
        // bytes left and items of 8, a count of 2 passes and 3 is refused, since 20 / 8 is 2.
        if (itemSize != 0 && count > Left() / itemSize) {
            Fail(std::string(what) + " count " + std::to_string(count) + " runs past the end of the body");
            return false;
        }
        return true;
    }
    // A count word: not negative and with count x itemSize bytes left.
    int32_t Count(uint64_t itemSize, const char* what) {
        // Returns 0 on any fault, so a caller may resize an array or run a loop with the result
        // before it looks at Failed().
        const int32_t n = I32();
        if (Failed()) return 0;
        if (n < 0) {
            Fail(std::string(what) + " count " + std::to_string(n) + " is negative");
            return 0;
        }
        return Need(uint64_t(n), itemSize, what) ? n : 0;
    }
    int32_t I32() {
        if (Failed()) return 0;
        if (Left() < 4) {
            Fail("the body ends early");
            return 0;
        }
        uint32_t v;
        std::memcpy(&v, m_data + m_at, 4);
        m_at += 4;
        return int32_t(v);
    }
    // Takes the word through I32, so the end check is shared and a fault reads as 0.0. The value
    // may still be infinite or not a number; callers that care must test it.
    float F32() {
        const int32_t bits = I32();
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    VectorColour Colour() {
        VectorColour c;
        // This test comes before the bytes are touched. Calling Fail again after an earlier fault
        // is harmless because the first reason is kept.
        if (Left() < 4 || Failed()) {
            Fail("the body ends early");
            return c;
        }
        c = VectorColour{m_data[m_at], m_data[m_at + 1], m_data[m_at + 2], m_data[m_at + 3]};
        m_at += 4;
        return c;
    }
    void Skip(uint64_t words) {
        for (uint64_t i = 0; i < words; ++i) (void)I32();
    }
    // n bytes, then padding to a multiple of 4; null (a fault) when they are not all there.
    const uint8_t* Bytes(uint64_t n, const char* what) {
        // A length of 5 takes 8 bytes, and the padding must be present too, even at the very end
        // of the body. A length of 0 takes nothing and still returns a non-null pointer, so null
        // means a fault.
        const uint64_t padded = (n + 3) & ~uint64_t(3);
        if (!Need(padded, 1, what)) return nullptr;
        const uint8_t* at = m_data + m_at;
        m_at += size_t(padded);
        return at;
    }
    void Floats(std::vector<float>& out, int32_t pairs) {
        out.resize(size_t(pairs) * 2);
        for (float& f : out) f = F32();
    }
    // Index words, kept as 16 bits, each below `limit` (the array they point into).
    void Indices(std::vector<uint16_t>& out, int32_t count, int32_t limit, const char* what) {
        out.resize(size_t(count));
        for (uint16_t& index : out) {
            // The word is cut to 16 bits first and the check is made on the stored value, which is
            // the one drawing will use. With a limit of 0 the first index already fails, so
            // triangles without points are refused.
            index = uint16_t(uint32_t(I32()));
            if (!Failed() && int32_t(index) >= limit) {
                Fail(std::string(what) + " index " + std::to_string(index) + " is past its " + std::to_string(limit) +
                     " points");
                return;
            }
        }
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
    std::string m_why;
};

// What a bitmap entry of an older body needs to be decoded once the body is accepted.
struct PendingBitmap {
    // A position in the entries array, not a pointer. The image, alpha and palette pointers below
    // lead into the body and own nothing.
    size_t entry;
    const uint8_t* image = nullptr;
    uint32_t imageLength = 0;
    const uint8_t* alpha = nullptr;
    uint32_t alphaLength = 0;
    const uint8_t* palette = nullptr;
    uint32_t paletteLength = 0;
};

// Everything gathered while reading. Only `data` outlives the load, moved into the sprite at the
// end; the other members point into the caller's body and serve the texture and mask steps that
// come after acceptance.
struct BodyParse {
    VectorSpriteData data;
    const uint8_t* jpegTables = nullptr;
    uint32_t jpegTablesLength = 0;
    std::vector<PendingBitmap> bitmaps;
    std::vector<std::pair<const uint8_t*, uint32_t>> masks;
};

void ReadMapping(BodyReader& r, VectorFillStyle& s) {
    // The words are stored row by row, each row ending in its offset, so tx comes third and ty
    // sixth. The comma operators fix the order of the reads; they must not become arguments of one
    // call, whose order is not fixed.
    s.a = r.F32(), s.b = r.F32(), s.tx = r.F32(), s.c = r.F32(), s.d = r.F32(), s.ty = r.F32();
    // Three more words follow the two rows. They are not kept, but must be passed to stay in step
    // with the next field.
    r.Skip(3);
}

// The kind word decides how many words follow, so a wrong branch here would shift everything read
// after it. A kind that is none of the three takes up just its own word.
void ReadFillStyle(BodyReader& r, std::span<const VectorEntry> earlier, int32_t version, VectorFillStyle& s) {
    s.kind = r.I32();
    if (s.kind == VECTOR_FILL_SOLID) {
        s.colour = r.Colour();
    } else if (s.kind == VECTOR_FILL_GRADIENT) {
        s.gradientType = r.I32();
        // From version 8 an extra word stands between the gradient type and the mapping.
        if (version >= 8) s.itemIndex = r.I32();
        ReadMapping(r, s);
        // Each stop is a position word and a colour word, hence 8 bytes. Positions are taken as
        // they come, with no check of range or order; VectorGradient_ColourAt copes with that.
        const int32_t stops = r.Count(8, "gradient stop");
        s.stops.resize(size_t(stops));
        for (VectorGradientStop& stop : s.stops) stop.position = r.I32(), stop.colour = r.Colour();
    } else if (s.kind == VECTOR_FILL_BITMAP) {
        s.fillMode = r.I32();
        s.bitmapId = r.I32();
        ReadMapping(r, s);
        // The first entry with the id wins when several share it. When none has it, bitmapEntry is
        // left as it was and the body is still accepted.
        for (size_t e = 0; e < earlier.size(); ++e)
            if (earlier[e].id == s.bitmapId) {
                s.bitmapEntry = int32_t(e);
                break;
            }
    }
}

// A style index of a mesh: -1 for none, else one of the subshape's styles.
void CheckStyle(BodyReader& r, int32_t index, size_t styles, const char* what) {
    if (index == -1 || (index >= 0 && size_t(index) < styles)) return;
    r.Fail(std::string(what) + " style index " + std::to_string(index) + " names none of the " +
           std::to_string(styles) + " styles");
}

// Reads the style indices, then all the counts, then all the arrays. The counts stand together in
// the body, so none can be moved next to its array. The subshape's fills and line colours must
// already be read, as the style checks use their sizes.
void ReadMesh(BodyReader& r, int32_t version, const VectorSubshape& sub, VectorMesh& m) {
    r.Skip(1);
    m.fillStyle = r.I32();
    m.lineStyle = r.I32();
    CheckStyle(r, m.fillStyle, sub.fills.size(), "fill");
    CheckStyle(r, m.lineStyle, sub.lineColours.size(), "line");
    // Every array of the mesh is at least one word per count: the counts are bounded by the bytes.
    const int32_t fillPoints = r.Count(8, "fill vertex");
    const int32_t pairs = r.Count(8, "index pair");
    const int32_t fillTriangles = r.Count(12, "fill triangle");
    const int32_t linePoints = r.Count(8, "line vertex");
    const int32_t lineTriangles = r.Count(12, "line triangle");
    // Version 5 brought the fill fringe pair of counts and version 6 the line pair. In an older
    // body they are 0, so the matching reads below consume nothing and the arrays end up empty.
    const int32_t fillEdges = version >= 5 ? r.Count(8, "fill fringe edge") : 0;
    const int32_t fillFringe = version >= 5 ? r.Count(8, "fill fringe vertex") : 0;
    const int32_t lineEdges = version >= 6 ? r.Count(8, "line fringe edge") : 0;
    const int32_t lineFringe = version >= 6 ? r.Count(8, "line fringe vertex") : 0;
    r.Floats(m.fillPoints, fillPoints);
    r.Indices(m.indexPairs, pairs * 2, 65536, "index pair");
    r.Indices(m.fillTriangles, fillTriangles * 3, fillPoints, "fill triangle");
    r.Floats(m.linePoints, linePoints);
    r.Indices(m.lineTriangles, lineTriangles * 3, linePoints, "line triangle");
    // A fringe edge joins inner and outer points: both arrays must hold its ends.
    r.Indices(m.fillEdges, fillEdges * 2, std::min(fillPoints, fillFringe), "fill fringe edge");
    r.Floats(m.fillFringe, fillFringe);
    r.Indices(m.lineEdges, lineEdges * 2, std::min(linePoints, lineFringe), "line fringe edge");
    r.Floats(m.lineFringe, lineFringe);
}

void ReadShape(BodyReader& r, int32_t version, std::span<const VectorEntry> earlier, VectorEntry& e) {
    for (int32_t& w : e.shapeWords) w = r.I32();
    // 12 bytes is the least a subshape can take: its three count words.
    e.subshapes.resize(size_t(r.Count(12, "subshape")));
    for (VectorSubshape& sub : e.subshapes) {
        const int32_t fills = r.Count(4, "fill style");
        const int32_t lines = r.Count(4, "line style");
        // The smallest mesh is 32 bytes: one skipped word, two style indices and five counts.
        // Later versions add counts, so this stays a lower bound for them.
        const int32_t meshes = r.Count(32, "mesh");
        sub.fills.resize(size_t(fills));
        for (VectorFillStyle& s : sub.fills) ReadFillStyle(r, earlier, version, s);
        sub.lineColours.resize(size_t(lines));
        for (VectorColour& c : sub.lineColours) c = r.Colour();
        sub.meshes.resize(size_t(meshes));
        for (VectorMesh& m : sub.meshes) ReadMesh(r, version, sub, m);
        // A fault leaves the subshapes after this one empty. That does no harm, as a body with a
        // fault is refused whole.
        if (r.Failed()) return;
    }
}

void ReadBitmap(BodyReader& r, BodyParse& p, VectorEntry& e) {
    e.imageType = r.I32();
    e.width = r.I32();
    e.height = r.I32();
    // From version 8 the entry names its image by an index and carries no bytes, so nothing is
    // queued for decoding and its size stays as read.
    if (p.data.version >= 8) {
        e.itemIndex = r.I32();
        return;
    }
    // A braced list is evaluated from left to right, so the lengths come in stored order: image,
    // alpha, palette.
    const int32_t lengths[3] = {r.I32(), r.I32(), r.I32()};
    uint64_t total = 0;
    for (int32_t length : lengths) {
        if (length < 0) return r.Fail("a bitmap's data length " + std::to_string(length) + " is negative");
        // Summed in 64 bits, where three non-negative 32-bit lengths cannot overflow.
        total += uint64_t(length);
    }
    // The three blocks lie end to end and are padded once as a group, not one by one. Lengths of
    // 5, 2 and 0 take 8 bytes in all, with the alpha starting at byte 5.
    const uint8_t* bytes = r.Bytes(total, "bitmap data byte");
    if (bytes == nullptr) return;
    // The index comes from the entry's address, so `e` must be an element of p.data.entries.
    // ReadBody sizes that array once before its loop, which keeps the address valid.
    PendingBitmap b{size_t(&e - p.data.entries.data())};
    b.image = bytes, b.imageLength = uint32_t(lengths[0]);
    b.alpha = bytes + lengths[0], b.alphaLength = uint32_t(lengths[1]);
    b.palette = b.alpha + lengths[1], b.paletteLength = uint32_t(lengths[2]);
    p.bitmaps.push_back(b);
}

// isfinite rejects infinities and NaN. The size limit keeps the later conversion of a bound to
// int32_t within range, since converting a float that does not fit is undefined.
bool FiniteBound(float v) { return std::isfinite(v) && std::fabs(v) <= VECTOR_MAX_BOUND; }

// Reads one object in full before checking it, so the checks see complete values. `entries` is the
// size of the entry table, which is complete by the time the timeline is read.
void ReadObject(BodyReader& r, size_t entries, VectorObject& o) {
    o.drawn = r.I32();
    o.entry = r.I32();
    o.depth = r.I32();
    o.clipDepth = r.I32();
    // Stored blue, green, red, alpha; kept red, green, blue, alpha.
    for (int32_t* row : {o.multiply, o.add}) {
        const int32_t b = r.I32(), g = r.I32(), red = r.I32(), a = r.I32();
        row[0] = red, row[1] = g, row[2] = b, row[3] = a;
    }
    // The fringe gets the same added red, green and blue, but no added alpha.
    for (int k = 0; k < 4; ++k) o.fringeAdd[k] = k == 3 ? 0 : o.add[k];
    // Stored in twentieths of a pixel: a word of 200.0 becomes 10 pixels.
    for (float& b : o.bounds) b = r.F32() * 0.05f;
    o.transform = Matrix_Identity();
    o.transform[0] = r.F32();   // a
    o.transform[4] = r.F32();   // b
    o.transform[12] = r.F32();  // tx
    o.transform[1] = r.F32();   // c
    o.transform[5] = r.F32();   // d
    o.transform[13] = r.F32();  // ty
    r.Skip(3);
    if (r.Failed()) return;
    if (o.entry < 0 || size_t(o.entry) >= entries)
        return r.Fail("an object's entry index " + std::to_string(o.entry) + " names none of the " +
                      std::to_string(entries) + " entries");
    // A mask may clip up to its own depth or beyond. A clip depth of 0 or less marks an object
    // that is no mask and is not checked.
    if (o.clipDepth > 0 && o.clipDepth < o.depth)
        return r.Fail("a mask's clip depth " + std::to_string(o.clipDepth) + " is below its own depth " +
                      std::to_string(o.depth));
}

// The masks open at each object, as drawing will walk them: more than the stencil can count is
// refused.
void CheckMaskNesting(BodyReader& r, const VectorFrame& frame) {
    std::vector<int32_t> open;
    for (const VectorObject& o : frame.objects) {
        // A mask covers depths up to and including its clip depth. One with clip depth 5 is still
        // open for an object at depth 5 and closes at depth 6. Closing comes before opening, so a
        // mask that has ended does not count against the new one.
        std::erase_if(open, [&](int32_t clip) { return clip < o.depth; });
        if (o.clipDepth > 0) open.push_back(o.clipDepth);
        if (int32_t(open.size()) > VECTOR_MAX_OPEN_MASKS)
            return r.Fail("a frame opens more than " + std::to_string(VECTOR_MAX_OPEN_MASKS) + " masks at once");
    }
}

// Reads the frames, then the masks. Must run after all entries are read, because objects are
// checked against the entry count.
void ReadTimeline(BodyReader& r, BodyParse& p) {
    VectorTimeline& t = p.data.timeline;
    t.firstWord = r.I32();
    // A frame takes at least 20 bytes, its object count and its bounds; an object takes at least
    // 100.
    const int32_t frames = r.Count(20, "frame");
    t.left = r.F32() * 0.05f, t.right = r.F32() * 0.05f, t.top = r.F32() * 0.05f, t.bottom = r.F32() * 0.05f;
    t.maskCount = r.I32();
    t.width = r.I32();
    t.height = r.I32();
    if (r.Failed()) return;
    if (!FiniteBound(t.left) || !FiniteBound(t.right) || !FiniteBound(t.top) || !FiniteBound(t.bottom))
        return r.Fail("the timeline's bounds are not numbers of a sprite's size");
    t.frames.resize(size_t(frames));
    for (VectorFrame& f : t.frames) {
        const int32_t objects = r.Count(100, "object");
        for (float& b : f.bounds) b = r.F32() * 0.05f;
        f.objects.resize(size_t(objects));
        for (VectorObject& o : f.objects) ReadObject(r, p.data.entries.size(), o);
        CheckMaskNesting(r, f);
        if (r.Failed()) return;
    }
    if (t.maskCount < 0) return r.Fail("the mask count " + std::to_string(t.maskCount) + " is negative");
    if (t.maskCount > 0) {
        // The size matters only when there are masks, so a body without them may hold any width
        // and height. Both are capped before they are multiplied below.
        if (t.width <= 0 || t.height <= 0 || t.width > IMAGE_MAX_DIMENSION || t.height > IMAGE_MAX_DIMENSION)
            return r.Fail("masks of " + std::to_string(t.width) + "x" + std::to_string(t.height) + " cannot be laid out");
        // Rows are rounded up to whole bytes: a mask 100 pixels wide and 50 high takes 13 x 50 =
        // 650 bytes. The memory is set by these words and not by the length of the runs, so
        // checking the bytes left would not bound it.
        const uint64_t bytes = uint64_t(t.height) * ((uint64_t(t.width) + 7) / 8) * uint64_t(t.maskCount);
        if (bytes > VECTOR_MAX_MASK_BYTES) return r.Fail("its masks would take more than 64 MiB");
    }
    if (!r.Need(uint64_t(t.maskCount), 4, "mask")) return;
    // On success p.masks holds exactly maskCount items, which ApplyToSprite relies on when it
    // indexes them.
    for (int32_t i = 0; i < t.maskCount && !r.Failed(); ++i) {
        const int32_t length = r.Count(1, "mask byte");
        const uint8_t* runs = r.Bytes(uint64_t(length), "mask byte");
        p.masks.emplace_back(runs, uint32_t(length));
    }
}

bool ReadBody(BodyReader& r, BodyParse& p) {
    const int32_t header = r.I32();
    int32_t tables = header;
    // A set top bit marks a body with a version word. The other 31 bits are then the length of the
    // shared tables, so 0x80000064 means 100 bytes of tables and a version to follow. Without the
    // bit the whole word is the length and the version keeps its default.
    if (header < 0) {
        tables = header & 0x7FFFFFFF;
        p.data.version = r.I32();
    }
    p.jpegTablesLength = uint32_t(tables);
    if (tables > 0) p.jpegTables = r.Bytes(uint64_t(tables), "shared table byte");
    const int32_t entries = r.Count(8, "entry");
    // Sized once and not grown afterwards: the span of earlier entries and the index taken in
    // ReadBitmap both depend on the elements staying where they are.
    p.data.entries.resize(size_t(entries));
    for (size_t i = 0; i < p.data.entries.size() && !r.Failed(); ++i) {
        VectorEntry& e = p.data.entries[i];
        e.kind = r.I32();
        e.id = r.I32();
        // Only the entries before this one are looked in for a bitmap fill's bitmap.
        if (e.kind == VECTOR_ENTRY_SHAPE) {
            ReadShape(r, p.data.version, std::span<const VectorEntry>(p.data.entries.data(), i), e);
        } else if (e.kind == VECTOR_ENTRY_BITMAP) {
            ReadBitmap(r, p, e);
        }
    }
    if (!r.Failed()) ReadTimeline(r, p);
    return !r.Failed();
}

// ---- textures made once the body is accepted ----

// The body's textures are one load of images (Image_Decode.h): its bitmaps and its ramps, made from
// a few bytes of the file each, take from one budget; an image past it is left out (its entry or
// fill draws nothing) with the budget's line.
int32_t RampTexture(const VectorFillStyle& s, ImageDecodeBudget& budget) {
    // Type 0 is a strip of 256 pixels, one for each gradient position. Type 1 is a 64 x 64 disc of
    // colours round a centre. Other types give -1, no texture. The budget is asked before any
    // pixel is made.
    if (s.gradientType == 0) {
        if (!budget.Take(256, 1)) return -1;
        uint32_t pixels[256];
        for (int32_t i = 0; i < 256; ++i) pixels[i] = VectorGradient_ColourAt(s.stops, i);
        return Texture_CreateFromData(256, 1, reinterpret_cast<const uint8_t*>(pixels), sizeof pixels);
    }
    if (s.gradientType == 1) {
        if (!budget.Take(64, 64)) return -1;
        std::vector<uint32_t> pixels(64 * 64);
        for (int32_t y = -31; y <= 32; ++y)
            for (int32_t x = -31; x <= 32; ++x) {
                // The centre is at pixel (31, 31), and a distance of 31 reaches position 255. The
                // corner at (32, 32) works out at about 372; VectorGradient_ColourAt clamps it, so
                // everything outside the circle takes the colour of position 255.
                const int32_t at = int32_t(std::sqrt(float(x * x + y * y)) / 31.0f * 255.0f);
                pixels[size_t(y + 31) * 64 + size_t(x + 31)] = VectorGradient_ColourAt(s.stops, at);
            }
        return Texture_CreateFromData(64, 64, reinterpret_cast<const uint8_t*>(pixels.data()),
                                      uint32_t(pixels.size() * 4));
    }
    return -1;
}

// A sink that refuses images larger than a fill bitmap may be.
class FillBitmapSink final : public ImageRowSink {
public:
    // Must succeed before Row() is used, since it sets the width that rows are found by. The
    // pixels start at zero, so rows that are not written stay transparent.
    bool Begin(int32_t width, int32_t height) override {
        if (width <= 0 || height <= 0 || width > VECTOR_BITMAP_MAX_DIMENSION || height > VECTOR_BITMAP_MAX_DIMENSION)
            return false;
        m_width = width, m_height = height;
        pixels.assign(size_t(width) * size_t(height), 0u);
        return true;
    }
    uint32_t* Row(int32_t y) override { return pixels.data() + size_t(y) * size_t(m_width); }
    void RowDone(int32_t) override {}
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    std::vector<uint32_t> pixels;

private:
    int32_t m_width = 0, m_height = 0;
};

bool DecodeImage(const uint8_t* data, size_t size, FillBitmapSink& sink, ImageDecodeBudget& budget) {
    return data != nullptr && size > 0 && Image_DecodeRows(data, size, sink, budget);
}

// A JPEG whose tables are kept apart: the tables' end marker and the image's start marker are
// dropped where they meet, so the two read as one stream.
bool DecodeWithTables(const BodyParse& p, const PendingBitmap& b, FillBitmapSink& sink, ImageDecodeBudget& budget) {
    // Without shared tables this starts empty and the image is decoded as it stands.
    std::vector<uint8_t> joined(p.jpegTables, p.jpegTables + (p.jpegTables != nullptr ? p.jpegTablesLength : 0));
    size_t skip = 0;
    // Both markers must be there for either to be dropped: tables ending FF D9 and an image
    // starting FF D8 lose those four bytes. Otherwise the two are joined unchanged.
    if (joined.size() >= 2 && joined[joined.size() - 2] == 0xFF && joined.back() == 0xD9 && b.imageLength >= 2 &&
        b.image[0] == 0xFF && b.image[1] == 0xD8) {
        joined.resize(joined.size() - 2);
        skip = 2;
    }
    joined.insert(joined.end(), b.image + skip, b.image + b.imageLength);
    return DecodeImage(joined.data(), joined.size(), sink, budget);
}

// The alpha is a zlib stream of one byte per pixel, in the order of the sink's pixels. It replaces
// the top byte of each pixel and leaves the colour alone. Run only after a successful decode,
// which sets how many bytes are wanted.
void ApplyAlpha(const PendingBitmap& b, FillBitmapSink& sink) {
    std::vector<uint8_t> alpha(sink.pixels.size(), 0);
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return;
    z.next_in = const_cast<uint8_t*>(b.alpha);
    z.avail_in = b.alphaLength;
    z.next_out = alpha.data();
    // The output is capped at the pixel count, so a longer stream cannot write past the buffer. At
    // most 4096 x 4096 pixels, the count fits zlib's 32-bit size.
    z.avail_out = uInt(alpha.size());
    // Whatever inflates before the stream ends or fails is used; the rest stays clear.
    (void)inflate(&z, Z_FINISH);
    const size_t produced = alpha.size() - z.avail_out;
    inflateEnd(&z);
    for (size_t i = 0; i < produced; ++i) sink.pixels[i] = (sink.pixels[i] & 0x00FFFFFFu) | uint32_t(alpha[i]) << 24;
}

// Palette and 32-bit images, sized by the entry's own words: false when the data is short.
bool DecodeRaw(const VectorEntry& e, const PendingBitmap& b, FillBitmapSink& sink, ImageDecodeBudget& budget) {
    if (e.width <= 0 || e.height <= 0 || e.width > VECTOR_BITMAP_MAX_DIMENSION || e.height > VECTOR_BITMAP_MAX_DIMENSION)
        return false;
    const size_t w = size_t(e.width), h = size_t(e.height);
    const bool palette = e.imageType == 5 || e.imageType == 8;
    // The data must hold every pixel before the pixels are made.
    if (palette ? b.imageLength < ((w + 3) & ~size_t(3)) * h : b.imageLength / 4 < w * h) return false;
    if (!budget.Take(e.width, e.height) || !sink.Begin(e.width, e.height)) return false;
    auto swizzle = [](const uint8_t* q) {
        // The bytes are stored blue, green, red, alpha. The result has red in the lowest byte, the
        // same layout VectorGradient_ColourAt makes.
        return uint32_t(q[2]) | uint32_t(q[1]) << 8 | uint32_t(q[0]) << 16 | uint32_t(q[3]) << 24;
    };
    if (palette) {
        const size_t stride = (w + 3) & ~size_t(3);
        const size_t colours = b.paletteLength / 4;
        for (size_t y = 0; y < h; ++y)
            for (size_t x = 0; x < w; ++x) {
                const size_t index = b.image[y * stride + x];
                // An index past the end of a short palette gives a clear pixel instead of a read
                // outside it.
                sink.pixels[y * w + x] = index < colours ? swizzle(b.palette + index * 4) : 0u;
            }
        return true;
    }
    for (size_t i = 0; i < w * h; ++i) sink.pixels[i] = swizzle(b.image + i * 4);
    return true;
}

void DecodeBitmap(const BodyParse& p, const PendingBitmap& b, VectorEntry& e, ImageDecodeBudget& budget) {
    FillBitmapSink sink;
    bool decoded = false;
    // The type picks the decoder: 0 needs the shared tables, 1, 3 and 4 are complete images, 2 is
    // an image with separate alpha, and 5 to 9 are raw pixels. An unknown type is not a fault; it
    // just leaves the entry without a texture.
    switch (e.imageType) {
        case 0: decoded = DecodeWithTables(p, b, sink, budget); break;
        case 1:
        case 3:
        case 4: decoded = DecodeImage(b.image, b.imageLength, sink, budget); break;
        case 2:
            decoded = DecodeImage(b.image, b.imageLength, sink, budget);
            if (decoded) ApplyAlpha(b, sink);
            break;
        case 5:
        case 6:
        case 7:
        case 8:
        case 9: decoded = DecodeRaw(e, b, sink, budget); break;
        default: break;
    }
    if (!decoded) return;  // the entry stays without a texture and fills nothing
    // The decoded size replaces the entry's words, so that it matches the texture even when the
    // body said otherwise.
    e.width = sink.Width(), e.height = sink.Height();
    e.texture = Texture_CreateFromData(e.width, e.height, reinterpret_cast<const uint8_t*>(sink.pixels.data()),
                                       uint32_t(sink.pixels.size() * 4));
}

void MakeTextures(BodyParse& p) {
    ImageDecodeBudget budget;
    // Ramps take from the budget before the bitmaps do, so large bitmaps cannot use up what the
    // gradients need.
    for (VectorEntry& e : p.data.entries)
        for (VectorSubshape& sub : e.subshapes)
            for (VectorFillStyle& s : sub.fills)
                if (s.kind == VECTOR_FILL_GRADIENT) s.ramp = RampTexture(s, budget);
    for (const PendingBitmap& b : p.bitmaps) DecodeBitmap(p, b, p.data.entries[b.entry], budget);
}

int32_t TruncatedBound(float v) { return int32_t(v); }

// Size, box, origin, masks and frame count from the accepted body.
void ApplyToSprite(CSprite& s, BodyParse& p, int32_t originX, int32_t originY) {
    const VectorTimeline& t = p.data.timeline;
    if (t.maskCount != 0) {
        // The size must be set before the masks are decoded, because the decoder lays out its rows
        // by it.
        s.width = t.width, s.height = t.height;
        if (!s.entryDefined) s.precise = true;
        if (s.precise) {
            s.masks.assign(size_t(t.maskCount), SpriteMaskBits{});
            for (size_t i = 0; i < s.masks.size(); ++i) {
                s.masks[i].bits.assign(size_t(s.MaskBytes()), 0);
                VectorMask_Decode(p.masks[i].first, p.masks[i].second, s.width, s.height, s.masks[i].bits.data());
            }
            s.masksBuilt = true;
        }
    } else {
        s.width = TruncatedBound(t.right), s.height = TruncatedBound(t.bottom);
        if (!s.entryDefined) s.precise = false;
    }
    if (!s.entryDefined) s.preload = true, s.bboxMode = BBOX_AUTOMATIC;
    // A sprite that is entryDefined but not precise keeps the box and origin it already has.
    if (!s.entryDefined || s.precise) {
        s.bboxLeft = t.left, s.bboxTop = t.top, s.bboxRight = t.right, s.bboxBottom = t.bottom;
        s.originX = originX, s.originY = originY;
    }
    s.frameCount = int32_t(t.frames.size());
    s.transparent = true;
    // The distance from the origin to the farthest corner of the box. For a box from 0 to 30 by 0
    // to 40 with its origin at 0, 0 it is 50.
    float radius = 0;
    for (float cx : {s.bboxLeft, s.bboxRight})
        for (float cy : {s.bboxTop, s.bboxBottom})
            radius = std::max(radius, std::hypot(cx - float(s.originX), cy - float(s.originY)));
    // A radius of 2^31 or more does not fit an int32_t and converting it would be undefined, so it
    // is held at the largest value.
    s.cullRadius = radius < 2147483648.0f ? int32_t(radius) : INT32_MAX;
    s.kind = SPRITE_KIND_VECTOR;
    // Must stay last: `t` refers into p.data, which is emptied by the move. The texture handles
    // made earlier travel with it.
    s.vector = std::make_shared<VectorSpriteData>(std::move(p.data));
}

}  // namespace vecload
}  // namespace

// Finds the first stop at or past p and blends it with the one before. Positions ahead of the
// first stop take its colour, those past the last take the last colour, and no stops at all give
// clear black.
uint32_t VectorGradient_ColourAt(const std::vector<VectorGradientStop>& stops, int32_t p) {
    p = std::clamp(p, 0, 255);
    auto word = [](const VectorColour& c) {
        return uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16 | uint32_t(c.a) << 24;
    };
    if (stops.empty()) return 0;
    if (p < stops.front().position) return word(stops.front().colour);
    for (size_t i = 1; i < stops.size(); ++i) {
        if (stops[i].position < p) continue;
        // Here from <= p <= to holds whatever order the stops are in: the earlier stop was either
        // skipped for being below p, or is the first one, which the test above showed not to be
        // past p.
        const int32_t from = stops[i - 1].position, to = stops[i].position;
        // The weight of the later stop, 0 to 256. With stops at 0 and 200, p = 50 gives 50 x 256 /
        // 200 = 64, a quarter. The sums are in 64 bits because positions are raw words whose
        // difference may not fit 32, and two stops at one position would otherwise divide by zero.
        const int32_t w = to == from ? 0 : int32_t(((int64_t(p) - from) * 256) / (int64_t(to) - from));
        const VectorColour &a = stops[i - 1].colour, &b = stops[i].colour;
        auto mix = [w](uint8_t lo, uint8_t hi) {
            // A channel going from 0 to 200 with w = 64 gives 50 + 0. Both products are rounded
            // down and the weights add up to 256, so the sum cannot pass 255.
            return uint32_t((((w * int32_t(hi)) >> 8) + (((256 - w) * int32_t(lo)) >> 8)) & 0xFF);
        };
        return mix(a.r, b.r) | mix(a.g, b.g) << 8 | mix(a.b, b.b) << 16 | mix(a.a, b.a) << 24;
    }
    return word(stops.back().colour);
}

// Sets bits and never clears one, so `out` must arrive zeroed and hold height rows of (width + 7)
// / 8 bytes. Runs that stop early leave the remaining pixels clear; runs that go on too long are
// cut at the last pixel.
void VectorMask_Decode(const uint8_t* runs, size_t length, int32_t width, int32_t height, uint8_t* out) {
    if (width <= 0 || height <= 0 || runs == nullptr) return;
    const uint64_t rowBytes = (uint64_t(width) + 7) / 8;
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    uint64_t at = 0;
    for (size_t i = 0; i < length && at < pixels; ++i) {
        // The low 7 bits hold the run length less one and the top bit says whether it is solid:
        // 0x83 is 4 solid pixels, 0x03 is 4 clear ones.
        const uint64_t count = uint64_t(runs[i] & 0x7F) + 1;
        const bool solid = (runs[i] >> 7) != 0;
        for (uint64_t k = 0; k < count && at < pixels; ++k, ++at) {
            if (!solid) continue;
            // Runs carry on from one row into the next, but each row starts on a fresh byte. At
            // width 10, pixel 12 is x = 2 of row 1, so it sets bit 0x20 of byte 2.
            const uint64_t x = at % uint64_t(width), y = at / uint64_t(width);
            out[y * rowBytes + x / 8] |= uint8_t(0x80u >> (x % 8));
        }
    }
}

// Reads the whole body before touching the sprite, so a refused body leaves it as it was, with its
// old textures. The reason goes to `why` when that is not null.
bool Vector_Load(CSprite& sprite, const uint8_t* data, size_t size, int32_t originX, int32_t originY,
                 std::string* why) {
    if (data == nullptr) {
        if (why != nullptr) *why = "there is no body";
        return false;
    }
    vecload::BodyReader reader(data, size);
    vecload::BodyParse parse;
    if (!vecload::ReadBody(reader, parse)) {
        if (why != nullptr) *why = reader.Why();
        return false;
    }
    // The old textures are released here because ApplyToSprite replaces the data holding their
    // handles.
    if (sprite.vector != nullptr) Vector_FreeTextures(*sprite.vector);
    vecload::MakeTextures(parse);
    vecload::ApplyToSprite(sprite, parse, originX, originY);
    return true;
}

bool Vector_LoadReported(CSprite& sprite, const uint8_t* data, size_t size, int32_t originX, int32_t originY) {
    std::string why;
    if (Vector_Load(sprite, data, size, originX, originY, &why)) return true;
    MainConsole->Printf("Vector sprite %s refused: %s\n", sprite.name != nullptr ? sprite.name : "", why.c_str());
    return false;
}

// Frees the entry textures and the gradient ramps but keeps the shapes. Each handle becomes -1
// once freed, so a second call on the same data frees nothing twice.
void Vector_FreeTextures(VectorSpriteData& data) {
    auto release = [](int32_t& texture) {
        if (texture >= 0) Texture_Free(texture);
        texture = -1;
    };
    for (VectorEntry& e : data.entries) {
        release(e.texture);
        for (VectorSubshape& sub : e.subshapes)
            for (VectorFillStyle& s : sub.fills) release(s.ramp);
    }
}
