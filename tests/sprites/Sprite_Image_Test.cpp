// Image files decoded into sprite frames: the frames hold what the whole image holds, cut side by
// side, for every reader (plain and interlaced PNG, GIF, JPEG); the decode makes no whole-image
// copy beside the frames (the peak of what the memory manager takes is the frames and their
// pages); and an image no texture page could hold, a frame count past its columns, or an image
// past the decode limit, is refused with a line before anything of its size is allocated.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/graphics/images/Image_Decode.h"
#include "runner/graphics/images/Image_GifJpeg.h"
#include "runner/graphics/images/Image_Png.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/sprites/Sprite_Frames.h"
#include "runner/sprites/Sprite_Load.h"
#include "tests/graphics/Image_TestSupport.h"
#include "tests/runtime/Allocation_TestSupport.h"
#include "tools/datafile/DataFile_ImageFiles.h"

namespace {

using image_test::PngClaiming;
using image_test::ReaderConsoles;

std::vector<uint32_t> Pattern(int32_t w, int32_t h) {
    std::vector<uint32_t> pixels(size_t(w) * size_t(h));
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint32_t(i * 2654435761u) | 0xFF000000u;
    return pixels;
}

std::vector<uint8_t> Png(int32_t w, int32_t h, const std::vector<uint32_t>& pixels, bool interlaced) {
    image_test::PngSpec s = image_test::Spec(w, h, PNG_COLOR_TYPE_RGB_ALPHA, 8);
    s.interlaced = interlaced;
    s.rows.resize(pixels.size() * 4);
    std::memcpy(s.rows.data(), pixels.data(), s.rows.size());
    return image_test::MakePng(s);
}

// The whole image as the reader's plain form gives it.
std::vector<uint32_t> Whole(const std::vector<uint8_t>& file, int32_t* w, int32_t* h) {
    uint32_t* p = nullptr;
    if (Image_IsGif(file.data(), file.size())) p = ReadGIF(file.data(), file.size(), w, h);
    else if (Image_IsJpeg(file.data(), file.size())) p = ReadJPEG(file.data(), file.size(), w, h);
    else {
        PngReader reader(file.data(), file.size());
        if (reader.ReadImage()) {
            *w = reader.width, *h = reader.height;
            p = reinterpret_cast<uint32_t*>(reader.TakePixels());
        }
    }
    std::vector<uint32_t> pixels;
    if (p != nullptr) pixels.assign(p, p + size_t(*w) * size_t(*h));
    PixelData_Free(p);
    return pixels;
}

struct Loaded {
    CSprite sprite;
    bool ok = false;
    int64_t peak = 0;
};

Loaded Load(const std::vector<uint8_t>& file, int32_t frames) {
    Loaded l;
    SpriteLoadOptions options;
    options.frames = frames;
    options.keepAlpha = true;
    {
        AllocationPeak counted;
        l.ok = Sprite_LoadFromImageData(l.sprite, file.data(), file.size(), options);
        l.peak = counted.Peak();
    }
    return l;
}

class SpriteImage : public ::testing::Test {
protected:
    void TearDown() override {
        Sprite_FreeTextures(m_loaded.sprite);
        Texture_FreeAll();
    }
    Loaded m_loaded;
};

TEST_F(SpriteImage, FramesHoldTheWholeImageCutSideBySide) {
    const std::vector<uint32_t> pixels = Pattern(99, 21);
    std::vector<uint8_t> gifIndices(99 * 21);
    for (size_t i = 0; i < gifIndices.size(); ++i) gifIndices[i] = uint8_t(i % 4);
    // A GIF frame smaller than its screen, at (5, 3), its rows interlaced.
    GifFrameDesc part{5, 3, 90, 15, {}};
    for (size_t i = 0; i < 90 * 15; ++i) part.indices.push_back(uint8_t(i % 3));
    part.transparent = 1;
    part.interlaced = true;
    const std::vector<uint32_t> colours = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        int32_t frames;
    };
    const Case cases[] = {
        {"PNG, one frame", Png(99, 21, pixels, false), 1},
        {"PNG strip of 4 (3 columns unused)", Png(99, 21, pixels, false), 4},
        {"interlaced PNG strip of 3", Png(99, 21, pixels, true), 3},
        {"interlaced PNG, one frame", Png(99, 21, pixels, true), 1},
        {"GIF strip of 2", DataFile_MakeGIF(99, 21, colours, {{0, 0, 99, 21, gifIndices}}), 2},
        {"interlaced GIF frame inside its screen", DataFile_MakeGIF(99, 21, colours, {part}), 3},
        {"JPEG strip of 3", DataFile_MakeJPEG(99, 21, pixels, 3), 3},
        {"as many frames as columns", Png(3, 2, Pattern(3, 2), false), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t w = 0, h = 0;
        const std::vector<uint32_t> whole = Whole(c.file, &w, &h);
        ASSERT_FALSE(whole.empty());
        Sprite_FreeTextures(m_loaded.sprite);
        m_loaded = Load(c.file, c.frames);
        ASSERT_TRUE(m_loaded.ok);
        const CSprite& s = m_loaded.sprite;
        const int32_t frameWidth = w / c.frames;
        EXPECT_EQ(s.frameCount, c.frames);
        EXPECT_EQ(s.width, frameWidth);
        EXPECT_EQ(s.height, h);
        ASSERT_EQ(s.frameBitmaps.size(), size_t(c.frames));
        int32_t differ = 0;
        for (int32_t f = 0; f < c.frames; ++f) {
            const SpriteBitmap& b = s.frameBitmaps[size_t(f)];
            ASSERT_EQ(b.pixels.size(), size_t(frameWidth) * size_t(h));
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < frameWidth; ++x)
                    differ += b.pixels[size_t(y * frameWidth + x)] != whole[size_t(y * w + f * frameWidth + x)];
        }
        EXPECT_EQ(differ, 0);
    }
}

