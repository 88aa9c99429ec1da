// PNG reading into R, G, B, A words for each colour type, failures, the shared reader with the
// global texture scale, box halving, and writing into the save area.
#include <cstdlib>
#include <filesystem>

#include "runner/graphics/images/Image_DecodeJob.h"
#include "runner/graphics/images/Image_Png.h"
#include "runner/library/files/File_Area.h"
#include "tests/graphics/Image_TestSupport.h"
#include "tests/runtime/Allocation_TestSupport.h"
#include "tests/runtime/TempFolder.h"
#include "tests/support/File_Area_Folders.h"

using image_test::ConsoleCapture;
using image_test::MakePng;
using image_test::MakeRgbaPng;
using image_test::PngSpec;
using image_test::Rgba;
using image_test::Spec;

namespace {

// Decodes with a reader of its own, so nothing is left in the state that ReadPNG shares between
// calls. A failed read gives no words and -1 for both sizes; a good one gives a copy, so the
// result does not depend on the reader, which goes at the return.
std::vector<uint32_t> ReadAll(const std::vector<uint8_t>& png, int32_t* w, int32_t* h) {
    PngReader reader(png.data(), png.size());
    if (!reader.ReadImage()) {
        *w = *h = -1;
        return {};
    }
    *w = reader.width, *h = reader.height;
    // The reader holds four bytes a pixel; each four are viewed as one word here, to compare with
    // Rgba().
    const auto* words = reinterpret_cast<const uint32_t*>(reader.pixels);
    return std::vector<uint32_t>(words, words + size_t(*w) * *h);
}

struct ColourCase {
    const char* name;
    PngSpec spec;
    std::vector<uint32_t> expected;
};

TEST(PngRead, EveryColourTypeBecomesRgbaWords) {
    PngSpec palette = Spec(3, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1, 2});
    palette.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    PngSpec paletteAlpha = palette;
    paletteAlpha.paletteAlpha = {0, 128};  // the third entry has no alpha: opaque
    // Nine different greys, so a pixel that an interlace pass puts in the wrong place changes the
    // result.
    PngSpec interlaced = Spec(3, 3, PNG_COLOR_TYPE_GRAY, 8, {0, 1, 2, 3, 4, 5, 6, 7, 8});
    interlaced.interlaced = true;
    // Narrow greys are packed from the top bit: 0xA0 is 1010 0000, so its three pixels are white,
    // black, white. 16-bit samples come high byte first and are expected as that byte: 0xAB 0xCD
    // gives 0xAB.
    const ColourCase cases[] = {
        {"grey", Spec(2, 1, PNG_COLOR_TYPE_GRAY, 8, {0x10, 0xF0}), {Rgba(0x10, 0x10, 0x10, 255), Rgba(0xF0, 0xF0, 0xF0, 255)}},
        {"grey 1-bit", Spec(3, 1, PNG_COLOR_TYPE_GRAY, 1, {0xA0}), {Rgba(255, 255, 255, 255), Rgba(0, 0, 0, 255), Rgba(255, 255, 255, 255)}},
        {"grey 16-bit", Spec(1, 1, PNG_COLOR_TYPE_GRAY, 16, {0xAB, 0xCD}), {Rgba(0xAB, 0xAB, 0xAB, 255)}},
        {"grey with alpha", Spec(1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {0x20, 0x80}), {Rgba(0x20, 0x20, 0x20, 0x80)}},
        {"rgb", Spec(1, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3}), {Rgba(1, 2, 3, 255)}},
        {"rgba 16-bit", Spec(1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16, {1, 0, 2, 0, 3, 0, 4, 0}), {Rgba(1, 2, 3, 4)}},
        {"palette without transparency", palette, {Rgba(255, 0, 0, 255), Rgba(0, 255, 0, 255), Rgba(0, 0, 255, 255)}},
        {"palette with transparency", paletteAlpha, {Rgba(255, 0, 0, 0), Rgba(0, 255, 0, 128), Rgba(0, 0, 255, 255)}},
        {"interlaced", interlaced,
         {Rgba(0, 0, 0, 255), Rgba(1, 1, 1, 255), Rgba(2, 2, 2, 255), Rgba(3, 3, 3, 255), Rgba(4, 4, 4, 255),
          Rgba(5, 5, 5, 255), Rgba(6, 6, 6, 255), Rgba(7, 7, 7, 255), Rgba(8, 8, 8, 255)}},
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t w = 0, h = 0;
        EXPECT_EQ(ReadAll(MakePng(c.spec), &w, &h), c.expected);
        EXPECT_EQ(w, c.spec.width);
        EXPECT_EQ(h, c.spec.height);
    }
}

