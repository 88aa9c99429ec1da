// Emitters, the one listener ("default", mask bit 0) and the falloff model.
#include <algorithm>

#include "runner/audio/Audio_Internal.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/kit/Script_Kit_Constants.h"

namespace {


// Assigning a fresh CEmitter also empties the voice list, so a reused slot inherits nothing from
// its last owner. The mask is then taken from the current default, not from the struct's own 1.
void Reset(CEmitter* e) {
    *e = CEmitter();
    e->listenerMask = Audio_State().defaultListenerMask;
}

// Tells whether a voice may be given new settings: it is active, is not in a soft stop, and has an
// AL source to receive them.
bool LiveVoice(const CNoise* v) { return v != nullptr && v->active && v->softStop == 0 && Audio_SourceOf(v) != 0; }

}  // namespace

// Takes the first slot that is empty or whose voice is no longer active, and grows the list only
// when there is none. With slots {A, null, B} and A and B active, the new voice lands in slot 1.
// The voice's own emitter pointer is not set here.
void CEmitter::AddVoice(CNoise* voice) {
    for (CNoise*& slot : voices)
        if (slot == nullptr || !slot->active) {
            slot = voice;
            return;
        }
    voices.push_back(voice);
}

// Clears both directions of the link, the voice's emitter pointer and the list slot. The slot is
// nulled and not erased, so the list keeps its length and AddVoice can fill the gap; every loop
// over voices must therefore accept null.
void CEmitter::RemoveVoice(CNoise* voice) {
    auto it = std::find(voices.begin(), voices.end(), voice);
    if (it == voices.end()) return;
    voice->emitter = nullptr;
    *it = nullptr;
}

// A voice without an emitter is heard by the default listener, which is bit 0.
uint32_t Audio_EmitterMask(const CEmitter* e) { return e != nullptr ? e->listenerMask : 1; }

// Does not look at the active flag, so a freed index still finds its record until the slot is
// reused. Audio_EmitterExists is the call that tells a live emitter from a freed one.
CEmitter* Audio_GetEmitter(int32_t index) {
    if (!Audio_State().inUse || index < 0 || size_t(index) >= Audio_State().emitters.size()) return nullptr;
    return Audio_State().emitters[size_t(index)].get();
}

// Hands out the lowest free index. Slots are allocated on first use and recycled afterwards, so an
// index may name a different emitter after a free and a create.
int32_t Audio_CreateEmitter() {
    if (!Audio_State().inUse) return -1;
    auto& table = Audio_State().emitters;
    for (size_t i = 0; i < table.size(); ++i) {
        if (!table[i]) table[i] = std::make_unique<CEmitter>();
        if (!table[i]->active) {
            Reset(table[i].get());
            table[i]->active = true;
            return int32_t(i);
        }
    }
    // The table grows by eight slots at a time, of which only the first is filled. With indices 0
    // to 7 all active, it goes from 8 to 16 and returns 8; slots 9 to 15 stay null until they are
    // needed.
    const size_t first = table.size();
    table.resize(first + 8);
    table[first] = std::make_unique<CEmitter>();
    Reset(table[first].get());
    table[first]->active = true;
    return int32_t(first);
}

// Stops the emitter's live voices and marks the slot free; the record itself stays allocated for
// Audio_CreateEmitter to reset. Audio_TickEmitters passes over it from then on.
void Audio_FreeEmitter(int32_t index) {
    CEmitter* e = Audio_GetEmitter(index);
    if (e == nullptr) return;
    // The loop runs over a copy, so a change to the emitter's list while a sound is being stopped
    // cannot disturb it.
    for (CNoise* v : std::vector<CNoise*>(e->voices))
        if (LiveVoice(v)) Audio_StopSound(v->instanceId);
    e->active = false;
}

bool Audio_EmitterExists(int32_t index) {
    const CEmitter* e = Audio_GetEmitter(index);
    return e != nullptr && e->active;
}

