// Soft-body and fluid particles of a room's physics world. Box2D has no particle system, so the
// world carries one of its own beside the bodies (Physics_ParticleSolve.cpp steps it before every
// Box2D sub-step): single particles, and groups filled from a circle, box or polygon, pushed by
// pressure and damping between neighbours, optionally viscous, powdery, tensile, springy, elastic
// or rigid, and colliding both ways with every non-sensor fixture of the world.
//
// Units: every routine here takes and answers pixels and degrees as game code gives them and
// converts with the world's scale (metres per pixel); velocities are pixels per second. Angles of
// groups follow the world's convention: a group begun at +90 degrees turns the world's -pi/2, and
// the angle getter answers the world angle in degrees (-90).
//
// Speed: no particle moves more than a diameter a particle step (a sub-step of the world has one
// or more, as gravity and the radius ask), so a faster particle is slowed to that.
//
// Indices: a particle is its index in the world's particle arrays (0 .. count - 1); deleting
// particles only marks them (the zombie flag) and the next step removes them, so a loop over
// indices that deletes as it goes stays right. A group is a slot of the world's group table; empty
// slots are reused lowest first, and a slot empties when its group is deleted, joined into another
// or loses its last particle. An index or slot that names nothing is ignored by setters and reads 0
// from getters. Main thread only.
#pragma once

#include <cstdint>

#include "runner/runtime/kit/Script_Kit_Constants.h"

class IBuffer;
struct CPhysicsWorld;
struct CSprite;

// Particle flags (a particle with none is water) and group flags, as game code passes them.
enum PhysicsParticleFlag : uint32_t {
    PARTICLE_FLAG_WATER = uint32_t(qn::phy_particle_flag_water),
    PARTICLE_FLAG_ZOMBIE = uint32_t(qn::phy_particle_flag_zombie),
    PARTICLE_FLAG_WALL = uint32_t(qn::phy_particle_flag_wall),
    PARTICLE_FLAG_SPRING = uint32_t(qn::phy_particle_flag_spring),
    PARTICLE_FLAG_ELASTIC = uint32_t(qn::phy_particle_flag_elastic),
    PARTICLE_FLAG_VISCOUS = uint32_t(qn::phy_particle_flag_viscous),
    PARTICLE_FLAG_POWDER = uint32_t(qn::phy_particle_flag_powder),
    PARTICLE_FLAG_TENSILE = uint32_t(qn::phy_particle_flag_tensile),
    PARTICLE_FLAG_COLOUR_MIXING = uint32_t(qn::phy_particle_flag_colourmixing),
};
enum PhysicsParticleGroupFlag : uint32_t {
    PARTICLE_GROUP_FLAG_SOLID = uint32_t(qn::phy_particle_group_flag_solid),
    PARTICLE_GROUP_FLAG_RIGID = uint32_t(qn::phy_particle_group_flag_rigid),
};
// What the data readers write for each particle, in this order.
enum PhysicsParticleDataFlag : uint32_t {
    PARTICLE_DATA_TYPE_FLAGS = 1,  // u32
    PARTICLE_DATA_POSITION = 2,    // two f32, pixels
    PARTICLE_DATA_VELOCITY = 4,    // two f32, pixels per second
    PARTICLE_DATA_COLOUR = 8,      // u32: alpha << 24 | red << 16 | green << 8 | blue
    PARTICLE_DATA_CATEGORY = 16,   // s32
};

// ---- particles ----
// Answers the new index, or -1 when the maximum count is reached or a value is not finite.
// colour is 0xBBGGRR; alpha 0..1 becomes a byte by truncation (0.5 gives 127).
int32_t PhysicsParticle_Create(CPhysicsWorld* world, uint32_t flags, float x, float y, float vx, float vy,
                               int32_t colour, float alpha, int32_t category);
void PhysicsParticle_Delete(CPhysicsWorld* world, int32_t index);
void PhysicsParticle_DeleteRegionCircle(CPhysicsWorld* world, float x, float y, float radius);
void PhysicsParticle_DeleteRegionBox(CPhysicsWorld* world, float x, float y, float halfWidth, float halfHeight);
// The first 8 of the n points (x, y pairs) as a convex polygon; fewer than 3 is reported.
void PhysicsParticle_DeleteRegionPoly(CPhysicsWorld* world, const float* points, int32_t n);
void PhysicsParticle_SetFlags(CPhysicsWorld* world, int32_t index, uint32_t flags);
// Every particle of that category, or every particle for category 0.
void PhysicsParticle_SetCategoryFlags(CPhysicsWorld* world, int32_t category, uint32_t flags);
int32_t PhysicsParticle_Count(const CPhysicsWorld* world);
// Writes particles first .. end - 1 at the buffer's position, then puts the position back, so the
// data sits where the position was. Nothing unless 0 <= first <= end <= count and first < count.
void PhysicsParticle_GetData(const CPhysicsWorld* world, IBuffer* buffer, uint32_t dataFlags, int32_t first,
                             int32_t end);

