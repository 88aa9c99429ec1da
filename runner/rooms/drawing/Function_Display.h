// The display and window built-ins, the clipboard and the window handle built-ins (registered in
// the graphics and miscellaneous areas).
#pragma once

void Display_RegisterBuiltins();
void Window_RegisterBuiltins();
void Clipboard_RegisterBuiltins();
