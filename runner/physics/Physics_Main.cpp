#include "runner/physics/Physics_Main.h"

// No world exists yet, so there are no bodies, joints or fixtures to destroy or build.
void PhysicsObject_Destroy(CPhysicsObject*) {}
void PhysicsWorld_DestroyBody(CPhysicsWorld*, CPhysicsObject*) {}
CPhysicsWorld* PhysicsWorld_OfRoom(CRoom*) { return nullptr; }
