// PNG images over libpng: reading from memory into 32-bit pixels, the global texture scale with
// its box halving, and writing PNG files into the save area.
//
// Pixels everywhere here are 32-bit words with bytes R, G, B, A in memory (red in the low byte),
// rows top to bottom, no padding. Reading turns every PNG into that form: grey becomes R = G = B,
// images without alpha get A = 255, palette images expand (a transparency chunk gives per-entry
// alpha), 16-bit channels are reduced to 8 bits, interlaced images are de-interlaced. A header
// whose image holds more pixels than the largest texture page is refused before any row is
// allocated, with "ReadPNG :: image of WxH is too large" before the reader's failure line.
//
// Threads: a PngReader and PNG_GetSize touch only their own state and may run on worker jobs.
// ReadPNG keeps one shared reader and belongs to the main thread, as does write_png_file.
#pragma once

#include <cstddef>
#include <cstdint>

struct png_struct_def;
struct png_info_def;
class ImageRowSink;

// One decoding state over PNG bytes held in memory.
struct PngReader {
    bool error = false;
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t cursor = 0;
    int32_t width = 0, height = 0;
    int passes = 1;  // 7 for an interlaced image
    png_struct_def* png = nullptr;
    png_info_def* info = nullptr;
    png_info_def* endInfo = nullptr;
    uint8_t* pixels = nullptr;  // height x width x 4 bytes; may be supplied before ReadImage
    bool ownsPixels = false;
    uint8_t** rows = nullptr;

    PngReader(const uint8_t* bytes, size_t count) : data(bytes), size(count) {}
    ~PngReader();
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    // Checks the signature and reads the header with the colour transforms set; no pixels.
    bool ReadHeader();
    // As ReadHeader, then reads every row into `pixels` (allocated unless supplied).
    bool ReadImage();
    // As ReadHeader, then gives the size to the sink and reads every row into it; `pixels` is not
    // used. False, with nothing read, when the sink refuses the size.
    bool ReadRows(ImageRowSink& sink);
    // Hands the pixels to the caller (free with PixelData_Free); the reader no longer owns them.
    uint8_t* TakePixels();
    // Destroys libpng's records (keeps the pixels when taken).
    void Release();
};

// True for data that starts 0x89 "PNG".
bool Image_IsPng(const uint8_t* data, size_t size);

// The header's size; -1 and false when it cannot be read.
bool PNG_GetSize(const uint8_t* data, size_t size, int32_t* width, int32_t* height);

// The shared decode of the main thread: the pixels of the shared reader, or null with -1 sizes.
// With `scale` the image is halved once per factor of two of the texture scale, while both sides
// are at least 2. While the shared reader is held a further call answers the held image again
// (its data is not read): every caller takes what it needs and calls ReadPNG_FreeState.
uint8_t* ReadPNG(const uint8_t* data, size_t size, int32_t* width, int32_t* height, bool scale);
void ReadPNG_FreeState();

// Frees a pixel buffer handed out by the PNG and QOI decoders.
void PixelData_Free(void* pixels);

// The global texture scale (a power of two, 1 at start): decoders halve scalable images by it.
void Texture_SetGlobalScale(int32_t scale);
int32_t Texture_GetGlobalScale();

// Box filter of 2 x 2 source samples per destination pixel, in 16.16 fixed point; the destination
// may be the source buffer when it is at most half its size each way. Samples past the source's
// last row or column are taken from that row or column.
void Image_BoxDownscale(int32_t dw, int32_t dh, uint32_t* dst, int32_t sw, int32_t sh, const uint32_t* src);
// Halves (w, h) in place `times` times, stopping early once either side is below 2.
void Image_HalveTimes(uint32_t* pixels, int32_t* width, int32_t* height, int32_t times);

// Writes an RGBA PNG of width x height pixels to a name mapped into the save area (its folder made
// first). 1 on success, 0 on failure (with a "[write_png_file] ..." line, except when the file
// cannot be opened).
int write_png_file(const char* fileName, const uint32_t* pixels, int32_t width, int32_t height);