// With slots 0 and 5 active in a table of 8, this returns 2, with highest 5 and tableLength 8.
// Without a live emitter highest is -1. Either pointer may be null.
int32_t Audio_EmitterCount(int32_t* highest, int32_t* tableLength) {
    const auto& table = Audio_State().emitters;
    int32_t live = 0, top = -1;
    for (size_t i = 0; i < table.size(); ++i) {
        if (!table[i] || !table[i]->active) continue;
        ++live;
        top = int32_t(i);
    }
    if (highest != nullptr) *highest = top;
    if (tableLength != nullptr) *tableLength = int32_t(table.size());
    return live;
}

// Only stores the values. Audio_TickEmitters passes position and velocity to the sources, so a
// move is heard from the next audio tick on.
void Audio_SetEmitterPosition(int32_t index, float x, float y, float z) {
    if (CEmitter* e = Audio_GetEmitter(index)) e->x = x, e->y = y, e->z = z;
}

void Audio_SetEmitterVelocity(int32_t index, float x, float y, float z) {
    if (CEmitter* e = Audio_GetEmitter(index)) e->vx = x, e->vy = y, e->vz = z;
}

void Audio_SetEmitterGain(int32_t index, float gain) {
    CEmitter* e = Audio_GetEmitter(index);
    if (e == nullptr) return;
    // Negative gain becomes 0, and so does NaN, because it fails the comparison.
    e->gain = gain > 0 ? gain : 0;
    // Unlike position, gain takes effect at once. Each source gets the voice's total from
    // CNoise_GetGain, not the bare emitter gain, so the field has to be stored before this loop.
    for (CNoise* v : e->voices)
        if (LiveVoice(v)) alSourcef(Audio_SourceOf(v), AL_GAIN, CNoise_GetGain(v));
}

void Audio_SetEmitterPitch(int32_t index, float pitch) {
    CEmitter* e = Audio_GetEmitter(index);
    // A negative pitch is refused and the old one kept, where a negative gain would be clamped.
    if (e == nullptr || pitch < 0) return;
    e->pitch = pitch;
    for (CNoise* v : e->voices)
        if (LiveVoice(v)) alSourcef(Audio_SourceOf(v), AL_PITCH, CNoise_GetPitch(v));
}

// The three values are kept in the emitter as well as sent to its sources, and they are stored as
// given, without range checks.
void Audio_SetEmitterFalloff(int32_t index, float reference, float maximum, float factor) {
    CEmitter* e = Audio_GetEmitter(index);
    if (e == nullptr) return;
    e->falloffReference = reference;
    e->falloffMaximum = maximum;
    e->falloffFactor = factor;
    for (CNoise* v : e->voices) {
        // This test does not exclude voices in a soft stop, so a sound that is still on its way
        // out follows the new falloff too.
        if (v == nullptr || !v->active || !Audio_VoiceIsPlaying(v)) continue;
        const ALuint src = Audio_SourceOf(v);
        alSourcef(src, AL_MAX_DISTANCE, maximum);
        alSourcef(src, AL_REFERENCE_DISTANCE, reference);
        alSourcef(src, AL_ROLLOFF_FACTOR, factor);
        // One check covers the three calls above; AL keeps the first error until it is read, so a
        // failure in any of them shows up here.
        const ALenum error = alGetError();
        if (error != AL_NO_ERROR) MainConsole->Printf("Error updating audio emitter %d\n", error);
    }
}

// The mask is held in three places, the emitter, the voice and the AL source, and a live voice has
// to have all three changed together.
void Audio_SetEmitterListenerMask(int32_t index, uint32_t mask) {
    CEmitter* e = Audio_GetEmitter(index);
    if (e == nullptr) return;
    e->listenerMask = mask;
    for (CNoise* v : e->voices)
        if (LiveVoice(v)) {
            v->listenerMask = mask;
            alSourceListenerMask(Audio_SourceOf(v), mask);
        }
}

