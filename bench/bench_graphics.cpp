// The sprite batch: the CPU side of drawing textured 32 x 32 quads with one texture and no state
// change (building six vertices per quad the way the textured-quad drawer does, batching, and
// submitting each batch), on the recording back end and on GL off-screen, beside a plain C++
// loop that only writes the same vertices; then the whole frame with llvmpipe's rasteriser into
// a 1280 x 720 target (frames per second by sprite count: the count whose frame stays under
// 16.7 ms is the count at 60 fps); and a state change between every quad.
//
// Reading the figures on GL (the device runs on its render thread, as the runner's does):
//   - "CPU" is the game thread alone: building the vertices, batching, and recording the draws.
//     llvmpipe's vertex fetch, vertex shader, clipping and binning of every triangle, which it
//     runs inside the draw call, now happen on the render thread, as a GPU's work would.
//   - "Time" is the wall time of a whole frame, Finish included: the render thread's replay of
//     it (copying the written vertices into the driver's buffers and the driver's own work)
//     partly overlaps the building.
//   - process_cpu_ms_per_frame is every thread of the process: game, render and llvmpipe's
//     rasteriser threads.
// The recording run is the batch's own cost.
#include <benchmark/benchmark.h>

#include <ctime>
#include <string>
#include <vector>

#include "platform/gpu/Gpu_Recording.h"
#include "platform/gpu/Gpu_Threaded.h"
#include "runner/graphics/textures/Device_Texture.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/Display_View.h"
#include "runner/graphics/state/RenderState_Manager.h"
#include "runner/graphics/vertices/Vertex_Builder.h"

namespace {

constexpr int WIDTH = 1280, HEIGHT = 720;
constexpr int QUADS = 100000;

// Sprite positions spread over the target (or, for the CPU-side runs on GL, beside it, so the
// rasteriser has nothing to fill and only the submission is timed).
struct Sprite {
    float x, y;
};
std::vector<Sprite> Positions(int count, float offsetX) {
    std::vector<Sprite> out(count);
    uint32_t seed = 12345;
    for (Sprite& s : out) {
        seed = seed * 1664525u + 1013904223u;
        s.x = offsetX + static_cast<float>(seed % (WIDTH - 32));
        seed = seed * 1664525u + 1013904223u;
        s.y = static_cast<float>(seed % (HEIGHT - 32));
    }
    return out;
}

// CPU time of the whole process, every rasteriser thread included (milliseconds): on a loaded
// machine the wall time says little, while this divided by the cores says what an idle machine
// would take.
double ProcessCpuMs() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The four corners are made once and stored twice each: the batch memory may be mapped GPU
// memory, which a drawer writes and never reads back.
inline void EmitQuad(Vertex24* v, float x, float y, uint32_t colour) {
    const float x1 = x + 32, y1 = y + 32;
    const Vertex24 topLeft{0, 0, colour, x, y, 0}, topRight{1, 0, colour, x1, y, 0};
    const Vertex24 bottomRight{1, 1, colour, x1, y1, 0}, bottomLeft{0, 1, colour, x, y1, 0};
    v[0] = topLeft;
    v[1] = topRight;
    v[2] = bottomRight;
    v[3] = bottomRight;
    v[4] = bottomLeft;
    v[5] = topLeft;
}

// The same sprite as the four corners of a quad (VertexBuilder_AllocQuads).
inline void EmitQuadCorners(Vertex24* v, float x, float y, uint32_t colour) {
    const float x1 = x + 32, y1 = y + 32;
    v[0] = Vertex24{0, 0, colour, x, y, 0};
    v[1] = Vertex24{1, 0, colour, x1, y, 0};
    v[2] = Vertex24{1, 1, colour, x1, y1, 0};
    v[3] = Vertex24{0, 1, colour, x, y1, 0};
}

bool StartDisplay(bool gl, std::string* why) {
    GpuDeviceFactory factory;
    if (gl) {
        factory = [](int32_t w, int32_t h, std::string* error) {
            return gpu::CreateThreadedGLDevice(gpu::ContextKind::Offscreen, w, h, nullptr, error);
        };
        auto probe = gpu::CreateGLDevice(gpu::ContextKind::Offscreen, 4, 4, nullptr, why);
        if (probe == nullptr) return false;
    } else {
        factory = [](int32_t w, int32_t h, std::string*) { return gpu::CreateRecordingDevice(w, h); };
    }
    if (!Display_Init(factory, WIDTH, HEIGHT, 0)) return false;
    if (!gl) static_cast<gpu::RecordingDevice*>(Display_Gpu())->keepDraws = false;
    Display_SetTimingMethod(TimingMethod::Sleep);
    Display_SetVSync(false);
    return true;
}

DeviceTexture* SpriteTexture() {
    std::vector<uint32_t> pixels(32 * 32);
    for (int i = 0; i < 32 * 32; ++i) pixels[i] = ((i / 32 + i % 32) % 7 == 0) ? 0x00000000u : 0xFF3080F0u;
    return DeviceTexture_Create(32, 32, pixels.data());
}

// One frame: every sprite through the batch, then the end of the frame. The clear is the
// rasteriser's work, so only the frames that include it clear.
// Sprites as six-vertex triangle lists, or as four-corner quads.
enum class Shape { List, Quads };

void DrawFrame(DeviceTexture* texture, const std::vector<Sprite>& sprites, bool clear, Shape shape) {
    Display_BeginFrame();
    Display_SetViewport(0, 0, WIDTH, HEIGHT);
    if (clear) Display_Clear(0xFF000000u, 1, 1);
    if (shape == Shape::Quads) {
        for (const Sprite& s : sprites) {
            EmitQuadCorners(static_cast<Vertex24*>(VertexBuilder_AllocQuads(texture, 24, 1)), s.x, s.y, 0xFFFFFFFFu);
        }
    } else {
        for (const Sprite& s : sprites) {
            EmitQuad(static_cast<Vertex24*>(VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, texture, 24, 6)), s.x, s.y,
                     0xFFFFFFFFu);
        }
    }
    VertexBuilder_Flush();
}

