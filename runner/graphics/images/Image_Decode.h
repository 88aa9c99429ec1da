// Decoding GIF, PNG and JPEG images row by row into storage the caller lays out, and the size
// limits every image reader keeps.
//
// A reader tells its sink the image's size before it allocates anything for the pixels; the sink
// may refuse it then (the decode fails having made nothing of that size). The sink then lends the
// reader each row to write into and hears when the row is done. Rows come top to bottom, or in the
// order an interlaced image stores them; an interlaced PNG comes back to a row in several passes,
// so a row lent a second time must hold what was written into it before. Rows a broken image never
// reaches stay as the sink made them. So an image can go straight into its final storage (a
// sprite's frames, a texture's pixels) with no whole-image buffer in between.
//
// Pixels are 32-bit words, bytes R, G, B, A in memory. Threads: any, each decode with its own sink.
#pragma once

#include <cstddef>
#include <cstdint>

// No texture page is larger than this on a side: readers refuse a larger image before decoding it.
constexpr int32_t IMAGE_MAX_DIMENSION = 16384;
// The most pixels one decoded image may hold: those of the largest page (1 GiB of pixels).
constexpr uint64_t IMAGE_MAX_PIXELS = uint64_t(IMAGE_MAX_DIMENSION) * uint64_t(IMAGE_MAX_DIMENSION);

// What one load of images a game makes as it runs may cost: sprite_add and sprite_replace of image
// files and downloads, a vector sprite's bitmaps and gradient ramps, a skeleton's atlas pages. The
// limit bounds the sum over every image of the load (a file names as many as it likes, each small
// and within a per-image limit: 16 GIFs of 35 bytes each claim a 4096 x 4096 screen), and counts
// each image as the memory it comes to hold at once: its decoded pixels (4 bytes each), its
// texture page's own copy of them and the device's copy of that page, IMAGE_LOAD_COPIES times its
// pixels. An image past what the load has left is refused before any of it is made, whatever the
// file's own size (a 1 MB PNG can claim a page of 16384 x 16384, a gigabyte decoded). 256 MiB
// unless the -imagemaxmib option sets it (so 4096 x 4096 loads, 8192 x 8192 takes 768); the data
// file's texture pages are decoded apart and keep the page limit above.
constexpr int32_t IMAGE_DEFAULT_DECODE_MIB = 256;
constexpr uint64_t IMAGE_LOAD_COPIES = 3;
void Image_SetDecodeLimit(uint64_t bytes);
uint64_t Image_DecodeLimit();

// What one load has left of the limit, taken when the load begins.
class ImageDecodeBudget {
public:
    ImageDecodeBudget();
    // True when an image of that size fits what is left, which it then takes; otherwise false with
    // "Image of WxH would take N MiB to load, more than the M MiB allowed (-imagemaxmib)" (the
    // first image of the load) or "..., more than the L MiB left of the M MiB allowed for one load
    // (-imagemaxmib)".
    bool Take(int32_t width, int32_t height);

private:
    uint64_t m_limit;
    uint64_t m_taken = 0;
};

class ImageRowSink {
public:
    virtual ~ImageRowSink() = default;
    // The image's size, before anything is allocated for it; false refuses the image.
    virtual bool Begin(int32_t width, int32_t height) = 0;
    // Where row y (width pixels) is written, holding what was written into it before.
    virtual uint32_t* Row(int32_t y) = 0;
    // Row y, lent by Row, is written.
    virtual void RowDone(int32_t y) = 0;
};

// The whole image in one zero-filled block (the readers' plain form): rows are lent in place.
class ImageWholeSink final : public ImageRowSink {
public:
    ~ImageWholeSink() override;
    bool Begin(int32_t width, int32_t height) override;
    uint32_t* Row(int32_t y) override { return m_pixels + size_t(y) * size_t(m_width); }
    void RowDone(int32_t) override {}
    // Hands the block to the caller (free with PixelData_Free); null when none was made.
    uint32_t* Take();
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }

private:
    uint32_t* m_pixels = nullptr;
    int32_t m_width = 0, m_height = 0;
};

// True when the data starts like an image Image_DecodeRows reads.
bool Image_IsDecodable(const uint8_t* data, size_t size);
// Decodes a GIF (its first frame), PNG or JPEG, told apart by their first bytes, into the sink, as
// part of the load the budget is of. False for anything else and for a failed or refused decode
// (the budget among the refusals, before the sink hears of the size); each reader writes its own
// lines.
bool Image_DecodeRows(const uint8_t* data, size_t size, ImageRowSink& sink, ImageDecodeBudget& budget);
