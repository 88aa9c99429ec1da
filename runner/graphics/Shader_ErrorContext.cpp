#include "runner/graphics/Shader_ErrorContext.h"

ShaderErrorContextState ShaderErrorContext;
