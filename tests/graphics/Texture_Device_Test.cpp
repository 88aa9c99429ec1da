// Device textures from stored page images: the forms, the CPU mip chain, oversized and corrupt
// pages, pixel copies with their repeated edge, stage binding against the current target, and the
// built-in image table.
#include <limits>

#include "runner/graphics/images/Builtin_Images.h"
#include "runner/graphics/images/Image_Qoi.h"
#include "tests/graphics/Texture_TestSupport.h"

using graphics_test::Pattern;
using graphics_test::TextureFixture;

namespace {

class DeviceTextures : public TextureFixture {
protected:
    void SetUp() override {
        TextureFixture::SetUp();
        StartRecording();
    }
    // Uploads of levels above 0 for a texture, in order.
    std::vector<gpu::RecordedUpload> MipUploads(const DeviceTexture* t) {
        std::vector<gpu::RecordedUpload> out;
        for (const gpu::RecordedUpload& u : Recorder()->uploads) if (u.texture == t->texture && u.level > 0) out.push_back(u);
        return out;
    }
};

uint32_t Avg2(uint32_t a, uint32_t b) {
    uint32_t out = 0;
    for (int k = 0; k < 32; k += 8) out |= ((((a >> k) & 255) + ((b >> k) & 255)) >> 1) << k;
    return out;
}

TEST_F(DeviceTextures, A300By1PageGetsANineLevelChainOfPairAverages) {
    const std::vector<uint32_t> source = Pattern(300, 1);
    const std::vector<uint8_t> raw = DataFile_EncodeRaw(source.data(), 300, 1);
    DeviceTexture* t = TextureData_Decode(raw.data(), raw.size(), nullptr, true);
    ASSERT_NE(t, nullptr);
    t->flags |= DTEX_WANTS_MIPS;
    ASSERT_TRUE(DeviceTexture_Prepare(t, true, MIPMODE_ASKED, nullptr, 0, 0));
    EXPECT_EQ(Recorder()->Levels(t->texture), 9);
    const std::vector<gpu::RecordedUpload> levels = MipUploads(t);
    ASSERT_EQ(levels.size(), 8u);
    const int32_t widths[] = {150, 75, 37, 18, 9, 4, 2, 1};
    for (size_t i = 0; i < levels.size(); ++i) {
        EXPECT_EQ(levels[i].level, int32_t(i + 1));
        EXPECT_EQ(levels[i].w, widths[i]);
        EXPECT_EQ(levels[i].h, 1);
    }
    for (int32_t x = 0; x < 150; ++x) ASSERT_EQ(levels[0].pixels[size_t(x)], Avg2(source[2 * x], source[2 * x + 1])) << x;
    EXPECT_EQ(levels[2].pixels[36], Avg2(levels[1].pixels[72], levels[1].pixels[73]));
    // The mode without mips remakes it with one level; asking for two wanted levels gives three.
    ASSERT_TRUE(DeviceTexture_Prepare(t, true, MIPMODE_OFF, nullptr, 0, 0));
    EXPECT_EQ(Recorder()->Levels(t->texture), 1);
    t->mipLevelsWanted = 2;
    ASSERT_TRUE(DeviceTexture_Prepare(t, true, MIPMODE_ON, nullptr, 0, 0));
    EXPECT_EQ(Recorder()->Levels(t->texture), 3);
    DeviceTexture_Free(t);
}

// A data file's page may want any mip count: one at the int limit asks for no more than the chain.
TEST_F(DeviceTextures, AWantedMipCountAtTheIntLimitGivesTheWholeChain) {
    const std::vector<uint32_t> source = Pattern(300, 1);
    const std::vector<uint8_t> raw = DataFile_EncodeRaw(source.data(), 300, 1);
    DeviceTexture* t = TextureData_Decode(raw.data(), raw.size(), nullptr, true);
    ASSERT_NE(t, nullptr);
    t->flags |= DTEX_WANTS_MIPS;
    t->mipLevelsWanted = std::numeric_limits<int32_t>::max();
    ASSERT_TRUE(DeviceTexture_Prepare(t, true, MIPMODE_ASKED, nullptr, 0, 0));
    EXPECT_EQ(Recorder()->Levels(t->texture), 9);
    DeviceTexture_Free(t);
}

TEST_F(DeviceTextures, BlockAveragesRoundDownPerChannel) {
    const uint32_t block[4] = {0x00000000u, 0x000000FFu, 0x0000FF00u, 0xFFFF0000u};
    uint32_t out = 0;
    MipChain_NextLevel(block, 2, 2, &out);
    EXPECT_EQ(out, 0x3F3F3F3Fu);
    // A column one pixel wide averages pairs down the column; 3 high gives 1.
    const uint32_t column[3] = {0x02u, 0x05u, 0xFFu};
    MipChain_NextLevel(column, 1, 3, &out);
    EXPECT_EQ(out, 0x03u);
    EXPECT_EQ(MipChain_LevelCount(1, 1), 1);
    EXPECT_EQ(MipChain_LevelCount(300, 1), 9);
    EXPECT_EQ(MipChain_LevelCount(64, 256), 9);
}

TEST_F(DeviceTextures, EveryStoredFormUploadsItsPixels) {
    const std::vector<uint32_t> source = Pattern(5, 3);
    struct Form {
        const char* name;
        std::vector<uint8_t> image;
    };
    const Form forms[] = {{"RAW", DataFile_EncodeRaw(source.data(), 5, 3)},
                          {"PNG", DataFile_EncodePng(source.data(), 5, 3)},
                          {"QOI", DataFile_EncodeQoi(source.data(), 5, 3, false)},
                          {"QOI compressed", DataFile_EncodeQoi(source.data(), 5, 3, true)}};
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        TextureInfo info;
        DeviceTexture* t = TextureData_Decode(f.image.data(), f.image.size(), &info, true);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(info.width, 5);
        EXPECT_EQ(info.height, 3);
        EXPECT_EQ(info.kind, TEXKIND_RGBA8);
        EXPECT_TRUE(t->pixels.empty());  // the image stays encoded until used
        EXPECT_EQ(GpuPixels(t), source);
        // A lost device forgets the GPU part; the next use decodes the image again.
        Texture_FlushAll();
        EXPECT_EQ(t->texture, 0u);
        EXPECT_EQ(GpuPixels(t), source);
        DeviceTexture_Free(t);
    }
    EXPECT_EQ(TextureData_Decode(reinterpret_cast<const uint8_t*>("JUNKJUNK"), 8, nullptr, true), nullptr);
}

