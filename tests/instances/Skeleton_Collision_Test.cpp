// Instances drawing a skeleton collide through its bounding-box attachments: the box comes from
// the posed polygon and the precise stage of every test asks the polygon, against points, other
// skeletons and sprite masks. The skeleton is the test skeleton of the sprite tests, whose 16-pixel
// square bounding box stands at (110, 80) when the instance is at (100, 100).
#include <gtest/gtest.h>

#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_State.h"
#include "tests/instances/Instance_Query_TestSupport.h"
#include "tests/instances/Object_Game_TestSupport.h"
#include "tests/sprites/Skeleton_TestData.h"
#include "tests/support/Game_Desc.h"

namespace skeleton_collision_test {

constexpr int32_t OBJ_SKELETON = 0, OBJ_BOX = 1;

DataFileDesc Game() {
    DataFileDesc d;
    d.gameName = "skeleton_collision";
    DataFileSprite hero = query_test::Sprite("spr_hero", 1, 1, 1, 0, 0);
    hero.kind = 2;
    hero.headerVersion = 3;
    hero.frames.clear();
    hero.skeleton.json = skeleton_test::SKELETON;
    hero.skeleton.atlas = skeleton_test::ATLAS;
    const std::vector<uint32_t> pixels(64 * 64, 0xFFFFFFFFu);
    hero.skeleton.pages = {{64, 64, DataFile_EncodePng(pixels.data(), 64, 64)}};
    DataFileSprite box = query_test::Sprite("spr_box", 8, 8, 1, 0, 0);
    box.masks = {query_test::Mask(8, 8, [](int32_t, int32_t) { return false; })};
    d.sprites = {hero, box};
    DataFileObject heroObject, boxObject;
    heroObject.name = "obj_hero", heroObject.sprite = 0;
    boxObject.name = "obj_box", boxObject.sprite = 1;
    d.objects = {heroObject, boxObject};
    d.rooms = {EmptyRoom("rm_only")};
    return d;
}

class SkeletonCollision : public ObjectGameFixture {
protected:
    void SetUp() override {
        ObjectGameFixture::SetUp();
        ASSERT_TRUE(Load(Game())) << output;
    }
    CInstance* At(int32_t object, float x, float y, float angle = 0) {
        CInstance* instance = Make(object);
        instance->SetPosition(x, y);
        instance->SetImageAngle(angle);
        instance->ComputeBoundingBox(false);
        return instance;
    }
};

TEST_F(SkeletonCollision, TheBoxComesFromTheBoundingPolygon) {
    CInstance* hero = At(OBJ_SKELETON, 100, 100);
    EXPECT_EQ(hero->bbox_left, 102);
    EXPECT_EQ(hero->bbox_top, 72);
    EXPECT_EQ(hero->bbox_right, 118);
    EXPECT_EQ(hero->bbox_bottom, 88);
    EXPECT_TRUE(hero->CollisionPoint(110, 80, true));
    EXPECT_FALSE(hero->CollisionPoint(130, 80, true));
}

TEST_F(SkeletonCollision, TheCornersOfATurnedPolygonsBoxAreOutsideItsPreciseShape) {
    // Turned by 45 degrees the square is a diamond inside a box of 11.3 around (110, 80).
    CInstance* hero = At(OBJ_SKELETON, 100, 100, 45);
    EXPECT_LT(hero->bbox_left, 100);
    EXPECT_TRUE(hero->CollisionPoint(100, 71, false)) << "the box alone";
    EXPECT_FALSE(hero->CollisionPoint(100, 71, true));
    EXPECT_TRUE(hero->CollisionPoint(110, 71, true));
    EXPECT_FALSE(hero->Collision_Instance(At(OBJ_BOX, 117, 87), true)) << "in the box's corner, off the diamond";
    EXPECT_TRUE(hero->Collision_Instance(At(OBJ_BOX, 112, 78), true));
}

TEST_F(SkeletonCollision, TwoSkeletonsMeetWhereTheirPolygonsCross) {
    CInstance* hero = At(OBJ_SKELETON, 100, 100);
    EXPECT_TRUE(hero->Collision_Instance(At(OBJ_SKELETON, 110, 108), true));
    EXPECT_FALSE(hero->Collision_Instance(At(OBJ_SKELETON, 140, 100), true));
}

}  // namespace skeleton_collision_test
