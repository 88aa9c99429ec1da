// The GIF and JPEG readers on files the writer makes: transparency and colour maps, the first
// frame of an animation, greyscale and colour JPEGs, and refusals of cut, oversized and broken
// files with their console lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runner/graphics/images/Image_GifJpeg.h"
#include "runner/graphics/images/Image_Png.h"
#include "runner/runtime/errors/Console.h"
#include "tests/graphics/Image_TestSupport.h"
#include "tests/runtime/Allocation_TestSupport.h"
#include "tests/runtime/ErrorCapture.h"
#include "tools/datafile/DataFile_ImageFiles.h"

namespace {

using image_test::ReaderConsoles;

struct Decoded {
    std::vector<uint32_t> pixels;
    int32_t width = 0, height = 0;
    bool ok = false;
};

Decoded DecodeGif(const std::vector<uint8_t>& file) {
    Decoded d;
    uint32_t* p = ReadGIF(file.data(), file.size(), &d.width, &d.height);
    if (p != nullptr) {
        d.ok = true;
        d.pixels.assign(p, p + size_t(d.width) * size_t(d.height));
        PixelData_Free(p);
    }
    return d;
}

Decoded DecodeJpeg(const std::vector<uint8_t>& file) {
    Decoded d;
    uint32_t* p = ReadJPEG(file.data(), file.size(), &d.width, &d.height);
    if (p != nullptr) {
        d.ok = true;
        d.pixels.assign(p, p + size_t(d.width) * size_t(d.height));
        PixelData_Free(p);
    }
    return d;
}

// Pixel words as the readers give them: bytes R, G, B, A.
constexpr uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return a << 24 | b << 16 | g << 8 | r; }

const std::vector<uint32_t> GIF_GLOBAL = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};

TEST(GifReader, ColoursTransparencyAndMapsFollowTheFirstFrame) {
    const GifFrameDesc plain{0, 0, 2, 2, {0, 1, 2, 3}};
    GifFrameDesc keyed = plain;
    keyed.transparent = 1;
    GifFrameDesc local = plain;
    local.localColours = {0x101010, 0x202020, 0x303030, 0x404040};
    GifFrameDesc second = plain;
    second.indices = {3, 3, 3, 3};
    struct Case {
        const char* what;
        std::vector<GifFrameDesc> frames;
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {
        {"global map", {plain}, {Rgba(255, 0, 0, 255), Rgba(0, 255, 0, 255), Rgba(0, 0, 255, 255), Rgba(255, 255, 255, 255)}},
        {"transparent index 1", {keyed}, {Rgba(255, 0, 0, 255), Rgba(0, 255, 0, 0), Rgba(0, 0, 255, 255), Rgba(255, 255, 255, 255)}},
        {"local map wins", {local}, {Rgba(16, 16, 16, 255), Rgba(32, 32, 32, 255), Rgba(48, 48, 48, 255), Rgba(64, 64, 64, 255)}},
        {"first frame of two", {plain, second}, {Rgba(255, 0, 0, 255), Rgba(0, 255, 0, 255), Rgba(0, 0, 255, 255), Rgba(255, 255, 255, 255)}},
    };
    for (const Case& c : cases) {
        const Decoded d = DecodeGif(DataFile_MakeGIF(2, 2, GIF_GLOBAL, c.frames));
        ASSERT_TRUE(d.ok) << c.what;
        EXPECT_EQ(d.width, 2);
        EXPECT_EQ(d.height, 2);
        EXPECT_EQ(d.pixels, c.expected) << c.what;
    }
}

TEST(GifReader, AFrameSmallerThanTheScreenLiesAtItsPlace) {
    // A 1 x 1 frame at (2, 1) of a 3 x 2 screen: everything else stays transparent black.
    const Decoded d = DecodeGif(DataFile_MakeGIF(3, 2, GIF_GLOBAL, {GifFrameDesc{2, 1, 1, 1, {2}}}));
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.pixels.size(), 6u);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(d.pixels[i], 0u) << i;
    EXPECT_EQ(d.pixels[5], Rgba(0, 0, 255, 255));
}

