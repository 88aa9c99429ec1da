// objEnemyParent and its three kinds objEnemyLight, objEnemyHeavy and objEnemyScissors: the enemy
// drivers. A driver stands where it was made, makes its car there and steers it the way the player
// object steers the player's car, only through the car's control struct: in its begin step full
// throttle, turning when the target lies more than 5 degrees off the car's heading. The light and
// heavy drivers head for the player's car, the scissors driver for the centre of its package
// chain. The parent's step cancels the chase unless deliveries are under way, ends the driver when
// its car's hit points are gone, and backs the car up for 19 steps after it hits an obstacle.
//
// The drivers' step must reach the car in the same step, so each driver object's index lies below
// its car's (light 16 < 38, heavy 36 < 39, scissors 7 < 40): steps run in object index order.
#include "content/Game_Assets.h"
#include "runner/runtime/kit/Script_Kit.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace obj_enemy {

QN_BUILTIN(event_inherited);
QN_BUILTIN(instance_exists);
QN_BUILTIN(instance_destroy);
QN_BUILTIN(point_direction);
QN_BUILTIN(angle_difference);
QN_BUILTIN(choose);
QN_BUILTIN(camera_get_view_x);
QN_BUILTIN(camera_get_view_y);
QN_BUILTIN(camera_get_view_width);
QN_BUILTIN(camera_get_view_height);
QN_BUILTIN(point_in_rectangle);
QN_VARIABLE(car);
QN_VARIABLE(ctrl);
QN_VARIABLE(forward);
QN_VARIABLE(turn);
QN_VARIABLE(Reset);
QN_VARIABLE(hp);
QN_VARIABLE(obstacleCollisionNeedsToBeHandled);
QN_VARIABLE(backingUpTimer);
QN_VARIABLE(backingUpTurnDir);
QN_VARIABLE(targetX);
QN_VARIABLE(targetY);
QN_VARIABLE(chainCenterX);
QN_VARIABLE(chainCenterY);
QN_VARIABLE(state);
QN_VARIABLE(player);
QN_VARIABLE(x);
QN_VARIABLE(y);
QN_VARIABLE(image_angle);
QN_VARIABLE(visible);
QN_BUILTIN_VARIABLE(view_camera);
QN_GLOBAL(Run);
QN_GLOBAL(CarCreate);

constexpr double DELIVERING = 3;      // the run's state while deliveries are under way
constexpr double DEAD_ZONE = 5;       // degrees either side of the heading
constexpr double BACK_UP_STEPS = 20;  // set, then lowered in the same step: 19 steps of reversing
constexpr double VIEW_MARGIN = 20;

void Inherited(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value ignored;
    qn::Call(builtin_event_inherited, self, other, ignored);
}

bool Exists(ZKObjectBase* self, ZKObjectBase* other, const RValue& target) {
    qn::Value exists;
    return qn::Truth(qn::Call(builtin_instance_exists, self, other, exists, target));
}

// car.ctrl.Reset(): Reset is the struct's unbound static, so the struct is its self.
void ResetControls(ZKObjectBase* other, const RValue& ctrl) {
    qn::Value ignored;
    qn::CallMethod(qn::Member(ctrl, var_Reset), qn::ObjectOf(ctrl), other, ignored);
}

QN_EVENT_FUNCTION(objEnemyParent_Create_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);  // car = noone; backingUpTimer = 0; backingUpTurnDir = 0;
    qn::SetMember(self, var_car, qn::noone);
    qn::SetMember(self, var_backingUpTimer, 0.0);
    qn::SetMember(self, var_backingUpTurnDir, 0.0);
}

