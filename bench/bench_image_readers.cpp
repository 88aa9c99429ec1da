// Decoding a 1024 x 1024 image as sprite_add does (row by row into storage laid out for it),
// beside the library's own plain decode loop over the same bytes: PNG through the runner's reader
// against libpng's simplified reader into RGBA, JPEG through the runner's reader against libjpeg's
// scanline loop into RGB rows. Every decode's last
// pixel is summed so none is skipped, and each sum is checked against the pixel the image holds.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "runner/graphics/images/Image_Decode.h"
#include "runner/graphics/images/Image_Png.h"
#include "tools/datafile/DataFile_ImageFiles.h"
#include "tools/datafile/DataFile_Textures.h"

namespace {

// Two encoded files, one PNG and one JPEG, are each built once from the same generated pixels and
// kept in function-local statics, so encoding stays outside the timed loops. Each benchmark
// decodes its whole file per iteration and adds the last pixel's low 24 bits to a running sum.
// CheckSum then divides that sum by the iteration count and compares it, channel by channel, with
// the last pixel taken straight from the generator.
constexpr int32_t SIDE = 1024;

// The seed is fixed, so each call returns identical pixels; StoredLast relies on this when it
// regenerates the image to learn the expected value.
std::vector<uint32_t> PhotoPixels() {
    std::vector<uint32_t> p(size_t(SIDE) * SIDE);
    uint32_t rng = 12345;
    for (int32_t y = 0; y < SIDE; ++y)
        for (int32_t x = 0; x < SIDE; ++x) {
            rng = rng * 1664525u + 1013904223u;
            // The top three bits give noise of 0 to 7, added to two of the channels so that the
            // gradients are not perfectly smooth.
            const uint32_t noise = rng >> 29;
            // The mask wraps each channel: at x = 1023, 1023 / 4 is 255, so noise of 3 gives 258 &
            // 255 = 2.
            p[size_t(y) * SIDE + size_t(x)] = 0xFF000000u | ((uint32_t(x) / 4 + noise) & 255) << 16 |
                                               ((uint32_t(y) / 4 + noise) & 255) << 8 | ((uint32_t(x + y) / 8) & 255);
        }
    return p;
}

const std::vector<uint8_t>& PngFile() {
    static const std::vector<uint8_t> file = [] {
        const std::vector<uint32_t> pixels = PhotoPixels();
        return DataFile_EncodePng(pixels.data(), SIDE, SIDE);
    }();
    return file;
}

const std::vector<uint8_t>& JpegFile() {
    static const std::vector<uint8_t> file = [] {
        std::vector<uint32_t> rgb = PhotoPixels();
        // Swaps the lowest and third bytes and drops alpha: 0xFF112233 becomes 0x00332211.
        for (uint32_t& p : rgb) p = (p & 0xFF) << 16 | (p & 0xFF00) | (p >> 16 & 0xFF);
        return DataFile_MakeJPEG(SIDE, SIDE, rgb, 3, 90);
    }();
    return file;
}

// The last pixel as stored: R, G, B in the low bytes.
uint32_t StoredLast() {
    const std::vector<uint32_t> p = PhotoPixels();
    return p.back() & 0xFFFFFFu;
}

// Each iteration decodes the same bytes, so the sum is n times one pixel value and the division
// recovers that pixel.
void CheckSum(benchmark::State& state, uint64_t sum, uint32_t tolerance) {
    const uint32_t expected = StoredLast();
    const uint64_t n = uint64_t(state.iterations());
    if (n == 0) return;
    const uint32_t last = uint32_t(sum / n);
    // Channels are compared separately, as signed ints, so a difference may go either way: 250
    // against 230 passes a tolerance of 24 and fails one of 0.
    for (int shift : {0, 8, 16}) {
        const int a = int(last >> shift & 255), b = int(expected >> shift & 255);
        if (a - b > int(tolerance) || b - a > int(tolerance)) return state.SkipWithError("wrong pixel");
    }
}

void BM_RunnerDecodePng1024(benchmark::State& state) {
    const std::vector<uint8_t>& file = PngFile();
    uint64_t sum = 0;
    for (auto _ : state) {
        ImageWholeSink sink;
        ImageDecodeBudget budget;
        if (!Image_DecodeRows(file.data(), file.size(), sink, budget)) return state.SkipWithError("no image");
        uint32_t* pixels = sink.Take();
        sum += pixels[size_t(SIDE) * SIDE - 1] & 0xFFFFFFu;
        // Take leaves the buffer with the caller, so it is released in each pass, and that release
        // is part of the measured time.
        PixelData_Free(pixels);
    }
    benchmark::DoNotOptimize(sum);
    CheckSum(state, sum, 0);
    state.SetItemsProcessed(state.iterations() * SIDE * SIDE);
}
BENCHMARK(BM_RunnerDecodePng1024)->Unit(benchmark::kMillisecond);

void BM_LibpngPlainDecodePng1024(benchmark::State& state) {
    const std::vector<uint8_t>& file = PngFile();
    // Allocated once and reused, so the loop times no allocation of the output.
    std::vector<uint8_t> out(size_t(SIDE) * SIDE * 4);
    uint64_t sum = 0;
    for (auto _ : state) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return state.SkipWithError("no image");
        // Set after the header is read, because begin_read fills in the file's own format;
        // finish_read then converts to the one asked for here.
        image.format = PNG_FORMAT_RGBA;
        if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return state.SkipWithError("no pixels");
        uint32_t last;
        // On a little-endian machine red lands in the low byte, matching StoredLast; the mask
        // below drops alpha.
        std::memcpy(&last, out.data() + out.size() - 4, 4);
        sum += last & 0xFFFFFFu;
    }
    benchmark::DoNotOptimize(sum);
    CheckSum(state, sum, 0);
    state.SetItemsProcessed(state.iterations() * SIDE * SIDE);
}
BENCHMARK(BM_LibpngPlainDecodePng1024)->Unit(benchmark::kMillisecond);

