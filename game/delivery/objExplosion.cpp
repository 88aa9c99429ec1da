// objExplosion: where an enemy car is destroyed, a pale yellow flash drawn additively at twice its
// sprite's size, halving its alpha every step until it ends in its third step, and ten smoke
// clouds thrown outwards in random directions, which outlive it.
#include "content/Game_Assets.h"
#include "runner/runtime/kit/Script_Kit.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace obj_explosion {

QN_BUILTIN(event_inherited);
QN_BUILTIN(random_range);
QN_BUILTIN(random);
QN_BUILTIN(irandom_range);
QN_BUILTIN(lengthdir_x);
QN_BUILTIN(lengthdir_y);
QN_BUILTIN(instance_create_depth);
QN_BUILTIN(instance_destroy);
QN_BUILTIN(gpu_set_blendmode);
QN_BUILTIN(draw_self);
QN_VARIABLE(image_xscale);
QN_VARIABLE(image_yscale);
QN_VARIABLE(image_alpha);
QN_VARIABLE(image_blend);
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

constexpr double FLASH_COLOUR = 7923952;                           // 78E8F0, a pale yellow
constexpr double SMOKE_START = 3160256, SMOKE_END = 2434086;       // a dull red into the dark grey
constexpr int32_t CLOUDS = 10;

void Inherited(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value ignored;
    qn::Call(builtin_event_inherited, self, other, ignored);
}

qn::Value RandomRange(ZKObjectBase* self, ZKObjectBase* other, double low, double high) {
    qn::Value r;
    qn::Call(builtin_random_range, self, other, r, low, high);
    return r;
}

// One smoke cloud at the explosion; its values are drawn in this order, after its own Create's.
void Smoke(ZKObjectBase* self, ZKObjectBase* other) {
    const qn::Value x = qn::Member(self, var_x), y = qn::Member(self, var_y);
    qn::Value cloud;
    qn::Call(builtin_instance_create_depth, self, other, cloud, x, y, qn::Sub(0.0, y), asset::objDustCloud);
    qn::SetMember(cloud, var_colorStart, SMOKE_START);
    qn::SetMember(cloud, var_colorEnd, SMOKE_END);
    qn::SetMember(cloud, var_animationCurve, asset::curExplosionSmoke);
    qn::Value life, dir, dx, dy;
    qn::Call(builtin_irandom_range, self, other, life, 60.0, 120.0);
    qn::SetMember(cloud, var_lifetime, life);
    qn::Call(builtin_random, self, other, dir, 360.0);
    const qn::Value speed = RandomRange(self, other, 5, 15);
    qn::Call(builtin_lengthdir_x, self, other, dx, speed, dir);
    qn::Call(builtin_lengthdir_y, self, other, dy, speed, dir);
    qn::SetMember(cloud, var_xSpeed, dx);
    qn::SetMember(cloud, var_ySpeed, dy);
    qn::SetMember(cloud, var_frict, 0.8);
    qn::SetMember(cloud, var_floatSpeed, RandomRange(self, other, 0.4, 0.7));
    qn::SetMember(cloud, var_scaleMultiplier, RandomRange(self, other, 1, 1.9));
}

QN_EVENT_FUNCTION(objExplosion_Create_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);  // image_xscale = 2; image_yscale = 2;
    qn::SetMember(self, var_image_xscale, 2.0);
    qn::SetMember(self, var_image_yscale, 2.0);
    frame.Line(3);
    qn::SetMember(self, var_image_alpha, RandomRange(self, other, 0.5, 0.6));
    frame.Line(4);
    qn::SetMember(self, var_image_blend, FLASH_COLOUR);
    for (int32_t i = 0; i < CLOUDS; ++i) {
        frame.Line(6);
        Smoke(self, other);
    }
}

// From 0.5-0.6 the alpha halves to at most 0.075 by the third step, which ends the flash.
QN_EVENT_FUNCTION(objExplosion_Step_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);
    const qn::Value alpha = qn::Mul(qn::Member(self, var_image_alpha), 0.5);
    qn::SetMember(self, var_image_alpha, alpha);
    frame.Line(3);
    qn::Value ignored;
    if (qn::LessEqual(alpha, 0.1)) qn::Call(builtin_instance_destroy, self, other, ignored);
}

// Additive, and normal again afterwards whatever was set before.
QN_EVENT_FUNCTION(objExplosion_Draw_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    qn::Value ignored;
    frame.Line(2);  // gpu_set_blendmode(bm_add);
    qn::Call(builtin_gpu_set_blendmode, self, other, ignored, qn::bm_add);
    frame.Line(3);  // draw_self();
    qn::Call(builtin_draw_self, self, other, ignored);
    frame.Line(4);  // gpu_set_blendmode(bm_normal);
    qn::Call(builtin_gpu_set_blendmode, self, other, ignored, qn::bm_normal);
}

}  // namespace obj_explosion
