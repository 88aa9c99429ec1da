// Pinches and rotations. At the end of each step every pair of live fingers is tested: a pinch
// starts when one finger has moved far enough from where it went down, towards or away from the
// other (and, when both moved, in nearly opposite directions); a rotation starts when the line
// between the fingers has turned one way by the rotate angle over the last rotate time. Each starts
// a recogniser whose first update is in the next step and which ends when either finger lifts.
// Two-finger events always go to the targets collected at the start.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "runner/input/gestures/Gesture_Internal.h"
#include "runner/library/ds/Ds_Map.h"

namespace {

constexpr float PI = std::numbers::pi_v<float>;
// This is 180 divided by pi. Angles are kept in radians inside the recognisers and become degrees
// only in the event maps.
constexpr float DEGREES_PER_RADIAN = 57.295776f;

float Radians(float degrees) { return degrees * PI / 180.0f; }

// Both fingers' newest samples as the updates read them.
struct FingerPair {
    // Null when the track is gone. The pointers are looked up afresh in each update and must not
    // be kept across steps.
    const GestureTrack* first = nullptr;
    const GestureTrack* second = nullptr;
    GestureSample a, b;  // zero for a track with no sample
    bool ended = false;
};

// A released track still has its samples, so an end event can report where the finger last was.
// Once a track has been erased its position reads as (0, 0).
FingerPair ReadPair(const CTwoFingerGesture& g) {
    FingerPair pair;
    pair.first = Gesture_FindTrack(g.firstTrack);
    pair.second = Gesture_FindTrack(g.secondTrack);
    if (pair.first != nullptr && pair.first->GetLatest() != nullptr) pair.a = *pair.first->GetLatest();
    if (pair.second != nullptr && pair.second->GetLatest() != nullptr) pair.b = *pair.second->GetLatest();
    // True for a missing track as well as a released one, so a gesture that did not see the
    // release step still ends.
    pair.ended = pair.first == nullptr || pair.second == nullptr || pair.first->released || pair.second->released;
    return pair;
}

// Compares the two newest samples in window pixels. A track with a single sample has not moved.
bool Moved(const GestureTrack* track) {
    const GestureSample* latest = track->GetLatest();
    const GestureSample* previous = track->GetPrevious();
    return latest != nullptr && previous != nullptr && (latest->x != previous->x || latest->y != previous->y);
}

// For lengths already in inches; Gesture_InchDistance is the one that takes pixels.
float InchLength(float dx, float dy) { return std::sqrt(dx * dx + dy * dy); }

// The map's first 15 entries: the gesture, both fingers' devices and both positions three ways.
std::vector<DsMapNamedValue> FingerEntries(const CTwoFingerGesture& g, const FingerPair& pair) {
    std::vector<DsMapNamedValue> entries;
    entries.push_back({"gesture", double(g.id), nullptr});
    entries.push_back({"touch1", double(pair.first != nullptr ? pair.first->touch : -1), nullptr});
    entries.push_back({"touch2", double(pair.second != nullptr ? pair.second->touch : -1), nullptr});
    const struct {
        const GestureSample& sample;
        const char *pos[2], *raw[2], *gui[2];
    } fingers[] = {
        {pair.a, {"posX1", "posY1"}, {"rawposX1", "rawposY1"}, {"guiposX1", "guiposY1"}},
        {pair.b, {"posX2", "posY2"}, {"rawposX2", "rawposY2"}, {"guiposX2", "guiposY2"}},
    };
    for (const auto& f : fingers) {
        int32_t roomX = 0, roomY = 0;
        // Depends on the gesture's view, so the updates must set view before they build their
        // first map. The GUI position does not use it.
        Gesture_RoomPosition(g.view, float(f.sample.x), float(f.sample.y), &roomX, &roomY);
        float guiX = 0, guiY = 0;
        Gesture_GuiPosition(float(f.sample.x), float(f.sample.y), &guiX, &guiY);
        entries.push_back({f.pos[0], double(roomX), nullptr});
        entries.push_back({f.pos[1], double(roomY), nullptr});
        entries.push_back({f.raw[0], double(f.sample.x), nullptr});
        entries.push_back({f.raw[1], double(f.sample.y), nullptr});
        entries.push_back({f.gui[0], double(guiX), nullptr});
        entries.push_back({f.gui[1], double(guiY), nullptr});
    }
    return entries;
}

// A fixed centre (the pinch midpoint or the rotation pivot) three ways, then the two values.
int32_t CentreMap(const CTwoFingerGesture& g, const FingerPair& pair, const char* name, float x, float y,
                  const char* firstValue, double first, const char* secondValue, double second) {
    std::vector<DsMapNamedValue> entries = FingerEntries(g, pair);
    const std::string n = name;
    // The strings must live until the map is built, because the entries are given only their
    // c_str() pointers. The name "midpoint" gives midpointX, rawmidpointX and guimidpointX, and
    // the same for Y.
    const std::string keys[6] = {n + "X", n + "Y", "raw" + n + "X", "raw" + n + "Y", "gui" + n + "X", "gui" + n + "Y"};
    int32_t roomX = 0, roomY = 0;
    Gesture_RoomPosition(g.view, x, y, &roomX, &roomY);
    float guiX = 0, guiY = 0;
    Gesture_GuiPosition(x, y, &guiX, &guiY);
    const double values[6] = {double(roomX), double(roomY), double(x), double(y), double(guiX), double(guiY)};
    for (int i = 0; i < 6; ++i) entries.push_back({keys[i].c_str(), values[i], nullptr});
    entries.push_back({firstValue, first, nullptr});
    entries.push_back({secondValue, second, nullptr});
    // With the 15 finger entries, six for the centre and two values, the map is made from 23
    // entries.
    return DsMap_CreateWith(int32_t(entries.size()), entries.data());
}

// ---- detection ----

// Skipped: a pair that a recogniser of this type already follows, or that shares one finger with
// any two-finger recogniser.
template <typename Recogniser>
bool PairTaken(const GestureTrack& a, const GestureTrack& b) {
    for (const auto& g : Gesture_List()) {
        if (!g->Live()) continue;
        const bool usesA = g->UsesTrack(a.id), usesB = g->UsesTrack(b.id);
        // Only the same type blocks the same pair, so two fingers may pinch and rotate at once.
        if (usesA && usesB && dynamic_cast<const Recogniser*>(g.get()) != nullptr) return true;
        // Using exactly one of the two fingers blocks the pair whatever the type. While fingers 1
        // and 2 pinch, the pair 1 and 3 can start neither a pinch nor a rotation. One-finger
        // gestures do not block.
        if (g->GetFingerCount() > 1 && usesA != usesB) return true;
    }
    return false;
}

template <typename Recogniser, typename Starts>
void DetectPairs(int64_t now, Starts&& starts) {
    auto& tracks = Gesture_Tracks();
    // By index: the track list does not change here, but the gesture list grows.
    for (size_t i = 0; i < tracks.size(); ++i) {
        if (tracks[i]->released) continue;
        // Starting at i + 1 tests each pair once. The track earlier in the list becomes the first
        // finger, which fixes which one is reported as touch1.
        for (size_t j = i + 1; j < tracks.size(); ++j) {
            const GestureTrack& a = *tracks[i];
            const GestureTrack& b = *tracks[j];
            if (b.released || PairTaken<Recogniser>(a, b) || !starts(a, b, now)) continue;
            auto made = std::make_unique<Recogniser>();
            made->firstTrack = a.id;
            made->secondTrack = b.id;
            made->Begin(now);
            // Appended at once, so PairTaken sees it for the remaining pairs of this scan: with
            // three fingers, a start on the first two rules out both pairs that include the third.
            Gesture_Append(std::move(made));
        }
    }
}

struct Offset {
    float x = 0, y = 0, length = 0;
};

// How far a finger has moved, in inches, from where it went down.
Offset MovedSinceStart(const GestureTrack& t) {
    const GestureSample* latest = t.GetLatest();
    // Without a sample the finger counts as not having moved.
    if (latest == nullptr) return {};
    const float x = latest->inchX - t.start.inchX, y = latest->inchY - t.start.inchY;
    return {x, y, InchLength(x, y)};
}

bool PinchStarts(const GestureTrack& a, const GestureTrack& b, int64_t) {
    const GestureSettings& s = Gesture_Settings();
    const float cosTowards = std::cos(Radians(s.pinchAngleTowards));
    const float cosAway = std::cos(Radians(s.pinchAngleAway));
    const float cosOpposed = std::cos(Radians(s.pinchOpposedAngle));
    const Offset dA = MovedSinceStart(a), dB = MovedSinceStart(b);
    const float d2 = s.pinchDistance * s.pinchDistance;
    // Squares are compared, and one finger beyond the distance is enough. The test is strict, so a
    // movement of exactly pinchDistance does not start a pinch.
    if (!(dA.length * dA.length > d2 || dB.length * dB.length > d2)) return false;
    const GestureSample* la = a.GetLatest();
    const GestureSample* lb = b.GetLatest();
    // The unit vector from a to b. It stays zero when the fingers are at the same point, which
    // makes both values below 0, so neither passes for angles under 90 degrees.
    float ux = 0, uy = 0;
    if (la != nullptr && lb != nullptr) {
        const float dx = lb->inchX - la->inchX, dy = lb->inchY - la->inchY;
        const float length = InchLength(dx, dy);
        if (length > 0) ux = dx / length, uy = dy / length;
    }
    // The cosine between a finger's movement and the direction to the other finger: 1 is straight
    // towards it, -1 straight away, 0 sideways.
    const float towardsA = dA.length > 0 ? (dA.x * ux + dA.y * uy) / dA.length : 0;
    // The sign is turned because the unit vector points from a to b, which for b is away from a.
    // With a at (0, 0) and b at (2, 0), b moving by (-0.5, 0) gives 1, straight towards a.
    const float towardsB = dB.length > 0 ? -(dB.x * ux + dB.y * uy) / dB.length : 0;
    // A larger angle setting gives a smaller cosine and so a wider cone. With both angles at 45
    // degrees the limits are about 0.707 and -0.707: 0.9 and -0.8 pass, 0.5 does not.
    const auto passes = [&](float v) { return v > cosTowards || v < -cosAway; };
    // Under a thousandth of an inch the direction of a movement means nothing, so that finger is
    // taken as resting and the other one decides alone.
    constexpr float STILL = 0.001f;
    if (dA.length < STILL) return dB.length < STILL ? passes(towardsA) : passes(towardsB);
    if (dB.length < STILL) return passes(towardsA);
    // The cosine between the two movements, -1 when exactly opposite. Two fingers dragged the same
    // way give about 1 and are refused here, however far they went. When the movements are
    // opposed, one finger moving along the line between them is enough.
    const float opposed = (dA.x * dB.x + dA.y * dB.y) / (dA.length * dB.length);
    return opposed < -cosOpposed && (passes(towardsA) || passes(towardsB));
}

// Walks both histories back from the newest samples, adding up how far the line between the
// fingers turned, until the span is covered or the turning changes direction.
bool RotateStarts(const GestureTrack& a, const GestureTrack& b, int64_t now) {
    const GestureSettings& s = Gesture_Settings();
    const int64_t from = now - s.rotateTime;
    int64_t oldest = now;
    float total = 0, previous = 0;
    bool haveReference = false;
    for (int32_t ia = 0, ib = 0; ia < a.Count() && ib < b.Count();) {
        const GestureSample& sa = a.Back(ia);
        const GestureSample& sb = b.Back(ib);
        // Updated before the break below, so it records that the history reaches back past the
        // span.
        oldest = std::min(sa.time, sb.time);
        if (sa.time < from && sb.time < from) break;
        float angle = 0;
        // Fingers at the same point have no direction; that pair of samples is passed over and the
        // earlier reference angle stays in use.
        if (Gesture_FingerAngle(sb.inchX - sa.inchX, sb.inchY - sa.inchY, &angle)) {
            if (haveReference) {
                // The walk goes back in time, so the sum has the opposite sign to the real
                // turning. Only its size is used at the end.
                const float next = total + Gesture_WrapAngle(angle - previous);
                // Turning the other way ends the walk, and what was summed so far stays. A total
                // of exactly 0 has no direction yet and cannot conflict.
                if ((total > 0 && next < 0) || (total < 0 && next > 0)) break;
                total = next;
            }
            haveReference = true;
            previous = angle;
        }
        // Steps back in whichever history is newer, or in both when the times are equal, so
        // samples are matched by time. With a at 100 and 80 and b at 100, 90 and 80, the pairs are
        // 100/100, 80/90 and 80/80.
        if (sa.time >= sb.time) ++ia;
        if (sb.time >= sa.time) ++ib;
    }
    // Both histories must reach back over the whole span. With a rotateTime of 200 and now at
    // 1000, some sample read must be at 800 or earlier. A finger that landed too recently fails
    // this, and so does a turn that reversed at samples both later than 800.
    return oldest <= from && std::fabs(total) > Radians(s.rotateAngle);
}

}  // namespace

