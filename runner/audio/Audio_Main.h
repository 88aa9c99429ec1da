// The engine side of audio: the game's sounds from the data file, the sound hardware and the
// AL-style context, voices (one per AL source) that play sound instances, emitters, the listener
// and the falloff model, and the once-per-frame Audio_Tick. Main thread only; the device thread
// reaches the sources only through the AL layer's lock.
//
// Sound ids: sound assets from 0, buffer sounds 100000 + slot, play queues 200000 + slot, streams
// 300000 + slot, sound instances from 400001 (one counter, never reset in a run).
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t AUDIO_BUFFER_SOUND_BASE = 100000;
constexpr int32_t AUDIO_QUEUE_BASE = 200000;
constexpr int32_t AUDIO_STREAM_BASE = 300000;
constexpr int32_t AUDIO_INSTANCE_BASE = 400000;

struct CEmitter;
struct CNoise;

// The record behind every sound id below 400000.
struct cAudio_Sound {
    std::string fileName;
    float gain = 1.0f;
    float pitch = 1.0f;
    const uint8_t* audioData = nullptr;  // the audio file's bytes (after its length word), none until bound
    uint32_t audioDataLength = 0;
    int32_t bufferIndex = 0;
    int32_t audioFileIndex = 0;
    int32_t alBuffer = -1;  // 0 or below names no buffer
    float fadeStartGain = 0, fadeTargetGain = 0;
    int64_t fadeStartTime = 0, fadeEndTime = 0;  // microseconds; end 0 = no fade
    bool streamed = false, compressed = false, decompressOnLoad = false, destroyed = false;
    float length = 0;  // seconds; -1 = not yet known
    int32_t sampleRate = 0;
    int32_t channels = 1;
    float trackPosition = 0;
    int32_t audioGroup = 0;
    std::string streamPath;   // a streamed sound's file, once found
    int64_t totalFrames = 0;  // of an Ogg sound, once read
    // Play queues: the sample format (buffer_u8 or buffer_s16) and channel layout of what is
    // queued, and the voice that plays it (none until the first buffer is queued).
    bool isQueue = false;
    int32_t queueFormat = 0, queueChannels = 0;
    CNoise* queueVoice = nullptr;

    bool IsOgg() const { return streamed || compressed; }
    ~cAudio_Sound();
};

// A voice: one AL source's worth of a playing sound instance.
struct CNoise {
    bool active = false;
    int32_t softStop = 0;  // 0 = not stopping; 1-3 = frames since a soft stop
    bool compressed = false;
    bool stopPending = false;
    int32_t sourceIndex = -1;
    int32_t instanceId = 0;
    int32_t soundId = 0;
    float priority = 1.0f;
    bool loop = false;
    float gain = 1.0f;
    float startOffset = 0.0f;  // seconds; -1 = the sound's track position
    float pitch = 1.0f;
    uint32_t listenerMask = 1;
    float fadeStartGain = 0, fadeTargetGain = 0;
    int64_t fadeStartTime = 0, fadeEndTime = 0;
    CEmitter* emitter = nullptr;
};

struct SoundPlayRequest {
    int32_t kind = 0;  // 0 plain, 1 at a position, 2 on an emitter
    float x = 0, y = 0, z = 0;
    float falloffReference = 0, falloffMaximum = 0, falloffFactor = 0;
    cAudio_Sound* sound = nullptr;
    int32_t soundId = -1;
    CEmitter* emitter = nullptr;
    int32_t emitterIndex = -1;
    float priority = 0;
    bool loop = false;
    float gain = 1.0f;
    float offset = -1.0f;
    float pitch = 1.0f;
    uint32_t listenerMask = 1;
};

// ---- start-up and the frame ----
// SOND: one record per sound asset (offsets from the image start). False with a line for a table
// that does not fit the image.
bool Audio_Load(const uint8_t* image, uint64_t imageSize, uint64_t chunk, uint32_t length);
// AUDO: binds the sounds of the group to their audio files (offsets from base, the file's start).
bool Audio_WAVs(const uint8_t* base, uint64_t baseSize, uint64_t chunk, uint32_t length, int32_t group);
// Hardware, listener and sources. inUse: the data file's audio option and no -noaudio.
void Audio_Init(bool audioOption, bool noAudio);
// Turns the bound audio data of group 0 into AL buffers.
void Audio_Prepare();
void Audio_Tick();
// The asynchronous system event "audio_system_status" "available", posted when preparation has
// finished, whether or not audio is in use.
void Audio_PostSystemStatus();
// Every voice stopped now, the device closed and every record freed (the audio floor's shut-down,
// Audio_Floor.h).
void Audio_CloseAll();
// Tests: Audio_CloseAll, and the instance counter back at its start.
void Audio_ResetForTest();
bool Audio_InUse();
bool Audio_NoAudio();

// ---- sounds ----
cAudio_Sound* Audio_GetSound(int32_t id);
int32_t Audio_Find(const char* name);
const char* Audio_GetName(int32_t id);
int32_t Audio_AssetCount();
bool Audio_Exists(int32_t id);
double Audio_SoundLength(int32_t id);
int32_t Audio_GetType(int32_t id);
bool Audio_IsAvailable();
int32_t Audio_CheckALError(const char* label);

