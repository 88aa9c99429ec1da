/*
 * Ties instances to the physics world in both directions. Instances_InstallPhysicsHooks hands
 * physics the functions it calls with an owner pointer, to move instances and raise collision
 * events, and gives the step its physics phase. CInstance::CreatePhysicsFixture turns an object's
 * physics data into a body bound to the instance, and the PhysicsVariable templates read and write
 * that body through m_pPhysicsObject. Bodies work in world units, so the variables convert lengths
 * with PhysicsWorld_Scale and per-step speeds with Instance_PhysicsGameSpeed as well. Collision
 * events go through a small cache that a version number keeps valid.
 */
#include "runner/instances/physics/Instance_Physics.h"

#include <cmath>

#include "runner/gamedata/GameData_Header.h"
#include "runner/instances/events/Event_Kinds.h"
#include "runner/instances/events/Event_Perform.h"
#include "runner/instances/timelines/GameTimer.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/Instance_UpHooks.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/instances/objects/Object_Lists.h"
#include "runner/instances/Room_InstanceList.h"
#include "runner/instances/step/Step_Main.h"
#include "runner/physics/Physics_Main.h"
#include "runner/physics/Physics_UpHooks.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/values/Array_Access.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/sprites/Sprite_Main.h"

namespace {

// Physics carries its owners as void pointers. The cast holds because CreatePhysicsFixture binds a
// body with the instance itself as owner, so anything else bound as an owner would break every
// hook below.
CInstance* Owner(void* owner) { return static_cast<CInstance*>(owner); }
const CInstance* Owner(const void* owner) { return static_cast<const CInstance*>(owner); }

// Copies a body's pose into its instance. The values are stored as they come, so the caller must
// already have them in the instance's own units and angle direction.
void SyncInstance(void* owner, float x, float y, float angle) {
    CInstance* i = Owner(owner);
    // A resting body's instance already holds its pose: nothing to mark.
    if (i->x == x && i->y == y && i->image_angle == angle) return;
    i->x = x;
    i->y = y;
    // SetImageAngle's work, with the box marked and the instance queued once for the whole pose.
    if (angle != i->image_angle) {
        i->image_angle = angle;
        // A turned instance never draws the simple way; only an angle of 0 asks the other fields.
        if (angle != 0.0f)
            i->m_instanceFlags &= ~INSTANCE_SIMPLE_DRAW;
        else
            i->UpdateSimpleDrawFlag();
    }
    // A plain move gets here too, since the box depends on the position as much as on the angle:
    // going from (10, 20) to (10, 21) at an unchanged angle skips the block above but still needs
    // a new box.
    i->m_instanceFlags |= INSTANCE_BBOX_STALE;
    i->MarkCollisionDirty();
}
bool OwnerDeleted(const void* owner) { return (Owner(owner)->m_instanceFlags & INSTANCE_MARKED_DELETED) != 0; }
// The room's dead count mirrors the instances marked deleted.
bool SomeOwnerDeleted() { return Room_DeadInstanceCount() > 0; }
void OwnerDropRecord(void* owner) { Owner(owner)->DestroyPhysicsBody(); }
int32_t OwnerObjectIndex(const void* owner) { return Owner(owner)->object_index; }
// The collision event each ordered object pair runs, found once while no event table and no object
// changes: every touching pair of every step raises two events, and finding one takes two lookups.
struct FoundCollisionEvent {
    // The ordered pair the slot was filled for. A slot holds one pair, so another pair that lands
    // on it simply replaces it and the first is looked up again next time.
    int32_t self = -1, other = -1;
    // The event tables' version at the time of the lookup. A different current version makes the
    // entry stale, so the cache never has to be cleared by hand.
    uint64_t version = 0;
    // Kept just as Event_Find returned it and not tested here; CollisionEvent passes it on either
    // way.
    CEvent* event = nullptr;
};
// It must stay a power of two, because CollisionEventOf masks the hash with this value less one in
// place of a division.
constexpr uint32_t FOUND_EVENT_SLOTS = 256;  // a power of two
FoundCollisionEvent g_foundEvents[FOUND_EVENT_SLOTS];

// Gives the event that self's object runs against other's object. The order matters: (1, 2) and
// (2, 1) are separate questions with separate entries.
CEvent* CollisionEventOf(int32_t self, int32_t other) {
    // Only the low 8 bits of the hash pick the slot. For self 1 and other 2 they are 0xB1 ^ 0x02 =
    // 0xB3, slot 179; swapped, they are 0x62 ^ 0x01 = 0x63, slot 99.
    FoundCollisionEvent& slot = g_foundEvents[(uint32_t(self) * 0x9E3779B1u ^ uint32_t(other)) & (FOUND_EVENT_SLOTS - 1)];
    const uint64_t version = Object_EventTablesVersion();
    // All three fields must match: different pairs can share a slot, and the same pair may have
    // gained another event since.
    if (slot.self != self || slot.other != other || slot.version != version) [[unlikely]]
        slot = FoundCollisionEvent{self, other, version, Event_Find(self, EVENT_TYPE_COLLISION, other)};
    return slot.event;
}

// Instance_IsLive's test, in line: it is asked of both instances before and after every event of
// every touching pair.
bool Live(const CInstance* i) { return Instance_FlagsLive(i->m_instanceFlags); }

// Runs one side's collision event, with self as the instance and other as its partner. The result
// tells physics whether both are still live, so false means the pair must not be used further,
// whether or not an event ran.
bool CollisionEvent(void* self, void* other) {
    CInstance* instance = Owner(self);
    CInstance* partner = Owner(other);
    if (!Live(instance) || !Live(partner)) return false;
    // Both object indices are read at the call, so an instance that changed object in an earlier
    // event of the step gets the event of the object it has now.
    Event_PerformFound(instance, partner, CollisionEventOf(instance->object_index, partner->object_index),
                       EVENT_TYPE_COLLISION, partner->object_index);
    // Asked again because the event's own code may have destroyed either instance.
    return Live(instance) && Live(partner);
}
int32_t ObjectParent(int32_t index) {
    const CObject* o = Object_FindByIndex(index);
    return o != nullptr ? o->parentIndex : -1;
}
// Never returns null, so the result can go straight into a message.
const char* ObjectName(int32_t index) {
    const CObject* o = Object_FindByIndex(index);
    return o != nullptr && o->name != nullptr ? o->name : "<undefined>";
}

bool RoomHasWorld() { return Instance_PhysicsWorld() != nullptr; }

// The motion phase of a room with a world: path-driven bodies follow their instances, then the
// world steps.
void PhysicsStep(float speed, bool someInstanceOnPath) {
    CPhysicsWorld* world = Instance_PhysicsWorld();
    RoomInstanceList* list = Room_CurrentInstanceList();
    // A speed of 0 or less holds back the paths as well as the world, so path instances do not run
    // ahead of a world that stands still.
    if (world == nullptr || speed <= 0) return;
    // The flag spares the walk over the whole room when no instance follows a path.
    if (someInstanceOnPath && list != nullptr) {
        RoomListCursor cursor(list);
        while (CInstance* i = cursor.Next()) {
            if (i->m_pPathTimeline == nullptr) continue;
            // A true result from advancePath is what raises the end-of-path event, and it does so
            // before the body is moved.
            if (Step_Seams().advancePath(i)) Event_Perform(i, i, EVENT_TYPE_OTHER, EVENT_OTHER_END_OF_PATH);
            // The body is looked up only after the event, whose code may have moved the instance
            // or changed its body, so the position handed over is the one the event left.
            if (i->m_pPhysicsObject != nullptr) PhysicsWorld_FollowPath(i->m_pPhysicsObject, i->x, i->y);
        }
    }
    // The world steps last, so it already sees this step's path targets. The speed loses its
    // fraction here: 59.94 becomes 59.
    PhysicsWorld_Update(world, int32_t(speed));
}

}  // namespace

