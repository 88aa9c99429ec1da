// Surface target switches: a frame of 1,000 surface_set_target / draw_surface (64 x 64) /
// surface_reset_target rounds as game code calls them, through the built-in handlers, beside the
// bare device path doing the same work (binding the target, setting the viewport and writing the
// quad straight into the batch). Targets alternate between two surfaces, so every set changes the
// target and every reset changes it back.
//
// game_thread_cpu_ms_per_frame is the CPU time of the thread that runs the game (on GL the device
// replays the commands on its render thread), the frame's end included: Display_Present(false)
// flushes the batch and ends the frame without showing it, so no swap is timed. When the render
// thread falls behind, the game thread waits for it, which costs wall time but no CPU.
// switches_cpu_ms_per_frame is the switching and drawing alone. The goal is at most 2 ms a frame.
#include <benchmark/benchmark.h>

#include <ctime>
#include <string>
#include <vector>

#include "platform/gpu/Gpu_Recording.h"
#include "platform/gpu/Gpu_Threaded.h"
#include "runner/graphics/textures/Device_Texture.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/Display_View.h"
#include "runner/graphics/Draw_Textured.h"
#include "runner/graphics/textures/Surface_Stack.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/rooms/drawing/Function_Surface.h"
#include "runner/runtime/code/Function_Table.h"

