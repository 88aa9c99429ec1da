// The motion model of an instance: speed and direction kept in step with hspeed and vspeed, one
// step of friction and gravity, and following a path with its end actions.
//
// The two descriptions of the velocity always agree after any setter: setting one side recomputes
// the other, and computed values within 0.0001 of a whole number are snapped to it, so straight
// motion (speed 2 at direction 90) stays exactly (0, -2) instead of drifting by a tiny cosine.
#include <bit>
#include <cmath>
#include <cstdint>

#include "runner/instances/Instance_Class.h"
#include "runner/instances/Path_Main.h"

namespace {

// Degrees to radians as the runner has always converted them: in single precision.
constexpr double MOTION_DEGREES_TO_RADIANS = double(3.1415927f / 180.0f);

// Values this close to a whole number become it. The whole number is nearbyint's in the default
// rounding mode (halves to even, the sign of a zero kept), found without a library call: adding
// and taking away 1.5 * 2^52 leaves no fraction bits. Every instance's motion passes here twice a
// step, so it stays inline.
inline double Snap(double v) {
    constexpr double NO_FRACTION_FROM = 4503599627370496.0;  // 2^52: from here on doubles are whole
    constexpr double ROUNDER = 6755399441055744.0;          // 1.5 * 2^52
    const double magnitude = std::fabs(v);
    if (!(magnitude < NO_FRACTION_FROM)) return v;  // whole already, infinite or not a number
    const double whole = std::copysign((magnitude + ROUNDER) - ROUNDER, v);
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

// The cosine and sine of a gravity direction: gravity directions rarely change, and most instances
// share one, so the last one's values are kept (the same inputs give the same bits).
struct GravityTurn {
    float direction;
    double cosine, sine;
};
const GravityTurn& GravityTurnFor(float direction) {
    static GravityTurn last = {std::nanf(""), 0, 0};
    if (!(last.direction == direction)) {
        const double a = double(direction) * MOTION_DEGREES_TO_RADIANS;
        last = {direction, std::cos(a), std::sin(a)};
    }
    return last;
}

// The path positions follow the position setter's rule: kept in 0..1.
float ClampPathPosition(double v) { return float(v < 0 ? 0 : (v > 1 ? 1 : v)); }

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
    // The heading lies in 0..360 and only a snapped 360 needs the modulo: 360 - 360 is exact.
    const double snapped = Snap(heading);
    direction = float(snapped >= 360.0 ? snapped - 360.0 : snapped);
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

void CInstance::ApplyFrictionAndGravity() {
    if (friction != 0 && speed != 0) {
        const float s = speed;
        const float n = s > 0 ? s - friction : s + friction;
        // Friction slows down to a standstill; it never turns the motion round.
        if ((s > 0 && n < 0) || (s < 0 && n > 0)) {
            speed = 0;
            SetHVFromSpeed();
        } else if (n != s) {
            speed = n;
            SetHVFromSpeed();
        }
    }
    if (gravity != 0) {
        const GravityTurn& turn = GravityTurnFor(gravity_direction);
        hspeed = float(hspeed + turn.cosine * gravity);
        vspeed = float(vspeed - turn.sine * gravity);
        SetSpeedFromHV();
    }
}

void CInstance::StartPath(int32_t pathIndex, float pathSpeed, float scale, float orientation, bool relative,
                          int32_t endAction) {
    SetPathIndex(pathIndex);
    if (pathIndex < 0) return;
    const CPath* path = Path_GetData(pathIndex);
    if (path == nullptr || !(path->GetLength() > 0)) {
        SetPathIndex(-1);
        return;
    }
    SetPathSpeed(pathSpeed);
    const float start = pathSpeed >= 0 ? 0.0f : 1.0f;
    SetPathPosition(start);
    SetPathPositionPrevious(start);
    SetPathScale(scale);
    if (scale < 0) {
        SetPathIndex(-1);
        return;
    }
    SetPathOrientation(orientation);
    SetPathEndAction(endAction);
    if (relative) {
        SetPathOriginX(x);
        SetPathOriginY(y);
        return;
    }
    const PathPosition at = path->GetPosition(m_pPathTimeline->path_speed < 0 ? 1.0 : 0.0);
    SetPosition(float(at.x), float(at.y));
    const PathPosition first = path->GetPosition(0);
    SetPathOriginX(float(first.x));
    SetPathOriginY(float(first.y));
}

bool CInstance::AdvancePath() {
    InstancePathTimeline* record = m_pPathTimeline;
    if (record == nullptr) return false;
    const CPath* path = Path_GetData(record->path_index);
    if (path == nullptr || !(path->GetLength() > 0)) return false;

    const double o = double(record->path_orientation) * MOTION_DEGREES_TO_RADIANS;
    const double sinO = std::sin(o), cosO = std::cos(o);
    const double k = path->GetSpeed(record->path_position);
    double step = record->path_speed * (k / (record->path_scale * 100.0)) / path->GetLength();
    // Speed 0 on a path of scale 0 gives 0 * infinity: the follower stands still rather than taking
    // a position that is not a number, which would then carry into x and y.
    if (std::isnan(step)) step = 0;
    record->path_position = ClampPathPosition(record->path_position + step);

    bool reachedEnd = false;
    const float position = record->path_position;
    if (!(position > 0 && position < 1)) {
        const float speedAlong = record->path_speed;
        reachedEnd = speedAlong != 0;
        const bool atStart = position < 0 || (position == 0 && speedAlong < 0);
        const bool atFar = position > 1 || (position == 1 && speedAlong > 0);
        switch (record->path_endaction) {
            case 0:  // stop
                if (atStart || atFar) {
                    record->path_position = atStart ? 0.0f : 1.0f;
                    record->path_index = -1;
                }
                break;
            case 1:  // restart from the other end
                if (atStart) record->path_position = position + 1;
                else if (atFar) record->path_position = position - 1;
                break;
            case 2: {  // continue: as restart, with the origin carried by the end-to-start offset
                if (!atStart && !atFar) break;
                const double dx = path->GetX(1) - path->GetX(0);
                const double dy = path->GetY(1) - path->GetY(0);
                const double ox = (sinO * dy + cosO * dx) * record->path_scale;
                const double oy = (cosO * dy - sinO * dx) * record->path_scale;
                const double sign = atStart ? -1.0 : 1.0;
                record->path_xstart = float(record->path_xstart + sign * ox);
                record->path_ystart = float(record->path_ystart + sign * oy);
                record->path_position = atStart ? position + 1 : position - 1;
                break;
            }
            case 3:  // reverse
                if (atStart) {
                    record->path_position = -position;
                    record->path_speed = std::fabs(speedAlong);
                } else if (atFar) {
                    record->path_position = 2 - position;
                    record->path_speed = -std::fabs(speedAlong);
                }
                break;
            default:
                record->path_position = 1;
                record->path_index = -1;
                break;
        }
    }

    const PathPosition at = path->GetPosition(record->path_position);
    const PathPosition first = path->GetPosition(0);
    const double dx = at.x - first.x, dy = at.y - first.y;
    const float tx = float(record->path_xstart + (dy * sinO + dx * cosO) * record->path_scale);
    const float ty = float(record->path_ystart + (dy * cosO - dx * sinO) * record->path_scale);
    // The follower keeps the direction of its move but no speed of its own: the path moves it.
    if (hspeed != tx - x) {
        hspeed = tx - x;
        SetSpeedFromHV();
    }
    if (vspeed != ty - y) {
        vspeed = ty - y;
        SetSpeedFromHV();
    }
    if (speed != 0) {
        speed = 0;
        SetHVFromSpeed();
    }
    SetPosition(tx, ty);
    return reachedEnd;
}
