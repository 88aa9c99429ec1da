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
