// The engine's QOI-style texture page image: a 12-byte header and a stream of operations, plain
// ("fioq") or with the whole plain image compressed by bzip2 ("2zoq"). It is not the public QOI
// format: the tag, header, opcodes and the colour-table hash all differ.
//
// Header (little-endian): tag (4 bytes), width (u16), height (u16), then a u32 that is the length
// of the operation stream ("fioq") or the size of the decompressed image ("2zoq"); the stream or
// the bzip2 data starts at byte 12.
//
// Operations (p: the previous pixel, starting opaque black; table: 64 pixels, starting zero):
//   00iiiiii               p = table[i], emit p
//   010nnnnn               emit p 1 + n times
//   011nnnnn m             emit p 33 + (n << 8 | m) times
//   10rrggbb               R, G, B += 2-bit fields (-2..1)
//   110rrrrr ggggbbbb      R += 5-bit, G += 4-bit, B += 4-bit fields
//   1110rrrr + 2 bytes     24 bits 1110 rrrrr ggggg bbbbb aaaaa: R, G, B, A += 5-bit fields
//   1111rgba               one byte follows for each set bit, in the order r, g, b, a
// Deltas are two's complement and wrap modulo 256. The difference and literal operations emit p
// and store it at table[(R ^ G ^ B ^ A) & 63]; index and run operations leave the table alone.
//
// Decoding never reads past the data or the declared stream length, never writes past width x
// height pixels, and leaves pixels the stream does not reach as zero. Both headers' sizes are
// checked before anything is allocated, and a "2zoq" image is decompressed piece by piece into the
// decoder: the plain size it declares only bounds what the bzip2 data may give. Thread-safe (no
// shared state).
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/graphics/images/Image_Decode.h"

// True when the data starts with one of the two tags.
bool QoiImage_IsQoi(const uint8_t* data, size_t size);
// The header's width and height (no checks beyond the header being there; false without it).
bool QoiImage_GetSize(const uint8_t* data, size_t size, int32_t* width, int32_t* height);
// A new pixel buffer of width x height words (bytes R, G, B, A; free with PixelData_Free), or null
// (width and height -1) for data that is not a QOI image, a zero size or one past
// IMAGE_MAX_DIMENSION (in either header), or a bzip2 stream that does not give a plain image.
uint32_t* QoiImage_Decode(const uint8_t* data, size_t size, int32_t* width, int32_t* height);

// As QoiImage_Decode, into a buffer the caller keeps between images (grown with QN_REALLOC when
// too small; free with PixelData_Free): a loader that decodes page after page touches fresh memory
// only once. False (sizes -1) when the data is refused.
bool QoiImage_DecodeInto(const uint8_t* data, size_t size, uint32_t** buffer, size_t* capacity, int32_t* width,
                         int32_t* height);

// Decodes a plain operation stream into `out` (pixelCount words); answers how many it wrote. The
// rest are left as they were.
size_t QoiImage_DecodeStream(const uint8_t* stream, size_t length, uint32_t* out, size_t pixelCount);

// A plain ("fioq") image read a band of rows at a time, for a loader that hands each band on as it
// comes (a texture page uploaded band by band holds one band, never the whole page). The rows are
// the ones QoiImage_Decode gives: a run that crosses a band's end goes on in the next band, and
// rows past where the stream stops are zero. The data must outlive the reader.
struct QoiRowReader {
    int32_t width = 0, height = 0;
    int32_t rowsRead = 0;
    const uint8_t* in = nullptr;
    const uint8_t* end = nullptr;
    uint32_t table[64] = {};
    uint8_t r = 0, g = 0, b = 0, a = 255;
    size_t run = 0;  // pixels of a run still owed to the next band
};
// False for data that is not a plain QOI image, or one QoiImage_Decode would refuse.
bool QoiImage_OpenRows(const uint8_t* data, size_t size, QoiRowReader* reader);
// The next `rows` rows (fewer past the image's last) into out, `width` words a row; answers how many.
int32_t QoiImage_ReadRows(QoiRowReader* reader, uint32_t* out, int32_t rows);
