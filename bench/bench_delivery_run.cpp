// One frame of a run's day 6 in deliveries, the whole game as it ships (content/game.manifest with
// the build's art): the real run, town, GUI and homes' labels, the day's 18 enemies chasing the
// player's car, which circles with 6 packages towed on its rope, trails and dust behind them. Step
// and draw, the frame never waits; the recording device only counts what is drawn (a GPU takes it
// off the game thread). The goal is 3 ms of game-thread CPU a frame; the median frame's thread CPU
// time is the counter `median_frame_us`.
//
// Beside it, the plain Box2D world with the same bodies where the frame's bodies stood (the car and
// its packages tied by distance-limited joints, the enemy cars pushed at the car, the rocks),
// stepped once: the floor the frame stands on.
#include <benchmark/benchmark.h>

#include <box2d/box2d.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/Bench_Delivery.h"
#include "content/Game_Assets.h"
#include "tests/game/Delivery_Run_Fixture.h"

namespace {

using namespace delivery_run_fixture;
using bench_delivery::Microseconds;
using bench_delivery::RealCollectorClock;

constexpr int32_t VK_W = 87, VK_D = 68;
constexpr int32_t TOWED = 6;
constexpr double DAY = 6;
constexpr double EARLY_IN_THE_DAY = 600;  // steps: the day's timer is held here between frames

// The run fixture outside a test, driven by the benchmark.
class RunBenchRig : public RunRig {
public:
    void TestBody() override {}
    void Close() { TearDown(); }
    const std::string& Output() const { return output; }
    bool Alive() const { return Running(); }

    // Day 6 started, its first package picked up (the enemies come), three more packages hung on
    // the chain's tail, the car driving in circles until the chase is under way.
    bool Open() {
        SetUp();
        if (!OpenRun({})) return false;
        SetRun("currentLevelNumber", DAY - 1);
        if (!CallRun("StartNewLevel").error.empty()) return false;
        Step();
        if (RunReal("currentLevelNumber") != DAY) return false;
        StartDay();
        DriveToFirstPackage();
        for (int i = 0; i < 3 && State() != DELIVERING; ++i) Step();
        if (State() != DELIVERING) return false;
        Step();
        m_packages.clear();
        for (double leader = Car();;) {
            const double next = rig::Real(Get(leader, "connectedEntity"));
            if (next == qn::noone) break;
            m_packages.push_back(next);
            leader = next;
        }
        while (m_packages.size() < size_t(TOWED)) {
            const double tail = m_packages.empty() ? Car() : m_packages.back();
            const double made = rig::Real(CallBuiltin("instance_create_layer", qn::noone, Real(tail, "x") - 30,
                                                      Real(tail, "y"), qn::Value::String("Instances"),
                                                      double(asset::objPackage)).value);
            if (!Invoke(Car(), "AddEntityToChain", made).error.empty()) return false;
            m_packages.push_back(made);
        }
        KeyDown(VK_W);
        KeyDown(VK_D);
        for (int i = 0; i < 180; ++i) {
            Step();
            Maintain();
        }
        return Alive() && State() == DELIVERING;
    }
    void Frame() { Step(); }
    double Timer() { return RunReal("timer"); }
    bool Delivering() { return Alive() && State() == DELIVERING; }

    // Keeps the scene what it is meant to be, outside the timing: the day early (it would end
    // with the player fired), the enemies' hit points topped up (swung packages wreck them one by
    // one), the chain tied again where the scissors cut it.
    void Maintain() {
        SetRun("timer", EARLY_IN_THE_DAY);
        for (double car : All(asset::objCarEnemyParent)) {
            Set(car, "hp", Get(car, "hpMax"));
            Set(car, "hpPrevious", Get(car, "hpMax"));
        }
        double leader = Car();
        for (double package : m_packages) {
            if (rig::Real(Get(leader, "connectedEntity")) != package)
                Invoke(leader, "ConnectEntity", package, leader == Car() ? 80.0 : 40.0);
            leader = package;
        }
    }
    int32_t EnemyCars() { return Count(asset::objCarEnemyParent); }
    size_t Towed() const { return m_packages.size(); }

