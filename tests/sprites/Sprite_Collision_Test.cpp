// Per-pixel collision tests: sprite against sprite in both modes, point, rectangle, ellipse and
// line, and the whole-row comparison checked against the per-sample rule it stands for.
#include <random>

#include "runner/runtime/values/RValue_Compare.h"
#include "runner/sprites/Sprite_Collision.h"
#include "tests/sprites/Sprite_TestSupport.h"

using namespace sprite_test;

namespace {

class SpriteCollision : public SpriteFixture {
protected:
    void SetUp() override { Math_SetEpsilon(1e-05); }
};

// The placement of an unrotated sprite at (x, y) with its instance box as the collision code makes
// it: right and bottom on the far edge, or, for the old mode's integer boxes, on the last pixel.
SpritePlacement At(const CSprite& s, float x, float y, float xscale = 1, float yscale = 1, float angle = 0,
                   bool lastPixel = false) {
    SpritePlacement p;
    p.x = x, p.y = y, p.xscale = xscale, p.yscale = yscale, p.angle = angle;
    float l = (s.bboxLeft - float(s.originX)) * xscale + x, r = l + (s.bboxRight - s.bboxLeft + 1) * xscale;
    float t = (s.bboxTop - float(s.originY)) * yscale + y, b = t + (s.bboxBottom - s.bboxTop + 1) * yscale;
    const float last = lastPixel ? 1.0f : 0.0f;
    p.left = std::min(l, r), p.right = std::max(l, r) - last;
    p.top = std::min(t, b), p.bottom = std::max(t, b) - last;
    return p;
}
SpritePlacement AtOld(const CSprite& s, float x, float y, float xscale = 1, float yscale = 1, float angle = 0) {
    return At(s, x, y, xscale, yscale, angle, true);
}

const std::vector<std::string> LEFT_COLUMN = {"#.......", "#.......", "#.......", "#.......",
                                              "#.......", "#.......", "#.......", "#......."};
const std::vector<std::string> RIGHT_COLUMN = {".......#", ".......#", ".......#", ".......#",
                                               ".......#", ".......#", ".......#", ".......#"};

TEST_F(SpriteCollision, BoxesSharingOneColumnCollideOnlyWhereBothHaveBits) {
    const CSprite left = BitmapSprite({RIGHT_COLUMN}), right = BitmapSprite({LEFT_COLUMN});
    const CSprite rightEmptyEdge = BitmapSprite({RIGHT_COLUMN});
    // right's box starts at x 7: the column both boxes share.
    for (bool old : {false, true}) {
        SCOPED_TRACE(old ? "old mode" : "current mode");
        auto test = old ? Sprite_CollideSpriteOld : Sprite_CollideSprite;
        auto at = old ? AtOld : [](const CSprite& s, float x, float y, float xs, float ys, float a) {
            return At(s, x, y, xs, ys, a);
        };
        EXPECT_TRUE(test(left, at(left, 0, 0, 1, 1, 0), &right, at(right, 7, 0, 1, 1, 0)));
        EXPECT_FALSE(test(left, at(left, 0, 0, 1, 1, 0), &rightEmptyEdge, at(rightEmptyEdge, 7, 0, 1, 1, 0)));
        EXPECT_FALSE(test(left, at(left, 0, 0, 1, 1, 0), &right, at(right, 8, 0, 1, 1, 0)));
        EXPECT_FALSE(test(left, at(left, 0, 0, 1, 1, 0), nullptr, at(right, 7, 0, 1, 1, 0)));
        EXPECT_FALSE(test(left, at(left, 0, 0, 1, 1, 0), &right, at(right, 7, 0, 0, 1, 0))) << "a zero scale never collides";
    }
    // Fractional positions and scales leave the whole-row path and give the same answers.
    EXPECT_TRUE(Sprite_CollideSprite(left, At(left, 0.25f, 0), &right, At(right, 7.25f, 0)));
    EXPECT_TRUE(Sprite_CollideSprite(left, At(left, 0, 0, 1.0f, 2.0f), &right, At(right, 7, 0)));
}

TEST_F(SpriteCollision, OldModeMirroredSpritesSampleOneColumnOver) {
    // One solid pixel at local x 0: with x scale -1 at x = 10 the old mode places it at room x 9
    // (10 - 1 - 0), next to a probe at 9; with scale 1 it lies at 10.
    const CSprite dot = BitmapSprite({{"#..", "...", "..."}});
    const CSprite probe = BitmapSprite({{"#"}});
    SpritePlacement mirrored = AtOld(dot, 10, 0, -1, 1);
    SpritePlacement plain = AtOld(dot, 10, 0);
    // Scaled-but-not-rotated rule: local x = integer of (i - (x - 1)) / -1.
    mirrored.left = plain.left = 0, mirrored.right = plain.right = 20;
    EXPECT_TRUE(Sprite_CollideSpriteOld(dot, mirrored, &probe, AtOld(probe, 9, 0)));
    EXPECT_FALSE(Sprite_CollideSpriteOld(dot, plain, &probe, AtOld(probe, 9, 0)));
    EXPECT_TRUE(Sprite_CollideSpriteOld(dot, plain, &probe, AtOld(probe, 10, 0)));
}

TEST_F(SpriteCollision, RotatedSpritesUseTheLocalPixelRule) {
    // A 1 x 8 bar hanging down from its origin; turned by 90 degrees it lies along +x from the
    // origin, over y 19..20. The current mode samples pixel centres, so the bar covers row 19; the
    // old mode samples pixel corners, which lie on the bar's edge, so it is probed with two rows.
    const CSprite bar = BitmapSprite({{"#", "#", "#", "#", "#", "#", "#", "#"}});
    const CSprite probe = BitmapSprite({{"#"}});
    SpritePlacement turned = At(bar, 20, 20, 1, 1, 90);
    turned.left = 10, turned.top = 10, turned.right = 30, turned.bottom = 30;
    EXPECT_TRUE(Sprite_CollideSprite(bar, turned, &probe, At(probe, 23, 19)));
    EXPECT_FALSE(Sprite_CollideSprite(bar, turned, &probe, At(probe, 23, 20)));
    EXPECT_FALSE(Sprite_CollideSprite(bar, turned, &probe, At(probe, 18, 19)));
    const CSprite tall = BitmapSprite({{"#", "#"}});
    EXPECT_TRUE(Sprite_CollideSpriteOld(bar, turned, &tall, AtOld(tall, 23, 19)));
    EXPECT_FALSE(Sprite_CollideSpriteOld(bar, turned, &tall, AtOld(tall, 18, 19)));
    EXPECT_FALSE(Sprite_CollideSpriteOld(bar, turned, &tall, AtOld(tall, 20, 24)));
}

TEST_F(SpriteCollision, ShapeTestsOnMasksAndOnMissingMasks) {
    CSprite ring = BitmapSprite({{"#####", "#...#", "#...#", "#...#", "#####"}});
    const SpritePlacement at = AtOld(ring, 10, 10);  // covers 10..14
    EXPECT_TRUE(Sprite_CollidePoint(ring, at, 10, 10));
    EXPECT_FALSE(Sprite_CollidePoint(ring, at, 12, 12)) << "the hole";
    EXPECT_FALSE(Sprite_CollidePoint(ring, at, 15, 12));
    SpritePlacement barelyTurned = at;
    barelyTurned.angle = 0.00005f;
    EXPECT_TRUE(Sprite_CollidePoint(ring, barelyTurned, 10, 10)) << "below 0.0001 degrees counts as unrotated";
    EXPECT_FALSE(Sprite_CollideRectangle(ring, at, 11, 11, 13, 13));
    EXPECT_TRUE(Sprite_CollideRectangle(ring, at, 11, 11, 14, 13));
    EXPECT_FALSE(Sprite_CollideEllipse(ring, at, 11, 11, 13, 13));
    EXPECT_TRUE(Sprite_CollideRectangle(ring, at, 14, 14, 22, 22));
    EXPECT_FALSE(Sprite_CollideEllipse(ring, at, 14, 14, 22, 22)) << "the ring's corner lies outside the ellipse";
    EXPECT_TRUE(Sprite_CollideEllipse(ring, at, 8, 8, 16, 16));
    EXPECT_TRUE(Sprite_CollideLine(ring, at, 12, 0, 12, 30)) << "a vertical line goes through the rectangle test";
    EXPECT_FALSE(Sprite_CollideLine(ring, at, 11, 11, 13, 13));
    EXPECT_TRUE(Sprite_CollideLine(ring, at, 5, 5, 20, 20));
    EXPECT_TRUE(Sprite_CollideLine(ring, at, 11, 9, 13, 16)) << "steep: one point per row";

    // Without a mask: the point test still needs the frame; the rectangle test is true at once.
    CSprite plain = ring;
    Sprite_FreeMasks(plain);
    EXPECT_TRUE(Sprite_CollidePoint(plain, at, 12, 12));
    EXPECT_FALSE(Sprite_CollidePoint(plain, at, 9, 12));
    EXPECT_TRUE(Sprite_CollideRectangle(plain, at, 1000, 1000, 1001, 1001));
    plain.frameCount = 0;
    EXPECT_FALSE(Sprite_CollidePoint(plain, at, 12, 12));
}

TEST_F(SpriteCollision, WildPlacementsNeitherOverflowNorHit) {
    const CSprite s = BitmapSprite({LEFT_COLUMN});
    SpritePlacement far = At(s, 3e9f, -3e9f);
    SpritePlacement nan = At(s, std::nanf(""), 0);
    EXPECT_FALSE(Sprite_CollideSprite(s, far, &s, At(s, 0, 0)));
    EXPECT_FALSE(Sprite_CollideSpriteOld(s, far, &s, At(s, 0, 0)));
    EXPECT_FALSE(Sprite_CollidePoint(s, far, 0, 0));
    EXPECT_FALSE(Sprite_CollidePoint(s, nan, 0, 0));
    EXPECT_FALSE(Sprite_CollideRectangle(s, far, 0, 0, 5, 5));
    EXPECT_FALSE(Sprite_CollideLine(s, nan, 0, 0, 5, 9));
}

// The per-sample rule for unrotated sprites, written out plainly: what the whole-row and the
// rows-placed-once paths must agree with.
bool ReferenceCollide(const CSprite& a, const SpritePlacement& pa, const CSprite& b, const SpritePlacement& pb) {
    const float x0 = std::floor(std::max(pa.left, pb.left)), x1 = std::ceil(std::min(pa.right, pb.right));
    const float y0 = std::floor(std::max(pa.top, pb.top)), y1 = std::ceil(std::min(pa.bottom, pb.bottom));
    auto inside = [](const CSprite& s, const SpritePlacement& p, float sx, float sy) {
        const float lx = (sx - p.x) / p.xscale + float(s.originX), ly = (sy - p.y) / p.yscale + float(s.originY);
        const float l = std::max(s.bboxLeft, 0.0f), r = std::min(s.bboxRight + 1, float(s.width));
        const float t = std::max(s.bboxTop, 0.0f), bt = std::min(s.bboxBottom + 1, float(s.height));
        if (!(lx >= l && lx < r && ly >= t && ly < bt)) return false;
        return Sprite_MaskBitTest(Sprite_GetMask(s, p.frame), int32_t(std::floor(lx)), int32_t(std::floor(ly)));
    };
    for (float sx = x0 + 0.5f; sx < x1; sx += 1)
        for (float sy = y0 + 0.5f; sy < y1; sy += 1)
            if (inside(a, pa, sx, sy) && inside(b, pb, sx, sy)) return true;
    return false;
}

TEST_F(SpriteCollision, FastPathsAgreeWithTheSampleRule) {
    std::mt19937 random(19);
    auto randomSprite = [&](int32_t w, int32_t h, int density) {
        std::vector<std::string> rows(size_t(h), std::string(size_t(w), '.'));
        for (auto& row : rows)
            for (char& c : row) c = int(random() % 100) < density ? '#' : '.';
        CSprite s = BitmapSprite({rows}, int32_t(random() % uint32_t(w)), int32_t(random() % uint32_t(h)));
        s.bboxLeft = float(random() % 3), s.bboxTop = float(random() % 3);
        s.bboxRight = float(w - 1 - int32_t(random() % 3)), s.bboxBottom = float(h - 1 - int32_t(random() % 3));
        return s;
    };
    int hits = 0;
    for (int round = 0; round < 400; ++round) {
        const CSprite a = randomSprite(70, 9 + round % 60, 3), b = randomSprite(65 + round % 80, 40, 2);
        // Whole pixels at scale 1 take the whole-row path; fractions and scales the per-sample one.
        const bool aligned = round % 2 == 0;
        const float fraction = aligned ? 0.0f : 0.25f, scale = aligned ? 1.0f : (round % 4 == 1 ? 1.5f : 0.75f);
        const SpritePlacement pa = At(a, float(int(random() % 60)) + fraction, float(int(random() % 60)), scale, 1);
        const SpritePlacement pb = At(b, float(int(random() % 60)), float(int(random() % 60)) - fraction, 1, scale);
        const bool expected = ReferenceCollide(a, pa, b, pb);
        ASSERT_EQ(Sprite_CollideSprite(a, pa, &b, pb), expected) << "round " << round;
        hits += expected ? 1 : 0;
    }
    EXPECT_GT(hits, 40);
    EXPECT_LT(hits, 360);
}

}  // namespace
