// draw_sprite_ext of vector sprites as game code calls it: through the kit's built-in link, a
// frame of 1,000 vector sprite frames of 50 triangles each (different positions, scales, colours
// and turns) on the recording back end, beside the same 1,000 draws of a plain one-page sprite
// through the same built-in, and the plain C++ loop that transforms and colours the same 150
// vertices per sprite into one array. The CPU time is the game thread's per frame.
#include <benchmark/benchmark.h>

#include <cmath>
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
#include "runner/sprites/Vector_Sprite.h"
#include "tests/sprites/Vector_TestData.h"

namespace {

QN_BUILTIN(draw_sprite_ext);

constexpr int WIDTH = 1280, HEIGHT = 720;
constexpr int SPRITES = 1000;
constexpr int TRIANGLES = 50;
constexpr double PLAIN_SPRITE = 0, VECTOR_SPRITE = 1;

struct Placement {
    double x, y, xScale, yScale, angle, colour;
};
std::vector<Placement> Placements() {
    std::vector<Placement> out(static_cast<size_t>(SPRITES));
    uint32_t seed = 4242;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    };
    for (Placement& p : out) {
        p.x = 40 + next(WIDTH - 80);
        p.y = 40 + next(HEIGHT - 80);
        p.xScale = 0.5 + next(100) / 100.0;
        p.yScale = 0.5 + next(100) / 100.0;
        p.angle = next(360);
        p.colour = next(0xFFFFFF);
    }
    return out;
}

// A recording display; sprite 0 a 32 x 32 frame on one page, sprite 1 a vector sprite of one
// frame of 50 triangles; the built-ins linked.
class VectorScene {
public:
    bool Start() {
        if (!Display_Init([](int32_t w, int32_t h, std::string*) { return gpu::CreateRecordingDevice(w, h); }, WIDTH,
                          HEIGHT, 0))
            return false;
        static_cast<gpu::RecordingDevice*>(Display_Gpu())->keepDraws = false;
        Display_SetTimingMethod(TimingMethod::Sleep);
        Display_SetVSync(false);
        TextureLoadManager::Init();
        Draw_Init();
        std::vector<uint32_t> pixels(32 * 32, 0xFF3080F0u);
        const int32_t page = Texture_CreateFromDeviceTexture(DeviceTexture_Create(32, 32, pixels.data()), 32, 32);
        m_entry = TexturePageEntry{0, 0, 32, 32, 0, 0, 32, 32, 32, 32, int16_t(page)};
        CSprite plain;
        plain.width = plain.height = 32;
        plain.originX = plain.originY = 16;
        plain.frameCount = 1;
        plain.frameItems = {&m_entry};
        plain.cullRadius = Sprite_CullRadius(16, 16, 32, 32);
        Sprite_Init();
        Sprite_Add(plain);
        const std::vector<uint8_t> body = DataFile_VectorBody(vector_test::ManyTriangles(1, TRIANGLES));
        CSprite vector;
        if (!Vector_Load(vector, body.data(), body.size(), 32, 32, nullptr)) return false;
        Sprite_Add(vector);
        Intrinsic_RegisterBuiltins();
        SpriteDraw_RegisterBuiltins();
        Kit_LinkAll(nullptr, 0);
        return true;
    }
    ~VectorScene() {
        Kit_UnlinkAll();
        Function_FreeTable();
        Sprite_FreeAll();
        Texture_FreeAll();
        TextureLoadManager::Shutdown();
        Display_Shutdown();
    }
    static void BeginFrame() {
        Display_BeginFrame();
        Display_SetViewport(0, 0, WIDTH, HEIGHT);
        Display_SetView2D(0, 0, WIDTH, HEIGHT, 0);
    }

private:
    TexturePageEntry m_entry{};
};

void KitFrame(double sprite, const std::vector<Placement>& placements) {
    ZKObjectBase* self = nullptr;
    qn::Value result;
    for (const Placement& p : placements)
        qn::Call(builtin_draw_sprite_ext, self, self, result, sprite, 0.0, p.x, p.y, p.xScale, p.yScale, p.angle,
                 p.colour, 1.0);
}

void RunKit(benchmark::State& state, double sprite) {
    VectorScene scene;
    if (!scene.Start()) return state.SkipWithError("no display");
    const std::vector<Placement> placements = Placements();
    VectorScene::BeginFrame();
    KitFrame(sprite, placements);  // the buffer ring exists before timing starts
    Display_Present(false);
    const uint64_t verticesBefore = g_vertexBatch.verticesDrawn;
    for (auto _ : state) {
        VectorScene::BeginFrame();
        KitFrame(sprite, placements);
        Display_Present(false);
    }
    state.counters["vertices_per_sprite"] =
        double(g_vertexBatch.verticesDrawn - verticesBefore) / (double(state.iterations()) * SPRITES);
    state.SetItemsProcessed(state.iterations() * SPRITES);
}

void BM_VectorSprites_Kit_Recording(benchmark::State& state) { RunKit(state, VECTOR_SPRITE); }
BENCHMARK(BM_VectorSprites_Kit_Recording)->Unit(benchmark::kMillisecond);

void BM_PlainSprites_Kit_Recording(benchmark::State& state) { RunKit(state, PLAIN_SPRITE); }
BENCHMARK(BM_PlainSprites_Kit_Recording)->Unit(benchmark::kMillisecond);

// The floor: the same 150 vertices per sprite, each point through the sprite's 2D transform and
// coloured, written into one array.
void BM_VectorSprites_PlainLoop(benchmark::State& state) {
    const std::vector<Placement> placements = Placements();
    const DataFileVectorBody body = vector_test::ManyTriangles(1, TRIANGLES);
    const DataFileVectorMesh& mesh = body.entries[0].subshapes[0].meshes[0];
    std::vector<Vertex16> vertices(size_t(SPRITES) * TRIANGLES * 3);
    for (auto _ : state) {
        Vertex16* v = vertices.data();
        for (const Placement& p : placements) {
            const float a = float(p.angle) * 0.017453292f, c = std::cos(a), s = std::sin(a);
            const float sx = float(p.xScale) * 0.05f, sy = float(p.yScale) * 0.05f;
            const uint32_t colour = 0xFF000000u | uint32_t(p.colour);
            for (int32_t index : mesh.fillTriangles) {
                const float x = (mesh.fillPoints[2 * size_t(index)] - 640) * sx;
                const float y = (mesh.fillPoints[2 * size_t(index) + 1] - 640) * sy;
                *v++ = Vertex16{x * c + y * s + float(p.x), -x * s + y * c + float(p.y), 0, colour};
            }
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * SPRITES);
}
BENCHMARK(BM_VectorSprites_PlainLoop)->Unit(benchmark::kMillisecond);

}  // namespace