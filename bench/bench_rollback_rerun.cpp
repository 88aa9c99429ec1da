// A rollback as a two-player game meets it: a room of 200 managed cars whose step draws from the
// session's random state, and a second player whose input arrives 8 frames late and differs from
// what was predicted, so every frame loads the state of 8 frames ago and runs those 8 steps again
// through the listener (restore plus 8 re-simulated steps, each saved). Only the rollback is
// timed. Beside it, a plain loop restores the same numbers of 200 plain records from a copy and
// runs the same arithmetic 8 times.
// Goal: the rollback of 8 frames in 4 ms or less.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runner/rollback/backends/Rollback_Backend.h"
#include "runner/rollback/session/Rollback_Input.h"
#include "runner/rollback/session/Rollback_Listener.h"
#include "runner/rollback/session/Rollback_Session.h"
#include "runner/rollback/engine/Rollback_Sync.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "tests/rig/Game_Rig.h"

// car Create: speed = 1; dist = 0; laps = 0;
// car Step:   speed = clamp(speed + random(1) - 0.5, 0, 4); dist += speed; laps += 1;
namespace bench_rollback_cars {
QN_BUILTIN(random);
QN_VARIABLE(speed);
QN_VARIABLE(dist);
QN_VARIABLE(laps);

QN_EVENT_FUNCTION(brCar_Create_0) {
    qn::Frame frame(__func__, self);
    qn::SetMember(self, var_speed, 1.0);
    qn::SetMember(self, var_dist, 0.0);
    qn::SetMember(self, var_laps, 0.0);
}

QN_EVENT_FUNCTION(brCar_Step_0) {
    qn::Frame frame(__func__, self);
    qn::Value r;
    qn::Call(builtin_random, self, other, r, 1.0);
    const double speed = std::clamp(rig::Real(qn::Member(self, var_speed)) + rig::Real(r) - 0.5, 0.0, 4.0);
    qn::SetMember(self, var_speed, speed);
    qn::SetMember(self, var_dist, rig::Real(qn::Member(self, var_dist)) + speed);
    qn::SetMember(self, var_laps, rig::Real(qn::Member(self, var_laps)) + 1);
}
}  // namespace bench_rollback_cars

namespace {

constexpr int32_t CARS = 200;
constexpr int32_t LATE = 8;
constexpr double NOONE = -4;
constexpr double OBJ_RACER = 0;
constexpr int32_t OBJ_CAR = 1;

DataFileDesc CarRoom() {
    std::string manifest =
        "game rollbackrerun\nwindow 320 240\nspeed 60\n"
        "object objRacer managed\nobject objCar managed\n"
        "event objCar create 0 qnl_Object_brCar_Create_0\nevent objCar step 0 qnl_Object_brCar_Step_0\n"
        "room rmTrack 320 240 60\nlayer rmTrack Instances 0\n";
    for (int32_t i = 0; i < CARS; ++i)
        manifest += "instance rmTrack objCar " + std::to_string(i % 20 * 16) + " " + std::to_string(i / 20 * 16) +
                    " layer=Instances\n";
    DataFileDesc d;
    std::string error;
    if (!DataFile_ParseManifest(manifest, &d, &error)) std::fprintf(stderr, "%s\n", error.c_str());
    return d;
}

// Two players over the rollback engine: the local one, and one whose input for frame F - 8 comes
// in at frame F and never matches its prediction. The window is one frame wider than a peer
// backend's so that the late input still leaves the local player room to go on.
class LateInputBackend final : public LocalBackend {
public:
    LateInputBackend(SessionListener* listener, int32_t inputSize)
        : LocalBackend(listener, false, false), m_inputSize(inputSize) {
        m_sync.Init({listener, LATE + 1, 2, inputSize});
    }

