// The collision tree kept by the running room and the step's collision pass, over a writer-made
// game: which instances have entries and where, the events of each pair (once, A then B), solid
// put-back, instances destroyed, freed, made and deactivated by the events, and the pass's pairs
// against a brute-force check of every pair over random layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "runner/instances/collision/Collision_Pass.h"
#include "runner/instances/collision/Collision_Room.h"
#include "runner/instances/events/Event_Context.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Create.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/Instance_State.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/instances/objects/Object_Lists.h"
#include "runner/instances/objects/Object_Load.h"
#include "runner/instances/step/Step_Requests.h"
#include "runner/instances/step/Step_Main.h"
#include "runner/instances/timelines/TimeLine_Main.h"
#include "runner/rooms/Room_Class.h"
#include "runner/rooms/Room_Switch.h"
#include "runner/rooms/Room_Table.h"
#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/code/Script_Main.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "runner/sprites/Sprite_Main.h"
#include "runner/startup/GameData.h"
#include "tests/instances/Game_Reset_TestSupport.h"
#include "tests/instances/Instance_TestSupport.h"
#include "tests/startup/Error_TestSupport.h"
#include "tests/support/Game_Image.h"
#include "tools/datafile/DataFile_Writer.h"
#include "tests/support/Game_Desc.h"
#include "tests/instances/Box_Sprite_TestSupport.h"

namespace collision_pass_test {

// Objects of the game, in index order.
constexpr int32_t CAR = 0, WALL = 1, DECOR = 2, CONE = 3;
// The first placed instance's id; the room places cars, then a wall, then decor.
constexpr int32_t FIRST_ID = 100001;

// A collision event as it ran: self's id, other's id.
struct Hit {
    int32_t self, other;
    auto operator<=>(const Hit&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Hit& h) { return out << "{" << h.self << " hits " << h.other << "}"; }

std::vector<Hit>& Hits() {
    static std::vector<Hit> hits;
    return hits;
}

// What the next car event does besides noting itself, once.
struct Action {
    enum Kind { None, Destroy, Free, Deactivate, Make } kind = None;
    int32_t target = -1;  // an instance id
};
Action g_action;

void cp_collision(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Frame frame("cp_collision", self);
    Hits().push_back({Instance_GetId(self), Instance_GetId(other)});
    const Action action = g_action;
    g_action = Action();
    CInstance* target = Instance_FindById(action.target);
    switch (action.kind) {
        case Action::Destroy:
            Instance_Destroy(target);
            break;
        case Action::Free:
            // As the collector's release does, whatever the room still holds.
            Room_Current()->RemoveInstanceFromLayer(target);
            GCRoots_Remove(target);
            target->FreeNow(false);
            break;
        case Action::Deactivate:
            target->SetDeactivated(true);
            break;
        case Action::Make: {
            CInstance* self_ = Instance_FromObject(self);
            Instance_CreateDepth(CAR, self_->x, self_->y, 0);
            break;
        }
        case Action::None:
            break;
    }
}
QN_REGISTER(cp_collision);

DataFileEvent Collides(const char* other) { return DataFileEvent{4, 0, "cp_collision", other}; }

// Cars collide with cars, walls and cones; walls with cars; decor with nothing, and nothing names
// it; cones have no event of their own, but cars name them.
// A persistent truck collides with walls. A second room is written when nextRoom lists instances.
DataFileDesc PassGame(const std::vector<DataFileInstance>& placed, bool solidWalls,
                      const std::vector<DataFileInstance>& nextRoom = {}) {
    DataFileDesc d;
    d.gameName = "collision_game";
    DataFileObject car{"cp_car"};
    car.sprite = 0;
    car.events = {Collides("cp_car"), Collides("cp_wall"), Collides("cp_cone")};
    DataFileObject wall{"cp_wall"};
    wall.sprite = 0;
    wall.solid = solidWalls;
    wall.events = {Collides("cp_car")};
    DataFileObject decor{"cp_decor"};
    decor.sprite = 0;
    DataFileObject cone{"cp_cone"};
    cone.sprite = 0;
    DataFileObject truck{"cp_truck"};
    truck.sprite = 0;
    truck.persistent = true;
    truck.events = {Collides("cp_wall")};
    d.objects = {car, wall, decor, cone, truck};
    DataFileRoom room;
    room.name = "rm_track";
    room.width = 1024, room.height = 1024;
    DataFileLayer layer;
    layer.name = "Instances";
    room.layers = {layer};
    room.instances = placed;
    d.rooms = {room};
    if (!nextRoom.empty()) {
        room.name = "rm_yard";
        room.instances = nextRoom;
        d.rooms.push_back(room);
    }
    return d;
}

class CollisionPass : public InstanceObjectFixture {
protected:
    void SetUp() override {
        InstanceObjectFixture::SetUp();
        Clean();
        Hits().clear();
        g_action = Action();
    }
    void TearDown() override {
        if (Room_Current() != nullptr) Run_GameEnd();
        Clean();
        Sprite_FreeAll();
        CollisionMode_SetIntegerBox(false);
        InstanceObjectFixture::TearDown();
    }
    static void Clean() {
        ResetRunningGame();
    }

