// GIF (over giflib) and JPEG (over libjpeg) images held whole in memory, decoded into 32-bit
// pixels: bytes R, G, B, A in memory, row 0 at the top, no padding. Images added at run time come
// from outside the game, so both readers refuse a header larger than a device takes before
// anything is allocated, never read outside the data they are given, and decode into the rows of
// a sink (Image_Decode.h) without a whole-image buffer of their own: a GIF's first image one
// stored row at a time (nothing after it is read), a JPEG one scanline at a time. The plain forms
// give a block that belongs to the caller (free with PixelData_Free).
//
// Threads: each call keeps its own state; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/graphics/images/Image_Decode.h"

// True for data that starts "GIF8" / 0xFF 0xD8 0xFF.
bool Image_IsGif(const uint8_t* data, size_t size);
bool Image_IsJpeg(const uint8_t* data, size_t size);

// The first frame of a GIF at the logical screen's size; frame pixels outside the frame, and
// those of the transparent colour index, have alpha 0. Null on failure: a file giflib cannot open
// gives no message; a file it cannot decode, or one too large, writes
// "ReadGIF :: a GIF error occured\n" to the debug console.
uint32_t* ReadGIF(const uint8_t* data, size_t size, int32_t* width, int32_t* height);
// The same into a sink; pixels outside the frame stay as the sink made them.
bool ReadGIFRows(const uint8_t* data, size_t size, ImageRowSink& sink);

// A JPEG: greyscale as R = G = B, colour as R, G, B, each with alpha 255; four-component images
// keep their four bytes. Null without a message for data whose header cannot be read; a header
// too large, or a progressive image whose decode would need more memory than the largest page
// holds, writes "ReadJPEG :: image of WxH is too large" to the console; a decoding fault inside
// the library writes its message to standard error and is reported as a script error
// (Error_Report) once the decoder is released.
uint32_t* ReadJPEG(const uint8_t* data, size_t size, int32_t* width, int32_t* height);
// The same into a sink.
bool ReadJPEGRows(const uint8_t* data, size_t size, ImageRowSink& sink);
