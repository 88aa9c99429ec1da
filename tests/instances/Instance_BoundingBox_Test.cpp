// The bounding box an instance computes from its mask sprite, scales, angle and position, in
// float mode and in integer-box mode.
#include <gtest/gtest.h>

#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_State.h"
#include "runner/runtime/objects/Object_Container.h"
#include "runner/sprites/NineSlice.h"
#include "runner/sprites/Sprite_Main.h"
#include "tests/instances/Instance_TestSupport.h"

namespace {

struct Box {
    // Edges in room coordinates, in the order in which the braces of the cases give them.
    float left, top, right, bottom;
};

class InstanceBoundingBox : public InstanceObjectFixture {
protected:
    void TearDown() override {
        // The base fixture goes first, while the sprites its instances may use still exist. The
        // box mode is a global switch, so it returns to float mode for whichever test runs next.
        InstanceObjectFixture::TearDown();
        Sprite_FreeAll();
        CollisionMode_SetIntegerBox(false);
    }

    // A 16x8 mask whose origin is its centre.
    static int32_t CarMask() {
        CSprite sprite;
        sprite.frameCount = 1;
        // Right and bottom name the last pixel covered, so 15 and 7 make a mask of 16 x 8.
        sprite.bboxRight = 15;
        sprite.bboxBottom = 7;
        sprite.originX = 8;
        sprite.originY = 4;
        return Sprite_Add(sprite);
    }

    static Box Computed(CInstance* instance) {
        // Set by hand so that the check after the call proves that the computation clears the flag
        // again.
        instance->m_instanceFlags |= INSTANCE_BBOX_STALE;
        instance->ComputeBoundingBox(false);
        EXPECT_EQ(instance->m_instanceFlags & INSTANCE_BBOX_STALE, 0u);
        return {instance->bbox_left, instance->bbox_top, instance->bbox_right, instance->bbox_bottom};
    }
};

void ExpectBox(const Box& got, const Box& want, const char* label) {
    EXPECT_NEAR(got.left, want.left, 1e-4) << label;
    EXPECT_NEAR(got.top, want.top, 1e-4) << label;
    EXPECT_NEAR(got.right, want.right, 1e-4) << label;
    EXPECT_NEAR(got.bottom, want.bottom, 1e-4) << label;
}

TEST_F(InstanceBoundingBox, WithoutAMaskTheBoxIsThePosition) {
    auto* instance = new CInstance(10, 20, 100001, 99, false);
    // A wrong left and right edge are put in first, so the expected 10 cannot be a value left from
    // construction.
    instance->bbox_left = instance->bbox_right = 500;
    ExpectBox(Computed(instance), {10, 20, 10, 20}, "no sprite");
}

TEST_F(InstanceBoundingBox, TheBoxFollowsMaskScaleAngleAndMode) {
    const int32_t mask = CarMask();
    struct Case {
        const char* label;
        float xscale, yscale, angle;
        bool integerBox;
        Box want;
    };
    // The origin sits at (100, 50), so the plain box starts at 100 - 8 = 92 and 50 - 4 = 46. Float
    // mode ends at 92 + 16 = 108, one past the last pixel, and integer-box mode on it, at 107. At
    // half scale the extents are 4 and 2: 96 to 104 becomes 96 to 103. A quarter turn swaps the
    // extents, giving 100 - 4 = 96 and 50 - 8 = 42.
    const Case cases[] = {
        {"plain, float mode: right and bottom exclusive", 1, 1, 0, false, {92, 46, 108, 54}},
        {"plain, integer-box mode: inclusive", 1, 1, 0, true, {92, 46, 107, 53}},
        {"doubled", 2, 2, 0, false, {84, 42, 116, 58}},
        {"mirrored scales swap the edges", -1, -1, 0, false, {92, 46, 108, 54}},
        {"half scale rounds in integer-box mode", 0.5f, 0.5f, 0, true, {96, 48, 103, 51}},
        {"a quarter turn swaps width and height", 1, 1, 90, false, {96, 42, 104, 58}},
        {"a quarter turn in integer-box mode", 1, 1, 90, true, {96, 42, 103, 57}},
    };
    for (const Case& c : cases) {
        CollisionMode_SetIntegerBox(c.integerBox);
        auto* instance = new CInstance(100, 50, 100001, 99, false);
        instance->SetMaskIndex(mask);
        instance->image_xscale = c.xscale;
        instance->image_yscale = c.yscale;
        instance->image_angle = c.angle;
        ExpectBox(Computed(instance), c.want, c.label);
    }
}

// A sprite with nine-slice settings switched on keeps its corners' size at any scale, so its box
// follows the slices: a 32 x 32 frame with guides of 8 and a box of 4..27, drawn twice as large,
// has a box of 4..60 (the far border keeps its 4 pixels), not the plain box's 8..56.
TEST_F(InstanceBoundingBox, ANineSliceSpriteTakesItsBoxThroughTheSlices) {
    ObjectContainer_Set(new GCObjectContainer(0));
    CSprite panel;
    panel.frameCount = 1;
    panel.width = panel.height = 32;
    panel.bboxLeft = panel.bboxTop = 4;
    panel.bboxRight = panel.bboxBottom = 27;
    const int32_t sprite = Sprite_Add(panel);
    auto* slices = new CNineSliceData();
    slices->left = slices->top = slices->right = slices->bottom = 8;
    slices->enabled = true;
    // The test keeps its pointer after handing the slices to the sprite: the cases below flip
    // enabled on this same object, and the sprite's box has to follow.
    Sprite_SetNineSlice(Sprite_Get(sprite), slices);
    struct Case {
        const char* label;
        bool enabled, integerBox;
        float angle;
        Box want;
    };
    // The origin is the frame's corner, so 4..60 lands at 104..160 across and 54..110 down. The
    // quarter turn takes an offset (x, y) to (y, -x): the top becomes 50 - 60 = -10 and the bottom
    // 50 - 4 = 46. Switched off, 8..56 gives 108..156 and 58..106.
    const Case cases[] = {
        {"sliced, float mode", true, false, 0, {104, 54, 160, 110}},
        {"sliced, integer-box mode: inclusive, not rounded again", true, true, 0, {104, 54, 159, 109}},
        {"a quarter turn of the sliced box", true, false, 90, {104, -10, 160, 46}},
        {"a quarter turn in integer-box mode", true, true, 90, {104, -10, 159, 45}},
        {"switched off: the plain box", false, false, 0, {108, 58, 156, 106}},
    };
    for (const Case& c : cases) {
        slices->enabled = c.enabled;
        CollisionMode_SetIntegerBox(c.integerBox);
        // Each case gets a new instance, so no scale, angle or box carries over from the case
        // before.
        auto* instance = new CInstance(100, 50, 100001, 99, false);
        instance->SetSpriteIndex(sprite);
        instance->image_xscale = instance->image_yscale = 2;
        instance->image_angle = c.angle;
        ExpectBox(Computed(instance), c.want, c.label);
    }
}

}  // namespace
