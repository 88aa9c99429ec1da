// Voices: pooled over the AL sources, with priorities and stealing, gain fades, pitch, pause and
// the two kinds of stop.
#include <algorithm>
#include <cmath>

#include <filesystem>

#include "runner/audio/Audio_Internal.h"
#include "runner/audio/Audio_Group.h"
#include "runner/audio/Audio_Ogg.h"
#include "runner/library/files/File_Area.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/support/Timing.h"

namespace {


// Ids are told apart by range alone; the upper bound is exclusive.
bool IsQueueId(int32_t id) { return id >= AUDIO_QUEUE_BASE && id < AUDIO_STREAM_BASE; }

// A voice with a source can be told things; soft-stopping ones are already on their way out.
bool Live(const CNoise* v) { return v->active && v->softStop == 0 && Audio_SourceOf(v) != 0; }

}  // namespace

// Unlike Audio_FindInstance, this does not ask for an active voice: a queue's voice can be idle
// and still hold the buffers that wait on its source.
CNoise* Audio_FindQueueVoice(int32_t soundId) {
    for (auto& owned : Audio_State().voices)
        if (owned->soundId == soundId && owned->softStop == 0) return owned.get();
    return nullptr;
}

// Looks for a voice in order of cost: the queue's own idle voice, a free or finished one, a new
// one while the limit allows, then a stolen one. Returns null when nothing may be stolen. The
// caller must still run Audio_SetupVoice, since the voice keeps its previous fields.
CNoise* Audio_AllocVoice(int32_t soundId, float priority) {
    const cAudio_Sound* wanted = Audio_GetSound(soundId);
    const bool wantedOgg = wanted != nullptr && wanted->IsOgg();
    if (wanted != nullptr && wanted->isQueue) {
        if (CNoise* v = Audio_FindQueueVoice(soundId)) {
            const ALenum state = Audio_SourceState(v);
            // The queue gets its own voice back if that voice is idle, so buffers already queued
            // on its source are played. If it is still playing or paused, the search goes on
            // below.
            if (!v->active || Audio_GetSound(v->soundId) == nullptr ||
                (!v->compressed && state != AL_PLAYING && state != AL_PAUSED))
                return v;
        }
    }
    for (auto& owned : Audio_State().voices) {
        CNoise* v = owned.get();
        if (IsQueueId(v->soundId)) {
            // A queue's voice keeps its source while buffers wait on it.
            int32_t queued = 0;
            alGetSourcei(Audio_SourceOf(v), AL_BUFFERS_QUEUED, &queued);
            if (queued > 0) continue;
        }
        if (!v->active) return v;
        // An Ogg voice is not judged by its source state: the source can stop while its thread is
        // still refilling it, so a stopped source does not mean a finished stream.
        if (!v->compressed) {
            const ALenum state = Audio_SourceState(v);
            if (state == AL_STOPPED || state == AL_INITIAL) {
                // The voice ended by itself, so its emitter link and buffer are still in place and
                // must be dropped before it is used again.
                Audio_ReleaseVoice(v);
                return v;
            }
        }
    }
    const int32_t n = int32_t(Audio_State().voices.size());
    if (n < Audio_State().voiceLimit) {
        auto voice = std::make_unique<CNoise>();
        // Voice n is paired with source n for life, so voices must be appended in order and not
        // removed singly.
        voice->sourceIndex = n;
        voice->listenerMask = Audio_State().defaultListenerMask;
        Audio_State().voices.push_back(std::move(voice));
        return Audio_State().voices.back().get();
    }
    // Steal the lowest priority strictly below the request; an Ogg voice only for an Ogg sound.
    CNoise* victim = nullptr;
    for (auto& owned : Audio_State().voices) {
        CNoise* v = owned.get();
        if (v->compressed && !wantedOgg) continue;
        // Equal priority is not enough. With voices at 3, 5 and 1, a request at 5 takes the one at
        // 1, while a request at 1 takes none. On a tie between victims the earlier voice goes.
        if (!(v->priority < priority)) continue;
        if (victim == nullptr || v->priority < victim->priority) victim = v;
    }
    if (victim == nullptr) return nullptr;
    Audio_StopVoice(victim, true);
    return victim;
}

