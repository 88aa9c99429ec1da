// Decode jobs: a PNG or QOI page image decoded on a worker of the job manager into a new pixel
// buffer, handed with its size to a completion called on that worker thread.
//
// The job owns only its own record, reader and buffers; the image data must stay alive until the
// completion has run. The completion owns the pixels (PixelData_Free) and gets null with -1 sizes
// when decoding failed, or for a page larger than IMAGE_MAX_DIMENSION on a side (refused before its
// pixels are allocated). PNG jobs halve by the global texture scale when asked; QOI jobs never do.
#pragma once

#include <cstddef>
#include <cstdint>

using ImageDecodeDone = void (*)(uint32_t* pixels, int32_t width, int32_t height, int64_t user);

// False for null data, zero size, no completion, or when the job manager takes no job.
bool PngDecodeJob_Submit(const uint8_t* data, size_t size, ImageDecodeDone done, int64_t user, bool scale);
bool QoiDecodeJob_Submit(const uint8_t* data, size_t size, ImageDecodeDone done, int64_t user, bool scale);

// The bodies of the two jobs, run directly (tests, a synchronous caller).
void PngDecodeJob_Run(const uint8_t* data, size_t size, ImageDecodeDone done, int64_t user, bool scale);
void QoiDecodeJob_Run(const uint8_t* data, size_t size, ImageDecodeDone done, int64_t user);
