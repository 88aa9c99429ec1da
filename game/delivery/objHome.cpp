// objHome: one delivery destination, made by GenerateHome (scrHome). Initialize fences the yard
// around the home (with gaps), lays the yard's ground and marks its delivery area; while the day's
// time lasts, each step the first towed package in instance order is tested against the delivery
// area and taken when it lies there. The run asks `delivered` and IsTooLate to end the day. The
// home owns its yard, ground and delivery area and destroys them in its clean-up. While deliveries
// count, its draw-end event labels it over the town: "Deliver!" with the distance while it waits in
// time (pulled onto the view's margin with an arrow towards it when it lies outside), "DELIVERED!"
// or "TOO\nLATE!".
#include "content/Game_Assets.h"
#include "runner/runtime/kit/Script_Kit.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace obj_home {

QN_BUILTIN(event_inherited);
QN_BUILTIN(choose);
QN_BUILTIN(lengthdir_x);
QN_BUILTIN(lengthdir_y);
QN_BUILTIN(instance_create_layer);
QN_BUILTIN(instance_number);
QN_BUILTIN(instance_find);
QN_BUILTIN(place_meeting);
QN_BUILTIN(sprite_get_width);
QN_BUILTIN(sprite_get_height);
QN_BUILTIN(draw_self);
QN_BUILTIN(camera_get_view_x);
QN_BUILTIN(camera_get_view_y);
QN_BUILTIN(camera_get_view_width);
QN_BUILTIN(camera_get_view_height);
QN_BUILTIN(draw_set_alpha);
QN_BUILTIN(draw_set_colour);
QN_BUILTIN(draw_set_halign);
QN_BUILTIN(draw_set_valign);
QN_BUILTIN(draw_set_font);
QN_BUILTIN(draw_sprite_ext);
QN_BUILTIN(round);
QN_BUILTIN(floor);
QN_BUILTIN(string);
QN_BUILTIN(point_distance);
QN_BUILTIN(point_direction);
QN_VARIABLE(fenceArea);
QN_VARIABLE(ground);
QN_VARIABLE(deliveryArea);
QN_VARIABLE(delivered);
QN_VARIABLE(Initialize);
QN_VARIABLE(Deliver);
QN_VARIABLE(IsTooLate);
QN_VARIABLE(Release);
QN_VARIABLE(canBeDelivered);
QN_VARIABLE(timer);
QN_VARIABLE(deliveryTime);
QN_VARIABLE(runScore);
QN_VARIABLE(home);
QN_VARIABLE(lines);
QN_VARIABLE(width);
QN_VARIABLE(height);
QN_VARIABLE(angle);
QN_VARIABLE(xx);
QN_VARIABLE(yy);
QN_VARIABLE(x);
QN_VARIABLE(y);
QN_VARIABLE(id);
QN_VARIABLE(sprite_index);
QN_VARIABLE(image_xscale);
QN_VARIABLE(image_yscale);
QN_VARIABLE(image_angle);
QN_VARIABLE(state);
QN_BUILTIN_VARIABLE(view_camera);
QN_GLOBAL(Run);
QN_GLOBAL(GenerateFenceArea);
QN_GLOBAL(SoundPlay);
QN_GLOBAL(destroy_instance);
QN_GLOBAL(Vec);
QN_GLOBAL(LineRectangleIntersection);
QN_GLOBAL(DrawTextOutlined);

constexpr double AREA_INSET = 20;  // pixels between the yard's corner and the delivery area's
constexpr double DELIVERED_COLOUR = 0x63EB7F, WAITING_COLOUR = 0xEBC363, LATE_COLOUR = 0x3038C0;
constexpr double OUTLINE_COLOUR = 0x252426;
constexpr double DELIVERING = 3;           // the run's state while deliveries count
constexpr double MARKER_ABOVE = 37;        // the label's point above the home's origin
constexpr double LABEL_MARGIN = 10 + 110 / 2;  // view border plus half the label's box
constexpr double ARROW_BEYOND = 60;
constexpr double PIXELS_PER_METRE = 8;

qn::ConstString GROUND_LAYER("Ground");
const qn::ConstString DELIVERED_TEXT("DELIVERED!");
const qn::ConstString TOO_LATE_TEXT("TOO\nLATE!");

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