CPhysicsWorld* Instance_PhysicsWorld() { return Physics_UpHooks().currentWorld(); }
bool Instance_PhysicsHasRoom() { return Physics_UpHooks().hasRoom(); }

float Instance_PhysicsGameSpeed() {
    if (Game_Header().version2) return float(GameTimer_GetFPS());
    // A game that is not version 2 gets its rate from the room, so with no current room the result
    // is 0.
    const CRoom* room = Room_Current();
    return room != nullptr ? float(Instance_UpHooks().roomSpeed(room)) : 0.0f;
}

// Must run before physics or the step relies on these hooks. Later calls only store the same
// functions again.
void Instances_InstallPhysicsHooks() {
    PhysicsUpHooks& h = Physics_UpHooks();
    h.syncInstance = SyncInstance;
    h.ownerDeleted = OwnerDeleted;
    h.someOwnerDeleted = SomeOwnerDeleted;
    h.ownerDropRecord = OwnerDropRecord;
    h.ownerObjectIndex = OwnerObjectIndex;
    h.collisionEvent = CollisionEvent;
    h.objectCount = Object_Count;
    h.objectsPaired = ColPairs_Contains;
    h.objectParent = ObjectParent;
    h.objectName = ObjectName;
    h.objectReports = ColPairs_Involves;
    // Comes after the object and pair hooks are set, so that anything physics asks in response is
    // answered by the new functions.
    Physics_ReportersChanged();
    StepSeams& s = Step_Seams();
    s.roomHasPhysicsWorld = RoomHasWorld;
    s.physicsStep = PhysicsStep;
}

