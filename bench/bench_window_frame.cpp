// Whole frames of a writer-made game as a player gets them: the runner's own start-up and main
// loop in a child process (an SDL window where a display exists, as under Xvfb; off-screen GL
// without one), measured at each present. bench/love_compare.sh runs it beside LÖVE's loop
// (bench/love/main.lua) on the same display.
//
//   BM_EmptyFrame1280x720: a 1280 x 720 room that only clears to its colour. Goal: no slower
//     than LÖVE's empty frame. frame_ms is wall time per frame, cpu_ms the process's CPU time
//     per frame (the rasteriser's threads included).
//   BM_SpritesAt60fps: one instance's Draw event draws N 32 x 32 alpha-blended sprites with
//     draw_sprite at fixed places; the child searches the largest N whose frame stays within
//     16.7 ms (a window over it is measured again before N counts as too many). Goal: at least
//     1.5 times LÖVE's count.
//   BM_Sprites4000Frame: the same Draw event at a fixed 4,000 sprites; frame_ms and cpu_ms as
//     below. Each step of the search above decides on one or two windows of frames, so a load
//     that comes and goes can still move its answer by a whole step; a fixed count measures the
//     same work with the noise of one window.
//   BM_MovingSpritesAt60fps, BM_MovingSprites4000Frame: the same, with every sprite moving each
//     frame (one pixel right and down, wrapping round the window), so that no frame is alike to
//     the one before: LÖVE draws every frame, and so does the runner's device then. Beside LÖVE's
//     count, game_cpu_ms is the game thread's CPU time per frame (LÖVE's main thread's); goal:
//     the runner's per drawn sprite at most 1/1.5 of LÖVE's, and a count no lower than LÖVE's.
//   BM_Text10000Glyphs: the Draw event draws 100 lines of 100 characters with draw_text in
//     DejaVu Sans at 12 points (16 pixels) added with font_add; frame_ms and cpu_ms as above,
//     beside LÖVE's love.graphics.print of the same lines in the same face at 16 pixels.
//   BM_Text10000GlyphsLinear: the same with linear filtering (gpu_set_texfilter(true)), beside
//     LÖVE's font filtered linearly.
//   BM_Particles100k: the first Draw event makes a particle system whose emitter over the view
//     streams 1,000 disks a step (lives of 50 to 150 steps, so about 100,000 live), drawn by its
//     layer element; frame_ms and cpu_ms as above, beside LÖVE's ParticleSystem holding the same
//     count (bench/love_particles.sh).
//
// QN_BENCH_SPRITES=N runs the fixed-count modes at N sprites instead of 4,000: the game thread's
// time at a few counts tells its cost per frame from its cost per sprite.
//
// The measured modes turn the loop's wait off at the first frame, as LÖVE's loop runs here without
// its sleep: what is measured is the frame itself. (The room's speed of 1000 alone held back every
// frame done within a millisecond.)
//
// Whole processes, for bench/love_start_idle.sh: `--write-games DIR` writes DIR/empty.win (the game
// above) and DIR/idle.win (a still 960 x 540 menu at speed 60: three lines of text over the room's
// colour, nothing moving); `--frame-child GAME first -1` ends at the first presented frame,
// `--frame-child GAME idle -1` runs until it is stopped, on the runner's own device, which does not
// draw a frame alike to the ones before again; the measured modes draw every frame. GAME may be
// any data file whose code is linked in (the demo's is).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/gpu/Gpu_Device.h"
#include "platform/gpu/Gpu_Threaded.h"
#include "platform/window/Window.h"
#include "runner/graphics/Display_Device.h"
#include "runner/input/Window_Main.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/startup/Run_Loop.h"
#include "runner/startup/Runner_Display.h"
#include "runner/startup/Runner_Startup.h"
#include "tests/support/Bench_Brief.h"
#include "tests/support/Test_Home.h"
#include "tools/datafile/DataFile_Textures.h"
#include "tools/datafile/DataFile_Writer.h"

