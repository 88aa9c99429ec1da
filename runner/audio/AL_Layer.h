// The AL-style object layer every sound ends in: one context that owns sources, buffers, the
// listener, a last-error code and one re-entrant lock ("ALC"). Named and numbered as OpenAL 1.1,
// with our own differences:
//   - a buffer refers to the caller's sample memory (no copy); the caller keeps it alive;
//   - the last error wins (a later error overwrites an earlier one);
//   - a deleted source's record and id come back, with their properties, at the next generation;
//   - listener masks, a non-positional flag, a per-source distance model and doppler factor, two
//     scaled distance models, buffer names and buffers that own their memory.
// Every call holds the context lock for its whole body (alGetError and alSetPlayListenerMask
// excepted), so the device thread's mix never sees a half-made change.
#pragma once

#include <cfloat>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

using ALenum = int32_t;
using ALuint = uint32_t;

constexpr ALenum AL_NO_ERROR = 0;
constexpr ALenum AL_INVALID_NAME = 0xA001;
constexpr ALenum AL_INVALID_ENUM = 0xA002;
constexpr ALenum AL_INVALID_VALUE = 0xA003;
constexpr ALenum AL_INVALID_OPERATION = 0xA004;

constexpr ALenum AL_INITIAL = 0x1011;
constexpr ALenum AL_PLAYING = 0x1012;
constexpr ALenum AL_PAUSED = 0x1013;
constexpr ALenum AL_STOPPED = 0x1014;
constexpr ALenum AL_UNDETERMINED = 0x1030;

constexpr ALenum AL_NONE = 0;
constexpr ALenum AL_INVERSE_DISTANCE = 0xD001;
constexpr ALenum AL_INVERSE_DISTANCE_CLAMPED = 0xD002;
constexpr ALenum AL_LINEAR_DISTANCE = 0xD003;
constexpr ALenum AL_LINEAR_DISTANCE_CLAMPED = 0xD004;
constexpr ALenum AL_EXPONENT_DISTANCE = 0xD005;
constexpr ALenum AL_EXPONENT_DISTANCE_CLAMPED = 0xD006;
constexpr ALenum AL_INVERSE_DISTANCE_SCALED = 0xD007;
constexpr ALenum AL_EXPONENT_DISTANCE_SCALED = 0xD008;

constexpr ALenum AL_FREQUENCY = 0x2001;
constexpr ALenum AL_BITS = 0x2002;
constexpr ALenum AL_CHANNELS = 0x2003;
constexpr ALenum AL_SIZE = 0x2004;

constexpr ALenum AL_CONE_INNER_ANGLE = 0x1001;
constexpr ALenum AL_CONE_OUTER_ANGLE = 0x1002;
constexpr ALenum AL_PITCH = 0x1003;
constexpr ALenum AL_POSITION = 0x1004;
constexpr ALenum AL_DIRECTION = 0x1005;
constexpr ALenum AL_VELOCITY = 0x1006;
constexpr ALenum AL_LOOPING = 0x1007;
constexpr ALenum AL_BUFFER = 0x1009;
constexpr ALenum AL_GAIN = 0x100A;
constexpr ALenum AL_MIN_GAIN = 0x100D;
constexpr ALenum AL_MAX_GAIN = 0x100E;
constexpr ALenum AL_ORIENTATION = 0x100F;
constexpr ALenum AL_SOURCE_STATE = 0x1010;
constexpr ALenum AL_BUFFERS_QUEUED = 0x1015;
constexpr ALenum AL_BUFFERS_PROCESSED = 0x1016;
constexpr ALenum AL_REFERENCE_DISTANCE = 0x1020;
constexpr ALenum AL_ROLLOFF_FACTOR = 0x1021;
constexpr ALenum AL_CONE_OUTER_GAIN = 0x1022;
constexpr ALenum AL_MAX_DISTANCE = 0x1023;
constexpr ALenum AL_SEC_OFFSET = 0x1024;
constexpr ALenum AL_SAMPLE_OFFSET = 0x1025;
constexpr ALenum AL_BYTE_OFFSET = 0x1026;
constexpr ALenum AL_SOURCE_TYPE = 0x1027;
constexpr ALenum AL_SOURCE_RELATIVE = 0x202;
constexpr ALenum AL_DOPPLER_FACTOR_SOURCE = 0xC000;
constexpr ALenum AL_DISTANCE_MODEL = 0xD000;
constexpr ALenum AL_SOURCE_NONPOSITIONAL = 0xE000;

