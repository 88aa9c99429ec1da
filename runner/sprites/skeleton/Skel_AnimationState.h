// Animations applied to a skeleton over time: tracks, mixing and events.
//
// Each track holds one entry: an animation, whether it loops, and its track time in seconds.
// Update moves every entry's time on by a step (a negative step plays backwards); Apply poses the
// skeleton from the entries, track 0 first, later tracks over it. Setting a new animation on a
// track whose entry plays another mixes from the old to the new for the mix duration the state
// data gives the pair (0: no mix, the new one takes over at once). While mixing, the pose is
// old x (1 - w) + new x w with w = mix time / mix duration, and what only the old animation keys
// moves back to the setup pose by the same weight.
//
// Event keys raise the listener once each, when an Apply finds the entry's time has moved past
// them (forwards; a looping entry raises them again on every loop). Events are dispatched after
// the whole pose is applied, so a listener may set animations on the state.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "runner/sprites/skeleton/Skel_Data.h"

namespace skel {

class Skeleton;

class AnimationStateData {
public:
    explicit AnimationStateData(std::shared_ptr<const SkeletonData> data) : m_data(std::move(data)) {}
    const SkeletonData& Data() const { return *m_data; }
    float GetMix(const Animation* from, const Animation* to) const;
    void SetMix(const Animation* from, const Animation* to, float duration);
    // False when either animation is missing.
    bool SetMix(std::string_view from, std::string_view to, float duration);
    const std::map<std::pair<const Animation*, const Animation*>, float>& Mixes() const { return m_mixes; }

private:
    std::shared_ptr<const SkeletonData> m_data;
    std::map<std::pair<const Animation*, const Animation*>, float> m_mixes;
};

struct TrackEntry {
    const Animation* animation = nullptr;
    int32_t trackIndex = 0;
    bool loop = false;
    float trackTime = 0;   // seconds
    float lastTime = -1;   // track time of the last Apply; -1 before the first
    float mixDuration = 0;
    float mixTime = 0;
    std::unique_ptr<TrackEntry> mixingFrom;
};

// What the listener is told. Kinds keep the runtime's numbering: the event kind is 5.
enum class StateEventKind : int32_t { Start = 0, Interrupt = 1, End = 2, Complete = 3, Dispose = 4, Event = 5 };

struct StateEvent {
    const EventData* data = nullptr;
    const EventKey* key = nullptr;
};

class AnimationState {
public:
    using Listener = void (*)(AnimationState& state, StateEventKind kind, int32_t track, const StateEvent* event);

    explicit AnimationState(AnimationStateData& data) : m_data(data) {}
    AnimationStateData& Data() { return m_data; }

    void* userData = nullptr;
    Listener listener = nullptr;

    // The new entry of the track (owned by the state).
    TrackEntry* SetAnimation(int32_t track, const Animation* animation, bool loop);
    // An animation of no keys, mixed in over `mixDuration` seconds.
    TrackEntry* SetEmptyAnimation(int32_t track, float mixDuration);
    void ClearTrack(int32_t track);
    void ClearTracks();
    TrackEntry* GetCurrent(int32_t track) const;
    int32_t TrackCount() const { return int32_t(m_tracks.size()); }

    void Update(float delta);
    void Apply(Skeleton& skeleton);

    static const Animation& EmptyAnimation();

private:
    AnimationStateData& m_data;
    std::vector<std::unique_ptr<TrackEntry>> m_tracks;
};

// One animation applied at `time` (wrapped when it loops) with weight `alpha`: each keyed value
// moves from where it stands towards the animation's value by alpha.
void Animation_Apply(const Animation& animation, Skeleton& skeleton, float time, bool loop, float alpha);

}  // namespace skel
