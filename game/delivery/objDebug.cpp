// objDebug: the developer's object, placed in the town room by the debug build of the data file
// only (content/debug.manifest); a player's build has none. Its Create sets up the debug tools in
// one go: the live-reload kit's object, a text dud in black at (5, 5) of the GUI, the gizmo
// controller with the gizmo font and the frame-rate meter. While it exists:
//   R  starts a new run          T  a new level of the current run
//   G  makes the first scissors car snip
//   F1 (held) outlines the physics world and tints the fence and delivery areas
//   F2 (held) widens the view to 6000 x 3375; the camera's own step gives the view back next step.
// T and G do nothing when there is no run or no scissors car: a debug key must not end the game.
#include "content/Game_Assets.h"
#include "debug_tools/Gdt_Library.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace obj_debug {

QN_BUILTIN(instance_create_depth);
QN_BUILTIN(keyboard_check);
QN_BUILTIN(keyboard_check_pressed);
QN_BUILTIN(camera_set_view_size);
QN_BUILTIN(physics_draw_debug);
QN_BUILTIN(physics_world_draw_debug);
QN_BUILTIN(draw_sprite_ext);
QN_VARIABLE(alpha);
QN_VARIABLE(color);
QN_VARIABLE(halign);
QN_VARIABLE(valign);
QN_VARIABLE(font);
QN_VARIABLE(offset_x);
QN_VARIABLE(offset_y);
QN_VARIABLE(top_to_bottom);
QN_VARIABLE(default_font);
QN_VARIABLE(StartNewLevel);
QN_VARIABLE(StartSnipAnimation);
QN_VARIABLE(sprite_index);
QN_VARIABLE(image_index);
QN_VARIABLE(x);
QN_VARIABLE(y);
QN_VARIABLE(image_xscale);
QN_VARIABLE(image_yscale);
QN_VARIABLE(image_angle);
QN_GLOBAL(Run);
QN_GLOBAL(StartNewRun);
QN_BUILTIN_VARIABLE(view_camera);

constexpr double WIDE_VIEW_WIDTH = 6000, VIEW_ASPECT = 0.5625;  // 16:9
constexpr double PHYSICS_SHAPES = 1;  // physics_world_draw_debug's flag for fixture shapes
constexpr double FENCE_AREA_ALPHA = 0.1, DELIVERY_AREA_ALPHA = 0.5;

bool Key(ZKObjectBase* self, ZKObjectBase* other, const qn::BuiltinLink& test, double key) {
    return qn::Truth(gdt::Result(test, self, other, key));
}

qn::Value Make(ZKObjectBase* self, ZKObjectBase* other, double object) {
    return gdt::Result(builtin_instance_create_depth, self, other, 0.0, 0.0, 0.0, object);
}

void CallMember(ZKObjectBase* self, ZKObjectBase* other, const qn::Value& target, const qn::VariableLink& method) {
    qn::Value ignored;
    qn::CallMethod(qn::Member(target, method), self, other, ignored);
}

// Each instance of the area object drawn with its own sprite and transform, tinted.
void TintAreas(ZKObjectBase* self, ZKObjectBase* other, double object, double colour, double alpha) {
    const qn::Value areas(object);
    for (qn::With with(self, other, areas); with.Next();) {
        qn::Value ignored;
        qn::Call(builtin_draw_sprite_ext, self, other, ignored, qn::Member(self, var_sprite_index),
                 qn::Member(self, var_image_index), qn::Member(self, var_x), qn::Member(self, var_y),
                 qn::Member(self, var_image_xscale), qn::Member(self, var_image_yscale), qn::Member(self, var_image_angle),
                 colour, alpha);
    }
}

QN_EVENT_FUNCTION(objDebug_Create_0) {
    qn::Frame frame(__func__, self);
    qn::EventInherited(self, other);
    frame.Line(2);
    Make(self, other, asset::obj_hotloom);
    frame.Line(4);
    const qn::Value dud = Make(self, other, asset::__obj_gdt_dud);
    qn::SetMember(dud, var_alpha, 1.0);
    qn::SetMember(dud, var_color, qn::c_black);
    qn::SetMember(dud, var_halign, qn::fa_left);
    qn::SetMember(dud, var_valign, qn::fa_top);
    qn::SetMember(dud, var_font, asset::fntMenu);
    qn::SetMember(dud, var_offset_x, 5.0);
    qn::SetMember(dud, var_offset_y, 5.0);
    qn::SetMember(dud, var_top_to_bottom, qn::Value::Bool(true));
    frame.Line(14);
    const qn::Value gizmos = Make(self, other, asset::obj_gizmos);
    qn::SetMember(gizmos, var_default_font, asset::fntGizmo);
    frame.Line(17);
    Make(self, other, asset::objDebugFpsMeter);
}

