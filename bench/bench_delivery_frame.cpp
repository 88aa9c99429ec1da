// One frame of the delivery game's driving (step and draw, the frame never waits): the player's
// car circling with 50 packages chained behind it on ropes among 200 static bodies, run by the
// game's own compiled car and entity code in a physics room. Beside it, the plain Box2D world with
// the same bodies and rope-like joints stepped once, which is the floor the frame stands on.
#include <benchmark/benchmark.h>

#include <box2d/box2d.h>

#include <cstdio>
#include <string>

#include "tests/game/Delivery_Car_Fixture.h"

namespace {

using namespace delivery_car_fixture;

constexpr int32_t PACKAGES = 50, ROCKS = 200;
constexpr int32_t OBJ_ROCK = 42;

// The rig outside a test: the same start-up and frame stepping, driven by the benchmark.
class FrameRig : public rig::GameRig {
public:
    void TestBody() override {}
    bool Open() {
        SetUp();
        rig::RigOptions options;
        options.logged = {};
        std::string extra =
            "object objRock sprite=sprHitbox\n"
            "physics objRock box 0,0 35,0 35,35 0,35 density=0\n";
        if (!Start(CarGame(extra), options)) return false;
        SetGlobal("Cam", CAMERA_ID);
        SetGlobal("Run", RUN_ID);
        Set(RUN_ID, "state", 1.0);
        const double car = rig::Real(CallGlobal("CarCreate", NOONE, 1000.0, 1000.0, double(OBJ_CAR_PLAYER)).value);
        const qn::Value add = Get(car, "AddEntityToChain");
        for (int32_t i = 0; i < PACKAGES; ++i) {
            const double p = rig::Real(
                CallBuiltin("instance_create_depth", NOONE, 1000.0 - 40 * (i + 1), 1000.0, 0.0, double(OBJ_PACKAGE))
                    .value);
            const rig::ScriptCall linked = Guarded([&](qn::Value& r) {
                qn::Frame frame("bench", nullptr);
                qn::CallMethod(add, nullptr, nullptr, r, p);
            });
            if (!linked.error.empty()) return false;
        }
        for (int32_t i = 0; i < ROCKS; ++i)
            CallBuiltin("instance_create_depth", NOONE, 100.0 + 90 * (i % 20), 2200.0 + 90 * (i / 20), 0.0,
                        double(OBJ_ROCK));
        // No driver: the car circles on its own controls.
        qn::SetMember(Get(car, "ctrl"), var_forward_, 1.0);
        qn::SetMember(Get(car, "ctrl"), var_turn_, 0.4);
        m_car = car;
        Step(60);  // the chain straightens out
        return Running();
    }
    void Frame() { Step(); }
    double CarX() { return rig::Real(Get(m_car, "x")); }
    void Close() { TearDown(); }
    const std::string& Output() const { return output; }

private:
    static inline qn::VariableLink var_forward_{"forward"};
    static inline qn::VariableLink var_turn_{"turn"};
    double m_car = NOONE;
};

void BM_DeliveryFrame_Car50Packages200Rocks(benchmark::State& state) {
    FrameRig rig;
    if (!rig.Open()) {
        rig.Close();
        std::fputs(rig.Output().c_str(), stderr);
        return state.SkipWithError("the game did not start");
    }
    for (auto _ : state) {
        rig.Frame();
        benchmark::DoNotOptimize(rig.CarX());
    }
    rig.Close();
}
BENCHMARK(BM_DeliveryFrame_Car50Packages200Rocks)->Unit(benchmark::kMicrosecond);

// The same bodies in a bare world: 51 boxes chained by joints that only limit their distance, a
// steady push and turn on the head, 200 static boxes; one world step per iteration.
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
    b2Body* previous = nullptr;
    b2Body* head = nullptr;
    for (int32_t i = 0; i <= PACKAGES; ++i) {
        dynamicDef.position.Set(100.0f - 4.0f * float(i), 100.0f);
        b2Body* body = world.CreateBody(&dynamicDef);
        body->CreateFixture(i == 0 ? &carShape : &packageShape, 0.5f);
        if (previous != nullptr) {
            b2DistanceJointDef rope;
            rope.Initialize(previous, body, previous->GetPosition(), body->GetPosition());
            rope.minLength = 0;
            rope.maxLength = 4.0f;
            rope.collideConnected = true;
            world.CreateJoint(&rope);
        } else {
            head = body;
        }
        previous = body;
    }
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

}  // namespace
