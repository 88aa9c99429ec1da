// The physics services the floors above call: a room's world, the per-instance physics record,
// fixture definitions, joints and the contact being reported. Box2D stays inside this floor; the
// types here only name its body and fixture.
//
// Physics sits below the instances: it knows an instance only as the opaque owner of a record and
// reaches the instance, its object and the room through the hook table of Physics_UpHooks.h.
// Main thread only.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

class b2Body;
class b2Fixture;
class b2World;
struct CPhysicsWorld;
struct CRoom;

// One fixture of a record: the id binding answered, and the Box2D fixture.
struct PhysicsFixtureSlot {
    int32_t id;
    b2Fixture* fixture;
};

// An instance's physics record: its body in a room's world and the fixtures bound to it.
struct CPhysicsObject {
    CPhysicsWorld* world = nullptr;
    b2Body* body = nullptr;
    void* owner = nullptr;             // the instance
    float offsetX = 0, offsetY = 0;    // pixels, from the body origin to the instance, unrotated
    // World units: the body position before the last step, and its latest one since, in the two
    // slots the world's previousSlot tells apart. A step swaps their roles instead of copying every
    // body's position; whatever moves a body between steps writes the latest slot.
    float trackX[2] = {0, 0}, trackY[2] = {0, 0};
    int32_t categoryIndex = -1;
    int32_t nextFixtureId = 0;
    int32_t worldSlot = -1;  // its place in the world's list of records, while it has a body
    // The owner's object and whether any collision event joins it to an object, cached for the
    // contact listener; valid while reporterStamp is the current one (Physics_ReportersChanged).
    uint32_t reporterStamp = 0;
    int32_t reporterObject = -1;
    bool reports = false;
    std::vector<PhysicsFixtureSlot> fixtures;
};

// Destroys the record's joints and body and frees its fixture map; the caller frees the record.
void PhysicsObject_Destroy(CPhysicsObject* physicsObject);
// The body position before the last step, world units.
float PhysicsBody_PreviousX(const CPhysicsObject* physicsObject);
float PhysicsBody_PreviousY(const CPhysicsObject* physicsObject);
// Removes the record's body from the world (the record keeps no body).
void PhysicsWorld_DestroyBody(CPhysicsWorld* world, CPhysicsObject* physicsObject);
// The physics world of a room; null when the room has none.
CPhysicsWorld* PhysicsWorld_OfRoom(CRoom* room);

// Collision events were added or removed, or an instance turned into another object: every
// record's cached answer of whether its owner reports contacts is read afresh when next needed.
void Physics_ReportersChanged();

// A value refused before Box2D sees it: true when every value is a finite number.
bool Physics_Finite(std::initializer_list<float> values);

// ---- worlds ----
// A world with gravity (0, 10), 10 iterations, not paused.
CPhysicsWorld* PhysicsWorld_Construct(float scale, int32_t updateSpeed);
// A world with the source's update speed, iterations, scale and gravity; nothing else.
CPhysicsWorld* PhysicsWorld_Copy(const CPhysicsWorld* source);
// Tears the world down; while the world steps or reports its contacts the teardown waits for the
// step to finish, so a script that ends the room from a collision event frees nothing in use.
void PhysicsWorld_Destroy(CPhysicsWorld* world);
void PhysicsWorld_SetGravity(CPhysicsWorld* world, float x, float y);
void PhysicsWorld_GetGravity(const CPhysicsWorld* world, float* x, float* y);
// The step of one frame: sub-steps, body sync into the instances and collision events.
void PhysicsWorld_Update(CPhysicsWorld* world, int32_t frameRate);
// Moves a static or kinematic body to the instance position (pixels), keeping its angle, and
// wakes it; dynamic bodies are left alone.
void PhysicsWorld_FollowPath(CPhysicsObject* record, float x, float y);