uint32_t Audio_GetEmitterListenerMask(int32_t index) {
    const CEmitter* e = Audio_GetEmitter(index);
    return e != nullptr ? e->listenerMask : 1;
}
double Audio_GetEmitterGain(int32_t index) {
    const CEmitter* e = Audio_GetEmitter(index);
    return e != nullptr ? e->gain : 0;
}
// A missing emitter reads as pitch 1, which leaves the speed unchanged, while Audio_GetEmitterGain
// answers 0.
double Audio_GetEmitterPitch(int32_t index) {
    const CEmitter* e = Audio_GetEmitter(index);
    return e != nullptr ? e->pitch : 1;
}
void Audio_GetEmitterPosition(int32_t index, float out[3]) {
    const CEmitter* e = Audio_GetEmitter(index);
    out[0] = e != nullptr ? e->x : 0, out[1] = e != nullptr ? e->y : 0, out[2] = e != nullptr ? e->z : 0;
}
void Audio_GetEmitterVelocity(int32_t index, float out[3]) {
    const CEmitter* e = Audio_GetEmitter(index);
    out[0] = e != nullptr ? e->vx : 0, out[1] = e != nullptr ? e->vy : 0, out[2] = e != nullptr ? e->vz : 0;
}

// Does two jobs for each active emitter: it releases voices whose sound has ended or no longer
// exists, and sends the current position and velocity to the sources of the rest.
void Audio_TickEmitters() {
    for (auto& owned : Audio_State().emitters) {
        CEmitter* e = owned.get();
        if (e == nullptr || !e->active) continue;
        // The slot is taken by reference so that the null assigned below empties the emitter's own
        // list. The voice's fields have to be cleared before that, since v is the only way to
        // reach them here.
        for (CNoise*& v : e->voices) {
            if (v == nullptr) continue;
            const cAudio_Sound* s = Audio_GetSound(v->soundId);
            if (!v->active || s == nullptr || !Audio_VoiceIsPlaying(v)) {
                // Its sound has ended: the voice is free, its source left alone.
                v->active = false;
                v->softStop = 0;
                v->stopPending = false;
                v->emitter = nullptr;
                v = nullptr;
                continue;
            }
            const ALuint src = Audio_SourceOf(v);
            alSource3f(src, AL_POSITION, e->x, e->y, e->z);
            alSource3f(src, AL_VELOCITY, e->vx, e->vy, e->vz);
            const ALenum error = alGetError();
            if (error != AL_NO_ERROR) MainConsole->Printf("Error updating audio emitter %d\n", error);
        }
    }
}

// ---- the listener ----

void Audio_SendListener() {
    // Without a context nothing is sent and the stored values wait for a later tick. Errors are
    // read after each call, so that a message names the property that failed. Gain is not part of
    // this; Audio_SetMasterGain sends it directly.
    AudioListener* l = Audio_State().listener.get();
    if (l == nullptr || alcGetCurrentContext() == nullptr) return;
    alListener3f(AL_POSITION, l->position[0], l->position[1], l->position[2]);
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) MainConsole->Printf("Error setting listener position %d\n", error);
    alListener3f(AL_VELOCITY, l->velocity[0], l->velocity[1], l->velocity[2]);
    error = alGetError();
    if (error != AL_NO_ERROR) MainConsole->Printf("Error setting listener velocity %d\n", error);
    // AL expects one array of six floats, the "at" vector first and then "up".
    const float orientation[6] = {l->at[0], l->at[1], l->at[2], l->up[0], l->up[1], l->up[2]};
    alListenerfv(AL_ORIENTATION, orientation);
    error = alGetError();
    if (error != AL_NO_ERROR) MainConsole->Printf("Error setting listener orientation %d\n", error);
    l->changed = false;
}

namespace {
// Index 0 is the only listener there is. Any other index, or audio not in use, gives null, which
// turns the setters below into no-ops.
AudioListener* Listener(int32_t index) { return index == 0 && Audio_State().inUse ? Audio_State().listener.get() : nullptr; }
}  // namespace

// Stored here and sent by Audio_SendListener at the start of the next audio tick; velocity and
// orientation work the same way.
void Audio_SetListenerPosition(int32_t index, float x, float y, float z) {
    if (AudioListener* l = Listener(index)) l->position[0] = x, l->position[1] = y, l->position[2] = z, l->changed = true;
}

