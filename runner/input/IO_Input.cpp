#include "runner/input/IO_Input.h"

void IO_Clear() {}