namespace {

constexpr int32_t WIDTH = 1280, HEIGHT = 720;
constexpr int32_t SPRITE = 32;
// A brief run (the smoke test) measures a handful of frames and one sprite count.
const int WARM_FRAMES = BenchBrief() ? 5 : 60;         // the first frames pay the driver's first-use work
const int MEASURED_FRAMES = BenchBrief() ? 3 : 300;  // per measurement
constexpr double FRAME_AT_60_MS = 1000.0 / 60.0;
constexpr int32_t FIXED_SPRITES = 4000;  // bench/love/main.lua's "sprites" mode draws as many

double WallMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}
double CpuMs(clockid_t clock = CLOCK_PROCESS_CPUTIME_ID) {
    timespec t;
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}
// The game thread's: the present observer runs on it.
double GameCpuMs() { return CpuMs(CLOCK_THREAD_CPUTIME_ID); }

// ---- the child: the game ----

int32_t g_sprites = 0;  // what the Draw event draws this frame
std::vector<std::pair<double, double>> g_places;

QN_BUILTIN(draw_sprite);
QN_BUILTIN(draw_text);
QN_BUILTIN(draw_set_font);
QN_BUILTIN(font_add);
QN_BUILTIN(gpu_set_texfilter);

bool g_text = false;
bool g_linear = false;  // text drawn with linear filtering
bool g_moving = false;  // every sprite moves each frame
int32_t g_drawn = 0;    // frames drawn, which move the sprites
bool g_menu = false;
double g_font = -1;

QN_BUILTIN(part_system_create);
QN_BUILTIN(part_type_create);
QN_BUILTIN(part_type_shape);
QN_BUILTIN(part_type_size);
QN_BUILTIN(part_type_speed);
QN_BUILTIN(part_type_direction);
QN_BUILTIN(part_type_life);
QN_BUILTIN(part_type_colour2);
QN_BUILTIN(part_type_alpha2);
QN_BUILTIN(part_emitter_create);
QN_BUILTIN(part_emitter_region);
QN_BUILTIN(part_emitter_stream);
QN_BUILTIN(part_emitter_burst);
QN_BUILTIN(part_particles_count);

bool g_particles = false;
double g_system = -1;

// Once: a system, a type of small fading disks and an emitter over the view streaming 1,000 a
// step after a first burst of 100,000. The step updates the system and its element draws it.
void MakeParticles(ZKObjectBase* self, ZKObjectBase* other) {
    if (g_system >= 0) return;
    qn::Value r;
    auto number = [&r] { return ZKGetReal(&static_cast<RValue&>(r), 0); };
    qn::Call(builtin_part_system_create, self, other, r);
    g_system = number();
    qn::Call(builtin_part_type_create, self, other, r);
    const double pt = number();
    qn::Call(builtin_part_type_shape, self, other, r, pt, 1.0);
    qn::Call(builtin_part_type_size, self, other, r, pt, 0.1, 0.2, 0.0, 0.0);
    qn::Call(builtin_part_type_speed, self, other, r, pt, 1.0, 3.0, 0.0, 0.0);
    qn::Call(builtin_part_type_direction, self, other, r, pt, 0.0, 360.0, 0.0, 0.0);
    qn::Call(builtin_part_type_life, self, other, r, pt, 50.0, 150.0);
    qn::Call(builtin_part_type_colour2, self, other, r, pt, double(0x3080FF), double(0xFF8030));
    qn::Call(builtin_part_type_alpha2, self, other, r, pt, 1.0, 0.0);
    qn::Call(builtin_part_emitter_create, self, other, r, g_system);
    const double em = number();
    qn::Call(builtin_part_emitter_region, self, other, r, g_system, em, 0.0, double(WIDTH), 0.0, double(HEIGHT), 0.0,
             0.0);
    qn::Call(builtin_part_emitter_burst, self, other, r, g_system, em, pt, 100000.0);
    qn::Call(builtin_part_emitter_stream, self, other, r, g_system, em, pt, 1000.0);
}
int32_t LiveParticles() {
    qn::Value r;
    qn::Call(builtin_part_particles_count, nullptr, nullptr, r, g_system);
    return int32_t(ZKGetReal(&static_cast<RValue&>(r), 0));
}

