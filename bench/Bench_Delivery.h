// What the delivery game's frame benchmarks share: the collector on the real clock, and the rope
// and the chase of the plain Box2D worlds they are compared with.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <ctime>
#include <vector>

#include "runner/runtime/collector/GC.h"

namespace bench_delivery {

inline int64_t Microseconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}
inline int64_t RealMicroseconds() { return Microseconds(CLOCK_MONOTONIC); }

// The collector keeps time by the real clock, as in the shipped runner: the rig's clock stands
// still within a frame, so its per-step budget would never run out and every frame would collect
// in full.
struct RealCollectorClock {
    RealCollectorClock() { GC_SetClock(RealMicroseconds); }
    ~RealCollectorClock() { GC_SetClock(nullptr); }
};

// A rope between two bodies as the plain world has it: a joint that only limits the distance.
inline void TieWithRope(b2World& world, b2Body* front, b2Body* behind) {
    b2DistanceJointDef rope;
    rope.Initialize(front, behind, front->GetPosition(), behind->GetPosition());
    rope.minLength = 0;
    rope.maxLength = 4.0f;
    rope.collideConnected = true;
    world.CreateJoint(&rope);
}

// One step of the plain world's chase: the head driven in a circle, every chaser pushed towards it.
// The world steps as the game's does when its timing is given (the frame's steps, solver iterations).
inline void ChaseStep(b2World& world, b2Body* head, const std::vector<b2Body*>& chasers, float dt = 1.0f / 60,
                      int32_t velocityIterations = 8, int32_t positionIterations = 3, int32_t steps = 1) {
    head->ApplyForceToCenter(head->GetWorldVector(b2Vec2(4000, 0)), true);
    head->ApplyTorque(1200, true);
    for (b2Body* e : chasers) {
        const b2Vec2 towards = head->GetPosition() - e->GetPosition();
        e->ApplyForceToCenter(b2Vec2(towards.x * 10, towards.y * 10), true);
    }
    for (int32_t step = 0; step < steps; ++step) world.Step(dt, velocityIterations, positionIterations);
}

}  // namespace bench_delivery
