// The shape tests of an instance (point, rectangle, line, ellipse, instance) in float mode and in
// integer-box mode, through the box, rotated-box and pixel stages, and with degenerate input.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "runner/instances/events/Event_Input.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/Instance_State.h"
#include "runner/sprites/Sprite_Main.h"
#include "tests/instances/Instance_TestSupport.h"
#include "tests/instances/Box_Sprite_TestSupport.h"

namespace {

// Ordered comparisons with NaN are false, so a bounds check phrased as a rejection (x < left) lets
// NaN through, while one phrased as an acceptance (x >= left) stops it.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

enum class Mode { Float, IntegerBox };
const char* Name(Mode mode) { return mode == Mode::Float ? "float mode" : "integer-box mode"; }

// The mode is one process-wide switch, not a property of an instance, so a test that loops over
// both modes switches first and then queries. The tests hand a sprite index from AddSprite to
// Place and ask the returned instance directly. No event loop runs in between, so a box read from
// the bbox fields must have been computed by an earlier query or by ComputeBoundingBox.
class InstanceCollisionShapes : public InstanceObjectFixture {
protected:
    void TearDown() override {
        // The base fixture is torn down while the sprites still exist, because instances refer to
        // their sprites by index. The mode is put back to float last; left on, it would carry over
        // into the next test, and several tests here rely on float mode without setting it.
        InstanceObjectFixture::TearDown();
        Sprite_FreeAll();
        CollisionMode_SetIntegerBox(false);
    }

    // A width x height sprite whose box is the whole image, origin (0, 0), with one mask: solid
    // everywhere except the pixels `hole` names (x, y pairs), or no mask at all with masks = 0.
    static int32_t AddSprite(int32_t width, int32_t height, bool precise, int32_t masks = 1,
                             std::initializer_list<std::pair<int32_t, int32_t>> hole = {}) {
        return AddBoxSprite(width, height, precise, masks, hole);
    }

    // The sprite is assigned as the mask only, so the shape under test comes from the mask index.
    // Each call takes a fresh id, which lets a loop place many instances within one test.
    CInstance* Place(int32_t sprite, float x, float y) {
        auto* instance = new CInstance(x, y, m_nextId++, 99, false);
        instance->SetMaskIndex(sprite);
        return instance;
    }

