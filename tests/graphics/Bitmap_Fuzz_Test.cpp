// A bounded mutation fuzzer over bitmap blocks from outside: a fixed seed and a fixed number of
// mutants of small loader-made blocks, attached, copied and converted in every form. Nothing may
// read or write outside a block (the sanitizer build checks); a block is either refused or
// converted to the size its header gives.
#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "runner/graphics/images/Graphics_Bitmap32.h"
#include "runner/graphics/images/TBitmap.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "tests/support/Byte_Mutations.h"

namespace {

constexpr int BITMAP_MUTANTS = 3000;

std::vector<uint8_t> BitmapSeedBlock(int32_t w, int32_t h) {
    std::vector<uint32_t> pixels(size_t(w) * size_t(h));
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint32_t(i * 0x01030507u);
    std::unique_ptr<BitmapLoader> loader(BitmapLoader_CreateFromPixels(pixels.data(), w, h));
    std::unique_ptr<TBitmap> frame(loader->CreateFrame(0));
    return std::vector<uint8_t>(frame->Block(), frame->Block() + frame->BlockSize());
}

TEST(ImageFuzz, BitmapBlockMutantsConvertSafely) {
    const std::vector<std::vector<uint8_t>> seeds = {BitmapSeedBlock(5, 3), BitmapSeedBlock(1, 7), BitmapSeedBlock(0, 0)};
    std::mt19937 rng(39);
    for (int i = 0; i < BITMAP_MUTANTS; ++i) {
        const std::vector<uint8_t> mutant = MutateBytes(seeds[size_t(i) % seeds.size()], rng, 52);
        // Exactly the mutant's bytes, so the sanitizer sees any read past them.
        auto* block = static_cast<uint8_t*>(MemoryManager_Alloc(std::max<size_t>(mutant.size(), 1), __FILE__, __LINE__, false));
        std::copy(mutant.begin(), mutant.end(), block);
        TBitmap bitmap;
        if (!bitmap.Attach(block, uint32_t(mutant.size()))) {
            QN_FREE(block);
            continue;
        }
        for (int form = 0; form < 4; ++form) {
            const CBitmap32 converted(bitmap, form & 1, form & 2, form == 3);
            if (!converted.IsValid()) continue;
            ASSERT_EQ(converted.GetWidth(), bitmap.GetWidth()) << "mutant " << i;
            ASSERT_EQ(converted.GetHeight(), bitmap.GetHeight()) << "mutant " << i;
            std::unique_ptr<TBitmap> back(converted.ToTBitmap());
        }
        TBitmap copy;
        copy.CopyFrom(bitmap);
        const CBitmap32 fromCopy(copy, true, true, false);
        (void)fromCopy.GetOpaqueBounds();
    }
}

}  // namespace
