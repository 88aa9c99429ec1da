// The collision tree as a room uses it: 10,000 instance boxes (16 x 16) wandering in a 4096 x 4096
// room. Each step moves every box and updates its tree entry (the goal: 10,000 moves within 1 ms);
// the collision queries then search it with a point or a box. Beside each, the plain loop a room
// without a tree would run: the update writes the box into a list, and a query tests every box of
// the list. Every answer is counted. Last, the same through a running room's instances: the
// collision pass and the tree updates that SetPosition queues, each beside its brute-force loop.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "runner/instances/collision/Collision_Pass.h"
#include "runner/instances/collision/Collision_Room.h"
#include "runner/instances/collision/Collision_Tree.h"
#include "runner/instances/events/Event_Kinds.h"
#include "runner/instances/collision/Function_Collision.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/rooms/Room_Class.h"
#include "runner/rooms/Room_Table.h"
#include "runner/runtime/code/Function_Intrinsic.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/sprites/Sprite_Main.h"
#include "runner/startup/Startup_Floor.h"

namespace {

constexpr int32_t BOXES = 10000;
constexpr float ROOM = 4096;
constexpr float SIZE = 16;
constexpr int32_t QUERIES = 1000;

struct Mover {
    float x, y, dx, dy;
    CollisionRect Box() const { return {x, y, x + SIZE - 1, y + SIZE - 1}; }
    // A step of a few pixels, turning back at the room's edges.
    void Step() {
        x += dx, y += dy;
        if (x < 0 || x > ROOM - SIZE) dx = -dx, x += 2 * dx;
        if (y < 0 || y > ROOM - SIZE) dy = -dy, y += 2 * dy;
    }
};

struct Room {
    std::vector<Mover> movers;
    std::vector<CollisionRect> boxes;  // each mover's box as last stored
    std::vector<CollisionRect> queries;

    Room() {
        std::mt19937 random(1218);
        std::uniform_real_distribution<float> at(0, ROOM - SIZE), speed(-3, 3);
        for (int32_t i = 0; i < BOXES; ++i) {
            movers.push_back({at(random), at(random), speed(random), speed(random)});
            boxes.push_back(movers.back().Box());
        }
        for (int32_t i = 0; i < QUERIES; ++i) {
            const float x = at(random), y = at(random);
            queries.push_back({x, y, x + 32, y + 32});
        }
    }
};

void BM_TreeUpdate10000Moves(benchmark::State& state) {
    Room room;
    RTree<int32_t> tree;
    for (int32_t i = 0; i < BOXES; ++i) tree.Insert(room.boxes[size_t(i)], i);
    int64_t moved = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < BOXES; ++i) {
            Mover& m = room.movers[size_t(i)];
            m.Step();
            const CollisionRect now = m.Box();
            moved += tree.Move(room.boxes[size_t(i)], now, i) ? 1 : 0;
            room.boxes[size_t(i)] = now;
        }
    }
    benchmark::DoNotOptimize(moved);
    state.counters["moves"] = benchmark::Counter(double(moved), benchmark::Counter::kIsRate);
    state.counters["nodes"] = double(tree.NodesInUse());
}
BENCHMARK(BM_TreeUpdate10000Moves)->Unit(benchmark::kMicrosecond);

