/*
 * Keeps one table of joints, keyed by the ids handed to scripts, and turns script values in pixels
 * and degrees into Box2D joints and back. Creation checks the arguments, scales them by the
 * world's scale, fills a Box2D definition and passes it to Enter, which makes the joint, numbers
 * it and sets its spring. Later calls find the entry by id and choose the Box2D subclass from the
 * stored kind, so kind and joint must agree. Removal goes through PhysicsJoint_Delete, which takes
 * dependent gears first and keeps the table in step with Box2D.
 */
#include <cmath>
#include <map>

#include "runner/physics/Physics_Internal.h"
#include "runner/physics/Physics_UpHooks.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Script_Kit_Constants.h"

namespace {

// The fields of physics_joint_get_value and physics_joint_set_value: the script constants, from the
// kit.
#define QN_JOINT_FIELD_(name, value) name = value,
enum JointField : int32_t { QN_KIT_PHYSICS_JOINT_FIELDS(QN_JOINT_FIELD_) };
#undef QN_JOINT_FIELD_

constexpr float kJointPi = 3.1415927f;

// A joint of the table. Box2D's distance joint also serves as the rope; kind keeps which one the
// game made. Frequency and damping ratio are kept as given and turned into Box2D's stiffness and
// damping whenever the bodies' masses are known.
struct CPhysicsJoint {
    // Removal goes through this world, so the entry has to be gone before the world is freed.
    CPhysicsWorld* world = nullptr;
    // Owned by the Box2D world, not by this entry. Once Box2D destroys the joint this pointer
    // dangles, which is why the table entry is erased together with it.
    b2Joint* joint = nullptr;
    // The same number as the table key and the Box2D joint's user data, so either side can find
    // the other.
    int32_t id = 0;
    PhysicsJointKind kind = JOINT_DISTANCE;
    float frequency = 0, dampingRatio = 0;
};

// One table for the joints of all worlds, so an id is enough to find a joint without naming its
// world. A std::map keeps an entry's address while others are added or erased, so a pointer from
// Find lasts until its own entry goes.
std::map<int32_t, CPhysicsJoint> g_joints;
// Counts up and is not wound back on deletion, so the id of a deleted joint does not come to name
// a newer one. Starting at 1 leaves 0 without an entry.
int32_t g_nextJointId = 1;

CPhysicsJoint* Find(int32_t id) {
    auto it = g_joints.find(id);
    return it != g_joints.end() ? &it->second : nullptr;
}
// Goes back from a Box2D joint to its entry through the id Enter stored as user data. A joint that
// was not entered carries Box2D's default of 0, which finds nothing and gives null.
CPhysicsJoint* OfLibraryJoint(const b2Joint* j) { return Find(int32_t(const_cast<b2Joint*>(j)->GetUserData().pointer)); }

// Frequency and damping ratio into Box2D's spring of the kind.
void ApplySpring(CPhysicsJoint& j) {
    // Box2D works out the spring from the two bodies' masses, or from their rotational inertias
    // for a weld. Stiffness grows with the square of the frequency and damping with frequency
    // times ratio, so a frequency of 0 gives 0 for both.
    float k = 0, d = 0;
    b2Body* a = j.joint->GetBodyA();
    b2Body* b = j.joint->GetBodyB();
    if (j.kind == JOINT_WELD)
        b2AngularStiffness(k, d, j.frequency, j.dampingRatio, a, b);
    else
        b2LinearStiffness(k, d, j.frequency, j.dampingRatio, a, b);
    // Zero stands in for a result that is not finite; for a distance joint that leads to the rigid
    // branch below instead of feeding a bad number to the solver.
    if (!std::isfinite(k) || !std::isfinite(d)) k = d = 0;  // two static bodies have no mass
    switch (j.kind) {
        case JOINT_DISTANCE: {
            auto* dj = static_cast<b2DistanceJoint*>(j.joint);
            dj->SetStiffness(k), dj->SetDamping(d);
            // A spring needs room to stretch; without one the joint holds its length rigidly.
            if (k > 0) {
                dj->SetMinLength(0), dj->SetMaxLength(b2_maxFloat);
            } else {
                dj->SetMinLength(dj->GetLength()), dj->SetMaxLength(dj->GetLength());
            }
            break;
        }
        case JOINT_WHEEL: static_cast<b2WheelJoint*>(j.joint)->SetStiffness(k), static_cast<b2WheelJoint*>(j.joint)->SetDamping(d); break;
        case JOINT_WELD: static_cast<b2WeldJoint*>(j.joint)->SetStiffness(k), static_cast<b2WeldJoint*>(j.joint)->SetDamping(d); break;
        // The remaining kinds have no spring, so the computed pair is dropped.
        default: break;
    }
}

// The last step shared by all kinds. The caller must already have checked that the world is not
// locked, because Box2D refuses to create a joint during a step and the result is used here
// without a test.
int32_t Enter(CPhysicsWorld* w, const b2JointDef& def, PhysicsJointKind kind, float frequency, float dampingRatio) {
    const int32_t id = g_nextJointId++;
    b2Joint* joint = w->world.CreateJoint(&def);
    // Written straight after creation, since OfLibraryJoint depends on it when joints are reached
    // from a body's joint list.
    joint->GetUserData().pointer = uintptr_t(id);
    CPhysicsJoint& j = g_joints[id];
    j = CPhysicsJoint{w, joint, id, kind, frequency, dampingRatio};
    // Runs after the entry is filled because ApplySpring reads kind, frequency and ratio from it.
    // A distance joint enters with 0 and 0, so it starts rigid until a script sets a frequency.
    if (kind == JOINT_DISTANCE || kind == JOINT_WHEEL || kind == JOINT_WELD) ApplySpring(j);
    return id;
}

// Its bool lets a caller write "return Refuse(...), -1": the comma operator reports first, drops
// the false and answers -1.
bool Refuse(const char* message) {
    Error_Report("%s", message);
    return false;
}

}  // namespace

