// What the profiler costs a frame of the drive room (content/drive.manifest: a run on day 3, the
// player's car driven round in circles through the town among its enemies), run by the game's own
// compiled code in the rig: the same frames with no profiling beside the same frames profiled (every
// event, script call and runner phase a section of the call tree; compiled code's built-in calls
// are not sections, only the interpreter's are). Goal: profiled frames within 3 % of plain ones,
// read from BM_DriveRoomFrame_ProfilerCostInterleaved (the two sides by turns in one rig), whose
// figures a loaded machine moves least; the two apart show each side's own frame.
//
// The clock runs in real time once the drive begins, as in the shipped runner: the profiler reads
// the clock at every section, and a rig clock that stands still within a frame would cost it
// nothing. The recording device only counts what is drawn.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/Bench_Delivery.h"
#include "content/Game_Assets.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/support/Profiler.h"
#include "runner/runtime/support/Timing.h"
#include "tests/rig/Game_Rig.h"
#include "tests/support/Bench_Brief.h"

namespace {

constexpr int32_t VK_UP = 38, VK_LEFT = 37, VK_SPACE = 32;
constexpr int32_t WARM_FRAMES = 120;

std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The rig's clock carried on by the real one from the moment it is installed.
struct RealClockFromHere {
    static inline int64_t offset = 0;
    static int64_t Now() { return bench_delivery::RealMicroseconds() + offset; }
    static void Wait(int64_t us) { Timing_SystemBackend().waitMicroseconds(us); }
    RealClockFromHere() {
        offset = Timing_GetBackend().nowMicroseconds() - bench_delivery::RealMicroseconds();
        Timing_SetBackend(TimingBackend{Now, Wait, true});
    }
};

class DriveBenchRig : public rig::GameRig {
public:
    void TestBody() override {}
    bool Open() {
        SetUp();
        const std::string content = std::string(QN_SOURCE_DIR) + "/content";
        DataFileDesc game;
        std::string error;
        if (!DataFile_ParseManifest(Read(content + "/game.manifest") + Read(content + "/drive.manifest"), &game, &error,
                                    {content, QN_GAME_ART_DIR, QN_FONT_DIR}))
            return false;
        rig::RigOptions options;
        options.logged = {};
        options.keepDraws = false;
        if (!Start(game, options)) return false;
        Step(2);
        KeyDown(VK_SPACE);  // the day starts on the start press
        Step();
        KeyUp(VK_SPACE);
        KeyDown(VK_UP);
        KeyDown(VK_LEFT);
        Step(WARM_FRAMES);
        return FirstOf(asset::objCarPlayer) >= 0;
    }
    // Open, or the benchmark skipped with what the game printed.
    bool OpenFor(benchmark::State& state) {
        if (Open()) return true;
        std::fputs(Output().c_str(), stderr);
        Close();
        state.SkipWithError("the drive room did not start");
        return false;
    }
    void Frame() { Step(); }
    double CarX() { return rig::Real(Get(FirstOf(asset::objCarPlayer), "x")); }
    bool Alive() const { return Running(); }
    void Close() { TearDown(); }
    const std::string& Output() const { return output; }
};

void RunDrive(benchmark::State& state, bool profiled) {
    DriveBenchRig rig;
    if (!rig.OpenFor(state)) return;
    const bench_delivery::RealCollectorClock collectorClock;
    const RealClockFromHere clock;
    if (profiled) {
        Profiler_Init(nullptr, 0, ProfilerGameInfo{}, false);
        Profiler_SetEnabled(true);
    }
    const int32_t framesBefore = Profiler_FrameCount();
    for (auto _ : state) {
        rig.Frame();
        benchmark::DoNotOptimize(rig.CarX());
    }
    state.counters["profiled_frames"] = double(Profiler_FrameCount() - framesBefore);
    state.counters["tree_nodes"] = double(Profiler_Nodes().size());
    uint64_t sections = 0;
    for (const ProfilerNode& node : Profiler_Nodes()) sections += node.calls;
    state.counters["sections_per_frame"] = double(sections) / std::max(1.0, state.counters["profiled_frames"].value);
    const bool ran = rig.Alive();
    rig.Close();
    if (!ran) state.SkipWithError("the game ended: an error was reported");
}

// Both drive the same frames: the town's work changes as the car goes round, so a run of its own
// length for each would compare different frames. The fastest repetition is the one the machine's
// other load disturbed least.
constexpr int64_t DRIVE_FRAMES = 300;
double Fastest(const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); }