void Audio_SetListenerVelocity(int32_t index, float x, float y, float z) {
    if (AudioListener* l = Listener(index)) l->velocity[0] = x, l->velocity[1] = y, l->velocity[2] = z, l->changed = true;
}

void Audio_SetListenerOrientation(int32_t index, float ax, float ay, float az, float ux, float uy, float uz) {
    AudioListener* l = Listener(index);
    if (l == nullptr) return;
    l->at[0] = ax, l->at[1] = ay, l->at[2] = az;
    l->up[0] = ux, l->up[1] = uy, l->up[2] = uz;
    l->changed = true;
}

// Sent to AL at once, since the per-tick listener update leaves gain out. Negative values count as
// silence.
void Audio_SetMasterGain(int32_t index, float gain) {
    AudioListener* l = Listener(index);
    if (l == nullptr) return;
    l->gain = gain < 0 ? 0 : gain;
    alListenerf(AL_GAIN, l->gain);
}

double Audio_GetMasterGain(int32_t index) {
    const AudioListener* l = Listener(index);
    return l != nullptr ? l->gain : 0;
}

// Builds a new ds_map on every call and returns its id, or -1 for an index without a listener.
int32_t Audio_GetListenerData(int32_t index) {
    const AudioListener* l = Listener(index);
    if (l == nullptr) return -1;
    const DsMapNamedValue values[] = {
        {"x", l->position[0], nullptr},  {"y", l->position[1], nullptr},  {"z", l->position[2], nullptr},
        {"vx", l->velocity[0], nullptr}, {"vy", l->velocity[1], nullptr}, {"vz", l->velocity[2], nullptr},
        {"lookat_x", l->at[0], nullptr}, {"lookat_y", l->at[1], nullptr}, {"lookat_z", l->at[2], nullptr},
        {"up_x", l->up[0], nullptr},     {"up_y", l->up[1], nullptr},     {"up_z", l->up[2], nullptr},
    };
    return DsMap_CreateWith(int32_t(std::size(values)), values);
}

int32_t Audio_GetListenerInfo(int32_t index) {
    // Past this check index can only be 0, so the mask below is 1 shifted by 0, which is 1.
    if (Listener(index) == nullptr) return -1;
    const DsMapNamedValue values[] = {
        {"name", 0, "default"}, {"mask", double(1u << index), nullptr}, {"index", double(index), nullptr}};
    return DsMap_CreateWith(3, values);
}

uint32_t Audio_GetListenerMask() { return Audio_State().defaultListenerMask; }
// Changes the mask that later emitters start with; emitters that already exist keep theirs.
void Audio_SetListenerMask(uint32_t mask) { Audio_State().defaultListenerMask = mask; }

// The model is recorded before it is checked, so an unknown one leaves AL's distance model as it
// was but makes Audio_GetFalloffModel answer -1. A known model is mapped by its distance from the
// first: the second in the script's order becomes AL_INVERSE_DISTANCE + 1.
void Audio_SetFalloffModel(int32_t model) {
    if (Audio_State().noAudio) return;
    Audio_State().falloffModel = model;
    // The script's models (the kit's audio_falloff_*) run in the AL-style layer's order.
    if (model == int32_t(qn::audio_falloff_none))
        alDistanceModel(AL_NONE);
    else if (constexpr int32_t first = int32_t(qn::audio_falloff_inverse_distance);
             model >= first && model <= int32_t(qn::audio_falloff_exponent_distance_scaled))
        alDistanceModel(AL_INVERSE_DISTANCE + (model - first));
    else
        MainConsole->Printf("%s", "Attempting to set audio falloff to unknown model\n");
}

// Answers with the AL constant and not the script's number: a stored 3 gives AL_INVERSE_DISTANCE +
// 2.
int32_t Audio_GetFalloffModel() {
    const int32_t model = Audio_State().falloffModel;
    if (model == 0) return AL_NONE;
    if (model >= 1 && model <= 8) return AL_INVERSE_DISTANCE + (model - 1);
    MainConsole->Printf("%s", "Audio falloff is an unknown model\n");
    return -1;
}
