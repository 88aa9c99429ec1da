// While a shader compiles, the current event type is the shader-compilation kind and this names the
// shader and the stage, so a reported error can say which one failed.
#pragma once

struct ShaderErrorContextState {
    const char* shaderName = "";
    bool fragmentStage = false;
    // While set, the error reporter's event kind is the shader-compilation kind.
    bool reporting = false;
};

extern ShaderErrorContextState ShaderErrorContext;

// Puts the shader being compiled into the runtime's error context and lets buffers reach surfaces.
void Graphics_InstallHooks();
// The graphics floor's shut-down (runner/runtime/support/Shutdown_Steps.h): the vertex formats,
// the texture loader, the draw state, the shaders, and last the device they all live on.
void Graphics_Shutdown();
