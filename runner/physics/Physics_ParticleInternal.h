// The particle system a world carries (Physics_Particle.h), as the physics floor's own sources see
// it. World units throughout (metres, radians, seconds).
//
// Invariants, kept by every operation and relied on by the solver and the readers:
// - the per-particle arrays all hold count() entries;
// - a group's particles are contiguous, first .. end - 1, and group[i] names the group of i (or
//   null); groups never overlap, and a group left with no particles is dropped by the next step;
// - table[slot] is a live group whose slot is that slot, or null;
// - springs and triads name live particles of one group; removing or moving particles rewrites
//   or drops them in the same pass.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <memory>
#include <vector>

struct PhysicsParticleGroupRecord {
    int32_t first = 0, end = 0;
    uint32_t groupFlags = 0;
    float strength = 1;
    b2Transform transform;  // moved by the solver for rigid groups only
    int32_t slot = -1;
};

struct PhysicsParticleSpring {
    int32_t a, b;
    float rest, strength;
};

// Three neighbours of an elastic group and their rest offsets from the three's centre.
struct PhysicsParticleTriad {
    int32_t a, b, c;
    b2Vec2 ra, rb, rc;
    float strength;
};

enum class ParticleShapeKind : int32_t { NONE, CIRCLE, BOX, POLYGON };

struct PhysicsParticleGroupDef {
    uint32_t flags = 0, groupFlags = 0;
    b2Vec2 position{0, 0};
    float angle = 0;
    b2Vec2 linearVelocity{0, 0};
    float angularVelocity = 0;
    uint32_t colour = 0;  // bytes red, green, blue, alpha from the low end
    float strength = 1;
    int32_t category = 0;
    ParticleShapeKind shape = ParticleShapeKind::NONE;
    float radius = 0;            // circle
    b2Vec2 halfExtents{0, 0};    // box
    std::vector<b2Vec2> points;  // polygon, at most 8
};

struct PhysicsParticleContact {
    int32_t a, b;
    float weight;  // 1 - distance / diameter
    b2Vec2 normal;  // from a to b
};

struct PhysicsParticleBodyContact {
    int32_t index;
    b2Body* body;
    b2Fixture* fixture;
    float distance;  // from the particle's centre to the surface, negative inside
    float weight;
    b2Vec2 normal;   // out of the fixture
};

// A particle's place in the cell grid of the neighbour search.
struct PhysicsParticleProxy {
    uint64_t key;
    int32_t index;
};

struct PhysicsParticleSystem {
    // Per particle.
    std::vector<b2Vec2> position, velocity;
    std::vector<uint32_t> flags;
    std::vector<uint32_t> colour;  // red in the low byte, alpha in the high
    std::vector<int32_t> category;
    std::vector<PhysicsParticleGroupRecord*> group;  // null for none

    std::vector<std::unique_ptr<PhysicsParticleGroupRecord>> groups;
    std::vector<PhysicsParticleGroupRecord*> table;  // script slots
    std::vector<PhysicsParticleSpring> springs;
    std::vector<PhysicsParticleTriad> triads;
    PhysicsParticleGroupDef def;
    bool zombies = false;  // some particle awaits removal

    int32_t maxCount = 0;
    float radius = 1, density = 1, damping = 1, gravityScale = 1;

    // Scratch of the step, kept to avoid reallocating every step.
    std::vector<PhysicsParticleContact> contacts;  // in use up to contactCount
    size_t contactCount = 0;
    std::vector<PhysicsParticleBodyContact> bodyContacts;
    std::vector<float> weight, pressure;
    std::vector<b2Vec2> accumulation;
    std::vector<PhysicsParticleProxy> proxies;  // sorted by cell
    std::vector<b2Vec2> proxyPosition;           // the positions in proxy order
    std::vector<int32_t> cellColumn, cellRow, cellCount, byColumn;
    std::vector<b2Fixture*> fixtures;

    int32_t count() const { return int32_t(position.size()); }
    float diameter() const { return 2 * radius; }
    // Lattice spacing of group fills, and the mass each particle stands for.
    float stride() const { return 0.75f * diameter(); }
    float particleMass() const { return density * stride() * stride(); }
};

struct PhysicsParticleGroupStats {
    float mass = 0, inertia = 0;  // inertia about the centre of mass
    b2Vec2 centre{0, 0}, velocity{0, 0};
    float angularVelocity = 0;
};
PhysicsParticleGroupStats PhysicsParticles_GroupStats(const PhysicsParticleSystem& s,
                                                      const PhysicsParticleGroupRecord& g);
// Sets every group's first and end from the group of each particle (after particles moved).
void PhysicsParticles_RescanGroups(PhysicsParticleSystem& s);

// The world's system, made on first use.
PhysicsParticleSystem& PhysicsParticles_Of(CPhysicsWorld* world);
// Removes the particles marked deleted (and the groups they empty).
void PhysicsParticles_RemoveZombies(PhysicsParticleSystem& s);
// One sub-step of dt seconds, before Box2D's (Physics_ParticleSolve.cpp).
void PhysicsParticles_Step(CPhysicsWorld* world, float dt);
void PhysicsParticles_Free(CPhysicsWorld* world);
