// Mask layout and lookup, masks and boxes built from frame pixels, and the box setters.
#include "tests/sprites/Sprite_TestSupport.h"

using namespace sprite_test;

namespace {

// Sprites are drawn as rows of text, one character per pixel: '.' is clear, '#' is solid and a
// digit stands for an alpha of 32 times its value. BitmapSprite turns the rows into frames with
// masks, the setters then rebuild boxes and masks from the pixels, and results are read through
// Sprite_GetMask and Sprite_MaskBitTest. A mask without bits counts as solid everywhere, which
// matters wherever masks are freed or not built.
class SpriteMasks : public SpriteFixture {};

TEST_F(SpriteMasks, BitsAreRowsOfWholeBytesMostSignificantFirst) {
    std::vector<std::string> rows(5, "..........");
    rows[3][9] = '#';
    CSprite s = BitmapSprite({rows});
    // Ten pixels round up to 2 bytes, and five rows of 2 bytes make 10.
    ASSERT_EQ(s.RowBytes(), 2);
    ASSERT_EQ(s.masks[0].bits.size(), 10u);
    // Row 3 starts at byte 6 and pixel 9 falls in the next one, so 3 * 2 + 9 / 8 = 7. Within it
    // the pixel is number 1 from the top: 0x80 >> 1 = 0x40.
    EXPECT_EQ(s.masks[0].bits[7], 0x40) << "pixel 9 of row 3 is bit 6 of byte 7";
    const SpriteMask mask = Sprite_GetMask(s, 0);
    EXPECT_TRUE(Sprite_MaskBitTest(mask, 9, 3));
    // Outside the mask nothing is read: the padding pixels and other rows are clear.
    for (auto [x, y] : {std::pair{10, 3}, {15, 3}, {-1, 3}, {9, 5}, {9, -1}, {1 << 30, 0}})
        EXPECT_FALSE(Sprite_MaskBitTest(mask, x, y)) << x << "," << y;
    EXPECT_TRUE(Sprite_MaskBitTest(SpriteMask{}, 1000, -1000)) << "no mask is solid everywhere";
}

TEST_F(SpriteMasks, FramesPickTheirMaskOrTheFirst) {
    std::vector<std::vector<std::string>> frames;
    for (int f = 0; f < 6; ++f) {
        std::string row(6, '.');
        // Frame f is solid only in column f, so the first solid column names the mask that was
        // picked.
        row[size_t(f)] = '#';
        frames.push_back({row});
    }
    CSprite s = BitmapSprite(frames);
    auto solidColumn = [&](int32_t frame) {
        const SpriteMask m = Sprite_GetMask(s, frame);
        for (int32_t x = 0; x < 6; ++x)
            if (Sprite_MaskBitTest(m, x, 0)) return x;
        return -1;
    };
    EXPECT_EQ(solidColumn(4), 4);
    // Frame numbers wrap around the six masks: 7 becomes 1 and -1 becomes 5.
    EXPECT_EQ(solidColumn(7), 1);
    EXPECT_EQ(solidColumn(-1), 5);
    s.perFrameMasks = false;
    EXPECT_EQ(solidColumn(5), 0) << "without per-frame masks every frame tests mask 0";
    Sprite_FreeMasks(s);
    // The lookup still works after freeing but gives null bits, which the bit test treats as solid
    // everywhere.
    EXPECT_EQ(Sprite_GetMask(s, 0).bits, nullptr);
}

TEST_F(SpriteMasks, ToleranceWidensTheAutomaticBoxButNotTheMask) {
    // Alpha 4 x 32 = 128 at (1, 1), 129 at (3, 2) by hand.
    CSprite s = BitmapSprite({{".....", ".4...", ".....", "....."}});
    // Pixels are stored row by row, so (3, 2) in a 5 wide frame is 2 * 5 + 3 = 13. Alpha sits in
    // the top byte.
    s.frameBitmaps[0].pixels[2 * 5 + 3] = 129u << 24;
    const float none[4] = {};
    struct Case { int32_t tolerance; float left, top; };
    // A pixel counts for the box only when its alpha is above the tolerance: at 128 the alpha of
    // 128 drops out and the box starts at (3, 2), while at 127 both pixels count. A tolerance of
    // 256 gives the same box as 0.
    for (const Case& c : {Case{128, 3, 2}, Case{127, 1, 1}, Case{256, 1, 1}, Case{0, 1, 1}}) {
        SCOPED_TRACE(c.tolerance);
        Sprite_SetCollisionMask(s, true, BBOX_AUTOMATIC, none, MASK_PRECISE, c.tolerance);
        EXPECT_EQ(s.bboxLeft, c.left);
        EXPECT_EQ(s.bboxTop, c.top);
        EXPECT_EQ(s.bboxRight, 3.0f);
        const SpriteMask m = Sprite_GetMask(s, 0);
        // The mask ignores the tolerance: (1, 1) stays solid even at 128, where the box leaves it
        // out.
        EXPECT_TRUE(Sprite_MaskBitTest(m, 1, 1));
        EXPECT_TRUE(Sprite_MaskBitTest(m, 3, 2));
    }
}

TEST_F(SpriteMasks, EmptyFramesGiveDifferentBoxesFromTheTwoBuilders) {
    CSprite s = BitmapSprite({{"....", "...."}});
    s.bboxMode = BBOX_AUTOMATIC;
    const float none[4] = {};
    Sprite_SetCollisionMask(s, true, BBOX_AUTOMATIC, none, MASK_PRECISE, 0);
    EXPECT_EQ(std::vector<float>({s.bboxLeft, s.bboxTop, s.bboxRight, s.bboxBottom}), std::vector<float>({0, 0, 0, 0}));
    Sprite_UpdateBoundsAndRadius(s);
    // With no solid pixel this builder leaves left and top at the last column and row, 3 and 1,
    // and right and bottom at 0. The box is inverted, so code using it cannot count on left being
    // at most right.
    EXPECT_EQ(std::vector<float>({s.bboxLeft, s.bboxTop, s.bboxRight, s.bboxBottom}), std::vector<float>({3, 1, 0, 0}));
}

TEST_F(SpriteMasks, ManualBoxesAreClampedOnlyWhenMasksAreMade) {
    CSprite s = BitmapSprite({std::vector<std::string>(32, std::string(64, '#'))});
    const float box[4] = {-5, 2, 500, 7};
    Sprite_SetCollisionMask(s, true, BBOX_MANUAL, box, MASK_RECTANGLE, 0);
    // The frame is 64 x 32, so -5 is raised to 0 and 500 lowered to 63; 2 and 7 are already
    // inside.
    EXPECT_EQ(std::vector<float>({s.bboxLeft, s.bboxTop, s.bboxRight, s.bboxBottom}), std::vector<float>({0, 2, 63, 7}));
    EXPECT_FALSE(s.masksBuilt) << "a rectangle builds no bits";
    Sprite_SetBBox(s, -1, -2, 900, 901);
    EXPECT_EQ(s.bboxLeft, -1.0f) << "sprite_set_bbox stores what it is given";
    Sprite_SetBBoxMode(s, BBOX_AUTOMATIC);
    // Switching to automatic measures the box again at once. All pixels are solid, so it reaches
    // the last column.
    EXPECT_EQ(s.bboxRight, 63.0f);
    Sprite_SetBBox(s, 1, 1, 2, 2);
    EXPECT_EQ(s.bboxRight, 63.0f) << "outside the manual mode the box stays";
    // An unknown mode is ignored and the current one stays.
    Sprite_SetBBoxMode(s, 9);
    EXPECT_EQ(s.bboxMode, BBOX_AUTOMATIC);
}

TEST_F(SpriteMasks, ShapesAreInscribedInTheBox) {
    CSprite s = BitmapSprite({std::vector<std::string>(10, std::string(10, '.'))});
    const float box[4] = {0, 0, 9, 9};
    // The pixels are all clear, so the solid bits come from the shape alone.
    Sprite_SetCollisionMask(s, true, BBOX_MANUAL, box, MASK_ELLIPSE, 0);
    SpriteMask m = Sprite_GetMask(s, 0);
    // The box centre is 4.5 and the half size 5, so (0, 4) is 0.9 and 0.1 away, squared and added.
    // The corner (0, 0) gives 0.81 + 0.81 = 1.62 and stays clear.
    EXPECT_TRUE(Sprite_MaskBitTest(m, 0, 4)) << "0.81 + 0.01 < 1";
    EXPECT_FALSE(Sprite_MaskBitTest(m, 0, 0));
    EXPECT_TRUE(Sprite_MaskBitTest(m, 9, 5));
    Sprite_SetCollisionMask(s, true, BBOX_MANUAL, box, MASK_DIAMOND, 0);
    // The mask is fetched again because the setter has rebuilt the bits since the last lookup.
    m = Sprite_GetMask(s, 0);
    // The diamond adds the distances without squaring them: 0.1 + 0.7 = 0.8 is inside, while (1,
    // 1) gives 0.7 + 0.7 = 1.4.
    EXPECT_TRUE(Sprite_MaskBitTest(m, 4, 1));
    EXPECT_FALSE(Sprite_MaskBitTest(m, 4, 0)) << "0.1 + 0.9 is not below 1";
    EXPECT_FALSE(Sprite_MaskBitTest(m, 1, 1));
    EXPECT_TRUE(Sprite_MaskBitTest(m, 4, 4));
}

TEST_F(SpriteMasks, SharedMasksMergeEachFrameWithTheFirst) {
    CSprite s = BitmapSprite({{"#.."}, {"..#"}});
    const float none[4] = {};
    Sprite_SetCollisionMask(s, false, BBOX_FULL_IMAGE, none, MASK_PRECISE, 0);
    // Merging goes one way: frame 1 gains the pixel of frame 0, but frame 0 keeps only its own.
    EXPECT_FALSE(Sprite_MaskBitTest(Sprite_GetMask(s, 0), 2, 0));
    EXPECT_TRUE(Sprite_MaskBitTest(Sprite_GetMask(s, 1), 0, 0));
    EXPECT_TRUE(Sprite_MaskBitTest(Sprite_GetMask(s, 1), 2, 0));
    // Frames held on data-file pages have no pixels to scan: only built masks are dropped.
    CSprite fromFile;
    // Two null entries are enough to make this a data-file sprite. The setter never looks at
    // pixels here, and the box of 5 stays although the full image was asked for.
    fromFile.frameItems.assign(2, nullptr);
    fromFile.frameCount = 2;
    fromFile.bboxRight = 5;
    Sprite_SetCollisionMask(fromFile, true, BBOX_FULL_IMAGE, none, MASK_PRECISE, 0);
    EXPECT_EQ(fromFile.bboxRight, 5.0f);
    EXPECT_FALSE(fromFile.masksBuilt);
}

}  // namespace
