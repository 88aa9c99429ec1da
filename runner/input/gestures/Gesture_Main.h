// Touch gestures: taps, double taps, drags and flicks of one finger, pinches and rotations of two,
// recognised from the pointer devices 0-9 of the frame input state (a device is a finger while its
// button 1 is down) and raised as gesture events with a ds_map in event_data.
//
// Once per step the instances' mouse phase calls Gesture_Step with the step's time (only in games
// where some object has a gesture event). In this order:
// last step's events and maps are freed; each finger's position history (its track) is sampled;
// every live recogniser is updated (recognisers made during the pass included, so a hand-over
// takes effect in the same step); the events they queued are dispatched; finished recognisers are
// deleted; a press that no recogniser claims gets a fresh undecided one; and every pair of fingers
// is tested for the start of a pinch or a rotation. A recogniser made at the end of a step has its
// first update in the next one.
//
// Where to start: Gesture_Internal.h (the recogniser classes, tracks and queue); Gesture_Step.cpp
// (the step and the tracks), Gesture_SingleFinger.cpp, Gesture_TwoFinger.cpp, Gesture_Events.cpp
// (maps, targets, dispatch), Function_Gesture.cpp (the settings' built-ins).
//
// Distances are inches (pixels divided by the display's DPI), times whole microseconds, speeds
// inches per second; angles are degrees in the settings and the event maps. Main thread only; the
// event maps are made and freed through the ds layer, which takes its own lock.
#pragma once

#include <cstdint>
#include <vector>

#include "runner/input/gestures/Gesture_Kinds.h"

// The thresholds the recognisers compare against; the built-ins read and write them, and a change
// takes effect at the recognisers' next update. No range is enforced.
struct GestureSettings {
    int64_t dragTime = 160000;          // longest hold that can still be a tap
    float dragDistance = 0.1f;          // largest movement between two updates that can still be a tap
    float flickSpeed = 2.0f;            // release speed above which a drag ends in a flick
    int64_t doubleTapTime = 100000;     // window for a further press after a tap
    float doubleTapDistance = 0.1f;     // how close to the first press the further one must land
    float pinchDistance = 0.1f;         // how far a finger must have moved for a pinch or rotation
    float pinchAngleTowards = 45;
    float pinchAngleAway = 45;
    float pinchOpposedAngle = 45;       // how nearly opposite two moving fingers must move; fixed
    float rotateAngle = 5;              // rotation needed to start a rotation
    int64_t rotateTime = 160000;        // span of history a rotation must cover
    bool tapCounting = true;
};
GestureSettings& Gesture_Settings();

// What the floors above supply (the rooms floor the views, the instances floor the rest). Every
// default is neutral: a window position is its own room position, no view lies under any point,
// no instance is under a gesture and no event runs.
struct GestureHooks {
    // The room position of a window client position: through view mapping `view` when it is not
    // -1 and still maps, else through the topmost view that holds the point.
    void (*windowToRoom)(int32_t view, float x, float y, int32_t* roomX, int32_t* roomY);
    // The view mapping under a window client position, -1 when none.
    int32_t (*findViewAt)(float x, float y);
    // Appends the ids of the live instances listed for gesture sub-kind `subKind` that the room
    // point lies in, none made from here on.
    void (*instancesAt)(int32_t subKind, float roomX, float roomY, std::vector<int32_t>* ids);
    // Runs gesture event `subKind` on each target that is live and has it, then `globalSubKind`
    // on every live instance whose object has that; event_data is already set.
    void (*perform)(int32_t subKind, int32_t globalSubKind, const int32_t* targets, int32_t count);
};
GestureHooks& Gesture_Hooks();

// One step of the gesture system at time `now` (microseconds of the runner's clock).
void Gesture_Step(int64_t now);
// Deletes every recogniser and the queued events with their maps (shut-down).
void Gesture_FreeAll();
// Gesture_FreeAll, then the tracks, the id counters and the settings back to their start.
void Gesture_Reset();

// The 22 built-ins that read and set the settings, registered last by the interaction area in
// games of the version-2 room model.
void Gesture_RegisterBuiltins();

// The length of a window-pixel vector in inches.
float Gesture_InchDistance(float dx, float dy);
// The DPI the inch conversions use: the window's display's, or the system default when it cannot say.
float Gesture_DpiX();
float Gesture_DpiY();

// For tests and the debug view: how many recognisers and tracks are live.
int32_t Gesture_RecogniserCount();
int32_t Gesture_TrackCount();
