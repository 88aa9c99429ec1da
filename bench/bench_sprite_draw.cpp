// draw_sprite_ext as game code calls it: through the kit's built-in link, a frame of 100,000
// sprites from one texture page (different positions, scales, colours; angle 0 and turned), on
// the recording back end, beside the direct entry that compiled code may call instead and the
// plain C++ loop that only writes the same six vertices per sprite. Goal: at most 30 ns of CPU per
// sprite (3 ms per 100,000-sprite frame).
//
// On GL with llvmpipe at 1280 x 720: whole frames of draw_sprite_ext sprites (32 x 32, alpha
// blended), waiting for the rasteriser each frame. The count whose frame stays under 16.7 ms is
// the count at 60 fps (goal: at least 7,000); process_cpu_ms_per_frame adds the rasteriser's
// threads, the CPU time the frame costs the machine.
#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <string>
#include <vector>

#include "platform/gpu/Gpu_Recording.h"
#include "runner/graphics/textures/Device_Texture.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/Display_View.h"
#include "runner/graphics/state/Draw_State.h"
#include "runner/graphics/textures/Texture_LoadManager.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/runtime/code/Function_Intrinsic.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/sprites/Function_SpriteDraw.h"
#include "runner/sprites/Sprite_Main.h"

namespace {

QN_BUILTIN(draw_sprite_ext);

constexpr int WIDTH = 1280, HEIGHT = 720;
constexpr int SPRITES = 100000;

struct Placement {
    double x, y, xScale, yScale, angle, colour;
};
std::vector<Placement> Placements(int count, bool turned) {
    std::vector<Placement> out(static_cast<size_t>(count));
    uint32_t seed = 777;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    };
    for (Placement& p : out) {
        p.x = 16 + next(WIDTH - 32);
        p.y = 16 + next(HEIGHT - 32);
        p.xScale = 0.5 + next(100) / 100.0;
        p.yScale = 0.5 + next(100) / 100.0;
        p.angle = turned ? next(360) : 0;
        p.colour = next(0xFFFFFF);
    }
    return out;
}

double ProcessCpuMs() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// A display, one 32 x 32 page with one entry, sprite 0 over it, and the built-ins linked.
class SpriteScene {
public:
    bool Start(bool gl, std::string* why) {
        GpuDeviceFactory factory;
        if (gl) {
            auto probe = gpu::CreateGLDevice(gpu::ContextKind::Offscreen, 4, 4, nullptr, why);
            if (probe == nullptr) return false;
            factory = [](int32_t w, int32_t h, std::string* error) {
                return gpu::CreateGLDevice(gpu::ContextKind::Offscreen, w, h, nullptr, error);
            };
        } else {
            factory = [](int32_t w, int32_t h, std::string*) { return gpu::CreateRecordingDevice(w, h); };
        }
        if (!Display_Init(factory, WIDTH, HEIGHT, 0)) return false;
        if (!gl) static_cast<gpu::RecordingDevice*>(Display_Gpu())->keepDraws = false;
        Display_SetTimingMethod(TimingMethod::Sleep);
        Display_SetVSync(false);
        TextureLoadManager::Init();
        Draw_Init();
        std::vector<uint32_t> pixels(32 * 32);
        for (int i = 0; i < 32 * 32; ++i) pixels[size_t(i)] = ((i / 32 + i % 32) % 7 == 0) ? 0u : 0xFF3080F0u;
        const int32_t page = Texture_CreateFromDeviceTexture(DeviceTexture_Create(32, 32, pixels.data()), 32, 32);
        m_entry = TexturePageEntry{0, 0, 32, 32, 0, 0, 32, 32, 32, 32, int16_t(page)};
        CSprite s;
        s.width = s.height = 32;
        s.originX = s.originY = 16;
        s.frameCount = 1;
        s.frameItems = {&m_entry};
        s.cullRadius = Sprite_CullRadius(16, 16, 32, 32);
        Sprite_Init();
        Sprite_Add(s);
        Intrinsic_RegisterBuiltins();
        SpriteDraw_RegisterBuiltins();
        Kit_LinkAll(nullptr, 0);
        return true;
    }
    ~SpriteScene() {
        Kit_UnlinkAll();
        Function_FreeTable();
        Sprite_FreeAll();
        Texture_FreeAll();
        TextureLoadManager::Shutdown();
        Display_Shutdown();
    }
    static void BeginFrame(bool clear) {
        Display_BeginFrame();
        Display_SetViewport(0, 0, WIDTH, HEIGHT);
        Display_SetView2D(0, 0, WIDTH, HEIGHT, 0);
        if (clear) Display_Clear(0xFF000000u, 1, 1);
    }

private:
    TexturePageEntry m_entry{};
};

