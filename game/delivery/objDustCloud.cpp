// objDustCloud: a puff that drifts, slows, rises, turns and changes size, opacity and colour over
// its life along the four channels of an animation curve ("scale", "alpha", "rotationSpeed",
// "color"), then ends. Its makers (moving entities, the boosting car, explosions) overwrite some of
// the defaults right after instance_create_depth returns: animationCurve, lifetime,
// scaleMultiplier, the two colours, the velocity, frict and floatSpeed.
#include "content/Game_Assets.h"
#include "runner/runtime/kit/Script_Kit.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace obj_dust_cloud {

QN_BUILTIN(event_inherited);
QN_BUILTIN(irandom_range);
QN_BUILTIN(random_range);
QN_BUILTIN(random);
QN_BUILTIN(choose);
QN_BUILTIN(instance_destroy);
QN_BUILTIN(animcurve_get_channel);
QN_BUILTIN(animcurve_channel_evaluate);
QN_BUILTIN(merge_color);
QN_BUILTIN(point_distance);
QN_BUILTIN(point_direction);
QN_BUILTIN(lengthdir_x);
QN_BUILTIN(lengthdir_y);
QN_BUILTIN(round);
QN_BUILTIN(draw_sprite_ext);
QN_VARIABLE(animationCurve);
QN_VARIABLE(lifetime);
QN_VARIABLE(timeAlive);
QN_VARIABLE(scaleMultiplier);
QN_VARIABLE(alphaMultiplier);
QN_VARIABLE(rotationSpeedMultiplier);
QN_VARIABLE(xscaleMultiplier);
QN_VARIABLE(colorStart);
QN_VARIABLE(colorEnd);
QN_VARIABLE(xSpeed);
QN_VARIABLE(ySpeed);
QN_VARIABLE(yOffset);
QN_VARIABLE(frict);
QN_VARIABLE(floatSpeed);
QN_VARIABLE(x);
QN_VARIABLE(y);
QN_VARIABLE(sprite_index);
QN_VARIABLE(image_index);
QN_VARIABLE(image_angle);
QN_VARIABLE(image_xscale);
QN_VARIABLE(image_yscale);
QN_VARIABLE(image_alpha);
QN_VARIABLE(image_blend);

// The four channels every dust curve has.
const qn::ConstString SCALE("scale"), ALPHA("alpha"), ROTATION_SPEED("rotationSpeed"), COLOR("color");
constexpr double DUST_LIGHT = 12110032, DUST_DARK = 8421520;  // B8C8D0 to 808090

void Inherited(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value ignored;
    qn::Call(builtin_event_inherited, self, other, ignored);
}

qn::Value RandomRange(ZKObjectBase* self, ZKObjectBase* other, double low, double high) {
    qn::Value r;
    qn::Call(builtin_random_range, self, other, r, low, high);
    return r;
}

qn::Value Sign(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value s;
    qn::Call(builtin_choose, self, other, s, 1.0, -1.0);
    return s;
}

// The variables in their order, which is the order of the random draws.
QN_EVENT_FUNCTION(objDustCloud_Create_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);  // animationCurve = curDust; lifetime = irandom_range(50, 120); timeAlive = 0;
    qn::SetMember(self, var_animationCurve, asset::curDust);
    qn::Value life;
    qn::Call(builtin_irandom_range, self, other, life, 50.0, 120.0);
    qn::SetMember(self, var_lifetime, life);
    qn::SetMember(self, var_timeAlive, 0.0);
    frame.Line(5);
    qn::SetMember(self, var_scaleMultiplier, RandomRange(self, other, 0.3, 1.5));
    qn::SetMember(self, var_alphaMultiplier, RandomRange(self, other, 0.8, 1));
    frame.Line(7);
    // The turning direction is drawn before the turning speed.
    const qn::Value turning = Sign(self, other);
    qn::SetMember(self, var_rotationSpeedMultiplier, qn::Mul(RandomRange(self, other, 1, 2), turning));
    frame.Line(8);
    qn::Value angle;
    qn::Call(builtin_random, self, other, angle, 360.0);
    qn::SetMember(self, var_image_angle, angle);
    qn::SetMember(self, var_xscaleMultiplier, Sign(self, other));
    frame.Line(10);
    const struct {
        const qn::VariableLink& name;
        double value;
    } rest[] = {
        {var_colorStart, DUST_LIGHT}, {var_colorEnd, DUST_DARK}, {var_xSpeed, 0},     {var_ySpeed, 0},
        {var_yOffset, 0},             {var_frict, 0.95},         {var_floatSpeed, 0.33},
    };
    for (const auto& r : rest) qn::SetMember(self, r.name, r.value);
}

