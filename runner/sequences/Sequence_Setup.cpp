// The set-up passes of a sequence instance (the instances its instance tracks drive and the
// emitters of its audio keys, made once per key path), linking and releasing the driven instances,
// and the sounds of pause, resume, finish and teardown.
#include <vector>

#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Create.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/kit/Script_Kit_Constants.h"
#include "runner/sequences/Sequence_Eval.h"
#include "runner/sequences/Sequence_Instance.h"
#include "runner/sequences/Sequence_Manager.h"

namespace {

// Counts nested sequences only; child tracks and clip masks keep their parent's depth. It ends the
// walk when a sequence contains itself, directly or through another: tracks at depth 32 are still
// visited, but no sequence below them.
constexpr int32_t kSetupMaxNesting = 32;
constexpr int32_t kOverrideAll = int32_t(qn::all);
constexpr int32_t kFirstInstanceId = 10000;  // ids from here on name instances, below objects

// What a set-up pass does at one key, found by walking the tracks. Instances are made after the
// walk: their Create events may change the sequence being walked.
struct PendingCreation {
    // Copied during the walk, because the scopes that build the current path have closed by the
    // time the instance is made.
    KeyPath path;
    CTrackKeyBase* key;
    int32_t objectIndex;
    bool insert;  // a new slot; otherwise the slot of the path gets the instance
};

template <typename AtKey>
void WalkKeys(const CSequenceBaseTrack* first, int32_t trackType, int32_t depth, AtKey atKey);

// Visits the keys of one track and whatever lies under it. The scopes keep the current evaluation
// path in step with the walk, so atKey can copy the full route to its key. Two keys that play the
// same nested sequence thus give its inner keys different paths, and each gets a slot of its own.
template <typename AtKey>
void WalkTrack(const CSequenceBaseTrack* track, int32_t trackType, int32_t depth, AtKey& atKey) {
    SequenceEvalPathScope trackScope(track);
    if (track->type == trackType && track->store != nullptr) {
        for (CKeyframe* keyframe : track->store->keyframes) {
            if (keyframe == nullptr || keyframe->channels == nullptr) continue;
            SequenceEvalPathScope keyframeScope(keyframe);
            for (auto& entry : *keyframe->channels) {
                // The callers cast the key to the class that belongs to trackType, so a key of
                // another type must not reach atKey.
                if (entry.v == nullptr || entry.v->keyType != trackType) continue;
                SequenceEvalPathScope keyScope(entry.v);
                atKey(entry.v);
            }
        }
    } else if (track->type == SEQ_TRACK_CLIPMASK) {
        // Mask and subject are separate track lists outside firstChild, so they need walks of
        // their own.
        if (track->mask != nullptr) WalkKeys(track->mask, trackType, depth, atKey);
        if (track->subject != nullptr) WalkKeys(track->subject, trackType, depth, atKey);
    } else if (track->type == SEQ_TRACK_SEQUENCE && track->store != nullptr && depth < kSetupMaxNesting) {
        for (CKeyframe* keyframe : track->store->keyframes) {
            if (keyframe == nullptr || keyframe->channels == nullptr) continue;
            SequenceEvalPathScope keyframeScope(keyframe);
            for (auto& entry : *keyframe->channels) {
                if (entry.v == nullptr || entry.v->keyType != SEQ_TRACK_SEQUENCE) continue;
                const int32_t id = static_cast<CSequenceTrackKey*>(entry.v)->sequenceId;
                if (id == -1) continue;
                SequenceEvalPathScope keyScope(entry.v);
                CSequence* nested = SequenceManager_GetSequence(id);
                if (nested == nullptr) continue;
                SequenceEvalPathScope sequenceScope(nested);
                WalkKeys(nested->firstTrack, trackType, depth + 1, atKey);
            }
        }
    }
    // Done for every track type, also when the depth limit kept a nested sequence out.
    if (track->firstChild != nullptr) WalkKeys(track->firstChild, trackType, depth, atKey);
}

// Takes atKey by value, so each level works on a copy; the callers' lambdas capture by reference
// and so still fill the same lists.
template <typename AtKey>
void WalkKeys(const CSequenceBaseTrack* first, int32_t trackType, int32_t depth, AtKey atKey) {
    for (const CSequenceBaseTrack* track = first; track != nullptr; track = track->next) WalkTrack(track, trackType, depth, atKey);
}

// Compares the pointer as well as the id, so an id that now names another instance fails.
bool StillInTable(const CSequenceInstance* instance) {
    return instance->id >= 0 && SequenceManager_GetInstance(instance->id) == instance;
}

// Goes further than unlinking in SequenceInstance_LinkInstances, which leaves the 0x800000 bit as
// it is.
void ClearDrivenFlags(CInstance* driven) {
    driven->m_instanceFlags &= ~(uint32_t(INSTANCE_IN_SEQUENCE) | 0x800000u);
    driven->m_pSequenceInstance = nullptr;
}

}  // namespace

