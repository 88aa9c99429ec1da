/*
 * Holds the audio system's one state record and takes it from start-up through the per-frame tick
 * to shut-down. Sound records are first read from the data file, then bound to their audio bytes
 * without copying, and at last turned into AL buffers, unless they are played through the Ogg
 * player. The steps depend on each other: Audio_Load drops all groups, so the group table is read
 * after it and before Audio_WAVs, and Audio_Prepare needs both the bound data and an initialised
 * device. Sounds of every kind share one number space, which Audio_GetSound resolves.
 */
#include "runner/audio/Audio_Main.h"

#include <cstring>

#include "runner/audio/Audio_Internal.h"
#include "runner/audio/Audio_Group.h"
#include "runner/audio/Audio_Ogg.h"
#include "runner/library/async/Async_Events.h"
#include "runner/library/async/Async_Request.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/library/files/File_Area.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/support/Timing.h"

namespace {

AudioState g_audio;

// Reads a little-endian value from any alignment. It only ever sets ok to false, so one flag can
// collect the outcome of several reads.
uint32_t ReadU32(const uint8_t* image, uint64_t size, uint64_t at, bool* ok) {
    if (at + 4 > size) {
        *ok = false;
        return 0;
    }
    return uint32_t(image[at]) | uint32_t(image[at + 1]) << 8 | uint32_t(image[at + 2]) << 16 |
           uint32_t(image[at + 3]) << 24;
}

// The zero-terminated text at offset, or null when it does not end inside the image.
const char* TextAt(const uint8_t* image, uint64_t size, uint32_t offset) {
    if (offset == 0 || offset >= size) return nullptr;
    const void* end = std::memchr(image + offset, 0, size - offset);
    return end != nullptr ? reinterpret_cast<const char*>(image + offset) : nullptr;
}

// Kinds 1 to 99 are treated like 100, streamed and compressed. Kind 101, 0, negative values and
// those above 103 set no flag, which makes Audio_LoadSoundData read the sound as WAV.
void SetFlagsFromKind(cAudio_Sound* s, int32_t kind) {
    switch (kind) {
    case 100: s->streamed = s->compressed = true; break;
    case 101: break;
    case 102: s->compressed = true; break;
    case 103: s->decompressOnLoad = true; break;
    default:
        if (kind < 100 && kind > 0) s->streamed = s->compressed = true;
        break;
    }
}

}  // namespace

// Does nothing for a sound that has no bound data or belongs to another group, so callers may pass
// any sound. On the load thread it touches only that group's records.
void Audio_LoadSoundData(cAudio_Sound* s, int32_t group) {
    if (g_audio.noAudio || s->audioData == nullptr) return;
    if (s->audioGroup != group) return;
    if (s->decompressOnLoad) {
        const ALuint id = Ogg_DecompressSound(s);
        if (id != 0) s->alBuffer = int32_t(id);
        return;
    }
    if (s->streamed || s->compressed) return;  // the Ogg player decodes it while it plays
    std::string why;
    const ALuint id = alCreateBufferFromWAV(s->audioData, s->audioDataLength, &why);
    if (id == 0) {
        MainConsole->Printf("Audio: could not read the WAV data of \"%s\": %s\n", s->fileName.c_str(), why.c_str());
        return;
    }
    // The buffer is kept only when AL reports no error; otherwise the sound stays without one.
    if (Audio_CheckALError(nullptr) == AL_NO_ERROR) s->alBuffer = int32_t(id);
}

// AL refuses to delete a buffer that a source still holds. The error this raises is read and
// dropped, and alIsBuffer then shows whether the buffer survived. On false nothing in the record
// has changed, so the call can be repeated later; AudioGroup_Tick relies on that.
bool Audio_FreeSoundData(cAudio_Sound* s) {
    if (s->alBuffer > 0 && alIsBuffer(ALuint(s->alBuffer))) {
        const ALuint id = ALuint(s->alBuffer);
        alDeleteBuffers(1, &id);
        alGetError();
        if (alIsBuffer(id)) return false;  // a source still holds it
    }
    s->alBuffer = -1;
    s->audioData = nullptr;
    s->audioDataLength = 0;
    return true;
}

