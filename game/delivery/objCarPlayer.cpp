// objCarPlayer: the car the player drives, on the car model. It adds stronger driving constants, a
// boost (charges that refill slowly; a request spends one and pushes the car for 20 steps with a
// fading force, puffing exhaust), four tyre trails, the chain centre the scissors driver steers at,
// and the pick-up of packages near the car onto the end of its rope chain.
#include "content/Game_Assets.h"
#include "runner/runtime/kit/Script_Kit.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace obj_car_player {

QN_BUILTIN(event_inherited);
QN_BUILTIN(lengthdir_x);
QN_BUILTIN(lengthdir_y);
QN_BUILTIN(physics_apply_local_force);
QN_BUILTIN(floor);
QN_BUILTIN(random);
QN_BUILTIN(random_range);
QN_BUILTIN(irandom_range);
QN_BUILTIN(instance_create_depth);
QN_BUILTIN(ds_list_create);
QN_BUILTIN(ds_list_destroy);
QN_BUILTIN(ds_list_find_value);
QN_BUILTIN(collision_circle_list);
QN_BUILTIN(collision_line);
QN_BUILTIN(instance_exists);
QN_VARIABLE(maxForwardSpeed);
QN_VARIABLE(turnTorque);
QN_VARIABLE(forwardForce);
QN_VARIABLE(maxTurnSpeedLimit);
QN_VARIABLE(boostForce);
QN_VARIABLE(boostNumber);
QN_VARIABLE(boostMax);
QN_VARIABLE(boostRechargeRate);
QN_VARIABLE(boostingDuration);
QN_VARIABLE(boosting);
QN_VARIABLE(chainCenterX);
QN_VARIABLE(chainCenterY);
QN_VARIABLE(wheelTrails);
QN_VARIABLE(GetInConnectionPos);
QN_VARIABLE(GetOutConnectionPos);
QN_VARIABLE(AddEntityToChain);
QN_VARIABLE(GetLastEntityInChain);
QN_VARIABLE(xx);
QN_VARIABLE(yy);
QN_VARIABLE(perpendicularPosRandomRange);
QN_VARIABLE(minimumPointDistance);
QN_VARIABLE(attachedInstanceOffsetX);
QN_VARIABLE(attachedInstanceOffsetY);
QN_VARIABLE(ctrl);
QN_VARIABLE(boost);
QN_VARIABLE(joint);
QN_VARIABLE(canBeRetrieved);
QN_VARIABLE(colorStart);
QN_VARIABLE(colorEnd);
QN_VARIABLE(animationCurve);
QN_VARIABLE(lifetime);
QN_VARIABLE(xSpeed);
QN_VARIABLE(ySpeed);
QN_VARIABLE(frict);
QN_VARIABLE(floatSpeed);
QN_VARIABLE(scaleMultiplier);
QN_VARIABLE(x);
QN_VARIABLE(y);
QN_VARIABLE(id);
QN_VARIABLE(image_angle);
QN_VARIABLE(sprite_width);
QN_VARIABLE(phy_rotation);
QN_GLOBAL(Vec);
QN_GLOBAL(SoundPlay);
QN_GLOBAL(TrailCreate);

constexpr double TRAIL_COLOUR = 7375000, PUFF_COLOUR_START = 15268088, PUFF_COLOUR_END = 14741632;
constexpr double REFILL_STEPS = 60;  // a fixed divisor, not the room speed
constexpr double PICKUP_RADIUS = 20;
constexpr double EXHAUST_BEHIND = -9;
constexpr double WHEEL_DISTANCE = 15;
constexpr double WHEEL_ANGLES[4] = {-30, 30, -210, 210};

void Inherited(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value ignored;
    qn::Call(builtin_event_inherited, self, other, ignored);
}

qn::Value LengthDir(ZKObjectBase* self, ZKObjectBase* other, const qn::BuiltinLink& axis, const qn::In& length,
                    const qn::In& dir) {
    qn::Value v;
    qn::Call(axis, self, other, v, length, dir);
    return v;
}

qn::Value Floor(ZKObjectBase* self, ZKObjectBase* other, const qn::In& v) {
    qn::Value f;
    qn::Call(builtin_floor, self, other, f, v);
    return f;
}