    struct Body {
        double x, y;
    };
    std::vector<Body> Where(int32_t object) {
        std::vector<Body> out;
        for (double id : All(object)) out.push_back({Real(id, "x"), Real(id, "y")});
        return out;
    }
    std::vector<Body> Chain() {
        std::vector<Body> out{{Real(Car(), "x"), Real(Car(), "y")}};
        for (double p : m_packages) out.push_back({Real(p, "x"), Real(p, "y")});
        return out;
    }
    std::vector<bool> HeavyEnemies() {
        std::vector<bool> out;
        for (double id : All(asset::objCarEnemyParent))
            out.push_back(Real(id, "object_index") == asset::objCarEnemyHeavy);
        return out;
    }

private:
    template <typename... A>
    rig::ScriptCall Invoke(double target, const char* method, const A&... a) {
        const qn::Value callee = Get(target, method);
        return Guarded([&](qn::Value& r) {
            qn::Frame frame("bench", nullptr);
            qn::CallMethod(callee, nullptr, nullptr, r, a...);
        });
    }
    std::vector<double> m_packages;
};

bool OpenOrSkip(benchmark::State& state, RunBenchRig& rig) {
    if (rig.Open()) return true;
    std::fputs(rig.Output().c_str(), stderr);
    rig.Close();
    state.SkipWithError("the day did not come to deliveries");
    return false;
}

void BM_DeliveryRun_Day6FrameInDeliveries(benchmark::State& state) {
    RealCollectorClock clock;
    RunBenchRig rig;
    if (!OpenOrSkip(state, rig)) return;
    const int32_t enemies = rig.EnemyCars();
    std::vector<int64_t> frames;
    for (auto _ : state) {
        const int64_t start = Microseconds(CLOCK_THREAD_CPUTIME_ID);
        rig.Frame();
        frames.push_back(Microseconds(CLOCK_THREAD_CPUTIME_ID) - start);
        benchmark::DoNotOptimize(rig.Timer());
        state.PauseTiming();
        rig.Maintain();
        state.ResumeTiming();
    }
    const bool ran = rig.Delivering();
    std::sort(frames.begin(), frames.end());
    state.counters["median_frame_us"] = frames.empty() ? 0 : double(frames[frames.size() / 2]);
    state.counters["enemy_cars"] = enemies;
    state.counters["towed"] = double(rig.Towed());
    rig.Close();
    if (!ran) state.SkipWithError("the day left deliveries or an error was reported");
}
BENCHMARK(BM_DeliveryRun_Day6FrameInDeliveries)->Unit(benchmark::kMicrosecond);

// The same bodies in a bare world, where the game's frame had them after its warm-up.
void BM_PlainBox2D_Day6Bodies(benchmark::State& state) {
    constexpr float METRES = 0.1f;  // the game room's scale
    RunBenchRig rig;
    if (!OpenOrSkip(state, rig)) return;
    const auto chain = rig.Chain();
    const auto enemies = rig.Where(asset::objCarEnemyParent);
    const auto heavy = rig.HeavyEnemies();
    const auto bigRocks = rig.Where(asset::objBigRock);
    const auto rocks = rig.Where(asset::objRock);
    rig.Close();

    b2World world(b2Vec2(0, 0));
    b2PolygonShape carShape, packageShape, lightShape, heavyShape;
    carShape.SetAsBox(1.4f, 0.7f);
    packageShape.SetAsBox(0.7f, 0.5f);
    lightShape.SetAsBox(1.3f, 0.6f);
    heavyShape.SetAsBox(1.9f, 0.9f);
    b2CircleShape bigRockShape, rockShape;
    bigRockShape.m_radius = 2.6f;
    rockShape.m_radius = 1.3f;
    b2BodyDef dynamicDef;
    dynamicDef.type = b2_dynamicBody;
    dynamicDef.linearDamping = 1;
    dynamicDef.angularDamping = 4;
    b2Body* head = nullptr;
    b2Body* previous = nullptr;
    for (size_t i = 0; i < chain.size(); ++i) {
        b2BodyDef def = dynamicDef;
        def.position.Set(METRES * float(chain[i].x), METRES * float(chain[i].y));
        b2Body* body = world.CreateBody(&def);
        body->CreateFixture(i == 0 ? &carShape : &packageShape, i == 0 ? 1.0f : 0.5f);
        if (previous != nullptr) {
            bench_delivery::TieWithRope(world, previous, body);
        } else {
            head = body;
        }
        previous = body;
    }
    std::vector<b2Body*> chasers;
    for (size_t i = 0; i < enemies.size(); ++i) {
        b2BodyDef def = dynamicDef;
        def.position.Set(METRES * float(enemies[i].x), METRES * float(enemies[i].y));
        chasers.push_back(world.CreateBody(&def));
        chasers.back()->CreateFixture(heavy[i] ? &heavyShape : &lightShape, heavy[i] ? 2.0f : 0.8f);
    }
    b2BodyDef staticDef;
    for (const auto& r : bigRocks) {
        staticDef.position.Set(METRES * float(r.x), METRES * float(r.y));
        world.CreateBody(&staticDef)->CreateFixture(&bigRockShape, 0);
    }
    for (const auto& r : rocks) {
        staticDef.position.Set(METRES * float(r.x), METRES * float(r.y));
        world.CreateBody(&staticDef)->CreateFixture(&rockShape, 0);
    }
    for (auto _ : state) {
        bench_delivery::ChaseStep(world, head, chasers);
        benchmark::DoNotOptimize(head->GetPosition().x);
    }
    state.counters["bodies"] = double(world.GetBodyCount());
}
BENCHMARK(BM_PlainBox2D_Day6Bodies)->Unit(benchmark::kMicrosecond);

}  // namespace
