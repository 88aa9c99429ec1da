// GIF (over giflib) and JPEG (over libjpeg) images held whole in memory, decoded into 32-bit
// pixels: bytes R, G, B, A in memory, row 0 at the top, no padding; the block belongs to the
// caller (free with PixelData_Free). Images added at run time come from outside the game, so both
// readers refuse a header larger than a device takes before anything is allocated and never read
// outside the data they are given.
//
// Threads: each call keeps its own state; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

// The largest side either reader accepts, as for every texture.
constexpr int32_t IMAGE_MAX_DIMENSION = 16384;

// True for data that starts "GIF8" / 0xFF 0xD8 0xFF.
bool Image_IsGif(const uint8_t* data, size_t size);
bool Image_IsJpeg(const uint8_t* data, size_t size);

// The first frame of a GIF at the logical screen's size; frame pixels outside the frame, and
// those of the transparent colour index, have alpha 0. Null on failure: a file giflib cannot open
// gives no message; a file it cannot decode, or one too large, writes
// "ReadGIF :: a GIF error occured\n" to the debug console.
uint32_t* ReadGIF(const uint8_t* data, size_t size, int32_t* width, int32_t* height);

// A JPEG: greyscale as R = G = B, colour as R, G, B, each with alpha 255; four-component images
// keep their four bytes. Null without a message for data whose header cannot be read; a header
// too large writes a console line; a decoding fault inside the library writes its message to
// standard error and is reported as a script error (Error_Report) once the decoder is released.
uint32_t* ReadJPEG(const uint8_t* data, size_t size, int32_t* width, int32_t* height);
