// Drawing skeleton instances as game code does: 200 instances whose sprite is a skeleton of 30
// bones (a chain, each bone showing a region, all turned by one looping animation), each calling
// draw_self through the kit's built-in link once a frame with its image index one frame on, so
// every draw poses its own skeleton (the animation step, the world transforms, the bounds) and
// writes its 30 regions into the batch, on the recording back end. Beside it: the same count of
// plain one-frame sprite instances drawn through the same draw_self, and the plain C++ loop that
// writes the skeleton draw's vertices (six per region, corners turned by the bone's matrix).
// Game-thread CPU per frame.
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
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/runtime/code/Function_Intrinsic.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/sprites/Function_SpriteDraw.h"
#include "runner/sprites/Skeleton_Sprite.h"
#include "runner/sprites/Sprite_Main.h"
#include "runner/startup/Startup_Floor.h"

namespace {

QN_BUILTIN(draw_self);

constexpr int WIDTH = 1280, HEIGHT = 720;
constexpr int INSTANCES = 200;
constexpr int BONES = 30;

std::string ChainJson() {
    std::string bones = R"({"name": "b0"})", slots, skin, keys;
    for (int i = 1; i < BONES; ++i) {
        const std::string n = std::to_string(i), parent = std::to_string(i - 1);
        bones += ", {\"name\": \"b" + n + "\", \"parent\": \"b" + parent + "\", \"x\": 6, \"length\": 6}";
        keys += std::string(i > 1 ? ", " : "") + "\"b" + n +
                "\": {\"rotate\": [{\"time\": 0, \"angle\": -10}, {\"time\": 0.5, \"angle\": 10}, {\"time\": 1, \"angle\": -10}]}";
    }
    for (int i = 0; i < BONES; ++i) {
        const std::string n = std::to_string(i);
        slots += std::string(i > 0 ? ", " : "") + "{\"name\": \"s" + n + "\", \"bone\": \"b" + n + "\", \"attachment\": \"r\"}";
        skin += std::string(i > 0 ? ", " : "") + "\"s" + n + "\": {\"r\": {\"width\": 8, \"height\": 8}}";
    }
    return R"({"bones": [)" + bones + R"(], "slots": [)" + slots + R"(], "skins": {"default": {)" + skin +
           R"(}}, "animations": {"sway": {"bones": {)" + keys + "}}}}";
}

// A display on the recording back end, sprite 0 the skeleton and sprite 1 a plain 8 x 8 frame,
// one object for each, INSTANCES instances of the object asked for, draw_self linked.
class Scene {
public:
    bool Start(bool skeletons) {
        Runner_InstallHooks();
        if (!Display_Init([](int32_t w, int32_t h, std::string*) { return gpu::CreateRecordingDevice(w, h); }, WIDTH,
                          HEIGHT, 0))
            return false;
        static_cast<gpu::RecordingDevice*>(Display_Gpu())->keepDraws = false;
        Display_SetTimingMethod(TimingMethod::Sleep);
        Display_SetVSync(false);
        TextureLoadManager::Init();
        Draw_Init();
        const std::vector<uint32_t> pixels(8 * 8, 0xFF3080F0u);
        m_page = Texture_CreateFromDeviceTexture(DeviceTexture_Create(8, 8, pixels.data()), 8, 8);
        Sprite_Init();
        if (!AddSkeletonSprite()) return false;
        AddPlainSprite();
        for (int32_t o = 0; o < 2; ++o) Object_Add(o)->spriteIndex = o;
        for (int i = 0; i < INSTANCES; ++i) {
            auto* instance = new CInstance(float(20 + (i % 20) * 60), float(40 + (i / 20) * 60), 100001 + i,
                                           skeletons ? 0 : 1, true);
            instances.push_back(instance);
        }
        Intrinsic_RegisterBuiltins();
        SpriteDraw_RegisterBuiltins();
        Kit_LinkAll(nullptr, 0);
        return true;
    }
    ~Scene() {
        for (CInstance* instance : instances) instance->FreeNow(false);
        Kit_UnlinkAll();
        Function_FreeTable();
        Object_FreeAll();
        Sprite_FreeAll();
        InstanceLists_ResetForTest();
        Texture_FreeAll();
        TextureLoadManager::Shutdown();
        Display_Shutdown();
    }
    static void BeginFrame() {
        Display_BeginFrame();
        Display_SetViewport(0, 0, WIDTH, HEIGHT);
        Display_SetView2D(0, 0, WIDTH, HEIGHT, 0);
    }
    // One frame: each instance a frame on, then its draw_self.
    void Frame() {
        BeginFrame();
        ZKObjectBase* none = nullptr;
        qn::Value result;
        for (CInstance* instance : instances) {
            instance->image_index += 1;
            qn::Call(builtin_draw_self, instance, none, result);
        }
        Display_Present(false);
    }