void BM_DriveRoomFrame_ProfilerOff(benchmark::State& state) { RunDrive(state, false); }
BENCHMARK(BM_DriveRoomFrame_ProfilerOff)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(DRIVE_FRAMES)
    ->ComputeStatistics("min", Fastest);

void BM_DriveRoomFrame_ProfilerOn(benchmark::State& state) { RunDrive(state, true); }
BENCHMARK(BM_DriveRoomFrame_ProfilerOn)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(DRIVE_FRAMES)
    ->ComputeStatistics("min", Fastest);

// The measure the goal is read from: one rig's frames in blocks, profiled and plain by turns (which
// goes first alternates round by round), so the town's changing work and the machine's other load
// fall on both sides alike. Each round gives the profiled block's wall time and the game thread's
// CPU time over the plain block's; the counters are the ratios of the sums and the median, 10th
// and 90th percentile of the rounds' ratios.
constexpr int32_t BLOCK_FRAMES = 10;
constexpr int32_t CALLS_PER_FRAME = 1000;

struct Spent {
    double wall = 0, cpu = 0;
};
Spent RunBlock(DriveBenchRig& rig, bool profiled) {
    Profiler_SetEnabled(profiled);
    const int64_t wall = bench_delivery::RealMicroseconds();
    const int64_t cpu = bench_delivery::Microseconds(CLOCK_THREAD_CPUTIME_ID);
    for (int32_t frame = 0; frame < BLOCK_FRAMES; ++frame) {
        rig.Frame();
        benchmark::DoNotOptimize(rig.CarX());
    }
    return Spent{double(bench_delivery::RealMicroseconds() - wall),
                 double(bench_delivery::Microseconds(CLOCK_THREAD_CPUTIME_ID) - cpu)};
}

double Quantile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[size_t(q * double(values.size() - 1) + 0.5)];
}

void BM_DriveRoomFrame_ProfilerCostInterleaved(benchmark::State& state) {
    DriveBenchRig rig;
    if (!rig.OpenFor(state)) return;
    const bench_delivery::RealCollectorClock collectorClock;
    const RealClockFromHere clock;
    Profiler_Init(nullptr, 0, ProfilerGameInfo{}, false);
    Spent plainSum, profiledSum;
    std::vector<double> wallRatios, cpuRatios;
    int64_t round = 0;
    for (auto _ : state) {
        const bool profiledFirst = (round++ & 1) != 0;
        const Spent first = RunBlock(rig, profiledFirst);
        const Spent second = RunBlock(rig, !profiledFirst);
        const Spent& profiled = profiledFirst ? first : second;
        const Spent& plain = profiledFirst ? second : first;
        plainSum.wall += plain.wall, plainSum.cpu += plain.cpu;
        profiledSum.wall += profiled.wall, profiledSum.cpu += profiled.cpu;
        if (plain.wall > 0 && plain.cpu > 0) {
            wallRatios.push_back(profiled.wall / plain.wall);
            cpuRatios.push_back(profiled.cpu / plain.cpu);
        }
    }
    Profiler_SetEnabled(false);
    const bool ran = rig.Alive();
    rig.Close();
    if (!ran) return state.SkipWithError("the game ended: an error was reported");
    state.counters["wall_on_off"] = plainSum.wall > 0 ? profiledSum.wall / plainSum.wall : 0;
    state.counters["cpu_on_off"] = plainSum.cpu > 0 ? profiledSum.cpu / plainSum.cpu : 0;
    state.counters["cpu_median"] = Quantile(cpuRatios, 0.5);
    state.counters["cpu_p10"] = Quantile(cpuRatios, 0.1);
    state.counters["cpu_p90"] = Quantile(cpuRatios, 0.9);
    state.counters["wall_median"] = Quantile(wallRatios, 0.5);
    state.counters["plain_cpu_us_per_frame"] = plainSum.cpu / double(std::max<int64_t>(round, 1) * BLOCK_FRAMES);
}
BENCHMARK(BM_DriveRoomFrame_ProfilerCostInterleaved)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(80));

