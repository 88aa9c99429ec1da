// The bitmap classes: blocks laid out like device-independent bitmaps, the loader over a reader's
// pixels, and CBitmap32 built from them with background removal and smoothing, cropped, resized,
// measured and given alpha from another bitmap; blocks whose header claims more than they hold.
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "runner/graphics/images/Graphics_Bitmap32.h"
#include "runner/graphics/images/TBitmap.h"
#include "runner/runtime/memory/MemoryManager.h"

namespace {

// The loader is gone when this returns, so the frame has to hold a block of its own. Null when the
// loader refuses the pixels.
std::unique_ptr<TBitmap> BitmapOfPixels(const std::vector<uint32_t>& pixels, int32_t w, int32_t h) {
    std::unique_ptr<BitmapLoader> loader(BitmapLoader_CreateFromPixels(pixels.data(), w, h));
    if (loader == nullptr) return nullptr;
    return std::unique_ptr<TBitmap>(loader->CreateFrame(0));
}

// Rows are not padded to four bytes, and a part of a byte is dropped: 17 pixels of 1 bit give 17 /
// 8 = 2. The unknown format 99 counts as 32 bits a pixel. A negative width gives 0, and so does
// 0x40000000, whose 4 bytes a pixel would overflow 32 bits.
TEST(Bitmaps, StrideFollowsTheFormat) {
    struct Case {
        int32_t format, width, stride;
    };
    for (const Case& c : {Case{1, 17, 2}, Case{2, 7, 3}, Case{3, 5, 5}, Case{4, 5, 10}, Case{5, 5, 10}, Case{6, 5, 15},
                          Case{7, 5, 20}, Case{99, 5, 20}, Case{7, -3, 0}, Case{7, 0x40000000, 0}})
        EXPECT_EQ(TBitmap_Stride(c.format, c.width), c.stride) << c.format << " " << c.width;
}

TEST(Bitmaps, LoaderBlocksCarryTheHeaderAndFrameZeroOnly) {
    const std::vector<uint32_t> pixels = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00, 1, 2};
    std::unique_ptr<BitmapLoader> loader(BitmapLoader_CreateFromPixels(pixels.data(), 3, 2));
    ASSERT_NE(loader, nullptr);
    EXPECT_FALSE(loader->HasFrames());
    EXPECT_EQ(loader->GetFrameCount(), 1);
    EXPECT_EQ(loader->CreateFrame(1), nullptr);
    EXPECT_EQ(loader->CreateFrame(-1), nullptr);
    std::unique_ptr<TBitmap> frame(loader->CreateFrame(0));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetWidth(), 3);
    EXPECT_EQ(frame->GetHeight(), 2);
    EXPECT_EQ(frame->GetFormat(), TBITMAP_32BIT);
    // 52 bytes ahead of the pixels, then 3 * 2 pixels of 4 bytes.
    EXPECT_EQ(frame->BlockSize(), 52u + 24u);
    int32_t header[6];
    // From byte 8 on: the offset of the pixels, the size of the inner header (40), the width and
    // the height.
    std::memcpy(header, frame->Block() + 8, sizeof header);
    EXPECT_EQ(header[0], 52);
    EXPECT_EQ(header[1], 40);
    EXPECT_EQ(header[2], 3);
    EXPECT_EQ(header[3], 2);
    uint8_t* row = nullptr;
    int32_t stride = 0;
    // Row 1 starts with the fourth pixel given, so rows are kept in the order they were passed in.
    frame->Lock(1, &row, &stride);
    EXPECT_EQ(stride, 12);
    uint32_t first;
    std::memcpy(&first, row, 4);
    EXPECT_EQ(first, 0xDDEEFF00u);
}

