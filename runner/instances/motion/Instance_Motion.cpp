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
#include "runner/instances/motion/Instance_Velocity.h"
#include "runner/instances/motion/Path_Main.h"
#include "runner/runtime/kit/Script_Kit_Constants.h"

namespace {

// Degrees to radians as the runner has always converted them: in single precision.
constexpr double MOTION_DEGREES_TO_RADIANS = double(3.1415927f / 180.0f);

// Values this close to a whole number become it. The whole number is nearbyint's in the default
// rounding mode (halves to even, the sign of a zero kept), found without a library call: adding
// and taking away 1.5 * 2^52 leaves no fraction bits. Every instance's motion passes here twice a
// step, so it stays inline. Never decreasing (a whole number lies inside its own band), which the
// rounding checks below rely on.
[[gnu::always_inline]] inline double Snap(double v) {
    constexpr double NO_FRACTION_FROM = 4503599627370496.0;  // 2^52: from here on doubles are whole
    constexpr double ROUNDER = 6755399441055744.0;          // 1.5 * 2^52
    const double magnitude = std::fabs(v);
    if (!(magnitude < NO_FRACTION_FROM)) return v;  // whole already, infinite or not a number
    const double whole = std::copysign((magnitude + ROUNDER) - ROUNDER, v);
    return std::fabs(v - whole) < 0.0001 ? whole : v;
}

// A direction in degrees as stored: snapped, and a snapped 360 kept as 0 (360 - 360 is exact).
[[gnu::always_inline]] inline float StoredDirection(double heading) {
    const double snapped = Snap(heading);
    return float(snapped >= 360.0 ? snapped - 360.0 : snapped);
}

// ---- the cheaper road ----
// The motion phase recomputes both descriptions of every moving instance each step, and the C
// library's cos, sin and atan2 were most of its cost. Here a polynomial gives cos and sin of the
// direction, and the new heading after gravity is the old direction plus the small turn gravity
// made, from a short series. Each lands within 1e-15 of the true value, far inside the bounds
// below, and the library's answer lies within the same bounds. A float is stored from the cheaper
// value only when every double within the bound of it snaps and rounds to that same float: Snap
// and the float conversion never decrease, so the two ends of the interval settle it. Anything
// else (an end on the edge of a band or between two floats, odd inputs, big turns) takes the
// library's road, so no result differs.

// How far the polynomial cosine and sine may be from the library's, as an absolute bound.
constexpr double MOTION_TRIG_BOUND = 1e-13;
// How far a heading in degrees from the cheaper road may be from the library's.
constexpr double MOTION_HEADING_BOUND = 1e-11;

struct MotionTurn {
    double cos, sin;
};

// cos and sin of r in 0..2pi (a direction in 0..360 in radians): reduced by quarter turns to
// |x| <= pi/4 (the two-part quarter turn keeps the reduction exact to about 1e-26), then Taylor
// series whose first left-out term is below 5e-17. Without branches: directions of neighbouring
// instances have nothing in common.
constexpr double MOTION_TWO_OVER_PI = 0.63661977236758134308;
constexpr double MOTION_QUARTER_TURN_HIGH = 1.57079632673412561417;     // the first 33 bits of pi/2
constexpr double MOTION_QUARTER_TURN_LOW = 6.07710050650619224932e-11;  // the rest

// The two series on the reduced angle, for one double or a vector of them (the same operations in
// the same order, so every lane gives what the single value gives).
template <class T>
[[gnu::always_inline]] inline void MotionTaylorSinCos(const T& x, T* sinOut, T* cosOut) {
    const T x2 = x * x;
    *sinOut = x + x * x2 *
                      (-1.0 / 6 +
                       x2 * (1.0 / 120 +
                             x2 * (-1.0 / 5040 +
                                   x2 * (1.0 / 362880 +
                                         x2 * (-1.0 / 39916800 + x2 * (1.0 / 6227020800 + x2 * (-1.0 / 1307674368000)))))));
    *cosOut = 1 + x2 * (-0.5 +
                        x2 * (1.0 / 24 +
                              x2 * (-1.0 / 720 +
                                    x2 * (1.0 / 40320 +
                                          x2 * (-1.0 / 3628800 +
                                                x2 * (1.0 / 479001600 +
                                                      x2 * (-1.0 / 87178291200 + x2 * (1.0 / 20922789888000))))))));
}

[[gnu::always_inline]] inline MotionTurn MotionApproxTurn(double r) {
    const int32_t q = int32_t(r * MOTION_TWO_OVER_PI + 0.5);
    const double x = (r - q * MOTION_QUARTER_TURN_HIGH) - q * MOTION_QUARTER_TURN_LOW;
    double s, c;
    MotionTaylorSinCos(x, &s, &c);
    // Quarter turn q: cos(x + q pi/2) and sin(x + q pi/2) swap and change sign by q.
    const bool odd = (q & 1) != 0;
    const double cosSign = ((q + 1) & 2) != 0 ? -1.0 : 1.0;
    const double sinSign = (q & 2) != 0 ? -1.0 : 1.0;
    return {cosSign * (odd ? s : c), sinSign * (odd ? c : s)};
}

// atan(u) for |u| <= 1/16: the Taylor series' first left-out term, u^13 / 13, is below 2e-17.
[[gnu::always_inline]] inline double MotionSmallAtan(double u) {
    const double u2 = u * u;
    return u + u * u2 * (-1.0 / 3 + u2 * (1.0 / 5 + u2 * (-1.0 / 7 + u2 * (1.0 / 9 + u2 * (-1.0 / 11)))));
}

// The float that v snaps and rounds to, when every double within bound of v gives that same float.
[[gnu::always_inline]] inline bool MotionSettledFloat(double v, double bound, float* out) {
    const float low = float(Snap(v - bound)), high = float(Snap(v + bound));
    // Equal ends mean equal everything between; a zero's sign must agree too.
    if (!(low == high) || std::signbit(low) != std::signbit(high)) return false;
    *out = low;
    return true;
}

// The direction stored for a heading, when every heading within the bound of it gives the same.
// StoredDirection drops from near 360 to 0 once, where the two ends differ.
[[gnu::always_inline]] inline bool MotionSettledDirection(double heading, float* out) {
    const float low = StoredDirection(heading - MOTION_HEADING_BOUND);
    const float high = StoredDirection(heading + MOTION_HEADING_BOUND);
    if (!(low == high) || std::signbit(low) != std::signbit(high)) return false;
    *out = low;
    return true;
}

// hspeed and vspeed of a finite speed along a turn from MotionApproxTurn; false when unsettled.
[[gnu::always_inline]] inline bool MotionHVAlong(float speed, const MotionTurn& turn, InstanceHV* out) {
    // Far from 0, the polynomial and the library agree on the signs of cos and sin, which the
    // zeros of a zero speed carry.
    if (!(std::fabs(turn.cos) > MOTION_TRIG_BOUND && std::fabs(turn.sin) > MOTION_TRIG_BOUND)) return false;
    if (speed == 0) {
        out->hspeed = std::signbit(speed) != std::signbit(turn.cos) ? -0.0f : 0.0f;
        out->vspeed = std::signbit(-speed) != std::signbit(turn.sin) ? -0.0f : 0.0f;
        return true;
    }
    // Both products are off the library's by at most |speed| times the bound, and their own
    // rounding adds far less than another such bound.
    const double bound = std::fabs(double(speed)) * (2 * MOTION_TRIG_BOUND);
    return MotionSettledFloat(double(speed) * turn.cos, bound, &out->hspeed) &&
           MotionSettledFloat(double(-speed) * turn.sin, bound, &out->vspeed);
}

// Speed and direction of (hspeed, vspeed) when the motion points within a sixteenth of a radian of
// the direction whose radians and turn are given (as after a step of gravity); false when unsettled.
[[gnu::always_inline]] inline bool MotionSpeedDirectionNear(float hspeed, float vspeed, double radians, const MotionTurn& turn,
                                     InstanceSpeedDirection* out) {
    constexpr double PI = 3.1415926535897931;
    constexpr double TWO_PI = 6.2831853071795862;
    // On the axes the library's atan2 gives exact angles and signed zeros: the library road.
    if (hspeed == 0 || vspeed == 0 || !std::isfinite(hspeed) || !std::isfinite(vspeed)) return false;
    // The motion in y-up terms against the unit vector of the direction: the turn between them.
    const double along = double(hspeed) * turn.cos - double(vspeed) * turn.sin;
    const double across = -(double(vspeed) * turn.cos + double(hspeed) * turn.sin);
    if (!(along > 0 && std::fabs(across) <= along * 0.0625)) return false;
    double angle = radians + MotionSmallAtan(across / along);
    if (angle > PI) angle -= TWO_PI;
    // By the half-turn the library's sign of the angle is vspeed's, which this may not match.
    if (!(std::fabs(angle) < PI - 1e-9)) return false;
    const double t = -angle / MOTION_DEGREES_TO_RADIANS;
    if (!MotionSettledDirection(t <= 0 ? -t : 360.0 - t, &out->direction)) return false;
    out->speed = float(Snap(std::sqrt(double(hspeed) * hspeed + double(vspeed) * vspeed)));
    return true;
}

// The plain formulas over the library, for whatever the cheaper road cannot settle.
InstanceHV LibraryHVFromSpeed(float speed, float direction) {
    const double radians = double(direction) * MOTION_DEGREES_TO_RADIANS;
    return {float(Snap(speed * std::cos(radians))), float(Snap(-speed * std::sin(radians)))};
}

inline bool MotionTurnable(float direction) { return direction >= 0 && direction <= 360; }

}  // namespace

