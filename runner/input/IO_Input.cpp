/*
 * Hands IO_Clear to the runtime hooks and Window_ShowErrorDialog to the error dialog.
 */
#include "runner/input/IO_Input.h"

#include "runner/input/Window_ErrorDialog.h"
#include "runner/runtime/support/Runtime_Hooks.h"

void Input_InstallHooks() {
    Runtime_Hooks().clearInput = IO_Clear;
    ErrorDialog_SetHandler(Window_ShowErrorDialog);
}