QN_EVENT_FUNCTION(objDebug_Step_1) {
    qn::Frame frame(__func__, self);
    qn::EventInherited(self, other);
}

QN_EVENT_FUNCTION(objDebug_Step_0) {
    qn::Frame frame(__func__, self);
    qn::EventInherited(self, other);
    frame.Line(2);
    if (Key(self, other, builtin_keyboard_check_pressed, qn::KeyOf('R'))) {
        qn::Value ignored;
        qn::CallMethod(qn::Global(global_StartNewRun), self, other, ignored);
    }
    frame.Line(5);
    if (Key(self, other, builtin_keyboard_check_pressed, qn::KeyOf('T'))) {
        const qn::Value run = qn::Global(global_Run);
        if (qn::InstanceExists(self, other, run)) CallMember(self, other, run, var_StartNewLevel);
    }
    frame.Line(8);
    if (Key(self, other, builtin_keyboard_check_pressed, qn::KeyOf('G')) &&
        qn::InstanceExists(self, other, asset::objCarEnemyScissors))
        CallMember(self, other, qn::Value(asset::objCarEnemyScissors), var_StartSnipAnimation);
}

// After the camera's step, so the wide view holds for this frame's drawing only.
QN_EVENT_FUNCTION(objDebug_Step_2) {
    qn::Frame frame(__func__, self);
    qn::EventInherited(self, other);
    frame.Line(2);
    if (!Key(self, other, builtin_keyboard_check, qn::vk_f2)) return;
    qn::Value ignored;
    qn::Call(builtin_camera_set_view_size, self, other, ignored, qn::BuiltIn(self, bvar_view_camera, 0),
             WIDE_VIEW_WIDTH, WIDE_VIEW_WIDTH * VIEW_ASPECT);
}

QN_EVENT_FUNCTION(objDebug_Draw_0) {
    qn::Frame frame(__func__, self);
    qn::EventInherited(self, other);
}

QN_EVENT_FUNCTION(objDebug_Draw_72) {
    qn::Frame frame(__func__, self);
    qn::EventInherited(self, other);
}

// In world space after every layer's draw, whatever the areas' own visibility.
QN_EVENT_FUNCTION(objDebug_Draw_73) {
    qn::Frame frame(__func__, self);
    qn::EventInherited(self, other);
    frame.Line(2);
    if (!Key(self, other, builtin_keyboard_check, qn::vk_f1)) return;
    frame.Line(3);
    const qn::Value everyone(qn::all);
    for (qn::With with(self, other, everyone); with.Next();) {
        qn::Value ignored;
        qn::Call(builtin_physics_draw_debug, self, other, ignored);
    }
    frame.Line(4);  // physics_world_draw_debug(phy_debug_render_shapes);
    qn::Value ignored;
    qn::Call(builtin_physics_world_draw_debug, self, other, ignored, PHYSICS_SHAPES);
    frame.Line(5);
    TintAreas(self, other, asset::objFenceArea, qn::c_lime, FENCE_AREA_ALPHA);
    frame.Line(6);
    TintAreas(self, other, asset::objHomeDeliveryArea, qn::c_orange, DELIVERY_AREA_ALPHA);
}

QN_EVENT_FUNCTION(objDebug_Draw_74) {
    qn::Frame frame(__func__, self);
    qn::EventInherited(self, other);
}

QN_EVENT_FUNCTION(objDebug_Draw_64) {
    qn::Frame frame(__func__, self);
    qn::EventInherited(self, other);
}

QN_EVENT_FUNCTION(objDebug_Draw_75) {
    qn::Frame frame(__func__, self);
    qn::EventInherited(self, other);
}

}  // namespace obj_debug
