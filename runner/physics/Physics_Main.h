// The physics services the instance record calls. The physics subsystem builds bodies in a room's
// world from an object's physics settings; until it is linked in no instance has a body, and these
// operations have nothing to destroy.
#pragma once

struct CPhysicsWorld;
struct CRoom;

// An instance's physics record: its body, joints and fixture maps in a room's world.
struct CPhysicsObject {
    CPhysicsWorld* world = nullptr;
};

// Destroys the record's joints and body and frees its fixture maps; the caller frees the record.
void PhysicsObject_Destroy(CPhysicsObject* physicsObject);
// Removes the record's body from the world.
void PhysicsWorld_DestroyBody(CPhysicsWorld* world, CPhysicsObject* physicsObject);
// The physics world of a room; null when the room has none.
CPhysicsWorld* PhysicsWorld_OfRoom(CRoom* room);
