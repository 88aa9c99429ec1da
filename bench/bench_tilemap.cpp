// A 1,000 x 1,000-cell tilemap of 16-pixel tiles (every cell filled, flags mixed) under a
// 1280 x 720 view: the frame as the frame loop draws it (the room's only layer, through the
// application surface), the same map drawn by draw_tilemap through the kit, and beside them the
// plain C++ loop that writes the visible cells' quads straight into the vertex batch (the floor of
// any tile drawer). The device is the recording back end, so the figures are the runner's CPU
// time without a rasteriser; the frame is also measured with the tile layer hidden, so that the
// difference is the tilemap's. Goal: the tilemap drawn in 0.5 ms or less.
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
#include "runner/rooms/layers/Background_Main.h"
#include "runner/rooms/drawing/Draw_Room.h"
#include "runner/rooms/layers/Layer_Class.h"
#include "runner/rooms/Room_Switch.h"
#include "runner/rooms/Room_Table.h"
#include "runner/rooms/layers/Tilemap_Main.h"
#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/code/Script_Main.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "runner/sprites/Sprite_Main.h"
#include "runner/startup/GameData.h"
#include "runner/startup/Startup_Floor.h"
#include "tools/datafile/DataFile_Writer.h"

namespace {

constexpr int32_t CELLS = 1000, TILE = 16, COLUMNS = 8, TILES = 32;
constexpr int32_t VIEW_W = 1280, VIEW_H = 720;
constexpr float SCROLL_X = 4000.5f, SCROLL_Y = 7000.25f;  // somewhere inside the map

QN_BUILTIN(draw_tilemap);

uint32_t CellWord(int32_t i) {
    const uint32_t index = 1 + uint32_t(i * 7) % (TILES - 1);
    return index | (uint32_t(i * 2654435761u) >> 29) << 28;  // the three flags from a hash
}

class TilemapGame {
public:
    TilemapGame() {
        Runner_InstallHooks();
        Display_Init([](int32_t w, int32_t h, std::string*) { return gpu::CreateRecordingDevice(w, h); }, VIEW_W,
                     VIEW_H, 0);
        DataFileDesc d;
        DataFileBackground tileset;
        tileset.name = "ts_bench";
        tileset.tileWidth = tileset.tileHeight = TILE;
        tileset.borderX = tileset.borderY = 2;
        tileset.columns = COLUMNS, tileset.frames = 1, tileset.tileCount = TILES;
        for (int32_t i = 0; i < TILES; ++i) tileset.tileIds.push_back(uint32_t(i));
        d.backgrounds = {tileset};
        DataFileRoom room;
        room.name = "rm_tiles";
        room.width = CELLS * TILE, room.height = CELLS * TILE;
        DataFileLayer tiles;
        tiles.name = "Tiles", tiles.kind = 4, tiles.depth = 0, tiles.tileset = 0;
        tiles.cellsWide = tiles.cellsHigh = CELLS;
        for (int32_t i = 0; i < CELLS * CELLS; ++i) tiles.cells.push_back(CellWord(i));
        room.layers = {tiles};
        room.viewsEnabled = true;
        DataFileView view;
        view.x = int32_t(SCROLL_X), view.y = int32_t(SCROLL_Y), view.width = VIEW_W, view.height = VIEW_H;
        view.portWidth = VIEW_W, view.portHeight = VIEW_H;
        room.views = {view};
        d.rooms = {room};
        m_image = DataFile_Write(d, nullptr);
        GameData_ReadHeaders(m_image.data(), m_image.size());
        GameData_ProcessChunks(m_image.data(), m_image.size());
        ObjectLists_Build();
        // The tileset's image on a page of its own: 8 x 4 tiles with 2-pixel borders.
        const int32_t w = COLUMNS * (TILE + 4), h = (TILES / COLUMNS) * (TILE + 4);
        const std::vector<uint32_t> pixels(size_t(w * h), 0xFF406080u);
        Background_Get(0)->texture = Texture_CreateFromDeviceTexture(DeviceTexture_Create(w, h, pixels.data()), w, h);
        Run_GameStart();
        for (RoomLayer* l = Room_Current()->firstLayer; l != nullptr; l = l->next)
            for (RoomLayerElement* e = l->first; e != nullptr; e = e->next)
                if (e->kind == LAYER_ELEMENT_TILEMAP) m_map = e;
    }
    ~TilemapGame() {
        Surface_FreeAll();
        DrawRoom_ResetState();
        Room_DeleteInstances();
        Room_FreeAll();
        Layer_ResetForTest();
        Background_Reset();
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

    RoomLayerElement* Map() const { return m_map; }

private:
    std::vector<uint8_t> m_image;
    RoomLayerElement* m_map = nullptr;
};

// 81 x 46 cells of the range, each two triangles.
constexpr uint64_t VISIBLE_VERTICES = 81ull * 46 * 6;

uint64_t DrawnSince(uint64_t before) { return g_vertexBatch.verticesDrawn - before; }

void BM_FrameWithA1000x1000Tilemap(benchmark::State& state) {
    TilemapGame game;
    if (game.Map() == nullptr) return state.SkipWithError("no tilemap in the room");
    uint64_t drawn = 0;
    for (auto _ : state) {
        const uint64_t before = g_vertexBatch.verticesDrawn;
        Display_BeginFrame();
        DrawRoom();
        Display_Present(false);
        drawn += DrawnSince(before);
    }
    // The frame also draws the application surface onto the target.
    if (drawn < VISIBLE_VERTICES * uint64_t(state.iterations())) state.SkipWithError("not every visible cell drew");
    benchmark::DoNotOptimize(drawn);
}
BENCHMARK(BM_FrameWithA1000x1000Tilemap)->Unit(benchmark::kMicrosecond);

// The same frame with the tile layer hidden: what the frame costs without the tilemap.
void BM_FrameWithTheTileLayerHidden(benchmark::State& state) {
    TilemapGame game;
    if (game.Map() == nullptr) return state.SkipWithError("no tilemap in the room");
    game.Map()->layer->visible = false;
    uint64_t drawn = 0;
    for (auto _ : state) {
        const uint64_t before = g_vertexBatch.verticesDrawn;
        Display_BeginFrame();
        DrawRoom();
        Display_Present(false);
        drawn += DrawnSince(before);
    }
    if (drawn >= VISIBLE_VERTICES * uint64_t(state.iterations())) state.SkipWithError("the hidden layer drew");
    benchmark::DoNotOptimize(drawn);
}
BENCHMARK(BM_FrameWithTheTileLayerHidden)->Unit(benchmark::kMicrosecond);

// draw_tilemap(map, -SCROLL_X, -SCROLL_Y) under a 1280 x 720 view at the origin, through the kit.
void BM_DrawTilemapBuiltin(benchmark::State& state) {
    TilemapGame game;
    if (game.Map() == nullptr) return state.SkipWithError("no tilemap in the room");
    const double id = game.Map()->id, x = -SCROLL_X, y = -SCROLL_Y;
    uint64_t drawn = 0;
    for (auto _ : state) {
        Display_BeginFrame();
        Display_SetView2D(0, 0, float(VIEW_W), float(VIEW_H), 0);
        const uint64_t before = g_vertexBatch.verticesDrawn;
        qn::Value result;
        qn::Call(builtin_draw_tilemap, nullptr, nullptr, result, id, x, y);
        VertexBuilder_Flush();
        drawn += DrawnSince(before);
        Display_Present(false);
    }
    if (drawn != VISIBLE_VERTICES * uint64_t(state.iterations())) state.SkipWithError("not every visible cell drew");
    benchmark::DoNotOptimize(drawn);
}
BENCHMARK(BM_DrawTilemapBuiltin)->Unit(benchmark::kMicrosecond);

// The floor: the same visible cells' quads, unflagged, from a plain loop over the cell store.
void BM_PlainLoopWritingTheVisibleQuads(benchmark::State& state) {
    TilemapGame game;
    const RoomLayerElement* map = game.Map();
    if (map == nullptr) return state.SkipWithError("no tilemap in the room");
    DeviceTexture* texture = Texture_GetRecord(Background_Get(0)->texture)->texture;
    const int32_t firstColumn = int32_t(SCROLL_X) / TILE, firstRow = int32_t(SCROLL_Y) / TILE;
    uint64_t drawn = 0;
    for (auto _ : state) {
        Display_BeginFrame();
        Display_SetView2D(SCROLL_X, SCROLL_Y, float(VIEW_W), float(VIEW_H), 0);
        const uint64_t before = g_vertexBatch.verticesDrawn;
        for (int32_t row = firstRow; row < firstRow + 46; ++row) {
            auto* v = static_cast<Vertex24*>(VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, texture, 24, 81 * 6));
            for (int32_t column = firstColumn; column < firstColumn + 81; ++column, v += 6) {
                const uint32_t word = map->cells[size_t(row) * CELLS + size_t(column)];
                const float u = float(word & 7) * 0.125f, vv = float((word >> 3) & 3) * 0.25f;
                const float x0 = float(column * TILE), y0 = float(row * TILE), x1 = x0 + TILE, y1 = y0 + TILE;
                v[0] = {u, vv, 0xFFFFFFFFu, x0, y0, 0};
                v[1] = {u + 0.1f, vv, 0xFFFFFFFFu, x1, y0, 0};
                v[2] = {u, vv + 0.2f, 0xFFFFFFFFu, x0, y1, 0};
                v[3] = {u, vv + 0.2f, 0xFFFFFFFFu, x0, y1, 0};
                v[4] = {u + 0.1f, vv, 0xFFFFFFFFu, x1, y0, 0};
                v[5] = {u + 0.1f, vv + 0.2f, 0xFFFFFFFFu, x1, y1, 0};
            }
        }
        VertexBuilder_Flush();
        drawn += DrawnSince(before);
        Display_Present(false);
    }
    if (drawn != VISIBLE_VERTICES * uint64_t(state.iterations())) state.SkipWithError("not every quad drew");
    benchmark::DoNotOptimize(drawn);
}
BENCHMARK(BM_PlainLoopWritingTheVisibleQuads)->Unit(benchmark::kMicrosecond);

}  // namespace
