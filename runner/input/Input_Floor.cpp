// The input floor's door: what input puts into the runtime's hooks, and the floor's shut-down.
#include "runner/input/Input_Floor.h"

#include "runner/input/Gamepad_Devices.h"
#include "runner/input/IO_Recorder.h"
#include "runner/input/IO_Update.h"
#include "runner/input/Window_ErrorDialog.h"
#include "runner/input/Window_Main.h"
#include "runner/input/gestures/Gesture_Main.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/support/Shutdown_Steps.h"

void Input_InstallHooks() {
    Runtime_Hooks().clearInput = IO_Clear;
    ErrorDialog_SetHandler(Window_ShowErrorDialog);
}

void Input_Shutdown() {
    static constexpr ShutdownStep STEPS[] = {
        {"gestures", Gesture_FreeAll},
        {"gamepads", Gamepad_Shutdown},
        // Closes the -record file.
        {"input state", IO_Shutdown},
        {"input recording", InputRecorder_Reset},
        // After the graphics floor's device, which draws into it.
        {"window", Window_Destroy},
    };
    Shutdown_Run(STEPS);
}