qn::Value RandomRange(ZKObjectBase* self, ZKObjectBase* other, double low, double high) {
    qn::Value r;
    qn::Call(builtin_random_range, self, other, r, low, high);
    return r;
}

void PlaySound(ZKObjectBase* self, ZKObjectBase* other, double sound, const qn::In& pitch) {
    qn::Value ignored;
    qn::CallMethod(qn::Global(global_SoundPlay), self, other, ignored, sound, pitch, qn::Undefined(), qn::Undefined());
}

// A point d = sprite_width / 2 - 3 pixels from the origin along the angle.
qn::Value ConnectionPoint(ZKObjectBase* self, ZKObjectBase* other, const qn::In& angle) {
    const qn::Value d = qn::Sub(qn::Divide(qn::Member(self, var_sprite_width), 2.0), 3.0);
    qn::Value point;
    qn::New(qn::Global(global_Vec), self, other, point,
            qn::Add(qn::Member(self, var_x), LengthDir(self, other, builtin_lengthdir_x, d, angle)),
            qn::Add(qn::Member(self, var_y), LengthDir(self, other, builtin_lengthdir_y, d, angle)));
    return point;
}

// GetInConnectionPos(): the rear, where the rope to the first package is anchored.
QN_NAMED_VALUE_SCRIPT_FUNCTION(GetInConnectionPos, anon_qnl_Object_objCarPlayer_Create_0_1049177_qnl_Object_objCarPlayer_Create_0) {
    qn::Frame frame(__func__, self);
    frame.Line(2);
    return ConnectionPoint(self, other, qn::Add(qn::Member(self, var_image_angle), 180.0));
}

// GetOutConnectionPos(): the front.
QN_NAMED_VALUE_SCRIPT_FUNCTION(GetOutConnectionPos, anon_qnl_Object_objCarPlayer_Create_0_1288178_qnl_Object_objCarPlayer_Create_0) {
    qn::Frame frame(__func__, self);
    frame.Line(2);
    return ConnectionPoint(self, other, qn::Member(self, var_image_angle));
}

QN_EVENT_FUNCTION(objCarPlayer_Create_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);
    const struct {
        const qn::VariableLink& name;
        double value;
    } constants[] = {
        {var_maxForwardSpeed, 6},  {var_turnTorque, 1200},     {var_forwardForce, 4000},
        {var_maxTurnSpeedLimit, 1}, {var_boostForce, 30000},   {var_boostNumber, 3},
        {var_boostMax, 3},          {var_boostRechargeRate, 0.25}, {var_boostingDuration, 20},
        {var_boosting, 0},          {var_chainCenterX, 0},     {var_chainCenterY, 0},
    };
    for (const auto& c : constants) qn::SetMember(self, c.name, c.value);
    frame.Line(14);
    qn::Value trails = qn::NewArray(self, other);
    const qn::Value trailCreate = qn::Global(global_TrailCreate);
    const qn::Value ground = qn::Value::String("Ground");
    for (int32_t i = 0; i < 4; ++i) {
        qn::Value trail;
        qn::CallMethod(trailCreate, self, other, trail, asset::sprTrail, qn::Member(self, var_id), ground, 120.0, 4.0,
                       4.0, TRAIL_COLOUR, TRAIL_COLOUR, 1.0, 0.0);
        qn::SetElement(trails, i, trail, self);
    }
    qn::SetMember(self, var_wheelTrails, trails);
    frame.Line(20);
    const qn::Value stored = qn::Member(self, var_wheelTrails);
    for (int32_t i = 0; i < qn::ArrayLength(stored); ++i) {
        const qn::Value trail = qn::Element(stored, i);
        qn::SetMember(trail, var_perpendicularPosRandomRange, 1.0);
        qn::SetMember(trail, var_minimumPointDistance, 20.0);
    }
    frame.Line(25);
    qn::SetMember(
        self, var_GetInConnectionPos,
        qn::MethodValue(GetInConnectionPos,
                        self));
    qn::SetMember(
        self, var_GetOutConnectionPos,
        qn::MethodValue(GetOutConnectionPos,
                        self));
}

