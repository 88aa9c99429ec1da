/*
 * Searches a sequence's track tree parent first, then that track's children, then its next
 * sibling, to find the sprite-frames track.
 */
#include "runner/sequences/Sequence_Main.h"

namespace {

CSequenceBaseTrack* FindFramesTrackFrom(CSequenceBaseTrack* first, int32_t depth) {
    // Bounds the recursion; tracks nested deeper count as absent.
    if (depth > 64) return nullptr;
    for (CSequenceBaseTrack* t = first; t != nullptr; t = t->next) {
        if (t->type == SEQ_TRACK_SPRITEFRAMES) return t;
        if (CSequenceBaseTrack* found = FindFramesTrackFrom(t->firstChild, depth + 1)) return found;
    }
    return nullptr;
}

}  // namespace

CSequenceBaseTrack* Sequence_FindFramesTrack(const CSequence* sequence) {
    return sequence != nullptr ? FindFramesTrackFrom(sequence->firstTrack, 0) : nullptr;
}