namespace {

// True means the request must be refused. Each failure but a system not in use prints a line. The
// sound is tested for null before its group is read.
bool CheckRequestFails(const SoundPlayRequest& r) {
    if (!Audio_State().inUse) return true;
    if (r.sound == nullptr) {
        MainConsole->Printf("Error: No sound found for asset index %d\n", r.soundId);
        return true;
    }
    if (!AudioGroup_IsLoaded(r.sound->audioGroup)) {
        const char* name = Audio_GetName(r.soundId);
        MainConsole->Printf("Error: Audio group for %s (%d) is not loaded\n", name != nullptr ? name : "",
                            r.sound->audioGroup);
        return true;
    }
    if (r.kind == 2) {
        if (r.emitter == nullptr) {
            MainConsole->Printf("Error: No emitter found for index %d\n", r.emitterIndex);
            return true;
        }
        if (!r.emitter->active) {
            MainConsole->Printf("Error: Emitter %d is inactive\n", r.emitterIndex);
            return true;
        }
    }
    return false;
}

// The AL distance model of the stored falloff number; -1 with a line for an unknown one.
int32_t SourceDistanceModel() {
    const int32_t model = Audio_State().falloffModel;
    if (model == 0) return AL_NONE;
    // Model 1 is AL_INVERSE_DISTANCE itself and the others follow in order, so model 3 gives the
    // constant two above it, AL_LINEAR_DISTANCE.
    if (model >= 1 && model <= 8) return AL_INVERSE_DISTANCE + (model - 1);
    MainConsole->Printf("%s", "Audio falloff is an unknown model\n");
    return -1;
}

}  // namespace

// Writes the whole request into the voice and its source without starting it. It clears the fade
// and soft stop left by the previous use, which would otherwise mute or stop the new sound.
void Audio_SetupVoice(CNoise* v, const SoundPlayRequest& r) {
    v->fadeStartGain = v->fadeTargetGain = 0;
    v->fadeStartTime = v->fadeEndTime = 0;
    v->softStop = 0;
    // A fresh number for each play, so a handle kept from an earlier use of this voice no longer
    // finds it.
    v->instanceId = Audio_State().nextInstanceId++;
    v->soundId = r.soundId;
    v->priority = r.priority;
    v->loop = r.loop;
    v->gain = r.gain;
    v->startOffset = r.offset;
    v->pitch = r.pitch;
    v->listenerMask = r.listenerMask;
    v->emitter = r.kind == 2 ? r.emitter : nullptr;
    if (v->emitter != nullptr) v->emitter->AddVoice(v);
    const ALuint src = Audio_SourceOf(v);
    // Gain and pitch are products that read the voice's sound id and emitter, so those fields must
    // be set before this point.
    alSourcef(src, AL_GAIN, CNoise_GetGain(v));
    alSourcef(src, AL_PITCH, CNoise_GetPitch(v));
    switch (r.kind) {
    case 0:
        alSourcef(src, AL_MAX_DISTANCE, 100000.0f);
        // A position of zero relative to the listener keeps the sound at the listener wherever
        // that moves, so it is heard without distance or direction.
        alSourcei(src, AL_SOURCE_RELATIVE, 1);
        alSource3f(src, AL_POSITION, 0, 0, 0);
        alSource3f(src, AL_VELOCITY, 0, 0, 0);
        break;
    case 1:
        alSourcef(src, AL_MAX_DISTANCE, r.falloffMaximum);
        alSourcei(src, AL_SOURCE_RELATIVE, 0);
        alSource3f(src, AL_POSITION, r.x, r.y, r.z);
        alSource3f(src, AL_VELOCITY, 0, 0, 0);
        alSourcef(src, AL_REFERENCE_DISTANCE, r.falloffReference);
        alSourcef(src, AL_ROLLOFF_FACTOR, r.falloffFactor);
        alSourcei(src, AL_DISTANCE_MODEL, SourceDistanceModel());
        break;
    case 2: {
        // Position, velocity and falloff come from the emitter as it is now; the request's own x,
        // y, z and falloff are ignored for this kind.
        const CEmitter* e = r.emitter;
        alSourcef(src, AL_MAX_DISTANCE, e->falloffMaximum);
        alSourcei(src, AL_SOURCE_RELATIVE, 0);
        alSource3f(src, AL_POSITION, e->x, e->y, e->z);
        alSource3f(src, AL_VELOCITY, e->vx, e->vy, e->vz);
        alSourcef(src, AL_REFERENCE_DISTANCE, e->falloffReference);
        alSourcef(src, AL_ROLLOFF_FACTOR, e->falloffFactor);
        alSourcei(src, AL_DISTANCE_MODEL, SourceDistanceModel());
        break;
    }
    default: break;
    }
}

