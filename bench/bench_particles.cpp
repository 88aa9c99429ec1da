// A particle system of 100,000 live particles as game code runs it: part_system_update and
// part_system_drawit through the kit's built-in links, one frame per iteration on the recording
// back end, beside the plain C++ loop that moves as many points and writes one quad each. Goal: at
// most 4 ms of game-thread CPU a frame for the update and the draw together.
//
// The particles are disks of a few pixels flying out in every direction (with argument 1 under a
// little gravity, which turns every particle every step), fading
// over a life of 50 to 150 steps, two colours blended over the life; an emitter over the 1280 x
// 720 view streams 1,000 a step, so the count stays near 100,000.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "platform/gpu/Gpu_Recording.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/Display_View.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/rooms/layers/Function_Particle.h"
#include "runner/runtime/code/Function_Intrinsic.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/sprites/Particle_System.h"

namespace {

QN_BUILTIN(part_system_create);
QN_BUILTIN(part_type_create);
QN_BUILTIN(part_type_shape);
QN_BUILTIN(part_type_size);
QN_BUILTIN(part_type_speed);
QN_BUILTIN(part_type_direction);
QN_BUILTIN(part_type_gravity);
QN_BUILTIN(part_type_life);
QN_BUILTIN(part_type_colour2);
QN_BUILTIN(part_type_alpha2);
QN_BUILTIN(part_emitter_create);
QN_BUILTIN(part_emitter_region);
QN_BUILTIN(part_emitter_stream);
QN_BUILTIN(part_emitter_burst);
QN_BUILTIN(part_system_update);
QN_BUILTIN(part_system_drawit);
QN_BUILTIN(part_particles_count);

constexpr int WIDTH = 1280, HEIGHT = 720;
constexpr int PARTICLES = 100000;

double Number(qn::Value& v) { return RValue_ToReal(&static_cast<RValue&>(v)); }

// The system as a game's create event makes it; answers its index.
double MakeSystem(ZKObjectBase* self, double gravity) {
    qn::Value r;
    qn::Call(builtin_part_system_create, self, self, r);
    const double ps = Number(r);
    qn::Call(builtin_part_type_create, self, self, r);
    const double pt = Number(r);
    qn::Call(builtin_part_type_shape, self, self, r, pt, 1.0);
    qn::Call(builtin_part_type_size, self, self, r, pt, 0.1, 0.2, 0.0, 0.0);
    qn::Call(builtin_part_type_speed, self, self, r, pt, 1.0, 3.0, 0.0, 0.0);
    qn::Call(builtin_part_type_direction, self, self, r, pt, 0.0, 360.0, 0.0, 0.0);
    qn::Call(builtin_part_type_gravity, self, self, r, pt, gravity, 270.0);
    qn::Call(builtin_part_type_life, self, self, r, pt, 50.0, 150.0);
    qn::Call(builtin_part_type_colour2, self, self, r, pt, double(0x3080FF), double(0xFF8030));
    qn::Call(builtin_part_type_alpha2, self, self, r, pt, 1.0, 0.0);
    qn::Call(builtin_part_emitter_create, self, self, r, ps);
    const double em = Number(r);
    qn::Call(builtin_part_emitter_region, self, self, r, ps, em, 0.0, double(WIDTH), 0.0, double(HEIGHT), 0.0, 0.0);
    qn::Call(builtin_part_emitter_burst, self, self, r, ps, em, pt, double(PARTICLES));
    qn::Call(builtin_part_emitter_stream, self, self, r, ps, em, pt, double(PARTICLES / 100));
    return ps;
}

class ParticleScene {
public:
    bool Start() {
        const GpuDeviceFactory factory = [](int32_t w, int32_t h, std::string*) {
            return gpu::CreateRecordingDevice(w, h);
        };
        if (!Display_Init(factory, WIDTH, HEIGHT, 0)) return false;
        static_cast<gpu::RecordingDevice*>(Display_Gpu())->keepDraws = false;
        ParticleShapes_CreateTextures();
        Intrinsic_RegisterBuiltins();
        Particle_RegisterBuiltins();
        Kit_LinkAll(nullptr, 0);
        return true;
    }
    ~ParticleScene() {
        Kit_UnlinkAll();
        Function_FreeTable();
        Particles_Shutdown();
        Display_Shutdown();
    }
    static void BeginFrame() {
        Display_BeginFrame();
        Display_SetViewport(0, 0, WIDTH, HEIGHT);
        Display_SetView2D(0, 0, WIDTH, HEIGHT, 0);
    }
};

void BM_Particles100k_UpdateAndDraw_Kit_Recording(benchmark::State& state) {
    ParticleScene scene;
    if (!scene.Start()) return state.SkipWithError("no display");
    ZKObjectBase* self = nullptr;
    // Argument 1: a little gravity, which turns every particle every step.
    const double ps = MakeSystem(self, state.range(0) != 0 ? 0.02 : 0.0);
    qn::Value r;
    // Into the steady state: the first burst has begun to die and the stream replaces it.
    for (int k = 0; k < 120; ++k) qn::Call(builtin_part_system_update, self, self, r, ps);
    double live = 0;
    for (auto _ : state) {
        ParticleScene::BeginFrame();
        qn::Call(builtin_part_system_update, self, self, r, ps);
        qn::Call(builtin_part_system_drawit, self, self, r, ps);
        Display_Present(false);
        qn::Call(builtin_part_particles_count, self, self, r, ps);
        live += Number(r);
    }
    state.counters["live_particles"] = live / double(state.iterations());
    state.SetItemsProcessed(int64_t(live));
}
BENCHMARK(BM_Particles100k_UpdateAndDraw_Kit_Recording)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The floor: 100,000 points moved by their velocity and gravity, faded, and written as one quad
// each into one array.
void BM_Particles100k_PlainLoop(benchmark::State& state) {
    struct Point {
        float x, y, vx, vy;
        int32_t age, life;
        uint32_t colour;
    };
    std::vector<Point> points(PARTICLES);
    uint32_t seed = 777;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return float((seed >> 8) % range);
    };
    for (Point& p : points) {
        const float a = next(360) * 0.0174533f, speed = 1 + next(200) / 100.0f;
        p = {next(WIDTH), next(HEIGHT), std::cos(a) * speed, -std::sin(a) * speed, 0, 50 + int32_t(next(100)),
             0x3080FF};
    }
    std::vector<Vertex24> vertices(size_t(PARTICLES) * 4);
    for (auto _ : state) {
        Vertex24* v = vertices.data();
        for (Point& p : points) {
            if (++p.age >= p.life) p.age = 0;
            p.vy += 0.02f;
            p.x += p.vx, p.y += p.vy;
            const float t = float(p.age) / float(p.life), half = 32 * 0.15f;
            const uint32_t c = uint32_t((1 - t) * 255) << 24 | p.colour;
            v[0] = {0, 0, c, p.x - half, p.y - half, 0};
            v[1] = {1, 0, c, p.x + half, p.y - half, 0};
            v[2] = {1, 1, c, p.x + half, p.y + half, 0};
            v[3] = {0, 1, c, p.x - half, p.y + half, 0};
            v += 4;
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * PARTICLES);
}
BENCHMARK(BM_Particles100k_PlainLoop)->Unit(benchmark::kMillisecond);

}  // namespace
