// objCarEnemyParent, objCarEnemyLight, objCarEnemyHeavy: the enemy cars on the car model. The
// parent adds hit points: a package that strikes the car hard enough (an impact above 5 pixels per
// step along the contact normal) costs one and gives 30 steps of grace; in the step after the last
// one went, the car explodes, plays its sound and leaves a wreck moving and spinning as it did.
// Fences and rocks raise a flag that the driver answers by backing up. The light and heavy kinds
// only set their constants; the scissors car (objCarEnemyScissors) has a file of its own.
#include "content/Game_Assets.h"
#include "runner/runtime/kit/Script_Kit.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace obj_car_enemy {

QN_BUILTIN(event_inherited);
QN_BUILTIN(instance_create_depth);
QN_BUILTIN(instance_destroy);
QN_BUILTIN(random_range);
QN_BUILTIN(point_direction);
QN_BUILTIN(dot_product);
QN_BUILTIN(lengthdir_x);
QN_BUILTIN(lengthdir_y);
QN_BUILTIN(abs);
QN_VARIABLE(hpMax);
QN_VARIABLE(hp);
QN_VARIABLE(hpPrevious);
QN_VARIABLE(invulnerable);
QN_VARIABLE(enginePitch);
QN_VARIABLE(engineGain);
QN_VARIABLE(iframeTimer);
QN_VARIABLE(obstacleCollisionNeedsToBeHandled);
QN_VARIABLE(maxForwardSpeed);
QN_VARIABLE(turnTorque);
QN_VARIABLE(forwardForce);
QN_VARIABLE(drawRotAccuracy);
QN_VARIABLE(corpseObject);
QN_VARIABLE(StartDamageTakenEffect);
QN_VARIABLE(phySpeedPrevX);
QN_VARIABLE(phySpeedPrevY);
QN_VARIABLE(x);
QN_VARIABLE(y);
QN_VARIABLE(depth);
QN_VARIABLE(phy_speed_x);
QN_VARIABLE(phy_speed_y);
QN_VARIABLE(phy_rotation);
QN_VARIABLE(phy_angular_velocity);
QN_BUILTIN_VARIABLE(phy_collision_points);
QN_BUILTIN_VARIABLE(phy_col_normal_x);
QN_BUILTIN_VARIABLE(phy_col_normal_y);
QN_GLOBAL(SoundPlay);

constexpr double HARD_IMPACT = 5;  // pixels per step; exactly 5 costs nothing
constexpr double GRACE_STEPS = 30;

void Inherited(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value ignored;
    qn::Call(builtin_event_inherited, self, other, ignored);
}

qn::Value RandomRange(ZKObjectBase* self, ZKObjectBase* other, double low, double high) {
    qn::Value r;
    qn::Call(builtin_random_range, self, other, r, low, high);
    return r;
}

void PlaySound(ZKObjectBase* self, ZKObjectBase* other, double sound, const qn::In& pitch, const qn::In& gain) {
    qn::Value ignored;
    qn::CallMethod(qn::Global(global_SoundPlay), self, other, ignored, sound, pitch, gain, qn::Undefined());
}

struct Constant {
    const qn::VariableLink& name;
    double value;
};

template <size_t N>
void SetConstants(ZKObjectBase* self, const Constant (&constants)[N]) {
    for (const Constant& c : constants) qn::SetMember(self, c.name, c.value);
}

QN_EVENT_FUNCTION(objCarEnemyParent_Create_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);  // hpMax = 1; hp = hpMax; hpPrevious = hp; invulnerable = false;
    qn::SetMember(self, var_hpMax, 1.0);
    qn::SetMember(self, var_hp, qn::Member(self, var_hpMax));
    qn::SetMember(self, var_hpPrevious, qn::Member(self, var_hp));
    qn::SetMember(self, var_invulnerable, qn::Value::Bool(false));
    frame.Line(6);  // enginePitch = 0.9; engineGain = 0.6; iframeTimer = 0; obstacleCollisionNeedsToBeHandled = false;
    qn::SetMember(self, var_enginePitch, 0.9);
    qn::SetMember(self, var_engineGain, 0.6);
    qn::SetMember(self, var_iframeTimer, 0.0);
    qn::SetMember(self, var_obstacleCollisionNeedsToBeHandled, qn::Value::Bool(false));
}

// The explosion at depth -y, the sound, the car gone and a wreck that carries its motion on.
void Explode(ZKObjectBase* self, ZKObjectBase* other) {
    const qn::Value x = qn::Member(self, var_x), y = qn::Member(self, var_y);
    qn::Value ignored;
    qn::Call(builtin_instance_create_depth, self, other, ignored, x, y, qn::Sub(0.0, y), asset::objExplosion);
    PlaySound(self, other, asset::sndEnemyDestroyed, RandomRange(self, other, 0.9, 1.15), qn::Undefined());
    qn::Call(builtin_instance_destroy, self, other, ignored);
    const qn::Value corpse = qn::Member(self, var_corpseObject);
    if (corpse.Kind() == VALUE_UNDEFINED) return;
    qn::Value wreck;
    qn::Call(builtin_instance_create_depth, self, other, wreck, x, y, qn::Member(self, var_depth), corpse);
    for (const qn::VariableLink* motion : {&var_phy_speed_x, &var_phy_speed_y, &var_phy_rotation, &var_phy_angular_velocity})
        qn::SetMember(wreck, *motion, qn::Member(self, *motion));
}