TEST(Bitmaps, AttachRefusesBlocksThatHoldLessThanTheirHeaderSays) {
    struct Case {
        int32_t offset, width, height;
        uint32_t size;
        bool taken;
    };
    // The first two cases sit on either side of the limit: 2 x 2 pixels need 16 bytes after the
    // header, and 15 are too few. The two huge sides check that their product does not wrap round
    // to a small size, and 0 x 0 needs the header alone.
    const Case cases[] = {
        {52, 2, 2, 52 + 16, true},  {52, 2, 2, 52 + 15, false}, {52, -1, 2, 100, false}, {52, 2, -1, 100, false},
        {200, 1, 1, 100, false},    {51, 1, 1, 100, false},     {52, 0x7FFFFFFF, 0x7FFFFFFF, 100, false},
        {52, 0, 0, 52, true},       {52, 1, 1, 40, false},
    };
    for (const Case& c : cases) {
        // One case claims only 40 bytes, but the fields written below reach byte 24 and a full
        // header is kept behind them, so the memory is at least 52 bytes whatever size is passed
        // on.
        const uint32_t allocated = std::max<uint32_t>(c.size, 52);
        auto* block = static_cast<uint8_t*>(MemoryManager_Alloc(allocated, __FILE__, __LINE__, true));
        std::memcpy(block + 8, &c.offset, 4);
        std::memcpy(block + 16, &c.width, 4);
        std::memcpy(block + 20, &c.height, 4);
        TBitmap bitmap;
        const bool taken = bitmap.Attach(block, c.size);
        EXPECT_EQ(taken, c.taken) << c.offset << " " << c.width << "x" << c.height << " in " << c.size;
        // A block that was taken belongs to the bitmap, while a refused one is still the caller's
        // to free.
        if (!taken) QN_FREE(block);
    }
}

// 16 pixels of 1 bit make rows of 2 bytes, 8 in all for 4 rows. Read as 32 bits a pixel the same
// size would need 16 * 4 * 4 = 256 bytes, so the conversion has to refuse the copy.
TEST(Bitmaps, CopyOfAnEmptyOrNarrowBlockNeverReadsPastIt) {
    TBitmap narrow;
    narrow.SetFormat(TBITMAP_1BIT);
    narrow.SetWidth(16);
    narrow.SetHeight(4);
    ASSERT_NE(narrow.Lock(0, nullptr, nullptr), nullptr);
    TBitmap copy;
    copy.CopyFrom(narrow);
    // The copied header names no bit count: the copy reads as 32 bits a pixel over an 8-byte block.
    EXPECT_EQ(copy.GetFormat(), TBITMAP_32BIT);
    EXPECT_FALSE(copy.HoldsRows());
    const CBitmap32 converted(copy, false, false, true);
    EXPECT_FALSE(converted.IsValid());
    TBitmap none, copyOfNone;
    copyOfNone.CopyFrom(none);
    EXPECT_EQ(copyOfNone.Block(), nullptr);
}

// Without the last flag the top byte is forced to FF, with it the pixel is kept as it is. An 8-bit
// source is not converted at all and gives an invalid bitmap.
TEST(Bitmaps, ConversionDropsOrKeepsAlphaByForm) {
    std::unique_ptr<TBitmap> t = BitmapOfPixels({0x10203040, 0x00FFFFFF}, 2, 1);
    const CBitmap32 opaque(*static_cast<IBitmap*>(t.get()), false, false);
    ASSERT_TRUE(opaque.IsValid());
    EXPECT_EQ(opaque.GetPixels()[0], 0xFF203040u);
    EXPECT_EQ(opaque.GetPixels()[1], 0xFFFFFFFFu);
    const CBitmap32 kept(*t, false, false, true);
    EXPECT_EQ(kept.GetPixels()[0], 0x10203040u);
    EXPECT_EQ(kept.GetPixels()[1], 0x00FFFFFFu);
    t->SetFormat(TBITMAP_8BIT);
    EXPECT_FALSE(CBitmap32(*t, false, false, false).IsValid());
}

TEST(Bitmaps, BackgroundRemovalAndSmoothing) {
    // All one colour: every pixel is the key, nothing opaque is left to bleed from.
    std::unique_ptr<TBitmap> flat = BitmapOfPixels(std::vector<uint32_t>(6, 0xFF123456), 3, 2);
    // Only the alpha is cleared, the colour underneath stays.
    const CBitmap32 clear(*flat, true, false, false);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(clear.GetPixels()[i], 0x00123456u) << i;

    // A 3 x 3 of white with the key (red) in the bottom-left corner only.
    std::vector<uint32_t> pixels(9, 0xFFFFFFFF);
    // Index 6 is row 2, column 0. Red is the lowest byte of a pixel.
    pixels[6] = 0xFF0000FF;
    std::unique_ptr<TBitmap> t = BitmapOfPixels(pixels, 3, 3);
    const CBitmap32 removed(*t, true, false, false);
    EXPECT_EQ(removed.GetPixels()[6], 0x00FFFFFFu) << "transparent, the colour bled from its right";
    // Each pixel next to the transparent corner, diagonally too, loses 32 of its alpha: 255 - 32 =
    // 223.
    const CBitmap32 smoothed(*t, true, true, false);
    EXPECT_EQ(smoothed.GetPixels()[3] >> 24, 223u);
    EXPECT_EQ(smoothed.GetPixels()[7] >> 24, 223u);
    EXPECT_EQ(smoothed.GetPixels()[4] >> 24, 223u);
    EXPECT_EQ(smoothed.GetPixels()[0] >> 24, 255u) << "outside the 3 x 3 around the corner";
    const CBitmap32 smoothOnly(*t, false, true, false);
    EXPECT_EQ(smoothOnly.GetPixels()[3] >> 24, 255u) << "smoothing needs the background removed";
}

