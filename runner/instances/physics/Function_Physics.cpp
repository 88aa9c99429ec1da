// The physics built-ins. Each reads its arguments in pixels and degrees, checks that the world,
// fixture, record or joint it needs exists, converts into world units and calls one routine of
// the physics floor, which refuses what Box2D cannot take.
#include "runner/instances/physics/Function_Physics.h"

#include <cstdio>

#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/physics/Instance_Physics.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/physics/Physics_Main.h"
#include "runner/physics/Physics_UpHooks.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"

namespace {
using namespace qn::builtin;

// Turns the degrees scripts pass into the radians that the overlap test takes.
constexpr float kPhysicsPi = 3.1415927f;
constexpr const char* NW = PHYSICS_NO_WORLD;
constexpr const char* NI = "The instance does not have an associated physics representation";
constexpr const char* NF = "The physics fixture does not exist";
constexpr const char* NR = "No room is available to create a physics world for";
constexpr const char* NB = "Cannot bind a fixture if no physics world exists for the current room";
constexpr const char* NJ = "A joint does not exist";

// Null means the error is already reported, so a caller just returns.
CPhysicsWorld* WorldOrReport() {
    CPhysicsWorld* w = Instance_PhysicsWorld();
    if (w == nullptr) Error_Report("%s", NW);
    return w;
}

// A record whose body is null counts as no record, so whoever gets a pointer from here can rely on
// the body. It reports nothing itself: F_PhysicsDrawDebug stays silent without a body, and
// JointBodies words its own message.
CPhysicsObject* RecordOf(ZKObjectBase* self) {
    CInstance* i = Instance_FromObject(self);
    return i != nullptr && i->m_pPhysicsObject != nullptr && i->m_pPhysicsObject->body != nullptr ? i->m_pPhysicsObject
                                                                                                  : nullptr;
}

CPhysicsObject* RecordOrReport(ZKObjectBase* self) {
    CPhysicsObject* r = RecordOf(self);
    if (r == nullptr) Error_Report("%s", NI);
    return r;
}

// The fixture id is argument 0 in every built-in that comes through here, so the values they set
// start at argument 1.
CPhysicsFixture* FixtureOrReport(const RValue* args) {
    CPhysicsFixture* f = PhysicsFixture_Find(ReadInt32(args, 0));
    if (f == nullptr) Error_Report("%s", NF);
    return f;
}

// Calls fn on every instance of the target that is neither deleted, deactivated nor waiting to
// be destroyed; self and other stand for themselves.
template <typename Fn>
void ForEachTarget(int32_t target, ZKObjectBase* self, ZKObjectBase* other, Fn fn) {
    // fn answers true to go on to the next instance and false to end the walk, as the overlap test
    // does at its first hit.
    InstanceIterator it;
    InstanceIterator_Begin(&it, target, self, other);
    for (ZKObjectBase* o = InstanceIterator_Get(&it); o != nullptr; InstanceIterator_Next(&it), o = InstanceIterator_Get(&it)) {
        CInstance* i = Instance_FromObject(o);
        if (i == nullptr || !Instance_IsActive(i)) continue;
        if (!fn(i)) return;
    }
}

// ---- world ----

QN_BUILTIN_HANDLER(F_PhysicsWorldCreate) {
    const float scale = ReadFloat(args, 0);
    // The room is checked before the scale, so a call outside a room reports the missing room
    // whatever the scale is.
    if (!Instance_PhysicsHasRoom()) {
        Error_Report("%s", NR);
        return;
    }
    // Written as a negated test so that NaN fails it too, since every comparison with NaN is
    // false. Infinity is above 0 and is caught by the finite test.
    if (!(scale > 0) || !Physics_Finite({scale})) {
        Error_Report("physics_world_create: the scale must be a finite number above 0");
        return;
    }
    const int32_t speed = Physics_UpHooks().defaultUpdateSpeed();
    // A world that already exists is adjusted, not replaced. Its step rate also goes back to the
    // default, so physics_world_update_speed has to be called after this, not before.
    if (CPhysicsWorld* w = Instance_PhysicsWorld()) {
        PhysicsWorld_SetScale(w, scale);
        PhysicsWorld_SetUpdateSpeed(w, speed);
        return;
    }
    // The new world is handed over through the hook; nothing here keeps a pointer to it, and the
    // other built-ins ask Instance_PhysicsWorld again on each call.
    Physics_UpHooks().setCurrentWorld(PhysicsWorld_Construct(scale, speed));
}

QN_BUILTIN_HANDLER(F_PhysicsWorldGravity) {
    const float x = ReadFloat(args, 0), y = ReadFloat(args, 1);
    // Without a room there can be no world either, so testing the room first gives the message
    // that names the real cause.
    if (!Instance_PhysicsHasRoom()) return Error_Report("%s", NR);
    // Gravity is already in metres a second squared, so the pixel scale is not applied to it.
    if (CPhysicsWorld* w = WorldOrReport()) PhysicsWorld_SetGravity(w, x, y);
}

QN_BUILTIN_HANDLER(F_PhysicsWorldUpdateSpeed) {
    const int32_t speed = ReadInt32(args, 0);
    if (!Instance_PhysicsHasRoom()) return Error_Report("%s", NR);
    if (CPhysicsWorld* w = WorldOrReport()) PhysicsWorld_SetUpdateSpeed(w, speed);
}

QN_BUILTIN_HANDLER(F_PhysicsWorldUpdateIterations) {
    const int32_t iterations = ReadInt32(args, 0);
    if (!Instance_PhysicsHasRoom()) return Error_Report("%s", NR);
    // Box2D solves with a count of 0 or less as no solve at all; a negative count is kept at 0.
    if (CPhysicsWorld* w = WorldOrReport()) PhysicsWorld_SetIterations(w, iterations < 0 ? 0 : iterations);
}

QN_BUILTIN_HANDLER(F_PhysicsWorldDrawDebug) {
    // Read as 64 bits and then cut to the low 32, so a mask that uses the top bit, such as
    // 2147483648, which is too large for an int32_t, keeps that bit.
    const uint32_t flags = uint32_t(ReadInt64(args, 0));
    if (CPhysicsWorld* w = WorldOrReport()) PhysicsWorld_DrawDebug(w, flags);
}

QN_BUILTIN_HANDLER(F_PhysicsPauseEnable) {
    const bool pause = ReadBool(args, 0);
    CPhysicsWorld* w = Instance_PhysicsWorld();
    // The message starts with the function's name, so the check is made here and not through
    // WorldOrReport.
    if (w == nullptr) return Error_Report("physics_pause_enable() %s", NW);
    PhysicsWorld_SetPaused(w, pause);
}

// ---- fixtures ----

QN_BUILTIN_HANDLER(F_PhysicsFixtureCreate) { SetReal(result, PhysicsFixture_Id(PhysicsFixture_Create())); }

// The shared frame of the plain setters. Apply is a lambda without captures, given as a template
// argument; it reads its own value from args and writes it to the fixture's settings. When the
// fixture does not exist, the error is reported and Apply never runs, so a lambda needs to check
// only its value.
template <auto Apply>
void FixtureSetting(RValue* args) {
    CPhysicsFixture* f = FixtureOrReport(args);
    if (f != nullptr) Apply(PhysicsFixture_Settings(f), args);
}

QN_BUILTIN_HANDLER(F_PhysicsFixtureSetKinematic) {
    // There is no second argument: the call can only switch kinematic on.
    FixtureSetting<[](PhysicsFixtureSettings& s, RValue*) { s.kinematic = true; }>(args);
}
QN_BUILTIN_HANDLER(F_PhysicsFixtureSetAwake) {
    FixtureSetting<[](PhysicsFixtureSettings& s, RValue* a) { s.awake = ReadBool(a, 1); }>(args);
}
QN_BUILTIN_HANDLER(F_PhysicsFixtureSetDensity) {
    FixtureSetting<[](PhysicsFixtureSettings& s, RValue* a) {
        const float v = ReadFloat(a, 1);
        // The finite test is needed beside the sign test because NaN < 0 is false. A refused value
        // leaves the earlier density in place; 0 is accepted and gives a static body.
        if (!Physics_Finite({v}) || v < 0)
            Error_Report("physics_fixture_set_density: the density must be a finite number, 0 or more");
        else
            s.density = v;
    }>(args);
}
QN_BUILTIN_HANDLER(F_PhysicsFixtureSetRestitution) {
    FixtureSetting<[](PhysicsFixtureSettings& s, RValue* a) {
        const float v = ReadFloat(a, 1);
        // Only NaN and the infinities are refused. The usual range of 0 to 1 is not enforced, so
        // 1.5 is stored as it is.
        if (!Physics_Finite({v}))
            Error_Report("physics_fixture_set_restitution: the restitution must be a finite number");
        else
            s.restitution = v;
    }>(args);
}
QN_BUILTIN_HANDLER(F_PhysicsFixtureSetFriction) {
    FixtureSetting<[](PhysicsFixtureSettings& s, RValue* a) {
        const float v = ReadFloat(a, 1);
        if (!Physics_Finite({v}))
            Error_Report("physics_fixture_set_friction: the friction must be a finite number");
        else
            s.friction = v < 0 ? 0 : v;
    }>(args);
}
QN_BUILTIN_HANDLER(F_PhysicsFixtureSetCollisionGroup) {
    // Box2D keeps the group in 16 bits, so only the low 16 bits of the argument survive: 70000
    // becomes 4464. The sign matters, since a negative group keeps its fixtures from touching.
    FixtureSetting<[](PhysicsFixtureSettings& s, RValue* a) { s.group = int16_t(ReadInt32(a, 1)); }>(args);
}
QN_BUILTIN_HANDLER(F_PhysicsFixtureSetSensor) {
    FixtureSetting<[](PhysicsFixtureSettings& s, RValue* a) { s.sensor = ReadBool(a, 1); }>(args);
}
QN_BUILTIN_HANDLER(F_PhysicsFixtureSetLinearDamping) {
    FixtureSetting<[](PhysicsFixtureSettings& s, RValue* a) {
        const float v = ReadFloat(a, 1);
        // The sign is not tested, so a negative damping is stored; only a value that is not finite
        // is refused.
        if (!Physics_Finite({v}))
            Error_Report("physics_fixture_set_linear_damping: the damping must be a finite number");
        else
            s.linearDamping = v;
    }>(args);
}
QN_BUILTIN_HANDLER(F_PhysicsFixtureSetAngularDamping) {
    FixtureSetting<[](PhysicsFixtureSettings& s, RValue* a) {
        const float v = ReadFloat(a, 1);
        // The same rule as for linear damping: the old value stays when the new one is not finite.
        if (!Physics_Finite({v}))
            Error_Report("physics_fixture_set_angular_damping: the damping must be a finite number");
        else
            s.angularDamping = v;
    }>(args);
}

QN_BUILTIN_HANDLER(F_PhysicsFixtureSetCircleShape) {
    CPhysicsFixture* f = FixtureOrReport(args);
    if (f == nullptr) return;
    // The radius is converted with the scale the world has now, so the world must be created
    // before the shape is set. At 0.1 metres a pixel, 32 pixels become 3.2 metres.
    if (CPhysicsWorld* w = WorldOrReport()) PhysicsFixture_SetCircle(f, ReadFloat(args, 1) * PhysicsWorld_Scale(w));
}
QN_BUILTIN_HANDLER(F_PhysicsFixtureSetBoxShape) {
    CPhysicsFixture* f = FixtureOrReport(args);
    if (f == nullptr) return;
    if (CPhysicsWorld* w = WorldOrReport()) {
        const float s = PhysicsWorld_Scale(w);
        // The arguments are half sizes: a box of 64 by 32 pixels is passed as 32 and 16, which at
        // a scale of 0.1 gives 3.2 and 1.6 metres.
        PhysicsFixture_SetBox(f, ReadFloat(args, 1) * s, ReadFloat(args, 2) * s);
    }
}
QN_BUILTIN_HANDLER(F_PhysicsFixtureSetEdgeShape) {
    CPhysicsFixture* f = FixtureOrReport(args);
    if (f == nullptr) return;
    // Both end points are scaled, so the edge needs a world just as the circle and the box do.
    if (CPhysicsWorld* w = WorldOrReport()) {
        const float s = PhysicsWorld_Scale(w);
        PhysicsFixture_SetEdge(f, ReadFloat(args, 1) * s, ReadFloat(args, 2) * s, ReadFloat(args, 3) * s,
                               ReadFloat(args, 4) * s);
    }
}
QN_BUILTIN_HANDLER(F_PhysicsFixtureSetPolygonShape) {
    // No world is asked for, because the call carries no lengths; the points are converted one by
    // one in F_PhysicsFixtureAddPoint.
    if (CPhysicsFixture* f = FixtureOrReport(args)) PhysicsFixture_SetPolygon(f);
}
QN_BUILTIN_HANDLER(F_PhysicsFixtureSetChainShape) {
    // The second argument tells whether the chain closes into a loop. As with the polygon, the
    // points follow later, so no scale is needed yet.
    if (CPhysicsFixture* f = FixtureOrReport(args)) PhysicsFixture_SetChain(f, ReadBool(args, 1));
}
QN_BUILTIN_HANDLER(F_PhysicsFixtureAddPoint) {
    CPhysicsFixture* f = FixtureOrReport(args);
    if (f == nullptr) return;
    CPhysicsWorld* w = WorldOrReport();
    if (w == nullptr) return;
    const float s = PhysicsWorld_Scale(w);
    // Set the polygon or chain shape before adding points. The rules on convexity, order and
    // number are checked by PhysicsFixture_AddPoint, and its false answer becomes the error.
    if (!PhysicsFixture_AddPoint(f, ReadFloat(args, 1) * s, ReadFloat(args, 2) * s))
        Error_Report("The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points");
}

// The body of both bind built-ins. The result starts at -1 and is overwritten for every instance
// bound, so with three instances the script gets the id of the third; -1 remains when the call
// fails early or the target has no active instance.
void BindExt(RValue* result, ZKObjectBase* self, RValue* args, float ox, float oy) {
    SetReal(result, -1);
    CPhysicsFixture* f = FixtureOrReport(args);
    if (f == nullptr) return;
    CPhysicsWorld* w = Instance_PhysicsWorld();
    if (w == nullptr) return Error_Report("%s", NB);
    const int32_t target = ReadInt32(args, 1);
    // Tested before the walk, so a bad offset binds nothing at all instead of failing halfway
    // through the instances.
    if (!Physics_Finite({ox, oy})) return Error_Report("physics_fixture_bind_ext: the offset must be finite numbers");
    // Here other stands for the caller too.
    ForEachTarget(target, self, self, [&](CInstance* i) {
        // The address of the instance's record pointer is passed, so that the call can fill it in
        // for an instance that has none yet; this is why no record is demanded here. Position,
        // angle and offset go over unscaled, along with the world that holds the scale.
        const int32_t id = PhysicsWorld_BindFixture(w, f, i, &i->m_pPhysicsObject, i->object_index, i->x, i->y,
                                                    i->image_angle, ox, oy, false);
        SetReal(result, id);
        return true;
    });
}
// A plain bind is the extended one with an offset of 0, so both follow the same rules for target
// and result.
QN_BUILTIN_HANDLER(F_PhysicsFixtureBind) { BindExt(result, self, args, 0, 0); }
QN_BUILTIN_HANDLER(F_PhysicsFixtureBindExt) { BindExt(result, self, args, ReadFloat(args, 2), ReadFloat(args, 3)); }
// The id goes straight through without FixtureOrReport, so this handler reports no error of its
// own for an id that does not exist.
QN_BUILTIN_HANDLER(F_PhysicsFixtureDelete) { PhysicsFixture_Delete(ReadInt32(args, 0)); }

// ---- the caller's body ----

template <void (*Apply)(CPhysicsObject*, float, float, float, float)>
void ApplyAt(ZKObjectBase* self, RValue* args) {
    // Only the point is a length in pixels and gets scaled; the force or impulse is passed as
    // given. At a scale of 0.1, a force (5, 0) at (200, 100) acts at (20, 10) and is still (5, 0).
    // The record is tested before the world, so a caller without a body gets that message first.
    CPhysicsObject* r = RecordOrReport(self);
    if (r == nullptr) return;
    CPhysicsWorld* w = WorldOrReport();
    if (w == nullptr) return;
    const float s = PhysicsWorld_Scale(w);
    Apply(r, ReadFloat(args, 0) * s, ReadFloat(args, 1) * s, ReadFloat(args, 2), ReadFloat(args, 3));
}
QN_BUILTIN_HANDLER(F_PhysicsApplyForce) { ApplyAt<PhysicsBody_ApplyForce>(self, args); }
QN_BUILTIN_HANDLER(F_PhysicsApplyImpulse) { ApplyAt<PhysicsBody_ApplyImpulse>(self, args); }
// For the local forms the point is in the body's own axes, but it is still in pixels, so the same
// scaling is right.
QN_BUILTIN_HANDLER(F_PhysicsApplyLocalForce) { ApplyAt<PhysicsBody_ApplyLocalForce>(self, args); }
QN_BUILTIN_HANDLER(F_PhysicsApplyLocalImpulse) { ApplyAt<PhysicsBody_ApplyLocalImpulse>(self, args); }
QN_BUILTIN_HANDLER(F_PhysicsApplyAngularImpulse) {
    CPhysicsObject* r = RecordOrReport(self);
    // An angular impulse has no length in it, so the world is only required to exist and its scale
    // is not used.
    if (r != nullptr && WorldOrReport() != nullptr) PhysicsBody_ApplyAngularImpulse(r, ReadFloat(args, 0));
}
QN_BUILTIN_HANDLER(F_PhysicsApplyTorque) {
    // As with the angular impulse there is nothing to scale, and here the caller's body is the
    // only requirement.
    if (CPhysicsObject* r = RecordOrReport(self)) PhysicsBody_ApplyTorque(r, ReadFloat(args, 0));
}
QN_BUILTIN_HANDLER(F_PhysicsMassProperties) {
    CPhysicsObject* r = RecordOrReport(self);
    if (r == nullptr) return;
    CPhysicsWorld* w = WorldOrReport();
    if (w == nullptr) return;
    const float s = PhysicsWorld_Scale(w);
    // Only the centre of mass is a position in pixels and is scaled; mass and inertia are taken as
    // they are.
    PhysicsBody_SetMassData(r, ReadFloat(args, 0), ReadFloat(args, 1) * s, ReadFloat(args, 2) * s, ReadFloat(args, 3));
}
QN_BUILTIN_HANDLER(F_PhysicsDrawDebug) {
    CPhysicsWorld* w = WorldOrReport();
    if (w == nullptr) return;
    // Drawing goes the other way, from metres to pixels, so the scale is inverted: 0.1 metres a
    // pixel gives 10 pixels a metre. A caller without a body draws nothing and reports nothing,
    // though a missing world is reported.
    if (CPhysicsObject* r = RecordOf(self)) PhysicsObject_DrawDebug(r, 1.0f / PhysicsWorld_Scale(w));
}
QN_BUILTIN_HANDLER(F_PhysicsTestOverlap) {
    // Set first, so that each early return below answers 0, no overlap.
    SetReal(result, 0);
    CPhysicsObject* r = RecordOrReport(self);
    if (r == nullptr) return;
    int32_t target = ReadInt32(args, 3);
    // Self is turned into the caller's own instance id before the walk. A caller that is not an
    // instance has no id, and the target becomes no one.
    if (target == TARGET_SELF) {
        const CInstance* me = Instance_FromObject(self);
        target = me != nullptr ? me->id : TARGET_NOONE;
    }
    CPhysicsWorld* w = WorldOrReport();
    if (w == nullptr) return;
    const float s = PhysicsWorld_Scale(w);
    // Position is scaled to metres and the angle turned into radians: at a scale of 0.1, x = 200
    // and 90 degrees become 20 and about 1.5708.
    const float x = ReadFloat(args, 0) * s, y = ReadFloat(args, 1) * s, a = ReadFloat(args, 2) * kPhysicsPi / 180.0f;
    ForEachTarget(target, self, other, [&](CInstance* i) {
        // True means no overlap yet, so look at the next instance. The first overlap settles the
        // answer and ends the walk.
        if (!PhysicsWorld_TestOverlap(r, i->m_pPhysicsObject, x, y, a)) return true;
        SetReal(result, 1);
        return false;
    });
}
QN_BUILTIN_HANDLER(F_PhysicsRemoveFixture) {
    // -1 remains when no active instance with a physics record is found. Otherwise the answer is 1
    // or 0 for whether the fixture was removed, and with several instances the last one decides.
    SetReal(result, -1);
    if (Instance_PhysicsWorld() == nullptr) return Error_Report("%s", NB);
    const int32_t target = ReadInt32(args, 0), id = ReadInt32(args, 1);
    ForEachTarget(target, self, other, [&](CInstance* i) {
        if (i->m_pPhysicsObject != nullptr) SetReal(result, PhysicsObject_RemoveFixture(i->m_pPhysicsObject, id) ? 1 : 0);
        return true;
    });
}

// Which is fixed at compile time, so the three getters differ only in that argument. The fixture
// id here is one returned by a bind, looked up in the caller's own record, and the answer is -1
// when the caller has no body.
template <PhysicsFixtureValue Which>
void GetFixtureValue(RValue* result, ZKObjectBase* self, RValue* args) {
    SetReal(result, -1);
    if (CPhysicsObject* r = RecordOrReport(self)) SetReal(result, PhysicsObject_GetFixtureValue(r, ReadInt32(args, 0), Which));
}
// The result is 0 whether or not a value was set, so a script cannot tell success from it.
template <PhysicsFixtureValue Which>
void SetFixtureValue(RValue* result, ZKObjectBase* self, RValue* args) {
    SetReal(result, 0);
    if (CPhysicsObject* r = RecordOrReport(self))
        PhysicsObject_SetFixtureValue(r, ReadInt32(args, 0), Which, ReadFloat(args, 1));
}
QN_BUILTIN_HANDLER(F_PhysicsGetDensity) { GetFixtureValue<PHYSICS_DENSITY>(result, self, args); }
QN_BUILTIN_HANDLER(F_PhysicsGetFriction) { GetFixtureValue<PHYSICS_FRICTION>(result, self, args); }
QN_BUILTIN_HANDLER(F_PhysicsGetRestitution) { GetFixtureValue<PHYSICS_RESTITUTION>(result, self, args); }
QN_BUILTIN_HANDLER(F_PhysicsSetDensity) { SetFixtureValue<PHYSICS_DENSITY>(result, self, args); }
QN_BUILTIN_HANDLER(F_PhysicsSetFriction) { SetFixtureValue<PHYSICS_FRICTION>(result, self, args); }
QN_BUILTIN_HANDLER(F_PhysicsSetRestitution) { SetFixtureValue<PHYSICS_RESTITUTION>(result, self, args); }

// ---- joints ----

// -1 self, -2 other, an instance id, or the first instance of an object.
CInstance* JointInstance(int32_t id, ZKObjectBase* self, ZKObjectBase* other) {
    if (id == TARGET_SELF) return Instance_FromObject(self);
    if (id == TARGET_OTHER) return Instance_FromObject(other);
    // The order of the tests matters: self and other are negative and must be taken out first,
    // then ids from TARGET_FIRST_INSTANCE_ID up are single instances. What is left from 0 up is an
    // object index, and any other negative value names no instance.
    if (id >= TARGET_FIRST_INSTANCE_ID) return Instance_FindById(id);
    if (id < 0) return nullptr;
    InstanceIterator it;
    // Only the first instance the iterator gives is used. Unlike ForEachTarget, nothing here
    // passes over inactive instances.
    InstanceIterator_Begin(&it, id, self, other);
    return Instance_FromObject(InstanceIterator_Get(&it));
}

// The two instances' records, or null after reporting.
bool JointBodies(const char* name, ZKObjectBase* self, ZKObjectBase* other, RValue* args, CPhysicsObject** a,
                 CPhysicsObject** b) {
    CInstance* ia = nullptr;
    CInstance* ib = nullptr;
    // Arguments 0 and 1 are the two instances. They are resolved in turn so that the error can
    // print the id that was not found; when both are wrong, only the first is reported.
    for (int32_t k = 0; k < 2; ++k) {
        const int32_t id = ReadInt32(args, k);
        CInstance* i = JointInstance(id, self, other);
        if (i == nullptr) {
            Error_Report("Unable to find instance: %d", id);
            return false;
        }
        (k == 0 ? ia : ib) = i;
    }
    CPhysicsWorld* w = Instance_PhysicsWorld();
    *a = RecordOf(ia);
    *b = RecordOf(ib);
    // A missing world is the likelier reason for a missing record, so it is reported in
    // preference; the message about the instance appears only when there is a world.
    if (*a == nullptr || *b == nullptr) {
        if (w != nullptr)
            Error_Report("%s: An instance does not have an associated physics representation", name);
        else
            Error_Report("%s", NW);
        return false;
    }
    // Reached when both records exist but the room has no world. After this test a true answer
    // promises two bodies and a world, which CreateJoint relies on when it fetches the world
    // again.
    if (w == nullptr) {
        Error_Report("%s", NW);
        return false;
    }
    return true;
}

// Values at the positions of FlagMask (bit k: value k) are flags, read as truth.
template <PhysicsJointKind Kind, int32_t Values, uint32_t FlagMask = 0>
void CreateJoint(const char* name, RValue* result, ZKObjectBase* self, ZKObjectBase* other, RValue* args) {
    // Arguments 0 and 1 are the instances, the next Values arguments go into j.v, and the one
    // after them is collide. A built-in therefore takes Values + 3 arguments: the distance joint
    // has 4 values in arguments 2 to 5 and collide in 6, 7 in all. The result stays -1 when the
    // bodies are refused.
    SetReal(result, -1);
    CPhysicsObject* a = nullptr;
    CPhysicsObject* b = nullptr;
    if (!JointBodies(name, self, other, args, &a, &b)) return;
    PhysicsJointArgs j;
    for (int32_t k = 0; k < Values; ++k)
        j.v[k] = (FlagMask & (1u << k)) != 0 ? (ReadBool(args, 2 + k) ? 1.0f : 0.0f) : ReadFloat(args, 2 + k);
    j.collide = ReadBool(args, 2 + Values);
    // The values are passed in the script's units, since no scaling is done on this side.
    SetReal(result, PhysicsJoint_Create(Instance_PhysicsWorld(), Kind, a, b, j));
}

QN_BUILTIN_HANDLER(F_PhysicsJointDistanceCreate) {
    // The four values are the two anchor points, x1, y1, x2 and y2.
    CreateJoint<JOINT_DISTANCE, 4>("physics_joint_distance_create", result, self, other, args);
}
QN_BUILTIN_HANDLER(F_PhysicsJointRopeCreate) {
    CreateJoint<JOINT_ROPE, 5>("physics_rope_distance_create", result, self, other, args);
}
QN_BUILTIN_HANDLER(F_PhysicsJointRevoluteCreate) {
    // Values 4 and 7 are the limit and motor switches, arguments 6 and 9 of the script's call. As
    // flags they are stored as exactly 1 or 0.
    CreateJoint<JOINT_REVOLUTE, 8, (1u << 4) | (1u << 7)>("physics_joint_revolute_create", result, self, other, args);
}
QN_BUILTIN_HANDLER(F_PhysicsJointPrismaticCreate) {
    // The axis takes two more values than the revolute joint has, so the limit and motor switches
    // move to values 6 and 9, arguments 8 and 11.
    CreateJoint<JOINT_PRISMATIC, 10, (1u << 6) | (1u << 9)>("physics_joint_prismatic_create", result, self, other, args);
}
QN_BUILTIN_HANDLER(F_PhysicsJointPulleyCreate) {
    // Nine plain numbers: two ground points, two body points and the ratio, with no switches among
    // them.
    CreateJoint<JOINT_PULLEY, 9>("physics_joint_pulley_create", result, self, other, args);
}
QN_BUILTIN_HANDLER(F_PhysicsJointWheelCreate) {
    // Here the motor switch comes before its torque and speed, at value 4, argument 6. The wheel
    // has no limit switch, so the mask has a single bit.
    CreateJoint<JOINT_WHEEL, 9, 1u << 4>("physics_joint_wheel_create", result, self, other, args);
}
QN_BUILTIN_HANDLER(F_PhysicsJointWeldCreate) {
    CreateJoint<JOINT_WELD, 5>("physics_joint_weld_create", result, self, other, args);
}
QN_BUILTIN_HANDLER(F_PhysicsJointFrictionCreate) {
    CreateJoint<JOINT_FRICTION, 4>("physics_joint_friction_create", result, self, other, args);
}
QN_BUILTIN_HANDLER(F_PhysicsJointGearCreate) {
    SetReal(result, -1);
    CPhysicsObject* a = nullptr;
    CPhysicsObject* b = nullptr;
    // The gear does not fit CreateJoint: arguments 2 and 3 are joint ids and there is no collide.
    // The two instances must have bodies, but they only serve as a check; the gear is made from
    // the joints.
    if (!JointBodies("physics_joint_gear_create", self, other, args, &a, &b)) return;
    bool missing = false;
    const int32_t id = PhysicsJoint_CreateGear(Instance_PhysicsWorld(), ReadInt32(args, 2), ReadInt32(args, 3),
                                               ReadFloat(args, 4), &missing);
    // missing tells an absent joint apart from other outcomes, so this error names the right
    // cause. The result is still -1 at this point.
    if (missing) return Error_Report("%s", NJ);
    SetReal(result, id);
}
QN_BUILTIN_HANDLER(F_PhysicsJointEnableMotor) {
    const int32_t id = ReadInt32(args, 0);
    // The joint is looked up by id alone, so no world is asked for.
    if (!PhysicsJoint_Exists(id)) return Error_Report("%s", NJ);
    PhysicsJoint_EnableMotor(id, ReadBool(args, 1));
}
QN_BUILTIN_HANDLER(F_PhysicsJointGetValue) {
    const int32_t id = ReadInt32(args, 0);
    // On this error the handler returns without writing to the result.
    if (!PhysicsJoint_Exists(id)) return Error_Report("%s", NJ);
    SetReal(result, PhysicsJoint_GetValue(Instance_PhysicsWorld(), id, ReadInt32(args, 1)));
}
QN_BUILTIN_HANDLER(F_PhysicsJointSetValue) {
    const int32_t id = ReadInt32(args, 0);
    if (!PhysicsJoint_Exists(id)) return Error_Report("%s", NJ);
    // The field number is passed on unchecked here, and the value is read as a float whatever the
    // field is.
    PhysicsJoint_SetValue(Instance_PhysicsWorld(), id, ReadInt32(args, 1), ReadFloat(args, 2));
}
QN_BUILTIN_HANDLER(F_PhysicsJointDelete) {
    const int32_t id = ReadInt32(args, 0);
    // Only the world is checked; unlike the other joint calls, this one reports no error for an id
    // that does not exist.
    if (WorldOrReport() == nullptr) return;
    PhysicsJoint_Delete(id);
}

// The number given to Guarded is the count of arguments and has to cover every index the handler
// reads: F_PhysicsFixtureAddPoint reads 0 to 2, so it has 3. For the joints made by CreateJoint it
// must equal Values + 3, as in 8 + 3 = 11 for the revolute joint. When a value is added to a
// joint, change the count, the flag mask and the signature text together.
constexpr BuiltinRow PHYSICS_ROWS[] = {
    Guarded<1, F_PhysicsWorldCreate>("physics_world_create", "scale -> none",
        "gives the room a physics world of that many metres a pixel"),
    Guarded<2, F_PhysicsWorldGravity>("physics_world_gravity", "x, y -> none",
        "sets the world's gravity, in metres a second squared"),
    Guarded<1, F_PhysicsWorldUpdateSpeed>("physics_world_update_speed", "speed -> none",
        "sets how many times a second the world steps"),
    Guarded<1, F_PhysicsWorldUpdateIterations>("physics_world_update_iterations", "iterations -> none",
        "sets how many passes each world step makes to settle contacts"),
    Guarded<1, F_PhysicsWorldDrawDebug>("physics_world_draw_debug", "flags -> none",
        "draws the world's shapes, joints and the rest, as the phy_debug_render_* flags ask"),
    Guarded<1, F_PhysicsPauseEnable>("physics_pause_enable", "pause -> none", "stops or restarts the world's steps"),
    Guarded<0, F_PhysicsFixtureCreate>("physics_fixture_create", "-> real",
        "a new fixture's id, to be given a shape and bound to instances"),
    Guarded<1, F_PhysicsFixtureSetKinematic>("physics_fixture_set_kinematic", "fixture -> none",
        "makes the bodies made with the fixture kinematic: moved by code, not forces"),
    Guarded<2, F_PhysicsFixtureSetAwake>("physics_fixture_set_awake", "fixture, awake -> none",
        "makes the bodies made with the fixture start awake or asleep"),
    Guarded<2, F_PhysicsFixtureSetDensity>("physics_fixture_set_density", "fixture, density -> none",
        "sets the fixture's density (0: a static body)"),
    Guarded<2, F_PhysicsFixtureSetRestitution>("physics_fixture_set_restitution", "fixture, restitution -> none",
        "sets how much the fixture bounces, 0 to 1"),
    Guarded<2, F_PhysicsFixtureSetFriction>("physics_fixture_set_friction", "fixture, friction -> none",
        "sets the fixture's friction"),
    Guarded<2, F_PhysicsFixtureSetCollisionGroup>("physics_fixture_set_collision_group", "fixture, group -> none",
        "sets the fixture's collision group: fixtures of a negative group never touch"),
    Guarded<2, F_PhysicsFixtureSetSensor>("physics_fixture_set_sensor", "fixture, sensor -> none",
        "makes the fixture a sensor, which reports touches but never pushes"),
    Guarded<2, F_PhysicsFixtureSetLinearDamping>("physics_fixture_set_linear_damping", "fixture, damping -> none",
        "sets how quickly the bodies made with the fixture slow down"),
    Guarded<2, F_PhysicsFixtureSetAngularDamping>("physics_fixture_set_angular_damping", "fixture, damping -> none",
        "sets how quickly the bodies made with the fixture stop turning"),
    Guarded<2, F_PhysicsFixtureSetCircleShape>("physics_fixture_set_circle_shape", "fixture, radius -> none",
        "makes the fixture a circle of that radius in pixels"),
    Guarded<3, F_PhysicsFixtureSetBoxShape>("physics_fixture_set_box_shape", "fixture, half_width, half_height -> none",
        "makes the fixture a box of those half sizes in pixels"),
    Guarded<5, F_PhysicsFixtureSetEdgeShape>("physics_fixture_set_edge_shape", "fixture, x1, y1, x2, y2 -> none",
        "makes the fixture a line between two points"),
    Guarded<1, F_PhysicsFixtureSetPolygonShape>("physics_fixture_set_polygon_shape", "fixture -> none",
        "makes the fixture a convex polygon of the points added next"),
    Guarded<2, F_PhysicsFixtureSetChainShape>("physics_fixture_set_chain_shape", "fixture, loop -> none",
        "makes the fixture a chain of lines through the points added next"),
    Guarded<3, F_PhysicsFixtureAddPoint>("physics_fixture_add_point", "fixture, x, y -> none",
        "adds a point to a polygon or chain fixture"),
    Guarded<2, F_PhysicsFixtureBind>("physics_fixture_bind", "fixture, target -> real",
        "gives an instance, or the object's instances, a body of the fixture; the bound fixture's id"),
    Guarded<4, F_PhysicsFixtureBindExt>("physics_fixture_bind_ext", "fixture, target, xoffset, yoffset -> real",
        "as physics_fixture_bind, the shape moved by the offset"),
    Guarded<1, F_PhysicsFixtureDelete>("physics_fixture_delete", "fixture -> none",
        "frees the fixture (the bodies made with it keep theirs)"),
    Guarded<4, F_PhysicsApplyForce>("physics_apply_force", "x, y, xforce, yforce -> none",
        "pushes self's body at a point of the room with a force"),
    Guarded<4, F_PhysicsApplyImpulse>("physics_apply_impulse", "x, y, ximpulse, yimpulse -> none",
        "gives self's body a sudden push at a point of the room"),
    Guarded<1, F_PhysicsApplyAngularImpulse>("physics_apply_angular_impulse", "impulse -> none",
        "gives self's body a sudden turn"),
    Guarded<4, F_PhysicsApplyLocalForce>("physics_apply_local_force", "x, y, xforce, yforce -> none",
        "pushes self's body at a point of its own with a force in its own axes"),
    Guarded<4, F_PhysicsApplyLocalImpulse>("physics_apply_local_impulse", "x, y, ximpulse, yimpulse -> none",
        "gives self's body a sudden push at a point of its own, in its own axes"),
    Guarded<1, F_PhysicsApplyTorque>("physics_apply_torque", "torque -> none", "turns self's body with a torque"),
    Guarded<4, F_PhysicsMassProperties>("physics_mass_properties", "mass, centre_x, centre_y, inertia -> none",
        "sets self's body's mass, centre of mass and inertia"),
    Guarded<0, F_PhysicsDrawDebug>("physics_draw_debug", "-> none", "draws self's body's shapes"),
    Guarded<4, F_PhysicsTestOverlap>("physics_test_overlap", "x, y, angle, target -> real",
        "1 when self's body, at (x, y) and that angle, would overlap the target's, else 0"),
    Guarded<2, F_PhysicsRemoveFixture>("physics_remove_fixture", "target, fixture -> real",
        "takes a bound fixture off an instance, or the object's instances"),
    Guarded<1, F_PhysicsGetDensity>("physics_get_density", "fixture -> real", "the density of a fixture bound to self"),
    Guarded<1, F_PhysicsGetFriction>("physics_get_friction", "fixture -> real",
        "the friction of a fixture bound to self"),
    Guarded<1, F_PhysicsGetRestitution>("physics_get_restitution", "fixture -> real",
        "the restitution of a fixture bound to self"),
    Guarded<2, F_PhysicsSetDensity>("physics_set_density", "fixture, density -> real",
        "sets the density of a fixture bound to self"),
    Guarded<2, F_PhysicsSetFriction>("physics_set_friction", "fixture, friction -> real",
        "sets the friction of a fixture bound to self"),
    Guarded<2, F_PhysicsSetRestitution>("physics_set_restitution", "fixture, restitution -> real",
        "sets the restitution of a fixture bound to self"),
    Guarded<7, F_PhysicsJointDistanceCreate>("physics_joint_distance_create", "instance1, instance2, x1, y1, x2, y2, collide -> real",
        "a joint keeping two points of two bodies at their distance; its id"),
    Guarded<8, F_PhysicsJointRopeCreate>("physics_joint_rope_create", "instance1, instance2, x1, y1, x2, y2, max_length, collide -> real",
        "a rope between two points of two bodies, no longer than max_length; its id"),
    Guarded<11, F_PhysicsJointRevoluteCreate>("physics_joint_revolute_create", "instance1, instance2, x, y, lower_angle, upper_angle, limit, max_torque, speed, motor, collide -> real",
        "a hinge of two bodies at a point, with limits and a motor; its id"),
    Guarded<13, F_PhysicsJointPrismaticCreate>("physics_joint_prismatic_create", "instance1, instance2, x, y, axis_x, axis_y, lower, upper, limit, max_force, speed, motor, collide -> real",
        "a slide of two bodies along an axis, with limits and a motor; its id"),
    Guarded<12, F_PhysicsJointPulleyCreate>("physics_joint_pulley_create", "instance1, instance2, ground1_x, ground1_y, ground2_x, ground2_y, x1, y1, x2, y2, ratio, collide -> real",
        "a pulley between two bodies over two ground points; its id"),
    Guarded<12, F_PhysicsJointWheelCreate>("physics_joint_wheel_create", "instance1, instance2, x, y, axis_x, axis_y, motor, max_torque, speed, frequency, damping, collide -> real",
        "a wheel of two bodies, sprung along an axis; its id"),
    Guarded<5, F_PhysicsJointGearCreate>("physics_joint_gear_create", "instance1, instance2, joint1, joint2, ratio -> real",
        "a gear linking two revolute or prismatic joints; its id"),
    Guarded<8, F_PhysicsJointWeldCreate>("physics_joint_weld_create", "instance1, instance2, x, y, angle, frequency, damping, collide -> real",
        "a weld holding two bodies together at a point; its id"),
    Guarded<7, F_PhysicsJointFrictionCreate>("physics_joint_friction_create", "instance1, instance2, x, y, max_force, max_torque, collide -> real",
        "a joint slowing two bodies' moves against each other; its id"),
    Guarded<2, F_PhysicsJointEnableMotor>("physics_joint_enable_motor", "joint, enable -> none",
        "switches a joint's motor on or off"),
    Guarded<2, F_PhysicsJointGetValue>("physics_joint_get_value", "joint, field -> real",
        "a joint's setting or reading (phy_joint_* fields)"),
    Guarded<3, F_PhysicsJointSetValue>("physics_joint_set_value", "joint, field, value -> none",
        "sets a joint's setting (phy_joint_* fields)"),
    Guarded<1, F_PhysicsJointDelete>("physics_joint_delete", "joint -> none", "removes a joint"),
};

}  // namespace

// The one entry point for the table above, which is private to this namespace. The particle
// built-ins have a registration of their own, called here so that one call brings in both sets.
void Physics_RegisterBuiltins() {
    RegisterBuiltins(PHYSICS_ROWS);
    PhysicsParticle_RegisterBuiltins();
}
