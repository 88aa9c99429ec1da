// Audio as a game drives it: sounds started through the kit's link entries to the audio built-ins,
// mixed by the mixer as the device thread calls it (here by hand, on the null device without its
// thread, so each mix is timed alone).
//
// BM_MixSixtyFourVoices mixes one 10 ms block (480 frames of 48 kHz stereo) of 64 playing voices,
// half of them positional on emitters, 44.1 kHz mono sources resampled to the device rate; the goal
// is at most 0.3 ms a block (3 % of one core), and "allocs_per_iter" must stay 0: the mixer never
// allocates. BM_PlainLoopSixtyFourVoices is the same work as a plain C++ loop: the same 64 looping
// voices over the same two sounds, each linearly interpolated with 14-bit positions (the last frame
// interpolating towards the loop's start), gains worked out once a block from each positional
// voice's place (inverse distance, a constant-power pan), summed in float and clamped to 16 bits.
// BM_PlayToFirstSample times audio_play_sound followed by the next mix and reports in
// "first_sample_frame" where in that block the sound's first sample lies (goal: inside the first
// block, below "block_frames").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "bench/Bench_AllocationCount.h"
#include "runner/audio/AL_Device.h"
#include "runner/audio/Audio_Main.h"
#include "runner/audio/Function_Audio.h"
#include "runner/runtime/code/Function_Intrinsic.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/support/Timing.h"
#include "tests/audio/Audio_TestSupport.h"
#include "tools/datafile/DataFile_Writer.h"

namespace {

QN_BUILTIN(audio_play_sound);
QN_BUILTIN(audio_play_sound_on);
QN_BUILTIN(audio_emitter_create);
QN_BUILTIN(audio_emitter_position);
QN_BUILTIN(audio_falloff_set_model);

constexpr int32_t BLOCK_FRAMES = 480;  // 10 ms at 48 kHz
constexpr int VOICES = 64;

// The audio system over a data file of two sounds (a 2 s tone and 2 s of noise), on the null device
// without its thread, with the audio built-ins linked.
class AudioGame {
public:
    AudioGame() {
        Timing_Init();
        DataFileDesc desc;
        DataFileSound tone, noise;
        tone.name = "snd_engine";
        noise.name = "snd_gravel";
        tone.wav = DataFile_MakeWAV(220, 2.0f, 44100);
        noise.wav = DataFile_MakeWAV(0, 2.0f, 44100);
        desc.sounds = {tone, noise};
        std::string error;
        m_image = DataFile_Write(desc, &error);
        audio_test::LoadSoundChunks(m_image, &error);
        AL_UseNullDevice(true, false);
        Audio_Init(true, false);
        Audio_Prepare();
        Intrinsic_RegisterBuiltins();
        Audio_RegisterBuiltins();
        Kit_LinkAll(nullptr, 0);
        device = alcGetCurrentContext()->device;
        out.resize(size_t(BLOCK_FRAMES) * 2);
    }
    ~AudioGame() {
        Kit_UnlinkAll();
        Function_FreeTable();
        Audio_ResetForTest();
        AL_UseNullDevice(false);
    }
    void Mix() {
        Mixer_Mix(device, out.data(), BLOCK_FRAMES, true);
        Mixer_AdvanceSources(device, BLOCK_FRAMES);
    }

