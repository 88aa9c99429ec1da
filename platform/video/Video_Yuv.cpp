// The formula every path computes, in 16-bit lanes (mulhrs(a, k) = (a * k + 2^14) >> 15, as the
// vector multiply rounds it; sat() holds a sum at -32768..32767):
//   y  = ((Y << 8) * ky >> 16) + base                luma in 1/64 steps (an unsigned high
//                                                    multiply); base folds in black, the final
//                                                    rounding and half a unit for the cut-off fraction
//   u  = (U - 128) << 8,  v = (V - 128) << 8         chroma fills the lane, so each product keeps
//                                                    its precision (a coefficient / 4 fits Q15)
//   R  = sat(y + mulhrs(v, kr)) >> 6
//   G  = sat(y - sat(mulhrs(u, kgu) + mulhrs(v, kgv))) >> 6
//   B  = sat(y + mulhrs(u, kb)) >> 6                 each then held at 0..255, A = 255
// Every term carries under 1/64 of a step of error, so the result is the exact matrix rounded,
// give or take one step where the exact value lies within a few hundredths of a half. A sum that
// saturates lies far beyond 255 (or below 0) and clamps the same either way.
#include "platform/video/Video_Yuv.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

namespace video_platform {
namespace {

struct YuvConstants {
    int16_t base;     // see above
    uint16_t ky;      // luma gain * 2^14
    int16_t kr, kgu, kgv, kb;  // chroma gains / 4, Q15
};

int16_t Q15(double value) { return int16_t(std::lround(value * 32768.0)); }

YuvConstants ConstantsFor(YuvMatrix matrix, YuvRange range) {
    const double red = matrix == YuvMatrix::Bt709 ? 0.2126 : 0.299;
    const double blue = matrix == YuvMatrix::Bt709 ? 0.0722 : 0.114;
    const double green = 1.0 - red - blue;
    const bool limited = range == YuvRange::Limited;
    const double lumaGain = limited ? 255.0 / 219.0 : 1.0;
    const double chromaGain = limited ? 255.0 / 224.0 : 1.0;
    const double crToR = 2.0 * (1.0 - red), cbToB = 2.0 * (1.0 - blue);
    const double cbToG = cbToB * blue / green, crToG = crToR * red / green;
    // A gain of 1 cuts nothing off, so only the limited range's product needs the half unit.
    const double base = 32.0 - (limited ? 16.0 : 0.0) * lumaGain * 64.0 + (limited ? 0.5 : 0.0);
    return {int16_t(std::lround(base)), uint16_t(std::lround(lumaGain * 16384.0)), Q15(crToR * chromaGain / 4),
            Q15(cbToG * chromaGain / 4), Q15(crToG * chromaGain / 4), Q15(cbToB * chromaGain / 4)};
}

// A fuzzing build traces every comparison for its coverage; the per-pixel steps below are left
// out of it: their comparisons follow pixel values, not the file's structure, and tracing them made
// the odd columns of a tall narrow picture most of a video input's cost. Memory checks stay.
#if defined(__clang__)
#define YUV_PIXEL_STEP __attribute__((no_sanitize("coverage")))
#else
#define YUV_PIXEL_STEP
#endif

YUV_PIXEL_STEP int32_t MulHrs(int32_t a, int32_t k) { return (a * k + 0x4000) >> 15; }
YUV_PIXEL_STEP int32_t Within(int32_t v, int32_t low, int32_t high) { return v < low ? low : (v > high ? high : v); }
YUV_PIXEL_STEP int32_t Saturate(int32_t v) { return Within(v, -32768, 32767); }
YUV_PIXEL_STEP uint8_t ToByte(int32_t sum) { return uint8_t(Within(Saturate(sum) >> 6, 0, 255)); }

// One row from column `from` on, a pixel at a time.
YUV_PIXEL_STEP void RowScalar(const YuvConstants& k, const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, int chromaStep,
               int32_t from, int32_t width, uint8_t* out) {
    for (int32_t x = from; x < width; ++x) {
        const int32_t c = x >> 1;
        const int32_t u = (int32_t(cb[c * chromaStep]) - 128) * 256, v = (int32_t(cr[c * chromaStep]) - 128) * 256;
        const int32_t y = int32_t((uint32_t(luma[x]) * 256u * k.ky) >> 16) + k.base;
        const int32_t green = Saturate(MulHrs(u, k.kgu) + MulHrs(v, k.kgv));
        uint8_t* pixel = out + size_t(x) * 4;
        pixel[0] = ToByte(y + MulHrs(v, k.kr));
        pixel[1] = ToByte(y - green);
        pixel[2] = ToByte(y + MulHrs(u, k.kb));
        pixel[3] = 255;
    }
}

// 16 pixels a step; answers the first column it left for the scalar row.
__attribute__((target("ssse3"))) int32_t RowSsse3(const YuvConstants& k, const uint8_t* luma, const uint8_t* cb,
                                                  const uint8_t* cr, ChromaLayout layout, int32_t width,
                                                  uint8_t* out, bool streaming) {
    const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi8(char(0x80)), opaque = _mm_set1_epi8(char(0xFF));
    const __m128i highBytes = _mm_set1_epi16(int16_t(0xFF00));
    const __m128i base = _mm_set1_epi16(k.base), ky = _mm_set1_epi16(int16_t(k.ky)), kr = _mm_set1_epi16(k.kr);
    const __m128i kgu = _mm_set1_epi16(k.kgu), kgv = _mm_set1_epi16(k.kgv), kb = _mm_set1_epi16(k.kb);
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        __m128i u, v;
        if (layout == ChromaLayout::Planar) {
            u = _mm_unpacklo_epi8(zero, _mm_xor_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + x / 2)), bias));
            v = _mm_unpacklo_epi8(zero, _mm_xor_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + x / 2)), bias));
        } else {
            const __m128i pairs = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + x)), bias);
            u = _mm_slli_epi16(pairs, 8);
            v = _mm_and_si128(pairs, highBytes);
        }
        const __m128i red = _mm_mulhrs_epi16(v, kr), blue = _mm_mulhrs_epi16(u, kb);
        const __m128i green = _mm_adds_epi16(_mm_mulhrs_epi16(u, kgu), _mm_mulhrs_epi16(v, kgv));
        const __m128i lumaBytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + x));
        __m128i y[2] = {_mm_unpacklo_epi8(zero, lumaBytes), _mm_unpackhi_epi8(zero, lumaBytes)};
        __m128i r[2], g[2], b[2];
        for (int i = 0; i < 2; ++i) {
            y[i] = _mm_add_epi16(_mm_mulhi_epu16(y[i], ky), base);
            // Each chroma term serves two neighbouring pixels.
            const __m128i redPair = i == 0 ? _mm_unpacklo_epi16(red, red) : _mm_unpackhi_epi16(red, red);
            const __m128i greenPair = i == 0 ? _mm_unpacklo_epi16(green, green) : _mm_unpackhi_epi16(green, green);
            const __m128i bluePair = i == 0 ? _mm_unpacklo_epi16(blue, blue) : _mm_unpackhi_epi16(blue, blue);
            r[i] = _mm_srai_epi16(_mm_adds_epi16(y[i], redPair), 6);
            g[i] = _mm_srai_epi16(_mm_subs_epi16(y[i], greenPair), 6);
            b[i] = _mm_srai_epi16(_mm_adds_epi16(y[i], bluePair), 6);
        }
        const __m128i rBytes = _mm_packus_epi16(r[0], r[1]), gBytes = _mm_packus_epi16(g[0], g[1]);
        const __m128i bBytes = _mm_packus_epi16(b[0], b[1]);
        const __m128i rgLow = _mm_unpacklo_epi8(rBytes, gBytes), rgHigh = _mm_unpackhi_epi8(rBytes, gBytes);
        const __m128i baLow = _mm_unpacklo_epi8(bBytes, opaque), baHigh = _mm_unpackhi_epi8(bBytes, opaque);
        auto* dst = reinterpret_cast<__m128i*>(out + size_t(x) * 4);
        const __m128i pixels[4] = {_mm_unpacklo_epi16(rgLow, baLow), _mm_unpackhi_epi16(rgLow, baLow),
                                   _mm_unpacklo_epi16(rgHigh, baHigh), _mm_unpackhi_epi16(rgHigh, baHigh)};
        for (int i = 0; i < 4; ++i) {
            if (streaming) _mm_stream_si128(dst + i, pixels[i]);
            else _mm_storeu_si128(dst + i, pixels[i]);
        }
    }
    return x;
}