    // GoogleTest builds a new fixture object for each test, so the ids start again at 100001 every
    // time.
    int32_t m_nextId = 100001;
};

void SetMode(Mode mode) { CollisionMode_SetIntegerBox(mode == Mode::IntegerBox); }

TEST_F(InstanceCollisionShapes, TheBoxOfA32PixelSpriteInBothModes) {
    const int32_t sprite = AddSprite(32, 32, false);
    struct Case {
        Mode mode;
        float left, top, right, bottom;
    };
    // The same 32 pixels are described in two ways: float mode stores the exclusive edge, 100 + 32
    // = 132, and integer-box mode stores the last covered pixel, 131. Code that reads bbox_right
    // or bbox_bottom has to know which of the two it holds.
    for (const Case& c : {Case{Mode::Float, 100, 50, 132, 82}, Case{Mode::IntegerBox, 100, 50, 131, 81}}) {
        SetMode(c.mode);
        CInstance* instance = Place(sprite, 100, 50);
        // The fields are read directly below, with no collision query before them to bring the box
        // up to date, so it is computed explicitly.
        instance->ComputeBoundingBox(false);
        EXPECT_EQ(instance->bbox_left, c.left) << Name(c.mode);
        EXPECT_EQ(instance->bbox_top, c.top) << Name(c.mode);
        EXPECT_EQ(instance->bbox_right, c.right) << Name(c.mode);
        EXPECT_EQ(instance->bbox_bottom, c.bottom) << Name(c.mode);
    }
}

// The accepted range is half-open, 100 <= x < 132, whichever way the box is stored. In integer-box
// mode the stored right edge is 131, yet 131.5 must hit, so the point test has to count the whole
// of that last pixel.
TEST_F(InstanceCollisionShapes, APointOnTheRightEdgeIsOutsideInBothModes) {
    const int32_t sprite = AddSprite(32, 32, false);
    for (Mode mode : {Mode::Float, Mode::IntegerBox}) {
        SetMode(mode);
        CInstance* instance = Place(sprite, 100, 50);
        EXPECT_TRUE(instance->CollisionPoint(131.5f, 60, true)) << Name(mode);
        EXPECT_FALSE(instance->CollisionPoint(132, 60, true)) << Name(mode);
        EXPECT_TRUE(instance->CollisionPoint(100, 50, true)) << Name(mode);
        EXPECT_FALSE(instance->CollisionPoint(99.99f, 60, true)) << Name(mode);
        EXPECT_FALSE(instance->CollisionPoint(110, 49.9f, true)) << Name(mode);
    }
}

TEST_F(InstanceCollisionShapes, MouseAndPositionTestsUseTheSamePointTest) {
    // The mouse events and the at-position changes ask through this door; the right edge is
    // outside in float mode there too.
    const int32_t sprite = AddSprite(32, 32, false);
    SetMode(Mode::Float);
    CInstance* instance = Place(sprite, 100, 50);
    EXPECT_TRUE(Instance_CollisionPoint(instance, 131.5f, 60));
    EXPECT_FALSE(Instance_CollisionPoint(instance, 132, 60));
    // The bottom edge is exclusive like the right one: 50 + 32 = 82 is the first row outside.
    EXPECT_FALSE(Instance_CollisionPoint(instance, 110, 82));
}

TEST_F(InstanceCollisionShapes, InstancesSideBySideDoNotCollideInEitherMode) {
    const int32_t sprite = AddSprite(32, 32, false);
    struct Case {
        float secondX;
        bool collide;
    };
    // At 131.6 the boxes overlap by 0.4 pixel: float mode rounds the overlap to 132..132, which is
    // empty; integer-box mode rounds the second box to start at 132.
    for (Mode mode : {Mode::Float, Mode::IntegerBox})
        for (const Case& c : {Case{132, false}, Case{131.6f, false}, Case{131, true}, Case{100, true}}) {
            // At 131 both modes see one shared column: the float overlap is 131..132, and the
            // inclusive integer box of the first instance ends on the pixel where the second
            // begins.
            SetMode(mode);
            CInstance* a = Place(sprite, 100, 50);
            CInstance* b = Place(sprite, c.secondX, 50);
            EXPECT_EQ(a->Collision_Instance(b, true), c.collide) << Name(mode) << " at " << c.secondX;
            // The question is asked from both sides because the answer must not depend on which
            // instance is the caller.
            EXPECT_EQ(b->Collision_Instance(a, true), c.collide) << Name(mode) << " at " << c.secondX;
        }
}

TEST_F(InstanceCollisionShapes, AnInstanceNeverCollidesWithItself) {
    CInstance* a = Place(AddSprite(32, 32, false), 100, 50);
    // An instance's box overlaps itself completely, so no geometric stage could refuse this pair;
    // it takes an identity check.
    EXPECT_FALSE(a->Collision_Instance(a, true));
    EXPECT_FALSE(a->Collision_Instance(nullptr, true));
}

// With the origin at 0 and a scale of -1 the image extends leftwards, from 100 down to 100 - 32 =
// 68. The edges must be swapped so that left stays below right; a box stored as 100..68 would
// contain no point.
TEST_F(InstanceCollisionShapes, AMirroredInstanceKeepsAnOrderedBoxAboutItsPosition) {
    const int32_t sprite = AddSprite(32, 32, false);
    SetMode(Mode::Float);
    CInstance* instance = Place(sprite, 100, 50);
    instance->SetImageXScale(-1);
    EXPECT_TRUE(instance->CollisionPoint(80, 60, false));
    EXPECT_FALSE(instance->CollisionPoint(110, 60, false));
    // Nothing computes the box explicitly here: the point queries above must have refreshed it
    // after the scale change.
    EXPECT_EQ(instance->bbox_left, 68);
    EXPECT_EQ(instance->bbox_right, 100);
}

// Angles turn counter-clockwise on a screen whose y grows downwards, so a corner (x, y) goes to
// (y, -x). The 32 x 16 image therefore covers x 0..16 and y -32..0.
TEST_F(InstanceCollisionShapes, AQuarterTurnGivesTheTurnedBox) {
    const int32_t sprite = AddSprite(32, 16, false);
    SetMode(Mode::Float);
    CInstance* instance = Place(sprite, 0, 0);
    instance->SetImageAngle(90);
    instance->ComputeBoundingBox(false);
    // The cosine of 90 degrees does not come out as exactly zero in floating point, so the edges
    // are compared with a tolerance.
    EXPECT_NEAR(instance->bbox_left, 0, 1e-4);
    EXPECT_NEAR(instance->bbox_right, 16, 1e-4);
    EXPECT_NEAR(instance->bbox_top, -32, 1e-4);
    EXPECT_NEAR(instance->bbox_bottom, 0, 1e-4);
}

TEST_F(InstanceCollisionShapes, RectanglesTouchingOnlyAtTheEdgeDoNotCollideInFloatMode) {
    const int32_t sprite = AddSprite(32, 32, false);
    struct Case {
        Mode mode;
        float x1, y1, x2, y2;
        bool collide;
        const char* label;
    };
    // The sprite covers 100..132 by 50..82. The rectangle starting at 131.6 separates the modes:
    // float mode rounds the overlap 131.6..132 to 132..132 and misses, while integer-box mode
    // compares the unrounded 131.6 with 132 and hits. Rounding the rectangle first would turn that
    // case into the one at 132, which misses.
    const Case cases[] = {
        {Mode::Float, 140, 60, 120, 70, true, "corners in any order"},
        {Mode::Float, 132, 60, 150, 70, false, "starts on the exclusive right edge"},
        {Mode::Float, 131.6f, 60, 150, 70, false, "the rounded overlap is empty"},
        {Mode::Float, 131.4f, 60, 150, 70, true, "the rounded overlap is one pixel"},
        {Mode::IntegerBox, 131.6f, 60, 150, 70, true, "the inclusive edge reaches 131 + 1"},
        {Mode::IntegerBox, 132, 60, 150, 70, false, "past the inclusive edge"},
        {Mode::Float, 0, 0, 99.5f, 49.5f, false, "above and left"},
    };
    for (const Case& c : cases) {
        SetMode(c.mode);
        CInstance* instance = Place(sprite, 100, 50);
        EXPECT_EQ(instance->CollisionRectangle(c.x1, c.y1, c.x2, c.y2, false), c.collide) << c.label;
    }
}

// A line whose bounding rectangle overlaps the box can still miss it, so the ends alone do not
// decide; the line has to be followed to the box's edges.
TEST_F(InstanceCollisionShapes, LinesAreClippedToTheBox) {
    const int32_t sprite = AddSprite(32, 32, false);
    struct Case {
        float x1, y1, x2, y2;
        bool collide;
        const char* label;
    };
    // Against the box 100..132 by 50..82: the diagonal from (0, 0) to (200, 200) is already at y =
    // 100 when it reaches x = 100, below the box. The one from (80, 60) to (110, 30) is at y = 40
    // there, above it. The one from (0, -50) runs through (100, 50) and (132, 82), corner to
    // corner. In the vertical cases x2 - x1 is zero, so a slope cannot be formed from it.
    const Case cases[] = {
        {0, 60, 200, 70, true, "across the box"},
        {200, 70, 0, 60, true, "the ends swapped"},
        {140, 0, 160, 100, false, "entirely right of the box"},
        {90, 0, 90, 100, false, "vertical, left of the box"},
        {110, 0, 110, 100, true, "vertical, through the box"},
        {0, 0, 200, 40, false, "above the box all the way"},
        {0, -50, 200, 150, true, "diagonal through the box"},
        {0, 0, 200, 200, false, "diagonal passing under the box"},
        {80, 60, 110, 30, false, "passes above the top-left corner"},
        {0, 150, 80, 0, false, "crosses the box's rows left of it"},
    };
    for (Mode mode : {Mode::Float, Mode::IntegerBox})
        for (const Case& c : cases) {
            SetMode(mode);
            CInstance* instance = Place(sprite, 100, 50);
            EXPECT_EQ(instance->CollisionLine(c.x1, c.y1, c.x2, c.y2, false), c.collide) << Name(mode) << ": " << c.label;
        }
}

TEST_F(InstanceCollisionShapes, EllipsesTestTheBoxCornersOutsideTheCentreBands) {
    const int32_t sprite = AddSprite(32, 32, false);
    struct Case {
        float x1, y1, x2, y2;
        bool collide;
        const char* label;
    };
    // The last two cases turn on the corner (100, 50). The ellipse 60..104 by 10..54 has centre
    // (82, 32) and radius 22; the corner is 18 away on both axes, and 18² + 18² = 648 exceeds 22²
    // = 484, a miss. For 60..120 by 10..70 the centre is (90, 40) and the radius 30, and 10² + 10²
    // = 200 is below 900, a hit. In the second case the centre row 65 lies within the box and the
    // right end 110 passes its left edge, so no corner needs testing.
    const Case cases[] = {
        {90, 40, 142, 92, true, "around the box"},
        {60, 60, 110, 70, true, "centre in the box's rows"},
        // The bounding rectangle reaches the box's top-left corner, but the ellipse curves away.
        {60, 10, 104, 54, false, "corner outside the curve"},
        {60, 10, 120, 70, true, "corner inside the curve"},
    };
    for (Mode mode : {Mode::Float, Mode::IntegerBox})
        for (const Case& c : cases) {
            SetMode(mode);
            CInstance* instance = Place(sprite, 100, 50);
            EXPECT_EQ(instance->CollisionEllipse(c.x1, c.y1, c.x2, c.y2, false), c.collide)
                << Name(mode) << ": " << c.label;
        }
}

// An ellipse whose rounded width or height is zero has a zero radius, and the curve equation
// divides by the radii. Such shapes must leave the ellipse path before that division.
TEST_F(InstanceCollisionShapes, AnEllipseRoundedFlatIsAnsweredByTheRectangleTest) {
    const int32_t sprite = AddSprite(32, 32, false);
    struct Case {
        float x1, y1, x2, y2;
    };
    // Rounding 109.6 and 110.4 gives 110 twice, a width of zero. For 109.5 and 110.5, rounding
    // halves to even also gives 110 twice, while rounding halves up gives 110..111, one pixel. The
    // third case is flat but left of the box, and the fourth is flat in height instead of width.
    const Case cases[] = {{109.6f, 0, 110.4f, 100}, {109.5f, 0, 110.5f, 100}, {90.2f, 0, 90.4f, 100},
                          {0, 60.2f, 200, 60.4f}};
    for (Mode mode : {Mode::Float, Mode::IntegerBox})
        for (const Case& c : cases) {
            SetMode(mode);
            CInstance* instance = Place(sprite, 100, 50);
            // Equality shows only that the two tests agree and would hold even if both missed
            // everywhere; the fixed answers after the loop pin down actual hits and misses.
            EXPECT_EQ(instance->CollisionEllipse(c.x1, c.y1, c.x2, c.y2, false),
                      instance->CollisionRectangle(c.x1, c.y1, c.x2, c.y2, false))
                << Name(mode) << " at " << c.x1 << ", " << c.y1;
        }
    // Integer-box mode takes the flat ellipse through the box; float mode's rounded overlap of the
    // strip 109.6..110.4 is empty, and that of 109.5..110.5 is one pixel (halves round differently).
    SetMode(Mode::IntegerBox);
    EXPECT_TRUE(Place(sprite, 100, 50)->CollisionEllipse(109.6f, 0, 110.4f, 100, false));
    SetMode(Mode::Float);
    EXPECT_FALSE(Place(sprite, 100, 50)->CollisionEllipse(109.6f, 0, 110.4f, 100, false));
    EXPECT_TRUE(Place(sprite, 100, 50)->CollisionEllipse(109.5f, 0, 110.5f, 100, false));
}

// All the shapes here cross the box, so a miss can come only from the mask count of zero. It must
// hold without the precise flag too, and also when the instance without masks is the argument and
// not the caller.
TEST_F(InstanceCollisionShapes, AMaskSpriteWithoutMasksNeverCollides) {
    const int32_t none = AddSprite(32, 32, true, 0);
    const int32_t some = AddSprite(32, 32, false);
    for (Mode mode : {Mode::Float, Mode::IntegerBox}) {
        SetMode(mode);
        CInstance* instance = Place(none, 100, 50);
        CInstance* other = Place(some, 110, 60);
        for (bool precise : {false, true}) {
            EXPECT_FALSE(instance->CollisionPoint(110, 60, precise)) << Name(mode);
            EXPECT_FALSE(instance->CollisionRectangle(90, 40, 140, 90, precise)) << Name(mode);
            EXPECT_FALSE(instance->CollisionLine(90, 40, 140, 90, precise)) << Name(mode);
            EXPECT_FALSE(instance->CollisionEllipse(90, 40, 140, 90, precise)) << Name(mode);
        }
        EXPECT_FALSE(instance->Collision_Instance(other, true)) << Name(mode);
        EXPECT_FALSE(other->Collision_Instance(instance, true)) << Name(mode);
    }
}

TEST_F(InstanceCollisionShapes, DestroyedInstancesNeverCollide) {
    const int32_t sprite = AddSprite(32, 32, false);
    // Each flag is tried alone, since either one is enough to take an instance out of collisions,
    // both as the one asking and as the one asked about.
    for (uint32_t flag : {INSTANCE_MARKED_DELETED, INSTANCE_DESTROY_DEFERRED}) {
        CInstance* gone = Place(sprite, 100, 50);
        CInstance* other = Place(sprite, 110, 50);
        gone->m_instanceFlags |= flag;
        EXPECT_FALSE(gone->CollisionPoint(110, 60, false));
        EXPECT_FALSE(gone->CollisionRectangle(90, 40, 140, 90, false));
        EXPECT_FALSE(gone->Collision_Instance(other, true));
        EXPECT_FALSE(other->Collision_Instance(gone, true));
    }
}

TEST_F(InstanceCollisionShapes, AnInstanceWithoutASpriteHasAPointBoxThatNothingAccepts) {
    CInstance* instance = new CInstance(100, 50, 100001, 99, false);
    // Marking the box stale makes the queries below compute it, so the fields read after them are
    // the collapsed box at the instance's position.
    instance->m_instanceFlags |= INSTANCE_BBOX_STALE;
    for (Mode mode : {Mode::Float, Mode::IntegerBox}) {
        SetMode(mode);
        // In float mode the range 100 <= x < 100 is empty by itself. In integer-box mode an
        // inclusive 100..100 would still cover one pixel, so the edges alone cannot refuse this
        // point.
        EXPECT_FALSE(instance->CollisionPoint(100, 50, false)) << Name(mode);
        EXPECT_FALSE(instance->CollisionRectangle(0, 0, 200, 200, false)) << Name(mode);
        EXPECT_EQ(instance->bbox_left, 100);
        EXPECT_EQ(instance->bbox_right, 100);
    }
}

TEST_F(InstanceCollisionShapes, ThePixelStageSeesHolesInAPreciseMask) {
    // A hole at pixel (5, 5): at (100, 50) that is room pixel (105, 55).
    const int32_t sprite = AddSprite(32, 32, true, 1, {{5, 5}});
    for (Mode mode : {Mode::Float, Mode::IntegerBox}) {
        SetMode(mode);
        CInstance* instance = Place(sprite, 100, 50);
        // This query and the next differ only in the precise flag: without it the box alone
        // answers, and the hole is not seen.
        EXPECT_FALSE(instance->CollisionPoint(105, 55, true)) << Name(mode);
        EXPECT_TRUE(instance->CollisionPoint(105, 55, false)) << Name(mode);
        EXPECT_TRUE(instance->CollisionPoint(106, 55, true)) << Name(mode);
        EXPECT_FALSE(instance->CollisionRectangle(105, 55, 105, 55, true)) << Name(mode);
        // Both ends of the rectangle count as pixels in this stage. It has no height, yet it
        // covers (105, 55), the hole, and (106, 55), which is solid.
        EXPECT_TRUE(instance->CollisionRectangle(105, 55, 106, 55, true)) << Name(mode);
        // A line with equal ends shrinks to the single hole pixel; one step down, to (105, 56),
        // reaches a solid one.
        EXPECT_FALSE(instance->CollisionLine(105, 55, 105, 55, true)) << Name(mode);
        EXPECT_TRUE(instance->CollisionLine(105, 55, 105, 56, true)) << Name(mode);
    }
}

TEST_F(InstanceCollisionShapes, PreciseInstancesMeetOnlyWhereBothMasksAreSet) {
    // A one-pixel precise instance placed over the hole of the other, then beside it.
    const int32_t holed = AddSprite(32, 32, true, 1, {{5, 5}});
    const int32_t dot = AddSprite(1, 1, true);
    for (Mode mode : {Mode::Float, Mode::IntegerBox}) {
        SetMode(mode);
        CInstance* big = Place(holed, 100, 50);
        // The dot's only pixel falls on room pixel (105, 55), which is (5, 5) in the larger
        // sprite. The boxes overlap, so only comparing the masks can give a miss.
        CInstance* small = Place(dot, 105, 55);
        EXPECT_FALSE(big->Collision_Instance(small, true)) << Name(mode);
        EXPECT_FALSE(small->Collision_Instance(big, true)) << Name(mode);
        // The box has already been used by the queries above, so the move has to make it follow;
        // otherwise the old position over the hole would answer.
        small->SetPosition(106, 55);
        EXPECT_TRUE(big->Collision_Instance(small, true)) << Name(mode);
    }
}

// A 32-pixel square turned by 45 degrees about its centre becomes a diamond reaching 16 * sqrt(2),
// about 22.6, along each axis. Its upright box is then roughly 77.4..122.6, with four empty corner
// triangles. A point is inside the diamond when |dx| + |dy| is at most 22.6.
TEST_F(InstanceCollisionShapes, ARotatedBoxSpriteAnswersOutsideItsTurnedRectangle) {
    CSprite sprite;
    sprite.frameCount = 1;
    sprite.width = sprite.height = 32;
    sprite.bboxRight = sprite.bboxBottom = 31;
    sprite.originX = sprite.originY = 16;
    sprite.precise = false;
    sprite.rotatedBox = true;
    sprite.storedMaskCount = 1;  // counted, and read as solid without bits
    const int32_t index = Sprite_Add(sprite);
    SetMode(Mode::Float);
    CInstance* instance = Place(index, 100, 100);
    instance->SetImageAngle(45);
    // The box's corner region lies outside the turned square; the centre lies inside.
    EXPECT_TRUE(instance->CollisionPoint(100, 100, false));
    // The shapes below are positioned from the bbox fields, so these must reflect the 45-degree
    // turn before they are read.
    instance->ComputeBoundingBox(false);
    // This point is about (78.4, 78.4), so |dx| + |dy| is about 43.2, well outside the diamond
    // although inside the upright box. The rectangle, line and ellipse that follow stay in the
    // same corner.
    EXPECT_FALSE(instance->CollisionPoint(instance->bbox_left + 1, instance->bbox_top + 1, false));
    EXPECT_FALSE(instance->CollisionRectangle(instance->bbox_left, instance->bbox_top, instance->bbox_left + 2,
                                              instance->bbox_top + 2, false));
    EXPECT_FALSE(instance->CollisionLine(instance->bbox_left, instance->bbox_top + 3, instance->bbox_left + 3,
                                         instance->bbox_top, false));
    EXPECT_FALSE(instance->CollisionEllipse(instance->bbox_left - 1, instance->bbox_top - 1, instance->bbox_left + 3,
                                            instance->bbox_top + 3, false));
    CInstance* corner = Place(AddSprite(2, 2, false), instance->bbox_left, instance->bbox_top);
    EXPECT_FALSE(instance->Collision_Instance(corner, true));
    // At (99, 99) the 2 x 2 sprite covers 99..101 on both axes, around the diamond's centre.
    corner->SetPosition(99, 99);
    EXPECT_TRUE(instance->Collision_Instance(corner, true));
}

TEST_F(InstanceCollisionShapes, DegenerateInputIsRefusedWithoutFault) {
    // The mask is precise and has no holes, so a miss below cannot be put down to an unset pixel.
    const int32_t sprite = AddSprite(32, 32, true);
    for (Mode mode : {Mode::Float, Mode::IntegerBox}) {
        SetMode(mode);
        CInstance* nowhere = Place(sprite, NaN, 50);
        CInstance* far = Place(sprite, Inf, -Inf);
        CInstance* flat = Place(sprite, 100, 50);
        // A scale of zero collapses the width to 100..100, and mapping a room pixel back into the
        // sprite would mean dividing by that scale.
        flat->SetImageXScale(0);
        CInstance* normal = Place(sprite, 100, 50);
        for (CInstance* odd : {nowhere, far, flat}) {
            for (bool precise : {false, true}) {
                EXPECT_FALSE(odd->CollisionPoint(100, 50, precise)) << Name(mode);
                EXPECT_FALSE(odd->CollisionLine(0, 0, 200, 200, precise)) << Name(mode);
                if (odd == flat) continue;  // a zero-width box is still a column in integer-box mode
                EXPECT_FALSE(odd->CollisionRectangle(0, 0, 200, 200, precise)) << Name(mode);
                EXPECT_FALSE(odd->CollisionEllipse(0, 0, 200, 200, precise)) << Name(mode);
            }
            EXPECT_FALSE(odd->Collision_Instance(normal, true)) << Name(mode);
            // The odd instance is also passed as the argument, so a check on the caller's own box
            // alone would not be enough.
            EXPECT_FALSE(normal->Collision_Instance(odd, true)) << Name(mode);
        }
        // The pixel stage of a zero scale finds no pixel.
        EXPECT_FALSE(flat->CollisionRectangle(0, 0, 200, 200, true)) << Name(mode);
        for (bool precise : {false, true}) {
            // Each shape gets NaN in a different coordinate, and one such coordinate is enough for
            // a refusal.
            EXPECT_FALSE(normal->CollisionPoint(NaN, 60, precise)) << Name(mode);
            EXPECT_FALSE(normal->CollisionRectangle(NaN, 0, 200, 200, precise)) << Name(mode);
            EXPECT_FALSE(normal->CollisionLine(0, NaN, 200, 200, precise)) << Name(mode);
            EXPECT_FALSE(normal->CollisionEllipse(0, 0, 200, NaN, precise)) << Name(mode);
            // Shapes as wide as a float allows still answer.
            EXPECT_TRUE(normal->CollisionRectangle(-3e38f, -3e38f, 3e38f, 3e38f, precise)) << Name(mode);
            // Row 60 runs through the box and the finite end 110 lies inside it. Interpolating y
            // from the infinite end would multiply a slope of zero by infinity, which yields NaN.
            EXPECT_TRUE(normal->CollisionLine(-Inf, 60, 110, 60, precise)) << Name(mode);
        }
        // Far from the origin the box and the pixel stage still agree; at 1e30 the sprite is
        // narrower than a float step there, so its box is empty.
        CInstance* distant = Place(sprite, 1e6f, -1e6f);
        EXPECT_TRUE(distant->CollisionPoint(1e6f + 16, -1e6f + 16, true)) << Name(mode);
        EXPECT_FALSE(distant->CollisionPoint(1e6f - 1, -1e6f, true)) << Name(mode);
        CInstance* huge = Place(sprite, 1e30f, 1e30f);
        // At 1e30, adding 32 leaves the float unchanged, so left equals right. The value is also
        // far outside the range of a 32-bit integer, where a plain conversion has no defined
        // result.
        EXPECT_FALSE(huge->CollisionPoint(1e30f, 1e30f, true)) << Name(mode);
        EXPECT_FALSE(huge->Collision_Instance(distant, true)) << Name(mode);
    }
}

}  // namespace
