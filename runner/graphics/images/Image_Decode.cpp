/*
 * Picks a GIF, JPEG or PNG reader by the data's first bytes and runs it against the caller's sink,
 * wrapped in one that charges the load's budget first. Readers announce the size through Begin, so
 * a budget refusal comes before the caller's sink allocates. The limit is process-wide, but each
 * budget copies it when constructed, so a later change affects only loads begun afterwards.
 */
#include "runner/graphics/images/Image_Decode.h"

#include <algorithm>
#include <atomic>

#include "runner/graphics/images/Image_GifJpeg.h"
#include "runner/graphics/images/Image_Png.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/memory/MemoryManager.h"

ImageWholeSink::~ImageWholeSink() {
    if (m_pixels != nullptr) QN_FREE(m_pixels);
}

bool ImageWholeSink::Begin(int32_t width, int32_t height) {
    // The bound is on area, not on each side: 32768 x 8192 passes, being exactly as many pixels as
    // 16384 x 16384. The sign tests come first because a negative side would become huge as
    // unsigned.
    if (width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) > IMAGE_MAX_PIXELS) return false;
    m_pixels = static_cast<uint32_t*>(QN_CALLOC(size_t(width) * size_t(height) * 4));
    m_width = width, m_height = height;
    return m_pixels != nullptr;
}

uint32_t* ImageWholeSink::Take() {
    uint32_t* pixels = m_pixels;
    m_pixels = nullptr;
    return pixels;
}

bool Image_IsDecodable(const uint8_t* data, size_t size) {
    return data != nullptr && (Image_IsGif(data, size) || Image_IsJpeg(data, size) || Image_IsPng(data, size));
}

namespace {

std::atomic<uint64_t> g_decodeLimit{uint64_t(IMAGE_DEFAULT_DECODE_MIB) << 20};

// The caller's sink behind the load's budget: a size past it is refused before the sink makes
// anything of it.
class LimitedSink final : public ImageRowSink {
public:
    LimitedSink(ImageRowSink& sink, ImageDecodeBudget& budget) : m_sink(sink), m_budget(budget) {}
    bool Begin(int32_t width, int32_t height) override { return m_budget.Take(width, height) && m_sink.Begin(width, height); }
    uint32_t* Row(int32_t y) override { return m_sink.Row(y); }
    void RowDone(int32_t y) override { m_sink.RowDone(y); }

private:
    ImageRowSink& m_sink;
    ImageDecodeBudget& m_budget;
};

// Rounds up, so a cost one byte over 256 MiB prints as 257 and not as the limit it exceeded.
unsigned long long RoundedMiB(uint64_t bytes) { return (bytes >> 20) + ((bytes & ((1u << 20) - 1)) != 0 ? 1 : 0); }

}  // namespace

void Image_SetDecodeLimit(uint64_t bytes) { g_decodeLimit = bytes; }
uint64_t Image_DecodeLimit() { return g_decodeLimit; }

ImageDecodeBudget::ImageDecodeBudget() : m_limit(g_decodeLimit) {}

bool ImageDecodeBudget::Take(int32_t width, int32_t height) {
    // Sides as a header claims them: their product fits, the cost is held at the most a word takes.
    const uint64_t pixels = uint64_t(std::max(width, 0)) * uint64_t(std::max(height, 0));
    constexpr uint64_t PIXEL_BYTES = 4 * IMAGE_LOAD_COPIES;
    // Two sides near 2^31 give about 2^62 pixels, and twelve times that does not fit 64 bits;
    // clamping keeps a wrapped product from passing as a smaller cost.
    const uint64_t cost = pixels > UINT64_MAX / PIXEL_BYTES ? UINT64_MAX : pixels * PIXEL_BYTES;
    const uint64_t left = m_limit - std::min(m_taken, m_limit);
    // Of 256 MiB, a 4096 x 4096 image takes 192 and leaves 64, so a second one is refused. A
    // refusal takes nothing, so a smaller image may still fit.
    if (cost <= left) {
        m_taken += cost;
        return true;
    }
    if (m_taken == 0)
        MainConsole->Printf("Image of %dx%d would take %llu MiB to load, more than the %llu MiB allowed (-imagemaxmib)\n",
                            width, height, RoundedMiB(cost), static_cast<unsigned long long>(m_limit >> 20));
    else
        MainConsole->Printf("Image of %dx%d would take %llu MiB to load, more than the %llu MiB left of the %llu MiB "
                            "allowed for one load (-imagemaxmib)\n",
                            width, height, RoundedMiB(cost), static_cast<unsigned long long>(left >> 20),
                            static_cast<unsigned long long>(m_limit >> 20));
    return false;
}

bool Image_DecodeRows(const uint8_t* data, size_t size, ImageRowSink& sink, ImageDecodeBudget& budget) {
    // The GIF and JPEG signature tests check only the size before reading, so null must stop here.
    if (data == nullptr) return false;
    LimitedSink limited(sink, budget);
    if (Image_IsGif(data, size)) return ReadGIFRows(data, size, limited);
    if (Image_IsJpeg(data, size)) return ReadJPEGRows(data, size, limited);
    if (Image_IsPng(data, size)) {
        PngReader reader(data, size);
        return reader.ReadRows(limited);
    }
    return false;
}
