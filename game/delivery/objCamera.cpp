// objCamera: the game's one camera, persistent from objInit's Create to the game's end. It holds
// the two values every sprite stack is shaped by (horAngle, verAngle), keeps view 0's camera at
// 960 x 540, and in every end step eases its focus point a quarter of the way towards a point ahead
// of the player's car, then centres view 0 on it. The end step runs after the step's physics, so
// it follows the car's position of the same frame.
#include "content/Game_Assets.h"
#include "runner/runtime/kit/Script_Kit.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace obj_camera {

QN_BUILTIN(event_inherited);
QN_BUILTIN(camera_set_view_size);
QN_BUILTIN(camera_get_view_width);
QN_BUILTIN(camera_get_view_height);
QN_BUILTIN(camera_set_view_pos);
QN_BUILTIN(instance_exists);
QN_BUILTIN(dot_product);
QN_BUILTIN(lengthdir_x);
QN_BUILTIN(lengthdir_y);
QN_VARIABLE(horAngle);
QN_VARIABLE(verAngle);
QN_VARIABLE(player);
QN_VARIABLE(car);
QN_VARIABLE(x);
QN_VARIABLE(y);
QN_VARIABLE(phy_speed_x);
QN_VARIABLE(phy_speed_y);
QN_VARIABLE(image_angle);
QN_BUILTIN_VARIABLE(view_camera);
QN_BUILTIN_VARIABLE(room);
QN_GLOBAL(Run);

constexpr double VIEW_WIDTH = 960, VIEW_HEIGHT = 540;
constexpr double LOOK_AHEAD_STEPS = 10;  // of the car's forward speed
constexpr double EASING = 0.25;          // of the remaining distance per end step

void Inherited(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value ignored;
    qn::Call(builtin_event_inherited, self, other, ignored);
}

bool Exists(ZKObjectBase* self, ZKObjectBase* other, const RValue& target) {
    qn::Value exists;
    return qn::Truth(qn::Call(builtin_instance_exists, self, other, exists, target));
}

qn::Value LengthDir(ZKObjectBase* self, ZKObjectBase* other, const qn::BuiltinLink& axis, const qn::In& length,
                    const qn::In& dir) {
    qn::Value v;
    qn::Call(axis, self, other, v, length, dir);
    return v;
}

// event_inherited(); horAngle = 0; verAngle = 1.3;
QN_EVENT_FUNCTION(objCamera_Create_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);  // horAngle = 0;
    qn::SetMember(self, var_horAngle, 0.0);
    frame.Line(3);  // verAngle = 1.3;
    qn::SetMember(self, var_verAngle, 1.3);
}

// event_inherited(); camera_set_view_size(view_camera[0], 960, 540);
QN_EVENT_FUNCTION(objCamera_Step_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);  // camera_set_view_size(view_camera[0], 960, 540);
    qn::Value ignored;
    qn::Call(builtin_camera_set_view_size, self, other, ignored, qn::BuiltIn(self, bvar_view_camera, 0), VIEW_WIDTH,
             VIEW_HEIGHT);
}

// event_inherited();
// var tx = x, ty = y;
// if (instance_exists(Run) && instance_exists(Run.player.car)) {
//     var c = Run.player.car;
//     var forward = dot_product(c.phy_speed_x, c.phy_speed_y, lengthdir_x(1, c.image_angle), lengthdir_y(1, c.image_angle));
//     tx = c.x + lengthdir_x(forward * 10, c.image_angle);
//     ty = c.y + lengthdir_y(forward * 10, c.image_angle);
// }
// x += (tx - x) * 0.25; y += (ty - y) * 0.25;
// if (room != 2) { var cam = view_camera[0];
//     camera_set_view_pos(cam, x - camera_get_view_width(cam) / 2, y - camera_get_view_height(cam) / 2); }
QN_EVENT_FUNCTION(objCamera_Step_2) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);
    qn::Value tx = qn::Member(self, var_x), ty = qn::Member(self, var_y);
    frame.Line(3);
    const qn::Value run = qn::Global(global_Run);
    qn::Value car = Exists(self, other, run) ? qn::Member(qn::Member(run, var_player), var_car) : qn::Value();
    if (car.Kind() != VALUE_UNDEFINED && Exists(self, other, car)) {
        frame.Line(5);
        qn::Value angle = qn::Member(car, var_image_angle), forward;
        qn::Call(builtin_dot_product, self, other, forward, qn::Member(car, var_phy_speed_x),
                 qn::Member(car, var_phy_speed_y), LengthDir(self, other, builtin_lengthdir_x, 1.0, angle),
                 LengthDir(self, other, builtin_lengthdir_y, 1.0, angle));
        frame.Line(6);
        qn::Value ahead = qn::Mul(forward, LOOK_AHEAD_STEPS);
        tx = qn::Add(qn::Member(car, var_x), LengthDir(self, other, builtin_lengthdir_x, ahead, angle));
        frame.Line(7);
        ty = qn::Add(qn::Member(car, var_y), LengthDir(self, other, builtin_lengthdir_y, ahead, angle));
    }
    frame.Line(9);
    qn::Value x = qn::Member(self, var_x);
    qn::SetMember(self, var_x, qn::Add(x, qn::Mul(qn::Sub(tx, x), EASING)));
    qn::Value y = qn::Member(self, var_y);
    qn::SetMember(self, var_y, qn::Add(y, qn::Mul(qn::Sub(ty, y), EASING)));
    frame.Line(10);  // if (room == rmStackTest) ...
    // The stacking test room keeps its view where it is.
    if (qn::Equal(qn::BuiltIn(self, bvar_room), asset::rmStackTest)) return;
    qn::Value cam = qn::BuiltIn(self, bvar_view_camera, 0), w, h, ignored;
    frame.Line(11);
    qn::Call(builtin_camera_get_view_width, self, other, w, cam);
    qn::Call(builtin_camera_get_view_height, self, other, h, cam);
    qn::Call(builtin_camera_set_view_pos, self, other, ignored, cam,
             qn::Sub(qn::Member(self, var_x), qn::Divide(w, 2.0)), qn::Sub(qn::Member(self, var_y), qn::Divide(h, 2.0)));
}

}  // namespace obj_camera