// Gives each instance key a slot. Where filter matches the key's object, or is kOverrideAll, the
// slot is replaced by one for binding and nothing is made in this call. Elsewhere a key without a
// slot gets a new instance, and a slot bound to an object earlier gets the instance it still
// lacks. Filled slots stay, so repeating the pass without an override makes nothing twice.
void SequenceInstance_SetupInstances(CSequenceInstance* instance, CSequenceBaseTrack* first, int32_t filter,
                                     int32_t binding, int32_t layerId) {
    if (instance == nullptr) return;
    std::vector<PendingCreation> pending;
    std::vector<int32_t> destroy;
    WalkKeys(first, SEQ_TRACK_INSTANCE, 0, [&](CTrackKeyBase* base) {
        const int32_t object = static_cast<CInstanceTrackKey*>(base)->objectIndex;
        if (object == -1) return;
        KeyPath path = SequenceEvalPath_Copy();
        auto found = instance->instanceSlots.find(path);
        if (filter == kOverrideAll || filter == object) {
            if (found != instance->instanceSlots.end()) {
                // Only instances the sequence made are destroyed; one handed in as a binding
                // belongs to somebody else. The ids wait until the walk is over, since destroying
                // runs events that could change what is being walked.
                if (found->second.createdBySequence && found->second.instanceId >= 0) destroy.push_back(found->second.instanceId);
                instance->instanceSlots.erase(found);
            }
            SequenceInstanceSlot slot;
            slot.key = base;
            // With binding 100234 the slot takes that existing instance and does not mark it as
            // created here. With binding 7 it only notes object 7, and a later pass whose filter
            // does not match makes the instance.
            if (binding >= kFirstInstanceId) {
                slot.instanceId = binding;
            } else {
                slot.objectIndex = binding;
                slot.createdBySequence = true;
            }
            instance->instanceSlots.emplace(std::move(path), slot);
            // The slot holds a pointer to the key, so the collector has to hear of the new
            // reference.
            GC_WriteBarrier(instance, base);
        } else if (found != instance->instanceSlots.end()) {
            // An object without an instance marks a slot left by an earlier override. The slot
            // exists already, so only its id is filled in later.
            if (found->second.objectIndex != -1 && found->second.instanceId == -1)
                pending.push_back({std::move(path), base, found->second.objectIndex, false});
        } else {
            pending.push_back({std::move(path), base, object, true});
        }
    });
    // Looked up by id each time, because the events of one destroyed instance may have removed the
    // next.
    for (int32_t id : destroy)
        if (CInstance* gone = Instance_FindById(id); gone != nullptr && Instance_IsLive(gone)) Instance_Destroy(gone);
    for (PendingCreation& p : pending) {
        // A Create event may have freed this sequence instance; then nothing more is made for it.
        if (!StillInTable(instance)) return;
        // A layerId of -1 means no layer, and the instance is made at depth 0 instead.
        CInstance* made = layerId != -1 ? Instance_CreateLayer(p.objectIndex, 0, 0, layerId, instance)
                                        : Instance_CreateDepth(p.objectIndex, 0, 0, 0, instance);
        if (made == nullptr || !StillInTable(instance)) continue;
        if (p.insert) {
            SequenceInstanceSlot slot;
            slot.key = p.key;
            slot.instanceId = made->id;
            slot.createdBySequence = true;
            instance->instanceSlots[std::move(p.path)] = slot;
            GC_WriteBarrier(instance, p.key);
        } else if (auto found = instance->instanceSlots.find(p.path); found != instance->instanceSlots.end()) {
            // The slot was searched for again by path, not remembered from the walk, because
            // Create events in between may have erased it.
            found->second.instanceId = made->id;
        }
    }
}