namespace {

// Starts playback by one of three routes: a queue plays what is already on its source, an Ogg
// sound goes to its decoder, and a plain sound binds its buffer. A sound that fits none returns
// false.
bool StartVoice(cAudio_Sound* s, CNoise* v) {
    bool started = false;
    if (s->isQueue) {
        alSetPlayListenerMask(v->listenerMask);
        alSourcePlay(Audio_SourceOf(v));
        started = true;
    } else if (s->IsOgg()) {
        // The path is resolved at the first play and kept in the sound, so later plays skip the
        // file lookup.
        if (s->streamed && s->streamPath.empty()) {
            const std::string mapped = LoadSave_MapBundlePath(s->fileName.c_str());
            if (!mapped.empty() && std::filesystem::is_regular_file(mapped)) s->streamPath = mapped;
        }
        started = COggAudio_PlaySound(s, v) != -1;
    } else if (s->alBuffer > 0) {
        const ALuint src = Audio_SourceOf(v);
        alSourcei(src, AL_BUFFER, s->alBuffer);
        alBufferName(ALuint(s->alBuffer), s->fileName.c_str());
        const ALenum error = alGetError();
        if (error != AL_NO_ERROR) MainConsole->Printf("Error setting audio sample buffer %d\n", error);
        alSourcei(src, AL_LOOPING, v->loop ? 1 : 0);
        // An offset of -1 means none was asked for; the position stored by Audio_SetTrackPosition
        // is then used.
        alSourcef(src, AL_SEC_OFFSET, v->startOffset != -1.0f ? v->startOffset : s->trackPosition);
        Audio_CheckALError("Failed to set track position");
        alSetPlayListenerMask(v->listenerMask);
        alSourcePlay(src);
        started = true;
    }
    // The voice becomes active here and not in Audio_SetupVoice, so a failed start leaves it free
    // for the next request. The emitter link made during setup is undone in that case.
    if (started) {
        v->stopPending = false;
        v->compressed = s->IsOgg();
        v->active = true;
    } else if (v->emitter != nullptr) {
        v->emitter->RemoveVoice(v);
    }
    return started;
}

// An instance id reaches at most one voice, and not one that is soft-stopping. A sound id reaches
// each voice that carries it, idle and soft-stopping ones included, so visit must test for active
// itself.
template <typename Visit>
void ForVoicesOf(int32_t id, Visit visit) {
    if (id >= AUDIO_INSTANCE_BASE) {
        if (CNoise* v = Audio_FindInstance(id)) visit(v);
        return;
    }
    for (auto& owned : Audio_State().voices)
        if (owned->soundId == id) visit(owned.get());
}

}  // namespace

// Returns 0, which names no source, for a null voice or an index outside the source list. Callers
// test for 0 before they touch AL.
ALuint Audio_SourceOf(const CNoise* v) {
    if (v == nullptr || v->sourceIndex < 0 || size_t(v->sourceIndex) >= Audio_State().sourceIds.size()) return 0;
    return Audio_State().sourceIds[size_t(v->sourceIndex)];
}

ALenum Audio_SourceState(const CNoise* v) {
    // A voice without a source therefore reads as stopped.
    int32_t state = AL_STOPPED;
    const ALuint src = Audio_SourceOf(v);
    if (src != 0) alGetSourcei(src, AL_SOURCE_STATE, &state);
    return state;
}

uint32_t Audio_VoiceSource(const CNoise* voice) { return Audio_SourceOf(voice); }
int32_t Audio_VoiceCount() { return int32_t(Audio_State().voices.size()); }

// Paused counts as playing. An active Ogg voice counts whatever its source says, as the source may
// be briefly empty between refills.
bool Audio_VoiceIsPlaying(const CNoise* v) {
    if (!v->active) return false;
    if (v->compressed) return true;
    const ALenum state = Audio_SourceState(v);
    return state == AL_PLAYING || state == AL_PAUSED;
}

// The gain heard is voice times sound times emitter, where a missing sound or emitter counts as 1:
// 0.5 * 0.8 * 0.5 gives 0.2. Fades and setters change one factor and then send this product to the
// source.
float CNoise_GetGain(const CNoise* v) {
    const cAudio_Sound* s = Audio_GetSound(v->soundId);
    return float(double(v->gain) * (s != nullptr ? double(s->gain) : 1.0) *
                 (v->emitter != nullptr ? double(v->emitter->gain) : 1.0));
}

