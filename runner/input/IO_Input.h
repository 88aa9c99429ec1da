// Keyboard, mouse and input state as other subsystems reset it. No input is read yet, so there is
// nothing to clear.
#pragma once

// Clears all keyboard, mouse and input state; called after an error is shown.
void IO_Clear();

// Lets the runtime clear input after it shows an error.
void Input_InstallHooks();
