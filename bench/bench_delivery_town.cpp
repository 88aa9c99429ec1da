// The delivery game's largest town (level 11: 10000 x 10000, 6 homes, 111 big rocks, 39 stored
// enemy spawns), run by the game's own compiled code in the rig over the town game:
//   - generating it into a freshly started room (the room's restart is not measured);
//   - one frame of that room (step and draw, the frame never waits) with the player driving the
//     car in circles through the town.
// Beside them, the plain work they stand on: the same placement in a plain loop over a bare Box2D
// world (bodies for the rocks and fences, rectangle tests for the yards), and that world stepped
// once with the car's body pushed through it.
#include <benchmark/benchmark.h>

#include <box2d/box2d.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "content/Game_Assets.h"
#include "platform/gpu/Gpu_Recording.h"
#include "runner/graphics/Display_Device.h"
#include "tests/game/Delivery_Town_Fixture.h"

namespace {

using namespace delivery_town_fixture;

constexpr double LEVEL = 11;
constexpr double SIDE = 10000;
constexpr int32_t HOMES = 6, BIG_ROCKS = 111, ENEMIES = 39;
constexpr int32_t VK_W = 87, VK_D = 68;

// The rig outside a test: the same start-up and frame stepping, driven by the benchmark.
class TownBenchRig : public TownRig {
public:
    void TestBody() override {}
    bool Begin() {
        SetUp();
        rig::RigOptions options;
        options.logged = {};
        if (!Open(options)) return false;
        // The recording back end stands in for the GPU: it keeps no draws and fills no pixels on
        // a clear, which the GPU does without the game thread.
        auto* device = static_cast<gpu::RecordingDevice*>(Display_Gpu());
        device->keepDraws = false;
        return true;
    }
    void Restart() { RestartRoom(); }
    bool MakeTown(double seed) { return Generate(LEVEL, seed).error.empty(); }
    void Frame() { Step(); }
    void Key(int32_t key) { KeyDown(key); }
    // What the generator left: every home, rock and stored spawn, and where the car is.
    double Made() {
        return double(All(asset::objHome).size() + All(asset::objBigRock).size()) +
               qn::ArrayLength(Get(RUN_ID, "spawnCallbacks"));
    }
    double CarX() { return Real(Get(PLAYER_ID, "car"), "x"); }
    void Close() { rig::GameRig::TearDown(); }
    const std::string& Output() const { return output; }
};

void BM_DeliveryTown_GenerateLevel11(benchmark::State& state) {
    TownBenchRig rig;
    if (!rig.Begin()) {
        rig.Close();
        std::fputs(rig.Output().c_str(), stderr);
        return state.SkipWithError("the game did not start");
    }
    double seed = 1;
    for (auto _ : state) {
        state.PauseTiming();
        rig.Restart();
        state.ResumeTiming();
        if (!rig.MakeTown(seed++)) {
            state.SkipWithError("the generator reported an error");
            break;
        }
        state.PauseTiming();
        const double made = rig.Made();
        benchmark::DoNotOptimize(made);
        if (made != HOMES + BIG_ROCKS + ENEMIES) {
            state.SkipWithError("the town is not whole");
            break;
        }
        state.ResumeTiming();
    }
    rig.Close();
}
BENCHMARK(BM_DeliveryTown_GenerateLevel11)->Unit(benchmark::kMillisecond);

void BM_DeliveryTown_FrameLevel11(benchmark::State& state) {
    TownBenchRig rig;
    if (!rig.Begin() || !rig.MakeTown(20261219)) {
        rig.Close();
        std::fputs(rig.Output().c_str(), stderr);
        return state.SkipWithError("the town was not made");
    }
    // The player drives: full throttle, turning right, so the car circles among the town's things.
    rig.Key(VK_W);
    rig.Key(VK_D);
    const double start = rig.CarX();
    for (int32_t i = 0; i < 30; ++i) rig.Frame();
    if (rig.CarX() == start) {
        rig.Close();
        return state.SkipWithError("the car does not drive");
    }
    for (auto _ : state) {
        rig.Frame();
        benchmark::DoNotOptimize(rig.CarX());
    }
    rig.Close();
}
BENCHMARK(BM_DeliveryTown_FrameLevel11)->Unit(benchmark::kMicrosecond);

// ---- the plain work beside them ----

struct Rect {
    double x0, y0, x1, y1;
    bool Overlaps(const Rect& o) const { return x0 <= o.x1 && o.x0 <= x1 && y0 <= o.y1 && o.y0 <= y1; }
};

// The town's bodies in a bare world: a fence edge per side of each yard and of the border, a
// static circle per rock, yards kept apart and rocks off them by rectangle tests.
void PlainTown(b2World& world, std::mt19937& random, std::vector<b2Body*>& bodies) {
    std::uniform_real_distribution<double> unit(0, 1);
    auto fence = [&](double x1, double y1, double x2, double y2) {
        b2BodyDef def;
        def.position.Set(float(x1 * 0.1), float(y1 * 0.1));
        b2Body* body = world.CreateBody(&def);
        b2EdgeShape edge;
        edge.SetTwoSided(b2Vec2(0, 0), b2Vec2(float((x2 - x1) * 0.1), float((y2 - y1) * 0.1)));
        body->CreateFixture(&edge, 0);
        bodies.push_back(body);
    };
    auto yardFences = [&](const Rect& r) {
        fence(r.x0, r.y0, r.x1, r.y0);
        fence(r.x1, r.y0, r.x1, r.y1);
        fence(r.x1, r.y1, r.x0, r.y1);
        fence(r.x0, r.y1, r.x0, r.y0);
    };
    std::vector<Rect> yards = {{SIDE / 2 - 420, SIDE / 2 - 420, SIDE / 2 + 560, SIDE / 2 + 560}};
    yardFences(yards[0]);
    for (int32_t h = 0; h < HOMES; ++h) {
        for (int32_t attempt = 0; attempt < 999; ++attempt) {
            const double x = unit(random) * SIDE, y = unit(random) * SIDE, half = 100 + unit(random) * 100;
            const Rect yard{x - half * 1.42, y - half * 1.42, x + half * 1.42, y + half * 1.42};
            bool clear = yard.x0 >= 0 && yard.y0 >= 0 && yard.x1 <= SIDE && yard.y1 <= SIDE;
            for (const Rect& other : yards) clear = clear && !yard.Overlaps(other);
            if (!clear) continue;
            yards.push_back(yard);
            yardFences(yard);
            break;
        }
    }
    b2CircleShape circle;
    circle.m_radius = 2.6f;
    for (int32_t r = 0; r < BIG_ROCKS; ++r) {
        for (int32_t attempt = 0; attempt < 999; ++attempt) {
            const double x = 52 + unit(random) * (SIDE - 104), y = 52 + unit(random) * (SIDE - 104);
            const Rect rock{x - 32, y - 32, x + 32, y + 32};
            bool clear = true;
            for (const Rect& yard : yards) clear = clear && !rock.Overlaps(yard);
            if (!clear) continue;
            b2BodyDef def;
            def.position.Set(float(x * 0.1), float(y * 0.1));
            def.angle = float(unit(random) * 6.283);
            b2Body* body = world.CreateBody(&def);
            body->CreateFixture(&circle, 0);
            bodies.push_back(body);
            break;
        }
    }
    yardFences({0, 0, SIDE, SIDE});
}

void BM_PlainTown_PlaceLevel11(benchmark::State& state) {
    std::mt19937 random(1);
    for (auto _ : state) {
        b2World world(b2Vec2(0, 0));
        std::vector<b2Body*> bodies;
        PlainTown(world, random, bodies);
        benchmark::DoNotOptimize(bodies.size());
    }
}
BENCHMARK(BM_PlainTown_PlaceLevel11)->Unit(benchmark::kMillisecond);

void BM_PlainTown_StepWithCar(benchmark::State& state) {
    std::mt19937 random(1);
    b2World world(b2Vec2(0, 0));
    std::vector<b2Body*> bodies;
    PlainTown(world, random, bodies);
    b2BodyDef carDef;
    carDef.type = b2_dynamicBody;
    carDef.position.Set(250, 250);
    carDef.linearDamping = 1;
    carDef.angularDamping = 4;
    b2Body* car = world.CreateBody(&carDef);
    b2PolygonShape carShape;
    carShape.SetAsBox(1.4f, 0.7f);
    car->CreateFixture(&carShape, 1);
    for (auto _ : state) {
        car->ApplyForceToCenter(car->GetWorldVector(b2Vec2(4000, 0)), true);
        car->ApplyTorque(300, true);
        world.Step(1.0f / 60, 10, 10);
        benchmark::DoNotOptimize(car->GetPosition().x);
    }
}
BENCHMARK(BM_PlainTown_StepWithCar)->Unit(benchmark::kMicrosecond);

}  // namespace