// Background removal looks across the edges between frames, as on the image they were cut from:
// the key colour's pixel beside an opaque pixel of the next frame takes that pixel's colour.
TEST_F(SpriteImage, BackgroundRemovalSeesTheStripWhole) {
    const uint32_t key = 0xFF00FF00u, red = 0xFF0000FFu;
    std::vector<uint32_t> pixels(4 * 1, key);
    pixels[2] = red;  // the first pixel of the second frame
    const std::vector<uint8_t> file = Png(4, 1, pixels, false);
    SpriteLoadOptions options;
    options.frames = 2;
    options.removeBackground = true;
    ASSERT_TRUE(Sprite_LoadFromImageData(m_loaded.sprite, file.data(), file.size(), options));
    const CSprite& s = m_loaded.sprite;
    EXPECT_EQ(s.frameBitmaps[0].pixels, (std::vector<uint32_t>{0x0000FF00u, red & 0xFFFFFFu}));
    EXPECT_EQ(s.frameBitmaps[1].pixels, (std::vector<uint32_t>{red, red & 0xFFFFFFu}));
}

// What a load takes at its peak: the frames and the frames' pages, each the image's size, and no
// whole image beside them.
TEST_F(SpriteImage, DecodingMakesNoWholeImageBesideTheFrames) {
    if (!AllocationPeak::kCountsContainers)
        GTEST_SKIP() << "frames are only counted when new and delete go through the memory manager";
    constexpr int32_t SIDE = 1024;
    const int64_t image = int64_t(SIDE) * SIDE * 4;
    const std::vector<uint32_t> pixels = Pattern(SIDE, SIDE);
    std::vector<uint8_t> indices(size_t(SIDE) * SIDE);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint8_t(i % 3);
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        int32_t frames;
    };
    const Case cases[] = {
        {"PNG", Png(SIDE, SIDE, pixels, false), 1},
        {"PNG strip", Png(SIDE, SIDE, pixels, false), 4},
        {"interlaced PNG strip", Png(SIDE, SIDE, pixels, true), 4},
        {"GIF", DataFile_MakeGIF(SIDE, SIDE, {0xFF0000, 0x00FF00, 0x0000FF, 0}, {{0, 0, SIDE, SIDE, indices}}), 1},
        {"JPEG strip", DataFile_MakeJPEG(SIDE, SIDE, pixels, 3), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sprite_FreeTextures(m_loaded.sprite);
        m_loaded = Load(c.file, c.frames);
        ASSERT_TRUE(m_loaded.ok);
        // Frames and pages are two images' worth; a whole-image buffer would make it three. The
        // half image of room is for what other threads of the process take meanwhile (a few
        // kilobytes once in a while), which the count cannot tell from the load's.
        EXPECT_LT(m_loaded.peak, image * 5 / 2) << "peak " << m_loaded.peak << " for an image of " << image;
        EXPECT_GT(m_loaded.peak, image * 2 - image / 8) << "frames and pages are counted";
    }
}

