/*
 * Defines the one error context shared by shader error reports.
 */
#include "runner/graphics/shaders/Shader_ErrorContext.h"

ShaderErrorContextState ShaderErrorContext;