// The angle is measured from the positive y axis towards positive x, from 0 up to a full turn in
// radians: (0, 1) gives 0, (1, 0) a quarter turn and (-1, 0) three quarters. For a zero offset it
// returns false and leaves angle untouched.
bool Gesture_FingerAngle(float dx, float dy, float* angle) {
    const float length = InchLength(dx, dy);
    if (!(length > 0)) return false;
    // Rounding can push the ratio just past 1, where acos would give NaN, hence the clamp.
    float theta = std::acos(std::fmax(-1.0f, std::fmin(1.0f, dy / length)));
    // The arc cosine covers only half a turn, so offsets to the left are mirrored into the second
    // half.
    if (dx / length < 0) theta = 2 * PI - theta;
    *angle = theta;
    return true;
}

// Gives the short way round. One correction is enough because both angles lie within a single
// turn: going from 350 to 10 degrees is -340, which becomes 20.
float Gesture_WrapAngle(float difference) {
    if (difference > PI) return difference - 2 * PI;
    if (difference < -PI) return difference + 2 * PI;
    return difference;
}

// Goes from track ids to devices through the track list. A released track still claims its device
// for the step it remains in the list.
bool CTwoFingerGesture::UsesTouch(int32_t device) const {
    const GestureTrack* first = Gesture_FindTrack(firstTrack);
    const GestureTrack* second = Gesture_FindTrack(secondTrack);
    return (first != nullptr && first->touch == device) || (second != nullptr && second->touch == device);
}