bool Audio_GroupCanUnload(int32_t group) {
    for (auto& owned : g_audio.voices) {
        if (!owned->active) continue;
        const cAudio_Sound* s = Audio_GetSound(owned->soundId);
        if (s != nullptr && s->audioGroup == group) return false;
    }
    return true;
}

// The stop is not immediate, so voices may stay active for a while afterwards;
// Audio_GroupCanUnload tells when the last has gone.
void Audio_StopGroup(int32_t group) {
    for (auto& owned : g_audio.voices) {
        if (!owned->active) continue;
        const cAudio_Sound* s = Audio_GetSound(owned->soundId);
        if (s != nullptr && s->audioGroup == group) Audio_StopVoice(owned.get(), false);
    }
}

// Covers the sounds of the data file only; buffer sounds, queues and streams are not searched.
void Audio_SetGroupGain(int32_t group, float gain, int32_t milliseconds) {
    for (int32_t id = 0; id < int32_t(g_audio.assets.size()); ++id) {
        const cAudio_Sound* s = g_audio.assets[size_t(id)].get();
        if (s != nullptr && s->audioGroup == group) Audio_SetGain(id, gain, milliseconds);
    }
}

namespace {

// Linear fade, where an endTime of 0 means that none is running. From gain 1 to 0 between 1000 and
// 5000, a clock of 2000 gives a fraction of 0.25 and a gain of 0.75. Once the clock has passed the
// end, the target is set exactly and endTime cleared.
void AdvanceFade(float* gain, float start, float target, int64_t startTime, int64_t* endTime, int64_t clock) {
    if (*endTime <= 0) return;
    if (clock > *endTime) {
        *gain = target;
        *endTime = 0;
        return;
    }
    const double fraction = double(std::min(clock, *endTime) - startTime) / double(*endTime - startTime);
    *gain = float(start + (target - start) * fraction);
}

}  // namespace

AudioState& Audio_State() { return g_audio; }

// The sound owns its AL buffer. Both -1 and 0 mean that there is none, and alIsBuffer skips an id
// that AL no longer knows.
cAudio_Sound::~cAudio_Sound() {
    if (alBuffer > 0 && alIsBuffer(ALuint(alBuffer))) {
        const ALuint id = ALuint(alBuffer);
        alDeleteBuffers(1, &id);
    }
    alBuffer = -1;
}

bool Audio_InUse() { return g_audio.inUse; }
bool Audio_NoAudio() { return g_audio.noAudio; }

bool Audio_Load(const uint8_t* image, uint64_t size, uint64_t chunk, uint32_t length) {
    StartupConsole->Printf("%s", "Audio_Load()\n");
    // Groups go first, because this joins load threads that may still be working on the sounds
    // cleared below.
    AudioGroup_Reset();
    Audio_ResetRecordings();
    g_audio.assets.clear();
    g_audio.bufferSounds.clear();
    g_audio.queues.clear();
    g_audio.streams.clear();
    g_audio.assetNames.clear();
    g_audio.assetHasName.clear();
    bool ok = true;
    const uint32_t count = ReadU32(image, size, chunk, &ok);
    // The table is a count followed by one offset per sound, so 10 sounds need 44 bytes. The sum
    // is done in 64 bits to keep a huge count from wrapping.
    if (!ok || uint64_t(count) * 4 + 4 > length) {
        MainConsole->Printf("%s", "Audio_Load: the sound table does not fit its chunk\n");
        return false;
    }
    g_audio.assets.resize(count);
    g_audio.assetNames.resize(count);
    g_audio.assetHasName.resize(count, false);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = ReadU32(image, size, chunk + 4 + uint64_t(i) * 4, &ok);
        // An empty entry leaves a null record in its place, so that the ids of the sounds after it
        // still match their position in the table.
        if (entry == 0) continue;
        // An entry is nine 4-byte fields, the last of them read at offset 32.
        if (uint64_t(entry) + 36 > size) {
            MainConsole->Printf("Audio_Load: sound %u lies outside the data file\n", i);
            return false;
        }
        auto s = std::make_unique<cAudio_Sound>();
        const char* name = TextAt(image, size, ReadU32(image, size, entry, &ok));
        SetFlagsFromKind(s.get(), int32_t(ReadU32(image, size, entry + 4, &ok)));
        const char* file = TextAt(image, size, ReadU32(image, size, entry + 12, &ok));
        if (file != nullptr) s->fileName = file;
        const uint32_t volume = ReadU32(image, size, entry + 20, &ok);
        // The file stores the volume as the bits of a float, so they are copied and not converted.
        std::memcpy(&s->gain, &volume, 4);
        s->audioGroup = int32_t(ReadU32(image, size, entry + 28, &ok));
        s->audioFileIndex = int32_t(ReadU32(image, size, entry + 32, &ok));
        s->pitch = 1.0f;
        // Marks the length as unknown until Audio_SoundLength works it out.
        s->length = -1.0f;
        if (name != nullptr) {
            g_audio.assetNames[i] = name;
            g_audio.assetHasName[i] = true;
        }
        g_audio.assets[i] = std::move(s);
    }
    return true;
}

