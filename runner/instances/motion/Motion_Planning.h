// Straight-line and potential-field planning: stepping an instance towards a goal while its trial
// positions stay free, and filling a path with the route such steps would take (the path planners
// put the instance back where it was). The CInstance side is declared in Instance_Class.h; this
// header holds what the planners share. Main thread only.
#pragma once

#include <cstdint>

// How the potential-field stepper turns: at most maxRotation degrees a step, trying directions
// rotationStep degrees apart, each free for ahead steps; onTheSpot turns by maxRotation when no
// direction works. Shared by every instance, kept until changed.
struct MotionPotentialSettings {
    float maxRotation = 30;
    float rotationStep = 10;
    float ahead = 3;
    bool onTheSpot = true;
};

// Each number below 1 is stored as 1.
void Motion_PotentialSettings(float maxRotation, float rotationStep, float ahead, bool onTheSpot);
const MotionPotentialSettings& Motion_GetPotentialSettings();
// Back to the defaults (game start, tests).
void Motion_ResetPotentialSettings();
// Degrees from (x1, y1) towards (x2, y2), counter-clockwise with y down, in 0..360.
double Motion_PointDirection(double x1, double y1, double x2, double y2);
