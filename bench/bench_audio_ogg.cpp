// Ogg Vorbis sounds as a game uses them.
//
// BM_OggDecodeWhole decodes a 10 s 44.1 kHz stereo stream (a tone over noise, from the writer's own
// encoder) through the runner's reader, the work of a sound decoded at load and of a streaming
// thread per block; "realtime_x" is seconds of sound decoded per second of one core (goal: at
// least 100). BM_PlainVorbisfileDecode is the same decode as a plain vorbisfile loop over memory.
//
// BM_SixteenStreamsCpu plays 16 looping compressed mono sounds (noise) through audio_play_sound on the null
// device with its mixing thread, so the four Ogg threads decode them as they play; each iteration
// is 250 ms of wall time and "cpu_percent" is the process's CPU time over it (all threads).
// BM_SixteenWavsCpu is the same with 16 mono PCM sounds: the mixer alone. The goal is that the streams
// cost at most 5 % of one core beside the mixer (the difference of the two).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <vorbis/vorbisfile.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "runner/audio/AL_Device.h"
#include "runner/audio/Audio_Main.h"
#include "runner/audio/Audio_Ogg.h"
#include "runner/audio/Function_Audio.h"
#include "runner/runtime/code/Function_Intrinsic.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/support/Timing.h"
#include "tests/audio/Audio_TestSupport.h"
#include "tests/support/Bench_Brief.h"
#include "tools/datafile/DataFile_Writer.h"

namespace {

QN_BUILTIN(audio_play_sound);

constexpr float OGG_BENCH_SECONDS = 10.0f;
constexpr int32_t OGG_BENCH_RATE = 44100;

const std::vector<uint8_t>& OggBenchStream() {
    static const std::vector<uint8_t> stream = [] {
        // Noise is the costly case for the decoder: every band carries energy.
        return DataFile_MakeOgg(0, OGG_BENCH_SECONDS, OGG_BENCH_RATE, 2);
    }();
    return stream;
}

void BM_OggDecodeWhole(benchmark::State& state) {
    const std::vector<uint8_t>& ogg = OggBenchStream();
    int64_t frames = 0;
    for (auto _ : state) {
        OggDecoded decoded;
        std::string why;
        Ogg_DecodeMemory(ogg.data(), ogg.size(), &decoded, &why);
        frames += int64_t(decoded.samples.size()) / 2;
        benchmark::DoNotOptimize(decoded.samples.data());
    }
    state.counters["realtime_x"] =
        benchmark::Counter(double(frames) / OGG_BENCH_RATE, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OggDecodeWhole)->Unit(benchmark::kMillisecond);

struct PlainOggSource {
    const uint8_t* data;
    size_t size, at;
};

void BM_PlainVorbisfileDecode(benchmark::State& state) {
    const std::vector<uint8_t>& ogg = OggBenchStream();
    ov_callbacks callbacks{};
    callbacks.read_func = [](void* p, size_t s, size_t n, void* src) -> size_t {
        auto* m = static_cast<PlainOggSource*>(src);
        const size_t k = std::min(s * n, m->size - m->at);
        std::memcpy(p, m->data + m->at, k);
        m->at += k;
        return k;
    };
    callbacks.seek_func = [](void* src, ogg_int64_t off, int whence) -> int {
        auto* m = static_cast<PlainOggSource*>(src);
        const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(m->at) : int64_t(m->size);
        if (base + off < 0 || base + off > int64_t(m->size)) return -1;
        m->at = size_t(base + off);
        return 0;
    };
    callbacks.tell_func = [](void* src) -> long { return long(static_cast<PlainOggSource*>(src)->at); };
    int64_t frames = 0;
    std::vector<int16_t> out;
    char block[8192];
    for (auto _ : state) {
        PlainOggSource source{ogg.data(), ogg.size(), 0};
        OggVorbis_File vf;
        ov_open_callbacks(&source, &vf, nullptr, 0, callbacks);
        out.clear();
        int section = 0;
        for (long n; (n = ov_read(&vf, block, sizeof block, 0, 2, 1, &section)) > 0;)
            out.insert(out.end(), reinterpret_cast<int16_t*>(block), reinterpret_cast<int16_t*>(block + n));
        ov_clear(&vf);
        frames += int64_t(out.size()) / 2;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["realtime_x"] =
        benchmark::Counter(double(frames) / OGG_BENCH_RATE, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainVorbisfileDecode)->Unit(benchmark::kMillisecond);

double ProcessCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// 16 looping sounds of one kind (102 compressed Ogg or 101 WAV) playing on the null device's
// real-time mixing thread; the CPU share of the whole process per 250 ms.
void RunSixteen(benchmark::State& state, int32_t kind) {
    Timing_Init();
    DataFileDesc desc;
    DataFileSound s;
    s.name = "snd_music";
    s.kind = kind;
    s.wav = kind == 101 ? DataFile_MakeWAV(0, 4.0f, OGG_BENCH_RATE) : DataFile_MakeOgg(0, 4.0f, OGG_BENCH_RATE, 1);  // mono, like the WAV: the same mixing work
    desc.sounds = {s};
    std::string error;
    const std::vector<uint8_t> image = DataFile_Write(desc, &error);
    audio_test::LoadSoundChunks(image, &error);
    AL_UseNullDevice(true, true);
    Audio_Init(true, false);
    Audio_Prepare();
    Intrinsic_RegisterBuiltins();
    Audio_RegisterBuiltins();
    Kit_LinkAll(nullptr, 0);
    qn::Value result;
    int playing = 0;
    for (int i = 0; i < 16; ++i) {
        qn::Call(builtin_audio_play_sound, nullptr, nullptr, result, 0.0, 1.0, 1.0);
        playing += result.Get().val > 0 ? 1 : 0;
    }
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        const double cpuStart = ProcessCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        // The game's frames: an audio tick every 16 ms.
        while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(250)) {
            Audio_Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        cpu += ProcessCpuSeconds() - cpuStart;
        wall += seconds;
    }
    state.counters["cpu_percent"] = wall > 0 ? 100.0 * cpu / wall : 0;
    state.counters["playing"] = playing;
    Kit_UnlinkAll();
    Function_FreeTable();
    Audio_ResetForTest();
    AL_UseNullDevice(false);
}

void BM_SixteenStreamsCpu(benchmark::State& state) { RunSixteen(state, 102); }
BENCHMARK(BM_SixteenStreamsCpu)->UseManualTime()->Iterations(BenchIterations(8))->Unit(benchmark::kMillisecond);

void BM_SixteenWavsCpu(benchmark::State& state) { RunSixteen(state, 101); }
BENCHMARK(BM_SixteenWavsCpu)->UseManualTime()->Iterations(BenchIterations(8))->Unit(benchmark::kMillisecond);

}  // namespace
