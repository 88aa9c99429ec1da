// objCarEnemyScissors: the enemy car that cuts the package chain's ropes. It cannot be damaged,
// carries an invisible hitbox (objScissorHitbox) 35 pixels ahead of itself, which every entity's
// end step tests its rope against (objEntity), and snips now and then as a taunt: each snip shows
// the first snip pose for 6 steps, the second for 6, then the rest pose. Whenever the car lies
// outside the view or within 50 pixels of its edge, an arrow 50 pixels inside the edge points at it.
#include "content/Game_Assets.h"
#include "runner/runtime/kit/Script_Kit.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace obj_car_enemy_scissors {

QN_BUILTIN(event_inherited);
QN_BUILTIN(instance_create_depth);
QN_BUILTIN(irandom_range);
QN_BUILTIN(lengthdir_x);
QN_BUILTIN(lengthdir_y);
QN_BUILTIN(camera_get_view_x);
QN_BUILTIN(camera_get_view_y);
QN_BUILTIN(camera_get_view_width);
QN_BUILTIN(camera_get_view_height);
QN_BUILTIN(sprite_get_number);
QN_BUILTIN(point_direction);
QN_BUILTIN(draw_sprite_ext);
QN_VARIABLE(maxForwardSpeed);
QN_VARIABLE(drawRotAccuracy);
QN_VARIABLE(turnTorque);
QN_VARIABLE(forwardForce);
QN_VARIABLE(invulnerable);
QN_VARIABLE(scissorHitbox);
QN_VARIABLE(snipAnimationTimer);
QN_VARIABLE(snipTauntTimer);
QN_VARIABLE(StartSnipAnimation);
QN_VARIABLE(IsDoingSnipAnimation);
QN_VARIABLE(car);
QN_VARIABLE(xx);
QN_VARIABLE(yy);
QN_VARIABLE(x);
QN_VARIABLE(y);
QN_VARIABLE(id);
QN_VARIABLE(depth);
QN_VARIABLE(sprite_index);
QN_VARIABLE(phy_rotation);
QN_BUILTIN_VARIABLE(view_camera);
QN_BUILTIN_VARIABLE(current_time);
QN_GLOBAL(Vec);
QN_GLOBAL(LineRectangleIntersection);
QN_GLOBAL(destroy_instance);

constexpr double POSE_STEPS = 5;        // the timer counts down from 5: each pose shows for 6 steps
constexpr double HITBOX_AHEAD = 35;     // pixels along the car's facing
constexpr double ARROW_MARGIN = 10, ARROW_BOX = 80;  // the inner rectangle: 50 pixels inside the view
constexpr double ARROW_FRAME_MS = 200;  // real time, not steps

void Inherited(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value ignored;
    qn::Call(builtin_event_inherited, self, other, ignored);
}

bool IsSnipPose(const RValue& sprite) {
    return qn::Equal(sprite, asset::sprScissorsSnip1) || qn::Equal(sprite, asset::sprScissorsSnip2);
}

// StartSnipAnimation(): from the first pose, also in the middle of a snip.
QN_NAMED_SCRIPT_FUNCTION(StartSnipAnimation, anon_qnl_Object_objCarEnemyScissors_Create_0_1117200_qnl_Object_objCarEnemyScissors_Create_0) {
    qn::Frame frame(__func__, self);
    frame.Line(2);  // sprite_index = sprScissorsSnip1; snipAnimationTimer = 5;
    qn::SetMember(self, var_sprite_index, asset::sprScissorsSnip1);
    qn::SetMember(self, var_snipAnimationTimer, POSE_STEPS);
    return result;
}

// IsDoingSnipAnimation(): true in either snip pose.
QN_NAMED_VALUE_SCRIPT_FUNCTION(IsDoingSnipAnimation, anon_qnl_Object_objCarEnemyScissors_Create_0_1255201_qnl_Object_objCarEnemyScissors_Create_0) {
    qn::Frame frame(__func__, self);
    frame.Line(2);
    return qn::Value::Bool(IsSnipPose(qn::Member(self, var_sprite_index)));
}

QN_EVENT_FUNCTION(objCarEnemyScissors_Create_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);  // maxForwardSpeed = 5; drawRotAccuracy = 3; turnTorque = 1500; forwardForce = 2200;
    qn::SetMember(self, var_maxForwardSpeed, 5.0);
    qn::SetMember(self, var_drawRotAccuracy, 3.0);
    qn::SetMember(self, var_turnTorque, 1500.0);
    qn::SetMember(self, var_forwardForce, 2200.0);
    frame.Line(6);  // invulnerable = true;
    // hpMax and hp stay at 1, which no package can take.
    qn::SetMember(self, var_invulnerable, qn::Value::Bool(true));
    frame.Line(8);
    qn::Value hitbox;
    qn::Call(builtin_instance_create_depth, self, other, hitbox, qn::Member(self, var_x), qn::Member(self, var_y),
             qn::Member(self, var_depth), asset::objScissorHitbox);
    qn::SetMember(self, var_scissorHitbox, hitbox);
    qn::SetMember(hitbox, var_car, qn::Member(self, var_id));
    frame.Line(11);  // snipAnimationTimer = 0; snipTauntTimer = 0;
    qn::SetMember(self, var_snipAnimationTimer, 0.0);
    qn::SetMember(self, var_snipTauntTimer, 0.0);
    frame.Line(13);
    qn::SetMember(
        self, var_StartSnipAnimation,
        qn::MethodValue(
            StartSnipAnimation,
            self));
    qn::SetMember(
        self, var_IsDoingSnipAnimation,
        qn::MethodValue(
            IsDoingSnipAnimation,
            self));
}