// After the car model has driven the car: the end once the last hit point went, then the grace.
QN_EVENT_FUNCTION(objCarEnemyParent_Step_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);  // if (hp < hpPrevious && hp <= 0) ...
    const qn::Value hp = qn::Member(self, var_hp);
    if (qn::Less(hp, qn::Member(self, var_hpPrevious)) && qn::LessEqual(hp, 0.0)) {
        frame.Line(3);
        Explode(self, other);
    }
    frame.Line(14);
    const qn::Value grace = qn::Member(self, var_iframeTimer);
    if (qn::Greater(grace, 0.0)) qn::SetMember(self, var_iframeTimer, qn::Sub(grace, 1.0));
    frame.Line(17);
    qn::SetMember(self, var_hpPrevious, hp);
}

// The velocity of the last step along the unit vector at dir, as dot_product gives it.
qn::Value Along(ZKObjectBase* self, ZKObjectBase* other, const RValue& vx, const RValue& vy, const qn::In& dir) {
    qn::Value ux, uy, d;
    qn::Call(builtin_lengthdir_x, self, other, ux, 1.0, dir);
    qn::Call(builtin_lengthdir_y, self, other, uy, 1.0, dir);
    qn::Call(builtin_dot_product, self, other, d, vx, vy, ux, uy);
    return d;
}

// The first contact point whose impact is above 5 costs a hit point; one a collision event at most.
// The impact is the difference of the car's speed along the normal and the package's along the
// reversed normal, both as they were before this step's physics update.
QN_EVENT_FUNCTION(objCarEnemyParent_Collision_objPackage) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);  // if (invulnerable || hp <= 0 || iframeTimer > 0) ...
    if (qn::Truth(qn::Member(self, var_invulnerable)) || !qn::Greater(qn::Member(self, var_hp), 0.0) ||
        !qn::LessEqual(qn::Member(self, var_iframeTimer), 0.0))
        return;
    const qn::Value points = qn::BuiltIn(self, bvar_phy_collision_points);
    for (int32_t i = 0; qn::Less(qn::Value(double(i)), points); ++i) {
        frame.Line(4);
        qn::Value normal;
        qn::Call(builtin_point_direction, self, other, normal, 0.0, 0.0, qn::BuiltIn(self, bvar_phy_col_normal_x, i),
                 qn::BuiltIn(self, bvar_phy_col_normal_y, i));
        frame.Line(5);
        const qn::Value mine =
            Along(self, other, qn::Member(self, var_phySpeedPrevX), qn::Member(self, var_phySpeedPrevY), normal);
        frame.Line(6);
        const qn::Value theirs = Along(self, other, qn::Member(other, var_phySpeedPrevX),
                                       qn::Member(other, var_phySpeedPrevY), qn::Add(normal, 180.0));
        frame.Line(7);
        qn::Value impact;
        qn::Call(builtin_abs, self, other, impact, qn::Sub(mine, theirs));
        if (!qn::Greater(impact, HARD_IMPACT)) continue;
        frame.Line(8);  // hp = hp - 1; iframeTimer = 30;
        qn::SetMember(self, var_hp, qn::Sub(qn::Member(self, var_hp), 1.0));
        qn::SetMember(self, var_iframeTimer, GRACE_STEPS);
        frame.Line(10);
        // The pitch's random number is drawn before the gain's.
        const qn::Value pitch = qn::Add(RandomRange(self, other, 0.8, 1), qn::Mul(impact, 0.05));
        PlaySound(self, other, asset::sndEnemyHit, pitch, RandomRange(self, other, 0.8, 1));
        frame.Line(11);
        qn::Value ignored;
        qn::CallMethod(qn::Member(self, var_StartDamageTakenEffect), self, other, ignored);
        return;
    }
}

// Fences, rocks and big rocks only raise the flag; the driver backs the car up in its next step.
void HitObstacle(ZKObjectBase* self, ZKObjectBase* other) {
    Inherited(self, other);
    qn::SetMember(self, var_obstacleCollisionNeedsToBeHandled, qn::Value::Bool(true));
}

QN_EVENT_FUNCTION(objCarEnemyParent_Collision_objFence) {
    qn::Frame frame(__func__, self);
    HitObstacle(self, other);
}
QN_EVENT_FUNCTION(objCarEnemyParent_Collision_objRock) {
    qn::Frame frame(__func__, self);
    HitObstacle(self, other);
}
QN_EVENT_FUNCTION(objCarEnemyParent_Collision_objBigRock) {
    qn::Frame frame(__func__, self);
    HitObstacle(self, other);
}

// ---- the light and the heavy car ----

QN_EVENT_FUNCTION(objCarEnemyLight_Create_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);
    SetConstants(self, {{var_maxForwardSpeed, 7}, {var_turnTorque, 200}, {var_forwardForce, 600},
                        {var_drawRotAccuracy, 5}, {var_hpMax, 3}});
    qn::SetMember(self, var_hp, qn::Member(self, var_hpMax));
    qn::SetMember(self, var_corpseObject, asset::objCarCorpseLight);
}

// The heavy car keeps the model's angle step and wreck.
QN_EVENT_FUNCTION(objCarEnemyHeavy_Create_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);
    SetConstants(self, {{var_maxForwardSpeed, 6}, {var_turnTorque, 300}, {var_forwardForce, 800}, {var_hpMax, 10}});
    qn::SetMember(self, var_hp, qn::Member(self, var_hpMax));
}

QN_EVENT_FUNCTION(objCarEnemyLight_Step_2) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
}

QN_EVENT_FUNCTION(objCarEnemyHeavy_Step_2) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
}

}  // namespace obj_car_enemy
