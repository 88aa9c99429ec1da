// The 4:2:0 to R, G, B, A conversion: every path this processor runs against the exact matrix (in
// doubles) on generated planes (gradients, the extremes 0 and 255, seeded noise) for both matrices
// and both ranges, planar and interleaved chroma, odd sizes, padded and bottom-up strides; the
// paths against each other byte for byte; and the library's own converter as the session set it up
// before, on the sizes where that one writes every pixel. Each plane is a block of its own that
// ends where its last row does, so a read past a row shows under the address sanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/video/Video_Yuv.h"
#include "tests/support/Test_Sanitizers.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace yuv_conversion_test {

using video_platform::ChromaLayout;
using video_platform::YuvMatrix;
using video_platform::YuvPath;
using video_platform::YuvPicture;
using video_platform::YuvRange;

enum class Fill { Gradient, Extremes, Noise };

struct Planes {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> y, u, v;  // tight: width and (width + 1) / 2 samples a row

    int32_t ChromaWidth() const { return (width + 1) / 2; }
    int32_t ChromaHeight() const { return (height + 1) / 2; }
};

Planes MakePlanes(int32_t width, int32_t height, Fill pattern) {
    Planes p;
    p.width = width, p.height = height;
    const int32_t cw = p.ChromaWidth(), ch = p.ChromaHeight();
    p.y.resize(size_t(width) * size_t(height));
    p.u.resize(size_t(cw) * size_t(ch));
    p.v.resize(p.u.size());
    std::mt19937 random(uint32_t(width * 7919 + height));
    const auto sample = [&](int32_t x, int32_t y, int32_t across, int32_t down, int salt) -> uint8_t {
        switch (pattern) {
            case Fill::Gradient: {
                const int32_t t = salt == 0 ? x * 255 / std::max(1, across - 1) + y
                                 : salt == 1 ? y * 255 / std::max(1, down - 1) + x
                                             : (x + y) * 255 / std::max(1, across + down - 2);
                return uint8_t(std::min(t, 255));
            }
            case Fill::Extremes: return ((x >> salt) ^ (y >> (salt == 2 ? 0 : 1))) & 1 ? 255 : 0;
            case Fill::Noise: return uint8_t(random());
        }
        return 0;
    };
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) p.y[size_t(y) * width + x] = sample(x, y, width, height, 0);
    for (int32_t y = 0; y < ch; ++y)
        for (int32_t x = 0; x < cw; ++x) {
            p.u[size_t(y) * cw + x] = sample(x, y, cw, ch, 1);
            p.v[size_t(y) * cw + x] = sample(x, y, cw, ch, 2);
        }
    return p;
}

// The exact matrix, each chroma sample serving the 2 x 2 luma samples at its top left.
std::vector<uint8_t> Exact(const Planes& p, YuvMatrix matrix, YuvRange range) {
    const double red = matrix == YuvMatrix::Bt709 ? 0.2126 : 0.299;
    const double blue = matrix == YuvMatrix::Bt709 ? 0.0722 : 0.114;
    const double green = 1 - red - blue;
    const bool limited = range == YuvRange::Limited;
    std::vector<uint8_t> out(size_t(p.width) * size_t(p.height) * 4);
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x) {
            const size_t c = size_t(y / 2) * size_t(p.ChromaWidth()) + size_t(x / 2);
            const double luma = limited ? (p.y[size_t(y) * p.width + x] - 16) * 255.0 / 219 : p.y[size_t(y) * p.width + x];
            const double cb = (p.u[c] - 128) * (limited ? 255.0 / 224 : 1.0);
            const double cr = (p.v[c] - 128) * (limited ? 255.0 / 224 : 1.0);
            const double rgb[3] = {luma + 2 * (1 - red) * cr,
                                   luma - 2 * (1 - blue) * blue / green * cb - 2 * (1 - red) * red / green * cr,
                                   luma + 2 * (1 - blue) * cb};
            uint8_t* pixel = &out[(size_t(y) * p.width + x) * 4];
            for (int i = 0; i < 3; ++i) pixel[i] = uint8_t(std::clamp(std::lround(rgb[i]), 0L, 255L));
            pixel[3] = 255;
        }
    return out;
}

