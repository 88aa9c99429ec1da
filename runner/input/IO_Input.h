// The input module as start-up sees it: the keyboard and mouse built-in variables.
#pragma once

#include "runner/input/IO_Main.h"

// keyboard_key, keyboard_lastkey, keyboard_lastchar, keyboard_string, mouse_button and
// mouse_lastbutton.
void Input_RegisterBuiltInVariables();