constexpr ALenum AL_FORMAT_MONO8 = 0x1100;
constexpr ALenum AL_FORMAT_MONO16 = 0x1101;
constexpr ALenum AL_FORMAT_STEREO8 = 0x1102;
constexpr ALenum AL_FORMAT_STEREO16 = 0x1103;
constexpr ALenum AL_FORMAT_MONO_FLOAT32 = 0x10010;
constexpr ALenum AL_FORMAT_STEREO_FLOAT32 = 0x10011;
constexpr ALenum AL_FORMAT_MONO_DOUBLE_EXT = 0x10012;
constexpr ALenum AL_FORMAT_STEREO_DOUBLE_EXT = 0x10013;
constexpr ALenum AL_FORMAT_QUAD8 = 0x1204;
constexpr ALenum AL_FORMAT_QUAD16 = 0x1205;
constexpr ALenum AL_FORMAT_QUAD32 = 0x1206;
constexpr ALenum AL_FORMAT_QUAD8_LOKI = 0x10004;
constexpr ALenum AL_FORMAT_QUAD16_LOKI = 0x10005;
constexpr ALenum AL_FORMAT_51CHN8 = 0x120A;
constexpr ALenum AL_FORMAT_51CHN16 = 0x120B;
constexpr ALenum AL_FORMAT_51CHN32 = 0x120C;
constexpr ALenum AL_FORMAT_61CHN8 = 0x120D;
constexpr ALenum AL_FORMAT_61CHN16 = 0x120E;
constexpr ALenum AL_FORMAT_61CHN32 = 0x120F;
constexpr ALenum AL_FORMAT_71CHN8 = 0x1210;
constexpr ALenum AL_FORMAT_71CHN16 = 0x1211;
constexpr ALenum AL_FORMAT_71CHN32 = 0x1212;

// Channels and bytes per sample of a format; 0 for an unknown one.
int AL_FormatChannels(ALenum format);
int AL_FormatBytes(ALenum format);

struct ALCdevice;

struct ALbuffer {
    const uint8_t* data = nullptr;  // the caller's memory, or ours when ownsData
    int32_t size = 0, format = 0, frequency = 0, frameSize = 0;
    int32_t loopStart = 0, frameCount = 0;
    bool ownsData = false;
    ALuint id = 0;
    std::string name;
    ALbuffer* queueNext = nullptr;  // the queue of the source that holds it
};

// Channel gains and the doppler pitch factor of one mix, kept for the next mix's ramp.
struct ALmixParams {
    float gains[9] = {};
    float dopplerPitch = 0;
};

struct ALsource {
    // The buffer queue: first and last queued, counts.
    ALbuffer* queueFirst = nullptr;
    ALbuffer* queueLast = nullptr;
    int32_t queued = 0, processed = 0;
    uint32_t listenerMask = 1;
    ALuint id = 0;
    ALenum state = AL_INITIAL;
    bool firstMix = false;
    bool nonPositional = false;
    ALmixParams previous;
    int64_t playTime = 0;        // microseconds: the audio tick's time stamp at alSourcePlay
    int32_t delayedFrames = 0;   // frames mixed in a delayed start, for the advance
    float pitch = 1.0f;
    float appliedGain = 1.0f;    // what the last mix used; AL_GAIN reads this
    float gain = 1.0f, coneOuterGain = 0.0f, minGain = 0.0f, maxGain = 1.0f;
    float coneInner = 360.0f, coneOuter = 360.0f;
    float referenceDistance = 1.0f, maxDistance = FLT_MAX, rolloff = 1.0f;
    float position[3] = {}, velocity[3] = {}, direction[3] = {};
    bool relative = false, looping = false;
    ALenum distanceModel = AL_INVERSE_DISTANCE_CLAMPED;
    uint32_t readFrame = 0, readFraction = 0;  // 14 fraction bits
    float dopplerFactor = 1.0f;
    ALbuffer* current = nullptr;
    float dopplerPitch = 0;
};

