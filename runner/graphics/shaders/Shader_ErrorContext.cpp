#include "runner/graphics/shaders/Shader_ErrorContext.h"

#include "runner/graphics/textures/Surface_Stack.h"
#include "runner/runtime/support/Runtime_Hooks.h"

ShaderErrorContextState ShaderErrorContext;

namespace {
ErrorShaderContext CurrentShader() {
    return ErrorShaderContext{ShaderErrorContext.shaderName, ShaderErrorContext.fragmentStage};
}

ErrorEventContext (*g_eventBeneath)() = nullptr;

// A stored compile error is reported as the shader's, whatever event is running.
ErrorEventContext CurrentEventOrShader() {
    if (ShaderErrorContext.reporting) return ErrorEventContext{ERROR_EVENT_SHADER_COMPILE, 0, -1};
    return g_eventBeneath != nullptr ? g_eventBeneath() : ErrorEventContext{};
}
}  // namespace

void Graphics_InstallHooks() {
    RuntimeHooks& hooks = Runtime_Hooks();
    if (hooks.currentEvent != CurrentEventOrShader) {
        g_eventBeneath = hooks.currentEvent;
        hooks.currentEvent = CurrentEventOrShader;
    }
    hooks.currentShader = CurrentShader;
    Surface_InstallBufferServices();
}