// Validates from general to specific: both records need a body in this world, the bodies must
// differ, and the numbers must be finite. After that each kind reads its own layout of args.v. A
// refused argument is reported, while a locked world answers -1 silently.
int32_t PhysicsJoint_Create(CPhysicsWorld* w, PhysicsJointKind kind, CPhysicsObject* ra, CPhysicsObject* rb,
                            const PhysicsJointArgs& args) {
    if (ra == nullptr || rb == nullptr || ra->body == nullptr || rb->body == nullptr || ra->world != w ||
        rb->world != w) {
        Error_Report("The instance does not have an associated physics representation");
        return -1;
    }
    if (ra->body == rb->body) {
        Error_Report("A joint needs the bodies of two different instances");
        return -1;
    }
    // Checks the whole array, including places this kind does not use; those are zero by default
    // and pass.
    for (float v : args.v)
        if (!std::isfinite(v)) {
            Error_Report("A joint's values must be finite numbers");
            return -1;
        }
    // Box2D's world is locked while it steps and calls its listeners, and it can't take a new
    // joint then.
    if (w->world.IsLocked()) return -1;
    b2Body* a = ra->body;
    b2Body* b = rb->body;
    a->SetAwake(true);
    b->SetAwake(true);
    const float s = w->scale;
    const float* v = args.v;
    // Pixels to world units: with a scale of 0.1 the point (50, 20) becomes (5, 2). Lengths and
    // translations need the same factor; axes are directions and are passed unscaled.
    auto P = [s](float x, float y) { return b2Vec2(x * s, y * s); };
    switch (kind) {
        case JOINT_DISTANCE: {
            b2DistanceJointDef d;
            d.Initialize(a, b, P(v[0], v[1]), P(v[2], v[3]));
            d.collideConnected = args.collide;
            return Enter(w, d, kind, 0, 0);
        }
        // A distance joint with no stiffness and room between 0 and the maximum: the bodies move
        // freely until the rope is taut. A maximum of 0 is raised to b2_linearSlop, so the length
        // stays above zero.
        case JOINT_ROPE: {
            if (v[4] < 0) return Refuse("physics_joint_rope_create: the maximum length must be 0 or more"), -1;
            b2DistanceJointDef d;
            d.bodyA = a, d.bodyB = b;
            // This definition is filled by hand, so the world anchors must be turned into each
            // body's own coordinates here, which Initialize does for the other kinds.
            d.localAnchorA = a->GetLocalPoint(P(v[0], v[1]));
            d.localAnchorB = b->GetLocalPoint(P(v[2], v[3]));
            d.length = b2Max(v[4] * s, b2_linearSlop);
            d.minLength = 0;
            d.maxLength = d.length;
            d.stiffness = 0, d.damping = 0;
            d.collideConnected = args.collide;
            return Enter(w, d, kind, 0, 0);
        }
        case JOINT_REVOLUTE: {
            // Limits arrive in degrees and Box2D wants radians: 90 becomes about 1.571. Checking
            // the order here keeps a crossed pair away from Box2D, which requires lower <= upper.
            const float lower = v[2] * kJointPi / 180.0f, upper = v[3] * kJointPi / 180.0f;
            if (lower > upper) return Refuse("physics_joint_revolute_create: the lower angle limit is above the upper"), -1;
            b2RevoluteJointDef d;
            d.Initialize(a, b, P(v[0], v[1]));
            d.lowerAngle = lower, d.upperAngle = upper;
            d.enableLimit = v[4] != 0;
            d.maxMotorTorque = v[5];
            d.motorSpeed = v[6];
            d.enableMotor = v[7] != 0;
            d.collideConnected = args.collide;
            return Enter(w, d, kind, 0, 0);
        }
        case JOINT_PRISMATIC: {
            // A zero axis has no direction to slide along.
            if (v[2] == 0 && v[3] == 0) return Refuse("physics_joint_prismatic_create: the axis must not be (0, 0)"), -1;
            if (v[4] > v[5]) return Refuse("physics_joint_prismatic_create: the lower translation is above the upper"), -1;
            b2PrismaticJointDef d;
            d.Initialize(a, b, P(v[0], v[1]), b2Vec2(v[2], v[3]));
            // Translation limits are distances, so they are scaled: 100 pixels at a scale of 0.1
            // is a limit of 10 world units.
            d.lowerTranslation = v[4] * s, d.upperTranslation = v[5] * s;
            d.enableLimit = v[6] != 0;
            d.maxMotorForce = v[7];
            d.motorSpeed = v[8];
            d.enableMotor = v[9] != 0;
            d.collideConnected = args.collide;
            return Enter(w, d, kind, 0, 0);
        }
        case JOINT_PULLEY: {
            // Box2D divides by the ratio when it solves a pulley, so it must be above b2_epsilon
            // and not merely different from 0.
            if (!(v[8] > b2_epsilon)) return Refuse("physics_joint_pulley_create: the ratio must be above 0"), -1;
            const b2Vec2 ga = P(v[0], v[1]), gb = P(v[2], v[3]);
            // The body anchors come in as offsets in each body's own frame, whereas the ground
            // anchors above are room points. GetWorldPoint brings them to world space because
            // Initialize measures both rope lengths there.
            const b2Vec2 aa = a->GetWorldPoint(P(v[4], v[5])), ab = b->GetWorldPoint(P(v[6], v[7]));
            b2PulleyJointDef d;
            d.Initialize(a, b, ga, gb, aa, ab, v[8]);
            d.collideConnected = args.collide;
            return Enter(w, d, kind, 0, 0);
        }
        case JOINT_WHEEL: {
            if (v[2] == 0 && v[3] == 0) return Refuse("physics_joint_wheel_create: the axis must not be (0, 0)"), -1;
            b2WheelJointDef d;
            d.Initialize(a, b, P(v[0], v[1]), b2Vec2(v[2], v[3]));
            d.enableMotor = v[4] != 0;
            d.maxMotorTorque = v[5];
            d.motorSpeed = v[6];
            d.collideConnected = args.collide;
            // The spring is not put in the definition: Enter receives frequency (v[7]) and damping
            // ratio (v[8]) and ApplySpring converts them once the joint exists.
            return Enter(w, d, kind, v[7], v[8]);
        }
        case JOINT_WELD: {
            b2WeldJointDef d;
            d.Initialize(a, b, P(v[0], v[1]));
            // Replaces the angle Initialize took from the bodies' present rotation, so it has to
            // come after that call. The sign turns: 90 degrees in gives about -1.571 radians.
            d.referenceAngle = -v[2] * kJointPi / 180.0f;
            d.collideConnected = args.collide;
            return Enter(w, d, kind, v[3], v[4]);
        }
        case JOINT_FRICTION: {
            // Box2D asserts that both maxima are not negative.
            if (v[2] < 0 || v[3] < 0) return Refuse("physics_joint_friction_create: the maximum force and torque must be 0 or more"), -1;
            b2FrictionJointDef d;
            d.Initialize(a, b, P(v[0], v[1]));
            d.maxForce = v[2], d.maxTorque = v[3];
            d.collideConnected = args.collide;
            return Enter(w, d, kind, 0, 0);
        }
        // A gear needs two joints instead of two anchors, so it is made by PhysicsJoint_CreateGear
        // and answers -1 here.
        case JOINT_GEAR: break;
    }
    return -1;
}