void BM_RunnerDecodeJpeg1024(benchmark::State& state) {
    const std::vector<uint8_t>& file = JpegFile();
    uint64_t sum = 0;
    for (auto _ : state) {
        ImageWholeSink sink;
        ImageDecodeBudget budget;
        if (!Image_DecodeRows(file.data(), file.size(), sink, budget)) return state.SkipWithError("no image");
        uint32_t* pixels = sink.Take();
        sum += pixels[size_t(SIDE) * SIDE - 1] & 0xFFFFFFu;
        PixelData_Free(pixels);
    }
    benchmark::DoNotOptimize(sum);
    // JPEG is lossy, so each channel may be off by up to 24.
    CheckSum(state, sum, 24);
    state.SetItemsProcessed(state.iterations() * SIDE * SIDE);
}
BENCHMARK(BM_RunnerDecodeJpeg1024)->Unit(benchmark::kMillisecond);

// libjpeg's own loop: a memory source, one scanline at a time into an RGB row.
void BM_LibjpegPlainDecodeJpeg1024(benchmark::State& state) {
    const std::vector<uint8_t>& file = JpegFile();
    std::vector<uint8_t> rows(size_t(SIDE) * SIDE * 3);
    uint64_t sum = 0;
    for (auto _ : state) {
        jpeg_decompress_struct info{};
        jpeg_error_mgr errors{};
        // The error manager must be in place before the decompressor is created, since creation
        // can already report errors.
        info.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, file.data(), file.size());
        jpeg_read_header(&info, TRUE);
        jpeg_start_decompress(&info);
        while (info.output_scanline < info.output_height) {
            // output_scanline advances with each read, so the row address is worked out anew:
            // scanline 2 starts at byte 2 * 1024 * 3 = 6144.
            JSAMPROW row = rows.data() + size_t(info.output_scanline) * SIDE * 3;
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        const uint8_t* last = rows.data() + rows.size() - 3;
        sum += uint32_t(last[0]) | uint32_t(last[1]) << 8 | uint32_t(last[2]) << 16;
    }
    benchmark::DoNotOptimize(sum);
    CheckSum(state, sum, 24);
    state.SetItemsProcessed(state.iterations() * SIDE * SIDE);
}
BENCHMARK(BM_LibjpegPlainDecodeJpeg1024)->Unit(benchmark::kMillisecond);

}  // namespace
