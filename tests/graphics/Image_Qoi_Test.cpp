// The QOI-style page image: every opcode from a known previous pixel, the colour table, runs that
// would pass the image's end, streams that stop early, and the bzip2 wrapper.
#include <bzlib.h>

#include <algorithm>
#include <random>

#include "runner/graphics/images/Image_Png.h"
#include "runner/graphics/images/Image_Qoi.h"
#include "tests/graphics/Image_TestSupport.h"
#include "tests/runtime/Allocation_TestSupport.h"

using image_test::MakeQoi;
using image_test::Rgba;

namespace {

std::vector<uint32_t> Decode(const std::vector<uint8_t>& image, int32_t* w = nullptr, int32_t* h = nullptr) {
    int32_t width = 0, height = 0;
    uint32_t* pixels = QoiImage_Decode(image.data(), image.size(), &width, &height);
    if (w != nullptr) *w = width;
    if (h != nullptr) *h = height;
    if (pixels == nullptr) return {};
    std::vector<uint32_t> out(pixels, pixels + size_t(width) * height);
    PixelData_Free(pixels);
    return out;
}

std::vector<uint32_t> Repeat(uint32_t pixel, size_t n) { return std::vector<uint32_t>(n, pixel); }

std::vector<uint32_t> Concat(std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<uint8_t> Bzip2(const std::vector<uint8_t>& plain) {
    std::vector<uint8_t> out(plain.size() + plain.size() / 100 + 600);
    unsigned int length = unsigned(out.size());
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &length,
                                       const_cast<char*>(reinterpret_cast<const char*>(plain.data())), unsigned(plain.size()),
                                       9, 0, 0), BZ_OK);
    out.resize(length);
    return out;
}

// "2zoq" around a plain image: the outer header repeats the size, its third word is the plain size.
std::vector<uint8_t> Wrap(const std::vector<uint8_t>& plain, const std::vector<uint8_t>& packed) {
    std::vector<uint8_t> out{'2', 'z', 'o', 'q', plain[4], plain[5], plain[6], plain[7]};
    const uint32_t n = uint32_t(plain.size());
    for (int k = 0; k < 4; ++k) out.push_back(uint8_t(n >> (8 * k)));
    out.insert(out.end(), packed.begin(), packed.end());
    return out;
}

// The same with the declared plain size one byte short of what the bzip2 data gives.
std::vector<uint8_t> Shorter(std::vector<uint8_t> packed) {
    --packed[8];
    return packed;
}
// The same with the bzip2 data's last bytes missing.
std::vector<uint8_t> Cut(const std::vector<uint8_t>& packed) {
    return std::vector<uint8_t>(packed.begin(), packed.begin() + std::ptrdiff_t(packed.size() > 8 ? packed.size() - 8 : 0));
}

const uint32_t START = Rgba(0, 0, 0, 255);
const uint32_t LIT = Rgba(10, 20, 30, 40);  // stored at (10 ^ 20 ^ 30 ^ 40) & 63 = 40

struct OpCase {
    const char* name;
    std::vector<uint8_t> stream;
    std::vector<uint32_t> expected;
};

TEST(QoiDecode, EachOpcodeGivesItsPixels) {
    const OpCase cases[] = {
        {"literal rgba, then index 40 finds it", {0xFF, 10, 20, 30, 40, 0x28}, {LIT, LIT}},
        {"literal red only", {0xF8, 0x7F}, {Rgba(0x7F, 0, 0, 255)}},
        {"literal green and alpha", {0xF5, 9, 8}, {Rgba(0, 9, 0, 8)}},
        {"index of an untouched slot is zero", {0x05}, {0}},
        {"index does not write the table", {0xFF, 10, 20, 30, 40, 0x03, 0x28}, {LIT, 0, LIT}},
        {"short run 0x45 repeats 6 times", {0xFF, 10, 20, 30, 40, 0x45}, Concat({LIT}, Repeat(LIT, 6))},
        {"short run of the start pixel", {0x40}, {START}},
        {"long run 0x60 0x00 repeats 33 times", {0x60, 0x00}, Repeat(START, 33)},
        {"long run 0x61 0x02 repeats 33 + 258 times", {0x61, 0x02}, Repeat(START, 291)},
        {"small difference wraps each channel", {0xB6}, {Rgba(255, 1, 254, 255)}},
        {"medium difference", {0xC1, 0xF1}, {Rgba(1, 255, 1, 255)}},
        {"large difference moves alpha too", {0xE0, 0xFC, 0x50}, {Rgba(1, 255, 2, 239)}},
        {"differences store in the table", {0xB6, 0x00, 0x3F & (255 ^ 1 ^ 254 ^ 255)},
         {Rgba(255, 1, 254, 255), 0, Rgba(255, 1, 254, 255)}},
    };
    for (const OpCase& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t w = 0, h = 0;
        EXPECT_EQ(Decode(MakeQoi(int(c.expected.size()), 1, c.stream), &w, &h), c.expected);
        EXPECT_EQ(w, int32_t(c.expected.size()));
        EXPECT_EQ(h, 1);
    }
}

