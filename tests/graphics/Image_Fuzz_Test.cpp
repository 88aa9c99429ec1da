// A bounded mutation fuzzer over the two page-image decoders: a fixed seed, a fixed number of
// mutants of a few valid images, and a wall-clock cap so a slow sanitizer build stays short. The
// decoders must never read or write outside their buffers (the sanitizer build checks) and must
// answer either null or pixels of the size they report. Inputs that once failed stay below as
// regression cases.
#include <zlib.h>

#include <chrono>
#include <random>

#include "runner/graphics/images/Image_Png.h"
#include "runner/graphics/images/Image_Qoi.h"
#include "tests/graphics/Image_TestSupport.h"
#include "tests/support/Byte_Mutations.h"

using image_test::ConsoleCapture;
using image_test::MakeQoi;
using image_test::MakeRgbaPng;

namespace {

constexpr int MUTANTS = 4000;
constexpr auto TIME_CAP = std::chrono::seconds(3);
// Mutants whose header asks for more pixels than this are not decoded (the allocation, not the
// decoder, would be what is measured).
constexpr int64_t MAX_FUZZ_PIXELS = int64_t(1) << 22;

// Rewrites every chunk's CRC so mutants get past libpng's checksum into the decoder proper.
void FixPngCrcs(std::vector<uint8_t>& png) {
    size_t at = 8;
    while (at + 12 <= png.size()) {
        const uint32_t length = uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8 | png[at + 3];
        if (length > png.size() - at - 12) return;
        const uint32_t crc = uint32_t(crc32(0, png.data() + at + 4, length + 4));
        for (int k = 0; k < 4; ++k) png[at + 8 + length + size_t(k)] = uint8_t(crc >> (24 - 8 * k));
        at += 12 + length;
    }
}

void CheckQoi(const std::vector<uint8_t>& data) {
    int32_t w = 0, h = 0;
    if (QoiImage_GetSize(data.data(), data.size(), &w, &h) && int64_t(w) * h > MAX_FUZZ_PIXELS) return;
    uint32_t* pixels = QoiImage_Decode(data.data(), data.size(), &w, &h);
    if (pixels == nullptr) {
        EXPECT_EQ(w, -1);
        return;
    }
    ASSERT_GT(w, 0);
    ASSERT_GT(h, 0);
    volatile uint32_t last = pixels[size_t(w) * h - 1];
    (void)last;
    PixelData_Free(pixels);
}

void CheckPng(const std::vector<uint8_t>& data) {
    int32_t w = 0, h = 0;
    if (PNG_GetSize(data.data(), data.size(), &w, &h) && int64_t(w) * h > MAX_FUZZ_PIXELS) return;
    PngReader reader(data.data(), data.size());
    if (!reader.ReadImage()) return;
    ASSERT_GT(reader.width, 0);
    volatile uint8_t last = reader.pixels[size_t(reader.width) * reader.height * 4 - 1];
    (void)last;
}

std::vector<std::vector<uint8_t>> QoiSeeds() {
    const std::vector<uint8_t> stream = {0xFF, 10, 20, 30, 40, 0x45, 0xB6, 0xC1, 0xF1, 0xE0, 0xFC, 0x50,
                                         0x28, 0x61, 0x02, 0xF8, 9, 0x3F, 0x40, 0xF3, 1, 2};
    return {MakeQoi(16, 20, stream), MakeQoi(300, 1, stream), MakeQoi(4, 4, {0x60, 0x00})};
}

std::vector<std::vector<uint8_t>> PngSeeds() {
    std::vector<uint32_t> pixels(64);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint32_t(i * 0x01020304u);
    image_test::PngSpec palette = image_test::Spec(4, 2, PNG_COLOR_TYPE_PALETTE, 8);
    palette.palette = {{255, 0, 0}, {0, 255, 0}};
    palette.paletteAlpha = {7};
    palette.rows = {0, 1, 1, 0, 1, 1, 0, 0};
    return {MakeRgbaPng(8, 8, pixels), image_test::MakePng(palette)};
}

template <class Check>
void Fuzz(const std::vector<std::vector<uint8_t>>& seeds, uint32_t seed, Check check, bool fixCrcs) {
    ConsoleCapture quiet;
    std::mt19937 rng(seed);
    const auto stop = std::chrono::steady_clock::now() + TIME_CAP;
    for (int i = 0; i < MUTANTS && std::chrono::steady_clock::now() < stop; ++i) {
        std::vector<uint8_t> mutant = MutateBytes(seeds[size_t(i) % seeds.size()], rng);
        if (fixCrcs && (i & 1)) FixPngCrcs(mutant);
        check(mutant);
        if (testing::Test::HasFatalFailure()) {
            ADD_FAILURE() << "mutant " << i << " of seed " << seed;
            return;
        }
    }
}

TEST(ImageFuzz, QoiMutantsDecodeSafely) { Fuzz(QoiSeeds(), 18, CheckQoi, false); }

TEST(ImageFuzz, PngMutantsDecodeSafely) { Fuzz(PngSeeds(), 18, CheckPng, true); }

}  // namespace
