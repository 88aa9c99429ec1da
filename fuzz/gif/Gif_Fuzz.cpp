// GIF images from outside (sprite_add): the first frame decoded at the logical screen's size.
#include "fuzz/support/Fuzz_Support.h"
#include "runner/graphics/images/Image_GifJpeg.h"
#include "runner/graphics/images/Image_Png.h"
#include "tools/datafile/DataFile_ImageFiles.h"

void FuzzTarget_SetUp() {}

void FuzzTarget_Seeds(FuzzSeeds& seeds) {
    GifFrameDesc whole;
    whole.width = 4, whole.height = 3;
    whole.indices = {0, 1, 2, 3, 3, 2, 1, 0, 1, 1, 2, 2};
    seeds.Add("global-colours.gif", DataFile_MakeGIF(4, 3, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}, {whole}));
    GifFrameDesc inner;
    inner.left = 1, inner.top = 1, inner.width = 2, inner.height = 2;
    inner.indices = {0, 1, 1, 0};
    inner.localColours = {0x123456, 0xABCDEF};
    inner.transparent = 1;
    // giflib forgets a frame's own colour map when the next frame has none: the second keeps one.
    GifFrameDesc second = whole;
    second.localColours = {0x0000FF, 0x00FF00, 0xFF0000, 0x808080};
    seeds.Add("local-colours-transparent.gif", DataFile_MakeGIF(5, 4, {0, 0xFFFFFF}, {inner, second}));
}

void FuzzTarget_Run(const uint8_t* data, size_t size) {
    int32_t width = 0, height = 0;
    // The logical screen's size follows the six-byte signature.
    if (size >= 10 && Fuzz_SkipsImage(data[6] | data[7] << 8, data[8] | data[9] << 8)) return;
    Image_IsGif(data, size);
    uint32_t* pixels = ReadGIF(data, size, &width, &height);
    if (pixels != nullptr) {
        volatile uint32_t last = pixels[size_t(width) * size_t(height) - 1];
        (void)last;
        PixelData_Free(pixels);
    }
}