// What one section costs in a profiled frame: a push and a pop around the least of work (a sum),
// built-in sections of 64 rows under one parent as the interpreter's calls make them, beside the
// same loop with no frame profiled (one flag test a section).
void RunSections(benchmark::State& state, bool profiled) {
    Profiler_Init(nullptr, 0, ProfilerGameInfo{}, false);
    Profiler_SetEnabled(profiled);
    Profiler_StartFrame();
    uint64_t sum = 0, row = 0;
    int32_t inFrame = 0;
    for (auto _ : state) {
        {
            const ProfileSection section(PROFILE_KIND_BUILTIN, uint32_t(row & 63));
            sum += row;
            benchmark::DoNotOptimize(sum);
        }
        ++row;
        if (++inFrame == CALLS_PER_FRAME) {
            Profiler_EndFrame();
            Profiler_StartFrame();
            inFrame = 0;
        }
    }
    Profiler_EndFrame();
    Profiler_Free();
}
void BM_Section_ProfilerOff(benchmark::State& state) { RunSections(state, false); }
BENCHMARK(BM_Section_ProfilerOff);
void BM_Section_ProfilerOn(benchmark::State& state) { RunSections(state, true); }
BENCHMARK(BM_Section_ProfilerOn);

// One built-in call from game code, the call most of the drive room's frame makes: a short
// built-in (lengthdir_x), called through the kit as compiled code calls it, with no profiling and
// in profiled frames of 1,000 calls, beside the plain expression it computes. Compiled code's
// built-in calls are no sections, so the two kit figures should not differ.

void RunBuiltinCalls(benchmark::State& state, bool profiled) {
    DriveBenchRig rig;
    if (!rig.OpenFor(state)) return;
    const RealClockFromHere clock;
    if (profiled) {
        Profiler_Init(nullptr, 0, ProfilerGameInfo{}, false);
        Profiler_SetEnabled(true);
    }
    static qn::BuiltinLink lengthdirX{"lengthdir_x"};
    qn::Value result;
    double sum = 0;
    int32_t calls = 0;
    Profiler_StartFrame();
    for (auto _ : state) {
        qn::Call(lengthdirX, nullptr, nullptr, *result.Ptr(), double(calls & 63), 30.0);
        sum += result.Ptr()->val;
        if (++calls == CALLS_PER_FRAME) {
            Profiler_EndFrame();
            Profiler_StartFrame();
            calls = 0;
        }
    }
    Profiler_EndFrame();
    benchmark::DoNotOptimize(sum);
    rig.Close();
}

void BM_BuiltinCall_ProfilerOff(benchmark::State& state) { RunBuiltinCalls(state, false); }
BENCHMARK(BM_BuiltinCall_ProfilerOff);

void BM_BuiltinCall_ProfilerOn(benchmark::State& state) { RunBuiltinCalls(state, true); }
BENCHMARK(BM_BuiltinCall_ProfilerOn);

void BM_PlainLengthdirX(benchmark::State& state) {
    double sum = 0;
    int32_t calls = 0;
    for (auto _ : state) {
        const double degrees = double(calls & 63);
        benchmark::DoNotOptimize(degrees);
        sum += 30.0 * std::cos(degrees * M_PI / 180.0);
        calls = (calls + 1) % CALLS_PER_FRAME;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_PlainLengthdirX);

}  // namespace
