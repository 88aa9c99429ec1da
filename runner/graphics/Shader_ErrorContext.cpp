/*
 * Publishes the global shader error state through a runtime hook that reads it at call time, and
 * installs the surface services for buffers.
 */
#include "runner/graphics/Shader_ErrorContext.h"

#include "runner/graphics/Surface_Stack.h"
#include "runner/runtime/support/Runtime_Hooks.h"

ShaderErrorContextState ShaderErrorContext;

namespace {
ErrorShaderContext CurrentShader() {
    return ErrorShaderContext{ShaderErrorContext.shaderName, ShaderErrorContext.fragmentStage};
}
}  // namespace

void Graphics_InstallHooks() {
    Runtime_Hooks().currentShader = CurrentShader;
    Surface_InstallBufferServices();
}