// Binds each sound of one group to its bytes inside base. Nothing is copied, so base must stay in
// memory for as long as the sounds are bound to it.
bool Audio_WAVs(const uint8_t* base, uint64_t size, uint64_t chunk, uint32_t length, int32_t group) {
    StartupConsole->Printf("%s", "Audio_WAVs()\n");
    bool ok = true;
    const uint32_t count = ReadU32(base, size, chunk, &ok);
    if (!ok || uint64_t(count) * 4 + 4 > length) {
        MainConsole->Printf("%s", "Audio_WAVs: the audio file table does not fit its chunk\n");
        return false;
    }
    for (auto& s : g_audio.assets) {
        if (!s) continue;
        // Without a group table everything belongs to group 0. This overwrites the number read
        // from the file, so the groups have to be set up before this call.
        if (AudioGroup_Count() == 0) s->audioGroup = 0;
        if (s->audioGroup != group) continue;
        // Unbound first, so that a sound whose data is missing or out of range ends up with none
        // and not with an old pointer.
        s->audioData = nullptr;
        s->audioDataLength = 0;
        if (s->audioFileIndex < 0 || uint32_t(s->audioFileIndex) >= count) continue;
        const uint32_t offset = ReadU32(base, size, chunk + 4 + uint64_t(s->audioFileIndex) * 4, &ok);
        if (offset == 0) continue;
        const uint32_t bytes = ReadU32(base, size, offset, &ok);
        if (!ok || uint64_t(offset) + 4 + bytes > size) {
            MainConsole->Printf("Audio_WAVs: the audio file of \"%s\" runs past the end of the data file\n",
                                s->fileName.c_str());
            continue;
        }
        // Each audio file starts with its length in four bytes: at offset 1000 the length is read
        // from 1000 and the data begins at 1004.
        s->audioData = base + offset + 4;
        s->audioDataLength = bytes;
    }
    return true;
}

void Audio_CreateSources(int32_t count) {
    g_audio.voiceLimit = count - 1;
    // Ids start as 0, which stands for "no source", before AL fills them in.
    g_audio.sourceIds.assign(size_t(count), 0);
    alGenSources(count, g_audio.sourceIds.data());
    if (alGetError() != AL_NO_ERROR) MainConsole->Printf("Error creating audio sources %d\n", count);
    COggAudio_Init(4, count);
    g_audio.voiceLimit = count;
    Audio_CheckALError("Audio_CreateSources");
}