// The baseline: the same moves stored in a plain list.
void BM_ListUpdate10000Moves(benchmark::State& state) {
    Room room;
    for (auto _ : state) {
        for (int32_t i = 0; i < BOXES; ++i) {
            Mover& m = room.movers[size_t(i)];
            m.Step();
            room.boxes[size_t(i)] = m.Box();
        }
        benchmark::DoNotOptimize(room.boxes.data());
    }
    state.counters["moves"] = benchmark::Counter(double(state.iterations()) * BOXES, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ListUpdate10000Moves)->Unit(benchmark::kMicrosecond);

// Queries: QUERIES rectangles (32 x 32) or their top-left points, each counting what overlaps it.
RTree<int32_t>* FilledTree(const Room& room) {
    auto* tree = new RTree<int32_t>;
    for (int32_t i = 0; i < BOXES; ++i) tree->Insert(room.boxes[size_t(i)], i);
    return tree;
}

CollisionRect PointOf(const CollisionRect& r) { return {r.minX, r.minY, r.minX, r.minY}; }

void TreeQueries(benchmark::State& state, bool points) {
    Room room;
    std::unique_ptr<RTree<int32_t>> tree(FilledTree(room));
    int64_t found = 0;
    for (auto _ : state)
        for (const CollisionRect& q : room.queries)
            found += tree->Search(points ? PointOf(q) : q, [](int32_t) { return true; });
    benchmark::DoNotOptimize(found);
    state.counters["found/query"] = double(found) / double(state.iterations() * QUERIES);
}

void ListQueries(benchmark::State& state, bool points) {
    Room room;
    int64_t found = 0;
    for (auto _ : state)
        for (const CollisionRect& q : room.queries) {
            const CollisionRect query = points ? PointOf(q) : q;
            for (const CollisionRect& box : room.boxes) found += CollisionRect_Overlaps(box, query) ? 1 : 0;
        }
    benchmark::DoNotOptimize(found);
    state.counters["found/query"] = double(found) / double(state.iterations() * QUERIES);
}

void BM_Tree1000PointQueries(benchmark::State& state) { TreeQueries(state, true); }
void BM_List1000PointQueries(benchmark::State& state) { ListQueries(state, true); }
void BM_Tree1000BoxQueries(benchmark::State& state) { TreeQueries(state, false); }
void BM_List1000BoxQueries(benchmark::State& state) { ListQueries(state, false); }
BENCHMARK(BM_Tree1000PointQueries)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_List1000PointQueries)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Tree1000BoxQueries)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_List1000BoxQueries)->Unit(benchmark::kMicrosecond);


// ---- through the room's instances ----
//
// A running room of 10,000 instances of one object (16 x 16 boxes, a collision event with its own
// object), standing apart on a grid except for 1,000 pairs that overlap. Each step moves every
// instance one pixel (back and forth) through SetPosition, as the motion phase does.

constexpr int32_t ROOM_INSTANCES = 10000;
constexpr int32_t OVERLAPPING_PAIRS = 1000;
constexpr float CELL = 40;

int64_t g_collisionEvents = 0;
void CountCollision(ZKObjectBase*, ZKObjectBase*) { ++g_collisionEvents; }

class InstanceRoom {
public:
    InstanceRoom() {
        Runner_InstallHooks();
        CSprite sprite;
        sprite.frameCount = 1;
        sprite.width = sprite.height = 16;
        sprite.bboxRight = sprite.bboxBottom = 15;
        sprite.precise = false;
        sprite.masks.assign(1, SpriteMaskBits{std::vector<uint8_t>(size_t(sprite.MaskBytes()), 0xFF)});
        sprite.masksBuilt = true;
        const int32_t spriteIndex = Sprite_Add(sprite);
        CObject* car = Object_Add(0);
        car->name = "objCar";
        car->spriteIndex = spriteIndex;
        car->flags |= OBJECT_COLLISIONS;
        auto* event = new CEvent(0, -1);
        event->compiledEvent = CountCollision;
        car->SetEvent(Event_Key(EVENT_TYPE_COLLISION, 0), event);
        CEvent::Release(event);
        Common_SetCurrentRoom(&m_room);
        // Pairs first: cell k holds instances 2k and 2k + 1, eight pixels apart; then one per cell.
        const int32_t columns = 96;
        int32_t cell = 0;
        for (int32_t i = 0; i < ROOM_INSTANCES; ++i) {
            const bool second = i < 2 * OVERLAPPING_PAIRS && i % 2 == 1;
            const float x = float(cell % columns) * CELL + (second ? 8.0f : 0.0f);
            const float y = float(cell / columns) * CELL;
            if (!(i < 2 * OVERLAPPING_PAIRS && i % 2 == 0)) ++cell;
            auto* instance = new CInstance(x, y, 100001 + i, 0, true);
            m_room.InsertActive(instance);
            CollisionTree_AddInstance(instance);
            instances.push_back(instance);
        }
        HandleCollision();
    }
    ~InstanceRoom() {
        for (CInstance* instance : instances) instance->FreeNow(false);
        Common_SetCurrentRoom(nullptr);
        Object_FreeAll();
        Sprite_FreeAll();
        InstanceLists_ResetForTest();
    }
    // Every instance one pixel right on even steps, back on odd ones.
    void MoveAll() {
        const float dx = (m_step++ % 2 == 0) ? 1.0f : -1.0f;
        for (CInstance* instance : instances) {
            instance->xprevious = instance->x;
            instance->SetPosition(instance->x + dx, instance->y);
        }
    }

