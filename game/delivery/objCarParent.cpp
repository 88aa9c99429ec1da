// objCarParent: the car model every car inherits. It turns its control struct into forces on its
// physics body (a driving force along the heading up to a forward speed, a steering torque that
// needs some speed, a sideways grip), plays a looping engine voice from an emitter that follows the
// car with pitch and gain from throttle and speed, and draws the car as a stack that flashes and
// swells for a few frames after a hit. Who drives does not matter: drivers only write ctrl. The
// engine voice and its emitter end with the car.
#include "content/Game_Assets.h"
#include "runner/runtime/kit/Script_Kit.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace obj_car_parent {

QN_BUILTIN(event_inherited);
QN_BUILTIN(dot_product);
QN_BUILTIN(lengthdir_x);
QN_BUILTIN(lengthdir_y);
QN_BUILTIN(physics_apply_torque);
QN_BUILTIN(physics_apply_local_force);
QN_BUILTIN(audio_emitter_create);
QN_BUILTIN(audio_emitter_free);
QN_BUILTIN(audio_emitter_falloff);
QN_BUILTIN(audio_emitter_position);
QN_BUILTIN(audio_emitter_velocity);
QN_BUILTIN(audio_play_sound_on);
QN_BUILTIN(audio_is_playing);
QN_BUILTIN(audio_sound_pitch);
QN_BUILTIN(audio_sound_gain);
QN_BUILTIN(sqr);
QN_BUILTIN(abs);
QN_BUILTIN(min);
QN_BUILTIN(shader_set);
QN_BUILTIN(shader_reset);
QN_VARIABLE(maxForwardSpeed);
QN_VARIABLE(turnTorque);
QN_VARIABLE(forwardForce);
QN_VARIABLE(drawRotAccuracy);
QN_VARIABLE(maxTurnSpeedLimit);
QN_VARIABLE(ctrl);
QN_VARIABLE(forward);
QN_VARIABLE(turn);
QN_VARIABLE(Reset);
QN_VARIABLE(damageFlashTimer);
QN_VARIABLE(StartDamageTakenEffect);
QN_VARIABLE(audioEmitter);
QN_VARIABLE(engineSound);
QN_VARIABLE(enginePitch);
QN_VARIABLE(engineGain);
QN_VARIABLE(corpseObject);
QN_VARIABLE(verAngle);
QN_VARIABLE(x);
QN_VARIABLE(y);
QN_VARIABLE(image_angle);
QN_VARIABLE(image_blend);
QN_VARIABLE(image_alpha);
QN_VARIABLE(sprite_index);
QN_VARIABLE(phy_speed);
QN_VARIABLE(phy_speed_x);
QN_VARIABLE(phy_speed_y);
QN_VARIABLE(phy_angular_velocity);
QN_GLOBAL(CarControl);
QN_GLOBAL(DrawSpriteStacked);
QN_GLOBAL(Cam);

constexpr double ENGINE_PRIORITY = 0.3;
constexpr double FALLOFF_REFERENCE = 50, FALLOFF_MAX = 400, FALLOFF_FACTOR = 2;
constexpr double GRIP = 200;
constexpr double SPIN_DAMPING = 2;
constexpr double DAMAGE_STEPS = 10;
constexpr double GAIN_MILLISECONDS = 1000;

void Inherited(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value ignored;
    qn::Call(builtin_event_inherited, self, other, ignored);
}

// ctrl.Reset(): Reset is the struct's unbound static, so the struct is its self.
void ResetControls(ZKObjectBase* other, const RValue& ctrl) {
    qn::Value ignored;
    qn::CallMethod(qn::Member(ctrl, var_Reset), qn::ObjectOf(ctrl), other, ignored);
}

qn::Value Along(ZKObjectBase* self, ZKObjectBase* other, const qn::In& angle) {
    qn::Value dx, dy, d;
    qn::Call(builtin_lengthdir_x, self, other, dx, 1.0, angle);
    qn::Call(builtin_lengthdir_y, self, other, dy, 1.0, angle);
    qn::Call(builtin_dot_product, self, other, d, qn::Member(self, var_phy_speed_x), qn::Member(self, var_phy_speed_y),
             dx, dy);
    return d;
}

qn::Value StartEngine(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value voice;
    qn::Call(builtin_audio_play_sound_on, self, other, voice, qn::Member(self, var_audioEmitter), asset::sndEngine,
             qn::Value::Bool(true), ENGINE_PRIORITY);
    return voice;
}