// Multiplies like the gain. Audio_SetPitch limits the single factors, not the product: 256 on the
// voice and 2 on the sound give 512.
float CNoise_GetPitch(const CNoise* v) {
    const cAudio_Sound* s = Audio_GetSound(v->soundId);
    return float(double(v->pitch) * (s != nullptr ? double(s->pitch) : 1.0) *
                 (v->emitter != nullptr ? double(v->emitter->pitch) : 1.0));
}

// Returns the new instance id, or -1 when the request is refused or no voice can be had. The
// checks come first so that a bad request does not steal a voice.
int32_t Audio_PlayRequest(SoundPlayRequest& r) {
    if (CheckRequestFails(r)) return -1;
    CNoise* v = Audio_AllocVoice(r.soundId, r.priority);
    if (v == nullptr) return -1;
    Audio_CheckALError("Before playing sound");
    Audio_SetupVoice(v, r);
    StartVoice(r.sound, v);
    Audio_CheckALError("After playing sound");
    return v->instanceId;
}

// Soft-stopping voices are hidden, so a stopped instance is gone for callers at once although its
// source runs a few ticks longer.
CNoise* Audio_FindInstance(int32_t instanceId) {
    for (auto& owned : Audio_State().voices)
        if (owned->active && owned->instanceId == instanceId && owned->softStop == 0) return owned.get();
    return nullptr;
}

// Makes the voice free for Audio_AllocVoice. The flags and the emitter link are cleared even when
// there is no source.
void Audio_ReleaseVoice(CNoise* v) {
    v->active = false;
    v->softStop = 0;
    v->stopPending = false;
    if (v->emitter != nullptr) v->emitter->RemoveVoice(v);
    const ALuint src = Audio_SourceOf(v);
    if (src == 0) return;
    Audio_ProcessQueue(v, v->soundId, true);
    // A queue's voice keeps what still waits on it; the queue plays it at its next start.
    int32_t queued = 0;
    alGetSourcei(src, AL_BUFFERS_QUEUED, &queued);
    // Detaches the buffer, since AL refuses to delete one that is still attached to a source.
    if (queued == 0) alSourcei(src, AL_BUFFER, 0);
}

// The soft stop mutes the voice and leaves the real stop to Audio_TickVoices; the immediate one
// stops it now. An idle voice is skipped unless it belongs to a queue, whose source may still hold
// buffers.
void Audio_StopVoice(CNoise* v, bool immediate) {
    if (v == nullptr || (!v->active && !IsQueueId(v->soundId))) return;
    if (!immediate) {
        if (v->softStop != 0) return;
        v->softStop = 1;
        // The source is silenced before it is stopped, which avoids a click from cutting the wave
        // off.
        v->gain = 0;
        v->priority = -1000000000.0f;  // the first to be stolen
        alSourcef(Audio_SourceOf(v), AL_GAIN, CNoise_GetGain(v));
        return;
    }
    v->stopPending = true;
    if (v->compressed) {
        // The Ogg thread stops the stream at its next poll; the voice is released once it has.
        COggAudio_Stop(v->sourceIndex);
        return;
    }
    alSourceStop(Audio_SourceOf(v));
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) MainConsole->Printf("Error stopping sound %d error code %d\n", v->soundId, error);
    Audio_ReleaseVoice(v);
}

// An instance id that is not found gives null, which Audio_StopVoice accepts. Voices with an
// immediate stop under way are passed over.
void Audio_StopSound(int32_t id) {
    if (!Audio_State().inUse) return;
    if (id >= AUDIO_INSTANCE_BASE) {
        Audio_StopVoice(Audio_FindInstance(id), false);
        return;
    }
    for (auto& owned : Audio_State().voices)
        if (owned->soundId == id && !owned->stopPending) Audio_StopVoice(owned.get(), false);
}

void Audio_StopAll(bool immediate) {
    for (auto& owned : Audio_State().voices) Audio_StopVoice(owned.get(), immediate);
}