// One sprite quad per particle whose flags are 0 or share a bit with typeFlags, of that category
// (0: any), at its centre, in the particle's colour; Ext scales, turns (radians) and tints them.
void PhysicsParticle_Draw(const CPhysicsWorld* world, uint32_t typeFlags, int32_t category, const CSprite& sprite,
                          int32_t subImage);
void PhysicsParticle_DrawExt(const CPhysicsWorld* world, uint32_t typeFlags, int32_t category, const CSprite& sprite,
                             int32_t subImage, float xScale, float yScale, float angle, uint32_t colour, float alpha);

// ---- groups: a definition built step by step, then made ----
// Fills the definition; the shape stays from the last group until replaced.
void PhysicsParticleGroup_Begin(CPhysicsWorld* world, uint32_t flags, uint32_t groupFlags, float x, float y,
                                float angle, float vx, float vy, float angularVelocity, int32_t colour, float alpha,
                                float strength, int32_t category);
void PhysicsParticleGroup_SetCircle(CPhysicsWorld* world, float radius);
// A half extent of exactly 0 becomes 1 pixel.
void PhysicsParticleGroup_SetBox(CPhysicsWorld* world, float halfWidth, float halfHeight);
// An empty polygon that AddPoint fills, up to 8 points.
void PhysicsParticleGroup_SetPolygon(CPhysicsWorld* world);
void PhysicsParticleGroup_AddPoint(CPhysicsWorld* world, float x, float y);
// The group's slot, or -1 (after a report) when the definition has no usable shape.
int32_t PhysicsParticleGroup_End(CPhysicsWorld* world);
// Moves the source's particles into the target; the source's slot empties.
void PhysicsParticleGroup_Join(CPhysicsWorld* world, int32_t target, int32_t source);
// Marks every particle of the group deleted; the slot empties at once.
void PhysicsParticleGroup_Delete(CPhysicsWorld* world, int32_t group);
int32_t PhysicsParticleGroup_Count(const CPhysicsWorld* world, int32_t group);
// The group's particles as first .. end - 1; false for a slot without a group.
bool PhysicsParticleGroup_Range(const CPhysicsWorld* world, int32_t group, int32_t* first, int32_t* end);
void PhysicsParticleGroup_SetFlags(CPhysicsWorld* world, int32_t group, uint32_t groupFlags);
uint32_t PhysicsParticleGroup_GetFlags(const CPhysicsWorld* world, int32_t group);

enum PhysicsParticleGroupValue : int32_t {
    PARTICLE_GROUP_MASS,
    PARTICLE_GROUP_INERTIA,
    PARTICLE_GROUP_CENTRE_X,  // centre of mass, pixels
    PARTICLE_GROUP_CENTRE_Y,
    PARTICLE_GROUP_VELOCITY_X,  // pixels per second
    PARTICLE_GROUP_VELOCITY_Y,
    PARTICLE_GROUP_ANGULAR_VELOCITY,  // degrees per second
    PARTICLE_GROUP_X,  // the group's transform, pixels
    PARTICLE_GROUP_Y,
    PARTICLE_GROUP_ANGLE,  // the transform's world angle in degrees
};
double PhysicsParticleGroup_Get(const CPhysicsWorld* world, int32_t group, PhysicsParticleGroupValue which);

// ---- the system's settings ----
enum PhysicsParticleSetting : int32_t {
    PARTICLE_MAX_COUNT,  // 0: no limit
    PARTICLE_RADIUS,     // pixels
    PARTICLE_DENSITY,
    PARTICLE_DAMPING,
    PARTICLE_GRAVITY_SCALE,
};
double PhysicsParticle_GetSetting(const CPhysicsWorld* world, PhysicsParticleSetting which);
// Refuses (reporting) values the solver cannot run with: a radius or density not above 0, a
// maximum below the particles there are.
void PhysicsParticle_SetSetting(CPhysicsWorld* world, PhysicsParticleSetting which, double value);