InstanceHV Velocity_HVFromSpeed(float speed, float direction) {
    InstanceHV hv;
    if (MotionTurnable(direction) && std::isfinite(speed) &&
        MotionHVAlong(speed, MotionApproxTurn(double(direction) * MOTION_DEGREES_TO_RADIANS), &hv))
        return hv;
    return LibraryHVFromSpeed(speed, direction);
}

InstanceSpeedDirection Velocity_SpeedFromHV(float hspeed, float vspeed) {
    InstanceSpeedDirection sd;
    double heading;
    if (hspeed == 0) {
        heading = vspeed > 0 ? 270.0 : (vspeed < 0 ? 90.0 : 0.0);
    } else {
        // Screen y grows downwards, so the angle is measured the other way round.
        const double t = std::atan2(double(vspeed), double(hspeed)) / MOTION_DEGREES_TO_RADIANS;
        heading = t <= 0 ? -t : 360.0 - t;
    }
    sd.direction = StoredDirection(heading);
    sd.speed = float(Snap(std::sqrt(double(hspeed) * hspeed + double(vspeed) * vspeed)));
    return sd;
}

void CInstance::SetSpeedFromHV() {
    const InstanceSpeedDirection sd = Velocity_SpeedFromHV(hspeed, vspeed);
    direction = sd.direction;
    speed = sd.speed;
    m_instanceFlags |= INSTANCE_BBOX_STALE;
    MarkCollisionDirty();
}