namespace {
// An Ogg voice pauses at its source too: its thread refills only processed buffers and restarts
// only a stopped source, so a paused one stays paused.
void PauseVoice(CNoise* v) {
    if (v == nullptr || !v->active || Audio_GetSound(v->soundId) == nullptr) return;
    if (v->compressed && Audio_SourceState(v) != AL_PLAYING) {
        COggAudio_Pause(v->sourceIndex);  // a stream not started yet begins paused
        return;
    }
    if (Audio_SourceState(v) != AL_PLAYING) return;
    alSourcePause(Audio_SourceOf(v));
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) MainConsole->Printf("Error pausing sound %d error code %d\n", v->soundId, error);
}

// The mirror of PauseVoice. Playing a paused source goes on from where it was, while playing a
// stopped one would start it over, hence the test for AL_PAUSED.
void ResumeVoice(CNoise* v) {
    if (v == nullptr || !v->active || Audio_GetSound(v->soundId) == nullptr) return;
    if (v->compressed && Audio_SourceState(v) != AL_PAUSED) {
        COggAudio_Resume(v->sourceIndex);
        return;
    }
    if (Audio_SourceState(v) != AL_PAUSED) return;
    alSetPlayListenerMask(v->listenerMask);
    alSourcePlay(Audio_SourceOf(v));
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) MainConsole->Printf("Error resuming sound %d error code %d\n", v->soundId, error);
}
}  // namespace

void Audio_PauseSound(int32_t id) {
    if (Audio_State().inUse) ForVoicesOf(id, PauseVoice);
}
void Audio_ResumeSound(int32_t id) {
    if (Audio_State().inUse) ForVoicesOf(id, ResumeVoice);
}
void Audio_PauseAll() {
    if (!Audio_State().inUse) return;
    for (auto& owned : Audio_State().voices)
        if (owned->active) PauseVoice(owned.get());
}
void Audio_ResumeAll() {
    if (!Audio_State().inUse) return;
    for (auto& owned : Audio_State().voices)
        if (owned->active) ResumeVoice(owned.get());
}

bool Audio_IsPlaying(int32_t id) {
    if (!Audio_State().inUse) return false;
    if (id >= AUDIO_INSTANCE_BASE) {
        const CNoise* v = Audio_FindInstance(id);
        return v != nullptr && Audio_VoiceIsPlaying(v);
    }
    for (auto& owned : Audio_State().voices)
        if (owned->soundId == id && owned->active && owned->softStop == 0 && Audio_VoiceIsPlaying(owned.get()))
            return true;
    return false;
}

// One paused voice is enough for a sound with several.
bool Audio_SoundIsPaused(int32_t id) {
    if (!Audio_State().inUse) return false;
    bool paused = false;
    ForVoicesOf(id, [&](CNoise* v) {
        if (v->active && Audio_SourceState(v) == AL_PAUSED) paused = true;
    });
    return paused;
}

void Audio_SetGain(int32_t id, float gain, int32_t ms) {
    if (!Audio_State().inUse) return;
    // Written this way round so that NaN becomes 0 as well as negative values.
    if (!(gain > 0)) gain = 0;
    const int64_t now = Timing_GetMicroseconds();
    if (id >= AUDIO_INSTANCE_BASE) {
        CNoise* v = Audio_FindInstance(id);
        if (v == nullptr) return;
        // With a time given, just the fade is recorded, and the gain moves on later ticks. It
        // starts from the present gain, so a new fade during an old one does not jump. The times
        // are microseconds: 500 ms ends 500000 after now.
        if (ms != 0) {
            v->fadeStartGain = v->gain;
            v->fadeTargetGain = gain;
            v->fadeStartTime = now;
            v->fadeEndTime = now + int64_t(ms) * 1000;
        } else if (gain != v->gain || v->fadeEndTime != 0) {
            v->gain = gain;
            v->fadeEndTime = 0;
            if (Live(v)) alSourcef(Audio_SourceOf(v), AL_GAIN, CNoise_GetGain(v));
        }
        return;
    }
    cAudio_Sound* s = Audio_GetSound(id);
    if (s == nullptr) return;
    if (ms != 0) {
        s->fadeStartGain = s->gain;
        s->fadeTargetGain = gain;
        s->fadeStartTime = now;
        s->fadeEndTime = now + int64_t(ms) * 1000;
        return;
    }
    // The sound's gain is a factor in the gain of its voices, so each live one must be sent its
    // new product.
    s->gain = gain;
    s->fadeEndTime = 0;
    for (auto& owned : Audio_State().voices)
        if (owned->soundId == id && Live(owned.get())) alSourcef(Audio_SourceOf(owned.get()), AL_GAIN, CNoise_GetGain(owned.get()));
}

