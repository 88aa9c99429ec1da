// Creating instances in the current room and the two-step destroy.
#include <string>
#include <vector>

#include "runner/instances/Instance_Create.h"
#include "runner/instances/Instance_UpHooks.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/rooms/Rooms_Floor.h"
#include "tests/rooms/Rooms_TestSupport.h"
#include "tests/runtime/ErrorCapture.h"

namespace {

constexpr int32_t CAR = 3;

// The list lives in a function-local static, so the captureless event functions can reach it. It
// outlives a single test, so a test that reads it has to clear it first.
std::vector<std::string>& Happened() {
    static std::vector<std::string> happened;
    return happened;
}
// The kind is a template argument because a compiled event is a plain function pointer with no
// room for captured data. Running kind 0 on instance 100001 appends "0:100001".
template <int kind>
void NoteEvent(ZKObjectBase* self, ZKObjectBase*) {
    Happened().push_back(std::to_string(kind) + ":" + std::to_string(Instance_FromObject(self)->id));
}
void GiveEvent(int32_t object, int32_t kind, CompiledEventFunction function) {
    auto* event = new CEvent(object, -1);
    event->compiledEvent = function;
    Object_FindByIndex(object)->SetEvent(Event_Key(kind, 0), event);
    // This gives up the creator's reference once the object holds the event. The event still has
    // to run later, so the release must come after SetEvent.
    CEvent::Release(event);
}

class InstanceCreate : public RoomFixture {
protected:
    void SetUp() override {
        RoomFixture::SetUp();
        Object_Add(CAR)->name = "obj_car";
        // The create calls take no room argument and work on the current room, so m_room must be
        // made current before a test body runs.
        Common_SetCurrentRoom(&m_room);
    }
    void TearDown() override {
        // The room stops being current before it is emptied, and the objects are freed only after
        // the instances made from them are gone.
        Common_SetCurrentRoom(nullptr);
        m_room.Reset();
        Object_FreeAll();
        RoomFixture::TearDown();
    }
    CRoom m_room;
};

TEST_F(InstanceCreate, CreationPlacesTheInstanceAndRefusesWhatIsMissing) {
    CInstance* car = Instance_CreateDepth(CAR, 5, 6, 100);
    ASSERT_NE(car, nullptr);
    // The first instance made under this fixture gets id 100001. The removal test below depends on
    // the same number.
    EXPECT_EQ(car->id, 100001);
    EXPECT_NE(car->m_instanceFlags & INSTANCE_CREATE_DONE, 0u);
    EXPECT_EQ(Instance_FindById(car->id), car);
    // The room had no layer yet, so creating by depth also had to provide one at depth 100.
    EXPECT_EQ(Layer_FindByID(&m_room, car->layer)->depth, 100);

    RoomLayer* road = Layer_CreateInRoom(&m_room, 7, "Road");
    CInstance* onRoad = Instance_CreateLayer(CAR, 0, 0, road->id);
    ASSERT_NE(onRoad, nullptr);
    EXPECT_FLOAT_EQ(onRoad->depth, 7);
    // The layer was named "Road" and is found as "road", so the lookup ignores case.
    EXPECT_EQ(Instance_CreateLayerByName(CAR, 0, 0, "road")->layer, road->id);

    EXPECT_EQ(ReportedBy([] { EXPECT_EQ(Instance_CreateDepth(42, 0, 0, 0), nullptr); }),
              "Creating instance for non-existing object: 42");
    EXPECT_EQ(Instance_CreateLayer(CAR, 0, 0, 9999), nullptr);
    EXPECT_EQ(ReportedBy([] { EXPECT_EQ(Instance_CreateLayerByName(CAR, 0, 0, "Sky"), nullptr); }),
              "instance_create_layer :: specified layer \"Sky\" does not exist");
    // The three are car, onRoad and the one made by layer name. The refused calls before this
    // added nothing to the active list.
    EXPECT_EQ(m_room.active.count, 3);

    Common_SetCurrentRoom(nullptr);
    EXPECT_EQ(Instance_CreateDepth(CAR, 0, 0, 0), nullptr) << "no room";
}

// The instances make an instance in the room only through the hooks the rooms install: with the
// defaults nothing is made or found, and the room's lists stay empty.
TEST_F(InstanceCreate, WithoutTheRoomsHooksNoInstanceIsMade) {
    RoomLayer* road = Layer_CreateInRoom(&m_room, 7, "Road");
    // The room is still current and the layer exists, so the removed hooks alone account for the
    // failures that follow.
    Instance_ResetUpHooks();
    EXPECT_EQ(Instance_CreateDepth(CAR, 0, 0, 0), nullptr);
    EXPECT_EQ(Instance_CreateLayer(CAR, 0, 0, road->id), nullptr);
    EXPECT_EQ(ReportedBy([] { EXPECT_EQ(Instance_CreateLayerByName(CAR, 0, 0, "Road"), nullptr); }),
              "instance_create_layer :: specified layer \"Road\" does not exist");
    EXPECT_EQ(m_room.active.count, 0);
    // With the hooks back, the call that was just refused succeeds with the same arguments.
    Rooms_InstallHooks();
    EXPECT_NE(Instance_CreateLayerByName(CAR, 0, 0, "Road"), nullptr);
    EXPECT_EQ(m_room.active.count, 1);
}

TEST_F(InstanceCreate, CreationAndDestroyRunTheObjectsEventsInOrderOnce) {
    Happened().clear();
    GiveEvent(CAR, EVENT_TYPE_PRE_CREATE, NoteEvent<EVENT_TYPE_PRE_CREATE>);
    GiveEvent(CAR, EVENT_TYPE_CREATE, NoteEvent<EVENT_TYPE_CREATE>);
    GiveEvent(CAR, EVENT_TYPE_DESTROY, NoteEvent<EVENT_TYPE_DESTROY>);
    GiveEvent(CAR, EVENT_TYPE_CLEANUP, NoteEvent<EVENT_TYPE_CLEANUP>);
    CInstance* car = Instance_CreateDepth(CAR, 0, 0, 0);
    const std::string id = std::to_string(car->id);
    Instance_Destroy(car);
    Instance_Destroy(car);
    // The kinds are 14 for pre-create, 0 for create, 1 for destroy and 12 for cleanup. Cleanup
    // already runs within the destroy call, without waiting for the dead to be removed, and the
    // second destroy adds no entry.
    EXPECT_EQ(Happened(), (std::vector<std::string>{"14:" + id, "0:" + id, "1:" + id, "12:" + id}));
}

TEST_F(InstanceCreate, DestroyingTwiceCountsOnceAndTheInstanceStaysUntilRemoval) {
    CInstance* car = Instance_CreateDepth(CAR, 0, 0, 0);
    Instance_Destroy(car);
    Instance_Destroy(car);
    EXPECT_EQ(Room_DeadInstanceCount(), 1);
    // Destroying is the first step: it marks and counts the instance but leaves it linked, so a
    // list walk in progress keeps its footing.
    EXPECT_FALSE(Instance_IsLive(car));
    EXPECT_EQ(m_room.active.head, car) << "still listed, passed over";
    m_room.RemoveDeadInstances(CRoom::RemovalKind::Normal);
    EXPECT_EQ(m_room.active.count, 0);
    // The id is written out because car may no longer be read once the removal has run.
    EXPECT_EQ(Instance_FindById(100001), nullptr);

    ZKObjectBase* notInstance = ZKObjectBase_New(0, MEMBER_KIND_UNSET, OBJECT_KIND_STRUCT, false);
    EXPECT_EQ(ReportedBy([&] { Instance_Destroy(notInstance); }), "not an instance");
}

}  // namespace