    std::vector<CInstance*> instances;

private:
    CRoom m_room;
    int64_t m_step = 0;
};

// The collision pass after every instance moved: the tree update of 10,000 boxes, 10,000 queries
// and the events of 1,000 pairs (goal: 2 ms). The moves themselves are left out.
void BM_CollisionPass10000Instances1000Pairs(benchmark::State& state) {
    InstanceRoom room;
    g_collisionEvents = 0;
    for (auto _ : state) {
        state.PauseTiming();
        room.MoveAll();
        state.ResumeTiming();
        HandleCollision();
    }
    state.counters["pairs/pass"] = double(CollisionPass_LastPairCount());
    state.counters["events/pass"] = double(g_collisionEvents) / double(state.iterations());
}
BENCHMARK(BM_CollisionPass10000Instances1000Pairs)->Unit(benchmark::kMicrosecond);

// The baseline: every box recomputed, every pair of boxes tested, and the same events for the
// pairs that overlap.
void BM_BruteForcePass10000Instances1000Pairs(benchmark::State& state) {
    InstanceRoom room;
    std::vector<CollisionRect> boxes(room.instances.size());
    g_collisionEvents = 0;
    int64_t pairs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        room.MoveAll();
        state.ResumeTiming();
        for (size_t i = 0; i < room.instances.size(); ++i) {
            CInstance* instance = room.instances[i];
            instance->ComputeBoundingBox(false);
            boxes[i] = {instance->bbox_left, instance->bbox_top, instance->bbox_right, instance->bbox_bottom};
        }
        for (size_t i = 0; i < boxes.size(); ++i)
            for (size_t j = i + 1; j < boxes.size(); ++j) {
                if (!CollisionRect_Overlaps(boxes[i], boxes[j])) continue;
                CInstance *a = room.instances[i], *b = room.instances[j];
                if (!a->Collision_Instance(b, false)) continue;
                ++pairs;
                CountCollision(a, b);
                CountCollision(b, a);
            }
    }
    state.counters["pairs/pass"] = double(pairs) / double(state.iterations());
    state.counters["events/pass"] = double(g_collisionEvents) / double(state.iterations());
}
BENCHMARK(BM_BruteForcePass10000Instances1000Pairs)->Unit(benchmark::kMicrosecond);