// Gives the voice's or the sound's own factor, not the product that is heard; an unknown id gives
// 0.
double Audio_GetGain(int32_t id) {
    if (!Audio_State().inUse) return 0;
    if (id >= AUDIO_INSTANCE_BASE) {
        const CNoise* v = Audio_FindInstance(id);
        return v != nullptr ? v->gain : 0;
    }
    const cAudio_Sound* s = Audio_GetSound(id);
    return s != nullptr ? s->gain : 0;
}

void Audio_SetPitch(int32_t id, float pitch) {
    if (!Audio_State().inUse) return;
    pitch = std::clamp(pitch, 0.0039f, 256.0f);
    // NaN passes through clamp because its comparisons are false, so it needs its own test.
    if (std::isnan(pitch)) pitch = 0.0039f;
    if (id >= AUDIO_INSTANCE_BASE) {
        CNoise* v = Audio_FindInstance(id);
        if (v == nullptr) return;
        v->pitch = pitch;
        if (Audio_SourceOf(v) != 0) alSourcef(Audio_SourceOf(v), AL_PITCH, CNoise_GetPitch(v));
        return;
    }
    cAudio_Sound* s = Audio_GetSound(id);
    if (s == nullptr) return;
    s->pitch = pitch;
    for (auto& owned : Audio_State().voices)
        if (owned->soundId == id && Live(owned.get())) alSourcef(Audio_SourceOf(owned.get()), AL_PITCH, CNoise_GetPitch(owned.get()));
}

// Falls back to 1, the neutral pitch, where Audio_GetGain falls back to 0.
double Audio_GetPitch(int32_t id) {
    if (!Audio_State().inUse) return 1;
    if (id >= AUDIO_INSTANCE_BASE) {
        const CNoise* v = Audio_FindInstance(id);
        return v != nullptr ? v->pitch : 1;
    }
    const cAudio_Sound* s = Audio_GetSound(id);
    return s != nullptr ? s->pitch : 1;
}

// Must run regularly: it finishes soft stops, advances the fades of voices and sends the gains on.
void Audio_TickVoices() {
    for (auto& owned : Audio_State().voices) {
        CNoise* v = owned.get();
        if (!v->active) continue;
        if (v->softStop != 0) {
            // A soft stop starts at 1, becomes 2 on the first tick and 3 on the second, when the
            // voice is really stopped. An Ogg voice may still be active after that; its count then
            // goes back to 0.
            if (++v->softStop > 3) v->softStop = 0;
            if (v->softStop == 3) Audio_StopVoice(v, true);
            // Skipping the fade here keeps a running one from raising the muted gain again.
            continue;
        }
        Audio_AdvanceFadeOf(v);
        // Sent on each tick, fade or not, so that changes to the sound's or emitter's gain are
        // heard too.
        if (Audio_SourceOf(v) != 0) alSourcef(Audio_SourceOf(v), AL_GAIN, CNoise_GetGain(v));
    }
}

void Audio_ResetVoicesAndEmitters() {
    // Emitters hold plain pointers to voices, so their lists are emptied before the voices are
    // deleted.
    for (auto& e : Audio_State().emitters)
        if (e) e->voices.clear();
    Audio_State().voices.clear();
    Audio_State().emitters.clear();
    if (!Audio_State().sourceIds.empty()) {
        alDeleteSources(int(Audio_State().sourceIds.size()), Audio_State().sourceIds.data());
        Audio_State().sourceIds.clear();
    }
    // With no voices and a limit of 0, Audio_AllocVoice returns null until sources are made again.
    Audio_State().voiceLimit = 0;
}

// For a sound, stores where later plays begin and leaves running voices alone; for an instance,
// moves the voice itself. A position at or past the sound's length is ignored.
void Audio_SetTrackPosition(int32_t id, float seconds) {
    if (!Audio_State().inUse) return;
    if (!(seconds > 0)) seconds = 0;
    if (IsQueueId(id)) {
        MainConsole->Printf("%s", "Error: audio_sound_set_track_position not supported on sound queues.\n");
        return;
    }
    if (id >= 0 && id < AUDIO_INSTANCE_BASE) {
        cAudio_Sound* s = Audio_GetSound(id);
        if (s != nullptr && seconds < Audio_SoundLength(id)) s->trackPosition = seconds;
        return;
    }
    CNoise* v = Audio_FindInstance(id);
    if (v == nullptr) return;
    if (v->compressed) {
        COggAudio_SetPosition(v->sourceIndex, seconds);
    } else if (Audio_VoiceIsPlaying(v)) {
        alSourcef(Audio_SourceOf(v), AL_SEC_OFFSET, seconds);
        Audio_CheckALError("Set track position failed");
    }
}