// Initialize(width, height, angle): the yard centred on the home; the delivery area 20 pixels in
// from the yard's turned top-left corner along the diagonal and 40 pixels smaller each way; the
// ground stretched over the whole yard.
QN_NAMED_SCRIPT_FUNCTION(Initialize, anon_qnl_Object_objHome_Create_0_402210_qnl_Object_objHome_Create_0) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);  // fenceArea = GenerateFenceArea(x, y, width, height, angle, true);
    qn::Value area;
    qn::CallMethod(qn::Global(global_GenerateFenceArea), self, other, area, qn::Member(self, var_x),
                   qn::Member(self, var_y), arg[0], arg[1], arg[2], qn::Value::Bool(true));
    qn::SetMember(self, var_fenceArea, area);
    frame.Line(3);
    const qn::Value fenceArea = qn::Member(self, var_fenceArea);
    const qn::Value corner = qn::Element(qn::Element(qn::Member(fenceArea, var_lines), 0), 0);
    const qn::Value px = qn::Member(corner, var_xx), py = qn::Member(corner, var_yy);
    const qn::Value angle = qn::Member(fenceArea, var_angle);
    const qn::Value inward = qn::Sub(angle, 45.0);
    frame.Line(4);
    qn::Value made;
    qn::Call(builtin_instance_create_layer, self, other, made,
             qn::Add(px, LengthDir(self, other, builtin_lengthdir_x, AREA_INSET, inward)),
             qn::Add(py, LengthDir(self, other, builtin_lengthdir_y, AREA_INSET, inward)), GROUND_LAYER,
             asset::objHomeDeliveryArea);
    qn::SetMember(self, var_deliveryArea, made);
    frame.Line(5);  // deliveryArea.home = id;
    const qn::Value deliveryArea = qn::Member(self, var_deliveryArea);
    qn::SetMember(deliveryArea, var_home, qn::Member(self, var_id));
    frame.Line(6);
    qn::SetMember(deliveryArea, var_image_xscale, qn::Sub(qn::Member(fenceArea, var_width), 2 * AREA_INSET));
    qn::SetMember(deliveryArea, var_image_yscale, qn::Sub(qn::Member(fenceArea, var_height), 2 * AREA_INSET));
    qn::SetMember(deliveryArea, var_image_angle, angle);
    frame.Line(9);
    qn::Call(builtin_instance_create_layer, self, other, made, px, py, GROUND_LAYER, asset::objGround);
    qn::SetMember(self, var_ground, made);
    frame.Line(10);  // ground.sprite_index = sprHomeYard; ground.image_angle = angle;
    const qn::Value ground = qn::Member(self, var_ground);
    qn::SetMember(ground, var_sprite_index, asset::sprHomeYard);
    qn::SetMember(ground, var_image_angle, angle);
    frame.Line(12);
    qn::Value w, h;
    qn::Call(builtin_sprite_get_width, self, other, w, qn::Member(ground, var_sprite_index));
    qn::SetMember(ground, var_image_xscale, qn::Divide(qn::Member(fenceArea, var_width), w));
    qn::Call(builtin_sprite_get_height, self, other, h, qn::Member(ground, var_sprite_index));
    qn::SetMember(ground, var_image_yscale, qn::Divide(qn::Member(fenceArea, var_height), h));
    return result;
}

// Deliver(package): the first delivery only: the chime, a point for the run, and the package let
// go of its chain.
QN_NAMED_SCRIPT_FUNCTION(Deliver, anon_qnl_Object_objHome_Create_0_1183211_qnl_Object_objHome_Create_0) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);  // if (delivered) return;
    if (qn::Truth(qn::Member(self, var_delivered))) return result;
    frame.Line(3);  // SoundPlay(sndDeliver, 1);
    qn::Value ignored;
    qn::CallMethod(qn::Global(global_SoundPlay), self, other, ignored, asset::sndDeliver, 1.0, qn::Undefined(),
                   qn::Undefined());
    frame.Line(4);  // Run.runScore = Run.runScore + 1;
    const qn::Value run = qn::Global(global_Run);
    qn::SetMember(run, var_runScore, qn::Add(qn::Member(run, var_runScore), 1.0));
    frame.Line(5);  // delivered = true;
    qn::SetMember(self, var_delivered, qn::Value::Bool(true));
    frame.Line(6);  // package.Release();
    qn::CallMethod(qn::Member(arg[0], var_Release), self, other, ignored);
    return result;
}

// IsTooLate(): return Run.timer > Run.deliveryTime;
QN_NAMED_VALUE_SCRIPT_FUNCTION(IsTooLate, anon_qnl_Object_objHome_Create_0_1391212_qnl_Object_objHome_Create_0) {
    qn::Frame frame(__func__, self);
    frame.Line(2);  // return Run.timer > Run.deliveryTime;
    const qn::Value run = qn::Global(global_Run);
    return qn::Value::Bool(qn::Greater(qn::Member(run, var_timer), qn::Member(run, var_deliveryTime)));
}