TEST_F(DeviceTextures, SixteenBitRawPagesExpandToOpaqueColour) {
    // B5G6R5, blue in the low bits: pure red, pure green, pure blue, white.
    const uint16_t words[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    std::vector<uint8_t> raw = {'R', 'A', 'W', ' ', 4, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    for (uint16_t w : words) raw.push_back(uint8_t(w)), raw.push_back(uint8_t(w >> 8));
    TextureInfo info;
    DeviceTexture* t = TextureData_Decode(raw.data(), raw.size(), &info, true);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(info.kind, TEXKIND_B5G6R5);
    EXPECT_EQ(info.bitsPerPixel, 16);
    EXPECT_EQ(GpuPixels(t), (std::vector<uint32_t>{0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu}));
    DeviceTexture_Free(t);
}

TEST_F(DeviceTextures, OversizedPageShowsTheMessageOnceAndBindsAsWhite) {
    static std::string shown;
    shown.clear();
    Display_SetMessageBoxHook([](const char* text) { shown += text; });
    const std::vector<uint32_t> row(20000, 0xFF0000FFu);
    const std::vector<uint8_t> png = DataFile_EncodePng(row.data(), 20000, 1);
    DeviceTexture* t = TextureData_Decode(png.data(), png.size(), nullptr, true);
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(DeviceTexture_Prepare(t));
    EXPECT_EQ(shown,
              "Attempting to create a texture of size 20000 x 1 in SetupD3DTexture, this is bigger than the maximum "
              "allowable dimension (16384)\n");
    EXPECT_EQ(t->texture, 0u);
    DeviceTexture_BindStage(1, t);
    VertexBuilder_Flush();
    TexturedRect(t, 0, 0, 4, 4, 0xFFFFFFFFu);
    VertexBuilder_Flush();
    ASSERT_FALSE(Recorder()->draws.empty());
    EXPECT_EQ(Recorder()->draws.back().textures[0], Display_WhiteTexture()->texture);
    DeviceTexture_Free(t);
}

TEST_F(DeviceTextures, CorruptStoredImagesGetNoGpuPartAndNeverReadOutside) {
    const std::vector<uint32_t> source = Pattern(8, 8);
    std::vector<uint8_t> truncatedPng = DataFile_EncodePng(source.data(), 8, 8);
    truncatedPng.resize(truncatedPng.size() - 30);
    std::vector<uint8_t> shortRaw = DataFile_EncodeRaw(source.data(), 8, 8);
    shortRaw.resize(100);
    for (const std::vector<uint8_t>* image : {&truncatedPng, &shortRaw}) {
        DeviceTexture* t = TextureData_Decode(image->data(), image->size(), nullptr, true);
        ASSERT_NE(t, nullptr);
        EXPECT_FALSE(DeviceTexture_Prepare(t));
        DeviceTexture_Free(t);
    }
    // A QOI stream that stops early gives its pixels and zeros for the rest.
    std::vector<uint8_t> qoi = DataFile_EncodeQoi(source.data(), 8, 8, false);
    qoi.resize(12 + 4);
    DeviceTexture* t = TextureData_Decode(qoi.data(), qoi.size(), nullptr, true);
    const std::vector<uint32_t> pixels = GpuPixels(t);
    ASSERT_EQ(pixels.size(), 64u);
    EXPECT_EQ(pixels.back(), 0u);
    DeviceTexture_Free(t);
    EXPECT_NE(Console().find("ReadPNG :: a PNG error occured\n"), std::string::npos);
    EXPECT_NE(Console().find("an error occured\n"), std::string::npos);
}

TEST_F(DeviceTextures, SetPixelsRepeatsTheLastColumnAndRowOnce) {
    DeviceTexture* t = DeviceTexture_Create(4, 4, 0, 0, TEXKIND_RGBA8);
    const uint32_t source[4] = {1, 2, 3, 4};  // 2 x 2
    DeviceTexture_SetPixels(t, 2, 2, source);
    EXPECT_EQ(t->pixels, (std::vector<uint32_t>{1, 2, 2, 0, 3, 4, 4, 0, 3, 4, 4, 0, 0, 0, 0, 0}));
    // With a GPU part the copy goes up whole; a region update sends the clipped block.
    EXPECT_EQ(GpuPixels(t), t->pixels);
    t->pixels[15] = 9;
    EXPECT_TRUE(DeviceTexture_UpdateRegion(t, 2, 2, 10, 10));
    EXPECT_EQ(GpuPixels(t)[15], 9u);
    DeviceTexture_Free(t);
    // Zero sizes give an empty record of the kind; a render target keeps its size and no pixels.
    DeviceTexture* empty = DeviceTexture_Create(0, 5, 0, 0, TEXKIND_RGBA8);
    EXPECT_EQ(empty->width, 0);
    EXPECT_FALSE(DeviceTexture_UpdateRegion(empty, 0, 0, 1, 1));
    DeviceTexture* target = DeviceTexture_Create(20000, 8, 0, DTEX_CREATE_TARGET | DTEX_CREATE_DEPTH, TEXKIND_RGBA8);
    EXPECT_EQ(target->width, 20000);
    EXPECT_TRUE(target->pixels.empty());
    EXPECT_TRUE(target->flags & DTEX_DEPTH);
    DeviceTexture* clamped = DeviceTexture_Create(20000, 8, 0, 0, TEXKIND_RGBA8);
    EXPECT_EQ(clamped->width, 16384);
    for (DeviceTexture* d : {empty, target, clamped}) DeviceTexture_Free(d);
}

TEST_F(DeviceTextures, TheCurrentTargetIsNeverBoundForSampling) {
    DeviceTexture* target = DeviceTexture_CreateRenderTarget(8, 8, false);
    RenderTarget_Set(target);
    DeviceTexture_BindStage(2, target);
    EXPECT_NE(Console().find("Trying to set texture that is also bound as surface - bailing...\n"), std::string::npos);
    RenderTarget_Set(Display_FrameTarget());
    const size_t before = Console().size();
    DeviceTexture_BindStage(2, target);
    EXPECT_EQ(Console().size(), before);
    DeviceTexture_BindStage(2, nullptr);
    DeviceTexture_Free(target);
}

TEST_F(DeviceTextures, BuiltinImagesMakeTexturesAndStayOwnedByTheTable) {
    struct Case {
        int32_t index, w, h;
    };
    for (const Case& c : {Case{1, 64, 64}, Case{14, 64, 64}, Case{15, 256, 128}, Case{16, 64, 64}, Case{17, 1920, 1080}}) {
        SCOPED_TRACE(c.index);
        DeviceTexture* t = BuiltinTexture_Create(c.index);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->width, c.w);
        EXPECT_EQ(t->height, c.h);
        EXPECT_TRUE(BuiltinImages_Contains(t->image));
        EXPECT_TRUE(DeviceTexture_Prepare(t));
        DeviceTexture_Free(t);
    }
    EXPECT_EQ(BuiltinTexture_Create(18), nullptr);
    EXPECT_EQ(BuiltinTexture_Create(-1), nullptr);
    // Freeing a texture made from an entry leaves the entry's bytes as they were.
    size_t size = 0;
    const uint8_t* entry = BuiltinImages_Get(3, &size);
    const std::vector<uint8_t> before(entry, entry + size);
    DeviceTexture_Free(BuiltinTexture_Create(3));
    EXPECT_EQ(std::vector<uint8_t>(entry, entry + size), before);
    EXPECT_FALSE(BuiltinImages_Contains(before.data()));
    // The particle shapes hold their shape in alpha: the disk is solid in the middle, clear at the corner.
    DeviceTexture* disk = BuiltinTexture_Create(2);
    const std::vector<uint32_t> pixels = GpuPixels(disk);
    EXPECT_EQ(pixels[32 * 64 + 32], 0xFFFFFFFFu);
    EXPECT_EQ(pixels[0] >> 24, 0u);
    DeviceTexture_Free(disk);
}

}  // namespace
