// The physics built-ins: world, fixtures, the caller's body and joints, and (registered after
// them, Function_PhysicsParticle.cpp) the particles.
#pragma once

// The text every physics built-in reports when the current room has no world.
inline constexpr const char* PHYSICS_NO_WORLD = "The current room does not have a physics world representation";

void Physics_RegisterBuiltins();
void PhysicsParticle_RegisterBuiltins();
