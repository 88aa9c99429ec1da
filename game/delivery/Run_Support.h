// What the run's objects share beyond the globals they read: the run's states as objRun stores them
// in `state`, and the start press that starts a run, a day, the next day or a new run.
#pragma once

#include "runner/runtime/kit/Script_Kit.h"

namespace run_support {

// RunState: objRun's `state`, entered only through its _StartState.
enum RunState : int32_t {
    RUN_IDLE = 0,              // no level generated yet
    RUN_WAITING_TO_START = 1,  // the day's level is built; waiting for the start press
    RUN_DAY_STARTED = 2,       // the timer runs; no package on the car yet, no enemies
    RUN_DELIVERING = 3,        // the first package was taken and the enemies spawned
    RUN_DAY_COMPLETE = 4,      // every order of the day delivered in time
    RUN_FIRED = 5,             // an order was late: the run is over
};

// A press in this step of SPACE, of pad 0's first face button or of its Start button, tested in
// that order (the first true one decides).
bool StartPressed(ZKObjectBase* self, ZKObjectBase* other);

}  // namespace run_support