double Audio_GetTrackPos(int32_t id) {
    if (!Audio_State().inUse) return 0;
    CNoise* v = nullptr;
    if (id >= AUDIO_INSTANCE_BASE)
        v = Audio_FindInstance(id);
    else if (IsQueueId(id))
        v = Audio_FindQueueVoice(id);
    else if (id >= 0) {
        const cAudio_Sound* s = Audio_GetSound(id);
        return s != nullptr ? s->trackPosition : 0;
    }
    if (v == nullptr) return 0;
    cAudio_Sound* s = Audio_GetSound(v->soundId);
    if (s == nullptr) return 0;
    // A plain sound has one buffer on its source, so AL knows the position. An Ogg stream passes
    // through in blocks, so its position is worked out from the blocks played.
    if (!s->IsOgg()) {
        float seconds = 0;
        alGetSourcef(Audio_SourceOf(v), AL_SEC_OFFSET, &seconds);
        return seconds;
    }
    if (v->stopPending) return 0;
    if (s->sampleRate <= 0) COggAudio_ReadStreamInfo(s);
    int32_t sampleOffset = 0, sourceProcessed = 0, processed = 0;
    float start = 0;
    alGetSourcei(Audio_SourceOf(v), AL_SAMPLE_OFFSET, &sampleOffset);
    Audio_CheckALError("Audio_GetTrackPos");
    if (!COggAudio_ChannelProgress(v->sourceIndex, &processed, &start) || s->sampleRate <= 0) return 0;
    alGetSourcei(Audio_SourceOf(v), AL_BUFFERS_PROCESSED, &sourceProcessed);
    // Samples are 16-bit, so a stereo frame takes 4 bytes and a mono one 2. The max keeps an unset
    // channel count from dividing by zero.
    const int32_t framesPerBlock = OGG_BLOCK_BYTES / (std::max(1, s->channels) * 2);
    double position = (double(processed + sourceProcessed) * framesPerBlock + sampleOffset) / s->sampleRate + start;
    const double length = s->length;
    // For a length of 10 and a position of 12.5, a looping voice reports 2.5 and another one 10.
    if (length > 0 && position > length) position = v->loop ? std::fmod(position, length) : length;
    return position;
}

uint32_t Audio_GetSoundListenerMask(int32_t id) {
    const CNoise* v = id >= AUDIO_INSTANCE_BASE ? Audio_FindInstance(id) : nullptr;
    return v != nullptr ? v->listenerMask : 1;
}

void Audio_SetSoundListenerMask(int32_t id, uint32_t mask) {
    if (id < AUDIO_INSTANCE_BASE) return;
    CNoise* v = Audio_FindInstance(id);
    if (v == nullptr) return;
    // Kept in the voice as well as sent to the source, because ResumeVoice applies the stored mask
    // again.
    v->listenerMask = mask;
    alSourceListenerMask(Audio_SourceOf(v), mask);
}

void Audio_SetChannelCount(int32_t count) {
    if (!Audio_State().inUse) return;
    count = std::max(count, 2);
    count += count % 4;
    AudioState& a = Audio_State();
    // Returns before anything is stopped, so asking for the present count does not interrupt the
    // sound.
    if (count == int32_t(a.sourceIds.size())) return;
    MainConsole->Printf("Audio setting channel count to %d\n", count);
    Audio_StopAll(true);
    // The Ogg threads stop every stream before the sources and voices they use go away.
    COggAudio_Shutdown();
    // Buffers are detached before the sources and voices go; Audio_CreateSources comes last
    // because it builds the new set in the emptied state.
    for (ALuint src : a.sourceIds) alSourcei(src, AL_BUFFER, 0);
    if (!a.sourceIds.empty()) alDeleteSources(int(a.sourceIds.size()), a.sourceIds.data());
    a.sourceIds.clear();
    // Nothing may keep a pointer to a voice that is deleted here.
    for (auto& e : a.emitters)
        if (e) e->voices.clear();
    for (auto& q : a.queues)
        if (q) q->queueVoice = nullptr;
    a.voices.clear();
    Audio_CreateSources(count);
}