    ALCdevice* device = nullptr;
    std::vector<int16_t> out;

private:
    std::vector<uint8_t> m_image;
};

void BM_MixSixtyFourVoices(benchmark::State& state) {
    AudioGame game;
    qn::Value result;
    qn::Call(builtin_audio_falloff_set_model, nullptr, nullptr, result, 1.0);
    for (int i = 0; i < VOICES; ++i) {
        if (i % 2 == 0) {
            qn::Call(builtin_audio_play_sound, nullptr, nullptr, result, double(i % 4 == 0 ? 0 : 1), 1.0, 1.0);
        } else {
            qn::Value emitter;
            qn::Call(builtin_audio_emitter_create, nullptr, nullptr, emitter);
            qn::Call(builtin_audio_emitter_position, nullptr, nullptr, result, emitter, double(i * 20 - 640),
                     double(i * 7), 0.0);
            qn::Call(builtin_audio_play_sound_on, nullptr, nullptr, result, emitter, 0.0, 1.0, 1.0);
        }
    }
    Audio_Tick();
    game.Mix();
    AllocationCount allocations;
    allocations.Start();
    int64_t sum = 0;
    for (auto _ : state) {
        game.Mix();
        sum += game.out[100] + game.out[size_t(BLOCK_FRAMES) * 2 - 1];
    }
    allocations.Report(state);
    benchmark::DoNotOptimize(sum);
    state.counters["block_frames"] = BLOCK_FRAMES;
}
BENCHMARK(BM_MixSixtyFourVoices)->Unit(benchmark::kMicrosecond);

void BM_PlainLoopSixtyFourVoices(benchmark::State& state) {
    // The mixer benchmark's voices: even ones plain (the tone, or the noise for every fourth but
    // one), odd ones the tone on an emitter.
    const std::vector<uint8_t> wavs[2] = {DataFile_MakeWAV(220, 2.0f, 44100), DataFile_MakeWAV(0, 2.0f, 44100)};
    struct Voice {
        const int16_t* samples;
        uint32_t frames;
        bool positional;
        float x, y;
        uint32_t at;
    };
    std::vector<Voice> voices;
    for (int v = 0; v < VOICES; ++v) {
        const std::vector<uint8_t>& wav = wavs[v % 2 == 0 && v % 4 != 0 ? 1 : 0];
        voices.push_back({reinterpret_cast<const int16_t*>(wav.data() + 44), uint32_t((wav.size() - 44) / 2),
                          v % 2 == 1, float(v * 20 - 640), float(v * 7), 0});
    }
    const uint32_t step = uint32_t(44100.0 / 48000.0 * 16384.0);
    const float reference = 100.0f;  // the emitters' falloff reference, factor 1
    std::vector<float> sum(size_t(BLOCK_FRAMES) * 2);
    std::vector<int16_t> out(size_t(BLOCK_FRAMES) * 2);
    int64_t check = 0;
    for (auto _ : state) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (Voice& voice : voices) {
            float left = 1.0f, right = 1.0f;
            if (voice.positional) {
                const float distance = std::sqrt(voice.x * voice.x + voice.y * voice.y);
                const float gain = reference / (reference + std::max(distance - reference, 0.0f));
                const float pan = distance > 0 ? voice.x / distance : 0.0f;
                left = gain * std::sqrt(0.5f * (1.0f - pan));
                right = gain * std::sqrt(0.5f * (1.0f + pan));
            }
            const int16_t* samples = voice.samples;
            const uint32_t end = voice.frames << 14;
            uint32_t at = voice.at;
            for (int32_t i = 0; i < BLOCK_FRAMES; ++i) {
                const uint32_t frame = at >> 14, next = frame + 1 == voice.frames ? 0 : frame + 1;
                const float t = float(at & 16383) / 16384.0f;
                const float s = (1.0f - t) * samples[frame] / 32768.0f + t * samples[next] / 32768.0f;
                sum[size_t(i) * 2] += s * left;
                sum[size_t(i) * 2 + 1] += s * right;
                at += step;
                if (at >= end) at -= end;
            }
            voice.at = at;
        }
        for (size_t i = 0; i < sum.size(); ++i) out[i] = int16_t(std::clamp(sum[i] * 32768.0f, -32768.0f, 32767.0f));
        check += out[100] + out[size_t(BLOCK_FRAMES) * 2 - 1];
    }
    benchmark::DoNotOptimize(check);
    state.counters["block_frames"] = BLOCK_FRAMES;
}
BENCHMARK(BM_PlainLoopSixtyFourVoices)->Unit(benchmark::kMicrosecond);

void BM_PlayToFirstSample(benchmark::State& state) {
    AudioGame game;
    qn::Value result;
    double latest = 0, total = 0;
    int64_t plays = 0;
    for (auto _ : state) {
        game.Mix();      // the device's previous block
        Audio_Tick();    // the frame's tick, then game code plays a sound
        qn::Call(builtin_audio_play_sound, nullptr, nullptr, result, 1.0, 1.0, 0.0);
        game.Mix();      // the next block the device takes
        int32_t first = BLOCK_FRAMES;
        for (int32_t i = 0; i < BLOCK_FRAMES; ++i)
            if (game.out[size_t(i) * 2] != 0) {
                first = i;
                break;
            }
        latest = std::max(latest, double(first));
        total += first;
        ++plays;
        state.PauseTiming();
        Audio_StopAll(true);
        state.ResumeTiming();
    }
    state.counters["first_sample_frame"] = plays > 0 ? total / double(plays) : 0;
    state.counters["first_sample_frame_max"] = latest;
    state.counters["block_frames"] = BLOCK_FRAMES;
}
BENCHMARK(BM_PlayToFirstSample)->Unit(benchmark::kMicrosecond);

}  // namespace