// Paths that already have a slot keep their emitter, so the pass can run again after keys were
// added.
void SequenceInstance_SetupAudio(CSequenceInstance* instance, CSequenceBaseTrack* first) {
    if (instance == nullptr) return;
    SequenceAudioHooks& audio = SequenceAudio_Hooks();
    WalkKeys(first, SEQ_TRACK_AUDIO, 0, [&](CTrackKeyBase* base) {
        if (static_cast<CAudioTrackKey*>(base)->soundIndex == -1) return;
        KeyPath path = SequenceEvalPath_Copy();
        if (instance->audioSlots.count(path) != 0) return;
        const int32_t emitter = audio.createEmitter();
        // No slot is stored on failure, so a later pass tries this key again.
        if (emitter == -1) return;
        SequenceAudioSlot slot;
        slot.emitter = emitter;
        instance->audioSlots.emplace(std::move(path), slot);
    });
}

// Links made and bound instances alike. Slots whose instance is not made yet, or is no longer
// live, are passed over, so linking has to follow the set-up pass.
void SequenceInstance_LinkInstances(CSequenceInstance* instance, bool on) {
    if (instance == nullptr) return;
    for (auto& entry : instance->instanceSlots) {
        if (entry.second.instanceId < 0) continue;
        CInstance* driven = Instance_FindById(entry.second.instanceId);
        if (driven == nullptr || !Instance_IsLive(driven)) continue;
        if (on) {
            driven->m_instanceFlags |= INSTANCE_IN_SEQUENCE;
            driven->m_pSequenceInstance = instance;
            GC_WriteBarrier(driven, instance);
        } else {
            driven->m_instanceFlags &= ~uint32_t(INSTANCE_IN_SEQUENCE);
            driven->m_pSequenceInstance = nullptr;
        }
    }
}

// The emitters stay, so the slots can play again. Clearing the sound id keeps a later pause or
// release from touching a sound that has ended.
void SequenceInstance_StopSounds(CSequenceInstance* instance) {
    if (instance == nullptr) return;
    for (auto& entry : instance->audioSlots)
        if (entry.second.sound != -1) {
            SequenceAudio_Hooks().stop(entry.second.sound);
            entry.second.sound = -1;
        }
}

void SequenceInstance_PauseSounds(CSequenceInstance* instance, bool pause) {
    if (instance == nullptr) return;
    SequenceAudioHooks& audio = SequenceAudio_Hooks();
    for (auto& entry : instance->audioSlots) {
        const int32_t sound = entry.second.sound;
        if (sound == -1) continue;
        // The state is asked first, so pausing twice or resuming a sound that plays makes no
        // second call.
        if (pause && !audio.isPaused(sound)) audio.pause(sound);
        if (!pause && audio.isPaused(sound)) audio.resume(sound);
    }
}

// Lets go of everything the set-up passes gathered. The slots remain with their ids at -1, so a
// second call, even one from a Destroy event in the middle of the first, finds nothing left to do.
void SequenceInstance_Release(CSequenceInstance* instance) {
    if (instance == nullptr) return;
    // Destroy events may reach this instance again (destroying its element): the ids are taken
    // first, and each entry is cleared before its instance is destroyed.
    std::vector<std::pair<int32_t, bool>> driven;
    for (auto& entry : instance->instanceSlots) {
        if (entry.second.instanceId < 0) continue;
        driven.push_back({entry.second.instanceId, entry.second.createdBySequence});
        entry.second.instanceId = -1;
    }
    for (const auto& [id, created] : driven) {
        CInstance* target = Instance_FindById(id);
        if (target == nullptr) continue;
        // Unlinked before it is destroyed, so its Destroy event no longer finds a way back to this
        // sequence instance. Bound instances are unlinked too but live on.
        ClearDrivenFlags(target);
        if (created && Instance_IsLive(target)) Instance_Destroy(target);
    }
    SequenceAudioHooks& audio = SequenceAudio_Hooks();
    for (auto& entry : instance->audioSlots) {
        if (entry.second.emitter < 0) continue;
        if (entry.second.sound != -1) audio.stop(entry.second.sound);
        audio.freeEmitter(entry.second.emitter);
        entry.second.emitter = entry.second.sound = -1;
    }
}