// Couples two revolute or prismatic joints of the same world. The missing flag tells an unknown id
// apart from the other refusals, which also answer -1 and are not reported here.
int32_t PhysicsJoint_CreateGear(CPhysicsWorld* w, int32_t id1, int32_t id2, float ratio, bool* missing) {
    CPhysicsJoint* j1 = Find(id1);
    CPhysicsJoint* j2 = Find(id2);
    *missing = j1 == nullptr || j2 == nullptr;
    if (*missing) return -1;
    auto gearable = [](const CPhysicsJoint* j) { return j->kind == JOINT_REVOLUTE || j->kind == JOINT_PRISMATIC; };
    if (!gearable(j1) || !gearable(j2) || j1->world != w || j2->world != w || !std::isfinite(ratio)) return -1;
    if (j1 == j2 || w->world.IsLocked()) return -1;
    b2GearJointDef d;
    // Box2D's gear acts on the second body of each joint and treats the first as its base. If both
    // joints share that second body there is no pair to couple, since a joint needs two different
    // bodies.
    d.bodyA = j1->joint->GetBodyB();
    d.bodyB = j2->joint->GetBodyB();
    if (d.bodyA == d.bodyB) return -1;
    d.bodyA->SetAwake(true);
    d.bodyB->SetAwake(true);
    d.joint1 = j1->joint;
    d.joint2 = j2->joint;
    d.ratio = ratio;
    d.collideConnected = false;
    return Enter(w, d, JOINT_GEAR, 0, 0);
}