// Builds a fixture from the object's physics data, scales it by the instance and binds it to a
// world. It quietly does nothing for an object without physics, a missing sprite or a room without
// a world, and a bad shape is reported and leaves the instance without a new body.
void CInstance::CreatePhysicsFixture(CRoom* room) {
    CObject* object = m_pObject;
    if (object == nullptr || !object->physics.usesPhysics || room == nullptr || !Sprite_Exists(sprite_index)) return;
    // The world of the room passed in, which need not be the current room that
    // Instance_PhysicsWorld answers for.
    CPhysicsWorld* world = PhysicsWorld_OfRoom(room);
    if (world == nullptr) return;
    const CObjectPhysics& p = object->physics;
    // Checked before the fixture is created, so this return has nothing to release.
    if (p.vertexCount <= 0 || p.vertices == nullptr) {
        DebugConsole->Printf("Physics data with no vertices found, ignoring\n");
        return;
    }
    // World units per room unit. It multiplies lengths on the way into the world, and the phy_
    // getters divide by it on the way out.
    const float w = PhysicsWorld_Scale(world);
    CPhysicsFixture* fixture = PhysicsFixture_Create();
    const int32_t fixtureId = PhysicsFixture_Id(fixture);
    float ox = 0, oy = 0;
    // Cleared when the shape cannot be used; the fixture is then deleted without being bound.
    bool shaped = true;
    if (p.shape == 0) {
        // A circle needs three numbers, its centre x and y and its radius. The radius is the first
        // half of the second vertex pair, so two vertices are the least that hold it.
        if (p.vertexCount < 2) {
            Error_Report("Corrupt shape data for %s\n", object->name != nullptr ? object->name : "");
            // A circle stretched by different amounts on each axis would be an ellipse, so the
            // scales must agree to within 0.0001. The branch below can then use image_xscale for
            // both axes.
            shaped = false;
        } else if (std::fabs(image_xscale - image_yscale) >= 0.0001f) {
            Error_Report("Image scale for physics object using circle collision should not vary across axes: %s\n",
                         object->name != nullptr ? object->name : "");
            shaped = false;
        } else {
            // The centre becomes the offset given to the bind, negated and scaled by the image but
            // still in room units.
            ox = -p.vertices[0] * image_xscale;
            oy = -p.vertices[1] * image_xscale;
            // Only the radius is put in world units here: a radius of 32 at image scale 2 with a
            // world scale of 0.1 gives 6.4.
            shaped = PhysicsFixture_SetCircle(fixture, w * p.vertices[2] * image_xscale);
        }
    } else if (p.shape == 1 || p.shape == 2) {
        PhysicsFixture_SetPolygon(fixture);
        // Mirroring on one axis reverses the winding of the points, and mirroring on both restores
        // it. The sign of the product tells the two apart.
        const bool forward = image_xscale * image_yscale >= 0;
        for (int32_t k = 0; k < p.vertexCount; ++k) {
            // Reading backwards undoes the reversal: with scales -1 and 2 the product is -2, and
            // four vertices are added in the order 3, 2, 1, 0.
            const int32_t v = forward ? k : p.vertexCount - 1 - k;
            PhysicsFixture_AddPoint(fixture, w * p.vertices[2 * v] * image_xscale, w * p.vertices[2 * v + 1] * image_yscale);
        }
    }
    if (shaped) {
        PhysicsFixtureSettings& s = PhysicsFixture_Settings(fixture);
        s.density = p.density;
        s.restitution = p.restitution;
        // A negative friction counts as none.
        s.friction = p.friction < 0 ? 0 : p.friction;
        s.group = p.group;
        s.sensor = p.sensor;
        s.linearDamping = p.linearDamping;
        s.angularDamping = p.angularDamping;
        s.awake = p.awake;
        // Set only when true; otherwise the fixture keeps the setting it was created with.
        if (p.kinematic) s.kinematic = true;
        // The address of m_pPhysicsObject goes along because this method never assigns the field
        // itself.
        PhysicsWorld_BindFixture(world, fixture, this, &m_pPhysicsObject, object_index, x, y, image_angle, ox, oy, true);
    }
    // The fixture is only a means to make the body, so it is deleted on both outcomes, bound or
    // not.
    PhysicsFixture_Delete(fixtureId);
}

