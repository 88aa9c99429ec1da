// A soak of the whole game as it ships (content/game.manifest with the build's art): the menu, runs
// and days played by random keys (W A S D SHIFT SPACE M Y N ESC), paced to the game's 60 frames a
// second on the real clock, for QN_SOAK_MINUTES minutes (20 unless given). Each minute it prints
// the process's resident memory, the memory manager's bytes in use and the live collected objects;
// the memory in use must stay flat once the first minutes have warmed the pools and caches.
//
// Counters: `rss_mb` and `in_use_mb` at the end, and `in_use_growth_mb_per_min`: the growth of the
// bytes in use from the end of minute 3 to the end, a minute's worth. The smoke run (QN_BENCH_BRIEF)
// plays 300 unpaced frames and says nothing about memory.
//
//   QN_SOAK_MINUTES=20 build/release/bench_delivery_soak
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "bench/Bench_Delivery.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/objects/Object_Slots.h"
#include "tests/game/Delivery_Run_Fixture.h"
#include "tests/support/Bench_Brief.h"

namespace {

using namespace delivery_run_fixture;
using bench_delivery::RealCollectorClock;

constexpr int32_t FRAMES_PER_MINUTE = 60 * 60;
constexpr int32_t BRIEF_FRAMES = 300;
constexpr int32_t WARM_UP_MINUTES = 3;
// The keys a player has: drive, boost, start, mute, the sign-in question's answers, back.
constexpr int32_t VK_SHIFT = 16, VK_ESCAPE = 27, VK_A = 65, VK_D = 68, VK_S = 83, VK_W = 87, VK_Y = 89;
constexpr int32_t KEYS[] = {VK_W, VK_A, VK_S, VK_D, VK_SHIFT, VK_SPACE, VK_M, VK_Y, VK_N, VK_ESCAPE};
// Each key's share of the time held: mostly forward, turning and boosting; the menu keys tapped.
constexpr double HELD[] = {0.7, 0.3, 0.15, 0.3, 0.3, 0.1, 0.02, 0.05, 0.05, 0.02};
constexpr int32_t FRAMES_BETWEEN_CHOICES = 12;

double Megabytes(uint64_t bytes) { return double(bytes) / (1024.0 * 1024.0); }

uint64_t ResidentBytes() {
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    unsigned long long size = 0, resident = 0;
    const int read = std::fscanf(statm, "%llu %llu", &size, &resident);
    std::fclose(statm);
    return read == 2 ? uint64_t(resident) * uint64_t(sysconf(_SC_PAGESIZE)) : 0;
}

uint64_t BytesInUse() {
    uint64_t used = 0;
    Debug_GetMemoryUsage(&used, nullptr, nullptr);
    return used;
}

struct Sample {
    int32_t minute;
    double rssMb, inUseMb;
    int32_t objects;
    int32_t room;
};

class SoakRig : public RunRig {
public:
    void TestBody() override {}
    bool Begin() {
        SetUp();
        return Open({});
    }
    void Close() { TearDown(); }
    const std::string& Output() const { return output; }
    bool Alive() const { return Running(); }

    // A new choice of held keys every few frames, then one frame.
    void Frame(std::mt19937& random, int64_t frame) {
        if (frame % FRAMES_BETWEEN_CHOICES == 0) {
            std::uniform_real_distribution<double> share(0.0, 1.0);
            for (size_t k = 0; k < std::size(KEYS); ++k) {
                if (share(random) < HELD[k])
                    KeyDown(KEYS[k]);
                else
                    KeyUp(KEYS[k]);
            }
        }
        Step();
    }
};

int32_t SoakMinutes() {
    const char* text = std::getenv("QN_SOAK_MINUTES");
    const int minutes = text != nullptr ? std::atoi(text) : 0;
    return minutes > 0 ? minutes : 20;
}

void BM_DeliverySoak_RandomKeys(benchmark::State& state) {
    RealCollectorClock clock;
    SoakRig rig;
    if (!rig.Begin()) {
        std::fputs(rig.Output().c_str(), stderr);
        rig.Close();
        state.SkipWithError("the game did not reach its menu");
        return;
    }
    const bool brief = BenchBrief();
    const int64_t frames = brief ? BRIEF_FRAMES : int64_t(SoakMinutes()) * FRAMES_PER_MINUTE;
    std::mt19937 random(20261218);
    std::vector<Sample> samples;
    auto Record = [&](int32_t minute) {
        samples.push_back({minute, Megabytes(ResidentBytes()), Megabytes(BytesInUse()), ObjectSlots_LiveCount(),
                           CurrentRoomIndex});
        const Sample& s = samples.back();
        std::fprintf(stderr, "soak: minute %3d  rss %8.1f MB  in use %8.1f MB  objects %7d  room %d\n", s.minute,
                     s.rssMb, s.inUseMb, s.objects, s.room);
    };
    for (auto _ : state) {
        Record(0);
        const auto start = std::chrono::steady_clock::now();
        for (int64_t frame = 0; frame < frames && rig.Alive(); ++frame) {
            rig.Frame(random, frame);
            if ((frame + 1) % FRAMES_PER_MINUTE == 0) Record(int32_t((frame + 1) / FRAMES_PER_MINUTE));
            if (!brief) std::this_thread::sleep_until(start + std::chrono::microseconds((frame + 1) * 16667));
        }
    }
    const bool alive = rig.Alive();
    const Sample last{0, Megabytes(ResidentBytes()), Megabytes(BytesInUse()), ObjectSlots_LiveCount(), CurrentRoomIndex};
    state.counters["rss_mb"] = last.rssMb;
    state.counters["in_use_mb"] = last.inUseMb;
    if (samples.size() > size_t(WARM_UP_MINUTES) + 1) {
        const Sample& warm = samples[size_t(WARM_UP_MINUTES)];
        const Sample& end = samples.back();
        state.counters["in_use_growth_mb_per_min"] = (end.inUseMb - warm.inUseMb) / double(end.minute - warm.minute);
    }
    rig.Close();
    if (!alive) state.SkipWithError("the game ended during the soak");
}
BENCHMARK(BM_DeliverySoak_RandomKeys)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