TEST(Bitmaps, FillCropResizeBoundsAndAlpha) {
    // Sides below 1 are raised to 1.
    const CBitmap32 fill(0, -5, 0xFF000000);
    EXPECT_EQ(fill.GetWidth(), 1);
    EXPECT_EQ(fill.GetHeight(), 1);
    EXPECT_EQ(fill.GetPixels()[0], 0xFF000000u);
    // The fill colour has its red and blue bytes swapped and is made opaque.
    EXPECT_EQ(CBitmap32(1, 1, 0x00112233).GetPixels()[0], 0xFF332211u);

    CBitmap32 grid(4, 4, 0);
    // Each pixel holds its own index, y * 4 + x, so a result tells where it was taken from: the
    // crop at (2, 1) begins with 6.
    for (int i = 0; i < 16; ++i) grid.GetPixels()[i] = 0xFF000000u | uint32_t(i);
    EXPECT_TRUE(CBitmap32(grid, 1, 1, 3, 3).IsValid()) << "ends exactly at the edge";
    EXPECT_FALSE(CBitmap32(grid, 1, 1, 4, 3).IsValid()) << "one pixel beyond";
    EXPECT_FALSE(CBitmap32(grid, -1, 0, 1, 1).IsValid());
    EXPECT_EQ(CBitmap32(grid, 2, 1, 2, 2).GetPixels()[0], 0xFF000006u);

    CBitmap32 small(grid);
    // Halving keeps every second pixel of every second row, 0, 2, 8 and 10, without mixing
    // colours. Doubling repeats them.
    small.Resize(2, 2);
    const uint32_t kept[4] = {0xFF000000u, 0xFF000002u, 0xFF000008u, 0xFF00000Au};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(small.GetPixels()[i], kept[i]) << i;
    CBitmap32 big(small);
    big.Resize(4, 4);
    EXPECT_EQ(big.GetPixels()[1], 0xFF000000u);
    EXPECT_EQ(big.GetPixels()[15], 0xFF00000Au);

    CBitmap32 clearPixels(10, 8, 0);
    // The fill made every pixel opaque, so they are cleared by hand.
    for (int i = 0; i < 80; ++i) clearPixels.GetPixels()[i] = 0;
    // With nothing opaque the box stays inside out, left 9 beyond right 0, which is how a caller
    // can tell.
    const Bitmap32Bounds none = clearPixels.GetOpaqueBounds();
    EXPECT_EQ(none.left, 9);
    EXPECT_EQ(none.top, 7);
    EXPECT_EQ(none.right, 0);
    EXPECT_EQ(none.bottom, 0);
    // An alpha of 1 already counts, and the right and bottom edges are inclusive: the pixel at (3,
    // 2) gives bottom 2, not 3.
    clearPixels.GetPixels()[2 * 10 + 3] = 0x01000000;
    const Bitmap32Bounds one = clearPixels.GetOpaqueBounds();
    EXPECT_EQ(one.left, 3);
    EXPECT_EQ(one.bottom, 2);

    CBitmap32 alpha(2, 1, 0xFFFFFF);
    CBitmap32 grey(1, 1, 0x303030);
    // Only the pixels that both bitmaps cover change, so the second one keeps its full alpha.
    alpha.SetAlphaFromBrightness(&grey);
    EXPECT_EQ(alpha.GetPixels()[0] >> 24, 0x30u);
    EXPECT_EQ(alpha.GetPixels()[1] >> 24, 0xFFu) << "outside the other";

    std::unique_ptr<TBitmap> back(small.ToTBitmap());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetWidth(), 2);
    EXPECT_EQ(std::memcmp(back->Pixels(), small.GetPixels(), 16), 0);
    // A bitmap without pixels gives null, not an empty block.
    EXPECT_EQ(CBitmap32().ToTBitmap(), nullptr);
}

}  // namespace
