// The collision tree as a room uses it: 10,000 instance boxes (16 x 16) wandering in a 4096 x 4096
// room. Each step moves every box and updates its tree entry (the goal: 10,000 moves within 1 ms);
// the collision queries then search it with a point or a box. Beside each, the plain loop a room
// without a tree would run: the update writes the box into a list, and a query tests every box of
// the list. Every answer is counted.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "runner/instances/Collision_Tree.h"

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

}  // namespace