TEST(GifReader, BrokenFilesFailWithTheGifLine) {
    const std::vector<uint8_t> good = DataFile_MakeGIF(4, 4, GIF_GLOBAL, {GifFrameDesc{0, 0, 4, 4, std::vector<uint8_t>(16, 1)}});
    std::vector<uint8_t> cut(good.begin(), good.begin() + long(good.size() - 6));
    std::vector<uint8_t> huge = good;
    huge[6] = 0xFF, huge[7] = 0xFF;  // a screen 65535 wide
    std::vector<uint8_t> zero = good;
    zero[8] = 0, zero[9] = 0;  // a screen 0 high
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        bool line;
    };
    const Case cases[] = {
        {"cut short", cut, true},
        {"screen too wide", huge, true},
        {"screen of no height", zero, true},
        {"not a GIF", {'P', 'N', 'G', 0, 1, 2}, false},
        {"empty", {}, false},
    };
    for (const Case& c : cases) {
        ReaderConsoles console;
        const Decoded d = DecodeGif(c.file);
        EXPECT_FALSE(d.ok) << c.what;
        EXPECT_EQ(d.width, -1) << c.what;
        EXPECT_EQ(console.Text(), c.line ? "ReadGIF :: a GIF error occured\n" : "") << c.what;
    }
}

// An interlaced image's rows, stored in four passes, land in their own rows; a frame inside its
// screen at its place.
TEST(GifReader, InterlacedRowsLandInOrder) {
    GifFrameDesc frame{1, 2, 3, 11, {}};
    for (int32_t y = 0; y < 11; ++y)
        for (int32_t x = 0; x < 3; ++x) frame.indices.push_back(uint8_t((y + x) % 4));
    frame.interlaced = true;
    const Decoded d = DecodeGif(DataFile_MakeGIF(5, 14, GIF_GLOBAL, {frame}));
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.pixels.size(), size_t(5 * 14));
    const uint32_t colours[4] = {Rgba(255, 0, 0, 255), Rgba(0, 255, 0, 255), Rgba(0, 0, 255, 255),
                                 Rgba(255, 255, 255, 255)};
    for (int32_t y = 0; y < 14; ++y)
        for (int32_t x = 0; x < 5; ++x) {
            const bool inside = x >= 1 && x < 4 && y >= 2 && y < 13;
            const uint32_t want = inside ? colours[(y - 2 + x - 1) % 4] : 0u;
            EXPECT_EQ(d.pixels[size_t(y * 5 + x)], want) << x << "," << y;
        }
}

// Only the first image of a GIF is decoded, one stored row at a time: what follows it is never
// read, so an animation whose later frames are cut off still gives its first frame.
TEST(GifReader, NothingAfterTheFirstImageIsRead) {
    const GifFrameDesc first{0, 0, 2, 2, {0, 1, 2, 3}};
    std::vector<uint8_t> two = DataFile_MakeGIF(2, 2, GIF_GLOBAL, {first, GifFrameDesc{0, 0, 2, 2, {3, 3, 3, 3}}});
    two.resize(two.size() - 8);
    const Decoded d = DecodeGif(two);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.pixels, (std::vector<uint32_t>{Rgba(255, 0, 0, 255), Rgba(0, 255, 0, 255), Rgba(0, 0, 255, 255),
                                              Rgba(255, 255, 255, 255)}));
}

// The file with its frame header (0xC0 baseline, 0xC2 progressive) claiming another size; with
// fullColour every component is sampled at the image's size.
std::vector<uint8_t> WithFrameSize(std::vector<uint8_t> jpeg, uint8_t marker, uint16_t w, uint16_t h,
                                   bool fullColour = false) {
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] != 0xFF || jpeg[i + 1] != marker) continue;
        // After the marker: length (2), precision (1), height (2), width (2), components (1), then
        // id, sampling and table of each component.
        jpeg[i + 5] = uint8_t(h >> 8), jpeg[i + 6] = uint8_t(h);
        jpeg[i + 7] = uint8_t(w >> 8), jpeg[i + 8] = uint8_t(w);
        for (size_t c = 0; fullColour && c < jpeg[i + 9] && i + 11 + 3 * c < jpeg.size(); ++c)
            jpeg[i + 11 + 3 * c] = 0x11;
        break;
    }
    return jpeg;
}

// A progressive JPEG decodes through coefficient buffers of the whole image: a header whose
// buffers would outgrow the largest page is refused before the decoder makes them.
TEST(JpegReader, AProgressiveImageWhoseDecodeOutgrowsAPageIsRefusedFirst) {
    const std::vector<uint8_t> small = DataFile_MakeJPEG(16, 16, std::vector<uint32_t>(256, 0x808080), 3, 95, true);
    const Decoded d = DecodeJpeg(small);
    ASSERT_TRUE(d.ok) << "a progressive image of an ordinary size decodes";
    EXPECT_EQ(d.width, 16);
    // The same scans under a frame header of 16384 x 16384 with three full-size components: 1.5
    // GB of coefficients.
    const std::vector<uint8_t> huge = WithFrameSize(small, 0xC2, 16384, 16384, true);
    ReaderConsoles console;
    AllocationPeak counted;
    const Decoded refused = DecodeJpeg(huge);
    counted.Stop();
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(console.Text(), "ReadJPEG :: image of 16384x16384 is too large\n");
    EXPECT_LT(counted.Peak(), int64_t(1) << 20);
}