// The channel's value at t, looked up by name every time.
qn::Value Channel(ZKObjectBase* self, ZKObjectBase* other, const RValue& curve, const qn::ConstString& name,
                  const RValue& t) {
    qn::Value channel, v;
    qn::Call(builtin_animcurve_get_channel, self, other, channel, curve, name);
    qn::Call(builtin_animcurve_channel_evaluate, self, other, v, channel, t);
    return v;
}

// Shaped by the curve at t = timeAlive / lifetime from 1 / lifetime to 1.
void Shape(ZKObjectBase* self, ZKObjectBase* other, const RValue& t) {
    const qn::Value curve = qn::Member(self, var_animationCurve);
    const qn::Value s = qn::Mul(qn::Member(self, var_scaleMultiplier), Channel(self, other, curve, SCALE, t));
    qn::SetMember(self, var_image_xscale, qn::Mul(s, qn::Member(self, var_xscaleMultiplier)));
    qn::SetMember(self, var_image_yscale, s);
    qn::SetMember(self, var_image_alpha,
                  qn::Mul(qn::Member(self, var_alphaMultiplier), Channel(self, other, curve, ALPHA, t)));
    const qn::Value turn =
        qn::Mul(qn::Member(self, var_rotationSpeedMultiplier), Channel(self, other, curve, ROTATION_SPEED, t));
    qn::SetMember(self, var_image_angle, qn::Add(qn::Member(self, var_image_angle), turn));
    qn::Value blend;
    qn::Call(builtin_merge_color, self, other, blend, qn::Member(self, var_colorStart), qn::Member(self, var_colorEnd),
             Channel(self, other, curve, COLOR, t));
    qn::SetMember(self, var_image_blend, blend);
}

// The velocity keeps its direction and shrinks by frict; the rise does not slow.
void Drift(ZKObjectBase* self, ZKObjectBase* other) {
    const qn::Value vx = qn::Member(self, var_xSpeed), vy = qn::Member(self, var_ySpeed);
    qn::Value speed, dir, dx, dy;
    qn::Call(builtin_point_distance, self, other, speed, 0.0, 0.0, vx, vy);
    qn::Call(builtin_point_direction, self, other, dir, 0.0, 0.0, vx, vy);
    speed = qn::Mul(speed, qn::Member(self, var_frict));
    qn::Call(builtin_lengthdir_x, self, other, dx, speed, dir);
    qn::Call(builtin_lengthdir_y, self, other, dy, speed, dir);
    qn::SetMember(self, var_xSpeed, dx);
    qn::SetMember(self, var_ySpeed, dy);
    qn::SetMember(self, var_x, qn::Add(qn::Member(self, var_x), dx));
    qn::SetMember(self, var_y, qn::Add(qn::Member(self, var_y), dy));
    qn::SetMember(self, var_yOffset, qn::Sub(qn::Member(self, var_yOffset), qn::Member(self, var_floatSpeed)));
}

// A cloud takes lifetime + 1 end steps: shaped at t = 1 in the last, destroyed in the one after.
QN_EVENT_FUNCTION(objDustCloud_Step_2) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);
    const qn::Value alive = qn::Add(qn::Member(self, var_timeAlive), 1.0);
    qn::SetMember(self, var_timeAlive, alive);
    frame.Line(3);
    const qn::Value lifetime = qn::Member(self, var_lifetime);
    if (qn::Greater(alive, lifetime)) {
        qn::Value ignored;
        qn::Call(builtin_instance_destroy, self, other, ignored);
    } else {
        frame.Line(5);
        Shape(self, other, qn::Divide(alive, lifetime));
    }
    frame.Line(12);
    Drift(self, other);
}

// At whole pixels, yOffset above or below its position.
QN_EVENT_FUNCTION(objDustCloud_Draw_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);
    qn::Value px, py, ignored;
    qn::Call(builtin_round, self, other, px, qn::Member(self, var_x));
    qn::Call(builtin_round, self, other, py, qn::Add(qn::Member(self, var_y), qn::Member(self, var_yOffset)));
    qn::Call(builtin_draw_sprite_ext, self, other, ignored, qn::Member(self, var_sprite_index),
             qn::Member(self, var_image_index), px, py, qn::Member(self, var_image_xscale),
             qn::Member(self, var_image_yscale), qn::Member(self, var_image_angle), qn::Member(self, var_image_blend),
             qn::Member(self, var_image_alpha));
}

}  // namespace obj_dust_cloud
