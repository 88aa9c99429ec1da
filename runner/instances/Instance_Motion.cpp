// Coupling of an instance's speed and direction with its horizontal and vertical speeds.
#include <bit>
#include <cmath>
#include <cstdint>

#include "runner/instances/Instance_Class.h"

namespace {

// Degrees to radians as the runner has always converted them: in single precision.
constexpr double MOTION_DEGREES_TO_RADIANS = double(3.1415927f / 180.0f);

// std::nearbyint without the library call (x86-64 has no rounding instruction before SSE4.1):
// adding and taking away 1.5 * 2^52 rounds to a whole number in the current mode, halves to even,
// for magnitudes below 2^51; the sign is put back so that -0.3 gives -0 as nearbyint does.
double NearestWhole(double v) {
    constexpr double SHIFT = 6755399441055744.0;  // 1.5 * 2^52
    if (!(std::fabs(v) < 2251799813685248.0)) return std::nearbyint(v);  // 2^51 and up, NaN
    const double shifted = v + SHIFT;
    return std::copysign(shifted - SHIFT, v);
}

// Values this close to a whole number become it, so that straight motion stays exact.
double Snap(double v) {
    const double whole = NearestWhole(v);
    return std::fabs(v - whole) < 0.0001 ? whole : v;
}

// Cosine and sine of recent directions. Game code turns among few headings (fixed steps, the
// same heading for a whole wave of bullets), so most turns find theirs here instead of paying for
// the trigonometry. Keyed by the direction's exact bits: the values are the ones computed anew.
struct Turn {
    uint32_t directionBits = 0;  // every slot starts as 0 degrees, which is valid in any slot
    double cos = 1.0;
    double sin = 0.0;
};
constexpr uint32_t TURN_SLOTS_LOG2 = 9;

const Turn& TurnOf(float direction) {
    thread_local Turn turns[1u << TURN_SLOTS_LOG2];
    const uint32_t bits = std::bit_cast<uint32_t>(direction);
    Turn& turn = turns[(bits * 0x9E3779B1u) >> (32 - TURN_SLOTS_LOG2)];
    if (turn.directionBits != bits) {
        const double radians = double(direction) * MOTION_DEGREES_TO_RADIANS;
        turn.directionBits = bits;
        turn.cos = std::cos(radians);
        turn.sin = std::sin(radians);
    }
    return turn;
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
    const Turn& turn = TurnOf(direction);
    hspeed = float(Snap(speed * turn.cos));
    vspeed = float(Snap(-speed * turn.sin));
    m_instanceFlags |= INSTANCE_BBOX_STALE;
    MarkCollisionDirty();
}