bool PhysicsJoint_Exists(int32_t id) { return Find(id) != nullptr; }
int32_t PhysicsJoint_Kind(int32_t id) {
    const CPhysicsJoint* j = Find(id);
    return j != nullptr ? j->kind : 0;
}

bool PhysicsJoint_Delete(int32_t id) {
    CPhysicsJoint* j = Find(id);
    if (j == nullptr) return false;
    // A gear keeps pointers to the joints it couples: it goes before them.
    if (j->kind == JOINT_REVOLUTE || j->kind == JOINT_PRISMATIC) {
        // The ids are gathered first because deleting inside the loop would erase entries from the
        // map being walked. The recursion stops at one level: a gear is neither revolute nor
        // prismatic.
        std::vector<int32_t> gears;
        for (auto& [gid, g] : g_joints)
            if (g.kind == JOINT_GEAR) {
                auto* gear = static_cast<b2GearJoint*>(g.joint);
                if (gear->GetJoint1() == j->joint || gear->GetJoint2() == j->joint) gears.push_back(gid);
            }
        for (int32_t gid : gears) PhysicsJoint_Delete(gid);
        j = Find(id);
    }
    j->world->world.DestroyJoint(j->joint);
    g_joints.erase(id);
    return true;
}

void PhysicsJoint_DeleteOfBody(b2Body* body) {
    // Takes the head of the list afresh on each pass, because one deletion can remove several
    // edges. With a hinge and a gear built on it, deleting the hinge removes both, and a saved
    // next pointer would be dead.
    while (b2JointEdge* e = body->GetJointList()) {
        const CPhysicsJoint* j = OfLibraryJoint(e->joint);
        // A joint without a table entry can't go through PhysicsJoint_Delete, so Box2D destroys it
        // directly; otherwise the loop would meet the same edge forever.
        if (j == nullptr || !PhysicsJoint_Delete(j->id)) {
            body->GetWorld()->DestroyJoint(e->joint);
        }
    }
}