TEST(PngRead, BrokenDataFailsWithTheMessagesAndKeepsNothing) {
    const std::vector<uint8_t> good = MakeRgbaPng(4, 4, std::vector<uint32_t>(16, 0xFF112233u));
    struct Bad {
        const char* name;
        std::vector<uint8_t> data;
        const char* console;
    };
    std::vector<uint8_t> corrupt = good;
    // Inverts one byte in the middle; the file keeps its length, so this is damage and not
    // truncation.
    corrupt[good.size() / 2] ^= 0xFF;
    // An ancillary chunk after the header whose length claims a gigabyte the data does not hold.
    std::vector<uint8_t> claim(good.begin(), good.begin() + 33);
    // The 33 bytes kept above are the 8-byte signature and the 25-byte header chunk. The length
    // here is big-endian, 0x4154C5F0 or 1,096,074,736 bytes, while only 64 follow.
    const uint8_t chunk[8] = {0x41, 0x54, 0xC5, 0xF0, 'z', 'T', 'X', 't'};
    claim.insert(claim.end(), chunk, chunk + 8);
    claim.insert(claim.end(), 64, 0);
    // A bad signature prints a line of its own before the general one; a later fault prints only
    // the general one. The cut at 20 bytes leaves the signature, the header chunk's length and
    // type, and the width, but no height.
    const Bad cases[] = {
        {"not a PNG", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}, "Not a PNG\nReadPNG :: a PNG error occured\n"},
        {"shorter than a signature", {0x89, 'P', 'N'}, "Not a PNG\nReadPNG :: a PNG error occured\n"},
        {"truncated inside the header", std::vector<uint8_t>(good.begin(), good.begin() + 20), "ReadPNG :: a PNG error occured\n"},
        {"truncated inside the rows", std::vector<uint8_t>(good.begin(), good.end() - 20), "ReadPNG :: a PNG error occured\n"},
        {"corrupt compressed data", corrupt, "ReadPNG :: a PNG error occured\n"},
        {"a chunk that claims a gigabyte", claim, "ReadPNG :: a PNG error occured\n"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleCapture console;
        // Starting from 0 shows that the -1 values below were written by the failed read.
        int32_t w = 0, h = 0;
        EXPECT_EQ(ReadPNG(c.data.data(), c.data.size(), &w, &h, false), nullptr);
        EXPECT_EQ(w, -1);
        EXPECT_EQ(h, -1);
        EXPECT_EQ(console.Text(), c.console);
        // Each case needs a fresh state: an image held from one case would answer the next without
        // its data being read.
        ReadPNG_FreeState();
    }
    int32_t w = 0, h = 0;
    // Twelve bytes end before the width and height, which take bytes 16 to 23 of the file.
    EXPECT_FALSE(PNG_GetSize(good.data(), 12, &w, &h));
    EXPECT_EQ(w, -1);
    EXPECT_TRUE(PNG_GetSize(good.data(), good.size(), &w, &h));
    EXPECT_EQ(w, 4);
}

