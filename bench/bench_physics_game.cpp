// 1,000 dynamic 16 x 16 boxes dropped in a 50 x 20 grid onto a static ground, 600 frames inside a
// running game: the room's world steps in the motion phase, every box is written back into its
// instance and every instance is drawn (the recording device only counts the draws, as a GPU
// would take them off the game thread). Without collision events the boxes collide through a
// shared collision group; with them, boxes collide with boxes and the ground through collision
// events, so every touching pair of every frame raises its event pair.
//
// Beside each, the same world stepped bare: every body and fixture of the game's world, read once
// the room has started, copied into a plain Box2D world and stepped with the game world's
// iterations and steps a frame, back to back with the game. Like the game, the bare world takes
// every body's pose each frame in pixels and degrees (what drawing it needs), and listens to no
// contacts when the game has no collision events (the game's world then has no listener either).
// Goals: the game within 5 % of the bare world without events and at least 0.85x of it with them.
// Both report the highest box and the bodies awake, which match when they stepped the same world.
#include <benchmark/benchmark.h>

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "runner/physics/Physics_Main.h"
#include "runner/rooms/Room_Class.h"
#include "runner/rooms/Room_Table.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "tests/rig/Game_Rig.h"
#include "tests/support/Bench_Brief.h"
#include "tools/datafile/DataFile_Writer.h"

namespace bench_physics_game {
QN_EVENT_FUNCTION(pgBox_Collision) { qn::Frame frame(__func__, self); }
}  // namespace bench_physics_game

