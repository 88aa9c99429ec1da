// The room's side of physics (Room_Physics.cpp).
#pragma once

#include <cstdint>

struct CRoom;

// The update speed of a world the room loads with: the header's game speed (whole) in a game timed
// by game speed, else the room speed.
int32_t Room_PhysicsUpdateSpeed(const CRoom* room);
// Fills the room hooks of Physics_UpHooks.h.
void Rooms_InstallPhysicsHooks();
