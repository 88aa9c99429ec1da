// One frame of the delivery game's driving (step and draw, the frame never waits), run by the
// game's own compiled code in a physics room:
//   - a car circling with 50 packages chained behind it on ropes among 200 static bodies;
//   - a level-6 scene: the player's car circling under the keys with 6 chained packages, 10 light,
//     7 heavy and 1 scissors enemy car chasing it with their drivers among 40 big rocks, with the
//     trails, dust and explosions they make.
// Beside each, the plain Box2D world with the same bodies and rope-like joints stepped once, which
// is the floor the frame stands on.
//
// The recording device only counts what is drawn (a GPU would take it off the game thread), and the
// collector keeps time by the real clock, as in the shipped runner: the rig's clock stands still
// within a frame, so the collector's per-step budget would never run out and every frame would
// collect in full.
#include <benchmark/benchmark.h>

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/Bench_Delivery.h"
#include "content/Game_Assets.h"
#include "runner/instances/Room_InstanceList.h"
#include "runner/physics/Physics_Main.h"
#include "runner/runtime/collector/GC.h"
#include "tests/game/Delivery_Car_Fixture.h"

namespace {

using namespace delivery_car_fixture;
using bench_delivery::RealCollectorClock;

// The rig outside a test: the same start-up and frame stepping, driven by the benchmark.
class BenchRig : public rig::GameRig {
public:
    void TestBody() override {}
    void Frame() { Step(); }
    double CarX() { return rig::Real(Get(m_car, "x")); }
    bool Alive() const { return Running(); }
    double FramesPerSecond() { return rig::Real(CallBuiltin("game_get_speed", qn::noone, 0.0).value); }
    void Close() { TearDown(); }
    const std::string& Output() const { return output; }

protected:
    // The fixture game with the run in that state, before any car exists.
    bool StartScene(double runState, const std::string& extra = "") {
        SetUp();
        rig::RigOptions options;
        options.logged = {};
        options.keepDraws = false;
        if (!Start(CarGame(extra), options)) return false;
        SetGlobal("Cam", CAMERA_ID);
        SetGlobal("Run", RUN_ID);
        Set(RUN_ID, "state", runState);
        Set(RUN_ID, "player", PLAYER_ID);
        return true;
    }
    double Make(int32_t object, double x, double y) {
        return rig::Real(CallBuiltin("instance_create_depth", qn::noone, x, y, 0.0, double(object)).value);
    }
    template <typename... A>
    rig::ScriptCall Invoke(double target, const char* method, const A&... a) {
        const qn::Value callee = Get(target, method);
        return Guarded([&](qn::Value& r) {
            qn::Frame frame("bench", nullptr);
            qn::CallMethod(callee, nullptr, nullptr, r, a...);
        });
    }
    // n packages in a line behind the car, each hung on the end of its chain.
    bool Chain(int32_t n, double x, double y) {
        for (int32_t i = 0; i < n; ++i) {
            m_packages.push_back(Make(asset::objPackage, x - 40.0 * (i + 1), y));
            if (!Invoke(m_car, "AddEntityToChain", m_packages.back()).error.empty()) return false;
        }
        return true;
    }

