// The demo game's car (content/demo.manifest): the arrow keys drive it about the room, whose edges
// are walls: driving into one stops the car there with a crash. It draws itself as a filled
// rectangle around its position.
#include "runner/runtime/kit/Script_Kit.h"

namespace {

constexpr double VK_LEFT = 37, VK_UP = 38, VK_RIGHT = 39, VK_DOWN = 40;
constexpr double CAR_SPEED = 4;    // pixels per step
constexpr double HALF_LENGTH = 16;  // the rectangle drawn around the position
constexpr double HALF_WIDTH = 10;
constexpr double ROOM_WIDTH = 640, ROOM_HEIGHT = 480;  // as the manifest's room
constexpr double SND_CRASH = 0;                         // the manifest's first sound
constexpr double CRASH_PRIORITY = 10;

QN_BUILTIN(keyboard_check);
QN_BUILTIN(draw_rectangle);
QN_BUILTIN(audio_play_sound);
QN_BUILTIN_VARIABLE(x);
QN_BUILTIN_VARIABLE(y);

double Key(ZKObjectBase* self, double key) {
    qn::Value held;
    return qn::Truth(qn::Call(builtin_keyboard_check, self, self, held, key)) ? 1.0 : 0.0;
}

// Moves one coordinate by delta, stopping at the wall at low or high; true when this move is the
// one that reaches the wall (pushing on against it is not a new crash).
bool MoveWithinWalls(ZKObjectBase* self, const qn::BuiltInVariableLink& coordinate, double delta, double low,
                     double high) {
    if (delta == 0) return false;
    qn::Value at = qn::BuiltIn(self, coordinate);
    qn::Value moved = qn::Add(at, delta);
    const double wall = delta < 0 ? low : high;
    const bool reaches = delta < 0 ? qn::LessEqual(moved, wall) : qn::GreaterEqual(moved, wall);
    if (!reaches) {
        qn::SetBuiltIn(self, coordinate, moved);
        return false;
    }
    const bool arriving = delta < 0 ? qn::Greater(at, wall) : qn::Less(at, wall);
    qn::SetBuiltIn(self, coordinate, qn::Value(wall));
    return arriving;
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

// x += speed * (right - left); y += speed * (down - up), within the walls;
// audio_play_sound(snd_crash, 10, false) when the car reaches one
QN_EVENT_FUNCTION(obj_car_Step_0) {
    qn::Frame frame(__func__, self);
    frame.Line(1);
    const double dx = CAR_SPEED * (Key(self, VK_RIGHT) - Key(self, VK_LEFT));
    const double dy = CAR_SPEED * (Key(self, VK_DOWN) - Key(self, VK_UP));
    frame.Line(2);
    const bool hitX = MoveWithinWalls(self, bvar_x, dx, HALF_LENGTH, ROOM_WIDTH - HALF_LENGTH);
    const bool hitY = MoveWithinWalls(self, bvar_y, dy, HALF_WIDTH, ROOM_HEIGHT - HALF_WIDTH);
    frame.Line(3);
    if (hitX || hitY) {
        qn::Value ignored;
        qn::Call(builtin_audio_play_sound, self, self, ignored, SND_CRASH, CRASH_PRIORITY, 0.0);
    }
}

// draw_rectangle(x - 16, y - 10, x + 16, y + 10, false)
QN_EVENT_FUNCTION(obj_car_Draw_0) {
    qn::Frame frame(__func__, self);
    qn::Value x = qn::BuiltIn(self, bvar_x), y = qn::BuiltIn(self, bvar_y), ignored;
    qn::Call(builtin_draw_rectangle, self, other, ignored, qn::Sub(x, HALF_LENGTH), qn::Sub(y, HALF_WIDTH),
             qn::Add(x, HALF_LENGTH), qn::Add(y, HALF_WIDTH), 0.0);
}