void CInstance::SetHVFromSpeed() {
    const InstanceHV hv = Velocity_HVFromSpeed(speed, direction);
    hspeed = hv.hspeed;
    vspeed = hv.vspeed;
    m_instanceFlags |= INSTANCE_BBOX_STALE;
    MarkCollisionDirty();
}

namespace {

// The cosine and sine of a gravity direction: gravity directions rarely change, and most instances
// share one, so the last one's values are kept (the same inputs give the same bits). Keyed by the
// direction's bits: -0 and 0 compare equal but their sines differ in sign.
struct GravityTurn {
    uint32_t directionBits;
    double cosine, sine;
};
const GravityTurn& GravityTurnFor(float direction) {
    static GravityTurn last = {0, 1.0, 0.0};  // cos 0 and sin 0 are exact
    const uint32_t bits = std::bit_cast<uint32_t>(direction);
    if (last.directionBits != bits) {
        const double a = double(direction) * MOTION_DEGREES_TO_RADIANS;
        last = {bits, std::cos(a), std::sin(a)};
    }
    return last;
}

}  // namespace

void CInstance::ApplyFrictionAndGravity() {
    const bool frictionActs = friction != 0 && speed != 0;
    if (!frictionActs && gravity == 0) return;
    // Friction leaves the direction alone, so one turn of it serves both halves.
    const float heading = direction;
    const bool turnable = MotionTurnable(heading);
    const double radians = double(heading) * MOTION_DEGREES_TO_RADIANS;
    MotionTurn turn = {1, 0};
    if (turnable) turn = MotionApproxTurn(radians);
    // Each change marks the instance for the collision tree; marking once at the end is the same
    // (queueing at the front twice in a row is queueing once).
    bool changed = false;
    if (frictionActs) {
        const float s = speed;
        const float n = s > 0 ? s - friction : s + friction;
        // Friction slows down to a standstill; it never turns the motion round.
        if ((s > 0 && n < 0) || (s < 0 && n > 0)) {
            speed = 0;
            changed = true;
        } else if (n != s) {
            speed = n;
            changed = true;
        }
        if (changed) {
            InstanceHV hv;
            if (!(turnable && std::isfinite(speed) && MotionHVAlong(speed, turn, &hv)))
                hv = LibraryHVFromSpeed(speed, heading);
            hspeed = hv.hspeed;
            vspeed = hv.vspeed;
        }
    }
    if (gravity != 0) {
        const GravityTurn& pull = GravityTurnFor(gravity_direction);
        hspeed = float(hspeed + pull.cosine * gravity);
        vspeed = float(vspeed - pull.sine * gravity);
        InstanceSpeedDirection sd;
        if (!(turnable && MotionSpeedDirectionNear(hspeed, vspeed, radians, turn, &sd)))
            sd = Velocity_SpeedFromHV(hspeed, vspeed);
        direction = sd.direction;
        speed = sd.speed;
        changed = true;
    }
    if (changed) {
        m_instanceFlags |= INSTANCE_BBOX_STALE;
        MarkCollisionDirty();
    }
}

