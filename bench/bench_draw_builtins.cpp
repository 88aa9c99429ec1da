// The drawing built-ins as game code calls them: through the kit's built-in link, a frame of 20,000
// filled rectangles (draw_rectangle) on the recording back end, beside the same frame through
// Draw_Rectangle itself; and merge_colour, a built-in that only computes, beside Colour_Merge in a
// plain loop. The gap between each pair is the cost of the built-in layer (argument reading, the
// count guard, the result).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/gpu/Gpu_Recording.h"
#include "runner/graphics/Colour.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/Display_View.h"
#include "runner/graphics/Draw_Primitives.h"
#include "runner/graphics/Function_Draw.h"
#include "runner/graphics/textures/Texture_LoadManager.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/runtime/code/Function_Intrinsic.h"
#include "runner/runtime/kit/Script_Kit.h"

namespace {

// Two pairs of cases, each pair over one fixed workload, so only the route to the drawing or
// merging code differs within a pair. Three of the four start a DrawScene and stop with an error
// when its display does not come up; the plain merge loop needs none. The rectangle cases take
// their boxes from Boxes() and report how far the shared counter in g_vertexBatch grew per
// rectangle, so a side that emitted different geometry would show in the figures. The linked
// entries serve only between DrawScene's Start and its destructor, so the scene must outlive the
// calls made through them.
QN_BUILTIN(draw_rectangle);
QN_BUILTIN(merge_colour);

constexpr int WIDTH = 1280, HEIGHT = 720;
constexpr int RECTANGLES = 20000;
constexpr int MERGES = 100000;

struct Box {
    double x1, y1, x2, y2;
};

std::vector<Box> Boxes() {
    std::vector<Box> out(RECTANGLES);
    // The fixed seed gives both rectangle cases the same boxes in each run.
    uint32_t seed = 4242;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of a generator of this kind repeat after short periods, so the lowest eight
        // are dropped first. The answer is a whole number from 0 to range - 1.
        return double((seed >> 8) % range);
    };
    for (Box& b : out) {
        // The margin of 40 keeps boxes inside the target: x1 is at most 1239 and x2 lies 4 to 35
        // further on, so it reaches 1274 at most, below 1280.
        b.x1 = next(WIDTH - 40);
        b.y1 = next(HEIGHT - 40);
        b.x2 = b.x1 + 4 + next(32);
        b.y2 = b.y1 + 4 + next(32);
    }
    return out;
}

// A recording display with the draw built-ins registered and linked.
class DrawScene {
public:
    bool Start() {
        auto factory = [](int32_t w, int32_t h, std::string*) { return gpu::CreateRecordingDevice(w, h); };
        if (!Display_Init(factory, WIDTH, HEIGHT, 0)) return false;
        // The cast holds because the factory above makes nothing but recording devices.
        static_cast<gpu::RecordingDevice*>(Display_Gpu())->keepDraws = false;
        Display_SetTimingMethod(TimingMethod::Sleep);
        Display_SetVSync(false);
        TextureLoadManager::Init();
        Intrinsic_RegisterBuiltins();
        Draw_RegisterBuiltins();
        // Linking follows both registrations, so that the entries find their built-ins in the
        // table.
        Kit_LinkAll(nullptr, 0);
        return true;
    }
    // Undoes Start from its last step back: the links go before the function table, and the
    // textures before the display.
    ~DrawScene() {
        Kit_UnlinkAll();
        Function_FreeTable();
        TextureLoadManager::Shutdown();
        Display_Shutdown();
    }
    static void BeginFrame() {
        Display_BeginFrame();
        Display_SetViewport(0, 0, WIDTH, HEIGHT);
        Display_SetView2D(0, 0, WIDTH, HEIGHT, 0);
    }
};

void BM_DrawRectangle_Kit_Recording(benchmark::State& state) {
    DrawScene scene;
    if (!scene.Start()) return state.SkipWithError("no display");
    const std::vector<Box> boxes = Boxes();
    ZKObjectBase* self = nullptr;
    qn::Value result;
    // The counter is global and may already hold an earlier case's vertices, so only its growth is
    // used.
    const uint64_t verticesBefore = g_vertexBatch.verticesDrawn;
    for (auto _ : state) {
        DrawScene::BeginFrame();
        for (const Box& b : boxes) qn::Call(builtin_draw_rectangle, self, self, result, b.x1, b.y1, b.x2, b.y2, 0.0);
        Display_Present(false);
    }
    state.counters["vertices_per_rectangle"] =
        double(g_vertexBatch.verticesDrawn - verticesBefore) / (double(state.iterations()) * RECTANGLES);
    state.SetItemsProcessed(state.iterations() * RECTANGLES);
}
BENCHMARK(BM_DrawRectangle_Kit_Recording)->Unit(benchmark::kMillisecond);

void BM_DrawRectangle_Direct_Recording(benchmark::State& state) {
    DrawScene scene;
    if (!scene.Start()) return state.SkipWithError("no display");
    const std::vector<Box> boxes = Boxes();
    const uint64_t verticesBefore = g_vertexBatch.verticesDrawn;
    for (auto _ : state) {
        DrawScene::BeginFrame();
        // The narrowing to float happens inside the timed loop and counts towards the direct
        // figure.
        for (const Box& b : boxes) Draw_Rectangle(float(b.x1), float(b.y1), float(b.x2), float(b.y2), false);
        Display_Present(false);
    }
    state.counters["vertices_per_rectangle"] =
        double(g_vertexBatch.verticesDrawn - verticesBefore) / (double(state.iterations()) * RECTANGLES);
    state.SetItemsProcessed(state.iterations() * RECTANGLES);
}
BENCHMARK(BM_DrawRectangle_Direct_Recording)->Unit(benchmark::kMillisecond);

void BM_MergeColour_Kit(benchmark::State& state) {
    DrawScene scene;
    if (!scene.Start()) return state.SkipWithError("no display");
    ZKObjectBase* self = nullptr;
    qn::Value result;
    for (auto _ : state) {
        double sum = 0;
        for (int i = 0; i < MERGES; ++i) {
            // i stays below 100,000, so the mask leaves it unchanged. The amount climbs from 0 to
            // 1 and starts again every 256 merges: i = 255 gives 1, i = 256 gives 0.
            qn::Call(builtin_merge_colour, self, self, result, double(i & 0xFFFFFF), 16777215.0, (i & 255) / 255.0);
            sum += result.Get().val;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * MERGES);
}
BENCHMARK(BM_MergeColour_Kit);

void BM_MergeColour_PlainLoop(benchmark::State& state) {
    for (auto _ : state) {
        double sum = 0;
        for (int i = 0; i < MERGES; ++i)
            sum += double(Colour_Merge(uint32_t(i & 0xFFFFFF), 0xFFFFFFu, float((i & 255) / 255.0)));
        // Without a use of the sum the compiler could drop the whole loop.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * MERGES);
}
BENCHMARK(BM_MergeColour_PlainLoop);

}  // namespace