// The chroma terms of 32 pixels, each duplicated for the two neighbours it serves, in the
// half-by-half order of the luma unpacks (see RowsAvx2).
struct ChromaAvx2 {
    __m256i redLow, redHigh, greenLow, greenHigh, blueLow, blueHigh;
};

__attribute__((target("avx2"), always_inline)) inline __m256i ChannelAvx2(__m256i yLow, __m256i yHigh, __m256i low,
                                                                          __m256i high, bool subtract) {
    const __m256i a = subtract ? _mm256_subs_epi16(yLow, low) : _mm256_adds_epi16(yLow, low);
    const __m256i b = subtract ? _mm256_subs_epi16(yHigh, high) : _mm256_adds_epi16(yHigh, high);
    return _mm256_packus_epi16(_mm256_srai_epi16(a, 6), _mm256_srai_epi16(b, 6));
}

// One luma row's 32 pixels over the chroma terms, stored as R, G, B, A.
__attribute__((target("avx2"), always_inline)) inline void PixelsAvx2(const YuvConstants& k, const ChromaAvx2& c,
                                                                      const uint8_t* luma, uint8_t* out,
                                                                      bool streaming) {
    const __m256i zero = _mm256_setzero_si256(), opaque = _mm256_set1_epi8(char(0xFF));
    const __m256i base = _mm256_set1_epi16(k.base), ky = _mm256_set1_epi16(int16_t(k.ky));
    const __m256i lumaBytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma));
    const __m256i yLow = _mm256_add_epi16(_mm256_mulhi_epu16(_mm256_unpacklo_epi8(zero, lumaBytes), ky), base);
    const __m256i yHigh = _mm256_add_epi16(_mm256_mulhi_epu16(_mm256_unpackhi_epi8(zero, lumaBytes), ky), base);
    const __m256i rBytes = ChannelAvx2(yLow, yHigh, c.redLow, c.redHigh, false);
    const __m256i gBytes = ChannelAvx2(yLow, yHigh, c.greenLow, c.greenHigh, true);
    const __m256i bBytes = ChannelAvx2(yLow, yHigh, c.blueLow, c.blueHigh, false);
    const __m256i rgLow = _mm256_unpacklo_epi8(rBytes, gBytes), rgHigh = _mm256_unpackhi_epi8(rBytes, gBytes);
    const __m256i baLow = _mm256_unpacklo_epi8(bBytes, opaque), baHigh = _mm256_unpackhi_epi8(bBytes, opaque);
    // Pixels 0-3 | 16-19, 4-7 | 20-23, 8-11 | 24-27, 12-15 | 28-31.
    const __m256i p0 = _mm256_unpacklo_epi16(rgLow, baLow), p1 = _mm256_unpackhi_epi16(rgLow, baLow);
    const __m256i p2 = _mm256_unpacklo_epi16(rgHigh, baHigh), p3 = _mm256_unpackhi_epi16(rgHigh, baHigh);
    if (streaming) {
        auto* dst = reinterpret_cast<__m128i*>(out);
        _mm_stream_si128(dst + 0, _mm256_castsi256_si128(p0));
        _mm_stream_si128(dst + 1, _mm256_castsi256_si128(p1));
        _mm_stream_si128(dst + 2, _mm256_castsi256_si128(p2));
        _mm_stream_si128(dst + 3, _mm256_castsi256_si128(p3));
        _mm_stream_si128(dst + 4, _mm256_extracti128_si256(p0, 1));
        _mm_stream_si128(dst + 5, _mm256_extracti128_si256(p1, 1));
        _mm_stream_si128(dst + 6, _mm256_extracti128_si256(p2, 1));
        _mm_stream_si128(dst + 7, _mm256_extracti128_si256(p3, 1));
    } else {
        auto* dst = reinterpret_cast<__m256i*>(out);
        _mm256_storeu_si256(dst + 0, _mm256_permute2x128_si256(p0, p1, 0x20));
        _mm256_storeu_si256(dst + 1, _mm256_permute2x128_si256(p2, p3, 0x20));
        _mm256_storeu_si256(dst + 2, _mm256_permute2x128_si256(p0, p1, 0x31));
        _mm256_storeu_si256(dst + 3, _mm256_permute2x128_si256(p2, p3, 0x31));
    }
}

