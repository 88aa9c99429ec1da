// 10,000 water particles (a 100 x 100 block, radius 2 pixels) poured into an open static box
// with 16 dynamic crates floating among them, stepped a frame at a time (1/60 s, 10 velocity and
// 10 position iterations) through the step's motion phase; beside the same world's rigid bodies
// alone (the box and the crates, no particles). The world is built by the physics built-ins, as a
// game's create code would; the frames measured are the first ones, while the water settles.
// Each case reports the mean particle height and the crates' mean height as counters, read back
// through the particle data built-in and the instances. The goal: at most 4 ms a step with the
// particles.
#include <benchmark/benchmark.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "bench/Bench_Physics.h"
#include "runner/instances/physics/Function_Physics.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/instances/objects/Object_Lists.h"
#include "runner/instances/step/Step_Main.h"
#include "runner/library/buffers/Buffer.h"
#include "runner/library/buffers/Buffer_Table.h"
#include "runner/physics/Physics_Main.h"
#include "runner/rooms/Room_Class.h"
#include "runner/rooms/Room_Table.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/sprites/Sprite_Main.h"
#include "runner/startup/Startup_Floor.h"

namespace {

constexpr float SCALE = 0.1f;  // metres per pixel
constexpr int32_t CRATES = 16;
constexpr double BOX_LEFT = 100, BOX_FLOOR = 700, BOX_WIDTH = 480, WALL = 8, WALL_HEIGHT = 600;

using bench_physics::CallBuiltin;

// Object 0 is a crate, object 1 the box; nothing raises collision events.
class ParticleScene {
public:
    explicit ParticleScene(bool water) {
        Runner_InstallHooks();
        CSprite sprite;
        sprite.frameCount = 1;
        sprite.width = sprite.height = 16;
        Sprite_Add(sprite);
        Object_Add(0)->name = "objCrate";
        Object_Add(1)->name = "objBox";
        ObjectLists_Build();
        m_room.speed = 60;
        m_room.physicsWorld = PhysicsWorld_Construct(SCALE, 60);
        Common_SetCurrentRoom(&m_room);
        auto* box = new CInstance(BOX_LEFT, BOX_FLOOR, 100001, 1, true);
        m_room.InsertActive(box);
        m_instances.push_back(box);
        for (int32_t i = 0; i < CRATES; ++i) {
            auto* crate = new CInstance(BOX_LEFT + 40 + (i % 8) * 50, BOX_FLOOR - 420 - (i / 8) * 40, 100002 + i, 0, true);
            m_room.InsertActive(crate);
            m_instances.push_back(crate);
        }
        const double f = CallBuiltin("physics_fixture_create", {}).val;
        CallBuiltin("physics_fixture_set_collision_group", {f, 1});
        CallBuiltin("physics_fixture_set_box_shape", {f, BOX_WIDTH / 2, WALL / 2});
        CallBuiltin("physics_fixture_bind_ext", {f, 1, BOX_WIDTH / 2, WALL / 2});
        CallBuiltin("physics_fixture_set_box_shape", {f, WALL / 2, WALL_HEIGHT / 2});
        CallBuiltin("physics_fixture_bind_ext", {f, 1, WALL / 2, -WALL_HEIGHT / 2});
        CallBuiltin("physics_fixture_bind_ext", {f, 1, BOX_WIDTH - WALL / 2, -WALL_HEIGHT / 2});
        CallBuiltin("physics_fixture_set_box_shape", {f, 12, 12});
        CallBuiltin("physics_fixture_set_density", {f, 0.5});
        CallBuiltin("physics_fixture_bind", {f, 0});
        CallBuiltin("physics_fixture_delete", {f});
        if (water) {
            CallBuiltin("physics_particle_set_radius", {2});
            // 101 x 99 particles on a lattice 3 pixels (0.75 of a diameter) apart, and one more.
            CallBuiltin("physics_particle_group_begin",
                                {0, 0, BOX_LEFT + BOX_WIDTH / 2, BOX_FLOOR - 160, 0, 0, 0, 0, 0xFF8040, 1, 1, 0});
            CallBuiltin("physics_particle_group_box", {151, 149.5});
            CallBuiltin("physics_particle_group_end", {});
            CallBuiltin("physics_particle_create", {0, BOX_LEFT + BOX_WIDTH / 2, BOX_FLOOR - 320, 0, 0, 0, 1, 0});
        }
        m_buffer = Buffer_Create(16, BUFFER_GROW, 1);
    }
    ~ParticleScene() {
        Buffer_Free(m_buffer);
        bench_physics::FreeScene(m_room, m_instances);
    }
    int32_t Particles() { return int32_t(CallBuiltin("physics_particle_count", {}).val); }
    // The mean height of the particles, read as game code reads them: positions into a buffer.
    double MeanParticleY() {
        CallBuiltin("physics_particle_get_data", {double(m_buffer), 2});
        const IBuffer* b = Buffer_Get(m_buffer);
        double sum = 0;
        const int32_t n = Particles();
        for (int32_t i = 0; i < n; ++i) {
            float y = 0;
            std::memcpy(&y, b->m_data + 8 * i + 4, 4);
            sum += y;
        }
        return n > 0 ? sum / n : 0;
    }
    double MeanCrateY() const {
        double sum = 0;
        for (size_t i = 1; i < m_instances.size(); ++i) sum += m_instances[i]->y;
        return sum / CRATES;
    }

private:
    CRoom m_room;
    std::vector<CInstance*> m_instances;
    int32_t m_buffer = -1;
};

void SettlingSteps(benchmark::State& state, bool water) {
    auto* scene = new ParticleScene(water);
    const int32_t particles = scene->Particles();
    for (auto _ : state) Step_Seams().physicsStep(60.0f, false);
    state.counters["particles"] = particles;
    state.counters["mean_particle_y_px"] = scene->MeanParticleY();
    state.counters["mean_crate_y_px"] = scene->MeanCrateY();
    delete scene;
}

void BM_Runner10000WaterParticlesInABoxPerStep(benchmark::State& state) { SettlingSteps(state, true); }
BENCHMARK(BM_Runner10000WaterParticlesInABoxPerStep)->Unit(benchmark::kMillisecond);

void BM_RunnerTheBoxAndCratesAlonePerStep(benchmark::State& state) { SettlingSteps(state, false); }
BENCHMARK(BM_RunnerTheBoxAndCratesAlonePerStep)->Unit(benchmark::kMillisecond);

}  // namespace
