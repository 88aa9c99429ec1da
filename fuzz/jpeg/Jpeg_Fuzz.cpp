// JPEG images from outside (sprite_add): decoded whole into pixels. A decoding fault inside the
// library is a script error once the decoder is let go; it is expected here.
#include "fuzz/support/Fuzz_Support.h"
#include "runner/graphics/images/Image_GifJpeg.h"
#include "runner/graphics/images/Image_Png.h"
#include "runner/runtime/errors/Error.h"
#include "tools/datafile/DataFile_ImageFiles.h"

void FuzzTarget_SetUp() {}

namespace {

// The size of the first start-of-frame segment (markers C0 to CF but C4, C8 and CC), or 0 x 0.
void FrameSize(const uint8_t* data, size_t size, int64_t* width, int64_t* height) {
    *width = *height = 0;
    for (size_t at = 2; at + 9 <= size;) {
        if (data[at] != 0xFF) return;
        const uint8_t marker = data[at + 1];
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            *height = data[at + 5] << 8 | data[at + 6];
            *width = data[at + 7] << 8 | data[at + 8];
            return;
        }
        at += 2 + size_t(data[at + 2] << 8 | data[at + 3]);
    }
}

}  // namespace

void FuzzTarget_Seeds(FuzzSeeds& seeds) {
    std::vector<uint32_t> pixels(16 * 8);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint32_t(i) * 0x010305u;
    seeds.Add("colour.jpg", DataFile_MakeJPEG(16, 8, pixels, 3));
    seeds.Add("grey.jpg", DataFile_MakeJPEG(9, 5, std::vector<uint32_t>(pixels.begin(), pixels.begin() + 45), 1, 50));
}

void FuzzTarget_Run(const uint8_t* data, size_t size) {
    int64_t frameWidth = 0, frameHeight = 0;
    FrameSize(data, size, &frameWidth, &frameHeight);
    if (Fuzz_SkipsImage(frameWidth, frameHeight)) return;
    int32_t width = 0, height = 0;
    Image_IsJpeg(data, size);
    uint32_t* pixels = ReadJPEG(data, size, &width, &height);
    if (pixels != nullptr) {
        volatile uint32_t last = pixels[size_t(width) * size_t(height) - 1];
        (void)last;
        PixelData_Free(pixels);
    }
    Error_ResetForTest();
}
