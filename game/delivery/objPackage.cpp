// objPackage: an order's parcel, an entity that hangs in rope chains. Its ropes attach 3 pixels
// inside its ends (the front towards image_angle); it leaves a ground trail. Every step it works
// out whether the player's car may pick it up (nothing pulls it and it is not already in the car's
// chain) and whether a home may take it (it is the tail of the car's chain); a released
// (delivered) package leaves the chain and brakes to a stop. It draws the pick-up marker with a
// "Retrieve!" label (pulled inside the view, with an arrow, when off screen) or the drop-off
// marker, then its own stack on top.
//
// The car is always Run.player.car.
#include "content/Game_Assets.h"
#include "runner/runtime/kit/Script_Kit.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace obj_package {

QN_BUILTIN(event_inherited);
QN_BUILTIN(instance_exists);
QN_BUILTIN(lengthdir_x);
QN_BUILTIN(lengthdir_y);
QN_BUILTIN(point_direction);
QN_BUILTIN(physics_apply_force);
QN_BUILTIN(sin);
QN_BUILTIN(camera_get_view_x);
QN_BUILTIN(camera_get_view_y);
QN_BUILTIN(camera_get_view_width);
QN_BUILTIN(camera_get_view_height);
QN_BUILTIN(draw_set_alpha);
QN_BUILTIN(draw_set_halign);
QN_BUILTIN(draw_set_valign);
QN_BUILTIN(draw_set_font);
QN_BUILTIN(draw_sprite_ext);
QN_VARIABLE(trail);
QN_VARIABLE(perpendicularPosRandomRange);
QN_VARIABLE(minimumPointDistance);
QN_VARIABLE(canBeRetrieved);
QN_VARIABLE(canBeDelivered);
QN_VARIABLE(isReleased);
QN_VARIABLE(Release);
QN_VARIABLE(GetInConnectionPos);
QN_VARIABLE(GetOutConnectionPos);
QN_VARIABLE(IsEventuallyConnectedTo);
QN_VARIABLE(DetachConnectedEntity);
QN_VARIABLE(connectedEntity);
QN_VARIABLE(otherConnectedEntity);
QN_VARIABLE(joint);
QN_VARIABLE(player);
QN_VARIABLE(car);
QN_VARIABLE(xx);
QN_VARIABLE(yy);
QN_VARIABLE(x);
QN_VARIABLE(y);
QN_VARIABLE(id);
QN_VARIABLE(image_angle);
QN_VARIABLE(sprite_width);
QN_VARIABLE(phy_speed);
QN_VARIABLE(phy_speed_x);
QN_VARIABLE(phy_speed_y);
QN_BUILTIN_VARIABLE(view_camera);
QN_BUILTIN_VARIABLE(current_time);
QN_GLOBAL(Run);
QN_GLOBAL(Vec);
QN_GLOBAL(TrailCreate);
QN_GLOBAL(LineRectangleIntersection);
QN_GLOBAL(DrawTextOutlined);
QN_GLOBAL(DrawSelfStacked);

constexpr double TRAIL_COLOUR = 0x708898, LABEL_COLOUR = 0x3088f8, OUTLINE_COLOUR = 0x252426;
constexpr double TRAIL_LIFETIME = 240, TRAIL_WIDTH = 8, TRAIL_SPACING = 40;
constexpr double BRAKING = 0.5 * 200;  // force per pixel per step of speed
constexpr double LABEL_ABOVE = 40, LABEL_INSET = 10 + 120 / 2, ARROW_BEYOND = 60;
const qn::ConstString RETRIEVE("Retrieve!");
const qn::ConstString GROUND("Ground");

void Inherited(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value ignored;
    qn::Call(builtin_event_inherited, self, other, ignored);
}

bool Exists(ZKObjectBase* self, ZKObjectBase* other, const RValue& target) {
    qn::Value exists;
    return qn::Truth(qn::Call(builtin_instance_exists, self, other, exists, target));
}

qn::Value PlayersCar() { return qn::Member(qn::Member(qn::Global(global_Run), var_player), var_car); }

// (x, y) moved by length along dir, as a new value pair.
void MoveAlong(ZKObjectBase* self, ZKObjectBase* other, qn::Value& px, qn::Value& py, const qn::In& length,
               const qn::In& dir) {
    qn::Value dx, dy;
    qn::Call(builtin_lengthdir_x, self, other, dx, length, dir);
    qn::Call(builtin_lengthdir_y, self, other, dy, length, dir);
    px = qn::Add(px, dx);
    py = qn::Add(py, dy);
}