// The lines of the text mode; bench/love/main.lua makes the same ones.
const std::vector<std::string>& TextLines() {
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> out;
        for (int i = 0; i < 100; ++i) {
            std::string line;
            for (int k = 0; k < 100; ++k) line.push_back(char(33 + (i * 7 + k) % 94));
            out.push_back(line);
        }
        return out;
    }();
    return lines;
}

// if (font < 0) font = font_add("DejaVuSans.ttf", 12, 0, 0, 32, 127); draw_set_font(font);
// for (i = 0; i < 100; i++) draw_text(0, i * 7, line[i]);
void DrawTextLines(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value result;
    if (g_font < 0) {
        qn::Call(builtin_font_add, self, other, result, qn::Value::String("DejaVuSans.ttf"), 12.0, 0.0, 0.0, 32.0, 127.0);
        g_font = ZKGetReal(&static_cast<RValue&>(result), 0);
    }
    qn::Call(builtin_draw_set_font, self, other, result, g_font);
    if (g_linear) qn::Call(builtin_gpu_set_texfilter, self, other, result, qn::Value::Bool(true));
    const auto& lines = TextLines();
    for (size_t i = 0; i < lines.size(); ++i)
        qn::Call(builtin_draw_text, self, other, result, 0.0, double(i * 7), qn::Value::String(lines[i].c_str()));
}

// draw_text(400, 200 + i * 40, menu[i]) for the menu's three lines, in the built-in font.
void DrawMenu(ZKObjectBase* self, ZKObjectBase* other) {
    static const char* const lines[] = {"Play", "Options", "Quit"};
    qn::Value result;
    for (int i = 0; i < 3; ++i)
        qn::Call(builtin_draw_text, self, other, result, 400.0, 200.0 + i * 40.0, qn::Value::String(lines[i]));
}

// repeat (n) draw_sprite(spr_bench, 0, x[i], y[i]); moving, each place moves on by the frame's
// number, wrapping round: x = (x[i] + f) mod (1280 - 32), y = (y[i] + f) mod (720 - 32).
QN_EVENT_FUNCTION(obj_bench_sprites_Draw_0) {
    qn::Frame frame(__func__, self);
    if (g_menu) return DrawMenu(self, other);
    if (g_text) return DrawTextLines(self, other);
    if (g_particles) return MakeParticles(self, other);
    qn::Value result;
    const int32_t shift = g_moving ? g_drawn++ : 0;
    for (int32_t i = 0; i < g_sprites; ++i) {
        const auto& [x, y] = g_places[size_t(i) % g_places.size()];
        qn::Call(builtin_draw_sprite, self, other, result, 0.0, 0.0, double((int32_t(x) + shift) % (WIDTH - SPRITE)),
                 double((int32_t(y) + shift) % (HEIGHT - SPRITE)));
    }
}

// The places LÖVE's loop uses too (the same generator in bench/love/main.lua).
std::vector<std::pair<double, double>> Places(int count) {
    std::vector<std::pair<double, double>> out(static_cast<size_t>(count));
    uint32_t seed = 777;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return double((seed >> 8) % range);
    };
    for (auto& p : out) p = {next(WIDTH - SPRITE), next(HEIGHT - SPRITE)};
    return out;
}

struct Report {
    double frameMs, cpuMs;
    int32_t sprites;
    double gameCpuMs;  // the game thread's CPU time per frame
};
int g_pipe = -1;

// One measurement over MEASURED_FRAMES frames after WARM_FRAMES, at g_sprites sprites.
struct Window {
    int frames = 0;
    double wall = 0, cpu = 0, gameCpu = 0;
};
Window g_window;
bool g_search = false;
int32_t g_low = 0, g_high = 0;  // the largest count known within the frame, the smallest known over

void Send(const Report& report) {
    [[maybe_unused]] const ssize_t n = write(g_pipe, &report, sizeof report);
    _exit(0);
}