float PhysicsWorld_Scale(const CPhysicsWorld* world);
void PhysicsWorld_SetScale(CPhysicsWorld* world, float scale);
int32_t PhysicsWorld_UpdateSpeed(const CPhysicsWorld* world);
void PhysicsWorld_SetUpdateSpeed(CPhysicsWorld* world, int32_t speed);
int32_t PhysicsWorld_Iterations(const CPhysicsWorld* world);
void PhysicsWorld_SetIterations(CPhysicsWorld* world, int32_t iterations);
bool PhysicsWorld_Paused(const CPhysicsWorld* world);
void PhysicsWorld_SetPaused(CPhysicsWorld* world, bool paused);
// Bodies in the world and, of them, those awake.
int32_t PhysicsWorld_BodyCount(const CPhysicsWorld* world);
int32_t PhysicsWorld_AwakeCount(const CPhysicsWorld* world);
// The Box2D world underneath, read-only: what a benchmark copies to step the same bodies bare.
const b2World* PhysicsWorld_Box2D(const CPhysicsWorld* world);
// The collision category entry i (0..31): its object (-1 free), category and mask bits.
void PhysicsWorld_Category(const CPhysicsWorld* world, int32_t i, int32_t* object, uint32_t* bits, uint32_t* mask);

// ---- fixture definitions ----
struct CPhysicsFixture;
CPhysicsFixture* PhysicsFixture_Create();
int32_t PhysicsFixture_Id(const CPhysicsFixture* fixture);
CPhysicsFixture* PhysicsFixture_Find(int32_t id);
bool PhysicsFixture_Delete(int32_t id);
// Shape setters in world units; each answers false (after reporting why) for a shape Box2D
// cannot hold: sizes that are not finite and above zero, an edge of one point.
bool PhysicsFixture_SetCircle(CPhysicsFixture* fixture, float radius);
bool PhysicsFixture_SetBox(CPhysicsFixture* fixture, float halfWidth, float halfHeight);
bool PhysicsFixture_SetEdge(CPhysicsFixture* fixture, float x1, float y1, float x2, float y2);
void PhysicsFixture_SetPolygon(CPhysicsFixture* fixture);
void PhysicsFixture_SetChain(CPhysicsFixture* fixture, bool loop);
bool PhysicsFixture_AddPoint(CPhysicsFixture* fixture, float x, float y);
struct PhysicsFixtureSettings {
    float density = 0, friction = 0.2f, restitution = 0, linearDamping = 0, angularDamping = 0;
    bool sensor = false, awake = true, kinematic = false;
    int32_t group = 0;
};
PhysicsFixtureSettings& PhysicsFixture_Settings(CPhysicsFixture* fixture);
// Frees every definition (shut-down, tests).
void PhysicsFixture_DeleteAll();

// ---- binding ----
// Binds the definition to the instance (owner) of that object at (x, y) pixels and image angle
// (degrees); the record is found and stored through *record. Answers the record's fixture id, or
// -1 after reporting when the fixture has no usable shape.
int32_t PhysicsWorld_BindFixture(CPhysicsWorld* world, CPhysicsFixture* fixture, void* owner, CPhysicsObject** record,
                                 int32_t objectIndex, float x, float y, float imageAngle, float offsetX, float offsetY,
                                 bool placeBody);
int32_t PhysicsWorld_AssignCollisionCategory(CPhysicsWorld* world, int32_t objectIndex);
bool PhysicsObject_RemoveFixture(CPhysicsObject* record, int32_t id);
enum PhysicsFixtureValue : int32_t { PHYSICS_DENSITY, PHYSICS_FRICTION, PHYSICS_RESTITUTION };
float PhysicsObject_GetFixtureValue(const CPhysicsObject* record, int32_t id, PhysicsFixtureValue which);
void PhysicsObject_SetFixtureValue(CPhysicsObject* record, int32_t id, PhysicsFixtureValue which, float value);
bool PhysicsWorld_TestOverlap(const CPhysicsObject* a, const CPhysicsObject* b, float x, float y, float angle);

