// PNG images from outside (sprite_add, texture pages, the splash): read whole into pixels, and
// through the shared reader that halves pages by the texture scale. Every chunk's checksum is
// recomputed first, so mutations reach the decoder instead of stopping at libpng's CRC test.
#include <zlib.h>

#include "fuzz/support/Fuzz_Support.h"
#include "runner/graphics/images/Image_Png.h"
#include "tests/graphics/Image_TestSupport.h"
#include "tools/datafile/DataFile_Textures.h"

void FuzzTarget_SetUp() {}

namespace {

// Steps from chunk to chunk after the 8-byte signature and rewrites each CRC in place, big-endian;
// a chunk whose length runs past the end stops the walk, leaving it and the rest unchanged.
void FixChunkCrcs(std::vector<uint8_t>& png) {
    size_t at = 8;
    while (at + 12 <= png.size()) {
        const uint32_t length =
            uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8 | png[at + 3];
        // The loop condition keeps this subtraction from wrapping; the 12 bytes are the length,
        // type and CRC fields.
        if (length > png.size() - at - 12) return;
        // A PNG CRC covers the type and data but not the length field, hence the 4 on both offset
        // and count.
        const uint32_t crc = uint32_t(crc32(0, png.data() + at + 4, length + 4));
        for (int k = 0; k < 4; ++k) png[at + 8 + length + size_t(k)] = uint8_t(crc >> (24 - 8 * k));
        at += 12 + length;
    }
}

std::vector<uint32_t> Pattern(size_t count) {
    std::vector<uint32_t> pixels(count);
    for (size_t i = 0; i < count; ++i) pixels[i] = uint32_t(i) * 0x9E3779B9u;
    return pixels;
}

}  // namespace

void FuzzTarget_Seeds(FuzzSeeds& seeds) {
    using namespace image_test;
    const std::vector<uint32_t> pixels = Pattern(64);
    seeds.Add("writer-rgba.png", DataFile_EncodePng(pixels.data(), 8, 8));
    PngSpec palette = Spec(4, 2, PNG_COLOR_TYPE_PALETTE, 8, {0, 1, 1, 0, 1, 1, 0, 0});
    palette.palette = {{255, 0, 0}, {0, 255, 0}};
    palette.paletteAlpha = {7};
    seeds.Add("palette-trns.png", MakePng(palette));
    // Eight 2-bit pixels fill two bytes, so the four bytes are two rows; 0x1B holds the grey
    // levels 0, 1, 2, 3.
    seeds.Add("grey-2bit.png", MakePng(Spec(8, 2, PNG_COLOR_TYPE_GRAY, 2, {0x1B, 0xE4, 0x55, 0xAA})));
    std::vector<uint8_t> rows16(3 * 3 * 6);
    for (size_t i = 0; i < rows16.size(); ++i) rows16[i] = uint8_t(i * 37);
    PngSpec deep = Spec(3, 3, PNG_COLOR_TYPE_RGB, 16, rows16);
    deep.interlaced = true;
    seeds.Add("rgb16-interlaced.png", MakePng(deep));
    seeds.Add("grey-alpha.png", MakePng(Spec(2, 2, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {0, 255, 128, 10, 255, 0, 7, 7})));
}

void FuzzTarget_Run(const uint8_t* data, size_t size) {
    std::vector<uint8_t> png(data, data + size);
    FixChunkCrcs(png);
    int32_t width = 0, height = 0;
    if (PNG_GetSize(png.data(), png.size(), &width, &height) && Fuzz_SkipsImage(width, height)) return;
    {
        PngReader reader(png.data(), png.size());
        if (reader.ReadImage()) {
            // The volatile read of the last byte, index 255 for 8 x 8, cannot be optimised away,
            // so it touches the buffer's far end.
            volatile uint8_t last = reader.pixels[size_t(reader.width) * size_t(reader.height) * 4 - 1];
            (void)last;
        }
    }
    // The input's size picks the scale, so a given input repeats: 9 bytes give 4, 10 give 1.
    Texture_SetGlobalScale(size % 3 == 0 ? 4 : 1);
    ReadPNG(png.data(), png.size(), &width, &height, true);
    ReadPNG_FreeState();
    // The scale is global and would otherwise carry over into the next input.
    Texture_SetGlobalScale(1);
}