// The boost, after the car model's forces of this step.
QN_EVENT_FUNCTION(objCarPlayer_Step_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    qn::Value ignored;
    frame.Line(2);  // if (boosting) ...
    if (qn::Truth(qn::Member(self, var_boosting))) {
        frame.Line(3);
        const qn::Value boosting = qn::Sub(qn::Member(self, var_boosting), 1.0);
        qn::SetMember(self, var_boosting, boosting);
        frame.Line(4);
        // The count is lowered first: a boost's last step pushes with nothing.
        qn::Call(builtin_physics_apply_local_force, self, other, ignored, 0.0, 0.0,
                 qn::Mul(qn::Member(self, var_boostForce), qn::Divide(boosting, qn::Member(self, var_boostingDuration))),
                 0.0);
    } else if (qn::Less(qn::Member(self, var_boostNumber), qn::Member(self, var_boostMax))) {
        frame.Line(6);
        const qn::Value before = Floor(self, other, qn::Member(self, var_boostNumber));
        const qn::Value after = qn::Add(qn::Member(self, var_boostNumber),
                                        qn::Divide(qn::Member(self, var_boostRechargeRate), REFILL_STEPS));
        qn::SetMember(self, var_boostNumber, after);
        frame.Line(8);
        // Not clamped: the step that completes the last charge leaves it a little above the most.
        if (qn::Greater(Floor(self, other, after), before))
            PlaySound(self, other, asset::sndBoostReady, qn::Add(0.75, qn::Mul(after, 0.25)));
    }
    frame.Line(11);  // if (boosting <= 0 && ctrl.boost && boostNumber >= 1) ...
    if (qn::LessEqual(qn::Member(self, var_boosting), 0.0) &&
        qn::Truth(qn::Member(qn::Member(self, var_ctrl), var_boost)) &&
        qn::GreaterEqual(qn::Member(self, var_boostNumber), 1.0)) {
        frame.Line(12);
        const qn::Value left = qn::Sub(qn::Member(self, var_boostNumber), 1.0);
        qn::SetMember(self, var_boostNumber, left);
        qn::SetMember(self, var_boosting, qn::Member(self, var_boostingDuration));
        frame.Line(14);
        PlaySound(self, other, asset::sndBoost,
                  qn::Add(0.75, qn::Mul(qn::Mul(left, 0.25), RandomRange(self, other, 0.9, 1.1))));
    }
    frame.Line(16);
    const qn::Value boosting = qn::Member(self, var_boosting);
    qn::Value roll;
    if (!qn::Greater(boosting, 0.0) ||
        !qn::Less(qn::Call(builtin_random, self, other, roll, 1.0),
                  qn::Divide(boosting, qn::Member(self, var_boostingDuration))))
        return;
    frame.Line(17);
    // A puff 9 pixels behind the body's origin, blown straight backwards.
    const qn::Value facing = qn::Sub(0.0, qn::Member(self, var_phy_rotation));
    const qn::Value px = qn::Add(qn::Member(self, var_x), LengthDir(self, other, builtin_lengthdir_x, EXHAUST_BEHIND, facing));
    const qn::Value py = qn::Add(qn::Member(self, var_y), LengthDir(self, other, builtin_lengthdir_y, EXHAUST_BEHIND, facing));
    frame.Line(19);
    qn::Value puff, life;
    qn::Call(builtin_instance_create_depth, self, other, puff, px, py, qn::Sub(0.0, qn::Member(self, var_y)),
             asset::objDustCloud);
    frame.Line(20);
    qn::SetMember(puff, var_colorStart, PUFF_COLOUR_START);
    qn::SetMember(puff, var_colorEnd, PUFF_COLOUR_END);
    qn::SetMember(puff, var_animationCurve, asset::curExhaust);
    qn::Call(builtin_irandom_range, self, other, life, 15.0, 45.0);
    qn::SetMember(puff, var_lifetime, life);
    frame.Line(24);
    const qn::Value dir = qn::Sub(180.0, qn::Member(self, var_phy_rotation));
    const qn::Value s = RandomRange(self, other, 9, 12);
    qn::SetMember(puff, var_xSpeed, LengthDir(self, other, builtin_lengthdir_x, s, dir));
    qn::SetMember(puff, var_ySpeed, LengthDir(self, other, builtin_lengthdir_y, s, dir));
    frame.Line(27);
    qn::SetMember(puff, var_frict, 0.95);
    qn::SetMember(puff, var_floatSpeed, RandomRange(self, other, 0.2, 0.7));
    qn::SetMember(puff, var_scaleMultiplier, RandomRange(self, other, 1, 1.5));
}