// There are two degrees of "off". With noAudio no device is opened at all; with only the option
// off, device and context are opened but there are no sources or listener and inUse stays false.
void Audio_Init(bool audioOption, bool noAudio) {
    g_audio.noAudio = noAudio;
    g_audio.inUse = audioOption && !noAudio;
    if (noAudio) return;
    // A context left from an earlier call is kept, so the device is not opened twice.
    if (g_audio.context == nullptr) {
        g_audio.device = alcOpenDevice(nullptr);
        g_audio.context = alcCreateContext(g_audio.device);
        alcMakeContextCurrent(g_audio.context);
        const ALenum pending = alGetError();
        if (pending != AL_NO_ERROR) MainConsole->Printf("AL Error : %08x(%d)\n", pending, pending);
    }
    if (!g_audio.inUse) return;
    if (!g_audio.listener) g_audio.listener = std::make_unique<AudioListener>();
    Audio_CreateSources(128);
    alDistanceModel(AL_INVERSE_DISTANCE);
    AudioListener& l = *g_audio.listener;
    // Replaces the facing and up vectors an AudioListener is built with. The values reach AL at
    // the first tick, through Audio_SendListener.
    l.position[0] = l.position[1] = l.position[2] = 0;
    l.at[0] = 0, l.at[1] = 0, l.at[2] = 1;
    l.up[0] = 0, l.up[1] = 1, l.up[2] = 0;
    Audio_CheckALError("Audio_Init");
}

// Handles group 0 only; the sounds of other groups are prepared when AudioGroup_LoadGroup brings
// in their file.
void Audio_Prepare() {
    if (!g_audio.inUse) return;
    AudioGroup_AssignSounds();
    for (auto& s : g_audio.assets)
        if (s) Audio_LoadSoundData(s.get(), 0);
}

void Audio_Tick() {
    if (!g_audio.inUse) return;
    const int64_t now = Timing_GetMicroseconds();
    // 0 means that no mix time has been set yet, as after Audio_CloseAll, so the first tick
    // supplies one.
    if (Mixer_LastMixTime() == 0) Mixer_SetLastMixTime(now);
    // One time stamp serves the whole tick: the asset fades here and the voice fades in
    // Audio_AdvanceFadeOf are worked out for the same moment.
    g_audio.clock = now;
    AL_SetTickTime(now);
    Audio_SendListener();
    Audio_CheckALError("Audio_Tick Start");
    for (auto& s : g_audio.assets)
        if (s) AdvanceFade(&s->gain, s->fadeStartGain, s->fadeTargetGain, s->fadeStartTime, &s->fadeEndTime, now);
    Audio_TickRecordings();
    Audio_TickVoices();
    COggAudio_Update();
    AudioGroup_Tick();
    Audio_TickQueues();
    Audio_TickEmitters();
    Audio_CheckALError("Audio_Tick End");
}

void Audio_PostSystemStatus() {
    const DsMapNamedValue values[] = {{"event_type", 0, "audio_system_status"}, {"status", 0, "available"}};
    AsyncEvent_PostMap(DsMap_CreateWith(2, values), ASYNC_EVENT_SYSTEM);
}

// Can also be called when no device was ever opened; the first block is then skipped and only the
// tables are cleared. The noAudio setting is kept.
void Audio_CloseAll() {
    if (g_audio.context != nullptr) {
        Audio_StopAll(true);
        // The Ogg threads end before the sources, buffers and sounds they use go away.
        COggAudio_Shutdown();
        AudioGroup_Reset();
        Audio_FreeBufferSoundsAndQueues();
        Audio_ResetRecordings();
        // The mixing thread ends before the sources and buffers it reads go away.
        alcCloseDevice(g_audio.device);
        g_audio.device = nullptr;
        Audio_ResetVoicesAndEmitters();
        // Sounds are destroyed while the context still exists, since their destructor makes AL
        // calls.
        g_audio.assets.clear();
        alcDestroyContext(g_audio.context);
        g_audio.context = nullptr;
    }
    // Repeats part of the work above for the case without a context. After a full close these
    // tables are already empty, so it does nothing more.
    AudioGroup_Reset();
    Audio_ResetRecordings();
    g_audio.assets.clear();
    g_audio.bufferSounds.clear();
    g_audio.queues.clear();
    g_audio.streams.clear();
    g_audio.assetNames.clear();
    g_audio.assetHasName.clear();
    g_audio.sourceIds.clear();
    g_audio.listener.reset();
    g_audio.inUse = false;
    g_audio.falloffModel = 0;
    g_audio.defaultListenerMask = 1;
    Mixer_SetLastMixTime(0);
    // Instance ids are never reset in a run: a stale id must not name a new sound.
}

