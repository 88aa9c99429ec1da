// The motion step's cheaper arithmetic against the plain formulas over the C library: speed and
// direction turned into hspeed and vspeed, one step of friction and gravity, and whole motion
// phases over the query room (Instance_Query_TestSupport.h). Every float must match bit for bit,
// including the sign of a zero, over tables of awkward values and seeded random sweeps.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "runner/instances/Instance_Create.h"
#include "runner/instances/motion/Instance_Velocity.h"
#include "runner/instances/motion/Path_Main.h"
#include "runner/instances/step/Step_Main.h"
#include "tests/instances/Instance_Query_TestSupport.h"

namespace {
using namespace query_test;

// ---- the plain formulas ----

constexpr double VELOCITY_REF_RADIANS = double(3.1415927f / 180.0f);

double VelocityRefSnap(double v) {
    const double whole = std::nearbyint(v);
    return std::fabs(v - whole) < 0.0001 ? whole : v;
}

InstanceHV VelocityRefHV(float speed, float direction) {
    const double r = double(direction) * VELOCITY_REF_RADIANS;
    return {float(VelocityRefSnap(speed * std::cos(r))), float(VelocityRefSnap(-speed * std::sin(r)))};
}

InstanceSpeedDirection VelocityRefSpeedDirection(float h, float v) {
    double heading;
    if (h == 0) {
        heading = v > 0 ? 270.0 : (v < 0 ? 90.0 : 0.0);
    } else {
        const double t = std::atan2(double(v), double(h)) / VELOCITY_REF_RADIANS;
        heading = t <= 0 ? -t : 360.0 - t;
    }
    return {float(VelocityRefSnap(std::sqrt(double(h) * h + double(v) * v))),
            float(std::fmod(VelocityRefSnap(heading), 360.0))};
}

struct VelocityRefState {
    float speed, direction, hspeed, vspeed, friction, gravity, gravityDirection;
};

void VelocityRefStep(VelocityRefState& m) {
    if (m.friction != 0 && m.speed != 0) {
        const float s = m.speed;
        const float n = s > 0 ? s - m.friction : s + m.friction;
        const bool stops = (s > 0 && n < 0) || (s < 0 && n > 0);
        if (stops || n != s) {
            m.speed = stops ? 0.0f : n;
            const InstanceHV hv = VelocityRefHV(m.speed, m.direction);
            m.hspeed = hv.hspeed, m.vspeed = hv.vspeed;
        }
    }
    if (m.gravity != 0) {
        const double a = double(m.gravityDirection) * VELOCITY_REF_RADIANS;
        m.hspeed = float(m.hspeed + std::cos(a) * m.gravity);
        m.vspeed = float(m.vspeed - std::sin(a) * m.gravity);
        const InstanceSpeedDirection sd = VelocityRefSpeedDirection(m.hspeed, m.vspeed);
        m.speed = sd.speed, m.direction = sd.direction;
    }
}

bool VelocitySameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// A speed or direction near whole numbers and their snapping bands as often as anywhere else.
float VelocityAwkward(std::mt19937& random, float wholeMax) {
    std::uniform_int_distribution<int32_t> kind(0, 3);
    std::uniform_real_distribution<float> unit(0, 1);
    const float whole = std::floor(unit(random) * wholeMax);
    switch (kind(random)) {
        case 0: return unit(random) * wholeMax;
        case 1: return whole;
        case 2: return whole + (unit(random) - 0.5f) * 0.0004f;  // on either side of a band's edge
        default: return std::nextafter(whole, unit(random) < 0.5f ? 0.0f : wholeMax + 1);
    }
}

constexpr float VELOCITY_INF = std::numeric_limits<float>::infinity();
const float VELOCITY_NAN = std::numeric_limits<float>::quiet_NaN();

// ---- hspeed and vspeed from speed and direction ----

TEST(MotionVelocity, HspeedAndVspeedMatchThePlainFormulasBitForBit) {
    const float speeds[] = {0, -0.0f, 1, -1, 2, 0.5f, 3.0001f, 2.99995f, 1e-30f, 1e-45f, 123456.7f, 3e38f, -3e38f,
                            VELOCITY_INF, -VELOCITY_INF, VELOCITY_NAN};
    const float directions[] = {0, -0.0f, 30, 45, 90, 135, 180, 225, 270, 315, 359.99997f, 360, 0.0001f, 89.99999f,
                                -30, 720, 1e9f, VELOCITY_INF, VELOCITY_NAN};
    for (float speed : speeds) {
        for (float direction : directions) {
            const InstanceHV got = Velocity_HVFromSpeed(speed, direction), want = VelocityRefHV(speed, direction);
            EXPECT_TRUE(VelocitySameBits(got.hspeed, want.hspeed) && VelocitySameBits(got.vspeed, want.vspeed))
                << speed << " at " << direction << ": (" << got.hspeed << ", " << got.vspeed << ") want ("
                << want.hspeed << ", " << want.vspeed << ")";
        }
    }
    std::mt19937 random(20261218);
    std::uniform_int_distribution<int32_t> sign(0, 1);
    int32_t failures = 0;
    for (int32_t i = 0; i < 400000 && failures < 5; ++i) {
        const float speed = VelocityAwkward(random, 40) * (sign(random) != 0 ? -1.0f : 1.0f);
        const float direction = VelocityAwkward(random, 360);
        const InstanceHV got = Velocity_HVFromSpeed(speed, direction), want = VelocityRefHV(speed, direction);
        if (VelocitySameBits(got.hspeed, want.hspeed) && VelocitySameBits(got.vspeed, want.vspeed)) continue;
        ++failures;
        ADD_FAILURE() << std::hexfloat << speed << " at " << direction;
    }
}

// ---- one step of friction and gravity ----

class MotionVelocityStep : public QueryRoomFixture {
protected:
    void TearDown() override {
        Path_FreeAll();
        QueryRoomFixture::TearDown();
    }
    // Runs the instance's own step from the state and compares every velocity field with the plain
    // formulas, for a few steps; false (with a failure) at the first difference.
    static bool StepsMatch(VelocityRefState start, int32_t steps) {
        CInstance* m = At(2);
        m->speed = start.speed, m->direction = start.direction;
        m->hspeed = start.hspeed, m->vspeed = start.vspeed;
        m->friction = start.friction, m->gravity = start.gravity, m->gravity_direction = start.gravityDirection;
        VelocityRefState want = start;
        for (int32_t step = 0; step < steps; ++step) {
            m->ApplyFrictionAndGravity();
            VelocityRefStep(want);
            const bool same = VelocitySameBits(m->speed, want.speed) && VelocitySameBits(m->direction, want.direction) &&
                              VelocitySameBits(m->hspeed, want.hspeed) && VelocitySameBits(m->vspeed, want.vspeed);
            if (same) continue;
            ADD_FAILURE() << std::hexfloat << "from speed " << start.speed << " direction " << start.direction
                          << " hv (" << start.hspeed << ", " << start.vspeed << ") friction " << start.friction
                          << " gravity " << start.gravity << " towards " << start.gravityDirection << ", step " << step
                          << ": speed " << m->speed << " direction " << m->direction << " hv (" << m->hspeed << ", "
                          << m->vspeed << ") want " << want.speed << " " << want.direction << " (" << want.hspeed
                          << ", " << want.vspeed << ")";
            return false;
        }
        return true;
    }
    // A consistent start: hspeed and vspeed from speed and direction, as the setters leave them.
    static VelocityRefState Moving(float speed, float direction, float friction, float gravity, float towards) {
        const InstanceHV hv = VelocityRefHV(speed, direction);
        return {speed, direction, hv.hspeed, hv.vspeed, friction, gravity, towards};
    }
};

TEST_F(MotionVelocityStep, FrictionAndGravityMatchThePlainFormulasBitForBit) {
    const VelocityRefState cases[] = {
        Moving(2, 30, 0.01f, 0.05f, 265),    // the usual: slowing, falling, turning a little each step
        Moving(3, 0, 0, 0.2f, 270),          // falling from moving right
        Moving(3, 180, 0, 0.2f, 90),         // rising from moving left: headings near the half turn
        Moving(1, 359.9f, 0, 0.01f, 90),     // turning over 0 / 360
        Moving(1, 0.05f, 0, 0.01f, 270),     // and back under it
        Moving(-2, 45, 0.1f, 0.05f, 270),    // backwards
        Moving(0.3f, 90, 0.5f, 0.05f, 270),  // friction crosses zero in the first step
        Moving(5, 270, 0, 1, 90),            // gravity against the motion: through a standstill
        Moving(0, 0, 0, 0.5f, 200),          // from rest
        Moving(2, 10, 0, 3, 100),            // a turn too big for the short series
        Moving(4, 45, 0, 0.0001f, 315),      // a pull so small the direction often does not move
        Moving(1e30f, 45, 0, 1e29f, 300),
        Moving(2, 33, 0.01f, VELOCITY_NAN, 270),
        {2, 30, 0, 0, 0, 0.5f, 270},         // hspeed and vspeed out of step with speed and direction
        {0, 0, 1, 0, 0, 0.1f, 90},           // on the x axis: vspeed reaches 0 exactly
        {0, 0, 0, -0.0f, 0, 1, 0},           // gravity towards 0, then towards -0: the sine's sign
        {0, 0, 0, -0.0f, 0, 1, -0.0f},       // decides the sign of a zero vspeed and so the direction
    };
    for (const VelocityRefState& c : cases) StepsMatch(c, 300);

    std::mt19937 random(20261219);
    std::uniform_real_distribution<float> unit(0, 1);
    int32_t failures = 0;
    for (int32_t i = 0; i < 3000 && failures < 3; ++i) {
        const float speed = VelocityAwkward(random, 8) * (unit(random) < 0.2f ? -1.0f : 1.0f);
        const float friction = unit(random) < 0.3f ? 0.0f : unit(random) * 0.1f;
        const float gravity = unit(random) < 0.2f ? 0.0f : unit(random) * unit(random);
        const float towards = unit(random) < 0.5f ? 270.0f : VelocityAwkward(random, 360);
        if (!StepsMatch(Moving(speed, VelocityAwkward(random, 360), friction, gravity, towards), 60)) ++failures;
    }
}

TEST_F(MotionVelocityStep, GravitySetMidRunStillPullsAndFrictionStopsAtZero) {
    CInstance* m = At(2);
    m->friction = 0.5f;
    m->gravity = 0;
    m->SetDirection(0);
    m->SetSpeed(1.2f);
    m->ApplyFrictionAndGravity();
    m->ApplyFrictionAndGravity();
    EXPECT_FLOAT_EQ(m->speed, 0.2f);
    m->ApplyFrictionAndGravity();  // 0.2 - 0.5 would turn round: stops instead
    EXPECT_TRUE(VelocitySameBits(m->speed, 0) && VelocitySameBits(m->hspeed, 0)) << m->speed << " " << m->hspeed;
    m->ApplyFrictionAndGravity();
    EXPECT_EQ(m->hspeed, 0);
    m->friction = 0;
    m->gravity = 0.25f;  // gravity_direction 270: down
    m->ApplyFrictionAndGravity();
    EXPECT_EQ(m->vspeed, 0.25f);
    EXPECT_EQ(m->direction, 270);
}

// ---- whole motion phases ----

TEST_F(MotionVelocityStep, MotionPhasesMoveEveryInstanceAsThePlainFormulas) {
    // More instances than one batch steps together, of every kind of motion, and one on a path in
    // the middle of them (it runs its own step, between the batches around it).
    for (int32_t i = 0; i < 60; ++i) ASSERT_NE(Instance_CreateDepth(GHOST, float(i * 7), float(i * 5), 0), nullptr);
    std::vector<CInstance*> all = RoomInstances();
    ASSERT_GT(all.size(), size_t(INSTANCE_MOVE_BATCH) * 2);
    const size_t onPath = all.size() / 2;
    const int32_t line = Path_Add();
    Path_GetData(line)->AddPoint(0, 0, 100);
    Path_GetData(line)->AddPoint(1000, 0, 100);
    std::vector<VelocityRefState> want;
    std::vector<float> wantX, wantY;
    for (size_t i = 0; i < all.size(); ++i) {
        CInstance* m = all[i];
        m->SetDirection(float(i * 37 % 360) + (i % 2 == 0 ? 0.0f : 0.3f));
        m->SetSpeed(i % 11 == 0 ? 0.0f : (i % 7 == 0 ? -1.5f : 2 + float(i % 5) * 0.5f));
        m->friction = i % 3 == 0 ? 0 : (i % 3 == 1 ? 0.01f : 0.3f);  // some stop within a few steps
        m->gravity = i % 4 == 1 ? 0 : 0.05f;
        m->gravity_direction = i % 5 == 0 ? 90.0f : 265.0f;
        want.push_back({m->speed, m->direction, m->hspeed, m->vspeed, m->friction, m->gravity, m->gravity_direction});
        wantX.push_back(m->x), wantY.push_back(m->y);
    }
    all[onPath]->StartPath(line, 4, 1, 0, true, 1);
    const float pathStartX = all[onPath]->x;
    for (int32_t step = 0; step < 120; ++step) {
        HandleMotion();
        for (size_t i = 0; i < all.size(); ++i) {
            if (i == onPath) continue;
            VelocityRefStep(want[i]);
            wantX[i] += want[i].hspeed, wantY[i] += want[i].vspeed;
            ASSERT_TRUE(VelocitySameBits(all[i]->x, wantX[i]) && VelocitySameBits(all[i]->y, wantY[i]) &&
                        VelocitySameBits(all[i]->direction, want[i].direction) &&
                        VelocitySameBits(all[i]->speed, want[i].speed))
                << "instance " << i << " at step " << step << ": (" << all[i]->x << ", " << all[i]->y << ") want ("
                << wantX[i] << ", " << wantY[i] << ")";
        }
    }
    EXPECT_NE(all[onPath]->x, pathStartX) << "the instance on the path followed it";
}

}  // namespace
