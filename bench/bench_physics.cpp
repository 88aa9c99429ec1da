// 1,000 dynamic 16 x 16 boxes dropped in a 50 x 20 grid onto a static ground, 600 frames of 1/60 s
// (10 velocity and 10 position iterations): through the runner's physics world, with the bodies
// made by the physics built-ins and each frame run by the step's motion phase, which also writes
// every box back into its instance; beside the same scene in plain Box2D. The goal: within 3 % of
// plain Box2D, with the same end state (the highest box and the bodies awake), which each reports
// as counters. A second runner case makes the boxes collide through collision events, so every
// contact of every frame also raises its event pair.
#include <benchmark/benchmark.h>

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "bench/Bench_Physics.h"
#include "runner/instances/events/Event_Kinds.h"
#include "runner/instances/physics/Function_Physics.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/instances/objects/Object_Lists.h"
#include "runner/instances/step/Step_Main.h"
#include "runner/physics/Physics_Main.h"
#include "runner/rooms/Room_Class.h"
#include "runner/rooms/Room_Table.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/sprites/Sprite_Main.h"
#include "runner/startup/Startup_Floor.h"
#include "tests/support/Bench_Brief.h"

namespace {

constexpr int32_t BOXES = 1000;
constexpr int32_t COLUMNS = 50;
// A smoke run only shows that the benchmarks still run: a tenth of the steps.
const int32_t STEPS = BenchBrief() ? 60 : 600;
constexpr float SCALE = 0.1f;  // metres per pixel
constexpr float SIZE = 16;     // pixels
constexpr float GAP = 20;      // pixels between box origins
constexpr float LEFT = 100, TOP = 0, GROUND_Y = 600, GROUND_WIDTH = 1200;

float BoxX(int32_t i) { return LEFT + float(i % COLUMNS) * GAP; }
float BoxY(int32_t i) { return TOP + float(i / COLUMNS) * GAP; }

// ---- plain Box2D ----

struct PlainScene {
    b2World world{b2Vec2(0, 10)};
    std::vector<b2Body*> boxes;

    PlainScene() {
        b2BodyDef groundDef;
        groundDef.position.Set(LEFT * SCALE, GROUND_Y * SCALE);
        b2PolygonShape groundShape;
        groundShape.SetAsBox(GROUND_WIDTH / 2 * SCALE, SIZE / 2 * SCALE, b2Vec2(GROUND_WIDTH / 2 * SCALE, SIZE / 2 * SCALE), 0);
        world.CreateBody(&groundDef)->CreateFixture(&groundShape, 0);
        b2PolygonShape boxShape;
        boxShape.SetAsBox(SIZE / 2 * SCALE, SIZE / 2 * SCALE);
        for (int32_t i = 0; i < BOXES; ++i) {
            b2BodyDef def;
            def.type = b2_dynamicBody;
            def.position.Set(BoxX(i) * SCALE, BoxY(i) * SCALE);
            b2Body* body = world.CreateBody(&def);
            b2FixtureDef fixture;
            fixture.shape = &boxShape;
            fixture.density = 1;
            fixture.friction = 0.2f;
            body->CreateFixture(&fixture);
            boxes.push_back(body);
        }
    }
    double Highest() const {
        double top = 1e30;
        for (const b2Body* b : boxes) top = std::min<double>(top, b->GetPosition().y / SCALE);
        return top;
    }
    int32_t Awake() const {
        int32_t n = 0;
        for (const b2Body* b = world.GetBodyList(); b != nullptr; b = b->GetNext()) n += b->IsAwake() ? 1 : 0;
        return n;
    }
};

void BM_PlainBox2D1000Boxes600Steps(benchmark::State& state) {
    double highest = 0;
    int32_t awake = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto* scene = new PlainScene;
        state.ResumeTiming();
        for (int32_t s = 0; s < STEPS; ++s) scene->world.Step(1.0f / 60.0f, 10, 10);
        state.PauseTiming();
        highest = scene->Highest();
        awake = scene->Awake();
        delete scene;
        state.ResumeTiming();
    }
    state.counters["highest_px"] = highest;
    state.counters["awake"] = awake;
}
BENCHMARK(BM_PlainBox2D1000Boxes600Steps)->Unit(benchmark::kMillisecond);

