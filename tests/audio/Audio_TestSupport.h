// A context over a device without its thread, so that tests call the mixer themselves and read
// exact samples; a clock the tests move by hand; and the audio system started over a writer-made
// data file's sounds on the null device, as start-up starts it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runner/audio/AL_Device.h"
#include "runner/audio/AL_Layer.h"
#include "runner/audio/Audio_Group.h"
#include "runner/audio/Audio_Main.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/runtime/support/Timing.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/values/RValue.h"
#include "tools/datafile/DataFile_Chunks.h"
#include "tools/datafile/DataFile_Writer.h"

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

// Reads the image's SOND, AGRP (when it has one) and AUDO chunks in start-up's order; false, with
// the chunk that failed in why, when one is missing or refused.
inline bool LoadSoundChunks(const std::vector<uint8_t>& image, std::string* why) {
    const std::optional<DataFileChunkAt> sond = DataFile_FindChunk(image, "SOND");
    if (!sond || !Audio_Load(image.data(), image.size(), sond->data, sond->length)) return *why = "SOND", false;
    if (const std::optional<DataFileChunkAt> agrp = DataFile_FindChunk(image, "AGRP"))
        if (!AudioGroup_Load(image.data(), image.size(), agrp->data, agrp->length)) return *why = "AGRP", false;
    const std::optional<DataFileChunkAt> audo = DataFile_FindChunk(image, "AUDO");
    if (!audo || !Audio_WAVs(image.data(), image.size(), audo->data, audo->length, 0)) return *why = "AUDO", false;
    return true;
}

// A fresh audio system over the image's sounds on the null device (with its thread), prepared as
// start-up leaves it.
inline bool StartSounds(const std::vector<uint8_t>& image, std::string* why, bool noAudio = false) {
    Audio_ResetForTest();
    if (!LoadSoundChunks(image, why)) return false;
    AL_UseNullDevice(true);
    Audio_Init(true, noAudio);
    Audio_Prepare();
    return true;
}

// Writes a data file of these sounds into *image and starts the audio system over it as StartSounds
// does; false, with the reason in why, when either fails.
inline bool StartWithSounds(std::vector<DataFileSound> sounds, std::vector<uint8_t>* image, std::string* why,
                            bool noAudio = false) {
    DataFileDesc desc;
    desc.sounds = std::move(sounds);
    *image = DataFile_Write(desc, why);
    return !image->empty() && StartSounds(*image, why, noAudio);
}

// Ticks the audio system, then runs `after` (when given), until done() holds; false after 10 s. The
// tick polls at most every 15 ms, so this waits on the event, not on a time: each round only leaves
// the device thread 2 ms.
template <typename Done>
bool TickUntil(Done done, const std::function<void()>& after = nullptr) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        Audio_Tick();
        if (after) after();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The real under key in the ds_map an async event carried; -999 when there is none.
inline double MapReal(int32_t map, const char* key) {
    CDS_Map* m = DsMap_Get(map);
    if (m == nullptr) return -999;
    RValue k = RValue_MakeUndefined();
    RValue_InitString(&k, key);
    const CDS_Map::Node* node = m->Find(&k);
    RValue_Free(&k);
    return node != nullptr ? node->value.val : -999;
}

}  // namespace audio_test
