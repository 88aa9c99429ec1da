// Vertex buffers as game code uses them, through the kit's built-in links: a frame that writes
// 100,000 vertices (position, colour, texture coordinate) into a vertex buffer and submits it,
// with the checked writers and with the release-mode ones, beside a plain C++ loop that writes
// the same vertices into an array and copies them into the batch; and a frozen buffer of 100,000
// vertices submitted, beside the device-copy draw called directly. The time is the game thread's
// CPU time, without the frame's present and clear; the recording back end stands in for the
// device, and the GL variants (off-screen, render thread) show what the game thread pays when a
// real driver is behind it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gpu/Gpu_Recording.h"
#include "platform/gpu/Gpu_Threaded.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/Display_View.h"
#include "runner/graphics/textures/Texture_LoadManager.h"
#include "runner/graphics/vertices/Vertex_Buffer.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/graphics/vertices/Vertex_Format.h"
#include "runner/runtime/code/Function_Intrinsic.h"
#include "runner/runtime/kit/Script_Kit.h"

namespace {

QN_BUILTIN(vertex_format_begin);
QN_BUILTIN(vertex_format_add_position);
QN_BUILTIN(vertex_format_add_colour);
QN_BUILTIN(vertex_format_add_texcoord);
QN_BUILTIN(vertex_format_end);
QN_BUILTIN(vertex_create_buffer);
QN_BUILTIN(vertex_begin);
QN_BUILTIN(vertex_end);
QN_BUILTIN(vertex_position);
QN_BUILTIN(vertex_colour);
QN_BUILTIN(vertex_texcoord);
QN_BUILTIN(vertex_submit);
QN_BUILTIN(vertex_freeze);

constexpr int VB_WIDTH = 1280, VB_HEIGHT = 720;
constexpr int VERTICES = 100000;

enum class Backend { Recording, GL };

// A display with the vertex built-ins registered and linked, and one format of position, colour
// and texture coordinate (20 bytes).
class VertexScene {
public:
    bool Start(Backend backend) {
        auto recording = [](int32_t w, int32_t h, std::string*) { return gpu::CreateRecordingDevice(w, h); };
        auto gl = [](int32_t w, int32_t h, std::string* error) {
            return gpu::CreateThreadedGLDevice(gpu::ContextKind::Offscreen, w, h, nullptr, error);
        };
        const bool ok = backend == Backend::GL ? Display_Init(gl, VB_WIDTH, VB_HEIGHT, 0)
                                               : Display_Init(recording, VB_WIDTH, VB_HEIGHT, 0);
        if (!ok) return false;
        if (backend == Backend::Recording) static_cast<gpu::RecordingDevice*>(Display_Gpu())->keepDraws = false;
        Display_SetTimingMethod(TimingMethod::Sleep);
        Display_SetVSync(false);
        TextureLoadManager::Init();
        Intrinsic_RegisterBuiltins();
        VertexFormat_RegisterBuiltins();
        VertexBuffer_RegisterBuiltins();
        Kit_LinkAll(nullptr, 0);
        qn::Value result;
        qn::Call(builtin_vertex_format_begin, nullptr, nullptr, result);
        qn::Call(builtin_vertex_format_add_position, nullptr, nullptr, result);
        qn::Call(builtin_vertex_format_add_colour, nullptr, nullptr, result);
        qn::Call(builtin_vertex_format_add_texcoord, nullptr, nullptr, result);
        format = qn::Call(builtin_vertex_format_end, nullptr, nullptr, result).val;
        buffer = qn::Call(builtin_vertex_create_buffer, nullptr, nullptr, result).val;
        return true;
    }
    ~VertexScene() {
        VertexBuffer_SelectWriters(true);
        VertexBuffer_DeleteAll();
        VertexFormat_DeleteAll();
        Kit_UnlinkAll();
        Function_FreeTable();
        TextureLoadManager::Shutdown();
        Display_Shutdown();
    }
    static void BeginFrame() {
        Display_BeginFrame();
        Display_SetViewport(0, 0, VB_WIDTH, VB_HEIGHT);
        Display_SetView2D(0, 0, VB_WIDTH, VB_HEIGHT, 0);
    }
    // Writes the frame's vertices through the kit: a grid of points over the view.
    void WriteThroughKit() const {
        ZKObjectBase* self = nullptr;
        qn::Value result;
        qn::Call(builtin_vertex_begin, self, self, result, buffer, format);
        for (int i = 0; i < VERTICES; ++i) {
            const double x = i % VB_WIDTH, y = (i / VB_WIDTH) * 7 % VB_HEIGHT;
            qn::Call(builtin_vertex_position, self, self, result, buffer, x, y);
            qn::Call(builtin_vertex_colour, self, self, result, buffer, double(i & 0xFFFFFF), 1.0);
            qn::Call(builtin_vertex_texcoord, self, self, result, buffer, x / VB_WIDTH, y / VB_HEIGHT);
        }
        qn::Call(builtin_vertex_end, self, self, result, buffer);
    }
    void Submit() const {
        qn::Value result;
        qn::Call(builtin_vertex_submit, nullptr, nullptr, result, buffer, double(PRIM_TRIANGLELIST), -1.0);
    }