// Tree updates through the instances: 10,000 SetPosition calls (each queues its instance) and
// the update that recomputes every queued box and moves its entry (goal: 1 ms).
void BM_InstanceTreeUpdate10000Moved(benchmark::State& state) {
    InstanceRoom room;
    for (auto _ : state) {
        room.MoveAll();
        CollisionTree_ProcessUpdates();
    }
    state.counters["entries"] = double(CollisionTree_Current()->Count());
    state.counters["moves"] = benchmark::Counter(double(state.iterations()) * ROOM_INSTANCES, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InstanceTreeUpdate10000Moved)->Unit(benchmark::kMicrosecond);

// The baseline: the same moves with each box recomputed into the instance and no tree kept.
void BM_InstanceBoxUpdate10000MovedNoTree(benchmark::State& state) {
    InstanceRoom room;
    float sum = 0;
    for (auto _ : state) {
        room.MoveAll();
        for (CInstance* instance : room.instances) {
            instance->ComputeBoundingBox(false);
            sum += instance->bbox_left;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.counters["moves"] = benchmark::Counter(double(state.iterations()) * ROOM_INSTANCES, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InstanceBoxUpdate10000MovedNoTree)->Unit(benchmark::kMicrosecond);

// place_meeting as game code calls it, through the kit's built-in link: every one of the 10,000
// instances moves, then asks once whether it would meet a car one pixel further right (goal: the
// whole step within 3 ms).
QN_BUILTIN(place_meeting);

class PlaceMeetingRoom : public InstanceRoom {
public:
    PlaceMeetingRoom() {
        Intrinsic_RegisterBuiltins();
        Collision_RegisterBuiltins();
        Kit_LinkAll(nullptr, 0);
    }
    ~PlaceMeetingRoom() {
        Kit_UnlinkAll();
        Function_FreeTable();
    }
};

// Both instances of each pair meet the other one pixel further right; no single one meets any.
void CheckMeetings(benchmark::State& state, int64_t meetings) {
    const double perStep = double(meetings) / double(state.iterations());
    if (perStep != 2.0 * OVERLAPPING_PAIRS) state.SkipWithError("another count of meetings than the pairs make");
    state.counters["meetings/step"] = perStep;
}

void BM_PlaceMeeting10000MovingInstances(benchmark::State& state) {
    PlaceMeetingRoom room;
    qn::Value result;
    int64_t meetings = 0;
    for (auto _ : state) {
        room.MoveAll();
        for (CInstance* instance : room.instances) {
            qn::Call(builtin_place_meeting, instance, instance, result, instance->x + 1, instance->y, 0.0);
            meetings += qn::Truth(result) ? 1 : 0;
        }
    }
    CheckMeetings(state, meetings);
}
BENCHMARK(BM_PlaceMeeting10000MovingInstances)->Unit(benchmark::kMicrosecond);

// The baseline: the same moves and questions answered by testing the moved box against every other
// instance's box, then the exact test of the instance moved against the one its box meets.
void BM_PlaceMeetingBruteForce10000MovingInstances(benchmark::State& state) {
    InstanceRoom room;
    std::vector<CollisionRect> boxes(room.instances.size());
    int64_t meetings = 0;
    for (auto _ : state) {
        room.MoveAll();
        for (size_t i = 0; i < room.instances.size(); ++i) {
            CInstance* instance = room.instances[i];
            instance->ComputeBoundingBox(false);
            boxes[i] = {instance->bbox_left, instance->bbox_top, instance->bbox_right, instance->bbox_bottom};
        }
        for (size_t i = 0; i < boxes.size(); ++i) {
            const CollisionRect moved = {boxes[i].minX + 1, boxes[i].minY, boxes[i].maxX + 1, boxes[i].maxY};
            // The instance stands one pixel further right for the exact test, then goes back.
            CInstance* instance = room.instances[i];
            const float x = instance->x;
            instance->x = x + 1;
            instance->ComputeBoundingBox(false);
            for (size_t j = 0; j < boxes.size(); ++j) {
                if (j == i || !CollisionRect_Overlaps(moved, boxes[j])) continue;
                if (!instance->Collision_Instance(room.instances[j], false)) continue;
                ++meetings;
                break;
            }
            instance->x = x;
            instance->ComputeBoundingBox(false);
        }
    }
    CheckMeetings(state, meetings);
}
BENCHMARK(BM_PlaceMeetingBruteForce10000MovingInstances)->Unit(benchmark::kMillisecond);

}  // namespace