TEST(PngRead, SharedReaderHalvesByTheTextureScaleAndHoldsItsImage) {
    struct ScaleCase {
        int32_t scale, w, h;
        bool flag;
        int32_t outW, outH;
    };
    // Both sides are halved together until the scale is used up or a side is 1. Scale 4 takes 64 x
    // 32 to 32 x 16 and then 16 x 8, but 3 x 100 stops after one step at 1 x 50, and scale 8 stops
    // 16 x 2 at 8 x 1. Without the flag the size stays.
    const ScaleCase cases[] = {{4, 64, 32, true, 16, 8}, {4, 3, 100, true, 1, 50}, {4, 64, 32, false, 64, 32},
                               {1, 64, 32, true, 64, 32}, {8, 16, 2, true, 8, 1}};
    for (const ScaleCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " scale " << c.scale);
        Texture_SetGlobalScale(c.scale);
        const std::vector<uint8_t> png = MakeRgbaPng(c.w, c.h, std::vector<uint32_t>(size_t(c.w) * c.h, 0xFF445566u));
        int32_t w = 0, h = 0;
        const uint8_t* pixels = ReadPNG(png.data(), png.size(), &w, &h, c.flag);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(w, c.outW);
        EXPECT_EQ(h, c.outH);
        // The image is one flat colour, which averaging keeps exactly, so the last word of the
        // reduced size must still be that colour.
        EXPECT_EQ(reinterpret_cast<const uint32_t*>(pixels)[size_t(w) * h - 1], 0xFF445566u);
        ReadPNG_FreeState();
    }
    // The scale is global and outlasts the loop; at 1, later reads keep their size.
    Texture_SetGlobalScale(1);
    // Until the state is freed, another read answers the held image and does not read its data.
    const std::vector<uint8_t> first = MakeRgbaPng(2, 1, {1, 2});
    int32_t w = 0, h = 0;
    const uint8_t* held = ReadPNG(first.data(), first.size(), &w, &h, false);
    int32_t w2 = 0, h2 = 0;
    // Null data of no length holds no image, so the same pointer and the 2 x 1 size can only come
    // from the held one.
    EXPECT_EQ(ReadPNG(nullptr, 0, &w2, &h2, false), held);
    EXPECT_EQ(w2, 2);
    EXPECT_EQ(h2, 1);
    ReadPNG_FreeState();
}

TEST(ImageBoxDownscale, AveragesEachBlockTruncatingAndWorksInPlace) {
    // Each colour channel is 255 in one pixel of four: 255 / 4 = 63.75, cut to 63 or 0x3F. Alpha
    // is 0 in all four.
    uint32_t block[4] = {0x00000000, 0x000000FF, 0x0000FF00, 0x00FF0000};
    uint32_t out = 0;
    Image_BoxDownscale(1, 1, &out, 2, 2, block);
    EXPECT_EQ(out, 0x003F3F3Fu);
    // 4 x 2 halved in place: each 2 x 2 block to one pixel, alpha averaged too.
    uint32_t pixels[8] = {Rgba(0, 0, 0, 0), Rgba(4, 8, 12, 255), Rgba(10, 10, 10, 10), Rgba(10, 10, 10, 10),
                          Rgba(0, 0, 0, 0), Rgba(4, 8, 12, 255), Rgba(10, 10, 10, 10), Rgba(11, 11, 11, 14)};
    // In place works because each result lands at or before the block it comes from: pixels[1] is
    // overwritten only after the first block has used it. The first alpha is (0 + 255 + 0 + 255) /
    // 4 = 127.5, cut to 127; the second is (10 + 10 + 10 + 14) / 4 = 11.
    Image_BoxDownscale(2, 1, pixels, 4, 2, pixels);
    EXPECT_EQ(pixels[0], Rgba(2, 4, 6, 127));
    EXPECT_EQ(pixels[1], Rgba(10, 10, 10, 11));
    // A destination as large as the source reads no column or row past the source's last.
    uint32_t row[3] = {Rgba(0, 0, 0, 0), Rgba(4, 4, 4, 4), Rgba(8, 8, 8, 8)};
    uint32_t same[3] = {};
    Image_BoxDownscale(3, 1, same, 3, 1, row);
    EXPECT_EQ(same[2], Rgba(8, 8, 8, 8));
}

