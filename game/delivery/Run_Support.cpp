// The run's shared helpers (Run_Support.h).
#include "game/delivery/Run_Support.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace run_support {

QN_BUILTIN(keyboard_check_pressed);
QN_BUILTIN(gamepad_button_check_pressed);

constexpr double PAD = 0;

bool StartPressed(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value pressed;
    if (qn::Truth(qn::Call(builtin_keyboard_check_pressed, self, other, pressed, qn::vk_space))) return true;
    for (const double button : {qn::gp_face1, qn::gp_start})
        if (qn::Truth(qn::Call(builtin_gamepad_button_check_pressed, self, other, pressed, PAD, button))) return true;
    return false;
}

}  // namespace run_support