// A Vec sprite_width / 2 - 3 pixels from the origin along the angle.
qn::Value Anchor(ZKObjectBase* self, ZKObjectBase* other, const qn::In& angle) {
    const qn::Value r = qn::Sub(qn::Divide(qn::Member(self, var_sprite_width), 2.0), 3.0);
    qn::Value px = qn::Member(self, var_x), py = qn::Member(self, var_y);
    MoveAlong(self, other, px, py, r, angle);
    qn::Value point;
    qn::New(qn::Global(global_Vec), self, other, point, px, py);
    return point;
}

// Release(): every entity that pulls this package lets go; it is delivered for good.
QN_NAMED_SCRIPT_FUNCTION(Release, anon_qnl_Object_objPackage_Create_0_370179_qnl_Object_objPackage_Create_0) {
    qn::Frame frame(__func__, self);
    frame.Line(2);
    const qn::Value me = qn::Member(self, var_id);
    {
        ZKObjectBase *entity = self, *caller = other;
        const qn::Value entities(asset::objEntity);
        for (qn::With with(entity, caller, entities); with.Next();) {
            frame.Line(3);
            if (!qn::Equal(qn::Member(entity, var_connectedEntity), me)) continue;
            qn::Value ignored;
            qn::CallMethod(qn::Member(entity, var_DetachConnectedEntity), entity, caller, ignored);
        }
    }
    frame.Line(6);  // isReleased = true;
    qn::SetMember(self, var_isReleased, qn::Value::Bool(true));
    return result;
}

// GetInConnectionPos(): the front anchor, where the rope from the entity in front attaches.
QN_NAMED_VALUE_SCRIPT_FUNCTION(GetInConnectionPos, anon_qnl_Object_objPackage_Create_0_591180_qnl_Object_objPackage_Create_0) {
    qn::Frame frame(__func__, self);
    frame.Line(2);
    return Anchor(self, other, qn::Member(self, var_image_angle));
}

// GetOutConnectionPos(): the back anchor.
QN_NAMED_VALUE_SCRIPT_FUNCTION(GetOutConnectionPos, anon_qnl_Object_objPackage_Create_0_818181_qnl_Object_objPackage_Create_0) {
    qn::Frame frame(__func__, self);
    frame.Line(2);
    return Anchor(self, other, qn::Add(qn::Member(self, var_image_angle), 180.0));
}

QN_EVENT_FUNCTION(objPackage_Create_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);
    qn::Value trail;
    qn::CallMethod(qn::Global(global_TrailCreate), self, other, trail, asset::sprTrail, qn::Member(self, var_id),
                   GROUND, TRAIL_LIFETIME, TRAIL_WIDTH, TRAIL_WIDTH, TRAIL_COLOUR, TRAIL_COLOUR, 1.0, 0.0);
    qn::SetMember(self, var_trail, trail);
    frame.Line(3);
    qn::SetMember(trail, var_perpendicularPosRandomRange, 1.0);
    qn::SetMember(trail, var_minimumPointDistance, TRAIL_SPACING);
    frame.Line(5);
    for (const qn::VariableLink* flag : {&var_canBeRetrieved, &var_canBeDelivered, &var_isReleased})
        qn::SetMember(self, *flag, qn::Value::Bool(false));
    frame.Line(8);
    const struct {
        const qn::VariableLink& name;
        CompiledScriptFunction function;
    } methods[] = {
        {var_Release, Release},
        {var_GetInConnectionPos, GetInConnectionPos},
        {var_GetOutConnectionPos, GetOutConnectionPos},
    };
    for (const auto& m : methods) qn::SetMember(self, m.name, qn::MethodValue(m.function, self));
}

bool InCarsChain(ZKObjectBase* self, ZKObjectBase* other, const RValue& car) {
    qn::Value connected;
    qn::CallMethod(qn::Member(self, var_IsEventuallyConnectedTo), self, other, connected, car);
    return qn::Truth(connected);
}

// A released package brakes against its motion, with a force that grows with its speed.
void Brake(ZKObjectBase* self, ZKObjectBase* other) {
    const qn::Value force = qn::Mul(qn::Member(self, var_phy_speed), BRAKING);
    qn::Value dir, fx = qn::Value(0.0), fy = qn::Value(0.0), ignored;
    qn::Call(builtin_point_direction, self, other, dir, 0.0, 0.0, qn::Member(self, var_phy_speed_x),
             qn::Member(self, var_phy_speed_y));
    MoveAlong(self, other, fx, fy, force, qn::Add(dir, 180.0));
    qn::Call(builtin_physics_apply_force, self, other, ignored, qn::Member(self, var_x), qn::Member(self, var_y), fx,
             fy);
}