// ---- the phy_ variables ----

namespace {

// Finds the body behind a phy_ variable. The two outputs separate the failures: a null instance
// means self is no instance at all, while a null result with an instance means it has no body,
// which the getter and the setter treat differently.
CPhysicsObject* BodyOf(ZKObjectBase* self, CInstance** instance) {
    CInstance* i = Instance_FromObject(self);
    if (instance != nullptr) *instance = i;
    if (i == nullptr || i->m_pPhysicsObject == nullptr || i->m_pPhysicsObject->body == nullptr) return nullptr;
    return i->m_pPhysicsObject;
}

// In the order of the enum from PV_COLLISION_X on, as the getter indexes it by the difference:
// PV_COL_NORMAL_X is 2 past it and gives "phy_col_normal_x".
constexpr const char* kIndexedNames[] = {"phy_collision_x", "phy_collision_y", "phy_col_normal_x", "phy_col_normal_y"};

}  // namespace

// Reads one phy_ variable, with V choosing the code at compile time. Only a missing instance or a
// negative index fails; a missing body or world succeeds and leaves the result undefined.
template <int32_t V>
bool PhysicsVariable_Get(ZKObjectBase* self, int32_t arrayIndex, RValue* result) {
    CInstance* instance = nullptr;
    CPhysicsObject* r = BodyOf(self, &instance);
    if (instance == nullptr) return false;
    *result = RValue_MakeUndefined();
    CPhysicsWorld* world = Instance_PhysicsWorld();
    if constexpr (V == PV_COLLISION_POINTS) {
        if (world != nullptr) *result = RValue_MakeReal(PhysicsWorld_GetCollisionPointCount(world, instance));
        // Relies on the four indexed variables being the last in the enum. A plain variable added
        // after them would be taken for an indexed one.
        return true;
    } else if constexpr (V >= PV_COLLISION_X) {
        // Read without an index, an indexed variable reads its element 0.
        if (arrayIndex == ARRAY_INDEX_WHOLE) arrayIndex = 0;
        if (arrayIndex < 0) {
            Error_Report("Invalid index passed to %s %d", kIndexedNames[V - PV_COLLISION_X], arrayIndex);
            return false;
        }
        float x = 0, y = 0;
        const bool normal = V == PV_COL_NORMAL_X || V == PV_COL_NORMAL_Y;
        if (world == nullptr) return true;
        const bool found = normal ? PhysicsWorld_GetCollisionNormal(world, instance, arrayIndex, &x, &y)
                                  : PhysicsWorld_GetCollisionPoint(world, instance, arrayIndex, &x, &y);
        // An index for which the world finds nothing is no error and leaves the result undefined.
        if (found) *result = RValue_MakeReal((V == PV_COLLISION_X || V == PV_COL_NORMAL_X) ? x : y);
        return true;
    } else {
        if (r == nullptr) return true;
        // These values are lengths or speeds, which mean nothing in room units without a world's
        // scale. The others, such as angle and mass, are returned unconverted and can be read
        // without one.
        constexpr bool needsWorld = V == PV_POSITION_X || V == PV_POSITION_Y || V == PV_COM_X || V == PV_COM_Y ||
                                    V == PV_POSITION_XPREVIOUS || V == PV_POSITION_YPREVIOUS ||
                                    V == PV_LINEAR_VELOCITY_X || V == PV_LINEAR_VELOCITY_Y || V == PV_SPEED_X ||
                                    V == PV_SPEED_Y || V == PV_SPEED;
        if (needsWorld && world == nullptr) return true;
        const double scale = world != nullptr ? PhysicsWorld_Scale(world) : 1.0;
        const double speed = Instance_PhysicsGameSpeed();
        double v = 0;
        switch (V) {
            case PV_ROTATION: v = PhysicsBody_Get(r, PHY_ANGLE); break;
            case PV_ANGULAR_VELOCITY: v = PhysicsBody_Get(r, PHY_ANGULAR_VELOCITY); break;
            case PV_ANGULAR_DAMPING: v = PhysicsBody_Get(r, PHY_ANGULAR_DAMPING); break;
            case PV_LINEAR_DAMPING: v = PhysicsBody_Get(r, PHY_LINEAR_DAMPING); break;
            case PV_BULLET: v = PhysicsBody_Get(r, PHY_BULLET); break;
            case PV_FIXED_ROTATION: v = PhysicsBody_Get(r, PHY_FIXED_ROTATION); break;
            case PV_ACTIVE: v = PhysicsBody_Get(r, PHY_ACTIVE); break;
            case PV_MASS: v = PhysicsBody_Get(r, PHY_MASS); break;
            case PV_INERTIA: v = PhysicsBody_Get(r, PHY_INERTIA); break;
            case PV_DYNAMIC: v = PhysicsBody_Get(r, PHY_DYNAMIC); break;
            case PV_KINEMATIC: v = PhysicsBody_Get(r, PHY_KINEMATIC); break;
            case PV_SLEEPING: v = PhysicsBody_Get(r, PHY_SLEEPING); break;
            case PV_POSITION_X: v = PhysicsBody_Get(r, PHY_POSITION_X) / scale; break;
            case PV_POSITION_Y: v = PhysicsBody_Get(r, PHY_POSITION_Y) / scale; break;
            case PV_COM_X: v = PhysicsBody_Get(r, PHY_COM_X) / scale; break;
            case PV_COM_Y: v = PhysicsBody_Get(r, PHY_COM_Y) / scale; break;
            case PV_POSITION_XPREVIOUS: v = PhysicsBody_PreviousX(r) / scale; break;
            case PV_POSITION_YPREVIOUS: v = PhysicsBody_PreviousY(r) / scale; break;
            case PV_LINEAR_VELOCITY_X: v = PhysicsBody_Get(r, PHY_VELOCITY_X) / scale; break;
            case PV_LINEAR_VELOCITY_Y: v = PhysicsBody_Get(r, PHY_VELOCITY_Y) / scale; break;
            // The body's velocity is per second; dividing by the game speed makes it per step. A
            // velocity of 6 with scale 0.1 at speed 60 is 60 room units a second, so phy_speed_x
            // reads 1.
            case PV_SPEED_X: v = PhysicsBody_Get(r, PHY_VELOCITY_X) / scale / speed; break;
            case PV_SPEED_Y: v = PhysicsBody_Get(r, PHY_VELOCITY_Y) / scale / speed; break;
            case PV_SPEED:
                v = std::hypot(PhysicsBody_Get(r, PHY_VELOCITY_X), PhysicsBody_Get(r, PHY_VELOCITY_Y)) / scale / speed;
                break;
            default: break;
        }
        *result = RValue_MakeReal(v);
        return true;
    }
}