// ---- bodies (world units) ----
void PhysicsBody_ApplyForce(CPhysicsObject* r, float px, float py, float fx, float fy);
void PhysicsBody_ApplyImpulse(CPhysicsObject* r, float px, float py, float ix, float iy);
void PhysicsBody_ApplyLocalForce(CPhysicsObject* r, float lx, float ly, float fx, float fy);
void PhysicsBody_ApplyLocalImpulse(CPhysicsObject* r, float lx, float ly, float ix, float iy);
void PhysicsBody_ApplyTorque(CPhysicsObject* r, float torque);
void PhysicsBody_ApplyAngularImpulse(CPhysicsObject* r, float impulse);
void PhysicsBody_SetLinearVelocity(CPhysicsObject* r, float vx, float vy);
void PhysicsBody_SetAngularVelocity(CPhysicsObject* r, float degrees);
void PhysicsBody_SetPosition(CPhysicsObject* r, float x, float y);
void PhysicsBody_SetAngle(CPhysicsObject* r, float degrees);
void PhysicsBody_SetMassData(CPhysicsObject* r, float mass, float cx, float cy, float inertia);

// What the phy_ variables read and write of a body.
enum PhysicsBodyField : int32_t {
    PHY_ANGLE,            // degrees, no change of sign
    PHY_ANGULAR_VELOCITY,  // degrees per second
    PHY_ANGULAR_DAMPING,
    PHY_LINEAR_DAMPING,
    PHY_MASS,
    PHY_INERTIA,  // about the body origin
    PHY_DYNAMIC,
    PHY_KINEMATIC,
    PHY_SLEEPING,
    PHY_BULLET,
    PHY_FIXED_ROTATION,
    PHY_ACTIVE,
    PHY_POSITION_X,  // world units
    PHY_POSITION_Y,
    PHY_COM_X,
    PHY_COM_Y,
    PHY_VELOCITY_X,  // world units per second
    PHY_VELOCITY_Y,
};
double PhysicsBody_Get(const CPhysicsObject* r, PhysicsBodyField field);
// The settable flags and dampings; the others go through the routines above.
void PhysicsBody_Set(CPhysicsObject* r, PhysicsBodyField field, double value);

// ---- contacts ----
// The contact being reported to this instance: its point count, point n and the normal of point
// n (pixels and a unit vector); false when no contact is reported to it or n names no point.
int32_t PhysicsWorld_GetCollisionPointCount(const CPhysicsWorld* world, const void* owner);
bool PhysicsWorld_GetCollisionPoint(const CPhysicsWorld* world, const void* owner, int32_t n, float* x, float* y);
bool PhysicsWorld_GetCollisionNormal(const CPhysicsWorld* world, const void* owner, int32_t n, float* x, float* y);

// ---- joints (pixels and degrees in, as the built-ins read them) ----
struct PhysicsJointArgs {
    float v[11] = {};
    bool collide = false;
};
enum PhysicsJointKind : int32_t {
    JOINT_REVOLUTE = 1,
    JOINT_PRISMATIC = 2,
    JOINT_DISTANCE = 3,
    JOINT_PULLEY = 4,
    JOINT_GEAR = 6,
    JOINT_WHEEL = 7,
    JOINT_WELD = 8,
    JOINT_FRICTION = 9,
    JOINT_ROPE = 10,
};
// Makes a joint of that kind between the two records' bodies; the arguments follow each kind's
// built-in after its two instances (flags as 0/1 in v). Answers the joint id, or -1 after
// reporting when the arguments cannot make one.
int32_t PhysicsJoint_Create(CPhysicsWorld* world, PhysicsJointKind kind, CPhysicsObject* a, CPhysicsObject* b,
                            const PhysicsJointArgs& args);
// The gear joint over two joints of the table; -1 when either is not revolute or prismatic.
int32_t PhysicsJoint_CreateGear(CPhysicsWorld* world, int32_t joint1, int32_t joint2, float ratio, bool* missing);
bool PhysicsJoint_Exists(int32_t id);
int32_t PhysicsJoint_Kind(int32_t id);
bool PhysicsJoint_Delete(int32_t id);
void PhysicsJoint_EnableMotor(int32_t id, bool enable);
float PhysicsJoint_GetValue(const CPhysicsWorld* world, int32_t id, int32_t code);
void PhysicsJoint_SetValue(const CPhysicsWorld* world, int32_t id, int32_t code, float value);

// ---- debug drawing ----
void PhysicsWorld_DrawDebug(CPhysicsWorld* world, uint32_t flags);
void PhysicsObject_DrawDebug(const CPhysicsObject* record, float factor);