// The snip's poses, then the taunt: a snip every 61 to 121 steps unless one is running.
QN_EVENT_FUNCTION(objCarEnemyScissors_Step_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);
    const qn::Value timer = qn::Member(self, var_snipAnimationTimer);
    const qn::Value sprite = qn::Member(self, var_sprite_index);
    if (qn::Greater(timer, 0.0)) {
        qn::SetMember(self, var_snipAnimationTimer, qn::Sub(timer, 1.0));
    } else if (qn::Equal(sprite, asset::sprScissorsSnip1)) {
        frame.Line(5);
        qn::SetMember(self, var_sprite_index, asset::sprScissorsSnip2);
        qn::SetMember(self, var_snipAnimationTimer, POSE_STEPS);
    } else if (qn::Equal(sprite, asset::sprScissorsSnip2)) {
        frame.Line(8);
        qn::SetMember(self, var_sprite_index, asset::sprCarScissors);
    }
    frame.Line(11);
    const qn::Value taunt = qn::Member(self, var_snipTauntTimer);
    if (qn::Greater(taunt, 0.0)) {
        qn::SetMember(self, var_snipTauntTimer, qn::Sub(taunt, 1.0));
        return;
    }
    frame.Line(13);  // snipTauntTimer = irandom_range(60, 120);
    qn::Value next, snipping, ignored;
    qn::Call(builtin_irandom_range, self, other, next, 60.0, 120.0);
    qn::SetMember(self, var_snipTauntTimer, next);
    frame.Line(14);
    qn::CallMethod(qn::Member(self, var_IsDoingSnipAnimation), self, other, snipping);
    if (!qn::Truth(snipping)) qn::CallMethod(qn::Member(self, var_StartSnipAnimation), self, other, ignored);
}

// The hitbox 35 pixels ahead, along the car's facing -phy_rotation.
QN_EVENT_FUNCTION(objCarEnemyScissors_Step_2) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);
    const qn::Value facing = qn::Sub(0.0, qn::Member(self, var_phy_rotation));
    const qn::Value hitbox = qn::Member(self, var_scissorHitbox);
    qn::Value dx, dy;
    qn::Call(builtin_lengthdir_x, self, other, dx, HITBOX_AHEAD, facing);
    qn::Call(builtin_lengthdir_y, self, other, dy, HITBOX_AHEAD, facing);
    qn::SetMember(hitbox, var_x, qn::Add(qn::Member(self, var_x), dx));
    frame.Line(3);
    qn::SetMember(hitbox, var_y, qn::Add(qn::Member(self, var_y), dy));
}

// The off-screen arrow: where the line from the view's centre to the car crosses the view shrunk by
// 50 pixels, turned to point along that line.
QN_EVENT_FUNCTION(objCarEnemyScissors_Draw_73) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);
    const qn::Value px = qn::Member(self, var_x), py = qn::Member(self, var_y);
    qn::Value pos;
    qn::New(qn::Global(global_Vec), self, other, pos, px, py);
    frame.Line(3);
    const qn::Value cam = qn::BuiltIn(self, bvar_view_camera, 0);
    qn::Value vx, vy, vw, vh;
    qn::Call(builtin_camera_get_view_x, self, other, vx, cam);
    qn::Call(builtin_camera_get_view_y, self, other, vy, cam);
    qn::Call(builtin_camera_get_view_width, self, other, vw, cam);
    qn::Call(builtin_camera_get_view_height, self, other, vh, cam);
    frame.Line(8);
    const qn::Value cx = qn::Add(vx, qn::Divide(vw, 2.0)), cy = qn::Add(vy, qn::Divide(vh, 2.0));
    const double inset = ARROW_MARGIN + ARROW_BOX / 2;
    const qn::Value left = qn::Add(vx, inset), top = qn::Add(vy, inset);
    const qn::Value right = qn::Sub(qn::Add(vx, vw), inset), bottom = qn::Sub(qn::Add(vy, vh), inset);
    frame.Line(16);
    qn::Value crosses;
    qn::CallMethod(qn::Global(global_LineRectangleIntersection), self, other, crosses, cx, cy, px, py, left, top, right,
                   bottom, pos);
    if (!qn::Truth(crosses)) return;
    frame.Line(17);
    qn::Value frames, dir, ignored;
    qn::Call(builtin_sprite_get_number, self, other, frames, asset::sprScissorsArrow);
    const qn::Value arrowFrame = qn::Mod(qn::Divide(qn::BuiltIn(self, bvar_current_time), ARROW_FRAME_MS), frames);
    frame.Line(18);
    qn::Call(builtin_point_direction, self, other, dir, cx, cy, px, py);
    frame.Line(19);
    qn::Call(builtin_draw_sprite_ext, self, other, ignored, asset::sprScissorsArrow, arrowFrame,
             qn::Member(pos, var_xx), qn::Member(pos, var_yy), 2.0, 2.0, qn::Add(dir, 90.0), qn::c_white, 1.0);
}

// The hitbox goes with the car.
QN_EVENT_FUNCTION(objCarEnemyScissors_CleanUp_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);  // scissorHitbox = destroy_instance(scissorHitbox);
    qn::Value none;
    qn::CallMethod(qn::Global(global_destroy_instance), self, other, none, qn::Member(self, var_scissorHitbox));
    qn::SetMember(self, var_scissorHitbox, none);
}

}  // namespace obj_car_enemy_scissors