// ---- voices ----
int32_t Audio_PlayRequest(SoundPlayRequest& request);
CNoise* Audio_FindInstance(int32_t instanceId);
void Audio_StopSound(int32_t id);
void Audio_StopAll(bool immediate);
void Audio_PauseSound(int32_t id);
void Audio_ResumeSound(int32_t id);
void Audio_PauseAll();
void Audio_ResumeAll();
bool Audio_IsPlaying(int32_t id);
bool Audio_SoundIsPaused(int32_t id);
void Audio_SetGain(int32_t id, float gain, int32_t milliseconds);
double Audio_GetGain(int32_t id);
void Audio_SetPitch(int32_t id, float pitch);
double Audio_GetPitch(int32_t id);
// Rebuilds the voices over a new number of sources (at least 2, rounded as the Ogg threads need);
// every sound stops.
void Audio_SetChannelCount(int32_t count);
void Audio_SetTrackPosition(int32_t id, float seconds);
double Audio_GetTrackPos(int32_t id);
uint32_t Audio_GetSoundListenerMask(int32_t id);
void Audio_SetSoundListenerMask(int32_t id, uint32_t mask);
// The voice's effective gain and pitch as sent to its source.
float CNoise_GetGain(const CNoise* voice);
float CNoise_GetPitch(const CNoise* voice);
// The AL source id of a voice (0 when it has none).
uint32_t Audio_VoiceSource(const CNoise* voice);
int32_t Audio_VoiceCount();

// ---- streams: Ogg files named at run time ----
// The file from the save area, else the bundle area; the stream's id, or -1 when neither has it.
int32_t Audio_CreateStream(const char* fileName);
// 1 when destroyed (its voices stopped; the slot is never reused), -1 otherwise.
int32_t Audio_DestroyStream(int32_t id);

// ---- audio groups ----
// Soft stop of every voice playing a sound of the group.
void Audio_StopGroup(int32_t group);
void Audio_SetGroupGain(int32_t group, float gain, int32_t milliseconds);

// ---- buffer sounds and play queues ----
// format: 1 buffer_u8 or 4 buffer_s16; channels: 0 mono, 1 stereo, 2 3d (played as mono).
int32_t Audio_CreateBufferSound(int32_t buffer, int32_t format, int32_t rate, int32_t offset, int32_t length,
                                int32_t channels);
int32_t Audio_FreeBufferSound(int32_t id);
int32_t Audio_CreatePlayQueue(int32_t format, int32_t rate, int32_t channels);
int32_t Audio_QueueSound(int32_t queue, int32_t buffer, int32_t offset, int32_t length);
int32_t Audio_FreePlayQueue(int32_t id);

// ---- recording (16000 Hz mono 16-bit) ----
// Enumerates the capture devices again; recorder numbers index this list.
int32_t Audio_GetRecorderCount();
int32_t Audio_GetRecorderInfo(int32_t recorder);
// The recording's channel index, or -1.
int32_t Audio_StartRecording(int32_t recorder);
int32_t Audio_StopRecording(int32_t channel);

// ---- emitters, listener, falloff ----
CEmitter* Audio_GetEmitter(int32_t index);
int32_t Audio_CreateEmitter();
void Audio_FreeEmitter(int32_t index);
bool Audio_EmitterExists(int32_t index);
// The live emitters; the highest live index (-1 when none) and the table's length when asked.
int32_t Audio_EmitterCount(int32_t* highest = nullptr, int32_t* tableLength = nullptr);
void Audio_SetEmitterPosition(int32_t index, float x, float y, float z);
void Audio_SetEmitterVelocity(int32_t index, float x, float y, float z);
void Audio_SetEmitterGain(int32_t index, float gain);
void Audio_SetEmitterPitch(int32_t index, float pitch);
void Audio_SetEmitterFalloff(int32_t index, float reference, float maximum, float factor);
void Audio_SetEmitterListenerMask(int32_t index, uint32_t mask);
uint32_t Audio_GetEmitterListenerMask(int32_t index);
double Audio_GetEmitterGain(int32_t index);
double Audio_GetEmitterPitch(int32_t index);
void Audio_GetEmitterPosition(int32_t index, float out[3]);
void Audio_GetEmitterVelocity(int32_t index, float out[3]);
uint32_t Audio_EmitterMask(const CEmitter* emitter);

void Audio_SetListenerPosition(int32_t index, float x, float y, float z);
void Audio_SetListenerVelocity(int32_t index, float x, float y, float z);
void Audio_SetListenerOrientation(int32_t index, float ax, float ay, float az, float ux, float uy, float uz);
void Audio_SetMasterGain(int32_t index, float gain);
double Audio_GetMasterGain(int32_t index);
int32_t Audio_GetListenerData(int32_t index);
int32_t Audio_GetListenerInfo(int32_t index);
uint32_t Audio_GetListenerMask();
void Audio_SetListenerMask(uint32_t mask);
void Audio_SetFalloffModel(int32_t model);
int32_t Audio_GetFalloffModel();
