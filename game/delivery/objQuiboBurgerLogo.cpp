// objQuiboBurgerLogo: the Quibo burger brand's logo, placed by the rooms. It breathes: its width and
// height swing on one clock, out of step by an eighth of a cycle, and the engine draws its sprite
// with those scales. Its step runs no parent event, so every logo shows the same scales in a frame.
#include "runner/runtime/kit/Script_Kit.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace obj_quibo_burger_logo {

QN_BUILTIN(sin);
QN_BUILTIN_VARIABLE(current_time);
QN_VARIABLE(image_xscale);
QN_VARIABLE(image_yscale);

constexpr double BASE_SCALE = 1.1;
constexpr double X_SWING = 0.1, Y_SWING = 0.15;
constexpr double CLOCK_DIVISOR = 3000;             // milliseconds per radian
constexpr double Y_LEAD = 0.7853981633974483;     // a quarter of pi: the height runs ahead

qn::Value Sine(ZKObjectBase* self, const qn::In& radians) {
    qn::Value v;
    qn::Call(builtin_sin, self, self, v, radians);
    return v;
}

// image_xscale = 1.1 + sin(current_time / 3000) * 0.1;
// image_yscale = 1.1 + sin(current_time / 3000 + pi / 4) * 0.15;
QN_EVENT_FUNCTION(objQuiboBurgerLogo_Step_0) {
    qn::Frame frame(__func__, self);
    const qn::Value phase = qn::Divide(qn::BuiltIn(self, bvar_current_time), CLOCK_DIVISOR);
    qn::SetMember(self, var_image_xscale, qn::Add(BASE_SCALE, qn::Mul(Sine(self, phase), X_SWING)));
    frame.Line(2);
    qn::SetMember(self, var_image_yscale, qn::Add(BASE_SCALE, qn::Mul(Sine(self, qn::Add(phase, Y_LEAD)), Y_SWING)));
}

}  // namespace obj_quibo_burger_logo
