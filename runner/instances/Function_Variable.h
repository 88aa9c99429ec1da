// Variables by name on the global struct, instances and structs (variable_global_get ...).
#pragma once

#include "runner/runtime/values/RValue.h"

class ZKObjectBase;

void Variable_RegisterBuiltins();

// variable_struct_set for compiled code without the built-in table (the kit reaches it through the
// runtime's hooks), with the same refusal of internal names.
void Variable_StructSetDirect(ZKObjectBase* self, ZKObjectBase* other, const RValue* target, const RValue* name,
                              const RValue* value);
