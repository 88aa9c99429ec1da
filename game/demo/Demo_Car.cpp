// The demo game's car (content/demo.manifest): the arrow keys drive it about the room, and it
// draws itself as a filled rectangle around its position, with the demo's greeting above.
#include "runner/runtime/kit/Script_Kit.h"

namespace {

constexpr double VK_LEFT = 37, VK_UP = 38, VK_RIGHT = 39, VK_DOWN = 40;
constexpr double CAR_SPEED = 4;    // pixels per step
constexpr double HALF_LENGTH = 16;  // the rectangle drawn around the position
constexpr double HALF_WIDTH = 10;

QN_BUILTIN(keyboard_check);
QN_BUILTIN(draw_rectangle);
QN_BUILTIN(draw_text);
QN_SCRIPT(demo_hello);
QN_BUILTIN_VARIABLE(x);
QN_BUILTIN_VARIABLE(y);

double Key(ZKObjectBase* self, double key) {
    qn::Value held;
    return qn::Truth(qn::Call(builtin_keyboard_check, self, self, held, key)) ? 1.0 : 0.0;
}

}  // namespace

QN_GLOBAL_SCRIPT_FUNCTION(demo) {
    qn::Frame frame(__func__, self);
    return result;
}

// The demo's greeting.
QN_SCRIPT_FUNCTION(demo_hello) {
    qn::Frame frame(__func__, self);
    return qn::Return(result, qn::Value::String("Quennet demo: drive with the arrow keys"));
}

// The car starts where the room places it.
QN_EVENT_FUNCTION(obj_car_Create_0) {
    qn::Frame frame(__func__, self);
}

// x += speed * (right - left); y += speed * (down - up)
QN_EVENT_FUNCTION(obj_car_Step_0) {
    qn::Frame frame(__func__, self);
    frame.Line(1);
    const double dx = CAR_SPEED * (Key(self, VK_RIGHT) - Key(self, VK_LEFT));
    const double dy = CAR_SPEED * (Key(self, VK_DOWN) - Key(self, VK_UP));
    frame.Line(2);
    if (dx != 0) qn::SetBuiltIn(self, bvar_x, qn::Add(qn::BuiltIn(self, bvar_x), dx));
    if (dy != 0) qn::SetBuiltIn(self, bvar_y, qn::Add(qn::BuiltIn(self, bvar_y), dy));
}

// draw_rectangle(x - 16, y - 10, x + 16, y + 10, false); draw_text(8, 8, demo_hello())
QN_EVENT_FUNCTION(obj_car_Draw_0) {
    qn::Frame frame(__func__, self);
    qn::Value x = qn::BuiltIn(self, bvar_x), y = qn::BuiltIn(self, bvar_y), ignored;
    qn::Call(builtin_draw_rectangle, self, other, ignored, qn::Sub(x, HALF_LENGTH), qn::Sub(y, HALF_WIDTH),
             qn::Add(x, HALF_LENGTH), qn::Add(y, HALF_WIDTH), 0.0);
    frame.Line(2);
    qn::Value greeting;
    qn::CallScript(script_demo_hello, self, other, greeting);
    qn::Call(builtin_draw_text, self, other, ignored, 8.0, 8.0, greeting);
}
