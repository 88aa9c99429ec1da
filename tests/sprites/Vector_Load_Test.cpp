// Vector sprite bodies read into sprites: malformed bodies refused with their reason (a table of
// corruptions, and every truncation of good bodies, read from blocks of exactly their size so a
// read past the end is caught); the size, box, precision and masks of a ".zks" file; gradient
// ramps and embedded bitmaps; the SPRT entry and sprite_add of a ".zks" file.
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>

#include "runner/graphics/images/Image_Decode.h"
#include "runner/graphics/textures/Device_Texture.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/library/files/File_Area.h"
#include "runner/sprites/Sprite_Frames.h"
#include "runner/sprites/Sprite_Load.h"
#include "runner/sprites/Vector_Sprite.h"
#include "tests/runtime/Allocation_TestSupport.h"
#include "tests/runtime/TempFolder.h"
#include "tests/sprites/Sprite_TestSupport.h"
#include "tests/sprites/Vector_TestData.h"
#include "tools/datafile/DataFile_ImageFiles.h"

using namespace vector_test;

namespace {

// Checks the loader by describing a body as a DataFileVectorBody, turning it into bytes with
// DataFile_VectorBody and reading those bytes back, either directly through Vector_Load or from a
// file through the SPRT chunk and Sprite_AddFromFile. Refusals are provoked by spoiling the
// description before it is written or the bytes afterwards. A sprite loaded directly is a local
// outside the sprite table, so cases that give one textures free them by hand. The decode limit
// and the bundle folder outlive a case, so each is set back before an assertion that could leave
// early. Teardown frees sprites, then textures, and runs the base last because that ends the error
// watch, so errors shown while freeing still count.
class VectorLoad : public sprite_test::SpriteFixture {
protected:
    void TearDown() override {
        Sprite_FreeAll();
        Texture_FreeAll();
        SpriteFixture::TearDown();
    }
};

// Reads the bytes from a block of exactly their size.
bool LoadExact(CSprite& s, const std::vector<uint8_t>& bytes, std::string* why) {
    // A vector may own spare capacity behind its last byte, where a read past the end would go
    // unnoticed; a heap block of the exact size lets a memory checker catch it.
    std::unique_ptr<uint8_t[]> block(new uint8_t[bytes.size()]);
    // The data pointer of an empty vector may be null, which memcpy must not be given even for
    // zero bytes. The truncation case comes here with length 0.
    if (!bytes.empty()) std::memcpy(block.get(), bytes.data(), bytes.size());
    return Vector_Load(s, block.get(), bytes.size(), 0, 0, why);
}

// Overwrites four bytes with the value, lowest byte first: 0x7FFFFFFF becomes FF FF FF 7F. The
// index is not checked, so at + 4 must not exceed the size.
void PatchWord(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

TEST_F(VectorLoad, MalformedBodiesAreRefusedWithTheirReason) {
    // A row sets either corrupt, which edits the description before it is written, or patch, which
    // edits the finished bytes. The description holds lists and no counts, so a count that
    // disagrees with its list has to be patched in. The text in why need only be a piece of the
    // reason given.
    struct Case {
        const char* name;
        std::function<void(DataFileVectorBody&)> corrupt;
        std::function<void(std::vector<uint8_t>&)> patch;
        const char* why;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The reference return type is spelled out because a plain lambda would return a copy of the
    // mesh, and the corruption would never reach the body.
    auto firstMesh = [](DataFileVectorBody& b) -> DataFileVectorMesh& { return b.entries[0].subshapes[0].meshes[0]; };
    // The patched offsets follow the written layout: the entry count is the word at byte 8, the
    // first entry starts at 12, and its subshape count lies 24 bytes further on, at 36. A change
    // to the layout before that point has to be followed here. Counts are signed, so 0xFFFFFFFF is
    // reported as -1.
    const std::vector<Case> cases = {
        {"an object names an entry past the list", [](auto& b) { b.frames[0].objects[0].entry = 99; }, nullptr,
         "entry index 99 names none of the 6 entries"},
        {"a mask ends below its own depth", [](auto& b) { b.frames[0].objects[2].clipDepth = 2; }, nullptr,
         "clip depth 2 is below its own depth 3"},
        {"a triangle index past the fill points", [&](auto& b) { firstMesh(b).fillTriangles[2] = 7; }, nullptr,
         "fill triangle index 7 is past its 4 points"},
        {"a fill style index past the styles", [&](auto& b) { firstMesh(b).fillStyle = 3; }, nullptr,
         "fill style index 3 names none of the 1 styles"},
        {"a line style without line colours", [&](auto& b) { firstMesh(b).lineStyle = 0; }, nullptr,
         "line style index 0 names none of the 0 styles"},
        {"fringe edges past the fringe offsets", [&](auto& b) { firstMesh(b).fillFringe.resize(2); }, nullptr,
         "fill fringe edge index 1 is past its 1 points"},
        {"masks without a size", [](auto& b) { b.masks = {{0x83}}; }, nullptr, "masks of 0x0 cannot be laid out"},
        {"more masks open than the stencil counts",
         [](auto& b) {
             b.frames[0].objects.clear();
             // Depths 1 to 256 all clip up to depth 1000, so no mask closes before the last one
             // opens, and the 256th is one more than the 255 allowed.
             for (int32_t d = 1; d <= 256; ++d) b.frames[0].objects.push_back(Object(0, d, 1000));
         },
         nullptr, "opens more than 255 masks at once"},
        {"bounds that are no number", [nan](auto& b) { b.right = nan; }, nullptr, "bounds are not numbers"},
        {"an entry count past the body", nullptr, [](auto& bytes) { PatchWord(bytes, 8, 0x7FFFFFFF); },
         "entry count 2147483647 runs past the end of the body"},
        {"a negative entry count", nullptr, [](auto& bytes) { PatchWord(bytes, 8, 0xFFFFFFFF); },
         "entry count -1 is negative"},
        {"a subshape count past the body", nullptr, [](auto& bytes) { PatchWord(bytes, 12 + 8 + 16, 0x10000000); },
         "subshape count 268435456 runs past the end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from a new good body, so its one corruption is the only reason for the
        // refusal.
        DataFileVectorBody body = DrawBody();
        if (c.corrupt) c.corrupt(body);
        std::vector<uint8_t> bytes = DataFile_VectorBody(body);
        if (c.patch) c.patch(bytes);
        CSprite s;
        // Three is neither the good body's two frames nor an empty sprite's zero, so both a
        // half-finished load and a reset would show.
        s.frameCount = 3;
        std::string why;
        EXPECT_FALSE(LoadExact(s, bytes, &why));
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        EXPECT_EQ(s.frameCount, 3) << "a refused body leaves the sprite as it was";
        EXPECT_EQ(s.vector, nullptr);
    }
}

TEST_F(VectorLoad, EveryTruncationOfAGoodBodyIsRefusedWithoutReadingPastIt) {
    for (const DataFileVectorBody& body : {DrawBody(), DrawBody(4), EveryPart()}) {
        const std::vector<uint8_t> bytes = DataFile_VectorBody(body);
        CSprite whole;
        std::string why;
        // The whole body has to load first; otherwise the refusals below could come from a fault
        // in the body and would prove nothing about the cuts.
        ASSERT_TRUE(LoadExact(whole, bytes, &why)) << why;
        Vector_FreeTextures(*whole.vector);
        // Lengths run from 0 to one byte short of the whole, so even the loss of the last byte
        // must be noticed.
        for (size_t length = 0; length < bytes.size(); ++length) {
            CSprite s;
            EXPECT_FALSE(LoadExact(s, std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(length)), &why))
                << "a body cut at byte " << length;
        }
    }
}

TEST_F(VectorLoad, AZksSpriteTakesItsSizeFromTheTimelineUnlessItHasMasks) {
    DataFileVectorBody body = DrawBody();
    // Moves the box's left and top below zero. The width must still be 42, the right bound alone,
    // and not the span of 44; only the bounding box takes in the -2.
    body.left = -2 * TWIPS, body.top = -1 * TWIPS;
    CSprite plain;
    std::vector<uint8_t> bytes = DataFile_VectorBody(body);
    ASSERT_TRUE(Vector_Load(plain, bytes.data(), bytes.size(), 3, 4, nullptr));
    EXPECT_EQ(plain.kind, SPRITE_KIND_VECTOR);
    EXPECT_FALSE(plain.precise) << "no masks: not precise";
    EXPECT_EQ(plain.width, 42);
    EXPECT_EQ(plain.height, 22);
    EXPECT_EQ(plain.frameCount, 2);
    EXPECT_FLOAT_EQ(plain.bboxLeft, -2);
    EXPECT_FLOAT_EQ(plain.bboxBottom, 22);
    EXPECT_EQ(plain.originX, 3);
    // The farthest corner from (3, 4) is (42, 22): sqrt(39² + 18²) = 42.95, truncated.
    EXPECT_EQ(plain.cullRadius, 42);

    // Run bytes 0x83 0x01: four solid pixels, then two clear; runs continue across rows.
    body.width = 3, body.height = 2;
    body.masks = {{0x83, 0x01}};
    bytes = DataFile_VectorBody(body);
    CSprite masked;
    ASSERT_TRUE(Vector_Load(masked, bytes.data(), bytes.size(), 0, 0, nullptr));
    EXPECT_TRUE(masked.precise);
    EXPECT_TRUE(masked.masksBuilt);
    // With masks present the size is the body's own 3 x 2, and the timeline's 42 x 22 no longer
    // counts.
    EXPECT_EQ(masked.width, 3);
    EXPECT_EQ(masked.height, 2);
    ASSERT_EQ(masked.masks.size(), 1u);
    // The six pixels 1111 00 split into rows of three, 111 and 100. Each row starts a new byte and
    // fills it from the top bit, giving 0xE0 and 0x80.
    EXPECT_EQ(masked.masks[0].bits, (std::vector<uint8_t>{0xE0, 0x80}));
}

TEST_F(VectorLoad, GradientRampsMixTheirStopsAndBitmapsBecomeTextures) {
    const std::vector<VectorGradientStop> ramp = {{0, {0, 0, 0, 255}}, {255, {255, 255, 255, 255}}};
    struct Case {
        std::vector<VectorGradientStop> stops;
        int32_t position;
        uint32_t colour;
    };
    // In the first row each stop weighs 128 of 256, and 255 x 128 / 256 = 127.5 is cut to 127
    // before the halves are added. That is why two opaque stops mix to alpha 254 (0xFE) and not
    // 255.
    const Case cases[] = {
        {ramp, 128, 0xFE7F7F7Fu},  // weight 128: 127 each, the alpha's two halves 127 + 127
        {ramp, 300, 0xFFFFFFFFu},  // past 255 counts as 255
        {ramp, -5, 0xFF000000u},
        {{{100, {9, 9, 9, 9}}}, 50, 0x09090909u},  // before the first stop: its colour
        {{}, 40, 0u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VectorGradient_ColourAt(c.stops, c.position), c.colour) << "position " << c.position;

    const DataFileVectorBody body = EveryPart();
    const std::vector<uint8_t> bytes = DataFile_VectorBody(body);
    CSprite s;
    ASSERT_TRUE(Vector_Load(s, bytes.data(), bytes.size(), 0, 0, nullptr));
    const VectorSpriteData& data = *s.vector;
    const VectorFillStyle& gradient = data.entries[2].subshapes[0].fills[0];
    ASSERT_GE(gradient.ramp, 0);
    const DeviceTexture* rampTexture = Texture_GetRecord(gradient.ramp)->texture;
    ASSERT_NE(rampTexture, nullptr);
    // The ramp has a texel for each position, so texel 128 equals the colour worked out for
    // position 128 above.
    EXPECT_EQ(rampTexture->pixels[128], 0xFE7F7F7Fu);
    EXPECT_EQ(data.entries[2].subshapes[0].fills[1].bitmapEntry, 0) << "the earlier entry with the bitmap's id";
    // Palette entries (q0, q1, q2, q3) are pixels (q2, q1, q0, q3); rows padded to four bytes.
    ASSERT_GE(data.entries[0].texture, 0);
    const DeviceTexture* palette = Texture_GetRecord(data.entries[0].texture)->texture;
    EXPECT_EQ(palette->pixels[0], 0xFF0000FFu);
    EXPECT_EQ(palette->pixels[1], 0xFF00FF00u);
    // The first pixel of the second row, found with the texture's width since that is the row step
    // of its pixels. Padding bytes taken for pixels would spoil it.
    EXPECT_EQ(palette->pixels[size_t(palette->width)], 0xFF00FF00u);
    const DeviceTexture* direct = Texture_GetRecord(data.entries[1].texture)->texture;
    // Alpha 4, blue 1, green 2 and red 3 all differ, so any two channels exchanged would show.
    EXPECT_EQ(direct->pixels[0], 0x04010203u);
    // The reference to the fill is read once more after this call, so freeing the textures must
    // leave the vector data in place and only reset the handle to -1.
    Sprite_FreeTextures(s);
    EXPECT_EQ(gradient.ramp, -1);
}

TEST_F(VectorLoad, TheSprtEntryAndSpriteAddOfAZksFileLoadVectorSprites) {
    TempFolder folder;
    const std::vector<uint8_t> bytes = DataFile_VectorBody(DrawBody());
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before anything reads it. Binary mode keeps line-end bytes unchanged.
    std::ofstream(folder.Path() + "/shape.zks", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // The same bytes under an upper-case extension, which must be recognised as well.
    std::ofstream(folder.Path() + "/upper.ZKS", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::vector<uint8_t> broken = bytes;
    PatchWord(broken, 8, 0x7FFFFFFF);
    std::ofstream(folder.Path() + "/broken.zks", std::ios::binary)
        .write(reinterpret_cast<const char*>(broken.data()), std::streamsize(broken.size()));

    // The writer's manifest line stores the file as the entry's body.
    DataFileDesc desc;
    std::string error;
    ASSERT_TRUE(DataFile_ParseManifest("vectorsprite sprShape 42 22 shape.zks origin=2,3\n"
                                       "vectorsprite sprBroken 8 8 broken.zks\n",
                                       &desc, &error, {folder.Path()}))
        << error;
    std::vector<uint8_t> image;
    VectorConsoles consoles;
    // The load succeeds although the second body is refused: one bad sprite does not fail the
    // chunk.
    ASSERT_TRUE(sprite_test::LoadSprites(desc, &image));
    const CSprite* shape = Sprite_Get(0);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->kind, SPRITE_KIND_VECTOR);
    EXPECT_EQ(shape->frameCount, 2);
    EXPECT_TRUE(shape->entryDefined);
    EXPECT_EQ(shape->originX, 2) << "an entry-defined sprite that is not precise keeps its entry's origin";
    const CSprite* refused = Sprite_Get(1);
    ASSERT_NE(refused, nullptr) << "a refused body keeps its slot";
    EXPECT_EQ(refused->frameCount, 0);
    EXPECT_NE(consoles.Text().find("Vector sprite sprBroken refused: entry count"), std::string::npos)
        << consoles.Text();

    const std::string bundle = FileArea_BundlePrefix();
    FileArea_SetBundleFolder(folder.Path().c_str());
    const int32_t added = Sprite_AddFromFile("upper.ZKS", SpriteLoadOptions{.originX = 5});
    EXPECT_EQ(Sprite_AddFromFile("broken.zks", SpriteLoadOptions{}), -1);
    // Set back before the assertion below, which would leave the case on failure with the
    // temporary folder still in use.
    FileArea_SetBundleFolder(bundle.c_str());
    ASSERT_GE(added, 0);
    EXPECT_EQ(Sprite_Get(added)->kind, SPRITE_KIND_VECTOR);
    EXPECT_EQ(Sprite_Get(added)->originX, 5);
    EXPECT_EQ(Sprite_Get(added)->width, 42);
}

// A file's bitmaps are one load: 16 GIFs of a 1024 x 1024 screen, each a few bytes and each within
// the limit alone, used to cost 16 bitmaps and their pages together (128 MiB here). Under a limit of
// 32 MiB the first two load (12 MiB each: the bitmap, its page and the device's copy) and the rest
// are left without a texture, with the line; the load stays within the limit.
TEST_F(VectorLoad, AFilesBitmapsTogetherAreHeldToTheDecodeLimit) {
    constexpr int32_t SIDE = 1024;
    DataFileVectorBody body = DrawBody(7);
    const size_t first = body.entries.size();
    // The one frame covers a single pixel, so the file stays tiny while the decoded picture has
    // the full 1024 x 1024 screen.
    const std::vector<uint8_t> gif = DataFile_MakeGIF(SIDE, SIDE, {0, 0xFFFFFF}, {{0, 0, 1, 1, {1}}});
    for (int32_t i = 0; i < 16; ++i) {
        DataFileVectorEntry bitmap;
        bitmap.kind = 2, bitmap.id = 100 + i, bitmap.imageType = 3, bitmap.width = SIDE, bitmap.height = SIDE;
        bitmap.image = gif;
        body.entries.push_back(bitmap);
    }
    TempFolder folder;
    const std::vector<uint8_t> bytes = DataFile_VectorBody(body);
    std::ofstream(folder.Path() + "/bitmaps.zks", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const std::string bundle = FileArea_BundlePrefix();
    FileArea_SetBundleFolder(folder.Path().c_str());
    // A bitmap takes 1024 x 1024 x 4 bytes = 4 MiB, held three times over, so 12 MiB. Two use 24
    // of the 32 MiB, and the third needs 12 where 8 are left, the figures in the expected line.
    Image_SetDecodeLimit(32u << 20);
    VectorConsoles consoles;
    // Made directly before the load and stopped directly after it, so that the file's bytes built
    // above stay out of the peak.
    AllocationPeak counted;
    const int32_t added = Sprite_AddFromFile("bitmaps.zks", SpriteLoadOptions{});
    counted.Stop();
    Image_SetDecodeLimit(uint64_t(IMAGE_DEFAULT_DECODE_MIB) << 20);
    FileArea_SetBundleFolder(bundle.c_str());
    ASSERT_GE(added, 0);
    const std::vector<VectorEntry>& entries = Sprite_Get(added)->vector->entries;
    for (size_t i = first; i < entries.size(); ++i)
        EXPECT_EQ(entries[i].texture >= 0, i < first + 2) << "bitmap " << i - first;
    EXPECT_LE(counted.Peak(), int64_t(32) << 20);
    EXPECT_NE(consoles.Text().find("Image of 1024x1024 would take 12 MiB to load, more than the 8 MiB left of the 32 "
                                   "MiB allowed for one load (-imagemaxmib)\n"),
              std::string::npos)
        << consoles.Text();
}

// A gradient's ramp is a texture made from a few bytes of the file (a radial one 64 x 64): a body of
// 100 of them is held to the limit too. Under 1 MiB, 21 ramps of 48 KiB each (the ramp, its page
// and the device's copy) are made and the rest fill nothing.
TEST_F(VectorLoad, ABodysGradientRampsAreHeldToTheDecodeLimit) {
    DataFileVectorFill radial;
    radial.kind = 2, radial.gradientType = 1;
    radial.stops = {{0, {0, 0, 0, 255}}, {255, {255, 255, 255, 255}}};
    DataFileVectorBody body = DrawBody(7);
    body.entries.clear();
    for (int32_t i = 0; i < 100; ++i) body.entries.push_back(Shape(i + 1, Rect(0, 0, 20, 10), radial));
    // The frames still name the entries that were cleared. Pointing every object at the first
    // shape, with no mask, keeps them valid and leaves the ramps as the only thing tested.
    for (auto& frame : body.frames)
        for (auto& object : frame.objects) object.entry = 0, object.clipDepth = 0;
    const std::vector<uint8_t> bytes = DataFile_VectorBody(body);
    Image_SetDecodeLimit(1u << 20);
    VectorConsoles consoles;
    CSprite s;
    const bool loaded = Vector_Load(s, bytes.data(), bytes.size(), 0, 0, nullptr);
    Image_SetDecodeLimit(uint64_t(IMAGE_DEFAULT_DECODE_MIB) << 20);
    ASSERT_TRUE(loaded);
    int32_t ramps = 0;
    for (const VectorEntry& e : s.vector->entries) ramps += e.subshapes[0].fills[0].ramp >= 0;
    // A ramp takes 64 x 64 x 4 bytes = 16 KiB, three times over 48 KiB. 21 of them use 1008 of
    // 1024 KiB; the 16 KiB left print as 0 MiB, while the 48 KiB needed are rounded up to 1 MiB.
    EXPECT_EQ(ramps, 21);
    EXPECT_NE(consoles.Text().find("Image of 64x64 would take 1 MiB to load, more than the 0 MiB left"), std::string::npos)
        << consoles.Text();
    Sprite_FreeTextures(s);
}

}  // namespace