// Writes one phy_ variable. The checks run from the room to the world to the body, so the error
// reported names the widest cause, and nothing on the body changes until the value has been
// converted.
template <int32_t V>
bool PhysicsVariable_Set(ZKObjectBase* self, int32_t, RValue* value) {
    CInstance* instance = nullptr;
    CPhysicsObject* r = BodyOf(self, &instance);
    if (instance == nullptr) return false;
    constexpr bool needsWorld = V == PV_POSITION_X || V == PV_POSITION_Y || V == PV_LINEAR_VELOCITY_X ||
                                V == PV_LINEAR_VELOCITY_Y || V == PV_SPEED_X || V == PV_SPEED_Y;
    CPhysicsWorld* world = Instance_PhysicsWorld();
    if (needsWorld) {
        // With no room running, the write fails without a message.
        if (!Instance_PhysicsHasRoom()) return false;
        if (world == nullptr) {
            Error_Report("Can not set any physics properties as physics has not been in this room.");
            return false;
        }
    }
    if (r == nullptr) {
        const CObject* object = Object_FindByIndex(instance->object_index);
        Error_Report("Can not set the physics property for object \"%s\", as physics have not been enabled for this object.",
                     object != nullptr && object->name != nullptr ? object->name : "<undefined>");
        return false;
    }
    // RValue_ToReal's result alone does not show a failed conversion, so a grown error count is
    // taken as the sign and the body is left as it was.
    const uint32_t reports = Error_ReportCount();
    const double number = RValue_Kind(value) == VALUE_REAL ? value->val : RValue_ToReal(value);
    if (Error_ReportCount() != reports) return false;
    const float n = float(number);
    const float scale = world != nullptr ? PhysicsWorld_Scale(world) : 1.0f;
    const float speed = Instance_PhysicsGameSpeed();
    // SetLinearVelocity takes both components, so the one not being written goes back as read,
    // already in world units.
    const float vx = float(PhysicsBody_Get(r, PHY_VELOCITY_X)), vy = float(PhysicsBody_Get(r, PHY_VELOCITY_Y));
    switch (V) {
        case PV_POSITION_X: PhysicsBody_SetPosition(r, n * scale, float(PhysicsBody_Get(r, PHY_POSITION_Y))); break;
        case PV_POSITION_Y: PhysicsBody_SetPosition(r, float(PhysicsBody_Get(r, PHY_POSITION_X)), n * scale); break;
        case PV_ROTATION: PhysicsBody_SetAngle(r, n); break;
        case PV_LINEAR_VELOCITY_X: PhysicsBody_SetLinearVelocity(r, n * scale, vy); break;
        case PV_LINEAR_VELOCITY_Y: PhysicsBody_SetLinearVelocity(r, vx, n * scale); break;
        // The reverse of the getter: a phy_speed_x of 2 with scale 0.1 at speed 30 stores a
        // velocity of 6.
        case PV_SPEED_X: PhysicsBody_SetLinearVelocity(r, n * scale * speed, vy); break;
        case PV_SPEED_Y: PhysicsBody_SetLinearVelocity(r, vx, n * scale * speed); break;
        case PV_ANGULAR_VELOCITY: PhysicsBody_SetAngularVelocity(r, n); break;
        case PV_ANGULAR_DAMPING: PhysicsBody_Set(r, PHY_ANGULAR_DAMPING, number); break;
        case PV_LINEAR_DAMPING: PhysicsBody_Set(r, PHY_LINEAR_DAMPING, number); break;
        case PV_ACTIVE: PhysicsBody_Set(r, PHY_ACTIVE, number); break;
        case PV_BULLET: PhysicsBody_Set(r, PHY_BULLET, number); break;
        case PV_FIXED_ROTATION: PhysicsBody_Set(r, PHY_FIXED_ROTATION, number); break;
        default: return false;
    }
    return true;
}