void PhysicsJoint_DeleteOfWorld(CPhysicsWorld* w) {
    // Ids rather than pointers, since a deletion may take later entries with it. If gear 3 couples
    // joints 1 and 2, deleting 1 removes 3 as well, and the later call for 3 finds nothing and
    // returns false.
    std::vector<int32_t> ids;
    for (auto& [id, j] : g_joints)
        if (j.world == w) ids.push_back(id);
    for (int32_t id : ids) PhysicsJoint_Delete(id);
}

void PhysicsJoint_EnableMotor(int32_t id, bool enable) {
    CPhysicsJoint* j = Find(id);
    if (j == nullptr) return;
    b2Joint* lj = j->joint;
    switch (j->kind) {
        case JOINT_REVOLUTE: static_cast<b2RevoluteJoint*>(lj)->EnableMotor(enable); break;
        case JOINT_PRISMATIC: static_cast<b2PrismaticJoint*>(lj)->EnableMotor(enable); break;
        case JOINT_WHEEL: static_cast<b2WheelJoint*>(lj)->EnableMotor(enable); break;
        default: return;
    }
    // Sleeping bodies are left out of the solver, so a motor change would have no effect on them
    // until something else woke them.
    lj->GetBodyA()->SetAwake(true);
    lj->GetBodyB()->SetAwake(true);
}

// Reads a field by its script code. An unknown id, a null world or a field the kind does not have
// reads as 0.
float PhysicsJoint_GetValue(const CPhysicsWorld* w, int32_t id, int32_t code) {
    const CPhysicsJoint* j = Find(id);
    if (j == nullptr || w == nullptr) return 0;
    b2Joint* lj = j->joint;
    const float s = w->scale;
    const float inv = w->updateSpeed != 0 ? 1.0f / float(w->updateSpeed) : 0.0f;
    // At most one of these four is set, according to kind, so a non-null pointer doubles as the
    // kind test in the cases below. The rope shares the distance pointer, which is why the length
    // and maximum length cases check kind again.
    auto* rev = j->kind == JOINT_REVOLUTE ? static_cast<b2RevoluteJoint*>(lj) : nullptr;
    auto* pri = j->kind == JOINT_PRISMATIC ? static_cast<b2PrismaticJoint*>(lj) : nullptr;
    auto* whl = j->kind == JOINT_WHEEL ? static_cast<b2WheelJoint*>(lj) : nullptr;
    auto* dis = j->kind == JOINT_DISTANCE || j->kind == JOINT_ROPE ? static_cast<b2DistanceJoint*>(lj) : nullptr;
    switch (code) {
        case phy_joint_anchor_1_x: return lj->GetAnchorA().x / s;
        case phy_joint_anchor_1_y: return lj->GetAnchorA().y / s;
        case phy_joint_anchor_2_x: return lj->GetAnchorB().x / s;
        case phy_joint_anchor_2_y: return lj->GetAnchorB().y / s;
        case phy_joint_reaction_force_x: return lj->GetReactionForce(inv).x;
        case phy_joint_reaction_force_y: return lj->GetReactionForce(inv).y;
        case phy_joint_reaction_torque: return lj->GetReactionTorque(inv);
        case phy_joint_motor_speed: return rev ? rev->GetMotorSpeed() : pri ? pri->GetMotorSpeed() : whl ? whl->GetMotorSpeed() : 0;
        case phy_joint_angle:
            if (rev) return rev->GetJointAngle();
            return j->kind == JOINT_WELD ? static_cast<b2WeldJoint*>(lj)->GetReferenceAngle() : 0;
        case phy_joint_motor_torque: return rev ? rev->GetMotorTorque(inv) : whl ? whl->GetMotorTorque(inv) : 0;
        case phy_joint_max_motor_torque: return rev ? rev->GetMaxMotorTorque() : whl ? whl->GetMaxMotorTorque() : 0;
        case phy_joint_translation: return pri ? pri->GetJointTranslation() / s : whl ? whl->GetJointTranslation() / s : 0;
        case phy_joint_speed: return pri ? pri->GetJointSpeed() : whl ? whl->GetJointLinearSpeed() : 0;
        case phy_joint_motor_force: return pri ? pri->GetMotorForce(inv) : 0;
        case phy_joint_max_motor_force: return pri ? pri->GetMaxMotorForce() : 0;
        case phy_joint_length_1:
            if (j->kind == JOINT_DISTANCE) return dis->GetLength() / s;
            return j->kind == JOINT_PULLEY ? static_cast<b2PulleyJoint*>(lj)->GetLengthA() / s : 0;
        case phy_joint_length_2: return j->kind == JOINT_PULLEY ? static_cast<b2PulleyJoint*>(lj)->GetLengthB() / s : 0;
        case phy_joint_damping_ratio:
            // Answered from the table entry, because Box2D holds the converted stiffness and
            // damping and not the values the script gave.
            return j->kind == JOINT_DISTANCE || j->kind == JOINT_WHEEL || j->kind == JOINT_WELD ? j->dampingRatio : 0;
        case phy_joint_frequency: return j->kind == JOINT_DISTANCE || j->kind == JOINT_WHEEL || j->kind == JOINT_WELD ? j->frequency : 0;
        case phy_joint_lower_angle_limit: return rev ? rev->GetLowerLimit() * 180.0f / kJointPi : 0;
        case phy_joint_upper_angle_limit: return rev ? rev->GetUpperLimit() * 180.0f / kJointPi : 0;
        case phy_joint_angle_limits: return rev ? (rev->IsLimitEnabled() ? 1 : 0) : 0;
        case phy_joint_max_length: return j->kind == JOINT_ROPE ? dis->GetMaxLength() / s : 0;
        case phy_joint_max_torque: return j->kind == JOINT_FRICTION ? static_cast<b2FrictionJoint*>(lj)->GetMaxTorque() : 0;
        case phy_joint_max_force: return j->kind == JOINT_FRICTION ? static_cast<b2FrictionJoint*>(lj)->GetMaxForce() : 0;
        default: return 0;
    }
}

