// The graphics floor's door: what it puts into the hook tables of the floor below and its
// shut-down.
#include "runner/graphics/Graphics_Floor.h"

#include "runner/graphics/Display_Device.h"
#include "runner/graphics/shaders/Shader_ErrorContext.h"
#include "runner/graphics/shaders/Shader_Table.h"
#include "runner/graphics/state/Draw_State.h"
#include "runner/graphics/textures/Surface_Stack.h"
#include "runner/graphics/textures/Texture_LoadManager.h"
#include "runner/graphics/vertices/Vertex_Format.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/support/Shutdown_Steps.h"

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

void Graphics_Shutdown() {
    static constexpr ShutdownStep STEPS[] = {
        {"vertex formats", VertexFormat_DeleteAll},
        // Waits (bounded) for the pages its workers still decode; the job workers go with the
        // runtime, after it.
        {"texture loader", TextureLoadManager::Shutdown},
        {"draw state", Draw_Shutdown},
        {"shaders", Shader_FreeAll},
        // Last: everything above, and the sprites and fonts before this floor, lives on it.
        {"device", Display_ShutdownByOwner},
    };
    Shutdown_Run(STEPS);
}