// 32 pixels a step, for the one or two luma rows that share a chroma row (the chroma terms are
// worked out once for both). The byte and word unpacks work within each 128-bit half, so luma
// pixels 0-7 and 16-23 share a register with chroma samples 0-3 and 8-11: the halves stay paired
// through the arithmetic and are put back in order only at the stores.
__attribute__((target("avx2"))) int32_t RowsAvx2(const YuvConstants& k, const uint8_t* const luma[2], int rows,
                                                 const uint8_t* cb, const uint8_t* cr, ChromaLayout layout,
                                                 int32_t width, uint8_t* const out[2], bool streaming) {
    const __m128i bias = _mm_set1_epi8(char(0x80));
    const __m256i wideBias = _mm256_set1_epi8(char(0x80)), highBytes = _mm256_set1_epi16(int16_t(0xFF00));
    const __m256i kr = _mm256_set1_epi16(k.kr), kgu = _mm256_set1_epi16(k.kgu), kgv = _mm256_set1_epi16(k.kgv);
    const __m256i kb = _mm256_set1_epi16(k.kb);
    int32_t x = 0;
    for (; x + 32 <= width; x += 32) {
        __m256i u, v;
        if (layout == ChromaLayout::Planar) {
            const __m128i cbBytes = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + x / 2)), bias);
            const __m128i crBytes = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + x / 2)), bias);
            u = _mm256_slli_epi16(_mm256_cvtepi8_epi16(cbBytes), 8);
            v = _mm256_slli_epi16(_mm256_cvtepi8_epi16(crBytes), 8);
        } else {
            const __m256i pairs =
                _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(cb + x)), wideBias);
            u = _mm256_slli_epi16(pairs, 8);
            v = _mm256_and_si256(pairs, highBytes);
        }
        const __m256i red = _mm256_mulhrs_epi16(v, kr), blue = _mm256_mulhrs_epi16(u, kb);
        const __m256i green = _mm256_adds_epi16(_mm256_mulhrs_epi16(u, kgu), _mm256_mulhrs_epi16(v, kgv));
        const ChromaAvx2 terms{_mm256_unpacklo_epi16(red, red),     _mm256_unpackhi_epi16(red, red),
                               _mm256_unpacklo_epi16(green, green), _mm256_unpackhi_epi16(green, green),
                               _mm256_unpacklo_epi16(blue, blue),   _mm256_unpackhi_epi16(blue, blue)};
        PixelsAvx2(k, terms, luma[0] + x, out[0] + size_t(x) * 4, streaming);
        if (rows == 2) PixelsAvx2(k, terms, luma[1] + x, out[1] + size_t(x) * 4, streaming);
    }
    return x;
}

