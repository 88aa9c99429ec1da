// The gesture step, the finger tracks and the program-wide state: settings, hooks, id counters and
// the gesture list. A lifted finger keeps its track, marked released, for exactly one step, so the
// two-finger recognisers see the release before the track goes.
#include <algorithm>
#include <cmath>

#include "runner/input/IO_Main.h"
#include "runner/input/Window_Geometry.h"
#include "runner/input/gestures/Gesture_Internal.h"
#include "runner/runtime/kit/Script_Kit_Constants.h"

namespace {

// The settings, hooks, tracks and gestures below are plain globals without a lock, so they are
// meant for one thread. Outside code reaches them through the accessor functions further down.
GestureSettings g_settings;

// Default room conversion: the view is ignored and the window position is cut towards zero, so
// 12.9 becomes 12 and -0.5 becomes 0.
void RoomIsWindow(int32_t, float x, float y, int32_t* roomX, int32_t* roomY) {
    *roomX = int32_t(x);
    *roomY = int32_t(y);
}
int32_t NoView(float, float) { return -1; }
void NoInstances(int32_t, float, float, std::vector<int32_t>*) {}
void NoEvents(int32_t, int32_t, const int32_t*, int32_t) {}
// Starting on the defaults means a call made before real hooks are installed still gets an answer
// instead of a null pointer. Gesture_Reset leaves the hooks as they are.
GestureHooks g_hooks{RoomIsWindow, NoView, NoInstances, NoEvents};

int32_t g_nextGestureId = 0;
// Track ids count up and are not reused until Gesture_Reset, so a recogniser that stores an id can
// never be handed a later finger's track by mistake.
int32_t g_nextTrackId = 0;
// Held by pointer so that a track's address survives growth of the vector; it ends when the track
// is erased.
std::vector<std::unique_ptr<GestureTrack>> g_tracks;
std::vector<std::unique_ptr<CGesture>> g_gestures;

bool HasTrack(int32_t device) {
    return std::any_of(g_tracks.begin(), g_tracks.end(), [&](const auto& t) { return t->touch == device; });
}

// Only live gestures count: one that has finished no longer holds its finger, even while it is
// still in the list.
bool Claimed(int32_t device) {
    return std::any_of(g_gestures.begin(), g_gestures.end(),
                       [&](const auto& g) { return g->Live() && g->UsesTouch(device); });
}

void UpdateRecognisers(int64_t now) {
    // By index: an update may append, and what it appends runs in this pass too.
    for (size_t i = 0; i < g_gestures.size(); ++i) {
        g_gestures[i]->Update(now);
        // Written after Update, so inside Update the field still holds the time of the previous
        // step, or of Begin.
        g_gestures[i]->lastUpdate = now;
    }
}

// Called after the dispatch, so a gesture that ended in this step is still in the list while its
// last events go out.
void DeleteFinished() {
    std::erase_if(g_gestures, [](const auto& g) { return !g->Live(); });
}

void StartNewPresses(int64_t now) {
    for (int32_t device = 0; device < IO_MOUSE_DEVICES; ++device) {
        // The test is whether the finger is down, not whether it has just gone down; what prevents
        // a second recogniser is the claim of the live one.
        if (!Gesture_FingerDown(device) || Claimed(device)) continue;
        int32_t x = 0, y = 0;
        Gesture_FingerPosition(device, &x, &y);
        // The start and the current position are the same point for a new press.
        Gesture_MakeOnFinger<CGestureUnknown>(now, device, x, y, x, y);
    }
}

}  // namespace

GestureSettings& Gesture_Settings() { return g_settings; }
GestureHooks& Gesture_Hooks() { return g_hooks; }

float Gesture_DpiX() { return Window_DisplayDpi(false); }
float Gesture_DpiY() { return Window_DisplayDpi(true); }

// Each axis is divided by its own DPI, so unequal horizontal and vertical densities still give a
// true length. At 96 DPI both ways, (288, 384) pixels is 3 by 4 inches, so the result is 5.
float Gesture_InchDistance(float dx, float dy) {
    const float ix = dx / Gesture_DpiX();
    const float iy = dy / Gesture_DpiY();
    return std::sqrt(ix * ix + iy * iy);
}

bool Gesture_FingerDown(int32_t device) { return IO_MouseButtonDown(int32_t(qn::mb_left), device); }
void Gesture_FingerPosition(int32_t device, int32_t* x, int32_t* y) {
    *x = Input_GetTouchWindowX(device);
    *y = Input_GetTouchWindowY(device);
}

