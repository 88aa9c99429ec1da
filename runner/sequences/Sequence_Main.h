// The sequence subsystem as the floors below see it: a sequence-based sprite's frames come from the
// first sprite-frames track of its sequence.
#pragma once

#include "runner/sequences/Sequence_Objects.h"

// The first sprite-frames track of the sequence, depth first; null when it has none.
CSequenceBaseTrack* Sequence_FindFramesTrack(const CSequence* sequence);