void RunSpriteFrames(benchmark::State& state, bool gl, int count, float offsetX, bool finish, Shape shape = Shape::List) {
    std::string why;
    if (!StartDisplay(gl, &why)) {
        state.SkipWithError(("no GL off-screen context: " + why).c_str());
        return;
    }
    DeviceTexture* texture = SpriteTexture();
    const std::vector<Sprite> sprites = Positions(count, offsetX);
    // One frame first, untimed, so the buffer ring exists before the timing starts.
    DrawFrame(texture, sprites, false, shape);
    Display_Present(false);
    const uint64_t drawsBefore = VertexBuilder_DrawCount();
    const double cpuBefore = ProcessCpuMs();
    for (auto _ : state) {
        DrawFrame(texture, sprites, finish && offsetX == 0, shape);
        Display_Present(false);
        if (finish) Display_Gpu()->Finish();
    }
    state.counters["draws_per_frame"] =
        static_cast<double>(VertexBuilder_DrawCount() - drawsBefore) / static_cast<double>(state.iterations());
    state.counters["sprites"] = count;
    state.counters["process_cpu_ms_per_frame"] = (ProcessCpuMs() - cpuBefore) / static_cast<double>(state.iterations());
    state.counters["ring"] = VertexBuilder_RingSize();
    DeviceTexture_Free(texture);
    Display_Shutdown();
}

void BM_SpriteBatch_Recording(benchmark::State& state) { RunSpriteFrames(state, false, QUADS, 0, false); }
BENCHMARK(BM_SpriteBatch_Recording)->Unit(benchmark::kMillisecond);

// CPU side on GL: the quads lie beside the target, so llvmpipe clips them and fills nothing.
void BM_SpriteBatch_GLSubmit(benchmark::State& state) { RunSpriteFrames(state, true, QUADS, 4.0f * WIDTH, true); }
BENCHMARK(BM_SpriteBatch_GLSubmit)->Unit(benchmark::kMillisecond);

