// 8-bit 4:2:0 pictures (three planes, or a luma plane and one of interleaved U, V) to R, G, B, A
// bytes, the format nearly every decoded clip comes in. Each chroma sample covers the 2 x 2 luma
// samples at its top left, as the library's own fast converter pairs them; an odd last column or
// row takes the chroma sample its pair would have had.
//
// The arithmetic is one fixed-point formula (luma and chroma terms in 1/64 steps, sums held at the
// 16-bit limits, rounded once at the end), the same in the scalar and the vector paths, so every
// path gives the same bytes and each is within one step of the exact matrix. Rows are read only
// within a plane's width: strides of any size (negative too, for pictures stored bottom up) work.
#pragma once

#include <cstdint>

namespace video_platform {

enum class YuvMatrix { Bt601, Bt709 };
// Limited: luma 16-235, chroma 16-240 (most video). Full: 0-255 for both (JPEG-style files).
enum class YuvRange { Limited, Full };
// Planar: U and V each in a plane of its own. Interleaved: U, V pairs in one plane (the second
// pointer and stride are unused).
enum class ChromaLayout { Planar, Interleaved };
// Which code converts; Best picks the fastest this processor runs.
enum class YuvPath { Best, Scalar, Ssse3, Avx2 };

struct YuvPicture {
    const uint8_t* luma = nullptr;
    const uint8_t* chroma[2] = {nullptr, nullptr};  // U, V (Interleaved: U, V pairs in the first)
    int64_t lumaStride = 0;
    int64_t chromaStride[2] = {0, 0};
    int32_t width = 0, height = 0;  // in luma samples
    ChromaLayout layout = ChromaLayout::Planar;
    YuvMatrix matrix = YuvMatrix::Bt601;
    YuvRange range = YuvRange::Limited;
};

// Whether this processor runs the path (Best and Scalar always).
bool Yuv_PathRuns(YuvPath path);

// Writes width x height pixels, 4 bytes each, rows outStride bytes apart. A path this processor
// does not run falls back to the scalar one.
void Yuv_ToRgba(const YuvPicture& picture, uint8_t* out, int64_t outStride, YuvPath path = YuvPath::Best);

}  // namespace video_platform