// Every block costs the entropy coder at least a bit, so a header promising a page of blocks to
// a few bytes of data is refused before the page's memory is made. The flattest images the writer
// can make still decode at the size where their data is leanest.
TEST(JpegReader, AHeaderPromisingMoreBlocksThanItsDataCanCodeIsRefused) {
    struct Lean {
        int32_t components;
        bool progressive;
    };
    for (const Lean& c : {Lean{1, false}, Lean{1, true}, Lean{3, false}, Lean{3, true}}) {
        const std::vector<uint8_t> flat =
            DataFile_MakeJPEG(1024, 1024, std::vector<uint32_t>(1024 * 1024, 0x808080), c.components, 50, c.progressive);
        const Decoded d = DecodeJpeg(flat);
        EXPECT_TRUE(d.ok) << c.components << " components, progressive " << c.progressive << ", " << flat.size()
                          << " bytes";
    }
    // The same small scan under a frame header of 15,000 x 13,000: 780 MB of pixels for a few
    // hundred bytes.
    const std::vector<uint8_t> small = DataFile_MakeJPEG(16, 16, std::vector<uint32_t>(256, 0x808080), 1);
    ReaderConsoles console;
    AllocationPeak counted;
    const Decoded refused = DecodeJpeg(WithFrameSize(small, 0xC0, 15000, 13000));
    counted.Stop();
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(console.Text(), "ReadJPEG :: image of 15000x13000 has too little data\n");
    EXPECT_LT(counted.Peak(), int64_t(1) << 20);
}

TEST(JpegReader, GreyAndColourImagesDecodeOpaque) {
    // Flat colours survive compression within a step or two.
    struct Case {
        int32_t components;
        uint32_t colour;
        uint32_t expected;
    };
    const Case cases[] = {
        {1, 0x80, Rgba(0x80, 0x80, 0x80, 255)},
        {3, 0xC03020, Rgba(0xC0, 0x30, 0x20, 255)},
        {3, 0x000000, Rgba(0, 0, 0, 255)},
    };
    for (const Case& c : cases) {
        const Decoded d = DecodeJpeg(DataFile_MakeJPEG(16, 8, std::vector<uint32_t>(128, c.colour), c.components, 100));
        ASSERT_TRUE(d.ok) << c.components;
        EXPECT_EQ(d.width, 16);
        EXPECT_EQ(d.height, 8);
        for (uint32_t p : {d.pixels.front(), d.pixels.back()}) {
            EXPECT_EQ(p >> 24, 255u);
            for (int shift : {0, 8, 16})
                EXPECT_NEAR(int((p >> shift) & 0xFF), int((c.expected >> shift) & 0xFF), 2) << c.components;
        }
    }
}

TEST(JpegReader, CutOversizedAndBrokenFilesNeverReadOutside) {
    std::vector<uint32_t> busy(64 * 64);
    for (size_t i = 0; i < busy.size(); ++i) busy[i] = uint32_t(i * 2654435761u);  // the scan dominates the file
    const std::vector<uint8_t> good = DataFile_MakeJPEG(64, 64, busy, 3);
    ASSERT_FALSE(good.empty());
    // A file cut in its scan still gives the image: what is missing is filled as the library does.
    {
        const std::vector<uint8_t> cut(good.begin(), good.begin() + long(good.size() * 2 / 3));
        const Decoded d = DecodeJpeg(cut);
        EXPECT_TRUE(d.ok);
        EXPECT_EQ(d.width, 64);
    }
    // A frame header asking for 60000 x 60000 is refused before anything is allocated.
    {
        ReaderConsoles console;
        const Decoded d = DecodeJpeg(WithFrameSize(good, 0xC0, 60000, 60000));
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(console.Text(), "ReadJPEG :: image of 60000x60000 is too large\n");
    }
    // Only the start marker and then nothing: no header, no pixels, no message.
    {
        ReaderConsoles console;
        const Decoded d = DecodeJpeg({0xFF, 0xD8, 0xFF});
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(console.Text(), "");
    }
    // A frame header the library refuses is its fault, reported as a script error.
    {
        std::vector<uint8_t> broken = good;
        for (size_t i = 2; i + 9 < broken.size(); ++i)
            if (broken[i] == 0xFF && broken[i + 1] == 0xC0) {
                broken[i + 9] = 0;  // no components
                break;
            }
        Decoded d;
        const std::string report = ReportedBy([&] { d = DecodeJpeg(broken); });
        EXPECT_FALSE(d.ok);
        EXPECT_FALSE(report.empty());
    }
}

}  // namespace