namespace {

constexpr int WIDTH = 1280, HEIGHT = 720;
constexpr int SWITCHES = 1000;

double ThreadCpuMs() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

bool StartSurfaceDisplay(bool gl, std::string* why) {
    GpuDeviceFactory factory;
    if (gl) {
        auto probe = gpu::CreateGLDevice(gpu::ContextKind::Offscreen, 4, 4, nullptr, why);
        if (probe == nullptr) return false;
        factory = [](int32_t w, int32_t h, std::string* error) {
            return gpu::CreateThreadedGLDevice(gpu::ContextKind::Offscreen, w, h, nullptr, error);
        };
    } else {
        factory = [](int32_t w, int32_t h, std::string*) { return gpu::CreateRecordingDevice(w, h); };
    }
    if (!Display_Init(factory, WIDTH, HEIGHT, 0)) return false;
    if (!gl) static_cast<gpu::RecordingDevice*>(Display_Gpu())->keepDraws = false;
    Display_SetTimingMethod(TimingMethod::Sleep);
    Display_SetVSync(false);
    return true;
}

BuiltinHandler Handler(const char* name) {
    int32_t id = -1;
    BuiltinHandler handler = nullptr;
    if (Function_FindId(name, &id)) Function_GetRow(id, nullptr, &handler, nullptr);
    return handler;
}

RValue BenchReal(double d) {
    RValue v = RValue_MakeUndefined();
    v.kind = VALUE_REAL, v.val = d;
    return v;
}

// Frames of 1,000 switches through the built-ins.
void RunBuiltinFrames(benchmark::State& state, bool gl) {
    std::string why;
    if (!StartSurfaceDisplay(gl, &why)) {
        state.SkipWithError(("no GL off-screen context: " + why).c_str());
        return;
    }
    Surface_RegisterBuiltins();
    const BuiltinHandler setTarget = Handler("surface_set_target"), reset = Handler("surface_reset_target");
    const BuiltinHandler draw = Handler("draw_surface");
    const int32_t source = Surface_Create(64, 64, -1);
    const int32_t targets[2] = {Surface_Create(256, 256, -1), Surface_Create(256, 256, -1)};
    double setOk = 0, switchesMs = 0;
    auto frame = [&] {
        Display_BeginFrame();
        const double start = ThreadCpuMs();
        for (int i = 0; i < SWITCHES; ++i) {
            RValue result = RValue_MakeUndefined();
            RValue target = BenchReal(targets[i & 1]);
            setTarget(&result, nullptr, nullptr, 1, &target);
            setOk += result.val;
            RValue args[3] = {BenchReal(source), BenchReal(float(i % 192)), BenchReal(float((i * 7) % 192))};
            draw(&result, nullptr, nullptr, 3, args);
            reset(&result, nullptr, nullptr, 0, nullptr);
            setOk += result.val;
        }
        VertexBuilder_Flush();
        switchesMs += ThreadCpuMs() - start;
        Display_Present(false);
    };
    frame();  // untimed: buffers exist before timing starts
    switchesMs = 0;
    const double before = ThreadCpuMs();
    for (auto _ : state) frame();
    state.counters["game_thread_cpu_ms_per_frame"] = (ThreadCpuMs() - before) / static_cast<double>(state.iterations());
    state.counters["switches_cpu_ms_per_frame"] = switchesMs / static_cast<double>(state.iterations());
    state.counters["switches_done"] = setOk / 2 / static_cast<double>(state.iterations() + 1);
    Surface_FreeAll();
    Function_FreeTable();
    Display_Shutdown();
}

// The same work on the bare device: bind, viewport, quad, bind back.
void RunPlainFrames(benchmark::State& state, bool gl) {
    std::string why;
    if (!StartSurfaceDisplay(gl, &why)) {
        state.SkipWithError(("no GL off-screen context: " + why).c_str());
        return;
    }
    DeviceTexture* source = DeviceTexture_CreateRenderTarget(64, 64, true);
    DeviceTexture* targets[2] = {DeviceTexture_CreateRenderTarget(256, 256, true),
                                 DeviceTexture_CreateRenderTarget(256, 256, true)};
    uint64_t quads = 0;
    double switchesMs = 0;
    auto frame = [&] {
        Display_BeginFrame();
        const double start = ThreadCpuMs();
        DeviceTexture* const frameTarget = RenderTarget_Current();
        for (int i = 0; i < SWITCHES; ++i) {
            VertexBuilder_Flush();
            RenderTarget_Set(targets[i & 1]);
            Display_SetViewport(0, 0, 256, 256);
            const float x = float(i % 192), y = float((i * 7) % 192), x1 = x + 64, y1 = y + 64;
            auto* v = static_cast<Vertex24*>(VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, source, 24, 6));
            v[0] = {0, 0, 0xFFFFFFFFu, x, y, 0};
            v[1] = {1, 0, 0xFFFFFFFFu, x1, y, 0};
            v[2] = {1, 1, 0xFFFFFFFFu, x1, y1, 0};
            v[3] = v[2];
            v[4] = {0, 1, 0xFFFFFFFFu, x, y1, 0};
            v[5] = v[0];
            ++quads;
            VertexBuilder_Flush();
            RenderTarget_Set(frameTarget);
            Display_SetViewport(0, 0, WIDTH, HEIGHT);
        }
        VertexBuilder_Flush();
        switchesMs += ThreadCpuMs() - start;
        Display_Present(false);
    };
    frame();
    switchesMs = 0;
    const double before = ThreadCpuMs();
    for (auto _ : state) frame();
    state.counters["game_thread_cpu_ms_per_frame"] = (ThreadCpuMs() - before) / static_cast<double>(state.iterations());
    state.counters["switches_cpu_ms_per_frame"] = switchesMs / static_cast<double>(state.iterations());
    state.counters["quads_per_frame"] = static_cast<double>(quads) / static_cast<double>(state.iterations() + 1);
    DeviceTexture_Free(source);
    DeviceTexture_Free(targets[0]);
    DeviceTexture_Free(targets[1]);
    Display_Shutdown();
}

void BM_SurfaceSwitches_Builtins_Recording(benchmark::State& state) { RunBuiltinFrames(state, false); }
BENCHMARK(BM_SurfaceSwitches_Builtins_Recording)->Unit(benchmark::kMillisecond);
void BM_SurfaceSwitches_Builtins_GL(benchmark::State& state) { RunBuiltinFrames(state, true); }
BENCHMARK(BM_SurfaceSwitches_Builtins_GL)->Unit(benchmark::kMillisecond);
void BM_SurfaceSwitches_PlainDevice_Recording(benchmark::State& state) { RunPlainFrames(state, false); }
BENCHMARK(BM_SurfaceSwitches_PlainDevice_Recording)->Unit(benchmark::kMillisecond);
void BM_SurfaceSwitches_PlainDevice_GL(benchmark::State& state) { RunPlainFrames(state, true); }
BENCHMARK(BM_SurfaceSwitches_PlainDevice_GL)->Unit(benchmark::kMillisecond);

}  // namespace
