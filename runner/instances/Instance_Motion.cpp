// Coupling of an instance's speed and direction with its horizontal and vertical speeds.
#include <cmath>

#include "runner/instances/Instance_Class.h"

namespace {

// Degrees to radians as the runner has always converted them: in single precision.
constexpr double MOTION_DEGREES_TO_RADIANS = double(3.1415927f / 180.0f);

// Values this close to a whole number become it, so that straight motion stays exact.
double Snap(double v) {
    const double whole = std::nearbyint(v);
    return std::fabs(v - whole) < 0.0001 ? whole : v;
}

}  // namespace

void CInstance::SetSpeedFromHV() {
    double heading;
    if (hspeed == 0) {
        heading = vspeed > 0 ? 270.0 : (vspeed < 0 ? 90.0 : 0.0);
    } else {
        // Screen y grows downwards, so the angle is measured the other way round.
        const double t = std::atan2(double(vspeed), double(hspeed)) / MOTION_DEGREES_TO_RADIANS;
        heading = t <= 0 ? -t : 360.0 - t;
    }
    direction = float(std::fmod(Snap(heading), 360.0));
    speed = float(Snap(std::sqrt(double(hspeed) * hspeed + double(vspeed) * vspeed)));
    m_instanceFlags |= INSTANCE_BBOX_STALE;
    MarkCollisionDirty();
}

void CInstance::SetHVFromSpeed() {
    const double radians = double(direction) * MOTION_DEGREES_TO_RADIANS;
    hspeed = float(Snap(speed * std::cos(radians)));
    vspeed = float(Snap(-speed * std::sin(radians)));
    m_instanceFlags |= INSTANCE_BBOX_STALE;
    MarkCollisionDirty();
}