// StartDamageTakenEffect(): ten steps of flash and swell, from the start again on every hit.
QN_NAMED_SCRIPT_FUNCTION(StartDamageTakenEffect, anon_qnl_Object_objCarParent_Create_0_411202_qnl_Object_objCarParent_Create_0) {
    qn::Frame frame(__func__, self);
    frame.Line(2);  // damageFlashTimer = 10;
    qn::SetMember(self, var_damageFlashTimer, DAMAGE_STEPS);
    return result;
}

QN_EVENT_FUNCTION(objCarParent_Create_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);  // maxForwardSpeed = 6; ...
    qn::SetMember(self, var_maxForwardSpeed, 6.0);
    qn::SetMember(self, var_turnTorque, 300.0);
    qn::SetMember(self, var_forwardForce, 400.0);
    qn::SetMember(self, var_drawRotAccuracy, 5.0);
    qn::SetMember(self, var_maxTurnSpeedLimit, 0.1);
    frame.Line(8);
    qn::Value ctrl;
    qn::New(qn::Global(global_CarControl), self, other, ctrl);
    qn::SetMember(self, var_ctrl, ctrl);
    ResetControls(other, ctrl);
    frame.Line(10);  // damageFlashTimer = 0;
    qn::SetMember(self, var_damageFlashTimer, 0.0);
    frame.Line(11);
    qn::SetMember(self, var_StartDamageTakenEffect,
                  qn::MethodValue(
                      StartDamageTakenEffect, self));
    frame.Line(14);  // audioEmitter = audio_emitter_create();
    qn::Value emitter, ignored;
    qn::Call(builtin_audio_emitter_create, self, other, emitter);
    qn::SetMember(self, var_audioEmitter, emitter);
    frame.Line(15);
    qn::Call(builtin_audio_emitter_falloff, self, other, ignored, emitter, FALLOFF_REFERENCE, FALLOFF_MAX,
             FALLOFF_FACTOR);
    frame.Line(16);
    qn::SetMember(self, var_engineSound, StartEngine(self, other));
    frame.Line(17);  // enginePitch = 1; engineGain = 1;
    qn::SetMember(self, var_enginePitch, 1.0);
    qn::SetMember(self, var_engineGain, 1.0);
    frame.Line(19);  // corpseObject = objCarCorpseHeavy;
    qn::SetMember(self, var_corpseObject, asset::objCarCorpseHeavy);
}