namespace {

// ---- four instances at a time ----
// The same arithmetic as the scalar road above on four lanes of doubles: the compiler's vector
// types, in wide registers where the processor has them (the batch is built twice, for AVX2 and
// for the baseline) and in pairs otherwise. Only IEEE operations, so each lane gives exactly what
// the scalar road gives; a lane that cannot settle is finished by the scalar road. Vectors pass
// between the helpers by reference only, so no calling convention depends on the processor.
using MotionD4 = double __attribute__((vector_size(32)));
using MotionI4 = int64_t __attribute__((vector_size(32)));
using MotionF4 = float __attribute__((vector_size(16)));
using MotionN4 = int32_t __attribute__((vector_size(16)));

constexpr int64_t MOTION_MAGNITUDE_BITS = INT64_MAX;

#define QN_MOTION_ABS4(v) ((MotionD4)((MotionI4)(v) & MOTION_MAGNITUDE_BITS))

[[gnu::always_inline]] inline void MotionSnap4(MotionD4* v) {
    const MotionD4 magnitude = QN_MOTION_ABS4(*v);
    const MotionD4 rounded = (magnitude + 6755399441055744.0) - 6755399441055744.0;
    const MotionD4 whole = (MotionD4)(((MotionI4)rounded & MOTION_MAGNITUDE_BITS) | ((MotionI4)*v & ~MOTION_MAGNITUDE_BITS));
    const MotionD4 snapped = QN_MOTION_ABS4(*v - whole) < 0.0001 ? whole : *v;
    *v = magnitude < 4503599627370496.0 ? snapped : *v;
}

// The float that v snaps and rounds to, four lanes.
[[gnu::always_inline]] inline void MotionSnappedFloat4(const MotionD4& value, MotionF4* out) {
    MotionD4 v = value;
    MotionSnap4(&v);
    *out = __builtin_convertvector(v, MotionF4);
}

[[gnu::always_inline]] inline void MotionStoredDirection4(const MotionD4& value, MotionF4* out) {
    MotionD4 heading = value;
    MotionSnap4(&heading);
    *out = __builtin_convertvector(heading >= 360.0 ? heading - 360.0 : heading, MotionF4);
}

// Lanes whose two ends give the same float, bit for bit.
[[gnu::always_inline]] inline void MotionSameFloat4(const MotionF4& low, const MotionF4& high, MotionI4* out) {
    *out = __builtin_convertvector((MotionN4)low == (MotionN4)high, MotionI4);
}

[[gnu::always_inline]] inline void MotionLoad4(const double* from, MotionD4* to) { __builtin_memcpy(to, from, sizeof *to); }

[[gnu::always_inline]] inline void MotionApproxTurn4(const MotionD4& r, MotionD4* cosOut, MotionD4* sinOut) {
    const MotionN4 q = __builtin_convertvector(r * MOTION_TWO_OVER_PI + 0.5, MotionN4);
    const MotionD4 qd = __builtin_convertvector(q, MotionD4);
    const MotionD4 x = (r - qd * MOTION_QUARTER_TURN_HIGH) - qd * MOTION_QUARTER_TURN_LOW;
    MotionD4 s, c;
    MotionTaylorSinCos(x, &s, &c);
    const MotionI4 q64 = __builtin_convertvector(q, MotionI4);
    const MotionI4 odd = (q64 & 1) != 0;
    const MotionI4 cosNegative = ((q64 + 1) & 2) != 0;
    const MotionI4 sinNegative = (q64 & 2) != 0;
    const MotionD4 cosPart = odd ? s : c, sinPart = odd ? c : s;
    *cosOut = cosNegative ? -cosPart : cosPart;
    *sinOut = sinNegative ? -sinPart : sinPart;
}

// A batch in columns, one entry per instance.
struct MotionColumns {
    alignas(32) double speed[INSTANCE_MOVE_BATCH];
    alignas(32) double radians[INSTANCE_MOVE_BATCH];
    alignas(32) double hspeed[INSTANCE_MOVE_BATCH];
    alignas(32) double vspeed[INSTANCE_MOVE_BATCH];
    alignas(32) double pullX[INSTANCE_MOVE_BATCH];  // gravity's share of hspeed and vspeed
    alignas(32) double pullY[INSTANCE_MOVE_BATCH];
    alignas(32) double cosine[INSTANCE_MOVE_BATCH];
    alignas(32) double sine[INSTANCE_MOVE_BATCH];
    alignas(32) int64_t settled[INSTANCE_MOVE_BATCH];
    alignas(16) float outA[INSTANCE_MOVE_BATCH];
    alignas(16) float outB[INSTANCE_MOVE_BATCH];
    float speedAfterFriction[INSTANCE_MOVE_BATCH];
    float direction[INSTANCE_MOVE_BATCH];
    bool turnable[INSTANCE_MOVE_BATCH];
    bool hvFromSpeed[INSTANCE_MOVE_BATCH];
    bool pulled[INSTANCE_MOVE_BATCH];
};

// hspeed and vspeed from the speed after friction along the turn, four lanes from i.
[[gnu::always_inline]] inline void MotionHVAlong4(MotionColumns& c, int32_t i) {
    MotionD4 speed, cosine, sine;
    MotionLoad4(&c.speed[i], &speed);
    MotionLoad4(&c.cosine[i], &cosine);
    MotionLoad4(&c.sine[i], &sine);
    const MotionD4 bound = QN_MOTION_ABS4(speed) * (2 * MOTION_TRIG_BOUND);
    const MotionD4 h = speed * cosine, v = -speed * sine;
    MotionF4 hLow, hHigh, vLow, vHigh;
    MotionSnappedFloat4(h - bound, &hLow);
    MotionSnappedFloat4(h + bound, &hHigh);
    MotionSnappedFloat4(v - bound, &vLow);
    MotionSnappedFloat4(v + bound, &vHigh);
    MotionI4 hSame, vSame;
    MotionSameFloat4(hLow, hHigh, &hSame);
    MotionSameFloat4(vLow, vHigh, &vSame);
    // The scalar road takes zero speeds, unfinished speeds and turns near an axis.
    const MotionI4 settled = hSame & vSame & (speed != 0) & (QN_MOTION_ABS4(speed) < INFINITY) &
                             (QN_MOTION_ABS4(cosine) > MOTION_TRIG_BOUND) & (QN_MOTION_ABS4(sine) > MOTION_TRIG_BOUND);
    __builtin_memcpy(&c.outA[i], &hLow, sizeof hLow);
    __builtin_memcpy(&c.outB[i], &vLow, sizeof vLow);
    __builtin_memcpy(&c.settled[i], &settled, sizeof settled);
}

// Gravity's pull, then the direction of the result near the old one, four lanes from i.
[[gnu::always_inline]] inline void MotionPull4(MotionColumns& c, int32_t i) {
    constexpr double PI = 3.1415926535897931;
    MotionD4 h, v, pullX, pullY, cosine, sine, radians;
    MotionLoad4(&c.hspeed[i], &h);
    MotionLoad4(&c.vspeed[i], &v);
    MotionLoad4(&c.pullX[i], &pullX);
    MotionLoad4(&c.pullY[i], &pullY);
    MotionLoad4(&c.cosine[i], &cosine);
    MotionLoad4(&c.sine[i], &sine);
    MotionLoad4(&c.radians[i], &radians);
    const MotionF4 hf = __builtin_convertvector(h + pullX, MotionF4);
    const MotionF4 vf = __builtin_convertvector(v - pullY, MotionF4);
    h = __builtin_convertvector(hf, MotionD4);
    v = __builtin_convertvector(vf, MotionD4);
    const MotionD4 along = h * cosine - v * sine;
    const MotionD4 across = -(v * cosine + h * sine);
    const MotionD4 u = across / along;
    const MotionD4 u2 = u * u;
    const MotionD4 turn =
        u + u * u2 * (-1.0 / 3 + u2 * (1.0 / 5 + u2 * (-1.0 / 7 + u2 * (1.0 / 9 + u2 * (-1.0 / 11)))));
    MotionD4 angle = radians + turn;
    angle = angle > PI ? angle - 6.2831853071795862 : angle;
    const MotionD4 t = -angle / MOTION_DEGREES_TO_RADIANS;
    const MotionD4 heading = t <= 0 ? -t : 360.0 - t;
    MotionF4 low, high;
    MotionStoredDirection4(heading - MOTION_HEADING_BOUND, &low);
    MotionStoredDirection4(heading + MOTION_HEADING_BOUND, &high);
    MotionI4 same;
    MotionSameFloat4(low, high, &same);
    const MotionI4 settled = same & (h != 0) & (v != 0) & (QN_MOTION_ABS4(h) < INFINITY) & (QN_MOTION_ABS4(v) < INFINITY) &
                             (along > 0) & (QN_MOTION_ABS4(across) <= along * 0.0625) &
                             (QN_MOTION_ABS4(angle) < PI - 1e-9);
    __builtin_memcpy(&c.outA[i], &hf, sizeof hf);
    __builtin_memcpy(&c.outB[i], &vf, sizeof vf);
    __builtin_memcpy(&c.direction[i], &low, sizeof low);
    __builtin_memcpy(&c.settled[i], &settled, sizeof settled);
}

#undef QN_MOTION_ABS4

// The batch's body, compiled twice below: for AVX2 and for the baseline processor.
[[gnu::always_inline]] inline void MoveBatch(CInstance* const* instances, int32_t count) {
    // Stage by stage over the batch, four instances at a time, so the long arithmetic of one
    // instance overlaps that of the next instead of waiting on itself. The columns past count
    // hold harmless values and are not read back.
    MotionColumns c;
    for (int32_t i = 0; i < INSTANCE_MOVE_BATCH; ++i) {
        if (i >= count) {
            c.speed[i] = c.radians[i] = c.hspeed[i] = c.vspeed[i] = c.pullX[i] = c.pullY[i] = 0;
            c.turnable[i] = c.hvFromSpeed[i] = c.pulled[i] = false;
            continue;
        }
        const CInstance* m = instances[i];
        float speed = m->speed;
        const float direction = m->direction;
        bool hvFromSpeed = false;
        if (m->friction != 0 && speed != 0) {
            const float s = speed;
            const float n = s > 0 ? s - m->friction : s + m->friction;
            // Friction slows down to a standstill; it never turns the motion round.
            if ((s > 0 && n < 0) || (s < 0 && n > 0)) {
                speed = 0;
                hvFromSpeed = true;
            } else if (n != s) {
                speed = n;
                hvFromSpeed = true;
            }
        }
        c.turnable[i] = MotionTurnable(direction);
        c.radians[i] = c.turnable[i] ? double(direction) * MOTION_DEGREES_TO_RADIANS : 0.0;
        c.speedAfterFriction[i] = speed;
        c.speed[i] = speed;
        c.hvFromSpeed[i] = hvFromSpeed;
        c.hspeed[i] = m->hspeed;
        c.vspeed[i] = m->vspeed;
        c.direction[i] = direction;
        c.pulled[i] = m->gravity != 0;
        if (c.pulled[i]) {
            const GravityTurn& pull = GravityTurnFor(m->gravity_direction);
            c.pullX[i] = pull.cosine * m->gravity;
            c.pullY[i] = pull.sine * m->gravity;
        } else {
            c.pullX[i] = c.pullY[i] = 0;
        }
    }
    const int32_t lanes = (count + 3) & ~3;
    for (int32_t i = 0; i < lanes; i += 4) {
        MotionD4 radians, cosine, sine;
        MotionLoad4(&c.radians[i], &radians);
        MotionApproxTurn4(radians, &cosine, &sine);
        __builtin_memcpy(&c.cosine[i], &cosine, sizeof cosine);
        __builtin_memcpy(&c.sine[i], &sine, sizeof sine);
    }
    for (int32_t i = 0; i < lanes; i += 4) MotionHVAlong4(c, i);
    for (int32_t i = 0; i < count; ++i) {
        if (!c.hvFromSpeed[i]) continue;
        const float speed = c.speedAfterFriction[i];
        InstanceHV hv = {c.outA[i], c.outB[i]};
        if (!(c.turnable[i] && c.settled[i] != 0) &&
            !(c.turnable[i] && std::isfinite(speed) && MotionHVAlong(speed, {c.cosine[i], c.sine[i]}, &hv)))
            hv = LibraryHVFromSpeed(speed, c.direction[i]);
        c.hspeed[i] = hv.hspeed;
        c.vspeed[i] = hv.vspeed;
    }
    // The direction column now takes the directions after gravity; the speed after friction and
    // each instance's own direction stay for the lanes without gravity.
    for (int32_t i = 0; i < lanes; i += 4) MotionPull4(c, i);
    // In list order, as the one-at-a-time step: the same collision marks in the same order.
    for (int32_t i = 0; i < count; ++i) {
        CInstance* m = instances[i];
        const bool changed = c.hvFromSpeed[i] || c.pulled[i];
        if (c.pulled[i]) {
            const float h = c.outA[i], v = c.outB[i];
            m->hspeed = h, m->vspeed = v;
            if (c.turnable[i] && c.settled[i] != 0) {
                m->direction = c.direction[i];
                m->speed = float(Snap(std::sqrt(double(h) * h + double(v) * v)));
            } else {
                const InstanceSpeedDirection sd = Velocity_SpeedFromHV(h, v);
                m->direction = sd.direction;
                m->speed = sd.speed;
            }
        } else if (c.hvFromSpeed[i]) {
            m->speed = c.speedAfterFriction[i];
            m->hspeed = float(c.hspeed[i]);
            m->vspeed = float(c.vspeed[i]);
        }
        // The move as SetPosition makes it, with the velocity's mark and the move's taken as one
        // (queueing at the front twice in a row is queueing once).
        const float x = m->x + m->hspeed, y = m->y + m->vspeed;
        if (x == m->x && y == m->y) {
            if (changed) {
                m->m_instanceFlags |= INSTANCE_BBOX_STALE;
                m->MarkCollisionDirty();
            }
            m->SetPosition(x, y);
        } else {
            m->x = x;
            m->y = y;
            m->m_instanceFlags |= INSTANCE_BBOX_STALE;
            m->MarkCollisionDirty();
        }
    }
}

[[gnu::target("avx2")]] void MoveBatchAvx2(CInstance* const* instances, int32_t count) { MoveBatch(instances, count); }
void MoveBatchBaseline(CInstance* const* instances, int32_t count) { MoveBatch(instances, count); }

}  // namespace

// The build is chosen here, at the call, rather than by the loader's multi-version dispatch: its
// resolver runs before the sanitizers' run-times are ready, and clang cannot link GCC's clones.
// The test reads a word the compiler's run-time fills before main.
void Instance_MoveBatch(CInstance* const* instances, int32_t count) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    (avx2 ? MoveBatchAvx2 : MoveBatchBaseline)(instances, count);
}

namespace {

// The path positions follow the position setter's rule: kept in 0..1.
float ClampPathPosition(double v) { return float(v < 0 ? 0 : (v > 1 ? 1 : v)); }

}  // namespace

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
            case int32_t(qn::path_action_stop):
                if (atStart || atFar) {
                    record->path_position = atStart ? 0.0f : 1.0f;
                    record->path_index = -1;
                }
                break;
            case int32_t(qn::path_action_restart):  // from the other end
                if (atStart) record->path_position = position + 1;
                else if (atFar) record->path_position = position - 1;
                break;
            case int32_t(qn::path_action_continue): {  // as restart, the origin carried by the end-to-start offset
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
            case int32_t(qn::path_action_reverse):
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
