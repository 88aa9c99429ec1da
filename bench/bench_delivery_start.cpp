// The delivery game's start-up as a player gets it: the runner with the game's compiled code
// starting the data file the build writes (game.win) in a child process, from the process's start
// to its first presented frame (an SDL window where a display exists, as under Xvfb; off-screen GL
// without one), then out.
//
//   BM_DeliveryStartToFirstFrame: wall ms per start and the child's peak RSS (peak_rss_mb),
//     beside the data file's size (data_file_mb). Goal: no slower than LÖVE's empty game to its
//     first frame, and a peak RSS no larger than LÖVE's plus the data file's size
//     (bench/love_start_idle.sh runs `--frame-child GAME` beside `love bench/love first`).
//     llvm_rss_mb is the part of the RSS at the first frame that is the software driver's
//     compiler (libLLVM's pages: its code that compiling the frame's shaders ran, and its
//     relocated data), driver_rss_mb the driver's own library (swrast_dri). Both depend on what
//     the first frame draws: LÖVE's empty frame only clears, which compiles no shader, while the
//     menu's sprites and outlined text have the driver compile six (LÖVE drawing the same menu
//     compiles twelve). The first few compiles bring in about 10 MB of the compiler's code, the
//     same for both; later ones add next to nothing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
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

// The resident kB of the mappings of files whose names hold each of the names, from smaps.
std::vector<long> ResidentOfFiles(const std::vector<const char*>& names) {
    std::vector<long> kb(names.size(), 0);
    FILE* smaps = std::fopen("/proc/self/smaps", "r");
    if (smaps == nullptr) return kb;
    char line[512];
    int current = -1;
    while (std::fgets(line, sizeof line, smaps) != nullptr) {
        long value = 0;
        if (std::sscanf(line, "Rss: %ld kB", &value) == 1) {
            if (current >= 0) kb[size_t(current)] += value;
        } else if (std::isxdigit(static_cast<unsigned char>(line[0])) && !std::isupper(static_cast<unsigned char>(line[0]))) {
            current = -1;  // a mapping's first line starts with its address, a field with its name
            for (size_t i = 0; i < names.size(); ++i)
                if (std::strstr(line, names[i]) != nullptr) current = int(i);
        }
    }
    std::fclose(smaps);
    return kb;
}

// The child: start-up ends once the first frame is on the screen. What of it is the driver's is
// sent on the report pipe.
int g_report = -1;
void OnFirstPresent() {
    if (gpu::Device* device = Display_Gpu()) device->Finish();
    if (g_report >= 0) {
        const std::vector<long> kb = ResidentOfFiles({"/libLLVM", "/swrast_dri"});
        [[maybe_unused]] const ssize_t n = write(g_report, kb.data(), kb.size() * sizeof(long));
    }
    _exit(0);
}

int RunChild(const char* game, int report) {
    g_report = report;
    Runner_SetPresentObserver(OnFirstPresent);
    Runner_Main(std::string("quennet -game ") + game, "/nonexistent");
    return 1;  // the game ended before its first frame
}

struct Start {
    double wallMs = 0;
    long peakKb = 0;
    long llvmKb = 0, driverKb = 0;  // at the first frame
};

// One start; false when the child did not present a frame.
bool StartOnce(Start* out) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const std::string report = std::to_string(fds[1]);
    const double start = WallMs();
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        const char* args[] = {"bench_delivery_start", CHILD_FLAG, QN_GAME_DATA, report.c_str(), nullptr};
        execv("/proc/self/exe", const_cast<char* const*>(args));
        _exit(127);
    }
    close(fds[1]);
    long kb[2] = {};
    const bool reported = child > 0 && read(fds[0], kb, sizeof kb) == sizeof kb;
    close(fds[0]);
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) return false;
    out->wallMs = WallMs() - start;
    out->peakKb = usage.ru_maxrss;
    out->llvmKb = kb[0], out->driverKb = kb[1];
    return reported && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double MedianMb(std::vector<double> kb) {
    std::sort(kb.begin(), kb.end());
    return kb[kb.size() / 2] / 1024.0;
}

void BM_DeliveryStartToFirstFrame(benchmark::State& state) {
    std::vector<double> rss, llvm, driver;
    for (auto _ : state) {
        Start start;
        if (!StartOnce(&start)) return state.SkipWithError("the game presented no frame");
        state.SetIterationTime(start.wallMs / 1e3);
        rss.push_back(double(start.peakKb));
        llvm.push_back(double(start.llvmKb));
        driver.push_back(double(start.driverKb));
    }
    state.counters["peak_rss_mb"] = MedianMb(rss);
    state.counters["llvm_rss_mb"] = MedianMb(llvm);
    state.counters["driver_rss_mb"] = MedianMb(driver);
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
    // bench/love_start_idle.sh starts the child with no report pipe.
    if ((argc == 3 || argc == 4) && std::string(argv[1]) == CHILD_FLAG)
        return RunChild(argv[2], argc == 4 ? std::atoi(argv[3]) : -1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