YuvPath Resolve(YuvPath path) {
    if (path == YuvPath::Best) {
        if (Yuv_PathRuns(YuvPath::Avx2)) return YuvPath::Avx2;
        if (Yuv_PathRuns(YuvPath::Ssse3)) return YuvPath::Ssse3;
        return YuvPath::Scalar;
    }
    return Yuv_PathRuns(path) ? path : YuvPath::Scalar;
}

}  // namespace

bool Yuv_PathRuns(YuvPath path) {
    switch (path) {
        case YuvPath::Best:
        case YuvPath::Scalar: return true;
        case YuvPath::Ssse3: return __builtin_cpu_supports("ssse3");
        case YuvPath::Avx2: return __builtin_cpu_supports("avx2");
    }
    return false;
}

void Yuv_ToRgba(const YuvPicture& picture, uint8_t* out, int64_t outStride, YuvPath path) {
    const YuvConstants k = ConstantsFor(picture.matrix, picture.range);
    const YuvPath chosen = Resolve(path);
    const bool interleaved = picture.layout == ChromaLayout::Interleaved;
    const int chromaStep = interleaved ? 2 : 1;
    bool streamed = false;
    // Two luma rows at a time: they share one chroma row.
    for (int32_t row = 0; row < picture.height; row += 2) {
        const int rows = std::min(2, picture.height - row);
        const int64_t second = rows == 2 ? 1 : 0;  // an odd last row stands alone
        const uint8_t* luma[2] = {picture.luma + row * picture.lumaStride,
                                  picture.luma + (row + second) * picture.lumaStride};
        const uint8_t* cb = picture.chroma[0] + (row >> 1) * picture.chromaStride[0];
        const uint8_t* cr = interleaved ? cb + 1 : picture.chroma[1] + (row >> 1) * picture.chromaStride[1];
        uint8_t* lines[2] = {out + row * outStride, out + (row + second) * outStride};
        // Rows that start on 16 bytes take streamed stores: a picture is far larger than the cache
        // and is read next by another thread, so it need not pass through this core's cache.
        const bool streaming = (reinterpret_cast<uintptr_t>(lines[0]) & 15) == 0 && (outStride & 15) == 0;
        streamed = streamed || streaming;
        int32_t done = 0;
        if (chosen == YuvPath::Avx2)
            done = RowsAvx2(k, luma, rows, cb, cr, picture.layout, picture.width, lines, streaming);
        for (int r = 0; r < rows; ++r) {
            int32_t from = done;
            if (chosen == YuvPath::Ssse3 || (chosen == YuvPath::Avx2 && picture.width - from >= 16))
                from += RowSsse3(k, luma[r] + from, cb + from / 2 * chromaStep, cr + from / 2 * chromaStep,
                                 picture.layout, picture.width - from, lines[r] + size_t(from) * 4, streaming);
            RowScalar(k, luma[r], cb, cr, chromaStep, from, picture.width, lines[r]);
        }
    }
    // Streamed stores are weakly ordered: they must be out before another thread is handed the pixels.
    if (streamed && chosen != YuvPath::Scalar) _mm_sfence();
}

}  // namespace video_platform