// Writes a field by its script code. Fields the kind does not have are ignored, and numbers that
// are not finite are reported before they can reach Box2D.
void PhysicsJoint_SetValue(const CPhysicsWorld* w, int32_t id, int32_t code, float value) {
    CPhysicsJoint* j = Find(id);
    if (j == nullptr || w == nullptr) return;
    if (!std::isfinite(value)) {
        Error_Report("physics_joint_set_value: the value must be a finite number");
        return;
    }
    b2Joint* lj = j->joint;
    const float s = w->scale;
    auto* rev = j->kind == JOINT_REVOLUTE ? static_cast<b2RevoluteJoint*>(lj) : nullptr;
    auto* pri = j->kind == JOINT_PRISMATIC ? static_cast<b2PrismaticJoint*>(lj) : nullptr;
    auto* whl = j->kind == JOINT_WHEEL ? static_cast<b2WheelJoint*>(lj) : nullptr;
    switch (code) {
        case phy_joint_motor_speed:
            if (!rev && !pri && !whl) return;
            lj->GetBodyA()->SetAwake(true), lj->GetBodyB()->SetAwake(true);
            if (rev) rev->SetMotorSpeed(value);
            if (pri) pri->SetMotorSpeed(value);
            if (whl) whl->SetMotorSpeed(value);
            return;
        case phy_joint_max_motor_torque:
            if (rev) rev->SetMaxMotorTorque(value);
            if (whl) whl->SetMaxMotorTorque(value);
            return;
        case phy_joint_max_motor_force:
            if (pri) pri->SetMaxMotorForce(value);
            return;
        case phy_joint_length_1:
            if (j->kind == JOINT_DISTANCE) {
                auto* d = static_cast<b2DistanceJoint*>(lj);
                d->SetLength(value * s);
                ApplySpring(*j);
            }
            return;
        case phy_joint_damping_ratio:
        case phy_joint_frequency:
            if (j->kind != JOINT_DISTANCE && j->kind != JOINT_WHEEL && j->kind != JOINT_WELD) return;
            (code == phy_joint_damping_ratio ? j->dampingRatio : j->frequency) = value;
            // Damping depends on both values, so a change to either one converts the pair again.
            ApplySpring(*j);
            return;
        case phy_joint_lower_angle_limit:
        case phy_joint_upper_angle_limit:
            if (!rev) return;
            {
                // With limits of -30 and 30 degrees, setting the lower one to 45 would cross them;
                // the upper is then raised to 45 too and the hinge is held at that angle.
                float lower = rev->GetLowerLimit(), upper = rev->GetUpperLimit();
                const bool setsLower = code == phy_joint_lower_angle_limit;
                (setsLower ? lower : upper) = value * kJointPi / 180.0f;
                // Box2D requires lower <= upper; a crossing pair is met at the new value.
                if (lower > upper) (setsLower ? upper : lower) = (setsLower ? lower : upper);
                rev->SetLimits(lower, upper);
            }
            return;
        case phy_joint_angle_limits:
            if (rev) rev->EnableLimit(value > 0.5f);
            return;
        case phy_joint_max_length:
            if (j->kind == JOINT_ROPE) {
                auto* d = static_cast<b2DistanceJoint*>(lj);
                // A value of 0 or below becomes b2_linearSlop, the same smallest length that
                // creation uses.
                const float len = b2Max(value * s, b2_linearSlop);
                d->SetLength(len);
                d->SetMaxLength(len);
            }
            return;
        case phy_joint_max_torque:
            // A negative maximum is dropped silently here, where creation reports it.
            if (j->kind == JOINT_FRICTION && value >= 0) static_cast<b2FrictionJoint*>(lj)->SetMaxTorque(value);
            return;
        case phy_joint_max_force:
            if (j->kind == JOINT_FRICTION && value >= 0) static_cast<b2FrictionJoint*>(lj)->SetMaxForce(value);
            return;
        default: return;
    }
}

