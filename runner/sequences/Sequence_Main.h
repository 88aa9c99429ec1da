// The sequence subsystem as the floors below see it: a sequence-based sprite's frames come from the
// first sprite-frames track of its sequence.
#pragma once

#include "runner/sequences/Sequence_Objects.h"

// The first sprite-frames track of the sequence, depth first; null when it has none.
CSequenceBaseTrack* Sequence_FindFramesTrack(const CSequence* sequence);

// Lets an instance whose sprite a sequence drives start at the first keyframe of the sequence's
// frame track (runner/instances/Instance_UpHooks.h).
void Sequences_InstallHooks();
// The sequences floor's shut-down (runner/runtime/support/Shutdown_Steps.h). Start-up runs it after
// the rooms', whose layers play sequences, and before the instances', whose objects they name.
void Sequences_Shutdown();
