// scrRun's top-level code: no run exists when the game starts, so everything that reaches the run
// through `Run` (the camera first of all) sees noone until a run is started.
#include "runner/runtime/kit/Script_Kit.h"

// Named, not anonymous: the game's sources share unity batches.
namespace scr_run {

constexpr double NOONE = -4;

QN_GLOBAL(Run);

// Run = noone;
QN_GLOBAL_SCRIPT_FUNCTION(scrRun) {
    qn::Frame frame(__func__, self);
    qn::SetGlobal(global_Run, NOONE);
    return result;
}

}  // namespace scr_run