    // Loads the game, gives it its sprites (sprite 0: a 16 x 16 box, filled) and starts it.
    void Start(const std::vector<DataFileInstance>& placed, bool solidWalls = false,
               const std::vector<DataFileInstance>& nextRoom = {}) {
        ASSERT_NO_FATAL_FAILURE(LoadGameImage(PassGame(placed, solidWalls, nextRoom), &m_image));
        Sprite_FreeAll();
        ASSERT_EQ(AddSprite(16, 16, false), 0);
        testing::internal::CaptureStdout();
        Run_GameStart();
        testing::internal::GetCapturedStdout();
        ASSERT_NE(Room_Current(), nullptr);
    }

    // A width x height sprite whose box is the whole image, origin (0, 0): filled, or with the
    // pixels of `hole` clear (precise).
    static int32_t AddSprite(int32_t width, int32_t height, bool precise,
                             std::initializer_list<std::pair<int32_t, int32_t>> hole = {}, int32_t masks = 1) {
        return AddBoxSprite(width, height, precise, masks, hole);
    }

    static CInstance* Id(int32_t id) { return Instance_FindById(id); }
    // One step as the main loop runs it: the step, then the removal of dead instances.
    static std::vector<Hit> Step() {
        Hits().clear();
        Run_Step();
        Room_Current()->RemoveDeadInstances(CRoom::RemovalKind::Normal);
        return Hits();
    }
    static void ExpectTreeSound() {
        CollisionInstanceTree* tree = CollisionTree_Current();
        ASSERT_NE(tree, nullptr);
        std::string why;
        EXPECT_TRUE(tree->Validate(&why)) << why;
    }
    // The instances the tree finds over the rectangle.
    static std::set<int32_t> TreeIdsAt(float x1, float y1, float x2, float y2) {
        std::set<int32_t> ids;
        CollisionTree_ProcessUpdates();
        CollisionTree_Current()->Search({x1, y1, x2, y2}, [&](CInstance* i) {
            ids.insert(i->id);
            return true;
        });
        return ids;
    }

