// The delivery game's start-up as a player gets it: the runner with the game's compiled code
// starting the data file the build writes (game.win) in a child process, from the process's start
// to its first presented frame (an SDL window where a display exists, as under Xvfb; off-screen GL
// without one), then out.
//
//   BM_DeliveryStartToFirstFrame: wall ms per start and the child's peak RSS (peak_rss_mb),
//     beside the data file's size (data_file_mb). Goal: no slower than LÖVE's empty game to its
//     first frame, and a peak RSS no larger than LÖVE's plus the data file's size
//     (bench/love_start_idle.sh runs `--frame-child GAME` beside `love bench/love first`).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/gpu/Gpu_Device.h"
#include "runner/graphics/Display_Device.h"
#include "runner/startup/Runner_Display.h"
#include "runner/startup/Runner_Startup.h"
#include "tests/support/Bench_Brief.h"
#include "tests/support/Test_Home.h"

namespace {

constexpr const char* CHILD_FLAG = "--frame-child";

double WallMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The child: start-up ends once the first frame is on the screen.
void OnFirstPresent() {
    if (gpu::Device* device = Display_Gpu()) device->Finish();
    _exit(0);
}

int RunChild(const char* game) {
    Runner_SetPresentObserver(OnFirstPresent);
    Runner_Main(std::string("quennet -game ") + game, "/nonexistent");
    return 1;  // the game ended before its first frame
}

// One start: wall ms and peak RSS in kB; false when the child did not present a frame.
bool StartOnce(double* wallMs, long* peakKb) {
    const double start = WallMs();
    const pid_t child = fork();
    if (child == 0) {
        const char* args[] = {"bench_delivery_start", CHILD_FLAG, QN_GAME_DATA, nullptr};
        execv("/proc/self/exe", const_cast<char* const*>(args));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) return false;
    *wallMs = WallMs() - start;
    *peakKb = usage.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_DeliveryStartToFirstFrame(benchmark::State& state) {
    std::vector<double> rss;
    for (auto _ : state) {
        double wall = 0;
        long peak = 0;
        if (!StartOnce(&wall, &peak)) return state.SkipWithError("the game presented no frame");
        state.SetIterationTime(wall / 1e3);
        rss.push_back(double(peak) / 1024.0);
    }
    std::sort(rss.begin(), rss.end());
    state.counters["peak_rss_mb"] = rss[rss.size() / 2];
    std::error_code ignored;
    state.counters["data_file_mb"] = double(std::filesystem::file_size(QN_GAME_DATA, ignored)) / 1048576.0;
}
BENCHMARK(BM_DeliveryStartToFirstFrame)->Iterations(BenchIterations(5))->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // A home of the process's own, as every benchmark program has; the children inherit it.
    TestHome home;
    if (!home.Ready()) {
        std::fprintf(stderr, "%s\n", home.Error().c_str());
        return 1;
    }
    if (argc == 3 && std::string(argv[1]) == CHILD_FLAG) return RunChild(argv[2]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