    double format = -1, buffer = -1;
};

// The end of one frame and the start of the next, outside the time: presenting and clearing the
// frame target cost what they cost whatever was drawn.
void FrameBoundary(benchmark::State& state) {
    state.PauseTiming();
    Display_Present(false);
    VertexScene::BeginFrame();
    state.ResumeTiming();
}

// Both kit loops: written and submitted every frame, checked or in release mode.
void WriteAndSubmit(benchmark::State& state, Backend backend, bool releaseMode) {
    VertexScene scene;
    if (!scene.Start(backend)) return state.SkipWithError("no display");
    VertexBuffer_SelectWriters(!releaseMode);
    const uint64_t before = g_vertexBatch.verticesDrawn;
    VertexScene::BeginFrame();
    for (auto _ : state) {
        FrameBoundary(state);
        scene.WriteThroughKit();
        scene.Submit();
        VertexBuilder_Flush();
    }
    state.counters["vertices_drawn_per_frame"] =
        double(g_vertexBatch.verticesDrawn - before) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * VERTICES);
}

void BM_VertexBuffer_WriteSubmit_Kit_Recording(benchmark::State& state) {
    WriteAndSubmit(state, Backend::Recording, false);
}
BENCHMARK(BM_VertexBuffer_WriteSubmit_Kit_Recording)->Unit(benchmark::kMillisecond);

void BM_VertexBuffer_WriteSubmit_KitReleaseMode_Recording(benchmark::State& state) {
    WriteAndSubmit(state, Backend::Recording, true);
}
BENCHMARK(BM_VertexBuffer_WriteSubmit_KitReleaseMode_Recording)->Unit(benchmark::kMillisecond);

void BM_VertexBuffer_WriteSubmit_KitReleaseMode_GL(benchmark::State& state) {
    WriteAndSubmit(state, Backend::GL, true);
}
BENCHMARK(BM_VertexBuffer_WriteSubmit_KitReleaseMode_GL)->Unit(benchmark::kMillisecond);

// The plain loop: the same vertices from the same values into an array, then one copy into the
// batch in pieces of whole triangles, as the submit does.
struct PlainVertex {
    float x, y;
    uint32_t colour;
    float u, v;
};
void BM_VertexBuffer_WriteSubmit_PlainLoop_Recording(benchmark::State& state) {
    VertexScene scene;
    if (!scene.Start(Backend::Recording)) return state.SkipWithError("no display");
    std::vector<PlainVertex> vertices(VERTICES);
    const uint32_t formatId = uint32_t(scene.format);
    const uint64_t before = g_vertexBatch.verticesDrawn;
    VertexScene::BeginFrame();
    for (auto _ : state) {
        FrameBoundary(state);
        for (int i = 0; i < VERTICES; ++i) {
            const double x = i % VB_WIDTH, y = (i / VB_WIDTH) * 7 % VB_HEIGHT;
            vertices[i] = {float(x), float(y), uint32_t(i & 0xFFFFFF) | 0xFF000000u, float(x / VB_WIDTH),
                           float(y / VB_HEIGHT)};
        }
        const uint32_t piece = VertexBuffer_PieceSize(PRIM_TRIANGLELIST, VERTICES, sizeof(PlainVertex));
        for (uint32_t done = 0; done < uint32_t(VERTICES);) {
            const uint32_t n = std::min(uint32_t(VERTICES) - done, piece);
            void* to = VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, nullptr, formatId, n);
            std::memcpy(to, vertices.data() + done, size_t{n} * sizeof(PlainVertex));
            done += n;
        }
        VertexBuilder_Flush();
    }
    state.counters["vertices_drawn_per_frame"] =
        double(g_vertexBatch.verticesDrawn - before) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * VERTICES);
}
BENCHMARK(BM_VertexBuffer_WriteSubmit_PlainLoop_Recording)->Unit(benchmark::kMillisecond);

// A frozen buffer submitted: 100 submits per iteration, so the figure per submit is the time / 100.
constexpr int FROZEN_SUBMITS = 100;

void SubmitFrozen(benchmark::State& state, Backend backend, bool throughKit) {
    VertexScene scene;
    if (!scene.Start(backend)) return state.SkipWithError("no display");
    VertexScene::BeginFrame();
    scene.WriteThroughKit();
    qn::Value result;
    if (qn::Call(builtin_vertex_freeze, nullptr, nullptr, result, scene.buffer).val != 0)
        return state.SkipWithError("freeze failed");
    VertexBuffer* vb = VertexBuffer_Find(int32_t(scene.buffer));
    const uint64_t before = g_vertexBatch.verticesDrawn;
    for (auto _ : state) {
        for (int i = 0; i < FROZEN_SUBMITS; ++i) {
            if (throughKit) {
                scene.Submit();
            } else {
                VertexBuilder_SubmitBuffer(PRIM_TRIANGLELIST, vb->vertexCount, 0, uint32_t(vb->formatId), nullptr,
                                           &vb->deviceCopy);
            }
        }
        // A frame's worth, outside the time.
        state.PauseTiming();
        Display_Present(false);
        VertexScene::BeginFrame();
        state.ResumeTiming();
    }
    state.counters["vertices_drawn_per_submit"] =
        double(g_vertexBatch.verticesDrawn - before) / double(state.iterations() * FROZEN_SUBMITS);
    state.SetItemsProcessed(state.iterations() * FROZEN_SUBMITS);
}

void BM_VertexBuffer_SubmitFrozen_Kit_Recording(benchmark::State& state) {
    SubmitFrozen(state, Backend::Recording, true);
}
BENCHMARK(BM_VertexBuffer_SubmitFrozen_Kit_Recording)->Unit(benchmark::kMicrosecond);

void BM_VertexBuffer_SubmitFrozen_Direct_Recording(benchmark::State& state) {
    SubmitFrozen(state, Backend::Recording, false);
}
BENCHMARK(BM_VertexBuffer_SubmitFrozen_Direct_Recording)->Unit(benchmark::kMicrosecond);

}  // namespace