    double m_car = qn::noone;
    std::vector<double> m_packages;
};

// Runs the rig's frames; `between` runs after each, outside the timing.
template <typename Rig, typename Between>
void RunFrames(benchmark::State& state, Rig& rig, Between&& between) {
    if (!rig.Open()) {
        rig.Close();
        std::fputs(rig.Output().c_str(), stderr);
        return state.SkipWithError("the game did not start");
    }
    for (auto _ : state) {
        rig.Frame();
        benchmark::DoNotOptimize(rig.CarX());
        between(state);
    }
    const bool ran = rig.Alive();
    rig.Close();
    if (!ran) state.SkipWithError("the game ended: an error was reported");
}

// The plain world's chain: a head box and count boxes behind it, each tied to the one in front by
// a joint that only limits the distance; answers the head.
b2Body* PlainChain(b2World& world, int32_t count, const b2PolygonShape& headShape, float headDensity,
                   const b2PolygonShape& linkShape, b2Vec2 at, const b2BodyDef& dynamicDef) {
    b2BodyDef def = dynamicDef;
    b2Body* previous = nullptr;
    b2Body* head = nullptr;
    for (int32_t i = 0; i <= count; ++i) {
        def.position.Set(at.x - 4.0f * float(i), at.y);
        b2Body* body = world.CreateBody(&def);
        body->CreateFixture(i == 0 ? &headShape : &linkShape, i == 0 ? headDensity : 0.5f);
        if (previous != nullptr) {
            bench_delivery::TieWithRope(world, previous, body);
        } else {
            head = body;
        }
        previous = body;
    }
    return head;
}

// ---- a car with 50 packages among 200 static bodies ----

constexpr int32_t PACKAGES = 50, ROCKS = 200;
constexpr int32_t OBJ_BLOCK = OBJECT_COUNT;  // a static box of the bench's own

class ChainRig : public BenchRig {
public:
    bool Open() {
        const std::string extra =
            "object objBlock sprite=sprHitbox\n"
            "physics objBlock box 0,0 35,0 35,35 0,35 density=0\n";
        if (!StartScene(1, extra)) return false;
        m_car = rig::Real(CallGlobal("CarCreate", qn::noone, 1000.0, 1000.0, double(asset::objCarPlayer)).value);
        if (!Chain(PACKAGES, 1000, 1000)) return false;
        for (int32_t i = 0; i < ROCKS; ++i) Make(OBJ_BLOCK, 100.0 + 90 * (i % 20), 2200.0 + 90 * (i / 20));
        // No driver: the car circles on its own controls.
        qn::SetMember(Get(m_car, "ctrl"), var_forward_, 1.0);
        qn::SetMember(Get(m_car, "ctrl"), var_turn_, 0.4);
        Step(60);  // the chain straightens out
        return Running();
    }

private:
    static inline qn::VariableLink var_forward_{"forward"};
    static inline qn::VariableLink var_turn_{"turn"};
};

void BM_DeliveryFrame_Car50Packages200Rocks(benchmark::State& state) {
    RealCollectorClock clock;
    ChainRig rig;
    RunFrames(state, rig, [](benchmark::State&) {});
}
BENCHMARK(BM_DeliveryFrame_Car50Packages200Rocks)->Unit(benchmark::kMicrosecond);

// The same bodies in a bare world: 51 boxes chained, a steady push and turn on the head, 200
// static boxes; one world step per iteration.
void BM_PlainBox2D_Chain50Static200(benchmark::State& state) {
    b2World world(b2Vec2(0, 0));
    b2PolygonShape carShape, packageShape, rockShape;
    carShape.SetAsBox(1.6f, 0.8f);
    packageShape.SetAsBox(0.8f, 0.6f);
    rockShape.SetAsBox(1.75f, 1.75f);
    b2BodyDef dynamicDef;
    dynamicDef.type = b2_dynamicBody;
    dynamicDef.linearDamping = 2;
    dynamicDef.angularDamping = 3;
    b2Body* head = PlainChain(world, PACKAGES, carShape, 0.5f, packageShape, b2Vec2(100, 100), dynamicDef);
    b2BodyDef staticDef;
    for (int32_t i = 0; i < ROCKS; ++i) {
        staticDef.position.Set(10.0f + 9.0f * float(i % 20), 220.0f + 9.0f * float(i / 20));
        world.CreateBody(&staticDef)->CreateFixture(&rockShape, 0);
    }
    for (int32_t i = 0; i < 60; ++i) world.Step(1.0f / 60, 8, 3);
    for (auto _ : state) {
        head->ApplyForceToCenter(head->GetWorldVector(b2Vec2(4000, 0)), true);
        head->ApplyTorque(480, true);
        world.Step(1.0f / 60, 8, 3);
        benchmark::DoNotOptimize(head->GetPosition().x);
    }
}
BENCHMARK(BM_PlainBox2D_Chain50Static200)->Unit(benchmark::kMicrosecond);

// ---- a level-6 scene with its enemies ----

constexpr int32_t LIGHT_ENEMIES = 10, HEAVY_ENEMIES = 7, SCISSORS_ENEMIES = 1, CHAINED = 6, BIG_ROCKS = 40;
constexpr int32_t ENEMIES = LIGHT_ENEMIES + HEAVY_ENEMIES + SCISSORS_ENEMIES;
constexpr int32_t VK_W = 87, VK_D = 68;
constexpr double CENTRE_X = 480, CENTRE_Y = 270;  // the view's centre: the fixture's view stays put

// Where the n-th enemy and the i-th rock stand: rings around the view's centre.
b2Vec2 EnemySpot(int32_t n, double scale) {
    const double a = 2 * M_PI * n / ENEMIES, r = 420 + 60 * (n % 3);
    return b2Vec2(float(scale * (CENTRE_X + r * std::cos(a))), float(scale * (CENTRE_Y + r * std::sin(a))));
}
b2Vec2 RockSpot(int32_t i, double scale) {
    const double a = 2 * M_PI * i / BIG_ROCKS, r = 700 + 150 * (i % 3);
    return b2Vec2(float(scale * (CENTRE_X + r * std::cos(a))), float(scale * (CENTRE_Y + r * std::sin(a))));
}

// The scene through the rig. Between frames, outside the timing, it keeps the scene what it is
// meant to be: the enemies' hit points topped up (swung packages would wreck them one by one) and
// the chain tied again where the scissors car cut it.
class EnemyRig : public BenchRig {
public:
    bool Open() {
        if (!StartScene(3)) return false;  // deliveries under way: the enemies chase
        m_car = rig::Real(Invoke(PLAYER_ID, "CreateCar", CENTRE_X, CENTRE_Y + 100).value);
        if (!Chain(CHAINED, CENTRE_X, CENTRE_Y + 100)) return false;
        const int32_t kinds[] = {LIGHT_ENEMIES, HEAVY_ENEMIES, SCISSORS_ENEMIES};
        const int32_t drivers[] = {asset::objEnemyLight, asset::objEnemyHeavy, asset::objEnemyScissors};
        for (int32_t k = 0, n = 0; k < 3; ++k)
            for (int32_t i = 0; i < kinds[k]; ++i, ++n) Make(drivers[k], EnemySpot(n, 1).x, EnemySpot(n, 1).y);
        for (int32_t i = 0; i < BIG_ROCKS; ++i) Make(asset::objBigRock, RockSpot(i, 1).x, RockSpot(i, 1).y);
        KeyDown(VK_W);  // the player drives in circles
        KeyDown(VK_D);
        Step(120);  // enemies close in, trails and dust reach their steady state
        Maintain();
        return Running();
    }
    void Maintain() {
        for (int32_t i = 0; i < int32_t(Enemies()); ++i) {
            const qn::Value car =
                CallBuiltin("instance_find", qn::noone, double(asset::objCarEnemyParent), double(i)).value;
            Set(car, "hp", Get(car, "hpMax"));
            Set(car, "hpPrevious", Get(car, "hpMax"));
        }
        double leader = m_car;
        for (double package : m_packages) {
            if (rig::Real(Get(leader, "connectedEntity")) != package)
                Invoke(leader, "ConnectEntity", package, leader == m_car ? 80.0 : 40.0);
            leader = package;
        }
    }
    double Enemies() {
        return rig::Real(CallBuiltin("instance_number", qn::noone, double(asset::objCarEnemyParent)).value);
    }
};

void BM_DeliveryFrame_Level6Enemies(benchmark::State& state) {
    RealCollectorClock clock;
    EnemyRig rig;
    RunFrames(state, rig, [&](benchmark::State& s) {
        s.PauseTiming();
        rig.Maintain();
        s.ResumeTiming();
    });
}
BENCHMARK(BM_DeliveryFrame_Level6Enemies)->Unit(benchmark::kMicrosecond);

// How the level's world steps, read from the running game so that the floor steps as it does:
// the solver's iterations, world steps a frame and the bodies the world holds.
struct GameStepping {
    int32_t iterations = 0;
    int32_t stepsPerFrame = 0;
    int32_t updateSpeed = 60;  // world steps a second
    int32_t bodies = 0;
};

GameStepping LevelStepping() {
    GameStepping stepping;
    EnemyRig rig;
    if (rig.Open()) {
        if (const CPhysicsWorld* world = PhysicsWorld_OfRoom(Room_Current())) {
            const double fps = rig.FramesPerSecond();
            stepping.iterations = PhysicsWorld_Iterations(world);
            stepping.updateSpeed = std::max(PhysicsWorld_UpdateSpeed(world), 1);
            stepping.stepsPerFrame = int32_t(std::ceil(stepping.updateSpeed / std::max(fps, 1.0)));
            stepping.bodies = PhysicsWorld_BodyCount(world);
        }
    }
    rig.Close();
    return stepping;
}

// The same bodies in a bare world: the car and 6 packages chained, 18 enemy boxes pushed at the
// car, 40 static circles; stepped as the level's world steps in one frame.
void BM_PlainBox2D_Level6Bodies(benchmark::State& state) {
    const GameStepping game = LevelStepping();
    if (game.iterations <= 0) return state.SkipWithError("the level's world could not be read");
    constexpr double METRES = 0.1;  // the room's scale
    b2World world(b2Vec2(0, 0));
    b2PolygonShape carShape, packageShape, enemyShape;
    carShape.SetAsBox(1.4f, 0.7f);
    packageShape.SetAsBox(0.7f, 0.5f);
    enemyShape.SetAsBox(1.6f, 0.8f);
    b2CircleShape rockShape;
    rockShape.m_radius = 2.6f;
    b2BodyDef dynamicDef;
    dynamicDef.type = b2_dynamicBody;
    dynamicDef.linearDamping = 1;
    dynamicDef.angularDamping = 4;
    b2Body* head = PlainChain(world, CHAINED, carShape, 1.0f, packageShape,
                              b2Vec2(float(METRES * CENTRE_X), float(METRES * (CENTRE_Y + 100))), dynamicDef);
    std::vector<b2Body*> enemies;
    for (int32_t n = 0; n < ENEMIES; ++n) {
        b2BodyDef def = dynamicDef;
        def.position = EnemySpot(n, METRES);
        enemies.push_back(world.CreateBody(&def));
        enemies.back()->CreateFixture(&enemyShape, 1.0f);
    }
    b2BodyDef staticDef;
    for (int32_t i = 0; i < BIG_ROCKS; ++i) {
        staticDef.position = RockSpot(i, METRES);
        world.CreateBody(&staticDef)->CreateFixture(&rockShape, 0);
    }
    const float dt = 1.0f / float(game.updateSpeed);
    for (int32_t i = 0; i < 120; ++i) world.Step(dt, game.iterations, game.iterations);
    for (auto _ : state) {
        bench_delivery::ChaseStep(world, head, enemies, dt, game.iterations, game.iterations, game.stepsPerFrame);
        benchmark::DoNotOptimize(head->GetPosition().x);
    }
    // The two worlds' sizes side by side: a difference means the floor no longer matches.
    state.counters["game_bodies"] = game.bodies;
    state.counters["plain_bodies"] = world.GetBodyCount();
    state.counters["iterations"] = game.iterations;
}
BENCHMARK(BM_PlainBox2D_Level6Bodies)->Unit(benchmark::kMicrosecond);

}  // namespace
