// What physics asks of the floors above it, in one table: the room that runs and its world (the
// rooms floor), and the instances and objects that own bodies (the instances floor).
//
// Every hook starts at a default that answers visibly neutral: no room, no world, no instance to
// write, no event, no collision partners; so physics and its tests run on their own. The floors
// above fill the table at start (Instances_InstallPhysicsHooks, Rooms_InstallHooks). Main thread only.
#pragma once

#include <cstdint>

struct CPhysicsWorld;
struct CRoom;

struct PhysicsUpHooks {
    // ---- the room that runs ----
    bool (*hasRoom)();
    CPhysicsWorld* (*currentWorld)();
    CPhysicsWorld* (*worldOfRoom)(CRoom* room);
    // The room takes the world as its own (physics_world_create).
    void (*setCurrentWorld)(CPhysicsWorld* world);
    // The update speed a new world of the current room gets: the game speed or the room speed.
    int32_t (*defaultUpdateSpeed)();

    // ---- the instance owning a body ----
    // Writes the body's pose into the instance: pixels and image_angle in degrees.
    void (*syncInstance)(void* owner, float x, float y, float imageAngle);
    // Marked deleted.
    bool (*ownerDeleted)(const void* owner);
    // False only when no instance is marked deleted: the step then asks no owner.
    bool (*someOwnerDeleted)();
    // The instance loses its record: PhysicsObject_Destroy and the record freed.
    void (*ownerDropRecord)(void* owner);
    int32_t (*ownerObjectIndex)(const void* owner);
    // The collision event on self with other (kind 4, sub-kind other's object), run only while
    // neither is marked deleted or awaiting deferred destruction; true when both are still neither
    // afterwards.
    bool (*collisionEvent)(void* self, void* other);

    // ---- objects ----
    int32_t (*objectCount)();
    bool (*objectsPaired)(int32_t a, int32_t b);  // a collision event joins the two
    int32_t (*objectParent)(int32_t objectIndex);  // -1 none
    const char* (*objectName)(int32_t objectIndex);
    // Some collision event joins the object to an object (objectsPaired holds for some partner).
    bool (*objectReports)(int32_t objectIndex);
};

PhysicsUpHooks& Physics_UpHooks();
void Physics_ResetUpHooks();