// One frame of draw_sprite_ext calls as compiled code makes them.
void KitFrame(const std::vector<Placement>& placements) {
    ZKObjectBase* self = nullptr;
    qn::Value result;
    for (const Placement& p : placements) {
        qn::Call(builtin_draw_sprite_ext, self, self, result, 0.0, 0.0, p.x, p.y, p.xScale, p.yScale, p.angle,
                 p.colour, 1.0);
    }
}

void RunKit(benchmark::State& state, bool turned) {
    SpriteScene scene;
    std::string why;
    if (!scene.Start(false, &why)) return state.SkipWithError("no display");
    const std::vector<Placement> placements = Placements(SPRITES, turned);
    SpriteScene::BeginFrame(false);
    KitFrame(placements);  // the buffer ring exists before timing starts
    Display_Present(false);
    const uint64_t verticesBefore = g_vertexBatch.verticesDrawn;
    for (auto _ : state) {
        SpriteScene::BeginFrame(false);
        KitFrame(placements);
        Display_Present(false);
    }
    state.counters["vertices_per_sprite"] = double(g_vertexBatch.verticesDrawn - verticesBefore) /
                                            (double(state.iterations()) * SPRITES);
    state.counters["ring"] = VertexBuilder_RingSize();
    state.SetItemsProcessed(state.iterations() * SPRITES);
}

void BM_DrawSpriteExt_Kit_Recording(benchmark::State& state) { RunKit(state, false); }
BENCHMARK(BM_DrawSpriteExt_Kit_Recording)->Unit(benchmark::kMillisecond);

void BM_DrawSpriteExt_Kit_Turned_Recording(benchmark::State& state) { RunKit(state, true); }
BENCHMARK(BM_DrawSpriteExt_Kit_Turned_Recording)->Unit(benchmark::kMillisecond);

// The direct entry compiled code may call with native arguments.
void BM_DrawSpriteExt_Direct_Recording(benchmark::State& state) {
    SpriteScene scene;
    std::string why;
    if (!scene.Start(false, &why)) return state.SkipWithError("no display");
    const std::vector<Placement> placements = Placements(SPRITES, false);
    for (auto _ : state) {
        SpriteScene::BeginFrame(false);
        for (const Placement& p : placements) {
            Draw_SpriteExtDirect(nullptr, 0, 0, float(p.x), float(p.y), float(p.xScale), float(p.yScale),
                                 float(p.angle), uint32_t(p.colour), 1);
        }
        Display_Present(false);
    }
    state.SetItemsProcessed(state.iterations() * SPRITES);
}
BENCHMARK(BM_DrawSpriteExt_Direct_Recording)->Unit(benchmark::kMillisecond);

// The floor: the same six vertices per sprite, corners about the origin, written into one array.
void BM_DrawSpriteExt_PlainLoop(benchmark::State& state) {
    const std::vector<Placement> placements = Placements(SPRITES, false);
    std::vector<Vertex24> vertices(size_t(SPRITES) * 6);
    for (auto _ : state) {
        Vertex24* v = vertices.data();
        for (const Placement& p : placements) {
            const float x0 = float(p.x - 16 * p.xScale), y0 = float(p.y - 16 * p.yScale);
            const float x1 = x0 + float(32 * p.xScale), y1 = y0 + float(32 * p.yScale);
            const uint32_t c = 0xFF000000u | uint32_t(p.colour);
            const Vertex24 tl{0, 0, c, x0, y0, 0}, tr{1, 0, c, x1, y0, 0}, br{1, 1, c, x1, y1, 0}, bl{0, 1, c, x0, y1, 0};
            v[0] = tl, v[1] = tr, v[2] = br, v[3] = br, v[4] = bl, v[5] = tl;
            v += 6;
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * SPRITES);
}
BENCHMARK(BM_DrawSpriteExt_PlainLoop)->Unit(benchmark::kMillisecond);

// Whole frames on llvmpipe, cleared and finished each frame.
void BM_DrawSpriteExt_Kit_GL(benchmark::State& state) {
    SpriteScene scene;
    std::string why;
    if (!scene.Start(true, &why)) return state.SkipWithError(("no GL off-screen context: " + why).c_str());
    const std::vector<Placement> placements = Placements(int(state.range(0)), true);
    SpriteScene::BeginFrame(true);
    KitFrame(placements);
    Display_Present(false);
    const double cpuBefore = ProcessCpuMs();
    for (auto _ : state) {
        SpriteScene::BeginFrame(true);
        KitFrame(placements);
        Display_Present(false);
        Display_Gpu()->Finish();
    }
    state.counters["sprites"] = double(state.range(0));
    state.counters["process_cpu_ms_per_frame"] = (ProcessCpuMs() - cpuBefore) / double(state.iterations());
}
BENCHMARK(BM_DrawSpriteExt_Kit_GL)->Arg(5000)->Arg(7000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
