// objRestaurant: where the day's packages wait, made by GenerateRestaurant (scrRestaurant).
// Initialize fences the yard (with gaps), lines the packages up in a row tied one to the next on
// ropes, puts the turning burger sign above the restaurant and lays the yard's ground. The
// restaurant owns its yard and ground; the packages and the sign are left to live on their own.
#include "content/Game_Assets.h"
#include "runner/runtime/kit/Script_Kit.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace obj_restaurant {

QN_BUILTIN(event_inherited);
QN_BUILTIN(lengthdir_x);
QN_BUILTIN(lengthdir_y);
QN_BUILTIN(instance_create_depth);
QN_BUILTIN(instance_create_layer);
QN_BUILTIN(instance_exists);
QN_BUILTIN(random_range);
QN_BUILTIN(sprite_get_width);
QN_BUILTIN(sprite_get_height);
QN_VARIABLE(fenceArea);
QN_VARIABLE(ground);
QN_VARIABLE(Initialize);
QN_VARIABLE(ConnectEntity);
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
QN_VARIABLE(phy_rotation);
QN_GLOBAL(GenerateFenceArea);
QN_GLOBAL(DrawSelfStacked);
QN_GLOBAL(destroy_instance);

constexpr double YARD_OFFSET = 70, YARD_WIDTH = 800, YARD_HEIGHT = 500;
constexpr double ROW_ANGLE = 45;  // the yard's turn, and the way the package row runs
constexpr double ROW_OFFSET = 200, FIRST_PACKAGE = 60, PACKAGE_SPACING = 40;
constexpr double PACKAGE_TURN = -45, PACKAGE_TURN_JITTER = 30;  // degrees
constexpr double ROPE_LENGTH = 40;
constexpr double SIGN_ABOVE = 40;

qn::ConstString GROUND_LAYER("Ground");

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

// The row: package i at 60 + 40 i pixels from (x + 200, y + 200) along 45 degrees, its body turned
// by -45 degrees give or take 30, tied to the one before it by a rope of 40 pixels.
void MakePackages(ZKObjectBase* self, ZKObjectBase* other, const RValue& count) {
    const qn::Value ox = qn::Add(qn::Member(self, var_x), ROW_OFFSET);
    const qn::Value oy = qn::Add(qn::Member(self, var_y), ROW_OFFSET);
    qn::Value previous(qn::noone);
    for (double i = 0; qn::Less(i, count); ++i) {
        const double d = FIRST_PACKAGE + PACKAGE_SPACING * i;
        qn::Value package, jitter, exists, ignored;
        qn::Call(builtin_instance_create_depth, self, other, package,
                 qn::Add(ox, LengthDir(self, other, builtin_lengthdir_x, d, ROW_ANGLE)),
                 qn::Add(oy, LengthDir(self, other, builtin_lengthdir_y, d, ROW_ANGLE)), 0.0, asset::objPackage);
        qn::Call(builtin_random_range, self, other, jitter, -PACKAGE_TURN_JITTER, PACKAGE_TURN_JITTER);
        qn::SetMember(package, var_phy_rotation, qn::Add(PACKAGE_TURN, jitter));
        if (qn::Truth(qn::Call(builtin_instance_exists, self, other, exists, previous)))
            qn::CallMethod(qn::Member(previous, var_ConnectEntity), self, other, ignored, package, ROPE_LENGTH);
        previous = std::move(package);
    }
}

// Initialize(packageCount)
QN_NAMED_SCRIPT_FUNCTION(Initialize, anon_qnl_Object_objRestaurant_Create_0_236215_qnl_Object_objRestaurant_Create_0) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);
    const qn::Value x = qn::Member(self, var_x), y = qn::Member(self, var_y);
    qn::Value made;
    qn::CallMethod(qn::Global(global_GenerateFenceArea), self, other, made, qn::Add(x, YARD_OFFSET),
                   qn::Add(y, YARD_OFFSET), YARD_WIDTH, YARD_HEIGHT, ROW_ANGLE, qn::Value::Bool(true));
    qn::SetMember(self, var_fenceArea, made);
    frame.Line(4);
    MakePackages(self, other, arg[0]);
    frame.Line(14);
    qn::Value ignored;
    qn::Call(builtin_instance_create_depth, self, other, ignored, x, qn::Sub(y, SIGN_ABOVE),
             qn::Sub(qn::Sub(0.0, y), 10.0), asset::objBurgerSign);
    frame.Line(15);
    const qn::Value fenceArea = qn::Member(self, var_fenceArea);
    const qn::Value corner = qn::Element(qn::Element(qn::Member(fenceArea, var_lines), 0), 0);
    qn::Call(builtin_instance_create_layer, self, other, made, qn::Member(corner, var_xx), qn::Member(corner, var_yy),
             GROUND_LAYER, asset::objGround);
    qn::SetMember(self, var_ground, made);
    frame.Line(16);
    const qn::Value ground = qn::Member(self, var_ground);
    qn::SetMember(ground, var_sprite_index, asset::sprRestaurantYard);
    qn::SetMember(ground, var_image_angle, qn::Member(fenceArea, var_angle));
    frame.Line(18);
    qn::Value w, h;
    qn::Call(builtin_sprite_get_width, self, other, w, qn::Member(ground, var_sprite_index));
    qn::SetMember(ground, var_image_xscale, qn::Divide(qn::Member(fenceArea, var_width), w));
    qn::Call(builtin_sprite_get_height, self, other, h, qn::Member(ground, var_sprite_index));
    qn::SetMember(ground, var_image_yscale, qn::Divide(qn::Member(fenceArea, var_height), h));
    return result;
}

QN_EVENT_FUNCTION(objRestaurant_Create_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);  // fenceArea = undefined; ground = undefined;
    qn::SetMember(self, var_fenceArea, qn::Undefined());
    qn::SetMember(self, var_ground, qn::Undefined());
    frame.Line(4);
    qn::SetMember(
        self, var_Initialize,
        qn::MethodValue(Initialize,
                        self));
}

// DrawSelfStacked(id): the script's own shadow offset and angle step.
QN_EVENT_FUNCTION(objRestaurant_Draw_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);  // DrawSelfStacked(id);
    qn::Value ignored;
    qn::CallMethod(qn::Global(global_DrawSelfStacked), self, other, ignored, qn::Member(self, var_id),
                   qn::Undefined(), qn::Undefined(), qn::Undefined());
}

QN_EVENT_FUNCTION(objRestaurant_CleanUp_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    const qn::Value destroy = qn::Global(global_destroy_instance);
    int32_t line = 2;
    for (const qn::VariableLink* owned : {&var_fenceArea, &var_ground}) {
        frame.Line(line++);
        qn::Value gone;
        qn::CallMethod(destroy, self, other, gone, qn::Member(self, *owned));
        qn::SetMember(self, *owned, gone);
    }
}

}  // namespace obj_restaurant
