// The box convention of a whole game comes from its options: a data file whose collision-
// compatibility flag is set runs in integer-box mode (boxes of whole pixels with inclusive edges,
// a tolerance of 1, the whole-pixel mask test); one without it in float mode. Read through the
// loader, as the runner reads it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_State.h"
#include "tests/instances/Instance_Query_TestSupport.h"
#include "tests/instances/Object_Game_TestSupport.h"
#include "tests/support/Game_Desc.h"

namespace collision_mode_test {

using query_test::Mask;
using query_test::Sprite;

constexpr int32_t OBJ_BOX = 0, OBJ_STRIPE = 1, OBJ_DOT = 2;

// A plain 32 x 32 box; a precise 4 x 1 stripe whose only set pixel is its first; a 1 x 1 dot.
DataFileDesc Game(bool integerBoxes) {
    DataFileDesc d;
    d.gameName = "collision_mode";
    d.integerBoxCollisions = integerBoxes;
    DataFileSprite box = Sprite("spr_box", 32, 32, 0, 0, 0);
    box.masks = {Mask(32, 32, [](int32_t, int32_t) { return false; })};
    DataFileSprite stripe = Sprite("spr_stripe", 4, 1, 1, 0, 0);
    stripe.masks = {Mask(4, 1, [](int32_t x, int32_t) { return x != 0; })};
    DataFileSprite dot = Sprite("spr_dot", 1, 1, 0, 0, 0);
    dot.masks = {Mask(1, 1, [](int32_t, int32_t) { return false; })};
    d.sprites = {box, stripe, dot};
    DataFileObject boxObject, stripeObject, dotObject;
    boxObject.name = "obj_box", boxObject.sprite = 0;
    stripeObject.name = "obj_stripe", stripeObject.sprite = 1;
    dotObject.name = "obj_dot", dotObject.sprite = 2;
    d.objects = {boxObject, stripeObject, dotObject};
    d.rooms = {EmptyRoom("rm_only")};
    return d;
}

class CollisionMode : public ObjectGameFixture {
protected:
    CInstance* At(int32_t object, float x, float y) {
        CInstance* instance = Make(object);
        instance->SetPosition(x, y);
        instance->ComputeBoundingBox(false);
        return instance;
    }
};

TEST_F(CollisionMode, TheOptionsFlagChoosesTheBoxConventionForTheRun) {
    struct Mode {
        bool integerBoxes;
        float right, bottom;      // of the box at (100, 50)
        bool rectanglePastHalf;   // a rectangle from x 131.5: no rounded overlap in float mode
        bool pointJustShort;      // the float below 132: past 132 - 0.00001, inside 131 + 1
        bool halfScaleStripe;     // whole pixels meet the stripe's set pixel, pixel centres miss it
    } modes[] = {
        {false, 132, 82, false, false, false},
        {true, 131, 81, true, true, true},
    };
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.integerBoxes ? "integer-box mode" : "float mode");
        ASSERT_TRUE(Load(Game(m.integerBoxes))) << output;
        EXPECT_EQ(CollisionMode_IntegerBox(), m.integerBoxes);
        CInstance* box = At(OBJ_BOX, 100, 50);
        EXPECT_EQ(box->bbox_left, 100);
        EXPECT_EQ(box->bbox_top, 50);
        EXPECT_EQ(box->bbox_right, m.right);
        EXPECT_EQ(box->bbox_bottom, m.bottom);

        EXPECT_TRUE(box->CollisionPoint(131.5f, 60, true));
        EXPECT_FALSE(box->CollisionPoint(132, 60, true));
        EXPECT_EQ(box->CollisionPoint(std::nextafter(132.0f, 0.0f), 60, true), m.pointJustShort);
        EXPECT_EQ(box->CollisionRectangle(131.5f, 60, 140, 70, true), m.rectanglePastHalf);
        EXPECT_FALSE(box->Collision_Instance(At(OBJ_BOX, 132, 50), true));
        EXPECT_FALSE(box->Collision_Instance(At(OBJ_BOX, 131.6f, 50), true));
        EXPECT_TRUE(box->Collision_Instance(At(OBJ_BOX, 131, 50), true));

        CInstance* stripe = At(OBJ_STRIPE, 0, 0);
        stripe->image_xscale = 0.5f;
        stripe->ComputeBoundingBox(false);
        EXPECT_EQ(stripe->Collision_Instance(At(OBJ_DOT, 0, 0), true), m.halfScaleStripe);
        // The next game's load empties the object table these instances belong to.
        for (CInstance* made : std::vector<CInstance*>(m_made)) FreeAtOnce(made);
    }
}

}  // namespace collision_mode_test