// The header only declares the templates, so each variable used elsewhere must be instantiated
// here or the link fails. A new variable needs its enum entry, its case and a line below; the
// setter list matches the cases in PhysicsVariable_Set.
#define QN_PHYSICS_GETTER(V) template bool PhysicsVariable_Get<V>(ZKObjectBase*, int32_t, RValue*);
#define QN_PHYSICS_SETTER(V) template bool PhysicsVariable_Set<V>(ZKObjectBase*, int32_t, RValue*);
QN_PHYSICS_GETTER(PV_ROTATION) QN_PHYSICS_GETTER(PV_POSITION_X) QN_PHYSICS_GETTER(PV_POSITION_Y)
QN_PHYSICS_GETTER(PV_ANGULAR_VELOCITY) QN_PHYSICS_GETTER(PV_LINEAR_VELOCITY_X) QN_PHYSICS_GETTER(PV_LINEAR_VELOCITY_Y)
QN_PHYSICS_GETTER(PV_SPEED_X) QN_PHYSICS_GETTER(PV_SPEED_Y) QN_PHYSICS_GETTER(PV_ANGULAR_DAMPING)
QN_PHYSICS_GETTER(PV_LINEAR_DAMPING) QN_PHYSICS_GETTER(PV_BULLET) QN_PHYSICS_GETTER(PV_FIXED_ROTATION)
QN_PHYSICS_GETTER(PV_ACTIVE) QN_PHYSICS_GETTER(PV_MASS) QN_PHYSICS_GETTER(PV_INERTIA) QN_PHYSICS_GETTER(PV_COM_X)
QN_PHYSICS_GETTER(PV_COM_Y) QN_PHYSICS_GETTER(PV_SPEED) QN_PHYSICS_GETTER(PV_DYNAMIC) QN_PHYSICS_GETTER(PV_KINEMATIC)
QN_PHYSICS_GETTER(PV_SLEEPING) QN_PHYSICS_GETTER(PV_POSITION_XPREVIOUS) QN_PHYSICS_GETTER(PV_POSITION_YPREVIOUS)
QN_PHYSICS_GETTER(PV_COLLISION_POINTS) QN_PHYSICS_GETTER(PV_COLLISION_X) QN_PHYSICS_GETTER(PV_COLLISION_Y)
QN_PHYSICS_GETTER(PV_COL_NORMAL_X) QN_PHYSICS_GETTER(PV_COL_NORMAL_Y)
QN_PHYSICS_SETTER(PV_ROTATION) QN_PHYSICS_SETTER(PV_POSITION_X) QN_PHYSICS_SETTER(PV_POSITION_Y)
QN_PHYSICS_SETTER(PV_ANGULAR_VELOCITY) QN_PHYSICS_SETTER(PV_LINEAR_VELOCITY_X) QN_PHYSICS_SETTER(PV_LINEAR_VELOCITY_Y)
QN_PHYSICS_SETTER(PV_SPEED_X) QN_PHYSICS_SETTER(PV_SPEED_Y) QN_PHYSICS_SETTER(PV_ANGULAR_DAMPING)
QN_PHYSICS_SETTER(PV_LINEAR_DAMPING) QN_PHYSICS_SETTER(PV_BULLET) QN_PHYSICS_SETTER(PV_FIXED_ROTATION)
QN_PHYSICS_SETTER(PV_ACTIVE)
#undef QN_PHYSICS_GETTER
#undef QN_PHYSICS_SETTER