QN_EVENT_FUNCTION(objPackage_Step_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);
    const bool released = qn::Truth(qn::Member(self, var_isReleased));
    if (released) Brake(self, other);
    frame.Line(6);
    const qn::Value car = PlayersCar();
    const bool retrievable = !released && !Exists(self, other, qn::Member(self, var_otherConnectedEntity)) &&
                             !InCarsChain(self, other, car);
    qn::SetMember(self, var_canBeRetrieved, qn::Value::Bool(retrievable));
    frame.Line(7);
    // Only the tail of the car's chain can be delivered.
    const bool deliverable = qn::Member(self, var_joint).Kind() == VALUE_UNDEFINED && Exists(self, other, car) &&
                             InCarsChain(self, other, car);
    qn::SetMember(self, var_canBeDelivered, qn::Value::Bool(deliverable));
}

void Marker(ZKObjectBase* self, ZKObjectBase* other, double sprite, const RValue& pulse, const RValue& spin) {
    qn::Value ignored;
    qn::Call(builtin_draw_set_alpha, self, other, ignored, 1.0);
    qn::Call(builtin_draw_sprite_ext, self, other, ignored, sprite, 0.0, qn::Member(self, var_x),
             qn::Member(self, var_y), pulse, pulse, spin, qn::c_white, 0.9);
}

// "Retrieve!" 40 pixels above the package, pulled onto the view shrunk by 70 pixels when it lies
// outside that, with an arrow 60 pixels further on towards the package.
void Label(ZKObjectBase* self, ZKObjectBase* other) {
    const qn::Value cam = qn::BuiltIn(self, bvar_view_camera, 0);
    qn::Value vx, vy, vw, vh, p, crosses, ignored;
    qn::Call(builtin_camera_get_view_x, self, other, vx, cam);
    qn::Call(builtin_camera_get_view_y, self, other, vy, cam);
    qn::Call(builtin_camera_get_view_width, self, other, vw, cam);
    qn::Call(builtin_camera_get_view_height, self, other, vh, cam);
    const qn::Value cx = qn::Add(vx, qn::Divide(vw, 2.0)), cy = qn::Add(vy, qn::Divide(vh, 2.0));
    const qn::Value labelX = qn::Member(self, var_x), labelY = qn::Sub(qn::Member(self, var_y), LABEL_ABOVE);
    qn::New(qn::Global(global_Vec), self, other, p, labelX, labelY);
    qn::CallMethod(qn::Global(global_LineRectangleIntersection), self, other, crosses, cx, cy, qn::Member(p, var_xx),
                   qn::Member(p, var_yy), qn::Add(vx, LABEL_INSET), qn::Add(vy, LABEL_INSET),
                   qn::Sub(qn::Add(vx, vw), LABEL_INSET), qn::Sub(qn::Add(vy, vh), LABEL_INSET), p);
    qn::Call(builtin_draw_set_alpha, self, other, ignored, 1.0);
    qn::Call(builtin_draw_set_halign, self, other, ignored, qn::fa_center);
    qn::Call(builtin_draw_set_valign, self, other, ignored, qn::fa_middle);
    qn::Call(builtin_draw_set_font, self, other, ignored, asset::fntMenu);
    const qn::Value px = qn::Member(p, var_xx), py = qn::Member(p, var_yy);
    qn::CallMethod(qn::Global(global_DrawTextOutlined), self, other, ignored, px, py, RETRIEVE, LABEL_COLOUR,
                   OUTLINE_COLOUR);
    if (!qn::Truth(crosses)) return;
    qn::Value a;
    qn::Call(builtin_point_direction, self, other, a, cx, cy, labelX, labelY);
    qn::Value ax = px.Copy(), ay = py.Copy();
    MoveAlong(self, other, ax, ay, ARROW_BEYOND, a);
    qn::Call(builtin_draw_sprite_ext, self, other, ignored, asset::sprArrow, 0.0, ax, ay, 1.0, 1.0, qn::Add(a, 90.0),
             qn::c_white, 1.0);
}

// The rope (the entity's draw), the marker, then the package's stack over them.
QN_EVENT_FUNCTION(objPackage_Draw_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);
    const qn::Value now = qn::BuiltIn(self, bvar_current_time);
    qn::Value wave, ignored;
    qn::Call(builtin_sin, self, other, wave, qn::Divide(now, 150.0));
    const qn::Value pulse = qn::Add(0.75, qn::Mul(wave, 0.25));
    const qn::Value spin = qn::Mul(now, 0.1);
    frame.Line(4);  // if (canBeRetrieved) ...
    if (qn::Truth(qn::Member(self, var_canBeRetrieved))) {
        Marker(self, other, asset::sprMarkerPickup, pulse, spin);
        frame.Line(6);
        Label(self, other);
    } else if (qn::Truth(qn::Member(self, var_canBeDelivered))) {
        frame.Line(25);
        Marker(self, other, asset::sprMarkerDrop, pulse, spin);
    }
    frame.Line(28);  // DrawSelfStacked(id, 1, 1);
    qn::CallMethod(qn::Global(global_DrawSelfStacked), self, other, ignored, qn::Member(self, var_id), 1.0, 1.0);
}

}  // namespace obj_package