// Whether the rope that would hang the package at the chain's end crosses a scissors hitbox now,
// tested as the entity's end step tests a rope (the same anchors, the same line). Such a package is
// left where it lies: its rope would be cut in the next end step and the package, free again and
// still within reach, taken again after it, a pick-up and a cut every frame for as long as the
// scissors car sits at the chain's end.
bool RopeWouldBeCut(ZKObjectBase* self, ZKObjectBase* other, const RValue& package) {
    qn::Value last, from, to, hitbox, exists;
    qn::CallMethod(qn::Member(self, var_GetLastEntityInChain), self, other, last);
    if (!qn::Truth(qn::Call(builtin_instance_exists, self, other, exists, last))) return false;
    qn::CallMethod(qn::Member(last, var_GetInConnectionPos), self, other, from);
    qn::CallMethod(qn::Member(package, var_GetOutConnectionPos), self, other, to);
    qn::Call(builtin_collision_line, self, other, hitbox, qn::Member(from, var_xx), qn::Member(from, var_yy),
             qn::Member(to, var_xx), qn::Member(to, var_yy), asset::objScissorHitbox, qn::Value::Bool(true),
             qn::Value::Bool(true));
    return qn::Truth(qn::Call(builtin_instance_exists, self, other, exists, hitbox));
}

// Trails follow the wheels; the chain centre; packages within reach join the chain's end.
QN_EVENT_FUNCTION(objCarPlayer_Step_2) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);
    const qn::Value trails = qn::Member(self, var_wheelTrails);
    const qn::Value angle = qn::Member(self, var_image_angle);
    for (int32_t i = 0; i < 4; ++i) {
        const qn::Value trail = qn::Element(trails, i);
        const qn::Value at = qn::Add(angle, WHEEL_ANGLES[i]);
        qn::SetMember(trail, var_attachedInstanceOffsetX, LengthDir(self, other, builtin_lengthdir_x, WHEEL_DISTANCE, at));
        qn::SetMember(trail, var_attachedInstanceOffsetY, LengthDir(self, other, builtin_lengthdir_y, WHEEL_DISTANCE, at));
    }
    frame.Line(10);
    // Every package of the room that pulls another one counts, whichever chain it hangs in.
    qn::Value cx = qn::Member(self, var_x), cy = qn::Member(self, var_y);
    double n = 1;
    {
        ZKObjectBase *package = self, *caller = other;
        const qn::Value packages(asset::objPackage);
        for (qn::With with(package, caller, packages); with.Next();) {
            if (RValue_Kind(&qn::Member(package, var_joint).Get()) == VALUE_UNDEFINED) continue;
            cx = qn::Add(cx, qn::Member(package, var_x));
            cy = qn::Add(cy, qn::Member(package, var_y));
            n += 1;
        }
    }
    qn::SetMember(self, var_chainCenterX, qn::Divide(cx, n));
    qn::SetMember(self, var_chainCenterY, qn::Divide(cy, n));
    frame.Line(20);
    qn::Value list, count, ignored;
    qn::Call(builtin_ds_list_create, self, other, list);
    frame.Line(21);
    qn::Call(builtin_collision_circle_list, self, other, count, qn::Member(self, var_x), qn::Member(self, var_y),
             PICKUP_RADIUS, asset::objPackage, qn::Value::Bool(true), qn::Value::Bool(true), list,
             qn::Value::Bool(false));
    const qn::Value add = qn::Member(self, var_AddEntityToChain);
    for (int64_t i = 0; qn::Less(qn::Value(double(i)), count); ++i) {
        frame.Line(23);
        qn::Value package;
        qn::Call(builtin_ds_list_find_value, self, other, package, list, double(i));
        if (!qn::Truth(qn::Member(package, var_canBeRetrieved)) || RopeWouldBeCut(self, other, package)) continue;
        frame.Line(24);
        PlaySound(self, other, asset::sndPackage, 1.0);
        qn::CallMethod(add, self, other, ignored, package);
    }
    frame.Line(27);
    qn::Call(builtin_ds_list_destroy, self, other, ignored, list);
}

}  // namespace obj_car_player