// The next count: doubling until a frame is too slow, then halving the gap to within 2 percent.
// A window over the frame is measured once more at the same count before the count counts as too
// many (bench/love/main.lua does the same): one window that a passing load slowed would otherwise
// end the whole search below it.
bool g_overOnce = false;
double g_lowGameCpuMs = 0;  // the game thread's CPU time per frame at g_low
void NextCount(double frameMs, double gameCpuMs) {
    if (frameMs <= FRAME_AT_60_MS) {
        g_low = g_sprites;
        g_lowGameCpuMs = gameCpuMs;
    } else if (!g_overOnce && !BenchBrief()) {
        g_overOnce = true;
        return;
    } else {
        g_high = g_sprites;
    }
    g_overOnce = false;
    if (g_high == 0 && !BenchBrief()) {
        g_sprites *= 2;
    } else if (BenchBrief() || g_high - g_low <= std::max(16, g_low / 50)) {
        Send({frameMs, 0, g_low, g_low == g_sprites ? gameCpuMs : g_lowGameCpuMs});
    } else {
        g_sprites = (g_low + g_high) / 2;
    }
}

void OnPresent() {
    Window& w = g_window;
    // Set once the loop runs: start-up resets the loop's timing before its first frame.
    if (w.frames == 0) Run_LoopTiming().timingWait = false;
    ++w.frames;
    if (w.frames == WARM_FRAMES) {
        w.wall = WallMs(), w.cpu = CpuMs(), w.gameCpu = GameCpuMs();
        return;
    }
    if (w.frames < WARM_FRAMES + MEASURED_FRAMES) return;
    if (gpu::Device* device = Display_Gpu()) device->Finish();
    const double frameMs = (WallMs() - w.wall) / MEASURED_FRAMES, cpuMs = (CpuMs() - w.cpu) / MEASURED_FRAMES;
    const double gameCpuMs = (GameCpuMs() - w.gameCpu) / MEASURED_FRAMES;
    if (!g_search) Send({frameMs, cpuMs, g_particles ? LiveParticles() : 0, gameCpuMs});
    NextCount(frameMs, gameCpuMs);
    w = Window{};
    w.frames = WARM_FRAMES - 5;  // a few frames at the new count before measuring it
}

// Start-up ends once the first frame is on the screen.
void OnFirstPresent() {
    if (gpu::Device* device = Display_Gpu()) device->Finish();
    _exit(0);
}

// A 32 x 32 sprite with a few transparent pixels, its page and its item.
void AddSprite(DataFileDesc* d) {
    std::vector<uint32_t> pixels(size_t(SPRITE * SPRITE));
    for (int i = 0; i < SPRITE * SPRITE; ++i) pixels[size_t(i)] = ((i / SPRITE + i % SPRITE) % 7 == 0) ? 0u : 0xFF3080F0u;
    DataFileTexturePage page;
    page.width = page.height = SPRITE;
    page.data = DataFile_EncodeRaw(pixels.data(), SPRITE, SPRITE);
    d->textures.pages = {page};
    d->textures.items = {DataFilePageItem{0, 0, SPRITE, SPRITE, 0, 0, SPRITE, SPRITE, SPRITE, SPRITE, 0}};
    DataFileTextureGroup group;
    group.name = "default";
    group.pages = {0};
    group.sprites = {0};
    d->textures.groups = {group};
    DataFileSprite sprite;
    sprite.name = "spr_bench";
    sprite.width = sprite.height = SPRITE;
    sprite.bboxRight = sprite.bboxBottom = SPRITE - 1;
    sprite.collisionKind = 0;
    sprite.frames = {0};
    sprite.masks = {std::vector<uint8_t>(size_t(SPRITE * SPRITE / 8), 0xFF)};
    d->sprites = {sprite};
}

struct GameShape {
    const char* file;
    int32_t width, height, speed;
};
constexpr GameShape FRAME_GAME{"data.win", WIDTH, HEIGHT, 1000};
constexpr GameShape IDLE_MENU_GAME{"idle.win", 960, 540, 60};  // the delivery game's window

