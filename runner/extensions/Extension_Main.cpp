#include "runner/extensions/Extension_Main.h"

// No extension package is loaded, so no name is an extension function.
int32_t Extension_FindFunction(const char*) { return -1; }
