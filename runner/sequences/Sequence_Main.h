// Sequences as the value model sees them: the frame track of a sequence-based sprite and its
// keyframes. The sequence subsystem owns and loads them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CSequenceBaseTrack {
public:
    // The number of keyframes the track plays.
    int32_t GetKeyframeCount() const { return int32_t(m_keyframeStarts.size()); }
    // Start (in frames) of keyframe i; 0 outside the track.
    float GetKeyframeStart(int32_t i) const {
        return i >= 0 && i < GetKeyframeCount() ? m_keyframeStarts[size_t(i)] : 0.0f;
    }

    std::vector<float> m_keyframeStarts;
};

struct CSequence {
    CSequenceBaseTrack* frameTrack = nullptr;  // the track that picks the sprite's frames; not owned
};

// Lets an instance whose sprite a sequence drives start at the first keyframe of the sequence's
// frame track (runner/instances/Instance_UpHooks.h).
void Sequences_InstallHooks();