QN_EVENT_FUNCTION(objCarParent_Step_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);
    const qn::Value ctrl = qn::Member(self, var_ctrl);
    const qn::Value f = qn::Member(ctrl, var_forward), t = qn::Member(ctrl, var_turn);
    const qn::Value angle = qn::Member(self, var_image_angle);
    const qn::Value forwardSpeed = Along(self, other, angle);
    frame.Line(3);
    const qn::Value sidewaysSpeed = Along(self, other, qn::Add(angle, 90.0));
    qn::Value ignored;
    frame.Line(5);
    if (qn::NotEqual(t, 0.0)) {
        // No speed, no steering: the torque grows with the speed up to maxTurnSpeedLimit.
        qn::Value factor;
        qn::Call(builtin_min, self, other, factor, 1.0,
                 qn::Divide(qn::Member(self, var_phy_speed), qn::Member(self, var_maxTurnSpeedLimit)));
        qn::Call(builtin_physics_apply_torque, self, other, ignored,
                 qn::Mul(qn::Mul(t, qn::Member(self, var_turnTorque)), factor));
    } else {
        frame.Line(7);
        qn::Call(builtin_physics_apply_torque, self, other, ignored,
                 qn::Mul(qn::Sub(0.0, qn::Member(self, var_phy_angular_velocity)), SPIN_DAMPING));
    }
    frame.Line(9);
    // Only the signed forward speed is limited: reversing is never cut off.
    if (qn::NotEqual(f, 0.0) && qn::Less(forwardSpeed, qn::Member(self, var_maxForwardSpeed)))
        qn::Call(builtin_physics_apply_local_force, self, other, ignored, 0.0, 0.0,
                 qn::Mul(f, qn::Member(self, var_forwardForce)), 0.0);
    frame.Line(11);
    // The grip grows with the signed forward speed, as the game tunes it: it vanishes at -1 and
    // pushes along the slide when rolling backwards faster.
    const qn::Value sidewaysForce = qn::Mul(qn::Mul(sidewaysSpeed, GRIP), qn::Add(1.0, forwardSpeed));
    qn::Call(builtin_physics_apply_local_force, self, other, ignored, 0.0, 0.0, 0.0, sidewaysForce);
    frame.Line(13);
    const qn::Value timer = qn::Member(self, var_damageFlashTimer);
    if (qn::Greater(timer, 0.0)) qn::SetMember(self, var_damageFlashTimer, qn::Sub(timer, 1.0));
    frame.Line(15);
    const qn::Value emitter = qn::Member(self, var_audioEmitter);
    qn::Call(builtin_audio_emitter_position, self, other, ignored, emitter, qn::Member(self, var_x),
             qn::Member(self, var_y), 0.0);
    qn::Call(builtin_audio_emitter_velocity, self, other, ignored, emitter, qn::Member(self, var_phy_speed_x),
             qn::Member(self, var_phy_speed_y), 0.0);
    frame.Line(17);
    const qn::Value voice = qn::Member(self, var_engineSound);
    qn::Value playing;
    if (qn::Truth(qn::Call(builtin_audio_is_playing, self, other, playing, voice))) {
        frame.Line(18);
        qn::Value throttle, speed;
        qn::Call(builtin_abs, self, other, throttle, f);
        qn::Call(builtin_abs, self, other, speed, forwardSpeed);
        const qn::Value pitch = qn::Add(
            qn::Add(0.5, qn::Mul(qn::Mul(qn::Mul(0.1, qn::Member(self, var_enginePitch)), throttle), speed)),
            qn::Mul(0.5, throttle));
        qn::Call(builtin_audio_sound_pitch, self, other, ignored, voice, pitch);
        frame.Line(19);
        const qn::Value gain = qn::Mul(qn::Member(self, var_engineGain), qn::Add(qn::Mul(throttle, 0.4), 0.6));
        qn::Call(builtin_audio_sound_gain, self, other, ignored, voice, gain, GAIN_MILLISECONDS);
    } else {
        frame.Line(21);
        qn::SetMember(self, var_engineSound, StartEngine(self, other));
    }
}

// Room start: every room begins with no input.
QN_EVENT_FUNCTION(objCarParent_Other_4) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);
    ResetControls(other, qn::Member(self, var_ctrl));
}

// The stack, swollen by the damage pulse and with its slices spread by it; flashing two frames on,
// two off while the timer runs.
QN_EVENT_FUNCTION(objCarParent_Draw_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);
    const qn::Value timer = qn::Member(self, var_damageFlashTimer);
    const bool flash = qn::Greater(timer, 0.0) && qn::Less(qn::Mod(timer, 4.0), 2.0);
    qn::Value ignored;
    frame.Line(3);
    if (flash) qn::Call(builtin_shader_set, self, other, ignored, asset::shDamageFlash);
    frame.Line(4);
    qn::Value pulse, scale;
    qn::Call(builtin_sqr, self, other, pulse, qn::Divide(timer, 15.0));
    qn::Call(builtin_sqr, self, other, scale, qn::Divide(timer, 15.0));
    scale = qn::Add(scale, 1.0);
    frame.Line(5);
    const qn::Value cam = qn::Global(global_Cam);
    qn::SetMember(cam, var_verAngle, qn::Add(qn::Member(cam, var_verAngle), pulse));
    frame.Line(6);
    qn::CallMethod(qn::Global(global_DrawSpriteStacked), self, other, ignored, qn::Member(self, var_sprite_index),
                   qn::Member(self, var_x), qn::Member(self, var_y), scale, scale, qn::Member(self, var_image_angle),
                   qn::Member(self, var_image_blend), qn::Member(self, var_image_alpha), 0.0, 0.0,
                   qn::Member(self, var_drawRotAccuracy));
    frame.Line(7);
    qn::SetMember(cam, var_verAngle, qn::Sub(qn::Member(cam, var_verAngle), pulse));
    frame.Line(8);
    if (flash) qn::Call(builtin_shader_reset, self, other, ignored);
}

// A car that ends mid-game (an enemy car that explodes, the player's car that CreateCar replaces)
// must not go on humming where it stood: freeing the emitter stops the voice on it.
QN_EVENT_FUNCTION(objCarParent_CleanUp_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);  // audio_emitter_free(audioEmitter);
    qn::Value ignored;
    qn::Call(builtin_audio_emitter_free, self, other, ignored, qn::Member(self, var_audioEmitter));
}

}  // namespace obj_car_parent
