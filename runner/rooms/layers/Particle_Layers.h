// Particle systems in rooms: each system of a layer game owns a particle-system element on a layer
// of the current room, which follows the system's depth, its moves between layers and room
// changes. A system kept across rooms returns on a layer of the same name (made at its depth when
// the new room lacks one) or on a managed layer at its depth. In games without layers nothing here
// places anything.
//
// Main thread only.
#pragma once

#include <cstdint>

// A new system (defaults, no particles): with layer id -1 on a managed layer at depth 0 of the
// current room, else on that layer of the target room (a layer of another room puts the element at
// depth 0 of the current room). -1, and no system, when the layer is not found or refuses it.
// A system that is not persistent is destroyed when the room ends.
int32_t ParticleSystem_Create(int32_t layerId, bool persistent);
// The reset of part_system_clear: defaults restored, and the element moved to depth 0 unless it
// already stands on a layer of depth 0.
void ParticleSystem_Clear(int32_t system);
// Moves the system's element to the layer (the current room's), else to a managed layer at its
// depth.
void ParticleSystem_SetLayer(int32_t system, int32_t layerId);
// The id of the layer holding the system's element in the current room; -1 when none.
int32_t ParticleSystem_GetLayer(int32_t system);
// Moves the element to the system's depth (the pending-changes pass runs it after a depth change).
void ParticleSystem_ApplyDepth(int32_t system);
// Room end (after its events) and room start (after the room's layers are built).
void ParticleSystem_RoomEnd();
void ParticleSystem_RoomStart();

// Fills the particle hooks and the placement seam of the pending-changes pass (start-up).
void ParticleLayers_Install();
// Forgets pending depth moves and saved layer names (game end, tests).
void ParticleLayers_Reset();