TEST(QoiDecode, StreamsThatEndEarlyLeaveTheRestZeroAndRunsStopAtTheLastPixel) {
    const OpCase cases[] = {
        // 2 x 2: the long run would give 33 pixels; it fills the 4 there are.
        {"run past the image", {0x60, 0x00, 0xFF, 1, 2, 3, 4}, Repeat(START, 4)},
        {"stream ends after one pixel", {0xF8, 7}, {Rgba(7, 0, 0, 255), 0, 0, 0}},
        {"literal cut short", {0xF8, 7, 0xFF, 1, 2}, {Rgba(7, 0, 0, 255), 0, 0, 0}},
        {"large difference cut short", {0x40, 0xE0, 0xFC}, {START, 0, 0, 0}},
        {"long run without its count", {0x40, 0x60}, {START, 0, 0, 0}},
    };
    for (const OpCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Decode(MakeQoi(2, 2, c.stream)), c.expected);
    }
    // The declared stream length wins over the data that follows it.
    std::vector<uint8_t> image = MakeQoi(2, 1, {0xF8, 7, 0xF8, 9});
    image[8] = 2;
    EXPECT_EQ(Decode(image), (std::vector<uint32_t>{Rgba(7, 0, 0, 255), 0}));
    // A declared length past the data reads only the data.
    image[8] = 200;
    EXPECT_EQ(Decode(image), (std::vector<uint32_t>{Rgba(7, 0, 0, 255), Rgba(9, 0, 0, 255)}));
}

TEST(QoiDecode, RefusesWhatIsNotAnImage) {
    struct Bad {
        const char* name;
        std::vector<uint8_t> data;
    };
    std::vector<uint8_t> tooWide = MakeQoi(1, 1, {0x40});
    tooWide[4] = 0x01, tooWide[5] = 0x40;  // 16385
    const Bad cases[] = {
        {"wrong tag", MakeQoi(1, 1, {0x40}, "qoif")},
        {"shorter than a header", {'f', 'i', 'o', 'q', 1, 0, 1, 0}},
        {"zero width", MakeQoi(0, 1, {0x40})},
        {"zero height", MakeQoi(1, 0, {0x40})},
        {"wider than any device", tooWide},
        {"bzip2 data that is not bzip2", Wrap(MakeQoi(1, 1, {0x40}), {1, 2, 3, 4, 5, 6})},
        {"bzip2 inner image without fioq", Wrap(MakeQoi(1, 1, {0x40}, "xxxx"), Bzip2(MakeQoi(1, 1, {0x40}, "xxxx")))},
        {"bzip2 data longer than declared", Shorter(Wrap(MakeQoi(1, 1, {0x40}), Bzip2(MakeQoi(1, 1, {0x40}))))},
        {"bzip2 data cut short", Cut(Wrap(MakeQoi(9, 9, {0xF8, 7, 0xF8, 9}), Bzip2(MakeQoi(9, 9, {0xF8, 7, 0xF8, 9}))))},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t w = 0, h = 0;
        uint32_t* pixels = QoiImage_Decode(c.data.data(), c.data.size(), &w, &h);
        EXPECT_EQ(pixels, nullptr);
        EXPECT_EQ(w, -1);
        EXPECT_EQ(h, -1);
        PixelData_Free(pixels);
    }
}