std::string WriteGame(const std::string& folder, const GameShape& shape = FRAME_GAME) {
    DataFileDesc d;
    d.gameName = "bench_window_frame";
    d.windowWidth = shape.width, d.windowHeight = shape.height;
    d.gameSpeed = shape.speed;
    d.functions = {"draw_sprite", "draw_text", "draw_set_font", "font_add", "gpu_set_texfilter",
                   "part_system_create", "part_type_create", "part_type_shape", "part_type_size", "part_type_speed",
                   "part_type_direction", "part_type_life", "part_type_colour2", "part_type_alpha2",
                   "part_emitter_create", "part_emitter_region", "part_emitter_stream", "part_emitter_burst",
                   "part_particles_count"};
    AddSprite(&d);
    DataFileObject object{"obj_bench_sprites"};
    object.events = {{8, 0, "qnl_Object_obj_bench_sprites_Draw_0"}};
    d.objects = {object};
    DataFileRoom room;
    room.name = "rm_bench";
    room.width = shape.width, room.height = shape.height, room.speed = shape.speed;
    room.colour = 0x302010;
    DataFileInstance instance;
    instance.object = "obj_bench_sprites";
    room.instances = {instance};
    d.rooms = {room};
    const std::string path = folder + "/" + shape.file;
    std::string error;
    return DataFile_WriteFile(d, path, &error) ? path : "";
}

constexpr const char* CHILD_FLAG = "--frame-child";

// The measured frames draw every frame, as LÖVE's loop does: the runner's own device presents a
// frame alike to the ones before without drawing it, which would leave nothing to measure here.
std::unique_ptr<gpu::Device> DrawEveryFrame(int32_t width, int32_t height, std::string* error) {
    window::Window* w = Window_Get();
    if (void* sdlWindow = w != nullptr ? w->NativeHandle() : nullptr)
        return gpu::CreateGLDeviceOnWindow(gpu::ContextKind::Window, width, height, "bench", sdlWindow, error);
    return gpu::CreateThreadedGLDevice(gpu::ContextKind::Offscreen, width, height, "bench", error);
}

// argv: flag, game file, mode ("empty", "search", "sprites", "moving_search", "moving_sprites",
// "text", "text_linear", "particles", "idle", "first"), report pipe.
int RunChild(char** argv) {
    std::string mode = argv[3];
    g_moving = mode.rfind("moving_", 0) == 0;
    if (g_moving) mode = mode.substr(7);
    g_linear = mode == "text_linear";
    if (g_linear) mode = "text";
    argv[3] = mode.data();
    g_search = std::string(argv[3]) == "search";
    g_text = std::string(argv[3]) == "text";
    g_particles = std::string(argv[3]) == "particles";
    g_menu = std::string(argv[3]) == "idle";
    g_pipe = std::atoi(argv[4]);
    g_places = Places(100000);
    g_sprites = g_search ? 1000 : std::string(argv[3]) == "sprites" ? FIXED_SPRITES : 0;
    // QN_BENCH_SPRITES=N: the fixed-count modes at N (a profile of the frame at another count).
    if (const char* count = std::getenv("QN_BENCH_SPRITES"); count != nullptr && !g_search && g_sprites > 0)
        g_sprites = std::max(1, std::atoi(count));
    if (std::string(argv[3]) == "first") {
        Runner_SetPresentObserver(OnFirstPresent);
    } else if (!g_menu) {
        Runner_SetDeviceFactory(DrawEveryFrame);
        Runner_SetPresentObserver(OnPresent);
    }
    Runner_Main(std::string("quennet -game ") + argv[2], "/nonexistent");
    return 1;  // the game ended before the measurement did
}

// ---- the parent ----

struct Folder {
    std::string path;
    Folder() {
        char name[] = "/tmp/qn-bench-window-XXXXXX";
        if (mkdtemp(name) != nullptr) path = name;
    }
    ~Folder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

bool RunChildProcess(const std::string& game, const char* mode, Report* report) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const std::string pipeText = std::to_string(fds[1]);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        const char* args[] = {"bench_window_frame", CHILD_FLAG, game.c_str(), mode, pipeText.c_str(), nullptr};
        execv("/proc/self/exe", const_cast<char* const*>(args));
        _exit(127);
    }
    close(fds[1]);
    const bool got = read(fds[0], report, sizeof *report) == sizeof *report;
    close(fds[0]);
    waitpid(child, nullptr, 0);
    return got;
}