QN_EVENT_FUNCTION(objHome_Create_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);  // sprite_index = choose(sprHouseB, sprHouseA);
    qn::Value sprite;
    qn::Call(builtin_choose, self, other, sprite, asset::sprHouseB, asset::sprHouseA);
    qn::SetMember(self, var_sprite_index, sprite);
    frame.Line(3);  // fenceArea = undefined; ground = undefined; deliveryArea = undefined; delivered = false;
    qn::SetMember(self, var_fenceArea, qn::Undefined());
    qn::SetMember(self, var_ground, qn::Undefined());
    qn::SetMember(self, var_deliveryArea, qn::Undefined());
    qn::SetMember(self, var_delivered, qn::Value::Bool(false));
    frame.Line(7);
    const struct {
        const qn::VariableLink& name;
        CompiledScriptFunction function;
    } methods[] = {
        {var_Initialize, Initialize},
        {var_Deliver, Deliver},
        {var_IsTooLate, IsTooLate},
    };
    for (const auto& m : methods) qn::SetMember(self, m.name, qn::MethodValue(m.function, self));
}

// While the day's time lasts: the first package in instance order that hangs in the player's tow
// chain is tested against the delivery area, and only that one, whether or not it lies there.
QN_EVENT_FUNCTION(objHome_Step_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);
    const qn::Value run = qn::Global(global_Run);
    if (!qn::Less(qn::Member(run, var_timer), qn::Member(run, var_deliveryTime))) return;
    frame.Line(3);
    qn::Value count;
    qn::Call(builtin_instance_number, self, other, count, asset::objPackage);
    for (double i = 0; qn::Less(i, count); ++i) {
        frame.Line(5);
        qn::Value package;
        qn::Call(builtin_instance_find, self, other, package, asset::objPackage, i);
        if (!qn::Truth(qn::Member(package, var_canBeDelivered))) continue;
        frame.Line(7);
        bool hit = false;
        {
            ZKObjectBase *area = self, *caller = other;
            const qn::Value target = qn::Member(self, var_deliveryArea);
            for (qn::With with(area, caller, target); with.Next();) {
                qn::Value meets;
                hit = qn::Truth(qn::Call(builtin_place_meeting, area, caller, meets, qn::Member(area, var_x),
                                         qn::Member(area, var_y), package));
            }
        }
        if (hit) {
            frame.Line(9);
            qn::Value ignored;
            qn::CallMethod(qn::Member(self, var_Deliver), self, other, ignored, package);
        }
        break;
    }
}

QN_EVENT_FUNCTION(objHome_Draw_72) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
}

QN_EVENT_FUNCTION(objHome_Draw_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);  // draw_self();
    qn::Value ignored;
    qn::Call(builtin_draw_self, self, other, ignored);
}

struct View {
    qn::Value left, top, width, height, cx, cy;
};

View ViewOf(ZKObjectBase* self, ZKObjectBase* other) {
    View v;
    const qn::Value cam = qn::BuiltIn(self, bvar_view_camera, 0);
    qn::Call(builtin_camera_get_view_x, self, other, v.left, cam);
    qn::Call(builtin_camera_get_view_y, self, other, v.top, cam);
    qn::Call(builtin_camera_get_view_width, self, other, v.width, cam);
    qn::Call(builtin_camera_get_view_height, self, other, v.height, cam);
    v.cx = qn::Add(v.left, qn::Divide(v.width, 2.0));
    v.cy = qn::Add(v.top, qn::Divide(v.height, 2.0));
    return v;
}