int32_t Gesture_TakeGestureId() { return g_nextGestureId++; }
int32_t Gesture_TakeTrackId() { return g_nextTrackId++; }

// ---- tracks ----

void GestureTrack::AddSample(int64_t now, int32_t x, int32_t y) {
    // The inch position is stored with the sample, using the DPI at that moment, so later
    // comparisons need no conversion.
    samples[head] = GestureSample{now, x, y, float(x) / Gesture_DpiX(), float(y) / Gesture_DpiY()};
    head = (head + 1) % RING;
    // The head meeting the tail means the ring is full, so the tail moves on and the oldest sample
    // is dropped. At most RING - 1 samples are kept: with a RING of 4, head 3 and tail 0, the head
    // wraps to 0 and the tail becomes 1.
    if (head == tail) tail = (tail + 1) % RING;
}

const GestureSample* GestureTrack::GetLatest() const { return Count() > 0 ? &Back(0) : nullptr; }
const GestureSample* GestureTrack::GetPrevious() const { return Count() > 1 ? &Back(1) : nullptr; }

std::vector<std::unique_ptr<GestureTrack>>& Gesture_Tracks() { return g_tracks; }

// Returns null once the track has been erased, so callers that keep an id across steps must test
// the result.
GestureTrack* Gesture_FindTrack(int32_t trackId) {
    for (const auto& track : g_tracks)
        if (track->id == trackId) return track.get();
    return nullptr;
}

void Gesture_UpdateTracks(int64_t now) {
    // Erasing comes before marking. In the other order a track released in this step would vanish
    // before any recogniser saw it.
    std::erase_if(g_tracks, [](const auto& t) { return t->released; });
    for (const auto& track : g_tracks) {
        if (Gesture_FingerDown(track->touch)) {
            int32_t x = 0, y = 0;
            Gesture_FingerPosition(track->touch, &x, &y);
            track->AddSample(now, x, y);
        } else {
            // No sample is added on release, so the newest one stays the last position read while
            // the finger was down.
            track->released = true;
            track->releaseTime = now;
        }
    }
    for (int32_t device = 0; device < IO_MOUSE_DEVICES; ++device) {
        if (!Gesture_FingerDown(device) || HasTrack(device)) continue;
        auto track = std::make_unique<GestureTrack>();
        track->touch = device;
        track->id = Gesture_TakeTrackId();
        int32_t x = 0, y = 0;
        Gesture_FingerPosition(device, &x, &y);
        track->AddSample(now, x, y);
        // A copy, because the ring will in time overwrite the slot that holds the first sample.
        track->start = *track->GetLatest();
        g_tracks.push_back(std::move(track));
    }
}

// ---- recognisers ----

CGesture::CGesture(int32_t gestureType) : id(Gesture_TakeGestureId()), type(gestureType) {}

void CGesture::Begin(int64_t now) {
    state = GESTURE_STATE_MADE;
    time = now;
    lastUpdate = now;
}

// The list owns the gesture; the returned pointer is good only until the gesture is deleted by the
// step or by Gesture_FreeAll.
CGesture* Gesture_Append(std::unique_ptr<CGesture> gesture) {
    g_gestures.push_back(std::move(gesture));
    return g_gestures.back().get();
}

std::vector<std::unique_ptr<CGesture>>& Gesture_List() { return g_gestures; }

// ---- the step ----

void Gesture_Step(int64_t now) {
    Gesture_ClearEvents();
    Gesture_UpdateTracks(now);
    // Needs the tracks already updated, since recognisers read this step's samples and releases
    // from them.
    UpdateRecognisers(now);
    Gesture_DispatchEvents();
    DeleteFinished();
    StartNewPresses(now);
    // Detection comes last, so what it appends waits for the next step's UpdateRecognisers to get
    // its first update.
    Gesture_DetectPinch(now);
    Gesture_DetectRotate(now);
}

// Drops gestures and queued events only; tracks, id counters and settings stay.
void Gesture_FreeAll() {
    g_gestures.clear();
    Gesture_ClearEvents();
}

void Gesture_Reset() {
    Gesture_FreeAll();
    g_tracks.clear();
    g_nextGestureId = 0;
    g_nextTrackId = 0;
    g_settings = GestureSettings{};
}

int32_t Gesture_RecogniserCount() { return int32_t(g_gestures.size()); }
int32_t Gesture_TrackCount() { return int32_t(g_tracks.size()); }
