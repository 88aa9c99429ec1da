// The instances' side of physics: the hooks physics calls to reach instances and objects, the
// step's physics phase, and the phy_ built-in variables.
#pragma once

#include <cstdint>

#include "runner/runtime/values/RValue.h"

class ZKObjectBase;
class CInstance;
struct CPhysicsWorld;

// Fills the instance and object hooks of Physics_UpHooks.h and the step's physics seams.
void Instances_InstallPhysicsHooks();

// The current room's world (null when none) and whether a room runs.
CPhysicsWorld* Instance_PhysicsWorld();
bool Instance_PhysicsHasRoom();
// The frame rate of the physics step: the game speed in a version-2 game, else the room speed.
float Instance_PhysicsGameSpeed();

// The phy_ variables, one getter and one setter per variable (read-only ones have no setter).
enum PhysicsVariable : int32_t {
    PV_ROTATION,
    PV_POSITION_X,
    PV_POSITION_Y,
    PV_ANGULAR_VELOCITY,
    PV_LINEAR_VELOCITY_X,
    PV_LINEAR_VELOCITY_Y,
    PV_SPEED_X,
    PV_SPEED_Y,
    PV_ANGULAR_DAMPING,
    PV_LINEAR_DAMPING,
    PV_BULLET,
    PV_FIXED_ROTATION,
    PV_ACTIVE,
    PV_MASS,
    PV_INERTIA,
    PV_COM_X,
    PV_COM_Y,
    PV_SPEED,
    PV_DYNAMIC,
    PV_KINEMATIC,
    PV_SLEEPING,
    PV_POSITION_XPREVIOUS,
    PV_POSITION_YPREVIOUS,
    PV_COLLISION_POINTS,
    PV_COLLISION_X,
    PV_COLLISION_Y,
    PV_COL_NORMAL_X,
    PV_COL_NORMAL_Y,
};
template <int32_t V>
bool PhysicsVariable_Get(ZKObjectBase* self, int32_t arrayIndex, RValue* result);
template <int32_t V>
bool PhysicsVariable_Set(ZKObjectBase* self, int32_t arrayIndex, RValue* value);