// "Deliver!\n" + string(floor(distance / 8)) + "m", the distance from the view's centre to the
// marker point; with an arrow 60 pixels beyond the label, towards the home, when it sits on the
// margin.
void DrawWaiting(ZKObjectBase* self, ZKObjectBase* other, const View& v, const qn::Value& hx, const qn::Value& hy,
                 const qn::Value& label, bool onEdge, const qn::Value& tx, const qn::Value& ty) {
    qn::Value dist, metres, number, ignored;
    qn::Call(builtin_point_distance, self, other, dist, v.cx, v.cy, hx, hy);
    qn::Call(builtin_floor, self, other, metres, qn::Divide(dist, PIXELS_PER_METRE));
    qn::Call(builtin_string, self, other, number, metres);
    const qn::Value text = qn::Add(qn::Add(qn::Value::String("Deliver!\n"), number), qn::Value::String("m"));
    qn::Call(builtin_draw_set_font, self, other, ignored, asset::fntMenu);
    qn::CallMethod(qn::Global(global_DrawTextOutlined), self, other, ignored, tx, ty, text, WAITING_COLOUR,
                   OUTLINE_COLOUR);
    if (!onEdge) return;
    qn::Value dir;
    qn::Call(builtin_point_direction, self, other, dir, v.cx, v.cy, hx, hy);
    const qn::Value ax = qn::Add(qn::Member(label, var_xx), LengthDir(self, other, builtin_lengthdir_x, ARROW_BEYOND, dir));
    const qn::Value ay = qn::Add(qn::Member(label, var_yy), LengthDir(self, other, builtin_lengthdir_y, ARROW_BEYOND, dir));
    qn::Call(builtin_draw_sprite_ext, self, other, ignored, asset::sprArrow, 0.0, ax, ay, 1.0, 1.0, qn::Add(dir, 90.0),
             qn::c_white, 1.0);
}

// The label 37 pixels above the home; an undelivered home's is pulled onto the view's margin when
// it lies outside it. The drawing state is set on every draw, labelled or not.
QN_EVENT_FUNCTION(objHome_Draw_73) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);
    const qn::Value hx = qn::Member(self, var_x), hy = qn::Sub(qn::Member(self, var_y), MARKER_ABOVE);
    qn::Value label;
    qn::New(qn::Global(global_Vec), self, other, label, hx, hy);
    bool onEdge = false;
    frame.Line(5);
    const View v = ViewOf(self, other);
    const bool delivered = qn::Truth(qn::Member(self, var_delivered));
    if (!delivered) {
        frame.Line(11);
        qn::Value crosses;
        qn::CallMethod(qn::Global(global_LineRectangleIntersection), self, other, crosses, v.cx, v.cy,
                       qn::Member(label, var_xx), qn::Member(label, var_yy), qn::Add(v.left, LABEL_MARGIN),
                       qn::Add(v.top, LABEL_MARGIN), qn::Sub(qn::Add(v.left, v.width), LABEL_MARGIN),
                       qn::Sub(qn::Add(v.top, v.height), LABEL_MARGIN), label);
        onEdge = qn::Truth(crosses);
    }
    frame.Line(17);  // draw_set_alpha(1); ...
    qn::Value ignored;
    qn::Call(builtin_draw_set_alpha, self, other, ignored, 1.0);
    qn::Call(builtin_draw_set_colour, self, other, ignored, qn::c_white);
    qn::Call(builtin_draw_set_halign, self, other, ignored, qn::fa_center);
    qn::Call(builtin_draw_set_valign, self, other, ignored, qn::fa_middle);
    frame.Line(21);
    const qn::Value run = qn::Global(global_Run);
    if (!qn::Equal(qn::Member(run, var_state), DELIVERING)) return;
    frame.Line(23);
    qn::Value tx, ty;
    qn::Call(builtin_round, self, other, tx, qn::Member(label, var_xx));
    qn::Call(builtin_round, self, other, ty, qn::Member(label, var_yy));
    if (delivered) {
        frame.Line(26);
        qn::Call(builtin_draw_set_font, self, other, ignored, asset::fntMenu);
        qn::CallMethod(qn::Global(global_DrawTextOutlined), self, other, ignored, tx, ty, DELIVERED_TEXT,
                       DELIVERED_COLOUR, OUTLINE_COLOUR);
    } else if (qn::Less(qn::Member(run, var_timer), qn::Member(run, var_deliveryTime))) {
        frame.Line(29);
        DrawWaiting(self, other, v, hx, hy, label, onEdge, tx, ty);
    } else {
        frame.Line(38);
        qn::Call(builtin_draw_set_font, self, other, ignored, asset::fntTooLate);
        qn::CallMethod(qn::Global(global_DrawTextOutlined), self, other, ignored, tx, ty, TOO_LATE_TEXT, LATE_COLOUR,
                       OUTLINE_COLOUR);
    }
}

// Each companion through destroy_instance, which skips one never made or already gone and leaves
// noone behind.
QN_EVENT_FUNCTION(objHome_CleanUp_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    const qn::Value destroy = qn::Global(global_destroy_instance);
    int32_t line = 2;
    for (const qn::VariableLink* owned : {&var_fenceArea, &var_ground, &var_deliveryArea}) {
        frame.Line(line++);
        qn::Value gone;
        qn::CallMethod(destroy, self, other, gone, qn::Member(self, *owned));
        qn::SetMember(self, *owned, gone);
    }
}

}  // namespace obj_home