namespace {

constexpr int32_t BOXES = 1000;
constexpr int32_t COLUMNS = 50;
// A smoke run only shows that the benchmarks still run: a tenth of the frames.
const int32_t FRAMES = BenchBrief() ? 60 : 600;
constexpr int32_t SIZE = 16, GAP = 20;  // pixels
constexpr int32_t LEFT = 100, GROUND_Y = 600, GROUND_WIDTH = 1200;
constexpr int32_t OBJ_BOX = 0;

DataFileDesc BoxGame(bool events) {
    const std::string group = events ? "" : " group=1";
    std::string m =
        "game physicsboxes\nwindow 1400 700\nspeed 60\n"
        "sprite sprBox 16 16\n"
        "object objBox sprite=sprBox\nobject objGround sprite=sprBox\n"
        "physics objBox box 0,0 16,0 16,16 0,16 density=1 friction=0.2 restitution=0 lineardamping=0 "
        "angulardamping=0" +
        group +
        "\n"
        "physics objGround box 0,0 " +
        std::to_string(GROUND_WIDTH) + ",0 " + std::to_string(GROUND_WIDTH) + ",16 0,16 density=0 friction=0.2 " +
        "restitution=0" + group + "\n";
    if (events)
        m += "collision objBox objBox qnl_Object_pgBox_Collision\n"
             "collision objBox objGround qnl_Object_pgBox_Collision\n"
             "collision objGround objBox qnl_Object_pgBox_Collision\n";
    m += "room rmBoxes 1400 700 60\nworld rmBoxes 0 10 0.1\nlayer rmBoxes Instances 0\n";
    m += "instance rmBoxes objGround " + std::to_string(LEFT) + " " + std::to_string(GROUND_Y) + " layer=Instances\n";
    for (int32_t i = 0; i < BOXES; ++i)
        m += "instance rmBoxes objBox " + std::to_string(LEFT + i % COLUMNS * GAP) + " " +
             std::to_string(i / COLUMNS * GAP) + " layer=Instances\n";
    DataFileDesc d;
    std::string error;
    if (!DataFile_ParseManifest(m, &d, &error)) std::fprintf(stderr, "%s\n", error.c_str());
    // A plain white image, so that every box draws its sprite.
    DataFileArt art;
    art.width = art.height = SIZE;
    art.pixels.assign(size_t(SIZE) * SIZE, 0xFFFFFFFFu);
    art.sprite = 0;
    d.art.push_back(std::move(art));
    if (!DataFile_PlaceArt(&d, &error)) std::fprintf(stderr, "%s\n", error.c_str());
    return d;
}

class BoxRig : public rig::GameRig {
public:
    void TestBody() override {}
    bool Open(bool events) {
        SetUp();
        rig::RigOptions options;
        options.logged = {};
        options.keepDraws = false;
        return Start(BoxGame(events), options) && World() != nullptr;
    }
    void Frame() { Step(); }
    double FramesPerSecond() { return rig::Real(CallBuiltin("game_get_speed", NOONE, 0.0).value); }
    bool Alive() const { return Running(); }
    void Close() { TearDown(); }
    const std::string& Output() const { return output; }
    static const CPhysicsWorld* World() { return PhysicsWorld_OfRoom(Room_Current()); }
    // The boxes' instances, read as game code reads them: the highest one's y.
    double Highest() {
        double top = 1e30;
        const int32_t count = int32_t(rig::Real(CallBuiltin("instance_number", NOONE, double(OBJ_BOX)).value));
        for (int32_t i = 0; i < count; ++i) {
            const qn::Value box = CallBuiltin("instance_find", NOONE, double(OBJ_BOX), double(i)).value;
            top = std::min(top, rig::Real(Get(box, "y")));
        }
        return top;
    }

private:
    static constexpr double NOONE = -4;
};

void RunGame(benchmark::State& state, bool events) {
    double highest = 0;
    int32_t awake = 0;
    for (auto _ : state) {
        state.PauseTiming();
        BoxRig rig;
        if (!rig.Open(events)) {
            std::fputs(rig.Output().c_str(), stderr);
            rig.Close();
            return state.SkipWithError("the game did not start");
        }
        state.ResumeTiming();
        for (int32_t f = 0; f < FRAMES; ++f) rig.Frame();
        state.PauseTiming();
        highest = rig.Highest();
        awake = PhysicsWorld_AwakeCount(BoxRig::World());
        const bool ran = rig.Alive();
        rig.Close();
        if (!ran) return state.SkipWithError("the game ended: an error was reported");
        state.ResumeTiming();
    }
    state.counters["highest_px"] = highest;
    state.counters["awake"] = awake;
}

// ---- the same world, bare ----

// How the game's world steps and what it holds, copied body by body and fixture by fixture.
struct BareWorld {
    std::unique_ptr<b2World> world;
    std::vector<b2Body*> bodies;  // every body, in the game's order
    std::vector<b2Body*> boxes;   // the dynamic bodies
    int32_t iterations = 0;
    int32_t stepsPerFrame = 0;
    float dt = 0;
    float scale = 0;
};

b2Body* CopyBody(b2World& into, const b2Body& from) {
    b2BodyDef def;
    def.type = from.GetType();
    def.position = from.GetPosition();
    def.angle = from.GetAngle();
    def.linearVelocity = from.GetLinearVelocity();
    def.angularVelocity = from.GetAngularVelocity();
    def.linearDamping = from.GetLinearDamping();
    def.angularDamping = from.GetAngularDamping();
    def.allowSleep = from.IsSleepingAllowed();
    def.awake = from.IsAwake();
    def.fixedRotation = from.IsFixedRotation();
    def.bullet = from.IsBullet();
    def.enabled = from.IsEnabled();
    def.gravityScale = from.GetGravityScale();
    b2Body* body = into.CreateBody(&def);
    // Box2D lists fixtures newest first: copied from the oldest, they keep their order.
    std::vector<const b2Fixture*> fixtures;
    for (const b2Fixture* f = from.GetFixtureList(); f != nullptr; f = f->GetNext()) fixtures.push_back(f);
    for (auto f = fixtures.rbegin(); f != fixtures.rend(); ++f) {
        b2FixtureDef fd;
        fd.shape = (*f)->GetShape();
        fd.density = (*f)->GetDensity();
        fd.friction = (*f)->GetFriction();
        fd.restitution = (*f)->GetRestitution();
        fd.restitutionThreshold = (*f)->GetRestitutionThreshold();
        fd.isSensor = (*f)->IsSensor();
        fd.filter.groupIndex = (*f)->GetFilterData().groupIndex;
        body->CreateFixture(&fd);
    }
    return body;
}

// The game's world as it stands once its room has started, and how one frame steps it.
bool CopyGameWorld(bool events, BareWorld* bare) {
    BoxRig rig;
    bool copied = false;
    if (rig.Open(events)) {
        const CPhysicsWorld* w = BoxRig::World();
        const b2World* source = PhysicsWorld_Box2D(w);
        bare->world = std::make_unique<b2World>(source->GetGravity());
        bare->world->SetAutoClearForces(true);
        // A game without collision events steps a world with no contact listener.
        if (!events) bare->world->SetContactListener(nullptr);
        std::vector<const b2Body*> bodies;
        for (const b2Body* b = source->GetBodyList(); b != nullptr; b = b->GetNext()) bodies.push_back(b);
        for (auto b = bodies.rbegin(); b != bodies.rend(); ++b) {
            b2Body* body = CopyBody(*bare->world, **b);
            bare->bodies.push_back(body);
            if (body->GetType() == b2_dynamicBody) bare->boxes.push_back(body);
        }
        bare->iterations = PhysicsWorld_Iterations(w);
        const int32_t updateSpeed = std::max(PhysicsWorld_UpdateSpeed(w), 1);
        bare->stepsPerFrame = int32_t(std::ceil(double(updateSpeed) / std::max(rig.FramesPerSecond(), 1.0)));
        bare->dt = 1.0f / float(updateSpeed);
        bare->scale = PhysicsWorld_Scale(w);
        copied = true;
    }
    rig.Close();
    return copied;
}

// A body's pose as a drawing of it takes it: pixels and degrees.
struct BarePose {
    float x, y, degrees;
};

void TakePoses(const BareWorld& bare, BarePose* poses) {
    constexpr float RADIANS_TO_DEGREES = 180.0f / 3.1415927f;
    BarePose* out = poses;
    for (const b2Body* b : bare.bodies) {
        const b2Vec2 p = b->GetPosition();
        *out++ = BarePose{p.x / bare.scale, p.y / bare.scale, -b->GetAngle() * RADIANS_TO_DEGREES};
    }
    benchmark::DoNotOptimize(poses);
    benchmark::ClobberMemory();
}

void RunBare(benchmark::State& state, bool events) {
    double highest = 0;
    int32_t awake = 0, iterations = 0, bodies = 0;
    for (auto _ : state) {
        state.PauseTiming();
        BareWorld bare;
        if (!CopyGameWorld(events, &bare)) return state.SkipWithError("the game's world could not be read");
        std::vector<BarePose> poses(bare.bodies.size());
        state.ResumeTiming();
        for (int32_t f = 0; f < FRAMES; ++f) {
            for (int32_t s = 0; s < bare.stepsPerFrame; ++s) bare.world->Step(bare.dt, bare.iterations, bare.iterations);
            bare.world->ClearForces();
            TakePoses(bare, poses.data());
        }
        state.PauseTiming();
        highest = 1e30;
        for (const b2Body* b : bare.boxes) highest = std::min<double>(highest, b->GetPosition().y / bare.scale);
        awake = 0;
        for (const b2Body* b = bare.world->GetBodyList(); b != nullptr; b = b->GetNext()) awake += b->IsAwake() ? 1 : 0;
        iterations = bare.iterations;
        bodies = bare.world->GetBodyCount();
        state.ResumeTiming();
    }
    state.counters["highest_px"] = highest;
    state.counters["awake"] = awake;
    state.counters["iterations"] = iterations;
    state.counters["bodies"] = bodies;
}

void BM_Game1000Boxes600Frames(benchmark::State& state) { RunGame(state, false); }
void BM_BareSameWorld1000Boxes600Frames(benchmark::State& state) { RunBare(state, false); }
void BM_Game1000Boxes600FramesWithCollisionEvents(benchmark::State& state) { RunGame(state, true); }
void BM_BareSameWorld1000Boxes600FramesOfTheEventGame(benchmark::State& state) { RunBare(state, true); }
BENCHMARK(BM_Game1000Boxes600Frames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSameWorld1000Boxes600Frames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Game1000Boxes600FramesWithCollisionEvents)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSameWorld1000Boxes600FramesOfTheEventGame)->Unit(benchmark::kMillisecond);

}  // namespace