void Gesture_DetectPinch(int64_t now) { DetectPairs<CGesturePinch>(now, PinchStarts); }
void Gesture_DetectRotate(int64_t now) { DetectPairs<CGestureRotate>(now, RotateStarts); }

// ---- pinch ----

void CGesturePinch::Update(int64_t) {
    const FingerPair pair = ReadPair(*this);
    const float distance = Gesture_InchDistance(float(pair.b.x - pair.a.x), float(pair.b.y - pair.a.y));
    if (state == GESTURE_STATE_MADE) {
        // The midpoint is taken once, from the window pixels of the first update, and stays fixed.
        // Later events report this point even when the fingers drift.
        midpointX = float(pair.a.x + pair.b.x) / 2;
        midpointY = float(pair.a.y + pair.b.y) / 2;
        Gesture_CollectTargets(GESTURE_PINCH_IN, midpointX, midpointY, &targets, CollectMode::Anew);
        // Only the first collection starts the list anew; the others must append, or the targets
        // found for the earlier kinds would be lost.
        for (int32_t kind : {GESTURE_PINCH_OUT, GESTURE_PINCH_START, GESTURE_PINCH_END})
            Gesture_CollectTargets(kind, midpointX, midpointY, &targets, CollectMode::Append);
        startDistance = previousDistance = distance;
        // Must come before the start event, because CentreMap converts positions through view.
        view = Gesture_Hooks().findViewAt(midpointX, midpointY);
        Gesture_Queue(*this, GESTURE_PINCH_START,
                      CentreMap(*this, pair, "midpoint", midpointX, midpointY, "relativescale", 1, "absolutescale", 1));
        // Returning here means that the start event is the only one sent in this update; changes
        // and the end are looked at from the next step on.
        state = GESTURE_STATE_RUNNING;
        return;
    }
    if (pair.ended) {
        Gesture_Queue(*this, GESTURE_PINCH_END,
                      CentreMap(*this, pair, "midpoint", midpointX, midpointY, "relativescale", 1, "absolutescale", 1));
        return Finish();
    }
    // Both pointers are non-null here, since a missing track has already ended the gesture above.
    if (!Moved(pair.first) && !Moved(pair.second)) return;
    if (!(previousDistance > 0)) return;
    // The relative scale is against the last distance used, the absolute one against the start.
    // With a start of 2 inches, a previous 2.5 and now 3, they are 1.2 and 1.5, and the event is a
    // pinch out.
    const float relative = distance / previousDistance;
    previousDistance = distance;
    const float absolute = startDistance > 0 ? distance / startDistance : 1;
    // Fingers that moved but kept their distance, as in a parallel drag, send nothing.
    if (relative == 1) return;
    Gesture_Queue(*this, relative > 1 ? GESTURE_PINCH_OUT : GESTURE_PINCH_IN,
                  CentreMap(*this, pair, "midpoint", midpointX, midpointY, "relativescale", relative, "absolutescale",
                            absolute));
}