void Audio_ResetForTest() {
    Audio_CloseAll();
    g_audio.noAudio = false;
    // The one place where instance numbering starts again, which a normal shut-down avoids.
    g_audio.nextInstanceId = AUDIO_INSTANCE_BASE + 1;
}

// Asset ids are plain table indices and are tried first; after them come the ranges for buffer
// sounds, queues and streams, so 200003 is slot 3 of the queues. Negative ids, empty slots,
// destroyed streams and instance ids all give null. A playing instance must first be turned into
// its soundId.
cAudio_Sound* Audio_GetSound(int32_t id) {
    if (id >= 0 && id < int32_t(g_audio.assets.size())) return g_audio.assets[size_t(id)].get();
    auto inTable = [](std::vector<std::unique_ptr<cAudio_Sound>>& table, int64_t slot) -> cAudio_Sound* {
        return slot >= 0 && slot < int64_t(table.size()) ? table[size_t(slot)].get() : nullptr;
    };
    if (id >= AUDIO_BUFFER_SOUND_BASE && id < AUDIO_QUEUE_BASE)
        return inTable(g_audio.bufferSounds, int64_t(id) - AUDIO_BUFFER_SOUND_BASE);
    if (id >= AUDIO_QUEUE_BASE && id < AUDIO_STREAM_BASE) return inTable(g_audio.queues, int64_t(id) - AUDIO_QUEUE_BASE);
    if (id >= AUDIO_STREAM_BASE && id < AUDIO_INSTANCE_BASE) {
        cAudio_Sound* s = inTable(g_audio.streams, int64_t(id) - AUDIO_STREAM_BASE);
        return s != nullptr && !s->destroyed ? s : nullptr;
    }
    return nullptr;
}

int32_t Audio_AssetCount() { return int32_t(g_audio.assets.size()); }

// Compares exactly and keeps going after a match, so when a name occurs twice the highest id is
// returned.
int32_t Audio_Find(const char* name) {
    if (name == nullptr) return -1;
    int32_t found = -1;
    for (size_t i = 0; i < g_audio.assetNames.size(); ++i)
        if (g_audio.assetHasName[i] && g_audio.assetNames[i] == name) found = int32_t(i);
    return found;
}

// Accepts an asset or a playing instance. Ids out of range give "<undefined>", but an asset that
// exists without a name gives null, which callers have to handle.
const char* Audio_GetName(int32_t id) {
    if (!g_audio.inUse) return "<undefined>";
    if (id >= AUDIO_INSTANCE_BASE) {
        const CNoise* voice = Audio_FindInstance(id);
        if (voice == nullptr) return "<undefined>";
        id = voice->soundId;
    }
    if (id < 0 || id >= int32_t(g_audio.assetNames.size())) return "<undefined>";
    return g_audio.assetHasName[size_t(id)] ? g_audio.assetNames[size_t(id)].c_str() : nullptr;
}

// For an instance, existing means that it is still playing. Buffer sounds, queues and streams are
// reported as absent even though Audio_GetSound finds them.
bool Audio_Exists(int32_t id) {
    if (g_audio.noAudio) return false;
    if (id >= AUDIO_INSTANCE_BASE) {
        const CNoise* voice = Audio_FindInstance(id);
        return voice != nullptr && Audio_GetSound(voice->soundId) != nullptr && Audio_VoiceIsPlaying(voice);
    }
    if (id >= AUDIO_BUFFER_SOUND_BASE) return false;
    return Audio_GetSound(id) != nullptr;
}

