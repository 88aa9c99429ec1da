// State shared by the audio system's files (sounds, voices, emitters); nothing outside runner/audio.
#pragma once

#include <memory>
#include <vector>

#include "runner/audio/AL_Device.h"
#include "runner/audio/AL_Layer.h"
#include "runner/audio/Audio_Main.h"

struct CEmitter {
    float x = 0, y = 0, z = 0;
    float vx = 0, vy = 0, vz = 0;
    bool active = false;
    float falloffReference = 100.0f;
    float falloffMaximum = 100000.0f;
    float falloffFactor = 1.0f;
    float gain = 1.0f;
    float pitch = 1.0f;
    uint32_t listenerMask = 1;
    std::vector<CNoise*> voices;  // not owning; null slots are empty

    void AddVoice(CNoise* voice);
    void RemoveVoice(CNoise* voice);
};

struct AudioListener {
    float position[3] = {0, 0, 0};
    float velocity[3] = {0, 0, 0};
    float at[3] = {0, 0, -1.0f};
    float up[3] = {0, 0, 1.0f};
    float gain = 1.0f;
    bool changed = true;
};

struct AudioState {
    bool inUse = false;
    bool noAudio = false;
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    std::vector<std::unique_ptr<cAudio_Sound>> assets;
    std::vector<std::string> assetNames;
    std::vector<bool> assetHasName;
    std::vector<std::unique_ptr<cAudio_Sound>> bufferSounds;  // id 100000 + slot; null slots are empty
    std::vector<std::unique_ptr<cAudio_Sound>> queues;        // id 200000 + slot
    std::vector<std::unique_ptr<cAudio_Sound>> streams;       // id 300000 + slot; destroyed ones keep theirs
    std::vector<std::unique_ptr<CNoise>> voices;
    std::vector<ALuint> sourceIds;
    int32_t voiceLimit = 0;
    int32_t nextInstanceId = AUDIO_INSTANCE_BASE + 1;
    std::vector<std::unique_ptr<CEmitter>> emitters;
    std::unique_ptr<AudioListener> listener;
    uint32_t defaultListenerMask = 1;
    int32_t falloffModel = 0;
    int64_t clock = 0;
};

AudioState& Audio_State();
// The AL source of a voice slot; 0 when there is none.
ALuint Audio_SourceOf(const CNoise* voice);
ALenum Audio_SourceState(const CNoise* voice);
// True when the voice's sound is an Ogg sound or its source is playing or paused.
bool Audio_VoiceIsPlaying(const CNoise* voice);
void Audio_StopVoice(CNoise* voice, bool immediate);
void Audio_ReleaseVoice(CNoise* voice);
void Audio_TickVoices();
void Audio_TickEmitters();
void Audio_SendListener();
void Audio_CreateSources(int32_t count);
void Audio_ResetVoicesAndEmitters();
void Audio_AdvanceFadeOf(CNoise* voice);
// A voice for the sound id at that priority (a play queue finds its own voice first), or none.
CNoise* Audio_AllocVoice(int32_t soundId, float priority);
void Audio_SetupVoice(CNoise* voice, const SoundPlayRequest& request);
CNoise* Audio_FindQueueVoice(int32_t soundId);
// Unqueues the voice's played buffers, frees their buffer sounds and, for a play queue, reports
// each with the playback event (shutdown: it came off because the queue stopped).
void Audio_ProcessQueue(CNoise* voice, int32_t soundId, bool shutdown);
void Audio_TickQueues();
void Audio_FreeBufferSoundsAndQueues();
// Makes a sound of that group playable from its bound data (WAV to an AL buffer, Ogg decoded
// whole when marked so); safe on the group load thread.
void Audio_LoadSoundData(cAudio_Sound* sound, int32_t group);
// Drops what LoadData made and the binding to the group file (an unloaded group); false, keeping
// everything, while a source still holds the sound's buffer.
bool Audio_FreeSoundData(cAudio_Sound* sound);
// True when no active voice plays a sound of the group.
bool Audio_GroupCanUnload(int32_t group);
// Hands each recording's captured samples over once there are more than 0.1 s of them.
void Audio_TickRecordings();
// Every recording stopped and closed; no device list.
void Audio_ResetRecordings();
