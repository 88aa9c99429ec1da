/*
 * Generates images in memory and serves them as bytes or as device textures. Shapes come from
 * alpha functions evaluated per pixel, the font from small bit patterns; MakeTable wraps each in a
 * raw header and joins them behind an index, while the splash goes through libpng into a buffer of
 * its own. Both buffers are function-local statics built on first request, so pointers handed out
 * stay valid while the program runs. BuiltinImages_Get picks the buffer by index, and
 * BuiltinTexture_Create passes what it finds to the page-image decoder.
 */
#include "runner/graphics/images/Builtin_Images.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <functional>
#include <vector>

#include "runner/graphics/textures/Device_Texture.h"

namespace {

// Space kept for the index in front of the images. The count takes 4 bytes and an entry 8, so 17
// entries use 140 bytes and at most 31 would fit; more would write over image data.
constexpr size_t FIRST_IMAGE = 256;
constexpr int32_t SHAPE_SIZE = 64;

using Pixels = std::vector<uint32_t>;

// Clamping here lets the shape formulas run below 0 or above 1. An alpha of 0.5 gives 127.5, which
// rounds to 128 and makes 0x80FFFFFF.
uint32_t White(float alpha) {
    const float a = std::clamp(alpha, 0.0f, 1.0f);
    return 0x00FFFFFFu | uint32_t(std::lround(a * 255.0f)) << 24;
}

// A hash in 0..1 of a cell, for the noisy shapes (fixed: the images never change).
float Noise(int x, int y, int seed) {
    // The arithmetic is unsigned so that overflow wraps in a defined way and a cell gives the same
    // value on each run.
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return float((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

// Smooth value noise over cells of `cell` pixels.
float SmoothNoise(float x, float y, float cell, int seed) {
    const float fx = x / cell, fy = y / cell;
    const int ix = int(std::floor(fx)), iy = int(std::floor(fy));
    // tx and ty are the position inside the cell and blend its four corner values. With cells of 6
    // pixels, x = 9 gives fx = 1.5, so columns 1 and 2 count half each. On a cell border the
    // weight is 0 or 1, so neighbouring cells meet without a step.
    const float tx = fx - float(ix), ty = fy - float(iy);
    const float a = Noise(ix, iy, seed), b = Noise(ix + 1, iy, seed), c = Noise(ix, iy + 1, seed), d = Noise(ix + 1, iy + 1, seed);
    return (a * (1 - tx) + b * tx) * (1 - ty) + (c * (1 - tx) + d * tx) * ty;
}

// A 64 x 64 white shape whose alpha is f(x, y) with x and y from -1 to 1 at pixel centres.
Pixels Shape(const std::function<float(float, float, int, int)>& alpha) {
    Pixels p(SHAPE_SIZE * SHAPE_SIZE);
    for (int y = 0; y < SHAPE_SIZE; ++y)
        for (int x = 0; x < SHAPE_SIZE; ++x) {
            // Sampling at pixel centres keeps the shape symmetric: x = 0 gives -0.984375 and x =
            // 63 gives 0.984375. No pixel lies exactly on the centre; columns 31 and 32 fall at
            // -0.015625 and 0.015625.
            const float u = (float(x) + 0.5f) / 32.0f - 1.0f, v = (float(y) + 0.5f) / 32.0f - 1.0f;
            p[size_t(y) * SHAPE_SIZE + size_t(x)] = White(alpha(u, v, x, y));
        }
    return p;
}

float Radius(float u, float v) { return std::sqrt(u * u + v * v); }

// Numbers outside 1 to 14 give a blank image, which is how entry 0 of the table is filled. Shapes
// that return only 1 or 0 have hard edges, the others fade.
Pixels ParticleShape(int shape) {
    switch (shape) {
        // The centres within 0.1 are those of columns and rows 29 to 34, so this is a 6 x 6 block.
        case 1: return Shape([](float u, float v, int, int) { return std::fabs(u) < 0.1f && std::fabs(v) < 0.1f ? 1.0f : 0.0f; });
        case 2: return Shape([](float u, float v, int, int) { return Radius(u, v) < 0.95f ? 1.0f : 0.0f; });
        case 3: return Shape([](float u, float v, int, int) { return std::max(std::fabs(u), std::fabs(v)) < 0.9f ? 1.0f : 0.0f; });
        // Six rows high, fading from nearly 1 in the middle to about 0.8 at both ends.
        case 4: return Shape([](float u, float v, int, int) { return std::fabs(v) < 0.08f ? 1.0f - std::fabs(u) * 0.2f : 0.0f; });
        case 5:
            return Shape([](float u, float v, int, int) {
                const float r = Radius(u, v), a = std::atan2(v, u);
                // The cosine peaks every 72 degrees, starting at angle 0, which makes five points.
                // The outline reaches 0.95 at a point and falls back to 0.35 between them; the 8th
                // power keeps the points narrow.
                return r < 0.35f + 0.6f * std::pow(std::fabs(std::cos(2.5f * a)), 8.0f) ? 1.0f : 0.0f;
            });
        case 6: return Shape([](float u, float v, int, int) { return std::fabs(Radius(u, v) - 0.85f) < 0.08f ? 1.0f : 0.0f; });
        // Brightest at radius 0.7 and gone at a distance of 0.2 from it, so the ring spans 0.5 to
        // 0.9.
        case 7: return Shape([](float u, float v, int, int) { return std::max(0.0f, 1.0f - std::fabs(Radius(u, v) - 0.7f) * 5.0f); });
        case 8: return Shape([](float u, float v, int, int) { return std::max(0.0f, 1.0f - Radius(u, v)); });
        case 9:
            return Shape([](float u, float v, int, int) {
                const float r = Radius(u, v);
                // The second term adds rays along both axes, ending where |u * v| reaches 0.02. At
                // the centre the sum is 1.6 and is clamped to 1. In the corners, where r exceeds
                // 1, its factor turns negative and the clamp gives 0.
                return std::max(0.0f, 1.0f - r) + std::max(0.0f, 0.6f - std::fabs(u * v) * 30.0f) * (1.0f - r);
            });
        case 10:
            return Shape([](float u, float v, int, int) {
                // The smaller coordinate is the distance to the nearer axis, so the light forms a
                // cross whose arms end 1/12 from the axis and fade with the radius.
                return std::max(0.0f, 1.0f - std::min(std::fabs(u), std::fabs(v)) * 12.0f) * std::max(0.0f, 1.0f - Radius(u, v));
            });
        case 11:
            return Shape([](float u, float v, int x, int y) {
                // The noise scales the falloff by 0.5 to 1.5, so the middle saturates while the
                // rim looks ragged.
                return std::max(0.0f, 1.0f - Radius(u, v)) * (0.5f + SmoothNoise(float(x), float(y), 6.0f, 11));
            });
        case 12:
            return Shape([](float u, float v, int x, int y) {
                return std::max(0.0f, 1.0f - Radius(u, v) * 1.1f) * SmoothNoise(float(x), float(y), 10.0f, 12) * 1.6f;
            });
        case 13:
            return Shape([](float u, float v, int x, int y) {
                return std::max(0.0f, 1.0f - Radius(u, v)) * SmoothNoise(float(x), float(y), 16.0f, 13);
            });
        case 14:
            return Shape([](float u, float v, int, int) {
                const float a = std::atan2(v, u), r = Radius(u, v);
                // The sine is 0 every 60 degrees, which gives six arms. The limit is on the angle,
                // so an arm widens outwards; the disk of radius 0.2 joins them in the middle.
                const float arm = std::fabs(std::sin(3.0f * a));
                return r < 0.9f && (arm < 0.12f || r < 0.2f) ? 1.0f : 0.0f;
            });
        default: return Pixels(SHAPE_SIZE * SHAPE_SIZE, 0);
    }
}

// 3 x 5 glyphs, one row of three bits per hex digit, top row first.
struct Glyph {
    char c;
    // Bit 4 is the left column, 2 the middle and 1 the right. The 7 is {7, 1, 1, 1, 1}: a full top
    // row, then the right column alone.
    uint16_t rows[5];
};
constexpr Glyph kGlyphs[] = {
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 7, 1, 7}}, {'4', {5, 5, 7, 1, 1}},
    {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 1, 1, 1}}, {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 7}},
    {'A', {2, 5, 7, 5, 5}}, {'B', {6, 5, 6, 5, 6}}, {'C', {3, 4, 4, 4, 3}}, {'D', {6, 5, 5, 5, 6}}, {'E', {7, 4, 6, 4, 7}},
    {'F', {7, 4, 6, 4, 4}}, {'G', {3, 4, 5, 5, 3}}, {'H', {5, 5, 7, 5, 5}}, {'I', {7, 2, 2, 2, 7}}, {'J', {1, 1, 1, 5, 2}},
    {'K', {5, 5, 6, 5, 5}}, {'L', {4, 4, 4, 4, 7}}, {'M', {5, 7, 7, 5, 5}}, {'N', {6, 5, 5, 5, 5}}, {'O', {2, 5, 5, 5, 2}},
    {'P', {6, 5, 6, 4, 4}}, {'Q', {2, 5, 5, 6, 3}}, {'R', {6, 5, 6, 5, 5}}, {'S', {3, 4, 2, 1, 6}}, {'T', {7, 2, 2, 2, 2}},
    {'U', {5, 5, 5, 5, 7}}, {'V', {5, 5, 5, 5, 2}}, {'W', {5, 5, 7, 7, 5}}, {'X', {5, 5, 2, 5, 5}}, {'Y', {5, 5, 2, 2, 2}},
    {'Z', {7, 1, 2, 4, 7}}, {'.', {0, 0, 0, 0, 2}}, {':', {0, 2, 0, 2, 0}}, {'-', {0, 0, 7, 0, 0}}, {'+', {0, 2, 7, 2, 0}},
    {'/', {1, 1, 2, 4, 4}}, {'(', {2, 4, 4, 4, 2}}, {')', {2, 1, 1, 1, 2}}, {'%', {5, 1, 2, 4, 5}}, {',', {0, 0, 0, 2, 4}},
    {'=', {0, 7, 0, 7, 0}}, {'_', {0, 0, 0, 0, 7}}, {'!', {2, 2, 2, 0, 2}}, {'?', {7, 1, 2, 0, 2}}, {'#', {5, 7, 5, 7, 5}},
};