struct ALCcontext {
    ALenum lastError = AL_NO_ERROR;
    ALenum distanceModel = AL_NONE;
    float listenerPosition[3] = {}, listenerVelocity[3] = {};
    float listenerUp[3] = {0, 1, 0}, listenerAt[3] = {0, 0, -1};
    float listenerGain = 1.0f;
    float dopplerFactor = 1.0f, dopplerVelocity = 1.0f, speedOfSound = 343.3f;
    uint32_t playListenerMask = 1;
    std::recursive_mutex lock;  // "ALC"
    std::vector<ALsource*> sources;      // creation order
    std::vector<ALsource*> freeSources;  // last freed at the back
    // The live source of each id (null once deleted): every query names its source by id, many
    // a frame, so the lookup must not walk the sources.
    std::vector<ALsource*> sourceById;
    ALuint nextSourceId = 1;
    std::vector<ALbuffer*> buffers;
    ALuint nextBufferId = 1;
    ALCdevice* device = nullptr;
    ~ALCcontext();
};

// Context and errors.
ALCcontext* alcCreateContext(ALCdevice* device);
void alcDestroyContext(ALCcontext* context);
ALCcontext* alcGetCurrentContext();
bool alcMakeContextCurrent(ALCcontext* context);
ALenum alGetError();
void alDistanceModel(ALenum model);
void alSetPlayListenerMask(uint32_t mask);
// The audio tick's time stamp that alSourcePlay gives a source (microseconds).
void AL_SetTickTime(int64_t microseconds);
int64_t AL_TickTime();

// Sources.
void alGenSources(int count, ALuint* ids);
void alDeleteSources(int count, const ALuint* ids);
void alSourcePlay(ALuint id);
void alSourcePause(ALuint id);
void alSourceStop(ALuint id);
void alSourceQueueBuffers(ALuint id, int count, const ALuint* buffers);
void alSourceUnqueueBuffers(ALuint id, int count, ALuint* buffers);
void alSourceListenerMask(ALuint id, uint32_t mask);
void alSourcef(ALuint id, ALenum param, float value);
void alSource3f(ALuint id, ALenum param, float x, float y, float z);
void alSourcei(ALuint id, ALenum param, int32_t value);
void alGetSourcef(ALuint id, ALenum param, float* value);
void alGetSourcei(ALuint id, ALenum param, int32_t* value);

// Buffers.
void alGenBuffers(int count, ALuint* ids);
void alDeleteBuffers(int count, const ALuint* ids);
bool alIsBuffer(ALuint id);
void alBufferData(ALuint id, ALenum format, const void* data, int32_t size, int32_t frequency);
void alGetBufferi(ALuint id, ALenum param, int32_t* value);
void alBufferName(ALuint id, const char* name);
void alBufferOwnData(ALuint id);
// One new buffer of mono or stereo 8- or 16-bit samples over data (not copied); 0 when channels or
// bits are other values or any call failed.
ALuint alCreateBufferFromPCM(const void* data, int32_t size, int channels, int bits, float rate);
// A buffer over the "data" chunk of a RIFF WAVE image in memory; 0 for anything that is not whole,
// integer-PCM WAVE (the reason in *why when given).
ALuint alCreateBufferFromWAV(const void* data, uint32_t size, std::string* why = nullptr);

// Listener.
void alListener3f(ALenum param, float x, float y, float z);
void alListenerf(ALenum param, float value);
void alListenerfv(ALenum param, const float* values);

// For the mixer and the debug views: the source and buffer of an id, or null. Caller holds the lock.
ALsource* AL_FindSource(ALCcontext* context, ALuint id);
ALbuffer* AL_FindBuffer(ALCcontext* context, ALuint id);