// ---- rotate ----

void CGestureRotate::Update(int64_t) {
    const FingerPair pair = ReadPair(*this);
    float angle = 0;
    const bool apart = Gesture_FingerAngle(pair.b.inchX - pair.a.inchX, pair.b.inchY - pair.a.inchY, &angle);
    if (state == GESTURE_STATE_MADE) {
        pivotX = float(pair.a.x + pair.b.x) / 2;
        pivotY = float(pair.a.y + pair.b.y) / 2;
        Gesture_CollectTargets(GESTURE_ROTATING, pivotX, pivotY, &targets, CollectMode::Anew);
        for (int32_t kind : {GESTURE_ROTATE_START, GESTURE_ROTATE_END})
            Gesture_CollectTargets(kind, pivotX, pivotY, &targets, CollectMode::Append);
        if (apart) startAngle = previousAngle = angle;
        view = Gesture_Hooks().findViewAt(pivotX, pivotY);
        Gesture_Queue(*this, GESTURE_ROTATE_START,
                      CentreMap(*this, pair, "pivot", pivotX, pivotY, "relativeangle", 0, "absoluteangle", 0));
        state = GESTURE_STATE_RUNNING;
        return;
    }
    if (pair.ended) {
        // Unlike the pinch end, which reports 1 for both scales, this carries the whole rotation
        // reached.
        Gesture_Queue(*this, GESTURE_ROTATE_END,
                      CentreMap(*this, pair, "pivot", pivotX, pivotY, "relativeangle", 0, "absoluteangle",
                                rotation * DEGREES_PER_RADIAN));
        return Finish();
    }
    // When the fingers meet there is no angle. The previous one is kept, so the next measured
    // angle is compared with the last known direction.
    if (!apart || angle == previousAngle) return;
    const float difference = Gesture_WrapAngle(angle - previousAngle);
    // Adding wrapped steps lets the total go beyond one turn: two full turns read 720 degrees, not
    // 0. With y pointing down, a positive value is anticlockwise on the screen.
    rotation += difference;
    previousAngle = angle;
    Gesture_Queue(*this, GESTURE_ROTATING,
                  CentreMap(*this, pair, "pivot", pivotX, pivotY, "relativeangle", difference * DEGREES_PER_RADIAN,
                            "absoluteangle", rotation * DEGREES_PER_RADIAN));
}
