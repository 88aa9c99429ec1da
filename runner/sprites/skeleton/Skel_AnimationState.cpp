/*
 * Turns track clocks and key data into bone, slot and draw-order values, then reports the event
 * keys passed. Posing goes through ApplyTimeline, which moves a property from where it stands
 * towards its target, so the order of calls decides the blend. SetAnimation builds a track's entry
 * and may hand it the old one to mix from; Update advances the clocks and drops finished mixes;
 * Apply reads those clocks without moving them. Update therefore belongs before Apply in each
 * step.
 */
#include "runner/sprites/skeleton/Skel_AnimationState.h"

#include <algorithm>
#include <cmath>

#include "runner/sprites/skeleton/Skel_Skeleton.h"

namespace skel {

namespace {

// The turn from a to b the short way round, in -180..180.
float AngleDelta(float from, float to) {
    // fmod keeps the sign of its input, so d lies within -360..360 and one correction is enough:
    // 350 to 10 gives -340, then +20.
    float d = std::fmod(to - from, 360.0f);
    if (d > 180) d -= 360;
    if (d < -180) d += 360;
    return d;
}

float Lerp(float a, float b, float t) { return a + (b - a) * t; }

// The key at or before `time` (-1 before the first) and the eased fraction towards the next.
int32_t KeyAt(const Timeline& t, float time, float* fraction) {
    // Needs ascending key times. upper_bound finds the first key strictly later, so a key exactly
    // at `time` counts as reached: times 0, 1, 2 at time 1 give key 1.
    const auto after = std::upper_bound(t.times.begin(), t.times.end(), time);
    const int32_t key = int32_t(after - t.times.begin()) - 1;
    *fraction = 0;
    // Before the first key and from the last key on the fraction stays 0, so the last value holds.
    if (key >= 0 && key + 1 < t.KeyCount()) {
        const float span = t.times[size_t(key) + 1] - t.times[size_t(key)];
        if (span > 0) *fraction = t.curves[size_t(key)].Apply((time - t.times[size_t(key)]) / span);
    }
    return key;
}

// The timeline's value(s) at `time` into out[Stride()]; false before its first key.
bool Sample(const Timeline& t, float time, float out[4]) {
    float f = 0;
    const int32_t key = KeyAt(t, time, &f);
    if (key < 0) return false;
    const int32_t n = t.Stride();
    // Attachment, draw-order and event keys carry no values to blend.
    if (n == 0) return true;
    // Values lie flat, n per key: with n = 2, key 3 starts at index 6.
    const float* a = &t.values[size_t(key) * size_t(n)];
    // The last key blends with itself, which keeps the read inside the array.
    const float* b = key + 1 < t.KeyCount() ? a + n : a;
    // Rotations blend the short way round: 170 to -170 at one half gives 180, where a plain blend
    // would swing through 0.
    for (int32_t i = 0; i < n; ++i)
        out[i] = t.kind == TimelineKind::Rotate ? a[i] + AngleDelta(a[i], b[i]) * f : Lerp(a[i], b[i], f);
    return true;
}

// Moves the timeline's property towards its value at `time` (or, toward setup, its setup value)
// by alpha. Before the first key the value is the setup value.
void ApplyTimeline(const Timeline& t, Skeleton& skeleton, float time, float alpha, bool towardSetup) {
    float v[4] = {0, 0, 0, 0};
    const bool keyed = !towardSetup && Sample(t, time, v);
    switch (t.kind) {
        case TimelineKind::Rotate: {
            Bone& bone = skeleton.Bones()[size_t(t.target)];
            // Rotation keys are offsets from the setup angle, so an unkeyed time adds 0.
            const float target = bone.data.rotation + (keyed ? v[0] : 0);
            bone.rotation += AngleDelta(bone.rotation, target) * alpha;
            break;
        }
        case TimelineKind::Translate:
        case TimelineKind::Shear: {
            Bone& bone = skeleton.Bones()[size_t(t.target)];
            const bool shear = t.kind == TimelineKind::Shear;
            float& px = shear ? bone.shearX : bone.x;
            float& py = shear ? bone.shearY : bone.y;
            px = Lerp(px, (shear ? bone.data.shearX : bone.data.x) + (keyed ? v[0] : 0), alpha);
            py = Lerp(py, (shear ? bone.data.shearY : bone.data.y) + (keyed ? v[1] : 0), alpha);
            break;
        }
        case TimelineKind::Scale: {
            Bone& bone = skeleton.Bones()[size_t(t.target)];
            // Scale keys multiply the setup scale, so the neutral value is 1, not 0. Setup 2 with
            // key 1.5 targets 3; from 2 at alpha 0.5 the bone reaches 2.5.
            bone.scaleX = Lerp(bone.scaleX, bone.data.scaleX * (keyed ? v[0] : 1), alpha);
            bone.scaleY = Lerp(bone.scaleY, bone.data.scaleY * (keyed ? v[1] : 1), alpha);
            break;
        }
        case TimelineKind::Colour: {
            Slot& slot = skeleton.Slots()[size_t(t.target)];
            // Unlike bone keys, colour keys are absolute and replace the setup colour.
            const Colour target = keyed ? Colour{v[0], v[1], v[2], v[3]} : slot.data.colour;
            slot.colour = {Lerp(slot.colour.r, target.r, alpha), Lerp(slot.colour.g, target.g, alpha),
                           Lerp(slot.colour.b, target.b, alpha), Lerp(slot.colour.a, target.a, alpha)};
            break;
        }
        case TimelineKind::Attachment: {
            // Attachments cannot be blended: the weightier side shows.
            if (alpha < 0.5f) break;
            float f = 0;
            // Key -1 stands both for a return to setup and for a time before the first key; either
            // way the setup attachment's name is used.
            const int32_t key = towardSetup ? -1 : KeyAt(t, time, &f);
            Slot& slot = skeleton.Slots()[size_t(t.target)];
            const std::string& name = key >= 0 ? t.names[size_t(key)] : slot.data.attachment;
            slot.attachment = skeleton.GetAttachment(t.target, name);
            break;
        }
        case TimelineKind::DrawOrder: {
            if (alpha < 0.5f) break;
            float f = 0;
            const int32_t key = towardSetup ? -1 : KeyAt(t, time, &f);
            std::vector<int32_t>& order = skeleton.DrawOrder();
            // An empty order at a key means the setup order, restored below as 0, 1, 2 and so on.
            if (key >= 0 && !t.orders[size_t(key)].empty()) {
                order = t.orders[size_t(key)];
            } else {
                for (size_t i = 0; i < order.size(); ++i) order[i] = int32_t(i);
            }
            break;
        }
        case TimelineKind::Event: break;
    }
}

float AnimationTime(const Animation& a, float time, bool loop) {
    if (loop && a.duration > 0) {
        // A negative time wraps from the end: duration 2 and time -0.5 give 1.5. A time exactly at
        // the duration wraps to 0.
        time = std::fmod(time, a.duration);
        if (time < 0) time += a.duration;
    }
    return time;
}

// Event keys passed in (last, now] of track time; a looping entry repeats them every duration.
// A step longer than a whole loop raises one loop's worth.
void CollectEvents(const TrackEntry& entry, std::vector<const EventKey*>& out) {
    const Timeline* events = entry.animation->EventTimeline();
    // Backward steps, and a second Apply with no time passed, raise nothing.
    if (events == nullptr || !(entry.trackTime > entry.lastTime)) return;
    const float d = entry.animation->duration;
    // lastTime starts at -1, so a key at time 0 still falls inside the first interval.
    if (!entry.loop || d <= 0) {
        for (const EventKey& e : events->events)
            if (e.time > entry.lastTime && e.time <= entry.trackTime) out.push_back(&e);
        return;
    }
    // With duration 2, a step from 1.5 to 2.5 covers loops 0 and 1: a key at 1.75 is raised first,
    // then one at 0.25, as track time 2.25.
    const float from = std::max(entry.lastTime, entry.trackTime - d);
    // Clamping to 0 matters on the first Apply, when `from` can be -1: loop -1 would place a key
    // at 1.5 of a 2 second loop at -0.5 and raise it wrongly.
    const float firstLoop = std::floor(std::max(from, 0.0f) / d), lastLoop = std::floor(entry.trackTime / d);
    for (float loop = firstLoop; loop <= lastLoop; ++loop)
        for (const EventKey& e : events->events) {
            const float at = e.time + loop * d;
            if (at > from && at <= entry.trackTime) out.push_back(&e);
        }
}

}  // namespace

float AnimationStateData::GetMix(const Animation* from, const Animation* to) const {
    // The pair is ordered, so a mix from a to b says nothing about b to a.
    const auto found = m_mixes.find({from, to});
    return found != m_mixes.end() ? found->second : 0;
}

void AnimationStateData::SetMix(const Animation* from, const Animation* to, float duration) {
    m_mixes[{from, to}] = duration;
}

bool AnimationStateData::SetMix(std::string_view from, std::string_view to, float duration) {
    const Animation* a = m_data->FindAnimation(from);
    const Animation* b = m_data->FindAnimation(to);
    if (a == nullptr || b == nullptr) return false;
    SetMix(a, b, duration);
    return true;
}

const Animation& AnimationState::EmptyAnimation() {
    static const Animation empty{"<empty>", 0, {}};
    return empty;
}

TrackEntry* AnimationState::SetAnimation(int32_t track, const Animation* animation, bool loop) {
    if (track < 0 || animation == nullptr) return nullptr;
    // Skipped track numbers become null slots, which Update and Apply pass over.
    if (size_t(track) >= m_tracks.size()) m_tracks.resize(size_t(track) + 1);
    auto entry = std::make_unique<TrackEntry>();
    entry->animation = animation;
    entry->trackIndex = track;
    entry->loop = loop;
    std::unique_ptr<TrackEntry>& current = m_tracks[size_t(track)];
    if (current != nullptr) {
        entry->mixDuration = m_data.GetMix(current->animation, animation);
        if (entry->mixDuration > 0) {
            // A mix interrupted by another starts from where the newer animation stands.
            current->mixingFrom.reset();
            // The old entry keeps its own track time and loop flag, so it goes on playing while it
            // fades.
            entry->mixingFrom = std::move(current);
        }
    }
    // Without a mix this frees the previous entry, so pointers to it handed out earlier must not
    // be used again.
    current = std::move(entry);
    return current.get();
}

TrackEntry* AnimationState::SetEmptyAnimation(int32_t track, float mixDuration) {
    TrackEntry* entry = SetAnimation(track, &EmptyAnimation(), false);
    if (entry != nullptr) {
        entry->mixDuration = mixDuration;
        if (mixDuration <= 0) entry->mixingFrom.reset();
    }
    return entry;
}

void AnimationState::ClearTrack(int32_t track) {
    // The slot stays, so TrackCount is unchanged, and the skeleton keeps its last pose.
    if (track >= 0 && size_t(track) < m_tracks.size()) m_tracks[size_t(track)].reset();
}

void AnimationState::ClearTracks() { m_tracks.clear(); }

TrackEntry* AnimationState::GetCurrent(int32_t track) const {
    return track >= 0 && size_t(track) < m_tracks.size() ? m_tracks[size_t(track)].get() : nullptr;
}

void AnimationState::Update(float delta) {
    for (auto& entry : m_tracks) {
        if (entry == nullptr) continue;
        entry->trackTime += delta;
        if (entry->mixingFrom == nullptr) continue;
        entry->mixingFrom->trackTime += delta;
        entry->mixTime += delta;
        if (entry->mixTime >= entry->mixDuration) entry->mixingFrom.reset();
    }
}

void AnimationState::Apply(Skeleton& skeleton) {
    struct Raised {
        int32_t track;
        const EventKey* key;
    };
    std::vector<Raised> raised;
    std::vector<const EventKey*> keys;
    for (auto& entry : m_tracks) {
        if (entry == nullptr) continue;
        const Animation& to = *entry->animation;
        const float toTime = AnimationTime(to, entry->trackTime, entry->loop);
        if (const TrackEntry* from = entry->mixingFrom.get()) {
            // A negative step can take mixTime below 0, hence the clamp at both ends.
            const float w = entry->mixDuration > 0 ? std::min(1.0f, std::max(0.0f, entry->mixTime / entry->mixDuration)) : 1;
            const Animation& old = *from->animation;
            const float oldTime = AnimationTime(old, from->trackTime, from->loop);
            // What only the new animation keys starts the mix from the setup pose.
            for (const Timeline& t : to.timelines)
                if (!old.Keys(t.PropertyId())) ApplyTimeline(t, skeleton, 0, 1, true);
            // The old animation goes on at full weight first, so the new one's pull by w yields
            // the mix: old 10, new 20 and w 0.25 give 12.5. Times are already wrapped, so loop is
            // false.
            Animation_Apply(old, skeleton, oldTime, false, 1);
            Animation_Apply(to, skeleton, toTime, false, w);
            for (const Timeline& t : old.timelines)
                if (!to.Keys(t.PropertyId())) ApplyTimeline(t, skeleton, 0, w, true);
        } else {
            Animation_Apply(to, skeleton, toTime, false, 1);
        }
        keys.clear();
        // Only the current entry is asked for events; the one being mixed out raises none.
        CollectEvents(*entry, keys);
        for (const EventKey* key : keys) raised.push_back({entry->trackIndex, key});
        // Moves on even with no listener set, so one attached later gets no backlog.
        entry->lastTime = entry->trackTime;
    }
    if (listener == nullptr) return;
    const SkeletonData& data = m_data.Data();
    for (const Raised& r : raised) {
        // The event lives on the stack, so the listener may use its pointer only during the call.
        const StateEvent event{&data.events[size_t(r.key->event)], r.key};
        listener(*this, StateEventKind::Event, r.track, &event);
    }
}

void Animation_Apply(const Animation& animation, Skeleton& skeleton, float time, bool loop, float alpha) {
    time = AnimationTime(animation, time, loop);
    // Properties without a timeline here keep their value, which lets a later track overlay an
    // earlier one.
    for (const Timeline& t : animation.timelines) ApplyTimeline(t, skeleton, time, alpha, false);
}

}  // namespace skel
