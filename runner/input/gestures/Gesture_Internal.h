// The recognisers, finger tracks and event queue behind Gesture_Main.h; only this folder includes
// it.
//
// A recogniser hands over to another by creating it (appended to the gesture list, state 0) and
// finishing itself (state -1). The step updates every recogniser in list order, those appended
// during the pass included, so a hand-over takes effect in the same step; finished recognisers
// still have their events dispatched and are deleted right after. An event carries a copy of its
// recogniser's targets as they stood when it was queued.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "runner/input/gestures/Gesture_Main.h"

enum GestureType : int32_t {
    GESTURE_TYPE_NONE = -1,
    GESTURE_TYPE_UNKNOWN = 0,
    GESTURE_TYPE_TAP = 1,
    GESTURE_TYPE_DOUBLE_TAP = 2,
    GESTURE_TYPE_DRAG = 3,
    GESTURE_TYPE_PINCH = 4,
    GESTURE_TYPE_ROTATE = 5,
};

enum GestureState : int32_t {
    GESTURE_STATE_CONSTRUCTED = -2,
    GESTURE_STATE_FINISHED = -1,
    GESTURE_STATE_MADE = 0,
    GESTURE_STATE_RUNNING = 1,
    GESTURE_STATE_PRESSED_AGAIN = 2,  // a Tap with tap counting on
};

constexpr double MICROSECONDS_PER_SECOND = 1000000.0;

// ---- finger tracks ----

struct GestureSample {
    int64_t time = 0;  // microseconds
    int32_t x = 0, y = 0;  // window pixels
    float inchX = 0, inchY = 0;
};

// The position history of one finger: a ring of 64 samples, empty while head equals tail, so it
// keeps the newest 63.
struct GestureTrack {
    static constexpr int32_t RING = 64;
    int32_t touch = -1;
    int32_t id = -1;
    GestureSample start;
    GestureSample samples[RING];
    int32_t head = 0, tail = 0;
    bool released = false;
    int64_t releaseTime = -1;

    void AddSample(int64_t now, int32_t x, int32_t y);
    // The newest sample, null when empty.
    const GestureSample* GetLatest() const;
    // The sample before the newest, null when there are fewer than two.
    const GestureSample* GetPrevious() const;
    int32_t Count() const { return (head - tail + RING) % RING; }
    // The i-th newest sample (0 the newest); i must be below Count().
    const GestureSample& Back(int32_t i) const { return samples[(head - 1 - i + 2 * RING) % RING]; }
};

std::vector<std::unique_ptr<GestureTrack>>& Gesture_Tracks();
GestureTrack* Gesture_FindTrack(int32_t trackId);
void Gesture_UpdateTracks(int64_t now);

// ---- recognisers ----

class CGesture {
public:
    explicit CGesture(int32_t type);
    virtual ~CGesture() = default;
    virtual void Update(int64_t now) = 0;
    virtual bool UsesTouch(int32_t device) const = 0;
    virtual bool UsesTrack(int32_t) const { return false; }
    virtual int32_t GetFingerCount() const = 0;

    // Made by a recogniser or the step: state 0, time and last update now.
    void Begin(int64_t now);
    void Finish() { state = GESTURE_STATE_FINISHED; }
    bool Live() const { return state != GESTURE_STATE_FINISHED; }

    int32_t id;
    int32_t type;
    std::vector<int32_t> targets;
    int32_t state = GESTURE_STATE_CONSTRUCTED;
    int64_t time = -1;
    int64_t lastUpdate = 0;
};

// Appends a recogniser to the gesture list; the list owns it.
CGesture* Gesture_Append(std::unique_ptr<CGesture> gesture);
std::vector<std::unique_ptr<CGesture>>& Gesture_List();

// Whether a pointer device's button 1 is down in the frame state, and where it is.
bool Gesture_FingerDown(int32_t device);
void Gesture_FingerPosition(int32_t device, int32_t* x, int32_t* y);

class CSingleFingerGesture : public CGesture {
public:
    using CGesture::CGesture;
    bool UsesTouch(int32_t device) const override { return device == touch; }
    int32_t GetFingerCount() const override { return 1; }

    // Follows the finger while it is down: previous := current, current := its position.
    void TrackTouch(int64_t now);
    // The 20-entry map of a single-finger event at (x, y) moved from (px, py).
    int32_t MakeEventMap(int32_t x, int32_t y, int32_t px, int32_t py, int64_t now) const;
    // Places a new recogniser on this finger at (x, y), its start (sx, sy).
    void Place(int32_t device, int32_t x, int32_t y, int32_t sx, int32_t sy);
    bool Down() const { return Gesture_FingerDown(touch); }
    // Movement since the last update, in inches.
    float MovedInches() const;

