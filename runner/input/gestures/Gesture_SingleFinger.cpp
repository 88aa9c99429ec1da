// The one-finger recognisers. A press starts as an Unknown; a quick release makes it a Tap, a long
// hold or a large movement a Drag. A Tap waits the double tap time for a further press near the
// first: with tap counting on it counts every such press as another tap and its first one also
// starts a DoubleTap; with counting off the further press replaces the tap with a double tap.
#include <cmath>

#include "runner/input/gestures/Gesture_Internal.h"
#include "runner/library/ds/Ds_Map.h"

namespace {

// Within the drag time and without a large movement since the last update: still a tap.
bool StillATap(const CSingleFingerGesture& g, int64_t now) {
    const GestureSettings& s = Gesture_Settings();
    return now - g.time <= s.dragTime && g.MovedInches() <= s.dragDistance;
}

float InchesBetween(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return Gesture_InchDistance(float(x1 - x0), float(y1 - y0));
}

}  // namespace

void CGestureUnknown::Update(int64_t now) {
    TrackTouch(now);
    if (Down()) {
        if (StillATap(*this, now)) return;
        Gesture_MakeOnFinger<CGestureDrag>(now, touch, startX, startY, startX, startY);
    } else {
        Gesture_MakeOnFinger<CGestureTap>(now, touch, currentX, currentY, startX, startY);
    }
    Finish();
}

// ---- tap ----

void CGestureTap::QueueTap(int64_t now, int32_t count) {
    Gesture_CollectTargets(GESTURE_TAP, float(currentX), float(currentY), &targets, CollectMode::Anew);
    const int32_t map = MakeEventMap(currentX, currentY, previousX, previousY, now);
    DsMap_AddRealChecked(map, "tapcount", count);
    Gesture_Queue(*this, GESTURE_TAP, map);
}

void CGestureTap::Update(int64_t now) {
    TrackTouch(now);
    if (Gesture_Settings().tapCounting) UpdateCounting(now);
    else UpdateNotCounting(now);
}

void CGestureTap::UpdateCounting(int64_t now) {
    const GestureSettings& s = Gesture_Settings();
    switch (state) {
        case GESTURE_STATE_MADE:
            tapCount = 1;
            QueueTap(now, tapCount);
            time = now;
            state = GESTURE_STATE_RUNNING;
            return;
        case GESTURE_STATE_RUNNING:
            if (now - time > s.doubleTapTime) return Finish();
            if (!Down()) return;
            if (InchesBetween(startX, startY, currentX, currentY) >= s.doubleTapDistance) return Finish();
            state = GESTURE_STATE_PRESSED_AGAIN;
            time = now;
            if (tapCount == 1) Gesture_MakeOnFinger<CGestureDoubleTap>(now, touch, currentX, currentY, currentX, currentY);
            return;
        case GESTURE_STATE_PRESSED_AGAIN:
            if (Down()) {
                if (StillATap(*this, now)) return;
                Gesture_MakeOnFinger<CGestureDrag>(now, touch, startX, startY, startX, startY);
                return Finish();
            }
            ++tapCount;
            QueueTap(now, tapCount);
            time = now;
            state = GESTURE_STATE_RUNNING;
            return;
        default: return;
    }
}

void CGestureTap::UpdateNotCounting(int64_t now) {
    const GestureSettings& s = Gesture_Settings();
    if (now - time > s.doubleTapTime) {
        QueueTap(now, 1);
        return Finish();
    }
    if (!Down()) return;
    if (InchesBetween(startX, startY, currentX, currentY) < s.doubleTapDistance)
        Gesture_MakeOnFinger<CGestureDoubleTap>(now, touch, currentX, currentY, currentX, currentY);
    else
        QueueTap(now, 1);
    Finish();
}

// ---- double tap ----

void CGestureDoubleTap::Update(int64_t now) {
    TrackTouch(now);
    if (!Down()) {
        Gesture_CollectTargets(GESTURE_DOUBLE_TAP, float(currentX), float(currentY), &targets, CollectMode::Anew);
        Gesture_Queue(*this, GESTURE_DOUBLE_TAP, MakeEventMap(currentX, currentY, previousX, previousY, now));
        return Finish();
    }
    if (StillATap(*this, now)) return;
    // With tap counting on the Tap on this finger, pressed again, makes the drag itself.
    if (!Gesture_Settings().tapCounting) {
        Gesture_MakeOnFinger<CGestureDrag>(now, touch, startX, startY, startX, startY);
        Gesture_CollectTargets(GESTURE_TAP, float(startX), float(startY), &targets, CollectMode::Anew);
        const int32_t map = MakeEventMap(startX, startY, previousX, previousY, now);
        DsMap_AddRealChecked(map, "tapcount", 1);
        Gesture_Queue(*this, GESTURE_TAP, map);
    }
    Finish();
}

// ---- drag ----

namespace {

// Pixels per second, each component truncated, over the time since the last update.
float ReleaseSpeed(const CSingleFingerGesture& g, int64_t now) {
    const int64_t elapsed = now - g.lastUpdate;
    if (elapsed == 0) return 0;
    const double seconds = double(elapsed) / MICROSECONDS_PER_SECOND;
    const double vx = std::trunc(double(g.currentX - g.previousX) / seconds);
    const double vy = std::trunc(double(g.currentY - g.previousY) / seconds);
    return Gesture_InchDistance(float(vx), float(vy));
}

}  // namespace

void CGestureDrag::Update(int64_t now) {
    TrackTouch(now);
    if (state == GESTURE_STATE_MADE) {
        Gesture_CollectTargets(GESTURE_DRAG_START, float(startX), float(startY), &targets, CollectMode::Anew);
        for (int32_t kind : {GESTURE_DRAGGING, GESTURE_DRAG_END, GESTURE_FLICK})
            Gesture_CollectTargets(kind, float(startX), float(startY), &targets, CollectMode::Append);
        Gesture_Queue(*this, GESTURE_DRAG_START, MakeEventMap(startX, startY, startX, startY, now));
        state = GESTURE_STATE_RUNNING;
        return;
    }
    if (Down()) {
        if (currentX != previousX || currentY != previousY)
            Gesture_Queue(*this, GESTURE_DRAGGING, MakeEventMap(currentX, currentY, previousX, previousY, now));
        return;
    }
    const bool flick = ReleaseSpeed(*this, now) > Gesture_Settings().flickSpeed;
    const int32_t map = MakeEventMap(currentX, currentY, previousX, previousY, now);
    DsMap_AddRealChecked(map, "isflick", flick ? 1 : 0);
    Gesture_Queue(*this, GESTURE_DRAG_END, map);
    if (flick) {
        // The flick also reaches what lies under the release point; drag end keeps its own list.
        Gesture_CollectTargets(GESTURE_FLICK, float(currentX), float(currentY), &targets, CollectMode::Append);
        Gesture_Queue(*this, GESTURE_FLICK, MakeEventMap(currentX, currentY, previousX, previousY, now));
    }
    Finish();
}