double Audio_SoundLength(int32_t id) {
    if (!g_audio.inUse) return -1;
    if (id >= AUDIO_INSTANCE_BASE) {
        const CNoise* voice = Audio_FindInstance(id);
        if (voice == nullptr) return -1;
        id = voice->soundId;
    }
    cAudio_Sound* s = Audio_GetSound(id);
    if (s == nullptr) return -1;
    // A length above 0 was worked out earlier and is reused; 0 and -1 both count as not known yet.
    if (s->length > 0) return s->length;
    if (s->IsOgg()) {
        COggAudio_ReadStreamInfo(s);
        return s->length;
    }
    if (s->alBuffer > 0) {
        int32_t bytes = 0, bits = 0, channels = 0, frequency = 0;
        const ALuint b = ALuint(s->alBuffer);
        alGetBufferi(b, AL_SIZE, &bytes);
        alGetBufferi(b, AL_BITS, &bits);
        alGetBufferi(b, AL_CHANNELS, &channels);
        alGetBufferi(b, AL_FREQUENCY, &frequency);
        // Requiring at least 8 bits keeps the sample size below from being 0 and dividing by it.
        if (alGetError() != AL_NO_ERROR || channels <= 0 || bits < 8 || frequency <= 0) return -1;
        // Seconds are bytes per channel, divided by bytes per sample and by the rate: 176400 bytes
        // of 16-bit stereo at 44100 make 88200, then 44100 samples, then 1 second.
        s->length = float(double(bytes / channels / (bits / 8)) / frequency);
        return s->length;
    }
    return s->length;
}

// Gives 1 for streamed and 0 for other sounds. Instance ids are not translated here, so they give
// -1.
int32_t Audio_GetType(int32_t id) {
    if (g_audio.noAudio) return -1;
    const cAudio_Sound* s = Audio_GetSound(id);
    if (s == nullptr) return -1;
    return s->streamed ? 1 : 0;
}

bool Audio_IsAvailable() { return g_audio.inUse; }

// Reading the error also clears it, so a call here takes it away from any later check. The code is
// returned for callers that must act on it.
int32_t Audio_CheckALError(const char* label) {
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        if (label != nullptr)
            MainConsole->Printf("OpenAL error: %d (%s)\n", error, label);
        else
            MainConsole->Printf("OpenAL error: %d\n", error);
    }
    return error;
}

void Audio_AdvanceFadeOf(CNoise* voice) {
    AdvanceFade(&voice->gain, voice->fadeStartGain, voice->fadeTargetGain, voice->fadeStartTime, &voice->fadeEndTime,
                g_audio.clock);
}

// Looks in the save area first, so a saved file hides one of the same name in the bundle. Nothing
// is opened here; the record just keeps the path.
int32_t Audio_CreateStream(const char* fileName) {
    if (fileName == nullptr) return -1;
    std::string path;
    if (LoadSave_SaveFileExists(fileName))
        path = LoadSave_MapSavePath(fileName);
    else if (LoadSave_BundleFileExists(fileName))
        path = LoadSave_MapBundlePath(fileName);
    if (path.empty()) {
        DebugConsole->Printf("audio_create_stream : could not file file '%s'\n", fileName);
        return -1;
    }
    // Takes the first empty slot or adds one at the end. Slots of destroyed streams still hold
    // their record and so are passed over, which keeps an old stream id from naming a new file.
    size_t slot = 0;
    while (slot < g_audio.streams.size() && g_audio.streams[slot]) ++slot;
    if (slot == g_audio.streams.size()) g_audio.streams.emplace_back();
    auto s = std::make_unique<cAudio_Sound>();
    s->alBuffer = 0;
    s->channels = 1;
    s->length = 0;
    s->streamed = s->compressed = true;
    s->fileName = path;
    s->streamPath = path;
    g_audio.streams[slot] = std::move(s);
    return AUDIO_STREAM_BASE + int32_t(slot);
}

// Returns 1 on success and -1 for an id outside the stream range, an unknown slot or a stream
// already destroyed.
int32_t Audio_DestroyStream(int32_t id) {
    if (id < AUDIO_STREAM_BASE || id >= AUDIO_INSTANCE_BASE) {
        DebugConsole->Printf("audio_destroy_stream : Invalid stream id: %d\n", id);
        return -1;
    }
    const size_t slot = size_t(id - AUDIO_STREAM_BASE);
    if (slot >= g_audio.streams.size() || !g_audio.streams[slot] || g_audio.streams[slot]->destroyed) return -1;
    // Voices are stopped before the mark is set, because from then on Audio_GetSound no longer
    // finds the stream.
    for (auto& owned : g_audio.voices)
        if (owned->soundId == id) Audio_StopVoice(owned.get(), true);
    // The record stays (an Ogg thread may still be closing its file); its slot is never reused.
    g_audio.streams[slot]->destroyed = true;
    return 1;
}