// Lower-case letters reuse the capitals' glyphs. Characters with no glyph, the space among them,
// keep a transparent cell, and the 96 codes fill six of the eight cell rows.
Pixels DebugFont() {
    constexpr int W = 256, H = 128, CELL = 16, SCALE = 2;
    Pixels p(size_t(W) * H, 0);
    for (int code = 32; code < 128; ++code) {
        const char upper = char(code >= 'a' && code <= 'z' ? code - 32 : code);
        const Glyph* glyph = nullptr;
        for (const Glyph& g : kGlyphs) if (g.c == upper) glyph = &g;
        if (glyph == nullptr) continue;
        // The doubled glyph is 6 x 10, so offsets of 5 and 3 centre it in the cell. For 'A', code
        // 65, the index is 33: column 1, row 2, giving cx = 21 and cy = 35.
        const int cx = ((code - 32) % 16) * CELL + 5, cy = ((code - 32) / 16) * CELL + 3;
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 3; ++col) {
                if (!(glyph->rows[row] & (4 >> col))) continue;
                for (int dy = 0; dy < SCALE; ++dy)
                    for (int dx = 0; dx < SCALE; ++dx) p[size_t(cy + row * SCALE + dy) * W + size_t(cx + col * SCALE + dx)] = 0xFFFFFFFFu;
            }
    }
    return p;
}