    std::vector<CInstance*> instances;

private:
    bool AddSkeletonSprite() {
        CSprite s;
        s.kind = SPRITE_KIND_SKELETAL;
        s.frameCount = SPRITE_SKELETON_FRAME_COUNT;
        s.speedType = 0;  // frames per second, at 30
        s.playbackSpeed = 30;
        s.skeleton = std::make_shared<SkeletonSprite>();
        std::string why;
        const int32_t page = m_page;
        s.skeleton->atlas = skel::Atlas_Read(
            "page.png\nsize: 8,8\nr\n  xy: 0, 0\n  size: 8, 8\n", "",
            [page](skel::AtlasPage& p, const std::string&) { p.texture = page; }, &why);
        if (s.skeleton->atlas == nullptr) return false;
        s.skeleton->json = std::make_unique<skel::SkeletonJson>(s.skeleton->atlas);
        s.skeleton->data = s.skeleton->json->Read(ChainJson());
        if (s.skeleton->data == nullptr) return false;
        Sprite_Add(s);
        return true;
    }
    void AddPlainSprite() {
        m_entry = TexturePageEntry{0, 0, 8, 8, 0, 0, 8, 8, 8, 8, int16_t(m_page)};
        CSprite s;
        s.width = s.height = 8;
        s.originX = s.originY = 4;
        s.frameCount = 1;
        s.frameItems = {&m_entry};
        s.cullRadius = Sprite_CullRadius(4, 4, 8, 8);
        Sprite_Add(s);
    }
    int32_t m_page = -1;
    TexturePageEntry m_entry{};
};

void RunFrames(benchmark::State& state, bool skeletons) {
    Scene scene;
    if (!scene.Start(skeletons)) return state.SkipWithError("the scene could not be made");
    scene.Frame();  // records made and the buffer ring in place before timing starts
    const uint64_t before = g_vertexBatch.verticesDrawn;
    for (auto _ : state) scene.Frame();
    state.counters["vertices_per_frame"] = double(g_vertexBatch.verticesDrawn - before) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * INSTANCES);
}

void BM_DrawSelf200Skeletons30Bones_Kit(benchmark::State& state) { RunFrames(state, true); }
BENCHMARK(BM_DrawSelf200Skeletons30Bones_Kit)->Unit(benchmark::kMicrosecond);

void BM_DrawSelf200PlainSprites_Kit(benchmark::State& state) { RunFrames(state, false); }
BENCHMARK(BM_DrawSelf200PlainSprites_Kit)->Unit(benchmark::kMicrosecond);

// The floor: each bone's world matrix from its turn and its parent's, then its region's four
// corners turned by it into six vertices, for as many skeletons and bones.
void BM_PlainSkeletonVertexLoop(benchmark::State& state) {
    std::vector<Vertex24> vertices(size_t(INSTANCES) * BONES * 6);
    constexpr float DEG = 3.14159265f / 180;
    float time = 0;
    for (auto _ : state) {
        time = std::fmod(time + 1.0f / 30, 1.0f);
        const float t = time < 0.5f ? time * 2 : 2 - time * 2;
        const float angle = (-10 + 20 * t) * DEG, c = std::cos(angle), s = std::sin(angle);
        Vertex24* v = vertices.data();
        for (int k = 0; k < INSTANCES; ++k) {
            float a = 1, b = 0, cc = 0, d = 1, x = float(20 + (k % 20) * 60), y = float(40 + (k / 20) * 60);
            for (int i = 0; i < BONES; ++i) {
                if (i > 0) {
                    x += a * 6, y += cc * 6;
                    const float na = a * c - b * s, nb = a * s + b * c, nc = cc * c - d * s, nd = cc * s + d * c;
                    a = na, b = nb, cc = nc, d = nd;
                }
                const float ox[4] = {-4, -4, 4, 4}, oy[4] = {-4, 4, 4, -4};
                float px[4], py[4];
                for (int q = 0; q < 4; ++q) px[q] = a * ox[q] + b * oy[q] + x, py[q] = cc * ox[q] + d * oy[q] + y;
                constexpr int ORDER[6] = {0, 1, 2, 2, 3, 0};
                for (int q : ORDER) *v++ = Vertex24{0, 0, 0xFFFFFFFFu, px[q], py[q], 0};
            }
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * INSTANCES);
}
BENCHMARK(BM_PlainSkeletonVertexLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