    std::vector<uint8_t> m_image;
};

TEST_F(CollisionPass, TheRoomsTreeHoldsTheInstancesThatTakePartAndFollowsTheirMoves) {
    // A car, a wall, a decor piece and a cone, all at one place.
    Start({Placed("cp_car", 100, 100), Placed("cp_wall", 100, 100), Placed("cp_decor", 100, 100),
           Placed("cp_cone", 100, 100)});
    const int32_t car = FIRST_ID, wall = FIRST_ID + 1, decor = FIRST_ID + 2, cone = FIRST_ID + 3;
    EXPECT_EQ(TreeIdsAt(100, 100, 100, 100), (std::set<int32_t>{car, wall, cone})) << "decor takes no part";
    EXPECT_EQ(Id(decor)->m_instanceFlags & INSTANCE_IN_COLLISION_TREE, 0u);
    EXPECT_NE(Id(car)->m_instanceFlags & INSTANCE_IN_COLLISION_TREE, 0u);

    Id(car)->SetPosition(500, 500);
    EXPECT_EQ(TreeIdsAt(500, 500, 500, 500), (std::set<int32_t>{car}));
    EXPECT_EQ(TreeIdsAt(100, 100, 100, 100), (std::set<int32_t>{wall, cone}));
    ExpectTreeSound();

    // A new car enters at once; a destroyed one leaves when the room removes it.
    CInstance* made = Instance_CreateDepth(CAR, 300, 300, 0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(TreeIdsAt(305, 305, 305, 305), (std::set<int32_t>{made->id}));
    Instance_Destroy(made);
    Room_Current()->RemoveDeadInstances(CRoom::RemovalKind::Normal);
    EXPECT_TRUE(TreeIdsAt(305, 305, 305, 305).empty());
    ExpectTreeSound();
    EXPECT_EQ(CollisionTree_Current()->Count(), 3);
}

TEST_F(CollisionPass, ABoxTheTreeRefusesLeavesTheInstanceOutOfIt) {
    Start({Placed("cp_car", 100, 100)});
    CInstance* car = Id(FIRST_ID);
    car->SetPosition(std::nanf(""), 100);
    CollisionTree_ProcessUpdates();
    EXPECT_EQ(car->m_instanceFlags & INSTANCE_IN_COLLISION_TREE, 0u);
    EXPECT_EQ(CollisionTree_Current()->Count(), 0);
    car->SetPosition(200, 200);
    EXPECT_EQ(TreeIdsAt(200, 200, 200, 200), (std::set<int32_t>{FIRST_ID}));
    ExpectTreeSound();
}

TEST_F(CollisionPass, TwoMovingCarsGetOnePairAndEachItsEventOnceQuerierFirst) {
    Start({Placed("cp_car", 100, 100), Placed("cp_car", 300, 100)});
    const int32_t a = FIRST_ID, b = FIRST_ID + 1;
    Id(a)->hspeed = 50;
    Id(b)->hspeed = -50;  // they meet at 150 and 250: 100 apart, no overlap yet
    EXPECT_TRUE(Step().empty());
    Id(a)->hspeed = 45;  // 195 and 200: overlapping
    const std::vector<Hit> hits = Step();
    ASSERT_EQ(hits.size(), 2u);
    // Whichever queried first is A: its event runs first, then B's, each once.
    EXPECT_EQ(hits[1].self, hits[0].other);
    EXPECT_EQ(hits[1].other, hits[0].self);
    EXPECT_EQ(CollisionPass_LastPairCount(), 1);
}

TEST_F(CollisionPass, AStillWallHitByACarGetsItsEventAndQueriesInTheNextPass) {
    Start({Placed("cp_car", 60, 100), Placed("cp_wall", 100, 100)});
    const int32_t car = FIRST_ID, wall = FIRST_ID + 1;
    Id(car)->hspeed = 30;  // 90: overlapping the wall
    EXPECT_EQ(Step(), (std::vector<Hit>{{car, wall}, {wall, car}}));
    // The car stops; the wall was queued by the pair and finds the car again.
    Id(car)->hspeed = 0;
    EXPECT_EQ(Step(), (std::vector<Hit>{{wall, car}, {car, wall}}));
    // While they overlap each pair queues the other for the next pass: the events come every step.
    EXPECT_EQ(Step(), (std::vector<Hit>{{car, wall}, {wall, car}}));
    // Apart, and neither moving, nothing queries.
    Id(car)->SetPosition(0, 100);
    EXPECT_TRUE(Step().empty());
    EXPECT_TRUE(Step().empty());
    EXPECT_EQ(CollisionPass_LastPairCount(), 0);
}

TEST_F(CollisionPass, TouchingBoxesMakeNoEvents) {
    Start({Placed("cp_car", 84, 100), Placed("cp_wall", 100, 100)});
    Id(FIRST_ID)->hspeed = 0.0f;
    Id(FIRST_ID)->SetPosition(84, 100);  // 84..100 against 100..116: the edges touch
    EXPECT_TRUE(Step().empty());
    EXPECT_EQ(CollisionPass_LastPairCount(), 1) << "the tree finds touching boxes; the exact test rejects them";
}

TEST_F(CollisionPass, ASolidWallPutsBothBackAtTheirPreviousPositions) {
    Start({Placed("cp_car", 0, 100), Placed("cp_wall", 24, 100)}, true);
    const int32_t car = FIRST_ID, wall = FIRST_ID + 1;
    Id(car)->hspeed = 20;  // 20..36 overlaps the wall's 24..40
    EXPECT_EQ(Step(), (std::vector<Hit>{{car, wall}, {wall, car}}));
    // Put back, moved again by its speed, and, the boxes of the pass still overlapping, put back.
    EXPECT_EQ(Id(car)->x, 0);
    EXPECT_EQ(Id(wall)->x, 24);
    // Each step ends the same way: the car stays put against the wall.
    EXPECT_EQ(Step().size(), 2u);
    EXPECT_EQ(Id(car)->x, 0);
}

TEST_F(CollisionPass, WithoutSolidityTheCarPassesIntoTheWall) {
    Start({Placed("cp_car", 0, 100), Placed("cp_wall", 24, 100)}, false);
    Id(FIRST_ID)->hspeed = 20;
    EXPECT_EQ(Step().size(), 2u);
    EXPECT_EQ(Id(FIRST_ID)->x, 20);
}

TEST_F(CollisionPass, AnInstanceDestroyedByAnEventHasNoLaterPairs) {
    // Two cars drive into one wall; the first car's event destroys the wall.
    Start({Placed("cp_car", 60, 100), Placed("cp_car", 140, 100), Placed("cp_wall", 100, 100)});
    const int32_t left = FIRST_ID, right = FIRST_ID + 1, wall = FIRST_ID + 2;
    Id(left)->hspeed = 30;    // 90
    Id(right)->hspeed = -30;  // 110
    g_action = {Action::Destroy, wall};
    const std::vector<Hit> hits = Step();
    // The first event destroys the wall; the rest of that pair still runs (the wall's own event),
    // and every later pair with the wall does nothing. The two cars (90 and 110) meet too.
    ASSERT_GE(hits.size(), 2u);
    const Hit first = hits[0];
    EXPECT_EQ(first.other == wall || first.self == wall, true);
    const auto withWall = std::count_if(hits.begin(), hits.end(), [&](const Hit& h) { return h.self == wall || h.other == wall; });
    EXPECT_EQ(withWall, 2);
    EXPECT_EQ(Id(wall), nullptr) << "removed with the dead";
    ExpectTreeSound();
    EXPECT_EQ(CollisionTree_Current()->Count(), 2);
    // The next steps run over the room without the wall.
    Id(left)->hspeed = Id(right)->hspeed = 0;
    Step();
    ExpectTreeSound();
}

TEST_F(CollisionPass, AnInstanceFreedOutrightByAnEventLeavesThePassFirst) {
    Start({Placed("cp_car", 60, 100), Placed("cp_car", 140, 100), Placed("cp_wall", 100, 100)});
    const int32_t left = FIRST_ID, right = FIRST_ID + 1, wall = FIRST_ID + 2;
    Id(left)->hspeed = 30;
    Id(right)->hspeed = -30;
    g_action = {Action::Free, wall};
    const std::vector<Hit> hits = Step();
    // The pair whose event freed the wall stops there; no later pair reaches it.
    const auto withWall = std::count_if(hits.begin(), hits.end(), [&](const Hit& h) { return h.self == wall || h.other == wall; });
    EXPECT_EQ(withWall, 1);
    EXPECT_EQ(Id(wall), nullptr);
    ExpectTreeSound();
    EXPECT_EQ(CollisionTree_Current()->Count(), 2);
}

TEST_F(CollisionPass, AnInstanceMadeByAnEventQueriesInTheNextPass) {
    Start({Placed("cp_car", 60, 100), Placed("cp_wall", 100, 100)});
    const int32_t car = FIRST_ID, wall = FIRST_ID + 1;
    Id(car)->hspeed = 30;
    g_action = {Action::Make, -1};
    EXPECT_EQ(Step(), (std::vector<Hit>{{car, wall}, {wall, car}}));
    const int32_t made = FIRST_ID + 2;
    ASSERT_NE(Id(made), nullptr);
    Id(car)->hspeed = 0;
    // The new car, made on the car, queries now: it meets the car and the wall.
    const std::vector<Hit> hits = Step();
    std::multiset<Hit> got(hits.begin(), hits.end());
    const std::multiset<Hit> want{{made, car}, {car, made}, {made, wall}, {wall, made}, {wall, car}, {car, wall}};
    EXPECT_EQ(got, want);
}

TEST_F(CollisionPass, AnInstanceDeactivatedByAnEventHasNoLaterPairs) {
    Start({Placed("cp_car", 60, 100), Placed("cp_car", 140, 100), Placed("cp_wall", 100, 100)});
    const int32_t left = FIRST_ID, right = FIRST_ID + 1, wall = FIRST_ID + 2;
    Id(left)->hspeed = 30;
    Id(right)->hspeed = -30;
    g_action = {Action::Deactivate, wall};
    const std::vector<Hit> hits = Step();
    const auto withWall = std::count_if(hits.begin(), hits.end(), [&](const Hit& h) { return h.self == wall || h.other == wall; });
    EXPECT_EQ(withWall, 2) << "only the pair whose event deactivated it";
    ExpectTreeSound();
}

TEST_F(CollisionPass, TheTreeIsRebuiltAtRoomStartAndEmptiedAtRoomEnd) {
    Start({Placed("cp_car", 100, 100), Placed("cp_wall", 100, 100)});
    EXPECT_EQ(CollisionTree_Current()->Count(), 2);
    RoomCollisions* collisions = Room_CurrentCollisions();
    ASSERT_EQ(collisions, &Room_Current()->collisions);
    CInstance* car = Id(FIRST_ID);
    car->SetPosition(10, 10);  // queued
    EXPECT_TRUE(InstanceLink_IsLinked(&car->m_link1));
    // Restart: the room ends (tree reset, queues empty) and starts again with a new tree.
    RoomTarget = ROOM_TARGET_RESTART;
    Run_HandleRoomChange();
    ASSERT_NE(Room_Current(), nullptr);
    EXPECT_EQ(CollisionTree_Current()->Count(), 2);
    ExpectTreeSound();
}

TEST_F(CollisionPass, APreciseShapeThatChangesEachFrameQueriesEveryPassWithoutMoving) {
    Start({Placed("cp_car", 100, 100), Placed("cp_car", 300, 100)});
    CInstance* animated = Id(FIRST_ID);
    CInstance* plain = Id(FIRST_ID + 1);
    animated->SetMaskIndex(AddSprite(16, 16, true, {}, 2));
    plain->SetMaskIndex(AddSprite(16, 16, true, {}, 1));
    for (int32_t step = 0; step < 3; ++step) {
        Step();
        EXPECT_TRUE(InstanceLink_IsLinked(&animated->m_link2)) << "two masks: queued again, step " << step;
        EXPECT_FALSE(InstanceLink_IsLinked(&plain->m_link2)) << "one mask: only after it moves, step " << step;
    }
}

TEST_F(CollisionPass, AHelperInstanceInNoRoomNeverEntersTheTree) {
    // The runner's own helper instances are bound to an object but stand in no room.
    Start({Placed("cp_car", 100, 100)});
    auto* helper = new CInstance(100, 100, 0, CAR, false);
    helper->SetPosition(101, 100);
    CollisionTree_AddInstance(helper);
    EXPECT_EQ(TreeIdsAt(100, 100, 120, 120), (std::set<int32_t>{FIRST_ID}));
    EXPECT_EQ(helper->m_instanceFlags & INSTANCE_IN_COLLISION_TREE, 0u);
    Id(FIRST_ID)->SetPosition(102, 100);
    EXPECT_TRUE(Step().empty());
    helper->FreeNow(false);
    ExpectTreeSound();
}

TEST_F(CollisionPass, APersistentInstanceJoinsTheNextRoomsTreeAndMeetsWhatStandsThere) {
    Start({Placed("cp_truck", 100, 100)}, false, {Placed("cp_wall", 100, 100)});
    const int32_t truck = FIRST_ID, wall = FIRST_ID + 1;
    EXPECT_TRUE(Step().empty());
    RoomTarget = 1;
    Run_HandleRoomChange();
    ASSERT_EQ(CurrentRoomIndex, 1);
    ASSERT_NE(Id(truck), nullptr);
    EXPECT_EQ(TreeIdsAt(100, 100, 100, 100), (std::set<int32_t>{truck, wall}));
    // Neither moves: the truck, new to the room, queries and meets the wall.
    EXPECT_EQ(Step(), (std::vector<Hit>{{truck, wall}}));
    ExpectTreeSound();
}

// ---- the pass against every pair ----

// Over random layouts of cars, walls, decor and cones, turned, scaled and with precise masks, the
// events of one pass are exactly those a check of every pair of instances gives.
// The two queues read in the order a plain most-recently-queued-first list gives, over random runs
// of moves: a step that moves every car in the order of the last (each then comes from the back),
// runs broken off part way, single moves, a queue emptied by its readers, and cars freed outright.
TEST_F(CollisionPass, TheQueuesKeepTheOrderOfTheirLastQueuingThroughRunsFromTheBack) {
    constexpr int32_t COUNT = 24;
    std::vector<DataFileInstance> placed;
    for (int32_t i = 0; i < COUNT; ++i) placed.push_back(Placed("cp_car", 20 * i, 100));
    Start(placed);
    RoomCollisions* collisions = Room_CurrentCollisions();
    ASSERT_NE(collisions, nullptr);
    CollisionTree_ProcessUpdates();
    HandleCollision();
    // Each queue's order as a reader takes it (front first).
    const auto order = [](CollisionQueue* queue) {
        CollisionQueue_Settle(queue);
        std::vector<int32_t> ids;
        for (InstanceLink* link = queue->head.next; link != &queue->head; link = link->next) ids.push_back(link->instance->id);
        return ids;
    };
    std::vector<int32_t> update, check;  // the plain lists, front first
    std::vector<int32_t> live;
    for (int32_t i = 0; i < COUNT; ++i) live.push_back(FIRST_ID + i);
    float shift = 0;
    const auto move = [&](int32_t id) {
        Id(id)->SetPosition(Id(id)->x, 100 + (shift += 0.5f));
        for (std::vector<int32_t>* list : {&update, &check}) {
            std::erase(*list, id);
            list->insert(list->begin(), id);
        }
    };
    std::mt19937 random(74);
    for (int32_t round = 0; round < 600; ++round) {
        SCOPED_TRACE(round);
        const int32_t kind = int32_t(random() % 10);
        if (kind <= 3) {
            // Every car, those queued from the back first, as a world's step moves them again; in
            // half the rounds some at the back stay (as resting bodies do) and the run breaks off.
            std::vector<int32_t> again(update.rbegin(), update.rend());
            for (int32_t id : live)
                if (std::find(again.begin(), again.end(), id) == again.end()) again.push_back(id);
            const size_t skip = kind <= 1 ? 0 : random() % (again.size() + 1);
            const size_t stop = kind <= 1 ? again.size() : skip + random() % (again.size() - skip + 1);
            for (size_t n = skip; n < stop; ++n) move(again[n]);
        } else if (kind <= 5 && !live.empty()) {
            move(live[random() % live.size()]);
        } else if (kind == 6) {
            CollisionTree_ProcessUpdates();
            update.clear();
        } else if (kind == 7) {
            HandleCollision();  // brings the tree up to date first
            update.clear();
            check.clear();
        } else if (live.size() > 2 && random() % 4 == 0) {
            // Often the car queued last, which a run from the back leaves at the front.
            const int32_t id = !update.empty() && random() % 2 == 0 ? update.front() : live[random() % live.size()];
            std::erase(live, id);
            std::erase(update, id);
            std::erase(check, id);
            Id(id)->FreeNow(false);
        }
        if (random() % 3 == 0) {
            ASSERT_EQ(order(&collisions->updateQueue), update);
            ASSERT_EQ(order(&collisions->checkQueue), check);
        }
    }
    ExpectTreeSound();
}

TEST_F(CollisionPass, ThePassesPairsAreThoseOfABruteForceCheckOverRandomLayouts) {
    std::vector<DataFileInstance> placed;
    constexpr int32_t COUNT = 40;
    const char* objects[] = {"cp_car", "cp_wall", "cp_decor", "cp_cone"};
    for (int32_t i = 0; i < COUNT; ++i) placed.push_back(Placed(objects[i % 4], 0, 0));
    Start(placed);
    const int32_t precise = AddSprite(12, 20, true, {{0, 0}, {1, 1}, {5, 5}, {11, 19}, {6, 10}, {7, 10}});
    CObject* objectOf[4];
    for (int32_t o = 0; o < 4; ++o) objectOf[o] = Object_FindByIndex(o);
    std::mt19937 random(1218);
    std::uniform_real_distribution<float> at(0, 200), scale(0.5f, 2.5f), angle(0, 360);
    std::bernoulli_distribution coin(0.5);
    for (int32_t layout = 0; layout < 200; ++layout) {
        SCOPED_TRACE(layout);
        CollisionMode_SetIntegerBox(layout % 2 == 1);
        std::vector<CInstance*> all;
        for (int32_t i = 0; i < COUNT; ++i) {
            CInstance* instance = Id(FIRST_ID + i);
            all.push_back(instance);
            instance->SetMaskIndex(coin(random) ? precise : 0);
            instance->SetImageXScale(coin(random) ? 1 : scale(random));
            instance->SetImageYScale(coin(random) ? 1 : -scale(random));
            instance->SetImageAngle(coin(random) ? 0 : angle(random));
            instance->SetPosition(at(random), at(random));
        }
        Hits().clear();
        HandleCollision();
        std::multiset<Hit> got(Hits().begin(), Hits().end());
        std::multiset<Hit> want;
        for (int32_t i = 0; i < COUNT; ++i)
            for (int32_t j = i + 1; j < COUNT; ++j) {
                CInstance *a = all[size_t(i)], *b = all[size_t(j)];
                if (!a->Collision_Instance(b, true)) continue;
                if (objectOf[a->object_index]->HasEvent(EVENT_TYPE_COLLISION, b->object_index)) want.insert({a->id, b->id});
                if (objectOf[b->object_index]->HasEvent(EVENT_TYPE_COLLISION, a->object_index)) want.insert({b->id, a->id});
            }
        ASSERT_EQ(got, want);
    }
    ExpectTreeSound();
}

}  // namespace collision_pass_test
