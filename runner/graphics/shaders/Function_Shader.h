// The shader and texture-stage built-ins, and the direct entries compiled code calls for
// shader_set and shader_reset.
#pragma once

#include <cstdint>

void Shader_RegisterBuiltins();
void Shader_SetDirect(int32_t shader);
void Shader_ResetDirect();
