// Variables by name on the global struct, instances and structs (variable_global_get ...).
#pragma once

void Variable_RegisterBuiltins();
