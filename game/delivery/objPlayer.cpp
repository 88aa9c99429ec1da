// objPlayer: the player as a driver. It owns the player's car and, while a day is driven, writes
// the keyboard's and the first pad's wishes into the car's control struct each step; at all other
// times it holds the controls at rest, so the car rolls out and cannot boost.
#include "content/Game_Assets.h"
#include "runner/runtime/kit/Script_Kit.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace obj_player {

QN_BUILTIN(event_inherited);
QN_BUILTIN(instance_exists);
QN_BUILTIN(keyboard_check);
QN_BUILTIN(keyboard_check_pressed);
QN_BUILTIN(gamepad_button_check);
QN_BUILTIN(gamepad_button_check_pressed);
QN_BUILTIN(gamepad_axis_value);
QN_BUILTIN(clamp);
QN_BUILTIN(abs);
QN_VARIABLE(car);
QN_VARIABLE(CreateCar);
QN_VARIABLE(ctrl);
QN_VARIABLE(forward);
QN_VARIABLE(turn);
QN_VARIABLE(boost);
QN_VARIABLE(Reset);
QN_VARIABLE(state);
QN_GLOBAL(Run);
QN_GLOBAL(CarCreate);
QN_GLOBAL(destroy_instance);

constexpr double PAD = 0;
constexpr double STICK_THRESHOLD = 0.25;  // on top of the pad's own dead zone
constexpr double DAY_BEFORE_PICKUP = 2, DAY_WITH_PACKAGES = 3;

void Inherited(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value ignored;
    qn::Call(builtin_event_inherited, self, other, ignored);
}

bool Exists(ZKObjectBase* self, ZKObjectBase* other, const RValue& target) {
    qn::Value exists;
    return qn::Truth(qn::Call(builtin_instance_exists, self, other, exists, target));
}

double Key(ZKObjectBase* self, ZKObjectBase* other, double key) {
    qn::Value held;
    return qn::Truth(qn::Call(builtin_keyboard_check, self, other, held, key)) ? 1 : 0;
}

double Button(ZKObjectBase* self, ZKObjectBase* other, double button) {
    qn::Value held;
    return qn::Truth(qn::Call(builtin_gamepad_button_check, self, other, held, PAD, button)) ? 1 : 0;
}

qn::Value Clamped(ZKObjectBase* self, ZKObjectBase* other, double v) {
    qn::Value c;
    qn::Call(builtin_clamp, self, other, c, v, -1.0, 1.0);
    return c;
}

qn::Value Stick(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value v;
    qn::Call(builtin_gamepad_axis_value, self, other, v, PAD, qn::gp_axislh);
    return v;
}

// CreateCar(x, y): the old car goes (its Destroy and Clean Up run), a new player car stands there.
QN_NAMED_VALUE_SCRIPT_FUNCTION(CreateCar, anon_qnl_Object_objPlayer_Create_0_76198_qnl_Object_objPlayer_Create_0) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);  // car = destroy_instance(car);
    qn::Value car;
    qn::CallMethod(qn::Global(global_destroy_instance), self, other, car, qn::Member(self, var_car));
    qn::SetMember(self, var_car, car);
    frame.Line(3);  // car = CarCreate(x, y, objCarPlayer);
    qn::CallMethod(qn::Global(global_CarCreate), self, other, car, arg[0], arg[1], asset::objCarPlayer);
    qn::SetMember(self, var_car, car);
    frame.Line(4);
    return car;
}

QN_EVENT_FUNCTION(objPlayer_Create_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);  // car = noone;
    qn::SetMember(self, var_car, qn::noone);
    frame.Line(3);
    qn::SetMember(
        self, var_CreateCar,
        qn::MethodValue(CreateCar, self));
}

QN_EVENT_FUNCTION(objPlayer_Step_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);
    const qn::Value car = qn::Member(self, var_car);
    if (!Exists(self, other, car)) return;
    const qn::Value ctrl = qn::Member(car, var_ctrl);
    frame.Line(3);
    const qn::Value state = qn::Member(qn::Global(global_Run), var_state);
    if (!qn::Equal(state, DAY_BEFORE_PICKUP) && !qn::Equal(state, DAY_WITH_PACKAGES)) {
        frame.Line(20);
        qn::Value ignored;
        qn::CallMethod(qn::Member(ctrl, var_Reset), qn::ObjectOf(ctrl), other, ignored);
        return;
    }
    frame.Line(4);
    qn::SetMember(ctrl, var_forward,
                  Clamped(self, other,
                          Key(self, other, qn::KeyOf('W')) - Key(self, other, qn::KeyOf('S')) +
                              Key(self, other, qn::vk_up) - Key(self, other, qn::vk_down)));
    frame.Line(5);
    qn::SetMember(ctrl, var_turn,
                  Clamped(self, other,
                          Key(self, other, qn::KeyOf('D')) - Key(self, other, qn::KeyOf('A')) +
                              Key(self, other, qn::vk_right) - Key(self, other, qn::vk_left)));
    frame.Line(6);
    qn::Value pressed;
    qn::Call(builtin_keyboard_check_pressed, self, other, pressed, qn::vk_shift);
    qn::SetMember(ctrl, var_boost, pressed);
    frame.Line(8);
    // The stick overrides the keys only when pushed beyond the threshold, with its analogue value.
    qn::Value magnitude;
    qn::Call(builtin_abs, self, other, magnitude, Stick(self, other));
    if (qn::Greater(magnitude, STICK_THRESHOLD)) qn::SetMember(ctrl, var_turn, Stick(self, other));
    frame.Line(11);
    const double lb = Button(self, other, qn::gp_shoulderlb), rb = Button(self, other, qn::gp_shoulderrb);
    const double face1 = Button(self, other, qn::gp_face1), face2 = Button(self, other, qn::gp_face2);
    if (lb != rb || face1 != face2) {
        frame.Line(12);
        qn::SetMember(ctrl, var_forward, Clamped(self, other, rb - lb + face1 - face2));
    }
    frame.Line(14);
    // A pad press only ever sets the boost; it never clears what Shift set.
    for (const double button : {qn::gp_face3, qn::gp_face4, qn::gp_shoulderr, qn::gp_shoulderl}) {
        if (qn::Truth(qn::Call(builtin_gamepad_button_check_pressed, self, other, pressed, PAD, button))) {
            qn::SetMember(ctrl, var_boost, qn::Value::Bool(true));
            break;
        }
    }
}

}  // namespace obj_player
