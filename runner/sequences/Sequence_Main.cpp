#include "runner/sequences/Sequence_Main.h"

#include "runner/instances/Instance_UpHooks.h"
#include "runner/runtime/support/Shutdown_Steps.h"
#include "runner/sequences/Sequence_Manager.h"

namespace {

CSequenceBaseTrack* FindFramesTrackFrom(CSequenceBaseTrack* first, int32_t depth) {
    if (depth > 64) return nullptr;
    for (CSequenceBaseTrack* t = first; t != nullptr; t = t->next) {
        if (t->type == SEQ_TRACK_SPRITEFRAMES) return t;
        if (CSequenceBaseTrack* found = FindFramesTrackFrom(t->firstChild, depth + 1)) return found;
    }
    return nullptr;
}

bool FirstKeyframe(const CSequence* sequence, float* start) {
    const CSequenceBaseTrack* track = Sequence_FindFramesTrack(sequence);
    if (track == nullptr || track->store == nullptr || track->store->GetKeyframeCount() == 0) return false;
    *start = track->store->keyframes[0]->frame;
    return true;
}

}  // namespace

CSequenceBaseTrack* Sequence_FindFramesTrack(const CSequence* sequence) {
    return sequence != nullptr ? FindFramesTrackFrom(sequence->firstTrack, 0) : nullptr;
}

void Sequences_InstallHooks() { Instance_UpHooks().sequenceFirstKeyframe = FirstKeyframe; }

void Sequences_Shutdown() {
    static constexpr ShutdownStep STEPS[] = {
        // The sequences and their instances, the sprite messages, the animation curves and the
        // script classes bound to them.
        {"sequences and curves", SequenceSystem_Shutdown},
    };
    Shutdown_Run(STEPS);
}