    int32_t touch = -1;
    int32_t view = -1;
    int32_t currentX = 0, currentY = 0;
    int32_t previousX = 0, previousY = 0;
    int32_t startX = 0, startY = 0;
    int32_t moveX = 0, moveY = 0;
};

class CGestureUnknown final : public CSingleFingerGesture {
public:
    CGestureUnknown() : CSingleFingerGesture(GESTURE_TYPE_UNKNOWN) {}
    void Update(int64_t now) override;
};

class CGestureTap : public CSingleFingerGesture {
public:
    CGestureTap() : CSingleFingerGesture(GESTURE_TYPE_TAP) {}
    void Update(int64_t now) override;
    int32_t tapCount = 0;

protected:
    explicit CGestureTap(int32_t type) : CSingleFingerGesture(type) {}

private:
    void UpdateCounting(int64_t now);
    void UpdateNotCounting(int64_t now);
    void QueueTap(int64_t now, int32_t count);
};

class CGestureDoubleTap final : public CGestureTap {
public:
    CGestureDoubleTap() : CGestureTap(GESTURE_TYPE_DOUBLE_TAP) {}
    void Update(int64_t now) override;
};

class CGestureDrag final : public CSingleFingerGesture {
public:
    CGestureDrag() : CSingleFingerGesture(GESTURE_TYPE_DRAG) {}
    void Update(int64_t now) override;
};

// A new single-finger recogniser on a device, begun now and appended.
template <typename Recogniser>
Recogniser* Gesture_MakeOnFinger(int64_t now, int32_t device, int32_t x, int32_t y, int32_t sx, int32_t sy) {
    auto made = std::make_unique<Recogniser>();
    made->Place(device, x, y, sx, sy);
    made->Begin(now);
    return static_cast<Recogniser*>(Gesture_Append(std::move(made)));
}

// ---- two fingers ----

class CTwoFingerGesture : public CGesture {
public:
    using CGesture::CGesture;
    bool UsesTouch(int32_t device) const override;
    bool UsesTrack(int32_t trackId) const override { return trackId == firstTrack || trackId == secondTrack; }
    int32_t GetFingerCount() const override { return 2; }

    int32_t firstTrack = -1, secondTrack = -1;
    int32_t view = -1;
};

class CGesturePinch final : public CTwoFingerGesture {
public:
    CGesturePinch() : CTwoFingerGesture(GESTURE_TYPE_PINCH) {}
    void Update(int64_t now) override;
    float midpointX = 0, midpointY = 0;  // window pixels, fixed at the start
    float startDistance = 0, previousDistance = 0;  // inches
};

class CGestureRotate final : public CTwoFingerGesture {
public:
    CGestureRotate() : CTwoFingerGesture(GESTURE_TYPE_ROTATE) {}
    void Update(int64_t now) override;
    float pivotX = 0, pivotY = 0;  // window pixels, fixed at the start
    float startAngle = 0, previousAngle = 0, rotation = 0;  // radians
};

void Gesture_DetectPinch(int64_t now);
void Gesture_DetectRotate(int64_t now);
// The angle of the vector from one finger to the other, in radians 0 to 2 pi, measured from the
// downward axis; false when the fingers coincide.
bool Gesture_FingerAngle(float dx, float dy, float* angle);
// A difference of two angles brought into -pi to pi.
float Gesture_WrapAngle(float difference);

// ---- events ----

struct GestureEvent {
    int32_t kind = 0;
    int32_t map = -1;
    std::vector<int32_t> targets;
};

// Queues an event of this kind with its map for the recogniser's targets as they stand.
void Gesture_Queue(const CGesture& gesture, int32_t kind, int32_t map);
void Gesture_ClearEvents();
void Gesture_DispatchEvents();
// Fills targets with the live instances under window point (x, y) that have gesture sub-kind
// `subKind`; in append mode the list is kept and ids it already held are not added again.
enum class CollectMode { Anew, Append };
void Gesture_CollectTargets(int32_t subKind, float x, float y, std::vector<int32_t>* targets, CollectMode mode);

// The three forms of a window position in the event maps.
void Gesture_RoomPosition(int32_t view, float x, float y, int32_t* roomX, int32_t* roomY);
void Gesture_GuiPosition(float x, float y, float* guiX, float* guiY);

// Id counters for recognisers and tracks.
int32_t Gesture_TakeGestureId();
int32_t Gesture_TakeTrackId();