// A stream shorter than its image could need even as the longest runs is refused before the
// image's pixels are made, plain or inside a compressed page, whose headers' sizes are only claims
// (a few hundred bytes once made a 12,850 x 12,913 image inside a 24 x 10 page).
TEST(QoiDecode, AHeaderPromisingAPageToAFewBytesIsRefusedBeforeThePixels) {
    // Two bytes of long run give 8,224 pixels: the most two bytes can.
    EXPECT_EQ(Decode(MakeQoi(8224, 1, {0x7F, 0xFF})), Repeat(START, 8224));
    EXPECT_TRUE(Decode(MakeQoi(8225, 1, {0x7F, 0xFF})).empty());
    // A real image's stream cut short still decodes, the rest zero.
    std::vector<uint32_t> cut = Repeat(START, 8224);
    cut.resize(9000, 0u);
    EXPECT_EQ(Decode(MakeQoi(9000, 1, {0x7F, 0xFF, 0x7F})), cut);

    const std::vector<uint8_t> inner = MakeQoi(12850, 12913, {0x7F, 0xFF});
    std::vector<uint8_t> inSmallPage = Wrap(inner, Bzip2(inner));
    inSmallPage[4] = 24, inSmallPage[5] = 0, inSmallPage[6] = 10, inSmallPage[7] = 0;
    // The same two bytes of stream, claiming 60,000 in both headers: what decompresses decides.
    std::vector<uint8_t> claiming = inner;
    claiming[9] = uint8_t(60000 >> 8), claiming[8] = uint8_t(60000 & 0xFF);
    claiming = Wrap(claiming, Bzip2(claiming));
    claiming[8] = uint8_t(60012 & 0xFF), claiming[9] = uint8_t(60012 >> 8);
    AllocationPeak counted;
    EXPECT_TRUE(Decode(claiming).empty());
    EXPECT_TRUE(Decode(MakeQoi(16384, 16384, {0x7F, 0xFF})).empty());
    EXPECT_TRUE(Decode(Wrap(inner, Bzip2(inner))).empty());
    EXPECT_TRUE(Decode(inSmallPage).empty());
    counted.Stop();
    EXPECT_LT(counted.Peak(), int64_t(1) << 20);
}

TEST(QoiDecode, CompressedFormGivesThePlainImagesPixels) {
    const std::vector<uint8_t> plain = MakeQoi(3, 2, {0xFF, 10, 20, 30, 40, 0x41, 0xB6, 0x28, 0x40});
    const std::vector<uint32_t> expected = Decode(plain);
    ASSERT_EQ(expected.size(), 6u);
    int32_t w = 0, h = 0;
    EXPECT_EQ(Decode(Wrap(plain, Bzip2(plain)), &w, &h), expected);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    // A declared plain size larger than any plain image of that size could need is refused
    // before anything that large is allocated.
    std::vector<uint8_t> huge = Wrap(plain, Bzip2(plain));
    huge[11] = 0x7F;
    EXPECT_TRUE(Decode(huge).empty());
}

