// The null device's thread mixing while the game thread plays, changes and stops sources: every
// change goes through the context lock (the thread sanitizer build runs this too).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "runner/audio/AL_Device.h"
#include "runner/audio/AL_Layer.h"

namespace {

TEST(AudioDeviceThread, SourcesPlayAndFinishWhileTheGameThreadKeepsChangingThem) {
    AL_UseNullDevice(true);
    ALCdevice* device = alcOpenDevice(nullptr);
    ALCcontext* context = alcCreateContext(device);
    alcMakeContextCurrent(context);
    AL_UseNullDevice(false);

    std::vector<int16_t> samples(2400, 8000);  // 50 ms at 48 kHz
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, samples.data(), int32_t(samples.size() * 2), 48000);
    ALuint sources[8];
    alGenSources(8, sources);
    for (ALuint s : sources) {
        alSourcei(s, AL_BUFFER, int32_t(buffer));
        alSourcePlay(s);
    }
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int32_t playing = 8;
    for (int round = 0; playing > 0 && std::chrono::steady_clock::now() < limit; ++round) {
        playing = 0;
        for (ALuint s : sources) {
            alSourcef(s, AL_GAIN, float(round % 3) / 2.0f);
            alSource3f(s, AL_POSITION, float(round % 7), 0, -1);
            int32_t state = 0;
            alGetSourcei(s, AL_SOURCE_STATE, &state);
            playing += state == AL_PLAYING;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(playing, 0) << "50 ms sounds finish in real time on the null device";

    alcCloseDevice(device);
    alcDestroyContext(context);
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
}

}  // namespace

namespace {

// Between blocks the thread sleeps until the next one is due; a stop request still ends it at once,
// not when a long block comes due.
TEST(AudioDeviceThread, AStopEndsTheThreadWhileItWaitsForALongBlock) {
    const auto start = std::chrono::steady_clock::now();
    {
        ALCdevice_null device;
        device.updateSize = device.outputFrequency * 20;  // a block every 20 s
        device.StartMixThread();
        device.StopMixThread();
    }  // joins the thread
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
