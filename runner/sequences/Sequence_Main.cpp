#include "runner/sequences/Sequence_Main.h"

#include "runner/instances/Instance_UpHooks.h"

namespace {
bool FirstKeyframe(const CSequence* sequence, float* start) {
    const CSequenceBaseTrack* track = sequence != nullptr ? sequence->frameTrack : nullptr;
    if (track == nullptr || track->GetKeyframeCount() == 0) return false;
    *start = track->GetKeyframeStart(0);
    return true;
}
}  // namespace

void Sequences_InstallHooks() { Instance_UpHooks().sequenceFirstKeyframe = FirstKeyframe; }
