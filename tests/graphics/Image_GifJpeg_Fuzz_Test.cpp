// A bounded mutation fuzzer over the GIF and JPEG readers: a fixed seed and a fixed number of
// mutants of small generated files. The readers must never read or write outside their buffers
// (the sanitizer build checks) and must answer either null or pixels of the size they report; a
// JPEG fault the library raises may only arrive as a script error.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runner/graphics/images/Image_GifJpeg.h"
#include "runner/graphics/images/Image_Png.h"
#include "runner/runtime/errors/Console.h"
#include "tests/runtime/ErrorCapture.h"
#include "tools/datafile/DataFile_ImageFiles.h"
#include "tests/support/Byte_Mutations.h"

namespace {

constexpr int GIF_JPEG_MUTANTS = 3000;

void CheckDecoded(uint32_t* pixels, int32_t w, int32_t h) {
    if (pixels == nullptr) {
        EXPECT_EQ(w, -1);
        return;
    }
    ASSERT_GT(w, 0);
    ASSERT_GT(h, 0);
    volatile uint32_t last = pixels[size_t(w) * size_t(h) - 1];
    (void)last;
    PixelData_Free(pixels);
}

std::vector<std::vector<uint8_t>> GifSeedFiles() {
    const std::vector<uint32_t> colours = {0x000000, 0xFF8000, 0x0080FF, 0xFFFFFF};
    std::vector<uint8_t> stripes(12 * 6);
    for (size_t i = 0; i < stripes.size(); ++i) stripes[i] = uint8_t(i % 4);
    GifFrameDesc keyed{0, 0, 12, 6, stripes};
    keyed.transparent = 2;
    GifFrameDesc local{3, 2, 4, 2, {1, 2, 3, 0, 0, 3, 2, 1}, {0x111111, 0x222222, 0x333333, 0x444444}};
    return {DataFile_MakeGIF(12, 6, colours, {keyed}), DataFile_MakeGIF(8, 4, colours, {local, local})};
}

std::vector<std::vector<uint8_t>> JpegSeedFiles() {
    std::vector<uint32_t> pixels(24 * 16);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint32_t(i * 0x010307u);
    return {DataFile_MakeJPEG(24, 16, pixels, 3, 80), DataFile_MakeJPEG(17, 9, pixels, 1, 50)};
}

template <class Decode>
void FuzzImageReader(const std::vector<std::vector<uint8_t>>& seeds, uint32_t seed, Decode decode) {
    for (const std::vector<uint8_t>& s : seeds) ASSERT_FALSE(s.empty());
    TErrStreamConsole quiet;
    tagIConsole* main = MainConsole;
    tagIConsole* debug = DebugConsole;
    MainConsole = DebugConsole = &quiet;
    std::mt19937 rng(seed);
    for (int i = 0; i < GIF_JPEG_MUTANTS; ++i) {
        const std::vector<uint8_t> mutant = MutateBytes(seeds[size_t(i) % seeds.size()], rng);
        int32_t w = 0, h = 0;
        uint32_t* pixels = nullptr;
        ReportedBy([&] { pixels = decode(mutant.data(), mutant.size(), &w, &h); });
        CheckDecoded(pixels, w, h);
        if (testing::Test::HasFatalFailure()) {
            ADD_FAILURE() << "mutant " << i << " of seed " << seed;
            break;
        }
    }
    MainConsole = main;
    DebugConsole = debug;
}

TEST(ImageFuzz, GifMutantsDecodeSafely) { FuzzImageReader(GifSeedFiles(), 39, ReadGIF); }

TEST(ImageFuzz, JpegMutantsDecodeSafely) { FuzzImageReader(JpegSeedFiles(), 39, ReadJPEG); }

}  // namespace