// Runs the child in a measured mode once an iteration: frame_ms and cpu_ms per frame, and the
// report's count under countName when one is given.
void MeasureFrames(benchmark::State& state, const char* mode, const char* countName = nullptr) {
    const Folder folder;
    const std::string game = WriteGame(folder.path);
    if (game.empty()) return state.SkipWithError("could not write the game");
    double frameMs = 0, cpuMs = 0, count = 0, gameCpuMs = 0;
    for (auto _ : state) {
        Report report{};
        if (!RunChildProcess(game, mode, &report)) return state.SkipWithError("the game presented too few frames");
        state.SetIterationTime(report.frameMs / 1e3);
        frameMs += report.frameMs, cpuMs += report.cpuMs, count += report.sprites, gameCpuMs += report.gameCpuMs;
    }
    state.counters["frame_ms"] = frameMs / double(state.iterations());
    state.counters["cpu_ms"] = cpuMs / double(state.iterations());
    if (countName != nullptr) state.counters[countName] = count / double(state.iterations());
    state.counters["game_cpu_ms"] = gameCpuMs / double(state.iterations());
}

void BM_EmptyFrame1280x720(benchmark::State& state) { MeasureFrames(state, "empty"); }
BENCHMARK(BM_EmptyFrame1280x720)->Iterations(BenchIterations(3))->UseManualTime()->Unit(benchmark::kMillisecond);

void SearchSprites(benchmark::State& state, const char* mode) {
    const Folder folder;
    const std::string game = WriteGame(folder.path);
    if (game.empty()) return state.SkipWithError("could not write the game");
    int32_t sprites = 0;
    double gameCpuMs = 0;
    for (auto _ : state) {
        Report report{};
        if (!RunChildProcess(game, mode, &report)) return state.SkipWithError("the search did not finish");
        sprites = report.sprites;
        gameCpuMs = report.gameCpuMs;
    }
    state.counters["sprites_at_60fps"] = sprites;
    state.counters["game_cpu_ms"] = gameCpuMs;
    state.counters["game_cpu_us_per_sprite"] = sprites > 0 ? gameCpuMs * 1e3 / sprites : 0;
}

void BM_SpritesAt60fps(benchmark::State& state) { SearchSprites(state, "search"); }
BENCHMARK(BM_SpritesAt60fps)->Iterations(1)->Unit(benchmark::kSecond);

void BM_MovingSpritesAt60fps(benchmark::State& state) { SearchSprites(state, "moving_search"); }
BENCHMARK(BM_MovingSpritesAt60fps)->Iterations(1)->Unit(benchmark::kSecond);

void BM_Sprites4000Frame(benchmark::State& state) { MeasureFrames(state, "sprites"); }
BENCHMARK(BM_Sprites4000Frame)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_MovingSprites4000Frame(benchmark::State& state) { MeasureFrames(state, "moving_sprites"); }
BENCHMARK(BM_MovingSprites4000Frame)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Text10000Glyphs(benchmark::State& state) { MeasureFrames(state, "text"); }
BENCHMARK(BM_Text10000Glyphs)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Text10000GlyphsLinear(benchmark::State& state) { MeasureFrames(state, "text_linear"); }
BENCHMARK(BM_Text10000GlyphsLinear)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Particles100k(benchmark::State& state) { MeasureFrames(state, "particles", "particles"); }
BENCHMARK(BM_Particles100k)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

// DIR/empty.win and DIR/idle.win for the whole-process comparisons.
int WriteGames(const std::string& folder) {
    const bool written = !WriteGame(folder).empty() && !WriteGame(folder, IDLE_MENU_GAME).empty();
    std::error_code ignored;
    std::filesystem::rename(folder + "/" + FRAME_GAME.file, folder + "/empty.win", ignored);
    return written && !ignored ? 0 : 1;
}

int main(int argc, char** argv) {
    // A home of the process's own, as every benchmark program has (the GL driver keeps its shader
    // cache there); the children started below inherit it.
    TestHome home;
    if (!home.Ready()) {
        std::fprintf(stderr, "%s\n", home.Error().c_str());
        return 1;
    }
    if (argc == 5 && std::string(argv[1]) == CHILD_FLAG) return RunChild(argv);
    if (argc == 3 && std::string(argv[1]) == "--write-games") return WriteGames(argv[2]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
