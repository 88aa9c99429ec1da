// One frame of a room as the frame loop draws it: 20,000 instances on an instance layer whose Draw
// event only calls draw_self through the kit, under two tiled background layers, through the
// application surface, with pre-draw, the GUI pass and every layer walk. The device is the
// recording back end, so the figure is the runner's CPU time without a rasteriser. Goal: 4 ms per
// frame or less. Beside it, the plain C++ loop that writes the same 20,000 sprite quads straight
// into the vertex batch (the floor of any draw path).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/gpu/Gpu_Recording.h"
#include "runner/graphics/textures/Device_Texture.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/Display_View.h"
#include "runner/graphics/textures/Surface_Stack.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/objects/Object_Lists.h"
#include "runner/instances/objects/Object_Load.h"
#include "runner/rooms/drawing/Draw_Room.h"
#include "runner/rooms/layers/Layer_Class.h"
#include "runner/rooms/Room_Switch.h"
#include "runner/rooms/Room_Table.h"
#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/code/Script_Main.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "runner/sprites/Sprite_Draw.h"
#include "runner/sprites/Sprite_Main.h"
#include "runner/startup/GameData.h"
#include "runner/startup/Startup_Floor.h"
#include "tools/datafile/DataFile_Writer.h"

namespace {

constexpr int32_t INSTANCES = 20000;
constexpr int32_t WIDTH = 1280, HEIGHT = 720;

int64_t g_draws = 0;

QN_BUILTIN(draw_self);

// draw_self();
void qnl_Object_bench_Draw_0(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Frame frame("qnl_Object_bench_Draw_0", self);
    qn::Value result;
    qn::Call(builtin_draw_self, self, other, result);
    ++g_draws;
}
QN_REGISTER(qnl_Object_bench_Draw_0);

int32_t AddSprite(int32_t size, uint32_t colour) {
    CSprite sprite;
    sprite.frameCount = 1;
    sprite.width = sprite.height = size;
    sprite.originX = sprite.originY = size / 2;
    sprite.cullRadius = Sprite_CullRadius(sprite.originX, sprite.originY, size, size);
    const std::vector<uint32_t> pixels(size_t(size * size), colour);
    sprite.textures = {Texture_CreateFromDeviceTexture(DeviceTexture_Create(size, size, pixels.data()), size, size)};
    return Sprite_Add(sprite);
}

// A loaded game: the room with its two background layers and instance layer, started.
class Game {
public:
    Game() {
        Runner_InstallHooks();
        Display_Init([](int32_t w, int32_t h, std::string*) { return gpu::CreateRecordingDevice(w, h); }, WIDTH,
                     HEIGHT, 0);
        DataFileDesc d;
        DataFileObject o{"objBench"};
        o.sprite = 2;
        o.events = {{8, 0, "qnl_Object_bench_Draw_0"}};
        d.objects = {o};
        DataFileRoom room;
        room.name = "rm_bench";
        room.width = WIDTH, room.height = HEIGHT;
        DataFileLayer instances, far, near;
        instances.name = "Instances", instances.kind = 2, instances.depth = 0;
        near.name = "Near", near.kind = 1, near.depth = 100, near.sprite = 1;
        far.name = "Far", far.kind = 1, far.depth = 200, far.sprite = 0;
        room.layers = {instances, near, far};
        for (int32_t i = 0; i < INSTANCES; ++i) {
            DataFileInstance instance;
            instance.object = "objBench";
            instance.x = 16 + (i * 37) % (WIDTH - 32), instance.y = 16 + (i * 53) % (HEIGHT - 32);
            instance.layer = "Instances";
            room.instances.push_back(instance);
        }
        d.rooms = {room};
        m_image = DataFile_Write(d, nullptr);
        GameData_ReadHeaders(m_image.data(), m_image.size());
        GameData_ProcessChunks(m_image.data(), m_image.size());
        ObjectLists_Build();
        AddSprite(256, 0xFF402020);
        AddSprite(128, 0x80204020);
        AddSprite(16, 0xFF0000FF);
        Run_GameStart();
    }
    ~Game() {
        Surface_FreeAll();
        DrawRoom_ResetState();
        Room_DeleteInstances();
        Room_FreeAll();
        Layer_ResetForTest();
        Sprite_FreeAll();
        Texture_FreeAll();
        Display_Shutdown();
        ObjectLists_Free();
        Object_InitTable();
        Script_FreeAll();
        Kit_UnlinkAll();
        Code_FreeEntries();
        Function_FreeTable();
        Variable_FreeBuiltIns();
        GameData_Reset();
        InstanceLists_ResetForTest();
    }

private:
    std::vector<uint8_t> m_image;
};

void BM_DrawRoom20000InstancesTwoBackgrounds(benchmark::State& state) {
    Game game;
    g_draws = 0;
    for (auto _ : state) {
        Display_BeginFrame();
        DrawRoom();
        Display_Present(false);
    }
    if (g_draws != int64_t(state.iterations()) * INSTANCES) state.SkipWithError("not every instance drew");
    benchmark::DoNotOptimize(g_draws);
}
BENCHMARK(BM_DrawRoom20000InstancesTwoBackgrounds)->Unit(benchmark::kMillisecond);

// The floor: the same sprite drawn at the same 20,000 places straight from C++.
void BM_PlainLoopDrawingTheSprites(benchmark::State& state) {
    Game game;
    const CSprite* sprite = Sprite_Get(2);
    std::vector<std::pair<float, float>> places;
    for (int32_t i = 0; i < INSTANCES; ++i)
        places.emplace_back(float(16 + (i * 37) % (WIDTH - 32)), float(16 + (i * 53) % (HEIGHT - 32)));
    int64_t drawn = 0;
    for (auto _ : state) {
        Display_BeginFrame();
        Display_SetView2D(0, 0, float(WIDTH), float(HEIGHT), 0);
        for (const auto& [x, y] : places) drawn += Sprite_DrawExt(*sprite, 0, x, y, 1, 1, 0, 0xFFFFFF, 1) ? 1 : 0;
        VertexBuilder_Flush();
        Display_Present(false);
    }
    if (drawn != int64_t(state.iterations()) * INSTANCES) state.SkipWithError("not every sprite drew");
    benchmark::DoNotOptimize(drawn);
}
BENCHMARK(BM_PlainLoopDrawingTheSprites)->Unit(benchmark::kMillisecond);

}  // namespace