// A "2zoq" page is decompressed a piece at a time into the decoder: operations cut by the edges
// between pieces decode as in the plain image.
TEST(QoiDecode, ACompressedStreamLongerThanAPieceDecodesAsThePlainOne) {
    // Ops of one to five bytes in a seeded mix, a pixel each but for a few short runs, until they
    // fill the image: some 200 KB of stream, over several pieces.
    std::mt19937 random(59);
    constexpr int W = 512, H = 256;
    std::vector<uint8_t> stream;
    for (size_t pixels = 0; pixels < size_t(W) * H; ++pixels) {
        switch (random() % 9) {
            case 0: stream.push_back(uint8_t(random() % 64)); break;  // index
            case 1: {  // a short run of 1 + n
                const uint8_t n = uint8_t(random() % 4);
                stream.push_back(uint8_t(0x40 | n));
                pixels += n;
                break;
            }
            case 2: stream.push_back(uint8_t(0x80 | (random() % 64))); break;  // small difference
            case 3: stream.insert(stream.end(), {uint8_t(0xC0 | (random() % 32)), uint8_t(random())}); break;
            case 4:
            case 5:
                stream.insert(stream.end(), {uint8_t(0xE0 | (random() % 16)), uint8_t(random()), uint8_t(random())});
                break;
            default: {
                const uint8_t op = uint8_t(0xF0 | (random() % 16));
                stream.push_back(op);
                for (int bit = 0; bit < 4; ++bit)
                    if (op & (1 << bit)) stream.push_back(uint8_t(random()));
            }
        }
    }
    ASSERT_GT(stream.size(), size_t(3) << 16);
    const std::vector<uint8_t> plain = MakeQoi(W, H, stream);
    const std::vector<uint32_t> expected = Decode(plain);
    ASSERT_EQ(expected.size(), size_t(W) * H);
    EXPECT_EQ(Decode(Wrap(plain, Bzip2(plain))), expected);
}

// A plain page read a band of rows at a time gives the rows of the whole decode: runs that cross a
// band's end (long runs of a whole row and more among them) go on in the next band, and rows past
// where a cut stream stops are zero. A compressed page is not read in bands.
TEST(QoiDecode, RowsReadInBandsAreTheRowsOfTheWholeImage) {
    std::mt19937 random(61);
    constexpr int W = 37, H = 29;
    std::vector<uint8_t> stream;
    for (size_t pixels = 0; pixels < size_t(W) * H; ++pixels) {
        switch (random() % 6) {
            case 0: stream.push_back(uint8_t(random() % 64)); break;  // index
            case 1: {  // a long run of 33 + n, past a row or two
                const uint8_t n = uint8_t(random() % 40);
                stream.insert(stream.end(), {0x60, n});
                pixels += 32 + n;
                break;
            }
            case 2: stream.push_back(uint8_t(0x40 | (random() % 32))); pixels += stream.back() & 31; break;
            default: stream.insert(stream.end(), {0xFF, uint8_t(random()), uint8_t(random()), uint8_t(random()), 255});
        }
    }
    const std::vector<uint8_t> whole = MakeQoi(W, H, stream);
    std::vector<uint8_t> cut = whole;
    cut.resize(cut.size() - stream.size() / 2);
    for (const std::vector<uint8_t>* image : {&whole, static_cast<const std::vector<uint8_t>*>(&cut)}) {
        const std::vector<uint32_t> expected = Decode(*image);
        ASSERT_EQ(expected.size(), size_t(W) * H);
        for (const int band : {1, 3, 7, H, H + 5}) {
            SCOPED_TRACE(band);
            QoiRowReader reader;
            ASSERT_TRUE(QoiImage_OpenRows(image->data(), image->size(), &reader));
            EXPECT_EQ(std::make_pair(reader.width, reader.height), std::make_pair(W, H));
            std::vector<uint32_t> rows, piece(size_t(W) * size_t(band), 0xDEADBEEFu);
            for (int32_t got; (got = QoiImage_ReadRows(&reader, piece.data(), band)) > 0;)
                rows.insert(rows.end(), piece.begin(), piece.begin() + ptrdiff_t(got) * W);
            EXPECT_EQ(rows, expected);
        }
    }
    QoiRowReader reader;
    EXPECT_FALSE(QoiImage_OpenRows(whole.data(), 11, &reader));
    EXPECT_FALSE(QoiImage_OpenRows(MakeQoi(0, 4, {0x40}).data(), 13, &reader));
    const std::vector<uint8_t> packed = Wrap(whole, Bzip2(whole));
    EXPECT_FALSE(QoiImage_OpenRows(packed.data(), packed.size(), &reader));
}

