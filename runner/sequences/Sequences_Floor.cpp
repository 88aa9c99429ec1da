// The sequences floor's door: what the sequences put into the hook tables of the floors below
// them (the instances' and the sprites'), and the floor's shut-down.
#include "runner/sequences/Sequences_Floor.h"

#include "runner/instances/Instance_UpHooks.h"
#include "runner/runtime/objects/Object_Container.h"
#include "runner/runtime/support/Shutdown_Steps.h"
#include "runner/sequences/Sequence_Main.h"
#include "runner/sequences/Sequence_Manager.h"
#include "runner/sprites/Sprite_Edit.h"

namespace {

bool FirstKeyframe(const CSequence* sequence, float* start) {
    const CSequenceBaseTrack* track = Sequence_FindFramesTrack(sequence);
    if (track == nullptr || track->store == nullptr || track->store->GetKeyframeCount() == 0) return false;
    *start = track->store->keyframes[0]->frame;
    return true;
}

}  // namespace

void Sequences_InstallHooks() {
    Instance_UpHooks().sequenceFirstKeyframe = FirstKeyframe;
    SequenceSprites_InstallHooks();
}

void Sequences_Shutdown() {
    static constexpr ShutdownStep STEPS[] = {
        // The sequences and their instances, the sprite messages, the animation curves and the
        // script classes bound to them.
        {"sequences and curves", SequenceSystem_Shutdown},
    };
    Shutdown_Run(STEPS);
}

namespace {
// The message keys' texts and the keys of the first sprite-frames track, for sprite_get_info.
void SequenceKeysOfSprite(const CSequence* sequence, SpriteSequenceKeys* out) {
    if (const CKeyFrameStore* store = sequence->messageStore) {
        out->hasMessageTrack = true;
        for (const CKeyframe* keyframe : store->keyframes) {
            if (keyframe == nullptr) continue;
            for (const CTrackKeyBase* key : keyframe->SortedKeys()) {
                if (key->keyType != SEQ_TRACK_MESSAGE) continue;
                for (const std::string& text : static_cast<const CMessageEventKey*>(key)->events)
                    out->messages.push_back({keyframe->frame, text});
            }
        }
    }
    const CSequenceBaseTrack* track = Sequence_FindFramesTrack(sequence);
    if (track == nullptr) return;
    out->hasFramesTrack = true;
    if (track->store == nullptr) return;
    for (const CKeyframe* keyframe : track->store->keyframes) {
        const CTrackKeyBase* key = keyframe != nullptr ? keyframe->FirstChannelKey() : nullptr;
        if (key == nullptr || key->keyType != SEQ_TRACK_SPRITEFRAMES) continue;
        out->frames.push_back(
            {keyframe->frame, keyframe->length, static_cast<const CSpriteFramesTrackKey*>(key)->imageIndex});
    }
}
}  // namespace

void SequenceSprites_InstallHooks() {
    SpriteUpHooks& hooks = Sprite_UpHooks();
    hooks.sequenceSpeed = [](const CSequence* sequence, float* speed, int32_t* type) {
        *speed = sequence->playbackSpeed;
        *type = sequence->playbackSpeedType;
        return true;
    };
    hooks.setSequenceSpeed = [](CSequence* sequence, float speed, int32_t type) {
        sequence->playbackSpeed = speed;
        sequence->playbackSpeedType = type;
    };
    hooks.loadSequence = Sequences_LoadRecord;
    hooks.sequenceOrigin = [](const CSequence* sequence, float* x, float* y) {
        *x = sequence->xorigin;
        *y = sequence->yorigin;
    };
    hooks.releaseSequence = [](CSequence* sequence) { GCRoots_Remove(sequence); };
    hooks.sequenceKeys = SequenceKeysOfSprite;
}
