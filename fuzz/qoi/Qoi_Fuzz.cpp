// The engine's QOI-style texture pages, plain and bzip2-compressed (pages of the data file and of
// texture groups kept in files beside it): decoded alone and into a buffer kept between pages.
#include "fuzz/support/Fuzz_Support.h"
#include "runner/graphics/images/Image_Png.h"
#include "runner/graphics/images/Image_Qoi.h"
#include "tools/datafile/DataFile_Textures.h"

void FuzzTarget_SetUp() {}

namespace {
uint32_t* g_kept = nullptr;
size_t g_keptCapacity = 0;
}  // namespace

void FuzzTarget_Seeds(FuzzSeeds& seeds) {
    std::vector<uint32_t> pixels(24 * 10);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = i % 7 == 0 ? 0xFF00FF00u : uint32_t(i / 3) * 0x01020304u | (i % 5 == 0 ? 0 : 0xFF000000u);
    seeds.Add("plain.qoi", DataFile_EncodeQoi(pixels.data(), 24, 10, false));
    seeds.Add("bzip2.qoi", DataFile_EncodeQoi(pixels.data(), 24, 10, true));
    const std::vector<uint32_t> flat(300, 0xFF204060u);
    seeds.Add("runs.qoi", DataFile_EncodeQoi(flat.data(), 300, 1, false));
}

void FuzzTarget_Run(const uint8_t* data, size_t size) {
    int32_t width = 0, height = 0;
    QoiImage_IsQoi(data, size);
    if (QoiImage_GetSize(data, size, &width, &height) && Fuzz_SkipsImage(width, height)) return;
    if (uint32_t* pixels = QoiImage_Decode(data, size, &width, &height)) {
        volatile uint32_t last = pixels[size_t(width) * size_t(height) - 1];
        (void)last;
        PixelData_Free(pixels);
    }
    QoiImage_DecodeInto(data, size, &g_kept, &g_keptCapacity, &width, &height);
}