// What the headers of a "2zoq" page declare is only believed as far as its data bears it out: a
// few bytes declaring gigabytes, or a large plain size around a tiny image, cost a piece buffer
// and the pixels the image really has.
TEST(QoiDecode, ACompressedPageMakesNothingOfTheSizeItOnlyDeclares) {
    auto header = [](uint16_t w, uint16_t h, uint32_t declared) {
        std::vector<uint8_t> out{'2', 'z', 'o', 'q', uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8)};
        for (int k = 0; k < 4; ++k) out.push_back(uint8_t(declared >> (8 * k)));
        return out;
    };
    const std::vector<uint8_t> tiny = MakeQoi(1, 1, {0xF8, 7});
    std::vector<uint8_t> bigAroundTiny = header(16384, 16384, 12 + 5 * (16384u * 16384u));
    const std::vector<uint8_t> packedTiny = Bzip2(tiny);
    bigAroundTiny.insert(bigAroundTiny.end(), packedTiny.begin(), packedTiny.end());
    std::vector<uint8_t> outerTooLarge = header(65535, 65535, 0xFFFFFFFFu);
    outerTooLarge.insert(outerTooLarge.end(), {'B', 'Z', 'h', '9', 0x31, 0x41, 0x59, 0x26, 0x53, 0x59});
    std::vector<uint8_t> junkAtPageSize = header(16384, 16384, 12 + 5 * (16384u * 16384u));
    junkAtPageSize.insert(junkAtPageSize.end(), {'B', 'Z', 'h', '9', 0x31, 0x41, 0x59, 0x26, 0x53, 0x59});
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        std::vector<uint32_t> pixels;
    };
    const Case cases[] = {
        {"22 bytes whose outer size no page has", outerTooLarge, {}},
        {"22 bytes declaring a page's size around no image", junkAtPageSize, {}},
        {"a page's declared size around a 1 x 1 image", bigAroundTiny, {Rgba(7, 0, 0, 255)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AllocationPeak counted;
        EXPECT_EQ(Decode(c.data), c.pixels);
        counted.Stop();
        EXPECT_LT(counted.Peak(), int64_t(1) << 20);
    }
}

TEST(QoiDecode, SizeComesFromTheHeaderAlone) {
    int32_t w = 0, h = 0;
    const std::vector<uint8_t> image = MakeQoi(300, 2, {});
    EXPECT_TRUE(QoiImage_GetSize(image.data(), image.size(), &w, &h));
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 2);
}

}  // namespace

namespace {

// A loader decodes page after page into one kept buffer: it grows for a bigger page (past the size
// where it is made differently), keeps its place for a smaller one, and never shows what an
// earlier page left in it.
TEST(QoiDecode, AKeptBufferGrowsAndHoldsOnlyTheLatestPage) {
    const uint32_t red = Rgba(200, 0, 0, 255);
    constexpr int BIG = 1024;  // 4 MB of pixels
    std::vector<uint8_t> stream{0xF8, 200};
    for (int left = BIG * BIG - 1; left > 0; left -= 8192) {
        const int more = std::min(left, 8192) - 1;  // a long run emits 1 + (n << 8 | m) + 32 pixels
        stream.push_back(uint8_t(0x60 | ((more - 32) >> 8)));
        stream.push_back(uint8_t((more - 32) & 0xFF));
    }
    uint32_t* buffer = nullptr;
    size_t capacity = 0;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(QoiImage_DecodeInto(MakeQoi(2, 1, {0xF8, 7, 0xF8, 9}).data(), 16, &buffer, &capacity, &w, &h));
    EXPECT_EQ(capacity, 2u);
    const std::vector<uint8_t> big = MakeQoi(BIG, BIG, stream);
    ASSERT_TRUE(QoiImage_DecodeInto(big.data(), big.size(), &buffer, &capacity, &w, &h));
    ASSERT_EQ(capacity, size_t(BIG) * BIG);
    EXPECT_EQ(std::count(buffer, buffer + capacity, red), BIG * BIG);
    uint32_t* const kept = buffer;
    ASSERT_TRUE(QoiImage_DecodeInto(MakeQoi(2, 2, {0xF8, 7}).data(), 14, &buffer, &capacity, &w, &h));
    EXPECT_EQ(buffer, kept);
    EXPECT_EQ(std::vector<uint32_t>(buffer, buffer + 4), (std::vector<uint32_t>{Rgba(7, 0, 0, 255), 0, 0, 0}));
    PixelData_Free(buffer);
}

}  // namespace