// ---- the runner ----

void NoEvent(ZKObjectBase*, ZKObjectBase*) {}

using bench_physics::CallBuiltin;

// Objects 0 (box) and 1 (ground). With events, boxes collide with boxes and the ground through
// collision events; without, every fixture shares collision group 1.
class RunnerScene {
public:
    explicit RunnerScene(bool events) {
        Runner_InstallHooks();
        CSprite sprite;
        sprite.frameCount = 1;
        sprite.width = sprite.height = 16;
        Sprite_Add(sprite);
        CObject* box = Object_Add(0);
        box->name = "objBox";
        CObject* ground = Object_Add(1);
        ground->name = "objGround";
        if (events) {
            for (auto [self, other] : {std::pair{box, 0}, std::pair{box, 1}, std::pair{ground, 0}}) {
                auto* event = new CEvent(0, -1);
                event->compiledEvent = NoEvent;
                self->SetEvent(Event_Key(EVENT_TYPE_COLLISION, other), event);
                CEvent::Release(event);
            }
        }
        ObjectLists_Build();
        m_room.speed = 60;
        m_room.physicsWorld = PhysicsWorld_Construct(SCALE, 60);
        Common_SetCurrentRoom(&m_room);
        auto* groundInstance = new CInstance(LEFT, GROUND_Y, 100001, 1, true);
        m_room.InsertActive(groundInstance);
        instances.push_back(groundInstance);
        for (int32_t i = 0; i < BOXES; ++i) {
            auto* instance = new CInstance(BoxX(i), BoxY(i), 100002 + i, 0, true);
            m_room.InsertActive(instance);
            instances.push_back(instance);
        }
        // The bodies as a game's create code makes them, in the plain scene's order: a wide box
        // fixture bound to the ground, and a small one to every box.
        const double f = CallBuiltin("physics_fixture_create", {}).val;
        CallBuiltin("physics_fixture_set_friction", {f, 0.2});
        if (!events) CallBuiltin("physics_fixture_set_collision_group", {f, 1});
        CallBuiltin("physics_fixture_set_box_shape", {f, GROUND_WIDTH / 2, SIZE / 2});
        CallBuiltin("physics_fixture_bind_ext", {f, 1, GROUND_WIDTH / 2, SIZE / 2});
        CallBuiltin("physics_fixture_set_box_shape", {f, SIZE / 2, SIZE / 2});
        CallBuiltin("physics_fixture_set_density", {f, 1});
        CallBuiltin("physics_fixture_bind", {f, 0});
        CallBuiltin("physics_fixture_delete", {f});
    }
    ~RunnerScene() { bench_physics::FreeScene(m_room, instances); }
    // Box origins sit at the body centre less half a box, as the fixture was bound centred.
    double Highest() const {
        double top = 1e30;
        for (size_t i = 1; i < instances.size(); ++i) top = std::min<double>(top, instances[i]->y);
        return top;
    }
    int32_t Awake() const { return PhysicsWorld_AwakeCount(m_room.physicsWorld); }

    std::vector<CInstance*> instances;

private:
    CRoom m_room;
};

void RunnerBoxes(benchmark::State& state, bool events) {
    double highest = 0;
    int32_t awake = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto* scene = new RunnerScene(events);
        state.ResumeTiming();
        for (int32_t s = 0; s < STEPS; ++s) Step_Seams().physicsStep(60.0f, false);
        state.PauseTiming();
        highest = scene->Highest();
        awake = scene->Awake();
        delete scene;
        state.ResumeTiming();
    }
    state.counters["highest_px"] = highest;
    state.counters["awake"] = awake;
}

void BM_Runner1000Boxes600Steps(benchmark::State& state) { RunnerBoxes(state, false); }
BENCHMARK(BM_Runner1000Boxes600Steps)->Unit(benchmark::kMillisecond);

void BM_Runner1000Boxes600StepsWithCollisionEvents(benchmark::State& state) { RunnerBoxes(state, true); }
BENCHMARK(BM_Runner1000Boxes600StepsWithCollisionEvents)->Unit(benchmark::kMillisecond);

}  // namespace
