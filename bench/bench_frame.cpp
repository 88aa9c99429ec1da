// The main loop's costs: one frame of an empty game (a 640 x 480 room and nothing in it, started
// by the whole start-up in a process of its own, drawn and presented by the real display device on
// the off-screen GL target) beside the loop alone over neutral hooks and presenting alone; start-up
// of the demo game to its first presented frame with its peak memory; 120 paced frames at speed 60
// on a target without vertical sync; and the processor time an idle game at speed 60 costs while
// its frames are paced.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ctime>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/gpu/Gpu_Device.h"
#include "platform/gpu/Gpu_Threaded.h"
#include "platform/window/Window.h"
#include "runner/graphics/Display_Device.h"
#include "runner/input/IO_Main.h"
#include "runner/input/Window_Main.h"
#include "runner/input/Window_Messages.h"
#include "runner/startup/Run_Loop.h"
#include "runner/startup/Runner_Display.h"
#include "runner/startup/Runner_Startup.h"
#include "tests/support/Bench_Brief.h"
#include "tests/support/Test_Home.h"
#include "tools/datafile/DataFile_Writer.h"

namespace {

std::unique_ptr<gpu::Device> g_device;

void ClearAndPresent(int32_t interval) {
    const float black[4] = {0, 0, 0, 1};
    g_device->Clear(1, black, 1.0f, 0);
    g_device->Present(interval);
}

bool MakeDevice(int32_t width, int32_t height) {
    std::string error;
    g_device = gpu::CreateThreadedGLDevice(gpu::ContextKind::Offscreen, width, height, "bench", &error);
    return g_device != nullptr;
}

int64_t MonotonicMicroseconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int64_t CpuMicroseconds(clockid_t clock) {
    timespec ts;
    clock_gettime(clock, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// What the loop itself adds: the step and the draw as neutral hooks, a clear and a present.
void BM_LoopWithNeutralHooks(benchmark::State& state) {
    if (!MakeDevice(640, 480)) return state.SkipWithError("no off-screen GL device");
    IO_ResetAll();
    Window_CreateWith(window::CreateOffscreenWindow(window::WindowDesc{}), 0, "bench");
    Run_ResetFrameHooks();
    Run_FrameHooks().present = ClearAndPresent;
    Run_ResetLoopTiming();
    Run_LoopTiming().timingWait = false;  // the frame's own cost, beside the wait
    Run_ClearQuit();
    for (auto _ : state) {
        benchmark::DoNotOptimize(MainLoop_Iterate());
        Window_Pump();
    }
    g_device->Finish();
    benchmark::DoNotOptimize(Run_LoopTiming().iterations);
    Run_LoopTiming().timingWait = true;
    Run_ResetFrameHooks();
    Window_Destroy();
    g_device.reset();
}
BENCHMARK(BM_LoopWithNeutralHooks)->Unit(benchmark::kMicrosecond);

// The floor: clearing and presenting the same target with nothing else.
void BM_PresentOnly(benchmark::State& state) {
    if (!MakeDevice(640, 480)) return state.SkipWithError("no off-screen GL device");
    for (auto _ : state) ClearAndPresent(0);
    g_device->Finish();
    g_device.reset();
}
BENCHMARK(BM_PresentOnly)->Unit(benchmark::kMicrosecond);

std::string WriteGame(const char* manifest) {
    char folder[] = "/tmp/qn-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) return "";
    DataFileDesc desc;
    std::string error;
    const std::string path = std::string(folder) + "/data.win";
    if (DataFile_ParseManifest(manifest, &desc, &error) && DataFile_WriteFile(desc, path, &error)) return path;
    std::filesystem::remove_all(folder);
    return "";
}

constexpr const char* DEMO_MANIFEST =
    "game quennet_demo\ndisplay Quennet demo\nwindow 640 480\nspeed 60\n"
    "object obj_car depth=0\nroom rm_town 640 480 60\ninstance rm_town obj_car 320 240\n";
constexpr const char* IDLE_MANIFEST = "game quennet_idle\nwindow 64 48\nspeed 60\nroom rm_empty 64 48 60\n";

// A written game's folder goes when the case ends, whichever way it ends.
struct GameFolder {
    std::string file;
    explicit GameFolder(const char* manifest) : file(WriteGame(manifest)) {}
    ~GameFolder() {
        std::error_code ignored;
        if (!file.empty()) std::filesystem::remove_all(std::filesystem::path(file).parent_path(), ignored);
    }
};

struct FirstFrame {
    int64_t microseconds;
    int64_t cpuMicroseconds;
    long peakKilobytes;
};
int g_reportPipe = -1;
int64_t g_startedAt = 0;

// In the child: the first present reports the time since the start and the peak memory, and ends
// the process.
void ReportFirstPresent() {
    // On the render-thread device a present returns once the frame is queued: the frame counts
    // as shown only when the thread has carried it out.
    if (gpu::Device* device = Display_Gpu()) device->Finish();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const int64_t cpu = int64_t(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000 + usage.ru_utime.tv_usec +
                        usage.ru_stime.tv_usec;
    const FirstFrame report{MonotonicMicroseconds() - g_startedAt, cpu, usage.ru_maxrss};
    [[maybe_unused]] const ssize_t n = write(g_reportPipe, &report, sizeof report);
    _exit(0);
}

constexpr const char* START_CHILD_FLAG = "--start-child";

// The child's whole life: start the demo game and report its first present. argv: flag, device
// ("gl" or "recording"), game file, start time, report pipe.
int RunStartChild(char** argv) {
    const std::string device = argv[2];
    const std::string game = argv[3];
    g_startedAt = std::strtoll(argv[4], nullptr, 10);
    g_reportPipe = std::atoi(argv[5]);
    if (device == "recording")
        Runner_SetDeviceFactory([](int32_t w, int32_t h, std::string*) { return gpu::CreateRecordingDevice(w, h); });
    Runner_SetPresentObserver(ReportFirstPresent);
    Runner_Main("quennet -game " + game, "/nonexistent");
    return 1;  // the game ended without presenting
}

// Runs this program again as a child with args after its name; the write end of a pipe goes last,
// and the child's one report comes back through it. False when none arrived.
template <typename Report>
bool RunChildForReport(std::vector<std::string> args, Report* report) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    args.push_back(std::to_string(fds[1]));
    std::vector<char*> argv{const_cast<char*>("bench_frame")};
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    close(fds[1]);
    const bool got = read(fds[0], report, sizeof *report) == sizeof *report;
    close(fds[0]);
    waitpid(child, nullptr, 0);
    return got;
}

// Each start is a fresh process: this program started again by exec, so nothing is warm and nothing
// made here (a GL device of an earlier case above all: its driver threads do not survive a fork)
// reaches the child. Argument 1 makes the off-screen GL device at start-up as a run without a
// desktop does; 0 puts the recording back end in its place, to show the runner's own share.
void BM_StartupToFirstFrame(benchmark::State& state) {
    const GameFolder demo(DEMO_MANIFEST);
    const std::string& game = demo.file;
    if (game.empty()) return state.SkipWithError("could not write the demo data file");
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    const std::string device = state.range(0) == 1 ? "gl" : "recording";
    double totalUs = 0, cpuUs = 0, peakKb = 0;
    for (auto _ : state) {
        const int64_t started = MonotonicMicroseconds();
        FirstFrame report{};
        if (!RunChildForReport({START_CHILD_FLAG, device, game, std::to_string(started)}, &report))
            return state.SkipWithError("the child presented no frame");
        state.SetIterationTime(double(report.microseconds) / 1e6);
        totalUs += double(report.microseconds);
        cpuUs += double(report.cpuMicroseconds);
        peakKb = std::max(peakKb, double(report.peakKilobytes));
    }
    state.counters["first_frame_ms"] = totalUs / 1000.0 / double(state.iterations());
    state.counters["child_cpu_ms"] = cpuUs / 1000.0 / double(state.iterations());
    state.counters["peak_rss_mb"] = peakKb / 1024.0;
    unsetenv("SDL_VIDEODRIVER");
}
BENCHMARK(BM_StartupToFirstFrame)->Arg(1)->Arg(0)->UseManualTime()->Iterations(BenchIterations(5))->Unit(benchmark::kMillisecond);

// 120 frames at speed 60 on a target whose present cannot wait for the vertical blank: the timed
// wait paces them, two seconds in all. cpu_percent is the process's processor time over the wall
// time, in percent of one core.
void BM_Paced120FramesAtSpeed60(benchmark::State& state) {
    IO_ResetAll();
    Run_ResetFrameHooks();
    Run_FrameHooks().roomSpeed = [] { return 60; };
    int32_t fps = 0;
    int64_t delta = 0, cpuUs = 0, wallUs = 0;
    for (auto _ : state) {
        Run_ResetLoopTiming();
        Run_ClearQuit();
        const int64_t cpu0 = CpuMicroseconds(CLOCK_PROCESS_CPUTIME_ID), wall0 = MonotonicMicroseconds();
        for (int i = 0; i < 120; ++i) benchmark::DoNotOptimize(MainLoop_Iterate());
        cpuUs += CpuMicroseconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
        wallUs += MonotonicMicroseconds() - wall0;
        fps = Run_LoopTiming().fps;
        delta = Run_LoopTiming().deltaTime;
    }
    state.counters["fps"] = fps;
    state.counters["delta_time_us"] = double(delta);
    state.counters["cpu_percent"] = 100.0 * double(cpuUs) / double(wallUs);
    Run_ResetFrameHooks();
}
BENCHMARK(BM_Paced120FramesAtSpeed60)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// The empty game's frame: one empty 640 x 480 room, its loop's wait off from the first frame on,
// started by the whole start-up in a process of its own on the off-screen GL device.
// Its presents mark the frames: after EMPTY_WARM_FRAMES (the driver's first-use work), the child
// times EMPTY_MEASURED_FRAMES more, each carried out by the device before the next is counted.
constexpr const char* EMPTY_MANIFEST = "game quennet_empty\nwindow 640 480\nspeed 1000\nroom rm_empty 640 480 1000\n";
constexpr const char* EMPTY_CHILD_FLAG = "--empty-child";
constexpr int32_t EMPTY_WARM_FRAMES = 60;
constexpr int32_t EMPTY_MEASURED_FRAMES = 600;

struct EmptyReport {
    int64_t wallUs;
    int64_t processCpuUs;
    int32_t frames;
};
int32_t g_emptyPresents = 0;
int64_t g_emptyWallStart = 0, g_emptyCpuStart = 0;

void CountEmptyPresent() {
    // The frame's own cost, without the loop's wait.
    if (++g_emptyPresents == 1) Run_LoopTiming().timingWait = false;
    if (g_emptyPresents < EMPTY_WARM_FRAMES) return;
    if (gpu::Device* device = Display_Gpu()) device->Finish();
    if (g_emptyPresents == EMPTY_WARM_FRAMES) {
        g_emptyWallStart = MonotonicMicroseconds();
        g_emptyCpuStart = CpuMicroseconds(CLOCK_PROCESS_CPUTIME_ID);
        return;
    }
    if (g_emptyPresents < EMPTY_WARM_FRAMES + EMPTY_MEASURED_FRAMES) return;
    const EmptyReport report{MonotonicMicroseconds() - g_emptyWallStart,
                             CpuMicroseconds(CLOCK_PROCESS_CPUTIME_ID) - g_emptyCpuStart, EMPTY_MEASURED_FRAMES};
    [[maybe_unused]] const ssize_t n = write(g_reportPipe, &report, sizeof report);
    _exit(0);
}

// argv: flag, game file, report pipe.
int RunEmptyChild(char** argv) {
    g_reportPipe = std::atoi(argv[3]);
    Runner_SetPresentObserver(CountEmptyPresent);
    Runner_Main(std::string("quennet -game ") + argv[2], "/nonexistent");
    return 1;  // the game ended before its frames were counted
}

void BM_EmptyFrame(benchmark::State& state) {
    const GameFolder empty(EMPTY_MANIFEST);
    if (empty.file.empty()) return state.SkipWithError("could not write the empty game's data file");
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    double wallUs = 0, cpuUs = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        EmptyReport report{};
        if (!RunChildForReport({EMPTY_CHILD_FLAG, empty.file}, &report) || report.frames != EMPTY_MEASURED_FRAMES)
            return state.SkipWithError("the empty game did not present its frames");
        // The iteration's time is one frame's.
        state.SetIterationTime(double(report.wallUs) / 1e6 / double(report.frames));
        wallUs += double(report.wallUs);
        cpuUs += double(report.processCpuUs);
        frames += report.frames;
    }
    state.counters["frame_us"] = wallUs / double(frames);
    state.counters["process_cpu_us"] = cpuUs / double(frames);
    unsetenv("SDL_VIDEODRIVER");
}
BENCHMARK(BM_EmptyFrame)->UseManualTime()->Iterations(BenchIterations(5))->Unit(benchmark::kMicrosecond);

// The idle game: one empty room at speed 60, started by the whole start-up in a process of its own
// (the recording back end in place of the GPU, whose driver threads would count otherwise; the
// window is small because that back end clears its pixels on the processor, which a GPU does not). Its
// presents mark the frames: from the first to the last of IDLE_FRAMES more, the child measures its
// processor time, the whole process's and the game thread's, against the wall time.
constexpr const char* IDLE_CHILD_FLAG = "--idle-child";
constexpr int32_t IDLE_FRAMES = 120;

struct IdleReport {
    int64_t wallUs;
    int64_t processCpuUs;
    int64_t threadCpuUs;
};
IdleReport g_idleStart{};
int32_t g_idlePresents = 0;

IdleReport IdleNow() {
    return {MonotonicMicroseconds(), CpuMicroseconds(CLOCK_PROCESS_CPUTIME_ID),
            CpuMicroseconds(CLOCK_THREAD_CPUTIME_ID)};
}

void CountIdlePresent() {
    if (++g_idlePresents == 1) {
        g_idleStart = IdleNow();
        return;
    }
    if (g_idlePresents <= IDLE_FRAMES) return;
    const IdleReport end = IdleNow();
    const IdleReport spent{end.wallUs - g_idleStart.wallUs, end.processCpuUs - g_idleStart.processCpuUs,
                           end.threadCpuUs - g_idleStart.threadCpuUs};
    [[maybe_unused]] const ssize_t n = write(g_reportPipe, &spent, sizeof spent);
    _exit(0);
}

// argv: flag, game file, report pipe.
int RunIdleChild(char** argv) {
    g_reportPipe = std::atoi(argv[3]);
    Runner_SetDeviceFactory([](int32_t w, int32_t h, std::string*) { return gpu::CreateRecordingDevice(w, h); });
    Runner_SetPresentObserver(CountIdlePresent);
    Runner_Main(std::string("quennet -game ") + argv[2], "/nonexistent");
    return 1;  // the game ended before its frames were counted
}

void BM_IdlePacedGameCpu(benchmark::State& state) {
    const GameFolder idle(IDLE_MANIFEST);
    if (idle.file.empty()) return state.SkipWithError("could not write the idle data file");
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    double wallUs = 0, processUs = 0, threadUs = 0;
    for (auto _ : state) {
        IdleReport report{};
        if (!RunChildForReport({IDLE_CHILD_FLAG, idle.file}, &report) || report.wallUs <= 0)
            return state.SkipWithError("the idle game did not run its frames");
        state.SetIterationTime(double(report.wallUs) / 1e6);
        wallUs += double(report.wallUs);
        processUs += double(report.processCpuUs);
        threadUs += double(report.threadCpuUs);
    }
    state.counters["process_cpu_percent"] = 100.0 * processUs / wallUs;
    state.counters["game_thread_cpu_percent"] = 100.0 * threadUs / wallUs;
    state.counters["fps"] = double(IDLE_FRAMES) * double(state.iterations()) / (wallUs / 1e6);
    unsetenv("SDL_VIDEODRIVER");
}
BENCHMARK(BM_IdlePacedGameCpu)->UseManualTime()->Iterations(BenchIterations(3))->Unit(benchmark::kSecond);

}  // namespace

// A start-up child runs the game instead of the benchmarks.
int main(int argc, char** argv) {
    // A home of the process's own, as every benchmark program has (the GL driver keeps its shader
    // cache there); the children started below inherit it.
    TestHome home;
    if (!home.Ready()) {
        std::fprintf(stderr, "%s\n", home.Error().c_str());
        return 1;
    }
    if (argc == 6 && std::string(argv[1]) == START_CHILD_FLAG) return RunStartChild(argv);
    if (argc == 4 && std::string(argv[1]) == IDLE_CHILD_FLAG) return RunIdleChild(argv);
    if (argc == 4 && std::string(argv[1]) == EMPTY_CHILD_FLAG) return RunEmptyChild(argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