Pixels Glow() {
    // Squaring makes the light fall off faster than in shape 8: halfway out it is 0.25 instead of
    // 0.5.
    return Shape([](float u, float v, int, int) { return std::pow(std::max(0.0f, 1.0f - Radius(u, v)), 2.0f); });
}

// The splash: a dark blue-grey field brightening towards a band across the middle, opaque.
Pixels Splash(int w, int h) {
    Pixels p(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        // The band is 1 at mid-height and reaches 0 a sixth of the height away; at 1080 rows it
        // lies between rows 360 and 720.
        const float band = std::max(0.0f, 1.0f - std::fabs(float(y) / float(h) - 0.5f) * 6.0f);
        for (int x = 0; x < w; ++x) {
            const float t = float(x) / float(w);
            // The largest sums are 64, 108 and 130, so no channel spills into the next when they
            // are packed.
            const uint32_t r = uint32_t(24 + 40 * band), g = uint32_t(28 + 60 * band + 20 * t), b = uint32_t(40 + 90 * band);
            p[size_t(y) * size_t(w) + size_t(x)] = r | g << 8 | b << 16 | 0xFF000000u;
        }
    }
    return p;
}

// Writes a 16-byte header of tag, width, height and a zero word, then the pixels as they lie in
// memory. A 64 x 64 image takes 16 + 16384 = 16400 bytes.
std::vector<uint8_t> Raw(const Pixels& pixels, uint32_t w, uint32_t h) {
    std::vector<uint8_t> out{'R', 'A', 'W', ' '};
    for (uint32_t v : {w, h, 0u})
        for (int k = 0; k < 4; ++k) out.push_back(uint8_t(v >> (8 * k)));
    out.resize(16 + pixels.size() * 4);
    std::memcpy(out.data() + 16, pixels.data(), pixels.size() * 4);
    return out;
}