// Points the file area at a temporary folder for each test. The folder is a member, so it outlives
// TearDown, which resets the file area first.
class PngWrite : public ::testing::Test {
protected:
    void SetUp() override {
        UseFileAreaFolders(m_temp.Path(), m_temp.Path());
    }
    void TearDown() override {
        FileArea_Reset();
        // The environment belongs to the whole process, so a value left here would reach later
        // tests.
        unsetenv("XDG_DATA_HOME");
    }
    TempFolder m_temp;
};

TEST_F(PngWrite, WritesIntoANewFolderOfTheSaveAreaAndReadsBack) {
    // All 24 channel values differ, so swapped channels, pixels or rows would show.
    const std::vector<uint32_t> pixels = {Rgba(1, 2, 3, 4), Rgba(5, 6, 7, 8), Rgba(9, 10, 11, 12), Rgba(13, 14, 15, 16),
                                          Rgba(17, 18, 19, 20), Rgba(21, 22, 23, 24)};
    // Neither shots nor day1 exists yet, so the writer has to make both. It answers 1 for success
    // and, as the last check shows, 0 for an empty name.
    ASSERT_EQ(write_png_file("shots/day1/frame.png", pixels.data(), 3, 2), 1);
    const std::string path = m_temp.Path() + "/quennet-test/shots/day1/frame.png";
    ASSERT_TRUE(std::filesystem::exists(path));
    const std::string bytes = ReadWholeFile(path);
    int32_t w = 0, h = 0;
    EXPECT_EQ(ReadAll(std::vector<uint8_t>(bytes.begin(), bytes.end()), &w, &h), pixels);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(write_png_file("", pixels.data(), 3, 2), 0);
}

// A page decode job sizes its pixels from the header: a page no device takes is refused before
// they are made, and the job completes with nothing.
struct JobResult {
    uint32_t* pixels = nullptr;
    int32_t width = 0, height = 0;
};
// The job passes its user value back as an integer, here the address of a JobResult, which must
// live until the callback has run. The receiver also takes over the pixels and frees them with
// PixelData_Free.
void KeepJobResult(uint32_t* pixels, int32_t width, int32_t height, int64_t user) {
    *reinterpret_cast<JobResult*>(user) = JobResult{pixels, width, height};
}

TEST(PngDecodeJob, APageNoDeviceTakesIsRefusedBeforeItsPixelsAreMade) {
    JobResult wide;
    {
        ConsoleCapture console;
        AllocationPeak counted;
        // 65535 x 4096 holds no more pixels than the largest page, but is four times as wide.
        const std::vector<uint8_t> page = image_test::PngClaiming(65535, 4096);
        PngDecodeJob_Run(page.data(), page.size(), KeepJobResult, reinterpret_cast<int64_t>(&wide), false);
        counted.Stop();
        // At four bytes a pixel the claimed page would need about 1 GB, so a peak under 1 MB shows
        // that its pixels were never made.
        EXPECT_LT(counted.Peak(), int64_t(1) << 20);
    }
    EXPECT_EQ(wide.pixels, nullptr);
    // JobResult starts at 0, so -1 shows that the callback runs for a refused page too.
    EXPECT_EQ(wide.width, -1);
    EXPECT_EQ(wide.height, -1);

    JobResult ordinary;
    const std::vector<uint8_t> page = MakeRgbaPng(2, 1, {Rgba(1, 2, 3, 4), Rgba(5, 6, 7, 8)});
    PngDecodeJob_Run(page.data(), page.size(), KeepJobResult, reinterpret_cast<int64_t>(&ordinary), false);
    // The next check reads through this pointer, so a null must end the test here.
    ASSERT_NE(ordinary.pixels, nullptr);
    EXPECT_EQ(std::vector<uint32_t>(ordinary.pixels, ordinary.pixels + 2),
              (std::vector<uint32_t>{Rgba(1, 2, 3, 4), Rgba(5, 6, 7, 8)}));
    PixelData_Free(ordinary.pixels);
}

}  // namespace
