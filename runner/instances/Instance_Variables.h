// The instance built-in variables that game code reads and writes through the built-in variable
// registry (Variable_BuiltIn.h). Only the position rows exist so far.
#pragma once

// Registers x and y. Start-up calls it once, with the other built-in variables.
void Instance_RegisterBuiltInVariables();
