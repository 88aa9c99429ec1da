// Text as game code draws it, on the recording back end (game-thread CPU only):
//
//   BM_DrawText_10000Glyphs_Kit: 100 draw_text calls of 100 characters each through the kit's
//     built-in link, in a TrueType font from font_add with every glyph already in its cache.
//     Goal: at most 1 ms per frame of 10,000 glyphs.
//   BM_DrawText_10000Glyphs_PlainLoop: the floor beside it: the same 10,000 six-vertex quads from
//     a table of glyph rectangles written into one array.
//   BM_TrueType_FirstUse_1000Glyphs: a TrueType font made (untimed), then the first lookup of
//     1,000 distinct characters, each rendered by FreeType into the glyph cache and uploaded.
//     Goal: at most 20 ms.
//   BM_TrueType_FreeTypeOnly_1000Glyphs: FreeType alone rendering the same 1,000 characters.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>
#include <vector>

#include "platform/gpu/Gpu_Recording.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/Display_View.h"
#include "runner/graphics/state/Draw_State.h"
#include "runner/graphics/textures/Texture_LoadManager.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/runtime/code/Function_Intrinsic.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/sprites/Font_Main.h"
#include "runner/sprites/Function_Font.h"
#include "runner/sprites/Text_Draw.h"

namespace {

// The built-in that DrawLines calls; Start registers the built-ins and then links the kit, so a
// call belongs after Start has succeeded.
QN_BUILTIN(draw_text);

constexpr const char* FONT_FILE = "DejaVuSans.ttf";  // found among the system's fonts
constexpr int LINES = 100, PER_LINE = 100;

// Line i: 100 printable characters starting at a different place in the ASCII range.
std::vector<std::string> TextLines() {
    std::vector<std::string> lines;
    for (int i = 0; i < LINES; ++i) {
        std::string line;
        for (int k = 0; k < PER_LINE; ++k) line.push_back(char(33 + (i * 7 + k) % 94));
        lines.push_back(line);
    }
    return lines;
}

// 1,000 distinct characters the face has: Latin, Greek and Cyrillic.
std::vector<uint32_t> DistinctCodes(CFontQN& font) {
    std::vector<uint32_t> codes;
    for (const FontGlyph& g : font.glyphs) {
        if (g.code > 32 && g.code < 0x0500) codes.push_back(g.code);
        if (codes.size() == 1000) break;
    }
    return codes;
}

// Holds the display, fonts and kit links for one benchmark. The destructor does the teardown, so a
// benchmark that returns early through SkipWithError is cleaned up too.
class TextScene {
public:
    bool Start() {
        GpuDeviceFactory factory = [](int32_t w, int32_t h, std::string*) { return gpu::CreateRecordingDevice(w, h); };
        if (!Display_Init(factory, 1280, 720, 0)) return false;
        // The cast holds because the factory above makes nothing but recording devices.
        static_cast<gpu::RecordingDevice*>(Display_Gpu())->keepDraws = false;
        TextureLoadManager::Init();
        Draw_Init();
        Font_Init();
        Intrinsic_RegisterBuiltins();
        Text_RegisterBuiltins();
        Font_RegisterBuiltins();
        // Linking follows the three registrations, as the built-ins must be in the function table
        // before they can be looked up there.
        Kit_LinkAll(nullptr, 0);
        return true;
    }
    ~TextScene() {
        // Teardown runs roughly backwards through Start: the links go before the table they were
        // made from, and the display, which came up first, goes last.
        Kit_UnlinkAll();
        Function_FreeTable();
        Text_Shutdown();
        Font_FreeAll();
        Texture_FreeAll();
        TextureLoadManager::Shutdown();
        Display_Shutdown();
    }
    static void BeginFrame() {
        Display_BeginFrame();
        Display_SetViewport(0, 0, 1280, 720);
        Display_SetView2D(0, 0, 1280, 720, 0);
    }
};

// Lines are 7 units apart, so the last starts at y = 693, still inside the 720-high view. The
// string value is built anew for each call, which makes that cost part of the timed frame.
void DrawLines(const std::vector<std::string>& lines) {
    ZKObjectBase* self = nullptr;
    qn::Value result;
    for (int i = 0; i < LINES; ++i)
        qn::Call(builtin_draw_text, self, self, result, 0.0, double(i * 7), qn::Value::String(lines[size_t(i)].c_str()));
}

void BM_DrawText_10000Glyphs_Kit(benchmark::State& state) {
    TextScene scene;
    if (!scene.Start()) return state.SkipWithError("no display");
    const int32_t font = Font_AddTrueType(FONT_FILE, 12, false, false, 32, 127);
    if (font < 0) return state.SkipWithError("no DejaVuSans.ttf among the system's fonts");
    Draw_SetFont(font);
    const std::vector<std::string> lines = TextLines();
    TextScene::BeginFrame();
    DrawLines(lines);  // every glyph cached, the buffer ring made
    Display_Present(false);
    // Read after the warm-up frame, so that the counter below covers the timed frames alone.
    const uint64_t before = g_vertexBatch.verticesDrawn;
    for (auto _ : state) {
        TextScene::BeginFrame();
        DrawLines(lines);
        Display_Present(false);
    }
    // Two separate triangles a glyph give 6 here; a lower figure means that some glyphs drew
    // nothing.
    state.counters["vertices_per_glyph"] =
        double(g_vertexBatch.verticesDrawn - before) / (double(state.iterations()) * LINES * PER_LINE);
    state.SetItemsProcessed(state.iterations() * LINES * PER_LINE);
}
BENCHMARK(BM_DrawText_10000Glyphs_Kit)->Unit(benchmark::kMicrosecond);

void BM_DrawText_10000Glyphs_PlainLoop(benchmark::State& state) {
    struct Rect { float x, w, h, advance, u0, v0, u1, v1; };
    std::vector<Rect> table(128);
    // Made-up metrics that vary by character: 'A' (65) gets an x offset of 65 % 3 = 2 and u from
    // 65/128 to 66/128.
    for (int c = 0; c < 128; ++c) table[size_t(c)] = {float(c % 3), 8, 12, 9, c / 128.0f, 0, (c + 1) / 128.0f, 0.1f};
    const std::vector<std::string> lines = TextLines();
    // 60,000 vertices, allocated once and overwritten by each iteration, so no allocation is
    // timed.
    std::vector<Vertex24> vertices(size_t(LINES) * PER_LINE * 6);
    for (auto _ : state) {
        Vertex24* v = vertices.data();
        for (int i = 0; i < LINES; ++i) {
            float pen = 0;
            const float y0 = float(i * 7), colour = 0;
            (void)colour;
            for (char ch : lines[size_t(i)]) {
                // The codes end at 126, so the mask changes none of them; it keeps the index
                // inside the 128 entries.
                const Rect& r = table[size_t(ch) & 127];
                const float x0 = pen + r.x, x1 = x0 + r.w, y1 = y0 + r.h;
                const Vertex24 tl{r.u0, r.v0, 0xFFFFFFFFu, x0, y0, 0}, tr{r.u1, r.v0, 0xFFFFFFFFu, x1, y0, 0},
                    br{r.u1, r.v1, 0xFFFFFFFFu, x1, y1, 0}, bl{r.u0, r.v1, 0xFFFFFFFFu, x0, y1, 0};
                v[0] = tl, v[1] = tr, v[2] = br, v[3] = br, v[4] = bl, v[5] = tl;
                v += 6;
                pen += r.advance;
            }
        }
        benchmark::DoNotOptimize(vertices.data());
        // Makes the compiler treat the array as read, so the vertex writes can't be dropped.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * LINES * PER_LINE);
}
BENCHMARK(BM_DrawText_10000Glyphs_PlainLoop)->Unit(benchmark::kMicrosecond);

void BM_TrueType_FirstUse_1000Glyphs(benchmark::State& state) {
    TextScene scene;
    if (!scene.Start()) return state.SkipWithError("no display");
    size_t cached = 0;
    for (auto _ : state) {
        // Each iteration makes its own font and deletes it at the end, since a font kept from the
        // last one would already have these glyphs cached.
        state.PauseTiming();
        const int32_t font = Font_AddTrueType(FONT_FILE, 12, false, false, 32, 127);
        if (font < 0) return state.SkipWithError("no DejaVuSans.ttf among the system's fonts");
        CFontQN& f = *Font_Get(font);
        const std::vector<uint32_t> codes = DistinctCodes(f);
        // With fewer slots than codes, the cache could not hold all the glyphs at once.
        if (codes.size() < 1000 || f.Cache().slots.size() < 1000) return state.SkipWithError("too few glyphs");
        state.ResumeTiming();
        // Adds 1 for each glyph whose x is not negative, so glyphs_cached comes to 1,000 when
        // every lookup gave one.
        for (uint32_t c : codes) cached += f.GetGlyph(c)->x >= 0;
        state.PauseTiming();
        Font_Delete(font);
        state.ResumeTiming();
    }
    state.counters["glyphs_cached"] = double(cached) / double(state.iterations());
}
BENCHMARK(BM_TrueType_FirstUse_1000Glyphs)->Unit(benchmark::kMillisecond);

void BM_TrueType_FreeTypeOnly_1000Glyphs(benchmark::State& state) {
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) != 0 ||
        FT_New_Face(library, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &face) != 0)
        return state.SkipWithError("no DejaVuSans.ttf");
    // Sizes are in 64ths of a point: 12 points at 96 dpi make 16 pixels per em. The width of 0
    // means the same as the height.
    FT_Set_Char_Size(face, 0, 12 * 64, 96, 96);
    std::vector<uint32_t> codes;
    FT_UInt index = 0;
    // FreeType sets index to 0 once the character map is exhausted, which ends the walk even if
    // fewer than 1,000 codes were found.
    for (FT_ULong c = FT_Get_First_Char(face, &index); index != 0 && codes.size() < 1000;
         c = FT_Get_Next_Char(face, c, &index))
        if (c > 32 && c < 0x0500) codes.push_back(uint32_t(c));
    size_t pixels = 0;
    for (auto _ : state) {
        for (uint32_t c : codes) {
            // Loading yields the hinted outline and rendering turns it into a 1-bit bitmap.
            // Summing the bitmap areas gives the loop a result to keep.
            if (FT_Load_Char(face, c, FT_LOAD_DEFAULT) == 0 && FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) == 0)
                pixels += face->glyph->bitmap.rows * face->glyph->bitmap.width;
        }
    }
    benchmark::DoNotOptimize(pixels);
    // Closing the library also frees the face opened from it.
    FT_Done_FreeType(library);
}
BENCHMARK(BM_TrueType_FreeTypeOnly_1000Glyphs)->Unit(benchmark::kMillisecond);

}  // namespace
