// A context over a device without its thread, so that tests call the mixer themselves and read
// exact samples; and a clock the tests move by hand.
#pragma once

#include <cstdint>
#include <vector>

#include "runner/audio/AL_Device.h"
#include "runner/audio/AL_Layer.h"
#include "runner/runtime/support/Timing.h"

namespace audio_test {

struct ManualClock {
    static inline int64_t now = 0;
    static int64_t Now() { return now; }
    static void Wait(int64_t us) { now += us; }
};

// A stereo 16-bit 48 kHz device with its panning set up, and a current context on it.
class ThreadlessContext {
public:
    ThreadlessContext() {
        ManualClock::now = 1000000;
        Timing_SetBackend(TimingBackend{ManualClock::Now, ManualClock::Wait});
        Panning_Init(&device);
        context = alcCreateContext(&device);
        alcMakeContextCurrent(context);
        Mixer_SetLastMixTime(0);
        AL_SetTickTime(0);
        alGetError();
    }
    ~ThreadlessContext() {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
        Mixer_SetLastMixTime(0);
        Timing_SetBackend(Timing_SystemBackend());
    }
    // Mixes frames frames and advances the sources, as the device thread does.
    std::vector<int16_t> Mix(int32_t frames) {
        std::vector<int16_t> out(size_t(frames) * 2);
        Mixer_Mix(&device, out.data(), frames, true);
        Mixer_AdvanceSources(&device, frames);
        return out;
    }
    ALCdevice device;
    ALCcontext* context = nullptr;
};

// A source playing a mono 16-bit buffer over samples (kept by the caller).
inline ALuint PlayMono(const std::vector<int16_t>& samples, int rate, bool positional = false) {
    ALuint buffer = 0, source = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, samples.data(), int32_t(samples.size() * 2), rate);
    alGenSources(1, &source);
    alSourcei(source, AL_BUFFER, int32_t(buffer));
    if (!positional) alSourcei(source, AL_SOURCE_NONPOSITIONAL, 1);
    alSourcePlay(source);
    return source;
}

}  // namespace audio_test
