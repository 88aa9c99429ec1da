// objTest: the sprite-stacking bench of the stacking test room. It draws every sprite of the game
// but the edge strip (sprite 7) as a stack, in rows, each turned to face the mouse, while it turns
// the camera's viewing angle 100 degrees a second so the stacks are seen from all sides.
#include "content/Game_Assets.h"
#include "runner/runtime/kit/Script_Kit.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace obj_test {

QN_BUILTIN(sprite_exists);
QN_BUILTIN(sprite_get_width);
QN_BUILTIN(array_push);
QN_BUILTIN(point_direction);
QN_VARIABLE(sprites);
QN_VARIABLE(horAngle);
QN_GLOBAL(Cam);
QN_GLOBAL(DrawSpriteStacked);
QN_BUILTIN_VARIABLE(current_time);
QN_BUILTIN_VARIABLE(mouse_x);
QN_BUILTIN_VARIABLE(mouse_y);

constexpr int32_t SPRITE_SEARCH_END = 999999;  // indices looked at, once, at creation
constexpr double FIRST_X = 40, FIRST_Y = 80, ROW_X = 20, GAP = 20, ROW_END = 900, ROW_HEIGHT = 100;
constexpr double MS_PER_DEGREE = 10;

QN_EVENT_FUNCTION(objTest_Create_0) {
    qn::Frame frame(__func__, self);
    qn::EventInherited(self, other);
    frame.Line(2);
    const qn::Value sprites = qn::NewArray(self, other);
    qn::SetMember(self, var_sprites, sprites);
    frame.Line(3);
    qn::Value exists, ignored;
    for (int32_t i = 0; i < SPRITE_SEARCH_END; ++i) {
        if (!qn::Truth(qn::Call(builtin_sprite_exists, self, other, exists, double(i))) || i == asset::sprEdge)
            continue;
        qn::Call(builtin_array_push, self, other, ignored, qn::Member(self, var_sprites), double(i));
    }
}

// Cam.horAngle = current_time / 10;
QN_EVENT_FUNCTION(objTest_Step_0) {
    qn::Frame frame(__func__, self);
    qn::EventInherited(self, other);
    frame.Line(2);  // Cam.horAngle = current_time / 10;
    qn::SetMember(qn::Global(global_Cam), var_horAngle, qn::Divide(qn::BuiltIn(self, bvar_current_time), MS_PER_DEGREE));
}

QN_EVENT_FUNCTION(objTest_Draw_0) {
    qn::Frame frame(__func__, self);
    qn::EventInherited(self, other);
    frame.Line(2);
    qn::Value x(FIRST_X), y(FIRST_Y);
    const qn::Value sprites = qn::Member(self, var_sprites);
    const int32_t n = qn::ArrayLength(sprites);
    for (int32_t i = 0; i < n; ++i) {
        frame.Line(5);
        const qn::Value sprite = qn::Element(sprites, i);
        qn::Value dir, ignored, width;
        qn::Call(builtin_point_direction, self, other, dir, x, y, qn::BuiltIn(self, bvar_mouse_x),
                 qn::BuiltIn(self, bvar_mouse_y));
        frame.Line(6);
        qn::CallMethod(qn::Global(global_DrawSpriteStacked), self, other, ignored, sprite, x, y, 1.0, 1.0, dir,
                       qn::c_white, 1.0, qn::Undefined(), qn::Undefined(), qn::Undefined());
        frame.Line(7);
        x = qn::Add(qn::Add(x, qn::Call(builtin_sprite_get_width, self, other, width, sprite)), GAP);
        if (qn::GreaterEqual(x, ROW_END)) {
            x = qn::Value(ROW_X);
            y = qn::Add(y, ROW_HEIGHT);
        }
    }
}

}  // namespace obj_test