// Joint outlines for one body (physics_draw_debug).
void PhysicsJoint_DrawOfBody(const b2Body* body, float factor, void (*line)(float, float, float, float)) {
    // Walks the joints attached to this body. A joint hangs in the lists of both its bodies, so
    // drawing both bodies visits it twice.
    for (const b2JointEdge* e = body->GetJointList(); e != nullptr; e = e->next) {
        const CPhysicsJoint* j = OfLibraryJoint(e->joint);
        if (j == nullptr) continue;
        b2Joint* lj = e->joint;
        const b2Vec2 a = lj->GetAnchorA(), b = lj->GetAnchorB();
        switch (j->kind) {
            case JOINT_REVOLUTE: {
                // The factor turns world units into drawing units before the arms are added, so
                // the cross keeps its size at any scale: anchor (5, 3) with factor 10 runs from
                // (48, 28) to (52, 32).
                const float x = a.x * factor, y = a.y * factor;
                line(x - 2, y - 2, x + 2, y + 2);
                line(x - 2, y + 2, x + 2, y - 2);
                break;
            }
            case JOINT_PRISMATIC:
                line(a.x * factor, a.y * factor, body->GetPosition().x * factor, body->GetPosition().y * factor);
                break;
            case JOINT_DISTANCE: line(a.x * factor, a.y * factor, b.x * factor, b.y * factor); break;
            case JOINT_PULLEY: {
                auto* p = static_cast<b2PulleyJoint*>(lj);
                const b2Vec2 ga = p->GetGroundAnchorA(), gb = p->GetGroundAnchorB();
                // Draws the rope on this body's side and the bar between the ground anchors; the
                // other side appears when the other body is drawn.
                if (lj->GetBodyA() == body)
                    line(a.x * factor, a.y * factor, ga.x * factor, ga.y * factor);
                else
                    line(b.x * factor, b.y * factor, gb.x * factor, gb.y * factor);
                line(ga.x * factor, ga.y * factor, gb.x * factor, gb.y * factor);
                break;
            }
            default: break;
        }
    }
}
