// Creating with a struct and a sequence instance, changing an instance's object (alone and at a
// point) and destroying at a point, on a writer-made game whose events note what ran.
#include <string>
#include <vector>

#include "runner/instances/Instance_Create.h"
#include "runner/instances/step/Run_Queues.h"
#include "runner/rooms/layers/Layer_Class.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/runtime/script_objects/Script_Ref.h"
#include "runner/runtime/variables/Variable_Names.h"
#include "runner/sprites/Sprite_Main.h"
#include "tests/instances/Object_Game_TestSupport.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/support/Game_Desc.h"

namespace {

// These are positions in the object list that ChangeGame() fills, so the two orders have to stay
// the same.
constexpr int32_t CAR = 0, TRUCK = 1, VEHICLE = 2, BARE = 3;

// What the instance's variable "bonus" holds as its event runs: "-" when it is not set.
std::string Bonus(ZKObjectBase* self) {
    // The lookup can fail before anything has used the name. A negative id ends the search here,
    // since there is no variable to read under it.
    const int32_t id = Variable_FindIdOnly("bonus");
    if (id < 0) return "-";
    RValue temporary = RValue_MakeUnset();
    const RValue* v = self->GetVarForRead(id, &temporary);
    // A value that is not a real also gives "-", so the dash does not prove the variable is
    // missing. The cut to int turns 7.0 into "7".
    return RValue_Kind(v) == VALUE_REAL ? std::to_string(int(v->val)) : "-";
}

// Makes one event function and registers it under qnl_Change_ plus the tag, the name by which
// ChangeGame() refers to it. Bonus() is read while the event runs, so the note shows whether the
// struct's variables had arrived by then.
#define NOTE_EVENT(tag, text)                                  \
    void qnl_Change_##tag(ZKObjectBase* self, ZKObjectBase*) { \
        qn::Frame frame("qnl_Change_" #tag, self);             \
        NoteRan((std::string(text) + " bonus " + Bonus(self)).c_str(), self); \
    }                                                          \
    QN_REGISTER(qnl_Change_##tag)

NOTE_EVENT(CarDestroy, "car destroy");
NOTE_EVENT(CarCleanUp, "car clean-up");
NOTE_EVENT(CarPreCreate, "car pre-create");
NOTE_EVENT(CarCreate, "car create");
NOTE_EVENT(TruckPreCreate, "truck pre-create");
NOTE_EVENT(TruckCreate, "truck create");

// Builds the game the tests load. The first number of an event triple picks the event: here 1 goes
// with destroy, 12 with clean-up, 14 with pre-create and 0 with create. The truck names
// obj_vehicle as its parent although that object comes later in the list. It has no destroy or
// clean-up function of its own, and the bare object has no events.
DataFileDesc ChangeGame() {
    DataFileDesc d;
    DataFileObject car{"obj_car"};
    car.depth = 10;
    car.events = {{1, 0, "qnl_Change_CarDestroy"},
                  {12, 0, "qnl_Change_CarCleanUp"},
                  {14, 0, "qnl_Change_CarPreCreate"},
                  {0, 0, "qnl_Change_CarCreate"}};
    DataFileObject truck{"obj_truck", "obj_vehicle"};
    // The tests look for these values on a car that became a truck. The depth of 30 differs from
    // both the car object's 10 and the 0 that Car() creates with, so the source of a depth can be
    // told.
    truck.depth = 30, truck.solid = true, truck.persistent = true, truck.visible = false;
    truck.events = {{14, 0, "qnl_Change_TruckPreCreate"}, {0, 0, "qnl_Change_TruckCreate"}};
    d.objects = {car, truck, {"obj_vehicle"}, {"obj_bare"}};
    d.rooms = {EmptyRoom("rm_change")};
    return d;
}

// Empties the record as it reads it, so each call reports what ran since the last one. Calling it
// twice in a row gives an empty second result.
std::vector<std::string> Tags() {
    std::vector<std::string> tags;
    for (const RanEvent& r : Ran()) tags.push_back(r.tag);
    Ran().clear();
    return tags;
}

// Collects what the iterator visits for an object index, in order and with repeats kept, so an
// instance found twice would fail the comparisons. No self or other is given.
std::vector<ZKObjectBase*> Iterated(int32_t target) {
    std::vector<ZKObjectBase*> seen;
    InstanceIterator it;
    for (InstanceIterator_Begin(&it, target, nullptr, nullptr); InstanceIterator_Get(&it) != nullptr;
         InstanceIterator_Next(&it))
        seen.push_back(InstanceIterator_Get(&it));
    return seen;
}

// Loads the game above, makes m_current the current room and gives car and truck a 10 x 10 solid
// shape. The vehicle and bare objects get no sprite.
class InstanceChange : public ObjectGameFixture {
protected:
    void SetUp() override {
        ObjectGameFixture::SetUp();
        ASSERT_TRUE(Load(ChangeGame())) << output;
        ObjectLists_Build();
        Common_SetCurrentRoom(&m_current);
        CSprite box;  // 10 x 10 from the position
        box.frameCount = 1;
        // The box edges are inclusive: 0 to 9 covers 10 pixels.
        box.bboxRight = box.bboxBottom = 9;
        box.precise = false;
        // A sprite without masks cannot collide: give it one, solid.
        box.width = box.height = 10;
        box.masks.assign(1, SpriteMaskBits{std::vector<uint8_t>(size_t(box.MaskBytes()), 0xFF)});
        box.masksBuilt = true;
        // The same shape is added twice to get two different indices, so a test can tell whose
        // sprite an instance carries.
        m_carSprite = Sprite_Add(box);
        m_truckSprite = Sprite_Add(box);
        Object_FindByIndex(CAR)->spriteIndex = m_carSprite;
        Object_FindByIndex(TRUCK)->spriteIndex = m_truckSprite;
        Object_FindByIndex(TRUCK)->maskIndex = m_truckSprite;
    }
    // The room stops being the current one before it is emptied, so the current-room pointer never
    // refers to a room being reset. The base fixture goes last because its SetUp ran first.
    void TearDown() override {
        Common_SetCurrentRoom(nullptr);
        m_current.Reset();
        Layer_ResetForTest();
        Room_ResetInstanceCountersForTest();
        Sprite_FreeAll();
        ObjectGameFixture::TearDown();
    }

    // Creates a car at depth 0, not at its object's 10, and drops the notes of its own creation.
    // What Tags() returns afterwards comes from the step under test.
    CInstance* Car(float x = 0, float y = 0) {
        CInstance* car = Instance_CreateDepth(CAR, x, y, 0);
        Ran().clear();
        return car;
    }

    CRoom m_current;
    int32_t m_carSprite = -1, m_truckSprite = -1;
};

TEST_F(InstanceChange, ChangingWithEventsEndsTheOldObjectAndStartsTheNew) {
    CInstance* car = Car();
    CInstance::ChangeTo(car, TRUCK, InstanceChangeEvents::Run);
    // The old object's two ending events come before the new object's two starting ones.
    EXPECT_EQ(Tags(), (std::vector<std::string>{"car destroy bonus -", "car clean-up bonus -",
                                                "truck pre-create bonus -", "truck create bonus -"}));
    EXPECT_EQ(car->object_index, TRUCK);
    EXPECT_EQ(car->sprite_index, m_truckSprite);
    EXPECT_EQ(car->mask_index, m_truckSprite);
    const uint32_t flags = car->m_instanceFlags;
    EXPECT_NE(flags & INSTANCE_SOLID, 0u);
    EXPECT_NE(flags & INSTANCE_PERSISTENT, 0u);
    EXPECT_EQ(flags & INSTANCE_VISIBLE, 0u);
    // Sprite and mask have changed, so the box worked out for the car no longer holds and must be
    // computed again before use.
    EXPECT_NE(flags & INSTANCE_BBOX_STALE, 0u);
    EXPECT_FLOAT_EQ(car->depth, 0) << "a version-2 game keeps the depth";
    EXPECT_EQ(Run_PendingDepthChanges(), 0);
}

// Changing an object works in two stages: the instance's own fields change at once, while the
// objects' lists wait for UpdateActiveLists(). INSTANCE_OBJECT_CHANGED marks the time between,
// when the iterator has to find what the lists do not show yet.
TEST_F(InstanceChange, TheObjectListsFollowAtTheListUpdateAndTheIteratorFindsTheInstanceMeanwhile) {
    CInstance* first = Car();
    // The middle one of three equal-depth cars is changed, so being relinked at the end of its
    // depth would show in the room's order.
    CInstance* car = Car();
    CInstance* last = Car();
    CInstance::ChangeTo(car, TRUCK, InstanceChangeEvents::Skip);
    EXPECT_TRUE(Tags().empty()) << "no events without performevents";
    EXPECT_NE(car->m_instanceFlags & INSTANCE_OBJECT_CHANGED, 0u);
    EXPECT_TRUE(Object_FindByIndex(CAR)->Contains(car)) << "the old object's lists hold it until the update";
    EXPECT_FALSE(Object_FindByIndex(TRUCK)->Contains(car));
    // The parent index must find it too. Comparing with a list of one also proves it is not
    // visited twice.
    for (int32_t target : {TRUCK, VEHICLE}) EXPECT_EQ(Iterated(target), std::vector<ZKObjectBase*>{car}) << target;

    UpdateActiveLists();
    EXPECT_EQ(car->m_instanceFlags & INSTANCE_OBJECT_CHANGED, 0u);
    EXPECT_FALSE(Object_FindByIndex(CAR)->Contains(car));
    EXPECT_TRUE(Object_FindByIndex(TRUCK)->Contains(car));
    EXPECT_EQ(Iterated(VEHICLE), std::vector<ZKObjectBase*>{car});
    EXPECT_EQ(Iterated(CAR), (std::vector<ZKObjectBase*>{first, last}));
    EXPECT_EQ(Run_PendingObjectChanges(), 0);
    // The room's list keeps its order: the change moved no instance among those of its depth.
    EXPECT_EQ(m_current.active.head, first);
    EXPECT_EQ(first->m_pRoomNext, car);
    EXPECT_EQ(car->m_pRoomNext, last);
}

// With the destroy flag already set, the change leaves out the car's destroy and clean-up events,
// but the truck's pre-create and create still run.
TEST_F(InstanceChange, AnInstanceWhoseDestroyBegunGetsOnlyTheNewObjectsCreation) {
    CInstance* car = Car();
    car->m_instanceFlags |= INSTANCE_DESTROY_BEGUN;
    CInstance::ChangeTo(car, TRUCK, InstanceChangeEvents::Run);
    EXPECT_EQ(Tags(), (std::vector<std::string>{"truck pre-create bonus -", "truck create bonus -"}));
}

TEST_F(InstanceChange, AGameWithoutLayersTakesTheObjectsDepth) {
    // With this off, the change takes the truck's 30 over the car's 0 and queues one depth change.
    // The version-2 case above keeps 0 and queues none.
    Game_Header().version2 = false;
    CInstance* car = Car();
    CInstance::ChangeTo(car, TRUCK, InstanceChangeEvents::Skip);
    EXPECT_FLOAT_EQ(car->depth, 30);
    EXPECT_EQ(Run_PendingDepthChanges(), 1);
}

// A refused change must leave no trace: no events, the same object index and nothing queued for
// the list update. Changing to the object it already has is refused too, but silently, hence the
// empty report.
TEST_F(InstanceChange, RefusedChangesChangeNothing) {
    CInstance* car = Car();
    ZKObjectBase* notInstance = ZKObjectBase_New(0, MEMBER_KIND_UNSET, OBJECT_KIND_STRUCT, false);
    struct Case {
        const char* label;
        ZKObjectBase* target;
        int32_t object;
        std::string report;
    };
    const Case cases[] = {
        {"an index with no object", car, 42, "Asking to change into non-existing object: 42"},
        {"a negative index", car, -1, "Asking to change into non-existing object: -1"},
        {"not an instance", notInstance, TRUCK, "not an instance"},
        {"its own object", car, CAR, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ReportedBy([&] { CInstance::ChangeTo(c.target, c.object, InstanceChangeEvents::Run); }), c.report);
        EXPECT_TRUE(Tags().empty());
        EXPECT_EQ(car->object_index, CAR);
        EXPECT_EQ(Run_PendingObjectChanges(), 0);
    }
    // The car at (0, 0) holds this point, so the bad index is what stops the change here, not a
    // lack of instances.
    EXPECT_EQ(ReportedBy([] { Instance_ChangeAtPosition(0, 0, 42, InstanceChangeEvents::Run); }),
              "Asking to change into non-existing object: 42");
    EXPECT_EQ(car->object_index, CAR);
}

// A car covers 10 pixels from its position. The point (5, 5) lies in the box 0 to 9 of the first
// car and 5 to 14 of the destroyed one, but not in 20 to 29. The destroyed car is therefore passed
// over for its state, not its place.
TEST_F(InstanceChange, AtAPointOnlyTheLiveInstancesWhoseShapeHoldsItChange) {
    CInstance* hit = Car(0, 0);
    CInstance* missed = Car(20, 0);
    CInstance* destroyed = Car(5, 5);
    Instance_Destroy(destroyed);
    CInstance* shapeless = Instance_CreateDepth(BARE, 5, 5, 0);
    // Drops the events of the creation and of the destroy above, which would otherwise mix with
    // those of the change.
    Ran().clear();
    Instance_ChangeAtPosition(5, 5, TRUCK, InstanceChangeEvents::Run);
    EXPECT_EQ(hit->object_index, TRUCK);
    EXPECT_EQ(missed->object_index, CAR);
    EXPECT_EQ(destroyed->object_index, CAR) << "a destroyed instance runs no more events";
    EXPECT_EQ(shapeless->object_index, BARE) << "no sprite, no shape to hold the point";
    EXPECT_EQ(Tags(), (std::vector<std::string>{"car destroy bonus -", "car clean-up bonus -",
                                                "truck pre-create bonus -", "truck create bonus -"}));
}

TEST_F(InstanceChange, DestroyingAtAPointDestroysWhatHoldsItOnce) {
    CInstance* hit = Car(0, 0);
    CInstance* also = Car(3, 3);
    CInstance* missed = Car(20, 0);
    Instance_DestroyAtPosition(5, 5);
    EXPECT_FALSE(Instance_IsLive(hit));
    EXPECT_FALSE(Instance_IsLive(also));
    EXPECT_TRUE(Instance_IsLive(missed));
    EXPECT_EQ(Room_DeadInstanceCount(), 2);
    // Both cars are already dead, so the repeat must find nothing. Two events for each of two cars
    // give four notes, and the dead count stays at 2.
    Instance_DestroyAtPosition(5, 5);
    EXPECT_EQ(Tags(), (std::vector<std::string>{"car destroy bonus -", "car clean-up bonus -", "car destroy bonus -",
                                                "car clean-up bonus -"}));
    EXPECT_EQ(Room_DeadInstanceCount(), 2);
}

// The notes fix the moment of the copy: pre-create still reads "-", create reads 7.
TEST_F(InstanceChange, TheStructsVariablesArriveBetweenPreCreateAndCreate) {
    ZKObjectBase* initial = ZKObjectBase_New(0, MEMBER_KIND_UNSET, OBJECT_KIND_STRUCT, false);
    initial->AddReal("bonus", 7, 0);
    CInstance* car = Instance_CreateDepth(CAR, 0, 0, 0, nullptr, initial);
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(Tags(), (std::vector<std::string>{"car pre-create bonus -", "car create bonus 7"}));
    EXPECT_EQ(Bonus(car), "7");
    EXPECT_NE(car->m_instanceFlags & INSTANCE_CREATE_DONE, 0u);

    // Creation on a layer has two ways in, by layer id and by name. Both must copy the struct as
    // the depth form does.
    RoomLayer* road = Layer_CreateInRoom(&m_current, 5, "Road");
    for (CInstance* made : {Instance_CreateLayer(CAR, 0, 0, road->id, nullptr, initial),
                            Instance_CreateLayerByName(CAR, 0, 0, "Road", nullptr, initial)}) {
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(Bonus(made), "7");
    }
    EXPECT_EQ(Bonus(Instance_CreateDepth(CAR, 0, 0, 0)), "-") << "no struct, nothing copied";
}

// The tests compare its address to see that a copied method keeps the function it was made from.
RValue* AnyFunction(ZKObjectBase*, ZKObjectBase*, RValue* result, int32_t, RValue**) { return result; }

// A method bound to the struct is given to the instance as a new method with the same function,
// bound to the instance. One bound to nothing has no self to correct, so struct and instance hold
// the same object.
TEST_F(InstanceChange, AMethodBoundToTheStructEndsBoundToTheNewInstance) {
    ZKObjectBase* initial = ZKObjectBase_New(0, MEMBER_KIND_UNSET, OBJECT_KIND_STRUCT, false);
    RValue bound, unbound;
    Method_Create(&bound, AnyFunction, initial);
    Method_Create(&unbound, AnyFunction, nullptr);
    initial->AddValue("greet", &bound, 0);
    initial->AddValue("wave", &unbound, 0);
    CScriptRef* structMethod = Method_FromValue(&bound);

    CInstance* car = Instance_CreateDepth(CAR, 0, 0, 0, nullptr, initial);
    ASSERT_NE(car, nullptr);
    CScriptRef* own = Method_FromValue(car->FindVarByName("greet"));
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, structMethod) << "the instance has a method of its own";
    EXPECT_EQ(own->m_compiledFunction, AnyFunction);
    EXPECT_EQ(own->m_boundSelf.pObj, car);
    EXPECT_EQ(structMethod->m_boundSelf.pObj, car) << "the struct's method is rebound too";
    EXPECT_EQ(Method_FromValue(car->FindVarByName("wave")), Method_FromValue(&unbound)) << "an unbound method is shared";
    EXPECT_FALSE(Method_FromValue(&unbound)->IsBound());
}

TEST_F(InstanceChange, AnInstanceASequenceMakesIsMarkedAndLinked) {
    ZKObjectBase* sequence = ZKObjectBase_New(0, MEMBER_KIND_UNSET, OBJECT_KIND_STRUCT, false);
    CInstance* made = Instance_CreateDepth(CAR, 0, 0, 0, sequence, nullptr);
    ASSERT_NE(made, nullptr);
    // The mask has three bits. Comparing with the whole mask needs all three set, where a test for
    // non-zero would pass with one.
    EXPECT_EQ(made->m_instanceFlags & 0x830000u, 0x830000u);
    EXPECT_EQ(made->m_pSequenceInstance, sequence);
    CInstance* plain = Instance_CreateDepth(CAR, 0, 0, 0);
    EXPECT_EQ(plain->m_instanceFlags & 0x830000u, 0u);
    EXPECT_EQ(plain->m_pSequenceInstance, nullptr);
}

}  // namespace