TEST_F(SpriteImage, SizesAndFrameCountsNoPageCouldTakeAreRefusedBeforeAnythingIsMade) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        int32_t frames;
        const char* line;
    };
    const Case cases[] = {
        {"one frame wider than a page", PngClaiming(16385, 64), 1,
         "Sprite image of 16385x64 in 1 frames is larger than a texture page\n"},
        {"a strip whose frames are taller than a page", PngClaiming(64, 16385), 2,
         "Sprite image of 64x16385 in 2 frames is larger than a texture page\n"},
        {"a strip of more pixels than the largest page", PngClaiming(65535, 4097), 4,
         "ReadPNG :: image of 65535x4097 is too large\n"},
        {"a real frame one column too wide", Png(16385, 1, std::vector<uint32_t>(16385, 0xFF000000u), false), 1,
         "Sprite image of 16385x1 in 1 frames is larger than a texture page\n"},
        {"more frames than columns", Png(3, 2, Pattern(3, 2), false), 1000,
         "Sprite image of 3x2 cannot be cut into 1000 frames\n"},
        {"a GIF screen wider than a page",
         DataFile_MakeGIF(16385, 1, {0, 0xFFFFFF}, {{0, 0, 16385, 1, std::vector<uint8_t>(16385, 1)}}), 1,
         "ReadGIF :: a GIF error occured\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReaderConsoles console;
        CSprite sprite;
        SpriteLoadOptions options;
        options.frames = c.frames;
        AllocationPeak counted;
        EXPECT_FALSE(Sprite_LoadFromImageData(sprite, c.file.data(), c.file.size(), options));
        counted.Stop();
        EXPECT_LT(counted.Peak(), int64_t(1) << 20) << "nothing of the image's size is made";
        EXPECT_NE(console.Text().find(c.line), std::string::npos) << console.Text();
        EXPECT_TRUE(sprite.frameBitmaps.empty());
    }
}

// What a load may cost is judged from the image's header, before decoding, and counts the image
// three times (its frames, their pages and the device's copies): a 1 MB PNG can claim a whole page
// (16384 x 16384, a gigabyte decoded), refused under the 256 MiB the runner allows by default; a
// smaller limit refuses real images of every kind past it (one of exactly its pixels too, which the
// limit used to take, costing three times it) and takes one within it, whose load then stays
// within it.
TEST_F(SpriteImage, AnImagePastTheDecodeLimitIsRefusedBeforeAnyOfItIsMade) {
    struct Case {
        const char* what;
        uint64_t limit;
        std::vector<uint8_t> file;
        const char* line;  // null: it loads
    };
    const std::vector<uint32_t> pixels = Pattern(1024, 1024);
    std::vector<uint8_t> indices(size_t(1024) * 1024, 1);
    const Case cases[] = {
        {"a page claimed by a small PNG", uint64_t(IMAGE_DEFAULT_DECODE_MIB) << 20, PngClaiming(16384, 16384),
         "Image of 16384x16384 would take 3072 MiB to load, more than the 256 MiB allowed (-imagemaxmib)\n"},
        {"a PNG of as many bytes of pixels as allowed", 4u << 20, Png(1024, 1024, pixels, false),
         "Image of 1024x1024 would take 12 MiB to load, more than the 4 MiB allowed (-imagemaxmib)\n"},
        {"a JPEG past it", 4u << 20, DataFile_MakeJPEG(1024, 1024, pixels, 3), "Image of 1024x1024 would take 12 MiB"},
        {"a GIF past it", 4u << 20, DataFile_MakeGIF(1024, 1024, {0, 0xFFFFFF}, {{0, 0, 1024, 1024, indices}}),
         "Image of 1024x1024 would take 12 MiB"},
        {"a PNG whose load takes the limit exactly", 12u << 20, Png(1024, 1024, pixels, false), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image_SetDecodeLimit(c.limit);
        ReaderConsoles console;
        CSprite sprite;
        SpriteLoadOptions options;
        AllocationPeak counted;
        const bool loaded = Sprite_LoadFromImageData(sprite, c.file.data(), c.file.size(), options);
        counted.Stop();
        EXPECT_EQ(loaded, c.line == nullptr) << console.Text();
        if (c.line != nullptr) {
            EXPECT_LT(counted.Peak(), int64_t(1) << 20) << "nothing of the image's size is made";
            EXPECT_NE(console.Text().find(c.line), std::string::npos) << console.Text();
        } else {
            EXPECT_LE(counted.Peak(), int64_t(c.limit)) << "the load's frames and pages";
        }
        Sprite_FreeTextures(sprite);
    }
    Image_SetDecodeLimit(uint64_t(IMAGE_DEFAULT_DECODE_MIB) << 20);
}

}  // namespace
