// Output devices of the AL-style layer and the mixer that feeds them.
//
// A device asks the mixer for blocks of samples on a thread of its own: the null device paces
// itself by the microsecond clock and discards what it gets (so sounds still play and finish in
// real time with no hardware), the SDL device is fed by SDL's audio callback. Tests make a device
// without its thread and call Mixer_Mix themselves for exact samples.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "runner/audio/AL_Layer.h"

namespace audio_platform {
class Output;
}

struct ALCdevice {
    ALenum outputFormat = AL_FORMAT_STEREO16;
    int32_t outputFrequency = 48000;
    int32_t updateSize = 1600;  // frames per block of the null device
    uint32_t listenerMask = 1;
    int32_t panningChannels = 2;
    int32_t channelMap[9] = {};
    float panning[512][9] = {};

    virtual ~ALCdevice() = default;
    virtual bool OpenPlayback(const char* name) { (void)name; return true; }
    virtual void ClosePlayback() {}
    virtual bool StartPlayback() { return true; }
    virtual void StartMixThread() {}
    virtual void StopMixThread() {}
};

// The device that needs no hardware: a thread mixes updateSize frames whenever that much time has
// passed, into a buffer nobody hears. Between blocks it sleeps until the next one is due (a stop
// request wakes it at once), so an idle game's device costs a wake-up per block, not one per
// millisecond.
class ALCdevice_null : public ALCdevice {
public:
    ~ALCdevice_null() override;
    void StartMixThread() override;
    void StopMixThread() override;

private:
    void Run();
    std::thread m_thread;
    std::mutex m_termMutex;  // "TermMutex": guards the stop request
    std::condition_variable m_stopped;  // signalled with the stop request
    std::atomic<bool> m_stop{false};
};

// The device over the platform's audio output (SDL2): the output's callback thread mixes exactly
// what the hardware asks for.
class ALCdevice_output : public ALCdevice {
public:
    ALCdevice_output();
    ~ALCdevice_output() override;
    bool OpenPlayback(const char* name) override;
    void ClosePlayback() override;
    bool StartPlayback() override;

private:
    static void Fill(void* user, uint8_t* bytes, int length);
    std::unique_ptr<audio_platform::Output> m_output;
};

// Opens the output device (falling back to the null device with one line when it cannot open) and
// starts its mixing; always returns a device.
ALCdevice* alcOpenDevice(const char* name);
bool alcCloseDevice(ALCdevice* device);
// Tests and benchmarks: the next alcOpenDevice goes straight to the null device, silently; without
// its thread the caller mixes by hand (Mixer_Mix on the context's device).
void AL_UseNullDevice(bool useNull, bool withThread = true);

// ---- the mixer ----
// Mixes frames frames of every playing source into out, in the device's format.
void Mixer_Mix(ALCdevice* device, void* out, int32_t frames, bool rampAndPan);
// Moves every playing source on by what the last mix consumed.
void Mixer_AdvanceSources(ALCdevice* device, int32_t frames);
// Fills the device's panning channel count, channel map and panning table from its format.
void Panning_Init(ALCdevice* device);
int Panning_TablePosition(float re, float im);
// One source's channel gains and doppler pitch factor for this mix.
void Mixer_CalcSourceParams(const ALsource* source, const ALCcontext* context, const ALCdevice* device, float gain,
                            ALmixParams* out, bool pan);
// The end time of the last mix (microseconds); the first audio tick sets it when still 0.
int64_t Mixer_LastMixTime();
void Mixer_SetLastMixTime(int64_t microseconds);
// Grows the mixer's scratch buffers for blocks of up to frames frames, so that mixing itself
// never allocates (called when a device opens).
void Mixer_Reserve(int32_t frames, int32_t outputChannels);
// Tests: lets the mixer take its AVX2 loops where the processor has them (the default), or keeps it
// to the plain loops, which give the same samples; answers whether the AVX2 loops now run.
bool Mixer_AllowVectorLoops(bool allowed);