    int32_t Tick() override {
        LocalBackend::Tick();
        const int32_t frame = m_sync.GetFrameCount();
        if (!Running() || frame < LATE) return ROLLBACK_OK;
        GameInput late;
        uint8_t bytes[ROLLBACK_MAX_INPUT_BYTES] = {uint8_t(1 + (frame & 1))};
        late.init(bytes, m_inputSize);
        late.generation = 0;
        late.frame = frame - LATE;
        m_sync.AddRemoteInput(1, late);
        const auto start = std::chrono::steady_clock::now();
        m_sync.CheckSimulation();
        lastRollback = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return ROLLBACK_OK;
    }
    int32_t AddPlayer(const RollbackPlayer&, int32_t* handle) override {
        if (handle != nullptr) *handle = 0;
        return ROLLBACK_OK;
    }
    int32_t AddLocalInput(int32_t, const uint8_t* bytes, int32_t size) override {
        GameInput input;
        input.init(bytes, std::min(size, m_inputSize));
        std::vector<GameInput> added;
        return m_sync.AddLocalInput(0, input, {true, true}, &added);
    }
    int32_t SyncInput(uint8_t* out, int32_t size, int32_t* flags) override {
        *flags = m_sync.SynchronizeInputs(out, size);
        return ROLLBACK_OK;
    }
    int32_t AdvanceFrame() override {
        m_sync.IncrementFrame();
        return ROLLBACK_OK;
    }
    uint32_t RolledBack() const { return m_sync.RolledBackFrames(); }

    double lastRollback = 0;  // seconds

private:
    Sync m_sync{nullptr};
    int32_t m_inputSize;
};

class CarRoomRig : public rig::GameRig {
public:
    void TestBody() override {}
    LateInputBackend* Open() {
        SetUp();
        rig::RigOptions options;
        options.logged = {};
        options.keepDraws = false;
        if (!Start(CarRoom(), options)) return nullptr;
        if (!CallBuiltin("rollback_define_player", NOONE, OBJ_RACER).error.empty()) return nullptr;
        if (!CallBuiltin("rollback_create_game", NOONE, 2.0, true).error.empty()) return nullptr;
        auto backend = std::make_unique<LateInputBackend>(Rollback_Listener(), Input_Size());
        LateInputBackend* held = backend.get();
        Rollback_Context().session->SetBackend(std::move(backend));
        Step(LATE + 2);
        return held;
    }
    void Frame() { Step(); }
    double FirstLaps() { return rig::Real(Get(FirstOf(OBJ_CAR), "laps")); }
    bool Alive() const { return Running(); }
    void Close() { TearDown(); }
    const std::string& Output() const { return output; }
};

void BM_RollbackEightFramesOf200Cars(benchmark::State& state) {
    CarRoomRig rig;
    LateInputBackend* backend = rig.Open();
    if (backend == nullptr) {
        std::fputs(rig.Output().c_str(), stderr);
        rig.Close();
        return state.SkipWithError("the car room did not start");
    }
    const uint32_t rolledBefore = backend->RolledBack();
    int64_t frames = 0;
    for (auto _ : state) {
        rig.Frame();
        state.SetIterationTime(backend->lastRollback);
        ++frames;
    }
    const uint32_t rolled = backend->RolledBack() - rolledBefore;
    const double laps = rig.FirstLaps();
    const bool alive = rig.Alive();
    rig.Close();
    state.counters["frames_rerun_per_rollback"] = frames > 0 ? double(rolled) / double(frames) : 0;
    state.counters["laps"] = laps;
    if (!alive) return state.SkipWithError("the game ended: an error was reported");
    if (rolled != uint32_t(frames * LATE)) state.SkipWithError("not every frame rolled back 8 frames");
}
BENCHMARK(BM_RollbackEightFramesOf200Cars)->UseManualTime()->Unit(benchmark::kMillisecond);

// The plain loop: the cars' numbers in plain records, restored from a copy of 8 frames ago, then
// the same arithmetic 8 times with a plain generator.
struct PlainCar {
    double speed = 1, dist = 0, laps = 0;
};

void BM_PlainRecordsRestoreAndEightSteps(benchmark::State& state) {
    std::vector<PlainCar> cars(CARS), saved(CARS);
    uint32_t seed = 1;
    double check = 0;
    for (auto _ : state) {
        cars = saved;
        for (int32_t step = 0; step < LATE; ++step)
            for (PlainCar& car : cars) {
                seed = seed * 1664525u + 1013904223u;
                car.speed = std::clamp(car.speed + double(seed >> 8) / double(1u << 24) - 0.5, 0.0, 4.0);
                car.dist += car.speed;
                car.laps += 1;
            }
        check += cars.back().dist + cars.front().laps;
    }
    benchmark::DoNotOptimize(check);
}
BENCHMARK(BM_PlainRecordsRestoreAndEightSteps)->Unit(benchmark::kMillisecond);

}  // namespace