// Run gating, the driver's end, the back-up; then whether the driver lies near the view.
QN_EVENT_FUNCTION(objEnemyParent_Step_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);  // if (instance_exists(car)) ...
    const qn::Value car = qn::Member(self, var_car);
    if (Exists(self, other, car)) {
        const qn::Value ctrl = qn::Member(car, var_ctrl);
        frame.Line(3);
        if (qn::NotEqual(qn::Member(qn::Global(global_Run), var_state), DELIVERING)) ResetControls(other, ctrl);
        frame.Line(5);
        if (qn::LessEqual(qn::Member(car, var_hp), 0.0)) {
            ResetControls(other, ctrl);
            qn::Value ignored;
            qn::Call(builtin_instance_destroy, self, other, ignored);
            return;
        }
        frame.Line(10);
        // A hit seen while a back-up runs, or before the timer has gone below 0, is dropped.
        if (qn::Truth(qn::Member(car, var_obstacleCollisionNeedsToBeHandled))) {
            qn::SetMember(car, var_obstacleCollisionNeedsToBeHandled, qn::Value::Bool(false));
            if (qn::Less(qn::Member(self, var_backingUpTimer), 0.0)) {
                qn::SetMember(self, var_backingUpTimer, BACK_UP_STEPS);
                qn::Value dir;
                qn::Call(builtin_choose, self, other, dir, 1.0, -1.0);
                qn::SetMember(self, var_backingUpTurnDir, dir);
            }
        }
        frame.Line(17);
        const qn::Value timer = qn::Sub(qn::Member(self, var_backingUpTimer), 1.0);
        qn::SetMember(self, var_backingUpTimer, timer);
        frame.Line(18);
        if (qn::Greater(timer, 0.0)) {
            qn::SetMember(ctrl, var_forward, -0.5);
            qn::SetMember(ctrl, var_turn, qn::Mul(qn::Member(self, var_backingUpTurnDir), 0.5));
        }
    }
    frame.Line(23);
    const qn::Value cam = qn::BuiltIn(self, bvar_view_camera, 0);
    qn::Value vx, vy, vw, vh, inside;
    qn::Call(builtin_camera_get_view_x, self, other, vx, cam);
    qn::Call(builtin_camera_get_view_y, self, other, vy, cam);
    qn::Call(builtin_camera_get_view_width, self, other, vw, cam);
    qn::Call(builtin_camera_get_view_height, self, other, vh, cam);
    frame.Line(28);
    qn::Call(builtin_point_in_rectangle, self, other, inside, qn::Member(self, var_x), qn::Member(self, var_y),
             qn::Sub(vx, VIEW_MARGIN), qn::Sub(vy, VIEW_MARGIN), qn::Add(qn::Add(vx, vw), VIEW_MARGIN),
             qn::Add(qn::Add(vy, vh), VIEW_MARGIN));
    qn::SetMember(self, var_visible, inside);
}

// The kind's Create: car = CarCreate(x, y, car object); the first target is the driver's own spot.
void MakeCar(ZKObjectBase* self, ZKObjectBase* other, double carObject) {
    Inherited(self, other);
    qn::Value car;
    qn::CallMethod(qn::Global(global_CarCreate), self, other, car, qn::Member(self, var_x), qn::Member(self, var_y),
                   carObject);
    qn::SetMember(self, var_car, car);
    qn::SetMember(self, var_targetX, qn::Member(self, var_x));
    qn::SetMember(self, var_targetY, qn::Member(self, var_y));
}

// The kind's begin step: the target from the player's car when there is one (its position, or for
// the scissors driver its chain centre), kept otherwise; then full throttle and the turn.
void Chase(ZKObjectBase* self, ZKObjectBase* other, const qn::VariableLink& targetX, const qn::VariableLink& targetY) {
    Inherited(self, other);
    const qn::Value prey = qn::Member(qn::Member(qn::Global(global_Run), var_player), var_car);
    if (Exists(self, other, prey)) {
        qn::SetMember(self, var_targetX, qn::Member(prey, targetX));
        qn::SetMember(self, var_targetY, qn::Member(prey, targetY));
    }
    const qn::Value car = qn::Member(self, var_car);
    if (!Exists(self, other, car)) return;
    const qn::Value ctrl = qn::Member(car, var_ctrl);
    ResetControls(other, ctrl);
    qn::Value dir, diff;
    qn::Call(builtin_point_direction, self, other, dir, qn::Member(car, var_x), qn::Member(car, var_y),
             qn::Member(self, var_targetX), qn::Member(self, var_targetY));
    qn::Call(builtin_angle_difference, self, other, diff, qn::Member(car, var_image_angle), dir);
    if (qn::Greater(diff, DEAD_ZONE))
        qn::SetMember(ctrl, var_turn, 1.0);
    else if (qn::Less(diff, -DEAD_ZONE))
        qn::SetMember(ctrl, var_turn, -1.0);
    qn::SetMember(ctrl, var_forward, 1.0);
}

// The kinds differ only in their car and what they head for.
#define QN_DRIVER_EVENTS(driver, carObject, targetX, targetY) \
    QN_EVENT_FUNCTION(driver##_Create_0) {                    \
        qn::Frame frame(__func__, self);                      \
        MakeCar(self, other, carObject);                      \
    }                                                         \
    QN_EVENT_FUNCTION(driver##_Step_1) {                      \
        qn::Frame frame(__func__, self);                      \
        Chase(self, other, targetX, targetY);                 \
    }

QN_DRIVER_EVENTS(objEnemyLight, asset::objCarEnemyLight, var_x, var_y)
QN_DRIVER_EVENTS(objEnemyHeavy, asset::objCarEnemyHeavy, var_x, var_y)
QN_DRIVER_EVENTS(objEnemyScissors, asset::objCarEnemyScissors, var_chainCenterX, var_chainCenterY)

#undef QN_DRIVER_EVENTS

}  // namespace obj_enemy