// The same sprites as four-corner quads: four vertices each to build and for llvmpipe to shade.
void BM_SpriteBatchQuads_Recording(benchmark::State& state) { RunSpriteFrames(state, false, QUADS, 0, false, Shape::Quads); }
BENCHMARK(BM_SpriteBatchQuads_Recording)->Unit(benchmark::kMillisecond);
void BM_SpriteBatchQuads_GLSubmit(benchmark::State& state) {
    RunSpriteFrames(state, true, QUADS, 4.0f * WIDTH, true, Shape::Quads);
}
BENCHMARK(BM_SpriteBatchQuads_GLSubmit)->Unit(benchmark::kMillisecond);

// The same vertices written by a plain loop into one array: the floor the batch is held to.
void BM_SpriteBatch_PlainLoop(benchmark::State& state) {
    const std::vector<Sprite> sprites = Positions(QUADS, 0);
    std::vector<Vertex24> vertices(static_cast<size_t>(QUADS) * 6);
    for (auto _ : state) {
        Vertex24* v = vertices.data();
        for (const Sprite& s : sprites) {
            EmitQuad(v, s.x, s.y, 0xFFFFFFFFu);
            v += 6;
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SpriteBatch_PlainLoop)->Unit(benchmark::kMillisecond);

void BM_SpriteBatchQuads_PlainLoop(benchmark::State& state) {
    const std::vector<Sprite> sprites = Positions(QUADS, 0);
    std::vector<Vertex24> vertices(static_cast<size_t>(QUADS) * 4);
    for (auto _ : state) {
        Vertex24* v = vertices.data();
        for (const Sprite& s : sprites) {
            EmitQuadCorners(v, s.x, s.y, 0xFFFFFFFFu);
            v += 4;
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SpriteBatchQuads_PlainLoop)->Unit(benchmark::kMillisecond);

// Whole frames with the rasteriser: alpha-blended 32 x 32 sprites into 1280 x 720, waiting for
// llvmpipe to finish each frame.
void BM_SpritesRasterised_GL(benchmark::State& state) {
    RunSpriteFrames(state, true, static_cast<int>(state.range(0)), 0, true);
}
BENCHMARK(BM_SpritesRasterised_GL)->Arg(5000)->Arg(7000)->Arg(10000)->Arg(14000)->Arg(20000)
    ->Unit(benchmark::kMillisecond);
void BM_SpritesRasterisedQuads_GL(benchmark::State& state) {
    RunSpriteFrames(state, true, static_cast<int>(state.range(0)), 0, true, Shape::Quads);
}
BENCHMARK(BM_SpritesRasterisedQuads_GL)->Arg(7000)->Arg(14000)->Unit(benchmark::kMillisecond);

// A state word that really changes between every quad: one draw per change and no more.
void BM_StateChangeEveryQuad_Recording(benchmark::State& state) {
    std::string why;
    StartDisplay(false, &why);
    DeviceTexture* texture = SpriteTexture();
    const std::vector<Sprite> sprites = Positions(10000, 0);
    const uint64_t drawsBefore = VertexBuilder_DrawCount();
    for (auto _ : state) {
        Display_BeginFrame();
        uint32_t ref = 0;
        for (const Sprite& s : sprites) {
            RenderState().SetRenderState(RS_ALPHAREF, ref ^= 1);
            EmitQuad(static_cast<Vertex24*>(VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, texture, 24, 6)), s.x, s.y,
                     0xFFFFFFFFu);
        }
        Display_Present(false);
    }
    state.counters["draws_per_quad"] = static_cast<double>(VertexBuilder_DrawCount() - drawsBefore) /
                                       (static_cast<double>(state.iterations()) * static_cast<double>(sprites.size()));
    DeviceTexture_Free(texture);
    Display_Shutdown();
}
BENCHMARK(BM_StateChangeEveryQuad_Recording)->Unit(benchmark::kMillisecond);

}  // namespace