// How the planes are laid out in memory for the converter: copies with padded or reversed rows.
struct Layout {
    const char* name;
    ChromaLayout chroma;
    int32_t padding;  // bytes after each row
    bool bottomUp;    // rows stored last first, walked with a negative stride
};

struct Stored {
    std::vector<uint8_t> blocks[3];
    YuvPicture picture;
};

// A plane of `rows` rows of `bytes` bytes into a block that ends with its last row.
const uint8_t* Store(std::vector<uint8_t>* block, const uint8_t* rows, int32_t count, int32_t bytes, const Layout& layout,
                     int64_t* stride) {
    const int32_t step = bytes + layout.padding;
    block->assign(size_t(count - 1) * size_t(step) + size_t(bytes), 0xA5);
    for (int32_t r = 0; r < count; ++r) {
        const int32_t at = layout.bottomUp ? count - 1 - r : r;
        std::copy_n(rows + size_t(r) * size_t(bytes), bytes, block->data() + size_t(at) * size_t(step));
    }
    *stride = layout.bottomUp ? -int64_t(step) : step;
    return block->data() + (layout.bottomUp ? size_t(count - 1) * size_t(step) : 0);
}

Stored StorePlanes(const Planes& p, const Layout& layout, YuvMatrix matrix, YuvRange range) {
    Stored s;
    YuvPicture& picture = s.picture;
    picture.width = p.width, picture.height = p.height;
    picture.matrix = matrix, picture.range = range, picture.layout = layout.chroma;
    picture.luma = Store(&s.blocks[0], p.y.data(), p.height, p.width, layout, &picture.lumaStride);
    const int32_t cw = p.ChromaWidth(), ch = p.ChromaHeight();
    if (layout.chroma == ChromaLayout::Planar) {
        picture.chroma[0] = Store(&s.blocks[1], p.u.data(), ch, cw, layout, &picture.chromaStride[0]);
        picture.chroma[1] = Store(&s.blocks[2], p.v.data(), ch, cw, layout, &picture.chromaStride[1]);
    } else {
        std::vector<uint8_t> pairs(p.u.size() * 2);
        for (size_t i = 0; i < p.u.size(); ++i) pairs[2 * i] = p.u[i], pairs[2 * i + 1] = p.v[i];
        picture.chroma[0] = Store(&s.blocks[1], pairs.data(), ch, cw * 2, layout, &picture.chromaStride[0]);
    }
    return s;
}

int LargestDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int largest = 0;
    for (size_t i = 0; i < a.size(); ++i) largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
    return largest;
}

const char* FillName(Fill p) {
    return p == Fill::Gradient ? "gradient" : p == Fill::Extremes ? "extremes" : "noise";
}

struct Setting {
    YuvMatrix matrix;
    YuvRange range;
    const char* name;
};
constexpr Setting SETTINGS[] = {{YuvMatrix::Bt601, YuvRange::Limited, "601 limited"},
                                {YuvMatrix::Bt601, YuvRange::Full, "601 full"},
                                {YuvMatrix::Bt709, YuvRange::Limited, "709 limited"},
                                {YuvMatrix::Bt709, YuvRange::Full, "709 full"}};
constexpr Fill FILLS[] = {Fill::Gradient, Fill::Extremes, Fill::Noise};