// libpng hands over the encoded stream in pieces; the vector is the pointer registered by
// png_set_write_fn.
void AppendPng(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

bool EncodePng(png_structp png, png_infop info, uint8_t** rows, int w, int h, bool alpha, std::vector<uint8_t>* out) {
    // libpng reports an error by jumping back here, which skips the rest of the calls. The vectors
    // belong to the caller, so the jump passes over no destructor in this function.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, out, AppendPng, nullptr);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

// An RGBA or RGB PNG of the pixels.
std::vector<uint8_t> Png(const Pixels& pixels, int w, int h, bool alpha) {
    const int channels = alpha ? 4 : 3;
    std::vector<uint8_t> packed(size_t(w) * size_t(h) * size_t(channels));
    // Channels are taken from the low byte up, in the order R, G, B, A, so with three channels the
    // alpha is simply left out.
    for (size_t i = 0; i < pixels.size(); ++i)
        for (int k = 0; k < channels; ++k) packed[i * size_t(channels) + size_t(k)] = uint8_t(pixels[i] >> (8 * k));
    std::vector<uint8_t*> rows(static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) rows[size_t(y)] = packed.data() + size_t(y) * size_t(w) * size_t(channels);
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const bool ok = EncodePng(png, info, rows.data(), w, h, alpha, &out);
    png_destroy_write_struct(&png, &info);
    // After an error `out` may hold part of a file, so an empty result is returned instead.
    return ok ? out : std::vector<uint8_t>{};
}

std::vector<uint8_t> MakeTable() {
    std::vector<std::vector<uint8_t>> images;
    for (int i = 0; i <= 14; ++i) images.push_back(Raw(ParticleShape(i), SHAPE_SIZE, SHAPE_SIZE));
    images.push_back(Raw(DebugFont(), 256, 128));
    images.push_back(Raw(Glow(), SHAPE_SIZE, SHAPE_SIZE));
    std::vector<uint8_t> table(FIRST_IMAGE, 0);
    auto put = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) table[at + size_t(k)] = uint8_t(v >> (8 * k));
    };
    put(0, uint32_t(images.size()));
    for (size_t i = 0; i < images.size(); ++i) {
        put(4 + 8 * i, uint32_t(images[i].size()));
        // The offset is taken before the image is appended, when the table's size is exactly where
        // it will start. Entry 0 starts at 256 and entry 1 at 256 + 16400 = 16656.
        put(8 + 8 * i, uint32_t(table.size()));
        table.insert(table.end(), images[i].begin(), images[i].end());
    }
    return table;
}

const std::vector<uint8_t>& Table() {
    static const std::vector<uint8_t> table = MakeTable();
    return table;
}

// The splash is compressed (raw it would hold 8 MB for the whole run) and so costs a PNG encoding:
// that is paid only when it is asked for, never by the fonts and shapes every game uses.
const std::vector<uint8_t>* g_splash = nullptr;  // null until asked for

const std::vector<uint8_t>& SplashEntry() {
    static const std::vector<uint8_t> entry = Png(Splash(1920, 1080), 1920, 1080, false);
    // Lets BuiltinImages_Contains test the splash without calling this function, which would
    // encode it.
    g_splash = &entry;
    return entry;
}

// The end is exclusive, and a null vector, as for a splash not yet made, contains nothing.
bool Inside(const std::vector<uint8_t>* bytes, const uint8_t* p) {
    return bytes != nullptr && p >= bytes->data() && p < bytes->data() + bytes->size();
}

// Reads byte by byte, so the address needs no alignment and the host's byte order does not matter.
uint32_t ReadU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

}  // namespace

const uint8_t* BuiltinImages_Table(size_t* size) {
    *size = Table().size();
    return Table().data();
}

const uint8_t* BuiltinImages_Get(int32_t index, size_t* size) {
    // The splash index equals the table's entry count, so it must be caught before the range check
    // below, which would reject it.
    if (index == BUILTIN_SPLASH_IMAGE) {
        *size = SplashEntry().size();
        return SplashEntry().data();
    }
    const std::vector<uint8_t>& t = Table();
    // A rejected index leaves `size` untouched.
    if (index < 0 || index >= int32_t(ReadU32(t.data()))) return nullptr;
    *size = ReadU32(t.data() + 4 + 8 * size_t(index));
    return t.data() + ReadU32(t.data() + 8 + 8 * size_t(index));
}

DeviceTexture* BuiltinTexture_Create(int32_t index) {
    size_t size = 0;
    const uint8_t* image = BuiltinImages_Get(index, &size);
    if (image == nullptr) return nullptr;
    TextureInfo info;
    return TextureData_Decode(image, size, &info, true);
}

bool BuiltinImages_Contains(const void* pointer) {
    const auto* p = static_cast<const uint8_t*>(pointer);
    // The first test builds the table if nothing has asked for it yet.
    return Inside(&Table(), p) || Inside(g_splash, p);
}
