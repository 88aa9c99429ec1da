// The two descriptions of an instance's velocity, each computed from the other: hspeed and vspeed
// from speed and direction, speed and direction from hspeed and vspeed. Values within 0.0001 of a
// whole number are snapped to it; a direction is kept in 0..360 (360 itself becomes 0).
//
// The results are bit for bit those of the plain formulas over the C library's cos, sin and atan2
// (degrees turned into radians by the single-precision factor 3.1415927f / 180.0f). The motion
// phase runs them for every moving instance each step, so they take a cheaper road that gives the
// same floats and falls back to the library wherever the two roads could round apart.
#pragma once

#include <cstdint>

class CInstance;

struct InstanceHV {
    float hspeed, vspeed;
};
struct InstanceSpeedDirection {
    float speed, direction;
};

InstanceHV Velocity_HVFromSpeed(float speed, float direction);
InstanceSpeedDirection Velocity_SpeedFromHV(float hspeed, float vspeed);

// The most instances Instance_MoveBatch takes at once.
constexpr int32_t INSTANCE_MOVE_BATCH = 32;
// The motion step of instances that follow no path, in order: friction and gravity, then the move
// by hspeed and vspeed. The same as ApplyFrictionAndGravity then SetPosition on each in turn,
// which holds because neither runs game code.
void Instance_MoveBatch(CInstance* const* instances, int32_t count);