TEST(YuvConversion, EveryPathIsWithinOneStepOfTheExactMatrixAndTheyAgree) {
    // Sizes that leave each path's tail to the next: 1 and 3 columns (scalar only), 47 (a 32-wide
    // step, no room for 16, 15 left), 80 (32 + 32 + 16), 1281 x 721 (odd both ways; under a
    // sanitizer 161 x 23, which walks the same steps and tails over fewer rows).
    const std::pair<int32_t, int32_t> sizes[] = {{1, 1}, {3, 5}, {2, 2}, {47, 3}, {80, 4},
                                                 SANITIZED_BUILD ? std::pair(161, 23) : std::pair(1281, 721)};
    const Layout layouts[] = {{"planar, tight", ChromaLayout::Planar, 0, false},
                              {"planar, padded, bottom up", ChromaLayout::Planar, 13, true},
                              {"interleaved, tight", ChromaLayout::Interleaved, 0, false},
                              {"interleaved, padded", ChromaLayout::Interleaved, 7, false}};
    std::vector<YuvPath> paths = {YuvPath::Scalar};
    for (YuvPath path : {YuvPath::Ssse3, YuvPath::Avx2})
        if (video_platform::Yuv_PathRuns(path)) paths.push_back(path);
    int largest = 0;
    for (const auto& [width, height] : sizes)
        for (Fill pattern : FILLS) {
            const Planes planes = MakePlanes(width, height, pattern);
            for (const Setting& setting : SETTINGS) {
                const std::vector<uint8_t> exact = Exact(planes, setting.matrix, setting.range);
                for (const Layout& layout : layouts) {
                    const Stored stored = StorePlanes(planes, layout, setting.matrix, setting.range);
                    std::vector<uint8_t> scalar;
                    for (YuvPath path : paths) {
                        std::vector<uint8_t> out(exact.size());
                        video_platform::Yuv_ToRgba(stored.picture, out.data(), int64_t(width) * 4, path);
                        const int difference = LargestDifference(out, exact);
                        largest = std::max(largest, difference);
                        const std::string where = std::to_string(width) + "x" + std::to_string(height) + " " +
                                                  FillName(pattern) + " " + setting.name + " " + layout.name +
                                                  " path " + std::to_string(int(path));
                        EXPECT_LE(difference, 1) << where;
                        if (path == YuvPath::Scalar) scalar = out;
                        else EXPECT_EQ(out, scalar) << where << ": a vector path differs from the scalar one";
                    }
                }
            }
        }
    std::printf("largest difference from the exact matrix: %d (paths run: %zu)\n", largest, paths.size());
}

// The library's converter set up as the session used it, for sizes where it writes every pixel
// (its fast path leaves the last columns of some widths unwritten, and changes its chroma filter
// for odd heights). It rounds its own way, up to 3 steps from the exact matrix.
TEST(YuvConversion, MatchesTheLibraryConverterWithinItsOwnRounding) {
    // Under a sanitizer 320 x 16 for the frame size: the same rows, fewer of them.
    const std::pair<int32_t, int32_t> sizes[] = {{64, 32}, SANITIZED_BUILD ? std::pair(320, 16) : std::pair(1280, 720)};
    int largest = 0;
    for (const auto& [width, height] : sizes)
        for (Fill pattern : FILLS) {
            const Planes planes = MakePlanes(width, height, pattern);
            for (const Setting& setting : SETTINGS) {
                const bool full = setting.range == YuvRange::Full;
                const int colourspace = setting.matrix == YuvMatrix::Bt709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
                SwsContext* scaler = sws_getContext(width, height, AV_PIX_FMT_YUV420P, width, height, AV_PIX_FMT_RGBA,
                                                    SWS_BILINEAR, nullptr, nullptr, nullptr);
                ASSERT_NE(scaler, nullptr);
                sws_setColorspaceDetails(scaler, sws_getCoefficients(colourspace), full ? 1 : 0,
                                         sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
                std::vector<uint8_t> theirs(size_t(width) * size_t(height) * 4);
                const uint8_t* source[4] = {planes.y.data(), planes.u.data(), planes.v.data(), nullptr};
                const int sourceStrides[4] = {width, planes.ChromaWidth(), planes.ChromaWidth(), 0};
                uint8_t* target[4] = {theirs.data(), nullptr, nullptr, nullptr};
                const int targetStrides[4] = {width * 4, 0, 0, 0};
                ASSERT_EQ(sws_scale(scaler, source, sourceStrides, 0, height, target, targetStrides), height);
                sws_freeContext(scaler);

                const Stored stored = StorePlanes(planes, {"tight", ChromaLayout::Planar, 0, false}, setting.matrix,
                                                  setting.range);
                std::vector<uint8_t> ours(theirs.size());
                video_platform::Yuv_ToRgba(stored.picture, ours.data(), int64_t(width) * 4);
                const int difference = LargestDifference(ours, theirs);
                largest = std::max(largest, difference);
                EXPECT_LE(difference, 3) << width << "x" << height << " " << FillName(pattern) << " "
                                         << setting.name;
            }
        }
    std::printf("largest difference from the library's converter: %d\n", largest);
}

}  // namespace yuv_conversion_test
