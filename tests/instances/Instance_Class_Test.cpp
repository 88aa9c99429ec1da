/*
 * Checks the instance class on instances made directly by its constructor, without loading a game.
 * The fixture makes m_room the current instance list, the helpers fill the object and sprite
 * tables, and the tests then call setters and read back fields, flags, lists and saved bytes.
 * Objects and sprites have to be defined before an instance that takes its values from them. Much
 * of the state lies outside the instances, in tables, the with-set and the current lists, so
 * TearDown() has to put it back between tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "runner/graphics/Draw_Depth.h"
#include "runner/instances/Instance_State.h"
#include "runner/instances/Instance_WithSet.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/instances/Room_InstanceList.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/code/Script_Main.h"
#include "runner/runtime/objects/WeakRef.h"
#include "runner/runtime/values/Save_Writer.h"
#include "runner/sequences/Sequence_Main.h"
#include "runner/sprites/Function_SpriteDraw.h"
#include "runner/sprites/Skeleton_Instance.h"
#include "runner/sprites/Sprite_Draw.h"
#include "runner/sprites/Sprite_Edit.h"
#include "runner/sprites/Sprite_Main.h"
#include "tests/instances/Instance_TestSupport.h"

namespace instance_class_test {

namespace {

// Index 0 is left without an object on purpose: a test stores -1, which becomes 0, and expects to
// find no object there.
constexpr int32_t PARENT_OBJECT = 1;
constexpr int32_t CAR_OBJECT = 2;

// Gives the tests an empty current room list and a clean set of tables. Constructing an instance
// lists it with its object; getting into m_room takes a separate RelinkToRoom() or an append.
class InstanceClass : public InstanceObjectFixture {
protected:
    void SetUp() override {
        InstanceObjectFixture::SetUp();
        Room_SetCurrentInstanceList(&m_room);
    }

    void TearDown() override {
        InstanceObjectFixture::TearDown();  // frees the instances while objects, sprites and the room exist
        Room_SetCurrentInstanceList(nullptr);
        // From here on, what the tests leave in global state is undone, such as the rebuild
        // request set by a deactivation or the drawing depth of 12. Left in place, it would reach
        // the next test.
        Object_FreeAll();
        Sprite_FreeAll();
        Script_FreeAll();
        WithSet_Clear();
        InstanceListRebuildRequest_Clear();
        CollisionTree_SetKeepsAllInstances(false);
        Draw_SetCurrentDepth(0);
    }

    // A car object (child of a parent object) with a 16x8 sprite whose origin is its centre.
    CObject* DefineCar(uint8_t flags = OBJECT_VISIBLE) {
        // The parent gets no flags, so an instance moved from a solid car to it must lose its
        // solid flag.
        CObject* parent = Object_Add(PARENT_OBJECT);
        parent->name = "objVehicle";
        CObject* car = Object_Add(CAR_OBJECT);
        car->name = "objCar";
        car->parentIndex = PARENT_OBJECT;
        car->flags = flags;
        // Four frames matter to the tests that change the count later: an image index of 2.5 out
        // of 4 becomes 5 out of 8.
        car->spriteIndex = AddSprite(4);
        car->depth = -10;
        return car;
    }

    // The box edges are inclusive, so 15 and 7 give 16 x 8 pixels. Frame count and kind are left
    // to the caller.
    static int32_t AddSprite(int32_t frames, int32_t kind = 0) {
        CSprite sprite;
        sprite.frameCount = frames;
        sprite.kind = kind;
        sprite.bboxRight = 15;
        sprite.bboxBottom = 7;
        sprite.originX = 8;
        sprite.originY = 4;
        return Sprite_Add(sprite);
    }

    // Instances made without an id share 100001, so tests that use several of them compare
    // pointers. A test that needs separate ids passes its own.
    static CInstance* NewInstance(float x = 10, float y = 20, int32_t objectIndex = CAR_OBJECT, int32_t id = 100001) {
        return new CInstance(x, y, id, objectIndex, true);
    }

    RoomInstanceList m_room;
};

// Follows the links from the head, so the result is the order in which the room is walked. The
// tail and count are kept separately and are checked by the tests on their own.
std::vector<CInstance*> RoomOrder(const RoomInstanceList& room) {
    std::vector<CInstance*> order;
    for (CInstance* i = room.head; i != nullptr; i = i->m_pRoomNext) order.push_back(i);
    return order;
}

// Copies the bytes because a value in the save form need not be aligned for its type: the member's
// double is read at offset 244, which is no multiple of 8.
template <typename T>
T ReadAt(const SaveWriter_Memory& writer, uint32_t offset) {
    T value;
    std::memcpy(&value, writer.Data() + offset, sizeof value);
    return value;
}

// The fixed part of the save form: everything before the path record flag, then the flag, the
// layer and the member count.
constexpr uint32_t SAVE_FIXED_BYTES = 184;
// Comes between the path flag and the layer when the instance has a path record. It moves the
// layer from 176 to 228 and the member count from 180 to 232.
constexpr uint32_t SAVE_PATH_RECORD_BYTES = 52;

}  // namespace

TEST_F(InstanceClass, NewInstanceStartsFromItsPositionAndTheDefaults) {
    DefineCar();
    CInstance* instance = NewInstance(10, 20);
    EXPECT_EQ(instance->xstart, 10);
    EXPECT_EQ(instance->xprevious, 10);
    EXPECT_EQ(instance->ystart, 20);
    EXPECT_EQ(instance->yprevious, 20);
    EXPECT_EQ(instance->gravity_direction, 270);
    // -1 marks an alarm that is not running; 0 would be a value of its own.
    for (int32_t i = 0; i < INSTANCE_ALARM_COUNT; ++i) EXPECT_EQ(instance->GetAlarm(i), -1);
    EXPECT_EQ(instance->image_blend, 0xFFFFFFu);
    EXPECT_EQ(instance->layer, -1);
    EXPECT_EQ(instance->image_xscale, 1);
    EXPECT_EQ(instance->image_alpha, 1);
    EXPECT_EQ(instance->m_destroyStamp, -1);
    EXPECT_EQ(instance->m_createMotionStep, MotionStepCounter_Get());
    EXPECT_EQ(instance->ObjectKind(), OBJECT_KIND_INSTANCE);
    EXPECT_GE(instance->m_slot, 0);
    ASSERT_NE(instance->m_prototype, nullptr);
    EXPECT_STREQ(instance->m_prototype->m_className, "[[Instance]]");
    // The first instance is still alive here, so equal pointers mean the two share one prototype.
    EXPECT_EQ(NewInstance()->m_prototype, instance->m_prototype) << "one shared prototype";

    // Self and other are plain objects; the checked downcast finds the instance.
    ZKObjectBase* self = instance;
    // Instance_FromObject() gives null for a struct or a null pointer, and Instance_GetId() gives
    // INSTANCE_ID_NOONE for a struct, so callers can pass any self without testing its kind first.
    EXPECT_EQ(Instance_FromObject(self), instance);
    EXPECT_EQ(Instance_GetId(self), 100001);
    ZKObjectBase* structure = NewStruct();
    EXPECT_EQ(Instance_FromObject(structure), nullptr);
    EXPECT_EQ(Instance_GetId(structure), INSTANCE_ID_NOONE);
    EXPECT_EQ(Instance_FromObject(nullptr), nullptr);
}

TEST_F(InstanceClass, TheObjectGivesSpriteMaskDepthAndFlags) {
    // Four object flags are turned on together to show that each one is carried over to the
    // matching instance flag.
    CObject* car = DefineCar(OBJECT_SOLID | OBJECT_VISIBLE | OBJECT_PERSISTENT | OBJECT_MANAGED);
    CInstance* instance = NewInstance();
    EXPECT_EQ(instance->m_pObject, car);
    EXPECT_EQ(instance->object_index, CAR_OBJECT);
    EXPECT_EQ(instance->sprite_index, car->spriteIndex);
    // The car object names no mask sprite, which an instance shows as -1; its shape then comes
    // from the sprite.
    EXPECT_EQ(instance->mask_index, -1);
    EXPECT_EQ(instance->depth, -10);
    const uint32_t expected = INSTANCE_SOLID | INSTANCE_VISIBLE | INSTANCE_PERSISTENT | INSTANCE_MANAGED | INSTANCE_BBOX_STALE;
    EXPECT_EQ(instance->m_instanceFlags & expected, expected);

    // The instance is listed with its object and every ancestor, once.
    EXPECT_TRUE(car->Contains(instance));
    EXPECT_TRUE(Object_FindByIndex(PARENT_OBJECT)->Contains(instance));
    // The parent already listed the instance as a car's ancestor. It now lists it directly, and
    // the count has to stay 1 and not become 2.
    instance->SetObjectIndex(PARENT_OBJECT, true);
    EXPECT_FALSE(car->Contains(instance));
    EXPECT_EQ(Object_FindByIndex(PARENT_OBJECT)->instanceCount, 1);
    EXPECT_EQ(instance->m_instanceFlags & INSTANCE_SOLID, 0u) << "the parent is not solid";

    // -1 is stored as 0; an unknown object leaves no record.
    instance->SetObjectIndex(-1, true);
    EXPECT_EQ(instance->object_index, 0);
    EXPECT_EQ(instance->m_pObject, nullptr);
    EXPECT_EQ(Object_FindByIndex(PARENT_OBJECT)->instanceCount, 0);

    // Destruction takes the instance out of the lists.
    CInstance* second = NewInstance();
    // Both counts were 0 before this instance was made, so the zeros below show that freeing
    // removed it from the car and from its parent.
    second->FreeNow(false);
    EXPECT_EQ(car->instanceCount, 0);
    EXPECT_EQ(Object_FindByIndex(PARENT_OBJECT)->instanceCount, 0);
}

// The sprite built-ins stand below the instances and see their caller only through the hook the
// instances fill: an instance answers its sprite and where it draws it, anything else nothing.
TEST_F(InstanceClass, SpriteBuiltInsSeeTheCallingInstanceThroughTheirHook) {
    DefineCar();
    CInstance* instance = NewInstance(12.5f, -3);
    instance->image_index = 2.5f;
    instance->image_xscale = -2, instance->image_yscale = 0.5f;
    instance->image_angle = 30;
    instance->image_blend = 0x00FF80;
    instance->image_alpha = 0.25f;
    int32_t sprite = -1;
    SpriteDrawPlacement p;
    ASSERT_TRUE(Sprite_CallerHooks().selfPlacement(instance, &sprite, &p));
    EXPECT_EQ(sprite, instance->sprite_index);
    EXPECT_EQ(p.frame, 2.5f);
    EXPECT_EQ(p.x, 12.5f);
    EXPECT_EQ(p.y, -3.0f);
    EXPECT_EQ(p.xScale, -2.0f);
    EXPECT_EQ(p.yScale, 0.5f);
    EXPECT_EQ(p.angle, 30.0f);
    EXPECT_EQ(p.colour, 0x00FF80u);
    EXPECT_EQ(p.alpha, 0.25f);

    // The frame is the image index as the instance keeps it in step with its sprite's frame count.
    Sprite_Get(instance->sprite_index)->frameCount = 8;
    ASSERT_TRUE(Sprite_CallerHooks().selfPlacement(instance, &sprite, &p));
    EXPECT_EQ(p.frame, 5.0f);

    ZKObjectBase* plain = ZKObjectBase_New(0, MEMBER_KIND_UNSET, OBJECT_KIND_STRUCT, false);
    EXPECT_FALSE(Sprite_CallerHooks().selfPlacement(plain, &sprite, &p));
    EXPECT_FALSE(Sprite_CallerHooks().selfPlacement(nullptr, &sprite, &p));
}

TEST_F(InstanceClass, DirectionIsKeptBetweenZeroAnd360) {
    CInstance* instance = NewInstance();
    // Whole turns are added or removed until the value is at least 0 and below 360: -90 + 360 =
    // 270, 725 - 720 = 5, and 360 itself becomes 0.
    for (auto [given, stored] : {std::pair{-90.0f, 270.0f}, {725.0f, 5.0f}, {360.0f, 0.0f}, {-720.0f, 0.0f}, {45.5f, 45.5f}, {0.0f, 0.0f}, {359.5f, 359.5f}, {1080.25f, 0.25f}}) {
        instance->SetDirection(given);
        EXPECT_EQ(instance->direction, stored) << "direction " << given;
    }
}

TEST_F(InstanceClass, SpeedAndComponentsFollowEachOther) {
    CInstance* instance = NewInstance();
    instance->SetSpeed(2);
    instance->SetDirection(90);
    // The cosine of 90 degrees comes out as a tiny number, not zero. Without the snap the instance
    // would drift sideways.
    EXPECT_EQ(instance->hspeed, 0) << "snapped to the whole number";
    EXPECT_EQ(instance->vspeed, -2) << "up the screen";

    struct Case {
        float hspeed, vspeed;
        float speed, direction;
    };
    // Screen y grows downwards, so the vertical part is negated before the angle is taken: (3, -4)
    // points up and right at about 53.13 degrees, (1, 1) down and right at 315. No movement gives
    // direction 0.
    for (Case c : {Case{3, -4, 5, 53.130100f}, Case{-1, 0, 1, 180}, Case{0, 2, 2, 270}, Case{0, -2, 2, 90}, Case{0, 0, 0, 0},
                   Case{1, 1, std::sqrt(2.0f), 315}}) {
        // Written straight to the field, which leaves speed and direction as they were. The
        // SetVSpeed() calls below bring them up to date from both components.
        instance->hspeed = c.hspeed;
        instance->SetVSpeed(c.vspeed + 1);  // make the next call a change
        instance->SetVSpeed(c.vspeed);
        EXPECT_NEAR(instance->speed, c.speed, 1e-5) << c.hspeed << ", " << c.vspeed;
        EXPECT_NEAR(instance->direction, c.direction, 1e-4) << c.hspeed << ", " << c.vspeed;
    }

    instance->hspeed = instance->vspeed = 0;
    // Motion is added as vectors: 3 to the right and 4 upwards give the components 3 and -4, and
    // so a speed of 5.
    instance->AddMotion(0, 3);
    instance->AddMotion(90, 4);
    EXPECT_EQ(instance->hspeed, 3);
    EXPECT_EQ(instance->vspeed, -4);
    EXPECT_EQ(instance->speed, 5);
}

// Every heading, revisited in another order and at speeds whose products fall on halves, whole
// numbers and huge magnitudes, gives exactly the components computed from scratch.
TEST_F(InstanceClass, TurningGivesTheExactComponentsOfEveryHeadingAgain) {
    // The same rule the setters are held to: a component closer than 0.0001 to a whole number
    // becomes that number, so 1.99995 turns into 2 while 1.9998 stays.
    auto snap = [](double v) {
        const double whole = std::nearbyint(v);
        return std::fabs(v - whole) < 0.0001 ? whole : v;
    };
    auto expectExact = [&](const CInstance* i) {
        // The degree factor is worked out in float and widened afterwards. A more exact factor
        // would change the last bits and fail the comparison below.
        const double radians = double(i->direction) * double(3.1415927f / 180.0f);
        const float h = float(snap(i->speed * std::cos(radians)));
        const float v = float(snap(-i->speed * std::sin(radians)));
        // Compares bytes because == treats 0 and -0 as equal, and the components must match in the
        // sign of zero too.
        EXPECT_EQ(std::memcmp(&i->hspeed, &h, sizeof h), 0) << i->direction << " at " << i->speed << ": " << i->hspeed;
        EXPECT_EQ(std::memcmp(&i->vspeed, &v, sizeof v), 0) << i->direction << " at " << i->speed << ": " << i->vspeed;
    };
    // One instance gets its speed first, the other its direction first, so both setters are shown
    // to rebuild the components.
    CInstance* first = NewInstance();
    CInstance* second = NewInstance();
    std::vector<float> headings;
    // Steps of 0.3 run from 0 to about 359.7. The extra headings add the quarter turns, negative
    // zero, a value just below 360 and one barely above zero.
    for (int step = 0; step < 1200; ++step) headings.push_back(float(step) * 0.3f);
    for (float extra : {0.0f, -0.0f, 90.0f, 180.0f, 270.0f, 359.99997f, 45.5f, 1e-30f}) headings.push_back(extra);
    const float speeds[] = {1, 2.5f, -3, 0.5f, 1e-7f, 3e15f, 7e30f, 0};
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t k = 0; k < headings.size(); ++k) {
            // The second pass jumps through the list. There are 1200 + 8 = 1208 headings and 7919
            // shares no factor with that number, so each heading is still reached exactly once,
            // only in another order.
            const size_t at = pass == 0 ? k : (k * 7919) % headings.size();
            first->SetSpeed(speeds[at % std::size(speeds)]);
            first->SetDirection(headings[at]);
            expectExact(first);
            second->SetDirection(headings[headings.size() - 1 - at]);
            second->SetSpeed(speeds[(at + 3) % std::size(speeds)]);
            expectExact(second);
        }
    }
}

TEST_F(InstanceClass, AlarmsOutsideTheTwelveAreIgnored) {
    CInstance* instance = NewInstance();
    // 11 is the last valid index. The calls with 12 and -1 must not write next to the array, and
    // reading there gives -1, the same as an alarm that is not set.
    instance->SetAlarm(11, 30);
    instance->SetAlarm(12, 5);
    instance->SetAlarm(-1, 5);
    EXPECT_EQ(instance->GetAlarm(11), 30);
    EXPECT_EQ(instance->GetAlarm(12), -1);
    EXPECT_EQ(instance->GetAlarm(-1), -1);
    for (int32_t i = 0; i < 11; ++i) EXPECT_EQ(instance->alarm[i], -1);
}

// The record is created by the first setter that needs it, so an instance that never uses paths or
// timelines keeps a null pointer. Code that reads the record has to allow for that.
TEST_F(InstanceClass, PathRecordIsMadeOnFirstUse) {
    CInstance* instance = NewInstance();
    EXPECT_EQ(instance->m_pPathTimeline, nullptr);
    instance->SetPathScale(2);
    ASSERT_NE(instance->m_pPathTimeline, nullptr);
    EXPECT_EQ(instance->m_pPathTimeline->path_index, -1);
    EXPECT_EQ(instance->m_pPathTimeline->timeline_speed, 1);
    EXPECT_EQ(instance->m_pPathTimeline->path_scale, 2);
    // Positions are held between 0 and 1: 1.5 is stored as 1 and -0.5 as 0.
    instance->SetPathPosition(1.5f);
    EXPECT_EQ(instance->m_pPathTimeline->path_position, 1);
    instance->SetPathPositionPrevious(-0.5f);
    EXPECT_EQ(instance->m_pPathTimeline->path_positionprevious, 0);
}

TEST_F(InstanceClass, GeometrySettersKeepTheDerivedFlags) {
    CInstance* instance = NewInstance();
    // Works the flag out once as a starting point. The geometry setters then keep it in step: it
    // is on with angle 0 and scale 1, and off once the instance is turned or mirrored.
    instance->UpdateSimpleDrawFlag();
    EXPECT_NE(instance->m_instanceFlags & INSTANCE_SIMPLE_DRAW, 0u);
    instance->SetImageAngle(30);
    EXPECT_EQ(instance->m_instanceFlags & INSTANCE_SIMPLE_DRAW, 0u);
    instance->SetImageAngle(0);
    instance->SetImageXScale(-1);
    EXPECT_EQ(instance->m_instanceFlags & INSTANCE_SIMPLE_DRAW, 0u);
    instance->SetImageXScale(1);
    EXPECT_NE(instance->m_instanceFlags & INSTANCE_SIMPLE_DRAW, 0u);

    // The flag is cleared by hand because a new instance starts with a stale box, which would hide
    // whether SetPosition() set it.
    instance->m_instanceFlags &= ~INSTANCE_BBOX_STALE;
    instance->SetPosition(10, 20);
    EXPECT_EQ(instance->m_instanceFlags & INSTANCE_BBOX_STALE, 0u) << "no change, nothing to do";
    instance->SetPosition(11, 20);
    EXPECT_NE(instance->m_instanceFlags & INSTANCE_BBOX_STALE, 0u);
    EXPECT_EQ(instance->x, 11);

    instance->SetDeactivated(false);
    EXPECT_FALSE(InstanceListRebuildRequest_IsSet()) << "not a change";
    // Changing the state asks for the instance lists to be rebuilt, while setting the state it
    // already has asks for nothing.
    instance->SetDeactivated(true);
    EXPECT_TRUE(InstanceListRebuildRequest_IsSet());
    EXPECT_NE(instance->m_instanceFlags & INSTANCE_DEACTIVATED, 0u);
}

TEST_F(InstanceClass, SpriteChangesResetTheFrameAndFollowFrameCounts) {
    DefineCar();
    CInstance* instance = NewInstance();
    const int32_t three = AddSprite(3);
    // Written straight to the field to put the index beyond the new sprite's last frame, which is
    // 2.
    instance->image_index = 5;
    instance->SetSpriteIndex(three);
    EXPECT_EQ(instance->image_index, 0) << "past the new sprite's last frame";
    EXPECT_EQ(instance->GetImageNumber(), 3);

    instance->image_index = 2;
    EXPECT_EQ(instance->GetImageIndex(), 2);
    // The index follows the sprite when it is next read: frame 2 of 3 becomes 2 * 6 / 3 = 4.
    Sprite_Get(three)->frameCount = 6;
    EXPECT_EQ(instance->GetImageIndex(), 4) << "rescaled to the new frame count";

    // The sprite says 12 frames, yet the instance must answer 1, so the stored count is not used
    // for a skeletal sprite without data. Going back to an ordinary sprite drops the skeleton.
    const int32_t skeletal = AddSprite(12, SPRITE_KIND_SKELETAL);
    instance->SetSpriteIndex(skeletal);
    ASSERT_NE(instance->GetSkeletonInstance(), nullptr);
    EXPECT_EQ(instance->GetImageNumber(), 1) << "a skeleton without data counts one frame";
    instance->SetSpriteIndex(three);
    EXPECT_EQ(instance->m_pSkeleton, nullptr);

    auto* sequence = new CSequence();
    CSequenceBaseTrack* track = SequenceTrack_New(SEQ_TRACK_SPRITEFRAMES);
    // The later frame is added first, so taking the keyframe that was added first would give 7 and
    // not the expected 3.5.
    for (float frame : {7.0f, 3.5f}) track->store->AddKeyframe(frame, 1, false, false, new KeyframeChannelMap(1));
    sequence->PushTrack(SequenceTrack_New(SEQ_TRACK_GROUP));
    // The frame track sits inside a group, so a search of the top-level tracks alone would miss
    // it.
    sequence->firstTrack->PushSubTrack(track);
    CSprite driven;
    driven.frameCount = 10;
    driven.sequence = sequence;
    instance->SetSpriteIndex(Sprite_Add(driven));
    EXPECT_EQ(instance->m_sequencePosition, 3.5f) << "the first keyframe of the frame track, wherever it sits";
    Sequence_ForgetScriptClasses();

    instance->SetSpriteIndex(-1);
    EXPECT_EQ(instance->GetImageNumber(), 0);
}

TEST_F(InstanceClass, OrientedBoxIsTheMaskAroundThePosition) {
    DefineCar();
    CInstance* instance = NewInstance(100, 50);
    // Left is 100 - 8 - 0.5 = 91.5. The right edge adds the full width of 16, one more than the
    // inclusive 15, and gives 107.5. Top and bottom follow the same way: 45.5 and 45.5 + 8 = 53.5.
    const OrientedBox box = instance->GetOrientedBox();
    // Mask 0..15 x 0..7 around the origin (8, 4), shifted by the position less half a pixel.
    const OrientedBox_Point expected[4] = {{91.5f, 45.5f}, {107.5f, 45.5f}, {107.5f, 53.5f}, {91.5f, 53.5f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(box.corner[i].x, expected[i].x) << "corner " << i;
        EXPECT_FLOAT_EQ(box.corner[i].y, expected[i].y) << "corner " << i;
    }

    // The mask sprite wins over the sprite.
    CSprite square;
    square.bboxRight = square.bboxBottom = 1;
    instance->SetMaskIndex(Sprite_Add(square));
    // The mask box runs from 0 to 1 with its origin at 0, so the far corner is 99.5 + 2 = 101.5.
    EXPECT_FLOAT_EQ(instance->GetOrientedBox().corner[2].x, 101.5f);

    // With neither mask nor sprite the box shrinks to one point, the position less half a pixel.
    instance->SetMaskIndex(-1);
    instance->SetSpriteIndex(-1);
    for (const OrientedBox_Point& corner : instance->GetOrientedBox().corner) {
        EXPECT_FLOAT_EQ(corner.x, 99.5f);
        EXPECT_FLOAT_EQ(corner.y, 49.5f);
    }
}

TEST_F(InstanceClass, RoomListRunsFromTheSmallestDepth) {
    CInstance* a = NewInstance();
    CInstance* b = NewInstance();
    CInstance* c = NewInstance();
    // Depths are written straight to the fields; the list is sorted by what RelinkToRoom() finds
    // when it is called.
    a->depth = 10;
    b->depth = 5;
    c->depth = 10;
    for (CInstance* i : {a, b, c}) i->RelinkToRoom();
    EXPECT_EQ(RoomOrder(m_room), (std::vector<CInstance*>{b, a, c})) << "after entries of equal depth";
    EXPECT_EQ(m_room.tail, c);
    EXPECT_EQ(m_room.count, 3);

    b->depth = 20;
    // The instance is already linked. It has to be taken out before it is put in again, which the
    // count of 3 shows.
    b->RelinkToRoom();
    EXPECT_EQ(RoomOrder(m_room), (std::vector<CInstance*>{a, c, b}));
    EXPECT_EQ(m_room.count, 3);

    // Frees an entry from the middle, so the links on both sides have to be joined and the tail
    // stays as it was.
    c->FreeNow(false);
    EXPECT_EQ(RoomOrder(m_room), (std::vector<CInstance*>{a, b}));
    EXPECT_EQ(m_room.count, 2);
    EXPECT_EQ(m_room.tail, b);

    CInstance* asleep = NewInstance();
    asleep->SetDeactivated(true);
    asleep->RelinkToRoom();
    EXPECT_EQ(m_room.count, 2) << "a deactivated instance stays out of the room";
}

// Checks the byte layout of the save form at fixed offsets. A field added, removed or resized
// moves everything after it, and this test then fails.
TEST_F(InstanceClass, SaveFormEndsWithTheMembers) {
    DefineCar();
    CInstance* instance = NewInstance(10, 20, CAR_OBJECT, 100007);
    instance->SetAlarm(3, 9);
    {
        SaveWriter_Memory writer;
        instance->Serialise(&writer);
        ASSERT_EQ(writer.Size(), SAVE_FIXED_BYTES);
        EXPECT_EQ(ReadAt<int32_t>(writer, 0), 100007);
        EXPECT_EQ(ReadAt<int32_t>(writer, 8), CAR_OBJECT);
        EXPECT_EQ(ReadAt<float>(writer, 52), 10.0f) << "x";
        EXPECT_EQ(ReadAt<int32_t>(writer, 124 + 3 * 4), 9) << "alarm 3";
        EXPECT_EQ(ReadAt<int32_t>(writer, 172), 0) << "no path record";
        EXPECT_EQ(ReadAt<int32_t>(writer, 176), -1) << "layer";
        EXPECT_EQ(ReadAt<int32_t>(writer, 180), 0) << "no members";
        // Saving is not a pure read: it computes a stale box first, which clears the flag on the
        // instance.
        EXPECT_EQ(instance->m_instanceFlags & INSTANCE_BBOX_STALE, 0u) << "the box was brought up to date";
    }

    // Setting the timeline speed is enough to create the path record, so the second save takes the
    // longer form.
    instance->SetTimelineSpeed(2);
    instance->AddReal("fuel", 2.5, 0);
    SaveWriter_Memory writer;
    instance->Serialise(&writer);
    // The member count was the last 4 bytes of the fixed part, and the record pushes it back: 184
    // - 4 + 52 = 232.
    const uint32_t members = SAVE_FIXED_BYTES - 4 + SAVE_PATH_RECORD_BYTES;
    // After the offset of the count come 4 bytes for the count, 4 for the variable id and 12 for
    // the value, which is a 4-byte kind and an 8-byte double. The total is 252.
    ASSERT_EQ(writer.Size(), members + 4 + 4 + 12);
    EXPECT_EQ(ReadAt<int32_t>(writer, 172), 1);
    EXPECT_EQ(ReadAt<float>(writer, 172 + SAVE_PATH_RECORD_BYTES), 2.0f) << "timeline speed ends the record";
    EXPECT_EQ(ReadAt<int32_t>(writer, members), 1);
    EXPECT_EQ(ReadAt<int32_t>(writer, members + 4), Variable_FindId(nullptr, "fuel"));
    EXPECT_EQ(ReadAt<uint32_t>(writer, members + 8), uint32_t(VALUE_REAL));
    EXPECT_EQ(ReadAt<double>(writer, members + 12), 2.5);
}

TEST_F(InstanceClass, WeakReferencesToAFreedInstanceAreCleared) {
    CInstance* instance = NewInstance();
    CWeakRef* weakRef = WeakRef_Create(instance);
    // Freeing the instance clears the reference's target, so whoever holds the weak reference sees
    // null and not a dangling pointer.
    instance->FreeNow(false);
    EXPECT_EQ(weakRef->m_target, nullptr);
}

TEST_F(InstanceClass, WithSetGathersDistinctInstances) {
    CInstance* a = NewInstance();
    CInstance* b = NewInstance();
    // The result tells whether the instance was there before the call. It is added either way.
    EXPECT_FALSE(WithSet_AddCheck(a));
    WithSet_Add(b);
    EXPECT_TRUE(WithSet_AddCheck(a)) << "already there; moved to the end";
    ASSERT_EQ(WithSet_Count(), 2);
    EXPECT_EQ(WithSet_At(0), b);
    EXPECT_EQ(WithSet_At(1), a);
    // A freed instance must leave the set as well, or a later walk would touch freed memory.
    b->FreeNow(false);
    EXPECT_EQ(WithSet_Count(), 1);

    InstanceList list;
    // Returns the position of the instance, whether it was added now or found. The first one keeps
    // 0 after 40 others have joined, and the last of those stands at 40.
    EXPECT_EQ(InstanceList_AddUnique(&list, a), 0);
    std::vector<CInstance*> many;
    for (int32_t i = 0; i < 40; ++i) many.push_back(NewInstance());
    for (CInstance* i : many) InstanceList_AddUnique(&list, i);
    EXPECT_EQ(InstanceList_AddUnique(&list, a), 0);
    EXPECT_EQ(InstanceList_AddUnique(&list, many[39]), 40);
    EXPECT_EQ(list.count, 41);
    EXPECT_EQ(list.capacity, 64);
    InstanceList_Free(&list);
}

// A struct or a null self has no depth of its own, so the current drawing depth of 12 is answered
// for them.
TEST_F(InstanceClass, DrawDepthOfAnythingButAnInstanceIsTheDrawingDepth) {
    CInstance* instance = NewInstance();
    instance->depth = -3;
    Draw_SetCurrentDepth(12);
    EXPECT_EQ(CInstance::GetDrawDepth(instance), -3);
    EXPECT_EQ(CInstance::GetDrawDepth(NewStruct()), 12);
    EXPECT_EQ(CInstance::GetDrawDepth(nullptr), 12);
}

// A number is callable when it is the index of a built-in, from 0 to the count less one, or
// FUNCTION_ID_SCRIPT_BASE plus the index of an existing script. The numbers come as real, int32
// and int64 to show that the kind does not matter. Of objects, a method is callable and a plain
// struct is not.
TEST_F(InstanceClass, CallableValues) {
    const int32_t script = Script_Add("qnl_Script_CarControl");
    const int32_t builtins = Function_Count();
    auto* method = new CScriptRef(0, MEMBER_KIND_UNSET);
    const RValue methodValue = ObjectValue(method);
    const RValue structValue = ObjectValue(NewStruct());

    EXPECT_TRUE(Value_IsCallable(&methodValue));
    EXPECT_FALSE(Value_IsCallable(&structValue));
    RValue number = RValue_MakeReal(builtins);
    EXPECT_FALSE(Value_IsCallable(&number)) << "one past the last built-in";
    number = RValue_MakeInt32(FUNCTION_ID_SCRIPT_BASE + script);
    EXPECT_TRUE(Value_IsCallable(&number));
    number = RValue_MakeInt64(FUNCTION_ID_SCRIPT_BASE + Script_GetCount());
    EXPECT_FALSE(Value_IsCallable(&number));
    number = RValue_MakeReal(-1);
    EXPECT_FALSE(Value_IsCallable(&number));
    // With no built-ins registered the last index would be -1, which was just shown not to be
    // callable.
    if (builtins > 0) {
        number = RValue_MakeReal(builtins - 1);
        EXPECT_TRUE(Value_IsCallable(&number));
    }
    RValue text;
    // Text is not turned into a number, even when it spells a possible index.
    RValue_InitString(&text, "0");
    EXPECT_FALSE(Value_IsCallable(&text));
    RValue_Free(&text);
}

namespace {

// A sprite edited by game code marks the box of every instance drawing it, active or deactivated.
TEST_F(InstanceClass, SpriteEditsMarkTheBoxesOfTheInstancesDrawingIt) {
    const int32_t carSprite = DefineCar()->spriteIndex;
    const int32_t otherSprite = AddSprite(1);
    CInstance* active = NewInstance(0, 0, CAR_OBJECT, 100001);
    CInstance* other = NewInstance(0, 0, CAR_OBJECT, 100002);
    CInstance* asleep = NewInstance(0, 0, CAR_OBJECT, 100003);
    // Set on the field and not through the setter, so the instance stays listed as a car and
    // differs in its sprite alone. It must not be marked, which shows that the match goes by
    // sprite and not by object.
    other->sprite_index = otherSprite;
    RoomInstanceList deactivated;
    RoomInstanceList_Append(&m_room, active);
    RoomInstanceList_Append(&m_room, other);
    RoomInstanceList_Append(&deactivated, asleep);
    Room_SetCurrent(nullptr, &m_room, nullptr, &deactivated);
    // New instances start with a stale box, so the flags are cleared to make the marking below
    // visible.
    for (CInstance* i : {active, other, asleep}) i->m_instanceFlags &= ~uint32_t(INSTANCE_BBOX_STALE);

    Sprite_InvalidateInstances(carSprite);
    EXPECT_NE(active->m_instanceFlags & INSTANCE_BBOX_STALE, 0u);
    EXPECT_NE(asleep->m_instanceFlags & INSTANCE_BBOX_STALE, 0u);
    EXPECT_EQ(other->m_instanceFlags & INSTANCE_BBOX_STALE, 0u);

    // The deactivated list is local and ends with this test, while the instances live until
    // TearDown(). Moving the instance to m_room and dropping the list from the current room keeps
    // both from pointing at a list that no longer exists.
    RoomInstanceList_Unlink(asleep);
    RoomInstanceList_Append(&m_room, asleep);
    Room_SetCurrent(nullptr, &m_room, nullptr, nullptr);
}

}  // namespace

}  // namespace instance_class_test
